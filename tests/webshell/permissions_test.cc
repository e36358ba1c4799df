#include "webshell/permissions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace webshell {
namespace {

std::vector<Glob> globs(std::initializer_list<const char*> texts) {
  std::vector<Glob> out;
  for (const char* text : texts) out.push_back(Glob::compile(text).value());
  return out;
}

PermissionEntry local(std::initializer_list<const char*> windows,
                      std::initializer_list<const char*> webviews = {}) {
  return PermissionEntry{LocalOrigin{}, globs(windows), globs(webviews), std::nullopt};
}

PermissionEntry remote(const char* pattern, std::initializer_list<const char*> windows,
                       std::initializer_list<const char*> webviews = {}) {
  auto compiled = weburl::UrlPattern::compile(std::string_view(pattern));
  EXPECT_TRUE(compiled) << pattern;
  return PermissionEntry{RemoteOrigin{pattern, std::move(compiled).value()}, globs(windows),
                         globs(webviews), std::nullopt};
}

const CallOrigin app{true, ""};
CallOrigin page(const char* address) { return CallOrigin{false, address}; }

class ResolveCommandAccess : public ::testing::Test {
 protected:
  ResolveCommandAccess() {
    auto& list = table["plugin:demo|run"];
    list.push_back(local({"main"}));
    list.push_back(remote("https://*.example.com/*", {"main", "w*"}));
    list.push_back(local({"w*"}, {"inner"}));
    list.push_back(remote("https://example.com/*", {"main"}));
    list.push_back(local({"main"}));
    table["plugin:demo|other"].push_back(local({}, {}));
  }

  // Positions of the admitting entries in the command's list.
  std::vector<std::size_t> admitted(std::string_view command, std::string_view window,
                                    std::string_view webview, const CallOrigin& origin) const {
    std::vector<std::size_t> out;
    const auto answer = resolve_command_access(table, command, window, webview, origin);
    for (const PermissionEntry* entry : answer) {
      const auto& list = table.find(command)->second;
      out.push_back(static_cast<std::size_t>(entry - list.data()));
    }
    return out;
  }

  PermissionTable table;
};

using Positions = std::vector<std::size_t>;

TEST_F(ResolveCommandAccess, ReturnsTheAdmittingEntriesInTableOrder) {
  EXPECT_EQ(admitted("plugin:demo|run", "main", "main", app), (Positions{0, 4}));
  EXPECT_EQ(admitted("plugin:demo|run", "main", "main", page("https://a.example.com/x")),
            (Positions{1}));
  EXPECT_EQ(admitted("plugin:demo|run", "main", "main", page("https://example.com/")),
            (Positions{3}));
  EXPECT_EQ(admitted("plugin:demo|run", "w7", "w7", page("https://example.com/")), Positions{});
  EXPECT_EQ(admitted("plugin:demo|run", "w7", "w7", app), (Positions{2}));
}

TEST_F(ResolveCommandAccess, AWebViewLabelOrAWindowLabelSuffices) {
  EXPECT_EQ(admitted("plugin:demo|run", "w1", "other", app), (Positions{2}));
  EXPECT_EQ(admitted("plugin:demo|run", "about", "inner", app), (Positions{2}));
  EXPECT_EQ(admitted("plugin:demo|run", "about", "about", app), Positions{});
  // An entry without any label pattern admits nobody.
  EXPECT_EQ(admitted("plugin:demo|other", "main", "main", app), Positions{});
}

TEST_F(ResolveCommandAccess, LooksUpTheCommandByteForByte) {
  for (const char* text : {"plugin:demo|Run", "plugin:demo|run ", " plugin:demo|run", "plugin:demo|ru",
                           "plugin:demo|runx", "plugin:demo", "demo|run", ""}) {
    EXPECT_TRUE(resolve_command_access(table, text, "main", "main", app).empty()) << text;
  }
  const std::string with_nul("plugin:demo|run\0", 16);
  EXPECT_TRUE(resolve_command_access(table, with_nul, "main", "main", app).empty());
}

TEST_F(ResolveCommandAccess, LocalAndRemoteNeverCross) {
  // A remote call whose address happens to be the local origin's text, and
  // addresses the patterns cannot process, match no entry at all.
  for (const char* address : {"app://localhost", "app://localhost/index.html", "", "not a url",
                              "https://", "http://a.example.com/"}) {
    EXPECT_EQ(admitted("plugin:demo|run", "main", "main", page(address)), Positions{}) << address;
  }
}

TEST(ResolveCommandAccessAuthority, TheDeniedTableWinsForAMatchingOrigin) {
  PermissionAuthority authority;
  authority.allowed["plugin:demo|run"].push_back(local({"main"}));
  authority.allowed["plugin:demo|run"].push_back(remote("https://example.com/*", {"main"}));
  authority.denied["plugin:demo|run"].push_back(local({"main"}));

  EXPECT_TRUE(resolve_command_access(authority, "plugin:demo|run", "main", "main", app).empty());
  const auto remote_call = resolve_command_access(authority, "plugin:demo|run", "main", "main",
                                                  page("https://example.com/a"));
  ASSERT_EQ(remote_call.size(), 1u);
  EXPECT_EQ(remote_call[0], &authority.allowed["plugin:demo|run"][1]);

  authority.denied.clear();
  EXPECT_EQ(resolve_command_access(authority, "plugin:demo|run", "main", "main", app).size(), 1u);
}

}  // namespace
}  // namespace webshell
