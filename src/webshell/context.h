// The application context record: everything the application fixes at build
// time, handed whole to the platform at start.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "webshell/embedded_pages.h"
#include "webshell/permissions.h"
#include "webshell/picture.h"
#include "webshell/semver.h"

namespace webshell {

struct WindowConfig {};  // the configuration lists no windows

struct ContextSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_folder;
  std::vector<std::string> bundle_icons;
  bool page_script_interface = false;
  bool freeze_prototype = false;
  std::vector<WindowConfig> windows;
  std::optional<RgbaPicture> tray_icon;
  std::map<std::string, std::string> plugin_settings;
  std::optional<std::string> content_security_policy;
};

struct PackageDescriptor {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

enum class IsolationMode { plain };

struct AppContext {
  ContextSettings settings;
  EmbeddedPages pages;
  std::optional<RgbaPicture> default_window_icon;
  std::optional<std::vector<std::uint8_t>> application_icon;
  PackageDescriptor package;
  IsolationMode isolation = IsolationMode::plain;
  PermissionAuthority permissions;
  std::optional<std::vector<std::string>> page_scripts;
  std::optional<RgbaPicture> tray_icon;
};

}  // namespace webshell
