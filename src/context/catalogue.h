// The permission catalogue: one manifest per command group that page scripts
// may call, plus the umbrella manifest "core" gathering their default sets.
#pragma once

#include "webshell/permissions.h"

namespace quorvel::context {

// Built from data; every command gets an "allow-" and a "deny-" permission.
webshell::PermissionCatalogue build_permission_catalogue();

}  // namespace quorvel::context
