#include "webshell/paths.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

namespace webshell {

namespace {

// An environment variable's value when it is set to an absolute path.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

Expected<std::string> resolve_user_app_folder(std::string_view identifier) {
  std::filesystem::path base;
  if (auto data_home = absolute_env("XDG_DATA_HOME")) {
    base = *data_home;
  } else if (auto home = absolute_env("HOME")) {
    base = *home / ".local" / "share";
  } else {
    return fail("could not resolve the user data folder: neither XDG_DATA_HOME nor HOME is an absolute path");
  }
  return (base / std::string(identifier)).string();
}

Status make_folder_path(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return fail("failed to create folder " + path + ": " + error.message());
  // create_directories reports success when the path exists as something
  // other than a folder on some libraries; check it.
  if (!std::filesystem::is_directory(path, error))
    return fail("failed to create folder " + path + ": not a directory");
  return {};
}

}  // namespace webshell
