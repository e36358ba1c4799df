#include "desktop/credentials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/memory_credential_backend.h"

namespace quorvel::desktop {
namespace {

constexpr std::string_view kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override { set_credential_backend(&store_); }
  void TearDown() override { set_credential_backend(nullptr); }

  MemoryCredentialBackend store_;
};

TEST_F(CredentialsTest, MissingEntryReadsAsNoneAndRemovesAsSuccess) {
  auto read = read_credential("auth_token");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(remove_credential("auth_token").has_value());
}

TEST_F(CredentialsTest, StoresReplacesAndRemovesEachUserApart) {
  ASSERT_TRUE(store_credential("auth_token", "first").has_value());
  ASSERT_TRUE(store_credential("base_url", "https://example.test").has_value());
  ASSERT_TRUE(store_credential("auth_token", "second").has_value());

  EXPECT_EQ(store_.stored("auth_token.quorvix-workspace"), "second");
  EXPECT_EQ(store_.item_count(), 2u);
  EXPECT_EQ(read_credential("base_url").value(), "https://example.test");

  ASSERT_TRUE(remove_credential("auth_token").has_value());
  EXPECT_FALSE(read_credential("auth_token").value().has_value());
  EXPECT_EQ(read_credential("base_url").value(), "https://example.test");
}

TEST_F(CredentialsTest, EmptyValueIsEmptyTextNotNone) {
  ASSERT_TRUE(store_credential("auth_token", "").has_value());
  auto read = read_credential("auth_token");
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(**read, "");
}

TEST_F(CredentialsTest, ValueWithNulAndNonAsciiComesBackWhole) {
  const std::string value = std::string("a\0b", 3) + "\xC3\xA9" + std::string(kEmoji);
  ASSERT_TRUE(store_credential("auth_token", value).has_value());
  EXPECT_EQ(read_credential("auth_token").value(), value);
}

TEST_F(CredentialsTest, ValueLimitCountsUtf16Bytes) {
  const std::string refused =
      "keystore store error: Attribute 'password encoded as UTF-16' is longer than platform "
      "limit of 2560 chars";
  struct Case {
    const char* name;
    std::string value;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"1280 ASCII units", std::string(1280, 'a'), true},
      {"1281 ASCII units", std::string(1281, 'a'), false},
      {"640 emoji", repeat(kEmoji, 640), true},
      {"641 emoji", repeat(kEmoji, 641), false},
      {"1278 units and an emoji", std::string(1278, 'a') + std::string(kEmoji), true},
      {"1279 units and an emoji", std::string(1279, 'a') + std::string(kEmoji), false},
      // 2560 bytes of UTF-8 but 1280 UTF-16 units.
      {"1280 two-byte characters", repeat("\xC3\xA9", 1280), true},
      {"1281 three-byte characters", repeat("\xE2\x82\xAC", 1281), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store_credential("auth_token", "before").has_value());
    const int calls = store_.calls();
    auto stored = store_credential("auth_token", c.value);
    if (c.fits) {
      EXPECT_TRUE(stored.has_value());
      EXPECT_EQ(store_.stored("auth_token.quorvix-workspace"), c.value);
    } else {
      ASSERT_FALSE(stored.has_value());
      EXPECT_EQ(stored.error(), refused);
      EXPECT_EQ(store_.calls(), calls) << "the store must not be called";
      EXPECT_EQ(store_.stored("auth_token.quorvix-workspace"), "before");
    }
  }
}

TEST_F(CredentialsTest, StoredBytesThatAreNotUtf8ReadAsBadEncoding) {
  const std::vector<std::string> bad = {
      "\xFF",                      // never in UTF-8
      "token\xC3",                 // cut short
      "\xC0\xAF",                  // overlong '/'
      "\xED\xA0\x80",              // a lone surrogate
      "\xF4\x90\x80\x80",          // past U+10FFFF
      std::string(kEmoji.substr(0, 3)),  // cut inside a four-byte character
  };
  for (const auto& bytes : bad) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    store_.put_raw("auth_token.quorvix-workspace", bytes);
    auto read = read_credential("auth_token");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "keystore get error: Data is not UTF-8 encoded");

    auto entry = open_credential_entry("auth_token");
    auto fault = get_entry_text(*entry);
    ASSERT_FALSE(fault.has_value());
    EXPECT_EQ(fault.error().kind, CredentialFaultKind::bad_encoding);
    EXPECT_EQ(fault.error().raw.view(), bytes);
  }
}

TEST_F(CredentialsTest, StoreFaultsComposeTheirTexts) {
  struct Case {
    CredentialFaultKind kind;
    std::string platform_error;
    std::string display;
  };
  const std::vector<Case> cases = {
      {CredentialFaultKind::store_failure, "Windows error code 5",
       "Platform secure storage failure: Windows error code 5"},
      {CredentialFaultKind::store_unavailable, "Cannot autolaunch D-Bus without X11 $DISPLAY",
       "Couldn't access platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY"},
      {CredentialFaultKind::entry_missing, "", "No matching entry found in secure storage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    store_.fail_with(c.kind, c.platform_error);

    auto stored = store_credential("auth_token", "x");
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error(), "keystore store error: " + c.display);

    auto read = read_credential("base_url");
    auto removed = remove_credential("base_url");
    if (c.kind == CredentialFaultKind::entry_missing) {
      EXPECT_FALSE(read.value().has_value());
      EXPECT_TRUE(removed.has_value());
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), "keystore get error: " + c.display);
      ASSERT_FALSE(removed.has_value());
      EXPECT_EQ(removed.error(), c.display);
    }
  }
}

TEST_F(CredentialsTest, OpenedEntryHasItsDerivedAttributes) {
  auto entry = open_credential_entry("base_url");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->service, "quorvix-workspace");
  EXPECT_EQ(entry->user, "base_url");
  EXPECT_EQ(entry->target_name, "base_url.quorvix-workspace");
  EXPECT_EQ(entry->target_alias, "");
  EXPECT_FALSE(entry->comment.empty());
  EXPECT_LE(entry->comment.size(), 256u);
}

TEST_F(CredentialsTest, UserNameLimitIsInUtf8BytesAndComesFirst) {
  const std::string user_too_long = "Attribute 'user' is longer than platform limit of 513 chars";
  struct Case {
    const char* name;
    std::string user;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"empty user", "", true},
      {"513 bytes", std::string(513, 'u'), true},
      {"514 bytes", std::string(514, 'u'), false},
      {"257 two-byte characters", repeat("\xC3\xA9", 257), false},
      // The target name is over its own limit too; the user limit is told.
      {"40000 bytes", std::string(40000, 'u'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = open_credential_entry(c.user);
    EXPECT_EQ(entry.has_value(), c.opens);
    if (c.opens) continue;
    EXPECT_EQ(entry.error().display_text(), user_too_long);
    EXPECT_EQ(store_credential(c.user, "x").error(), "keystore init error: " + user_too_long);
    EXPECT_EQ(read_credential(c.user).error(), "keystore init error: " + user_too_long);
    EXPECT_FALSE(remove_credential(c.user).has_value());
  }
  EXPECT_EQ(store_.calls(), 0);
}

TEST_F(CredentialsTest, EveryEntryOperationChecksTheLimitsInOrder) {
  const CredentialEntry good = *open_credential_entry("auth_token");
  struct Case {
    const char* name;
    CredentialEntry entry;
    std::string text;
  };
  auto with = [&](auto change) {
    CredentialEntry e = good;
    change(e);
    return e;
  };
  const std::vector<Case> cases = {
      {"empty target, long comment",
       with([](CredentialEntry& e) {
         e.target_name.clear();
         e.comment = std::string(257, 'c');
       }),
       "Attribute target is invalid: cannot be empty"},
      {"long target", with([](CredentialEntry& e) { e.target_name = std::string(32768, 't'); }),
       "Attribute 'target' is longer than platform limit of 32767 chars"},
      {"target at its limit, long alias and comment",
       with([](CredentialEntry& e) {
         e.target_name = std::string(32767, 't');
         e.target_alias = std::string(257, 'a');
         e.comment = std::string(257, 'c');
       }),
       "Attribute 'target alias' is longer than platform limit of 256 chars"},
      {"long comment", with([](CredentialEntry& e) { e.comment = std::string(257, 'c'); }),
       "Attribute 'comment' is longer than platform limit of 256 chars"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_entry_text(c.entry, "x").error().display_text(), c.text);
    EXPECT_EQ(get_entry_text(c.entry).error().display_text(), c.text);
    EXPECT_EQ(delete_entry(c.entry).error().display_text(), c.text);
  }
  EXPECT_EQ(store_.calls(), 0);
}

TEST(WindowsStoreErrors, TextsAndFaultKinds) {
  struct Case {
    std::uint32_t code;
    const char* text;
    CredentialFaultKind kind;
  };
  const std::vector<Case> cases = {
      {1312, "Windows ERROR_NO_SUCH_LOGON_SESSION", CredentialFaultKind::store_unavailable},
      {1168, "Windows ERROR_NOT_FOUND", CredentialFaultKind::entry_missing},
      {2202, "Windows ERROR_BAD_USERNAME", CredentialFaultKind::store_failure},
      {1004, "Windows ERROR_INVALID_FLAGS", CredentialFaultKind::store_failure},
      {87, "Windows ERROR_INVALID_PARAMETER", CredentialFaultKind::store_failure},
      {5, "Windows error code 5", CredentialFaultKind::store_failure},
      {4294967295u, "Windows error code 4294967295", CredentialFaultKind::store_failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(windows_error_text(c.code), c.text);
    BackendFault fault = windows_store_fault(c.code);
    EXPECT_EQ(fault.kind, c.kind);
    if (c.kind != CredentialFaultKind::entry_missing) {
      EXPECT_EQ(fault.platform_error, c.text);
    }
  }
}

}  // namespace
}  // namespace quorvel::desktop
