#include "webshell/semver.h"

#include <gtest/gtest.h>

namespace webshell {
namespace {

TEST(SemanticVersion, ParsesPlainVersion) {
  auto v = SemanticVersion::parse("1.0.0");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 0u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_TRUE(v->pre_release.empty());
  EXPECT_TRUE(v->build.empty());
  EXPECT_EQ(v->to_string(), "1.0.0");
}

TEST(SemanticVersion, ValidVersions) {
  struct Case {
    const char* text;
    std::vector<std::string> pre, build;
  };
  const Case cases[] = {
      {"0.0.4", {}, {}},
      {"10.20.30", {}, {}},
      {"1.0.0-alpha", {"alpha"}, {}},
      {"1.0.0-alpha.1", {"alpha", "1"}, {}},
      {"1.0.0-0.3.7", {"0", "3", "7"}, {}},
      {"1.0.0-x.7.z.92", {"x", "7", "z", "92"}, {}},
      {"1.0.0-x-y-z.--", {"x-y-z", "--"}, {}},
      {"1.0.0+20130313144700", {}, {"20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0+21AF26D3----117B344092BD", {}, {"21AF26D3----117B344092BD"}},
      {"1.0.0+001", {}, {"001"}},  // build identifiers may keep leading zeros
      {"18446744073709551615.0.0", {}, {}},
  };
  for (const auto& c : cases) {
    auto v = SemanticVersion::parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->pre_release, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    EXPECT_EQ(v->to_string(), c.text);
  }
  EXPECT_EQ(SemanticVersion::parse("18446744073709551615.0.0")->major, 18446744073709551615ULL);
}

TEST(SemanticVersion, InvalidVersionsAreRefused) {
  const char* cases[] = {
      "",           "1",         "1.2",         "1.2.3.4",  "01.0.0",     "1.02.0",  "1.0.00",
      "1.0.0-01",   "1.0.0-",    "1.0.0+",      "1.0.0-a..b", "1.0.0+a..b", "v1.0.0", " 1.0.0",
      "1.0.0 ",     "1.0.0-a_b", "1.0.0+é",     "-1.0.0",   "1.-1.0",     "a.b.c",   "1..0",
      "18446744073709551616.0.0",  // 2^64
      "1.0.99999999999999999999",
  };
  for (const char* text : cases) {
    auto v = SemanticVersion::parse(text);
    EXPECT_FALSE(v) << '"' << text << "\" parsed";
    if (!v) {
      EXPECT_FALSE(v.error().empty());
    }
  }
}

}  // namespace
}  // namespace webshell
