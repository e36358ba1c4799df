// The application-local origin app://localhost on a web context.
#pragma once

#include <webkit2/webkit2.h>

#include "webshell/embedded_pages.h"

namespace webshell::gtk {

inline constexpr const char* local_scheme = "app";
inline constexpr const char* local_origin = "app://localhost";

// Registers the scheme handler and its security flags on the context.
void register_local_origin(WebKitWebContext* context, const EmbeddedPages& pages);

}  // namespace webshell::gtk
