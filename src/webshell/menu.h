// The application menu description: groups of custom and standard items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "webshell/expected.h"

namespace webshell {

enum class StandardItemKind {
  separator_line,
  hide_application,
  hide_other_applications,
  show_all_applications,
  quit_application,
  undo_edit,
  redo_edit,
  cut_selection,
  copy_selection,
  paste_clipboard,
  select_everything,
  toggle_full_screen,
  minimize_window,
  maximize_window,
  close_current_window,
};

// A keyboard shortcut: modifiers and one key name ("H", "F4").
struct Shortcut {
  bool ctrl = false;
  bool alt = false;
  std::string key;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

struct ActionItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<Shortcut> shortcut;
};

struct StandardItem {
  StandardItemKind kind;
  std::string text;  // the platform's text; "&" marks the access key
  std::optional<Shortcut> shortcut;
};

using MenuItem = std::variant<ActionItem, StandardItem>;

struct MenuGroup {
  std::string title;
  bool enabled = true;
  std::vector<MenuItem> items;
};

struct ApplicationMenu {
  std::vector<MenuGroup> groups;
};

struct MenuSelection {
  std::string id;
};

Expected<ActionItem> new_action_item(std::string id, std::string text, bool enabled);
Expected<StandardItem> new_standard_item(StandardItemKind kind);
Expected<MenuGroup> new_menu_group(std::string title, std::vector<MenuItem> items);
Expected<ApplicationMenu> new_application_menu(std::vector<MenuGroup> groups);

}  // namespace webshell
