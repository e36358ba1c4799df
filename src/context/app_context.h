// Building the application context record.
#pragma once

#include "webshell/context.h"

namespace quorvel::context {

// Builds the whole record; a built-in value that does not parse ends the
// process after a line on standard error.
webshell::AppContext create_app_context(webshell::EmbeddedPages pages);

}  // namespace quorvel::context
