#include "webshell/menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace webshell {
namespace {

struct KindCase {
  StandardItemKind kind;
  const char* text;
  std::optional<Shortcut> shortcut;
};

Shortcut ctrl(const char* key) { return {true, false, key}; }

class StandardItemTexts : public ::testing::TestWithParam<KindCase> {};

TEST_P(StandardItemTexts, CarryThePlatformTextAndShortcut) {
  const KindCase& c = GetParam();
  auto item = new_standard_item(c.kind);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->kind, c.kind);
  EXPECT_EQ(item->text, c.text);
  EXPECT_EQ(item->shortcut, c.shortcut);
}

using K = StandardItemKind;
INSTANTIATE_TEST_SUITE_P(
    AllKinds, StandardItemTexts,
    ::testing::Values(KindCase{K::separator_line, "", std::nullopt},
                      KindCase{K::hide_application, "&Hide", ctrl("H")},
                      KindCase{K::hide_other_applications, "Hide Others", Shortcut{true, true, "H"}},
                      KindCase{K::show_all_applications, "Show All", std::nullopt},
                      KindCase{K::quit_application, "&Exit", std::nullopt},
                      KindCase{K::undo_edit, "Undo", ctrl("Z")},
                      KindCase{K::redo_edit, "Redo", ctrl("Y")},
                      KindCase{K::cut_selection, "Cu&t", ctrl("X")},
                      KindCase{K::copy_selection, "&Copy", ctrl("C")},
                      KindCase{K::paste_clipboard, "&Paste", ctrl("V")},
                      KindCase{K::select_everything, "Select &All", ctrl("A")},
                      KindCase{K::toggle_full_screen, "Toggle Full Screen", std::nullopt},
                      KindCase{K::minimize_window, "&Minimize", ctrl("M")},
                      KindCase{K::maximize_window, "Ma&ximize", std::nullopt},
                      KindCase{K::close_current_window, "Close", Shortcut{false, true, "F4"}}));

TEST(StandardItem, KindOutsideTheEnumerationIsAnError) {
  auto item = new_standard_item(static_cast<StandardItemKind>(999));
  EXPECT_FALSE(item);
}

TEST(ActionItem, KeepsIdTextAndEnabledWithoutShortcut) {
  for (bool enabled : {true, false}) {
    auto item = new_action_item("about", "Sobre Quorvel Workspace", enabled);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, "about");
    EXPECT_EQ(item->text, "Sobre Quorvel Workspace");
    EXPECT_EQ(item->enabled, enabled);
    EXPECT_FALSE(item->shortcut);
  }
}

TEST(MenuGroup, IsEnabledAndKeepsItemsInOrder) {
  auto about = new_action_item("about", "About", true);
  auto line = new_standard_item(K::separator_line);
  auto quit = new_standard_item(K::quit_application);
  ASSERT_TRUE(about && line && quit);
  auto group = new_menu_group("App", {*about, *line, *quit});
  ASSERT_TRUE(group);
  EXPECT_EQ(group->title, "App");
  EXPECT_TRUE(group->enabled);
  ASSERT_EQ(group->items.size(), 3u);
  EXPECT_EQ(std::get<ActionItem>(group->items[0]).id, "about");
  EXPECT_EQ(std::get<StandardItem>(group->items[1]).kind, K::separator_line);
  EXPECT_EQ(std::get<StandardItem>(group->items[2]).kind, K::quit_application);

  auto empty = new_menu_group("Help", {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->enabled);
  EXPECT_TRUE(empty->items.empty());
}

TEST(ApplicationMenu, KeepsGroupsInOrder) {
  auto a = new_menu_group("Edit", {});
  auto b = new_menu_group("Help", {});
  ASSERT_TRUE(a && b);
  auto menu = new_application_menu({*a, *b});
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->groups.size(), 2u);
  EXPECT_EQ(menu->groups[0].title, "Edit");
  EXPECT_EQ(menu->groups[1].title, "Help");
}

}  // namespace
}  // namespace webshell
