#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "context/capability.h"
#include "context/catalogue.h"

namespace quorvel::context {
namespace {

using webshell::CallOrigin;
using webshell::PermissionTable;
using webshell::RemoteOrigin;

PermissionTable resolve(const Capability& capability) {
  auto table = resolve_capability(build_permission_catalogue(), capability);
  EXPECT_TRUE(table) << (table ? "" : table.error());
  return table ? std::move(table).value() : PermissionTable{};
}

std::string origin_text(const webshell::PermissionEntry& entry) {
  if (const auto* remote = std::get_if<RemoteOrigin>(&entry.origin)) return remote->text;
  return "local";
}

std::set<std::string> keys_of(const std::vector<std::pair<const char*, std::vector<const char*>>>& groups) {
  std::set<std::string> keys;
  for (const auto& [group, commands] : groups) {
    for (const char* command : commands) keys.insert(std::string("plugin:") + group + "|" + command);
  }
  return keys;
}

// The window commands that two references reach.
const std::set<std::string> twice = keys_of({
    {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
                "is_visible", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "theme", "title"}},
});

const std::set<std::string> once = keys_of({
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
             "webshell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
              "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
              "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
              "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
              "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools",
                 "webview_position", "webview_size"}},
    {"window", {"close", "create", "maximize", "minimize", "set_title"}},
});

const std::vector<std::string> run = {"local", "https://*.talmeric.com/*", "https://talmeric.com/*",
                                      "https://*.quorvel.app/*", "https://quorvel.app/*"};

class AppTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { table_ = new PermissionTable(resolve(app_capability())); }
  static void TearDownTestSuite() {
    delete table_;
    table_ = nullptr;
  }
  static const PermissionTable& table() { return *table_; }

 private:
  static inline PermissionTable* table_ = nullptr;
};

TEST_F(AppTable, HoldsTheNinetyFiveKeysInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, entries] : table()) keys.push_back(key);
  ASSERT_EQ(keys.size(), 95u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c < 0 || (c == 0 && a.size() < b.size());
  }));
  std::set<std::string> all = once;
  all.insert(twice.begin(), twice.end());
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), all);
  // "_" sorts after the letters, so "set_as_window_menu" precedes "set_as_windows_...".
  EXPECT_LT(std::find(keys.begin(), keys.end(), "plugin:menu|set_as_window_menu"),
            std::find(keys.begin(), keys.end(), "plugin:menu|set_as_windows_menu_for_nsapp"));
}

TEST_F(AppTable, CarriesOneRunPerReferenceThatReachesAKey) {
  std::size_t five = 0, ten = 0, entries = 0, globs = 0, remotes = 0, locals = 0;
  for (const auto& [key, list] : table()) {
    SCOPED_TRACE(key);
    ASSERT_EQ(list.size(), twice.contains(key) ? 10u : 5u);
    (list.size() == 5 ? five : ten) += 1;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& entry = list[i];
      EXPECT_EQ(origin_text(entry), run[i % 5]) << i;
      ASSERT_EQ(entry.window_labels.size(), 2u);
      EXPECT_EQ(entry.window_labels[0].text(), "main");
      EXPECT_EQ(entry.window_labels[1].text(), "w*");
      EXPECT_TRUE(entry.webview_labels.empty());
      EXPECT_FALSE(entry.scope);
      ++entries;
      globs += entry.window_labels.size() + entry.webview_labels.size();
      (std::holds_alternative<RemoteOrigin>(entry.origin) ? remotes : locals) += 1;
    }
  }
  EXPECT_EQ(five, 69u);
  EXPECT_EQ(ten, 26u);
  EXPECT_EQ(entries, 605u);
  EXPECT_EQ(globs, 1210u);
  EXPECT_EQ(remotes, 484u);
  EXPECT_EQ(locals, 121u);
}

TEST(PermissionTable, DoesNotDependOnReferenceOrder) {
  Capability reversed = app_capability();
  std::reverse(reversed.permissions.begin(), reversed.permissions.end());
  const PermissionTable a = resolve(app_capability());
  const PermissionTable b = resolve(reversed);
  ASSERT_EQ(a.size(), b.size());
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    EXPECT_EQ(ia->first, ib->first);
    EXPECT_EQ(ia->second.size(), ib->second.size()) << ia->first;
  }
}

TEST(PermissionTable, WithoutTheWindowDefaultsEveryKeyCarriesOneRun) {
  Capability capability = app_capability();
  std::erase(capability.permissions, "core:window:default");
  const PermissionTable table = resolve(capability);
  EXPECT_EQ(table.size(), 95u);
  for (const auto& [key, list] : table) EXPECT_EQ(list.size(), 5u) << key;
}

TEST(PermissionTable, RefusesWhatItCannotResolveOrCompile) {
  const auto catalogue = build_permission_catalogue();
  auto with = [](auto change) {
    Capability capability = app_capability();
    change(capability);
    return capability;
  };
  const Capability bad[] = {
      with([](Capability& c) { c.permissions.push_back("allow-open"); }),
      with([](Capability& c) { c.permissions.push_back("core:clipboard:default"); }),
      with([](Capability& c) { c.permissions.push_back("core:window:allow-fly"); }),
      with([](Capability& c) { c.permissions.push_back("shell:deny-execute"); }),
      with([](Capability& c) { c.window_labels.push_back("w[0-9"); }),
      with([](Capability& c) { c.webview_labels.push_back("[z-a]"); }),
      with([](Capability& c) { c.origins.push_back("https://(talmeric.com/*"); }),
  };
  for (const Capability& capability : bad) {
    const auto table = resolve_capability(catalogue, capability);
    ASSERT_FALSE(table);
    EXPECT_FALSE(table.error().empty());
  }

  // A set that reaches itself is an error, not an endless walk.
  auto looping = catalogue;
  looping.at("core:event").default_set->members.push_back("core:default");
  const auto table = resolve_capability(looping, app_capability());
  ASSERT_FALSE(table);
  EXPECT_THAT(table.error(), ::testing::HasSubstr("contains itself"));
}

// One table of calls against the application's table. "admitted" lists the
// positions of the admitting entries in the command's list.
TEST_F(AppTable, AdmitsExactlyTheListedWindowsAndOrigins) {
  const CallOrigin local{true, ""};
  auto page = [](const char* address) { return CallOrigin{false, address}; };
  struct Call {
    const char* command;
    const char* label;
    CallOrigin origin;
    std::vector<std::size_t> admitted;
  };
  const Call calls[] = {
      {"plugin:window|close", "main", page("https://x.talmeric.com/p"), {1}},
      {"plugin:window|close", "main", page("https://talmeric.com/"), {2}},
      {"plugin:window|close", "main", local, {0}},
      {"plugin:window|close", "main", page("https://app.talmeric.com"), {1}},
      {"plugin:window|close", "main", page("https://a.b.quorvel.app/x?y=1#z"), {3}},
      {"plugin:window|close", "main", page("https://quorvel.app"), {4}},
      {"plugin:window|title", "main", local, {0, 5}},
      {"plugin:window|title", "main", page("https://x.talmeric.com/"), {1, 6}},
      {"plugin:window|title", "w1702", page("https://quorvel.app/a"), {4, 9}},
      {"plugin:shell|open", "w", local, {0}},
      {"plugin:shell|open", "w1702", page("https://talmeric.com/index.html"), {2}},
      {"plugin:app|webshell_version", "main", local, {0}},
      // Refused origins.
      {"plugin:window|close", "main", page("http://talmeric.com/"), {}},
      {"plugin:window|close", "main", page("http://x.talmeric.com/"), {}},
      {"plugin:window|close", "main", page("https://example.org/"), {}},
      {"plugin:window|close", "main", page("https://talmeric.com.evil.example/"), {}},
      {"plugin:window|close", "main", page("https://eviltalmeric.com/"), {}},
      {"plugin:window|close", "main", page("https://talmeric.com@evil.example/"), {}},
      {"plugin:window|close", "main", page("https://evil.example/#.talmeric.com"), {}},
      {"plugin:window|close", "main", page("app://localhost/"), {}},
      {"plugin:window|close", "main", page("not an address"), {}},
      // Refused labels.
      {"plugin:window|close", "W1", local, {}},
      {"plugin:window|close", "about", local, {}},
      {"plugin:window|close", "about", page("https://talmeric.com/"), {}},
      {"plugin:window|close", "mainx", local, {}},
      // Refused command texts.
      {"plugin:window|Close", "main", local, {}},
      {"Plugin:window|close", "main", local, {}},
      {" plugin:window|close", "main", local, {}},
      {"plugin:window|close ", "main", local, {}},
      {"plugin:window|set_size", "main", local, {}},
      {"plugin:window|set_size", "w1", page("https://talmeric.com/"), {}},
      {"store_token", "main", local, {}},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(std::string(call.command) + " from " + call.label + " on " +
                 (call.origin.local ? "local" : call.origin.address));
    const auto answer =
        webshell::resolve_command_access(table(), call.command, call.label, call.label, call.origin);
    std::vector<std::size_t> positions;
    for (const auto* entry : answer) {
      positions.push_back(static_cast<std::size_t>(entry - table().find(call.command)->second.data()));
    }
    EXPECT_EQ(positions, call.admitted);
  }
}

}  // namespace
}  // namespace quorvel::context
