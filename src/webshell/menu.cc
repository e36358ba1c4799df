#include "webshell/menu.h"

#include <utility>

namespace webshell {

namespace {

struct StandardText {
  const char* text;
  std::optional<Shortcut> shortcut;
};

Shortcut ctrl(const char* key) { return Shortcut{true, false, key}; }

std::optional<StandardText> standard_text(StandardItemKind kind) {
  using K = StandardItemKind;
  switch (kind) {
    case K::separator_line: return StandardText{"", std::nullopt};
    case K::hide_application: return StandardText{"&Hide", ctrl("H")};
    case K::hide_other_applications: return StandardText{"Hide Others", Shortcut{true, true, "H"}};
    case K::show_all_applications: return StandardText{"Show All", std::nullopt};
    case K::quit_application: return StandardText{"&Exit", std::nullopt};
    case K::undo_edit: return StandardText{"Undo", ctrl("Z")};
    case K::redo_edit: return StandardText{"Redo", ctrl("Y")};
    case K::cut_selection: return StandardText{"Cu&t", ctrl("X")};
    case K::copy_selection: return StandardText{"&Copy", ctrl("C")};
    case K::paste_clipboard: return StandardText{"&Paste", ctrl("V")};
    case K::select_everything: return StandardText{"Select &All", ctrl("A")};
    case K::toggle_full_screen: return StandardText{"Toggle Full Screen", std::nullopt};
    case K::minimize_window: return StandardText{"&Minimize", ctrl("M")};
    case K::maximize_window: return StandardText{"Ma&ximize", std::nullopt};
    case K::close_current_window: return StandardText{"Close", Shortcut{false, true, "F4"}};
  }
  return std::nullopt;  // a value outside the enumeration
}

}  // namespace

Expected<ActionItem> new_action_item(std::string id, std::string text, bool enabled) {
  return ActionItem{std::move(id), std::move(text), enabled, std::nullopt};
}

Expected<StandardItem> new_standard_item(StandardItemKind kind) {
  auto known = standard_text(kind);
  if (!known) return fail("unknown standard menu item kind " + std::to_string(static_cast<int>(kind)));
  return StandardItem{kind, known->text, known->shortcut};
}

Expected<MenuGroup> new_menu_group(std::string title, std::vector<MenuItem> items) {
  return MenuGroup{std::move(title), true, std::move(items)};
}

Expected<ApplicationMenu> new_application_menu(std::vector<MenuGroup> groups) {
  return ApplicationMenu{std::move(groups)};
}

}  // namespace webshell
