// Per-user folders and folder creation.
#pragma once

#include <string>
#include <string_view>

#include "webshell/expected.h"

namespace webshell {

// $XDG_DATA_HOME when absolute, else $HOME/.local/share; joined with the
// identifier. An error when neither can be had.
Expected<std::string> resolve_user_app_folder(std::string_view identifier);
// Creates the folder and every missing parent.
Status make_folder_path(const std::string& path);

}  // namespace webshell
