// The seven page commands of the hosted web application.
#pragma once

#include "webshell/app.h"
#include "webshell/commands.h"

namespace quorvel::desktop {

// Runs a known command and replies once; false (and no reply) otherwise.
bool dispatch_command(webshell::App& app, webshell::CommandCall& call);

}  // namespace quorvel::desktop
