// URL patterns as the permission table uses them: remote origins compiled
// from a constructor string with the table's two completions applied
// between parsing and compiling.
#include <gtest/gtest.h>

#include <string>

#include "weburl/url_pattern.h"

namespace {

using weburl::UrlPattern;
using weburl::UrlPatternInit;

// The permission table's completions: a search or hash left out or given
// empty becomes "*"; a pathname left out, empty or "/" becomes "*".
UrlPatternInit complete(UrlPatternInit init) {
  if (!init.search || init.search->empty()) init.search = "*";
  if (!init.hash || init.hash->empty()) init.hash = "*";
  if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
  return init;
}

UrlPattern origin(const std::string& text) {
  auto init = weburl::parse_constructor_string(text);
  EXPECT_TRUE(init) << text << ": " << init.error().message;
  auto pattern = UrlPattern::compile(complete(init.value()));
  EXPECT_TRUE(pattern) << text << ": " << pattern.error().message;
  return pattern.value();
}

bool admits(const UrlPattern& pattern, const std::string& url) {
  auto r = pattern.test(url);
  EXPECT_TRUE(r) << url << ": " << r.error().message;
  return r && r.value();
}

struct Address {
  const char* url;
  bool admitted;
};

TEST(UrlPatternApp, SubdomainWildcardAdmitsOnlySubdomainsOverHttps) {
  const UrlPattern p = origin("https://*.talmeric.com/*");
  const Address cases[] = {
      {"https://x.talmeric.com/p?q#f", true},
      {"https://a.b.talmeric.com/", true},
      {"https://X.TALMERIC.COM/", true},  // hosts are lower-cased by the URL parser
      {"https://x.talmeric.com:443/", true},
      {"https://talmeric.com/", false},
      {"http://x.talmeric.com/", false},
      {"https://talmeric.com.evil.example/", false},
      {"https://x.talmeric.com.evil.example/", false},
      {"https://eviltalmeric.com/", false},
      {"https://x.talmeric.com:8443/", false},
      {"wss://x.talmeric.com/", false},
  };
  for (const Address& a : cases) EXPECT_EQ(admits(p, a.url), a.admitted) << a.url;
}

TEST(UrlPatternApp, ExactHostAdmitsEveryPathOnTheDefaultPortOnly) {
  const UrlPattern p = origin("https://talmeric.com/*");
  const Address cases[] = {
      {"https://talmeric.com/", true},
      {"https://talmeric.com:443/x", true},
      {"https://talmeric.com/a/b?c=d#e", true},
      {"https://user:pw@talmeric.com/", true},
      {"https://talmeric.com:444/", false},
      {"https://www.talmeric.com/", false},
      {"http://talmeric.com/", false},
      {"not a url", false},
  };
  for (const Address& a : cases) EXPECT_EQ(admits(p, a.url), a.admitted) << a.url;
}

TEST(UrlPatternApp, CompletionsWidenWhatTheStringLeavesOutOrEmpty) {
  struct Case {
    const char* pattern;
    const char* url;
  };
  // Each string names a host only; after completion every path, query and
  // fragment on that host is admitted.
  const Case cases[] = {
      {"https://quorvel.app", "https://quorvel.app/any/path?x#y"},
      {"https://quorvel.app/", "https://quorvel.app/deep/path"},
      {"https://quorvel.app/?", "https://quorvel.app/p?q=1"},
      {"https://quorvel.app/#", "https://quorvel.app/p#frag"},
  };
  for (const Case& c : cases) EXPECT_TRUE(admits(origin(c.pattern), c.url)) << c.pattern;

  // Without the completion the string "https://quorvel.app/" pins the path.
  auto raw = UrlPattern::compile("https://quorvel.app/");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->pattern(weburl::Component::pathname), "/");
  EXPECT_FALSE(admits(raw.value(), "https://quorvel.app/deep/path"));
}

TEST(UrlPatternApp, ConstructorStringKeepsWhatTheCompletionsLookAt) {
  auto init = weburl::parse_constructor_string("https://*.talmeric.com/*");
  ASSERT_TRUE(init);
  EXPECT_EQ(init->protocol, "https");
  EXPECT_EQ(init->hostname, "*.talmeric.com");
  EXPECT_EQ(init->port, "");
  EXPECT_EQ(init->pathname, "/*");
  EXPECT_FALSE(init->search.has_value());
  EXPECT_FALSE(init->hash.has_value());
  EXPECT_FALSE(init->username.has_value());

  EXPECT_FALSE(weburl::parse_constructor_string("/relative/*"));
  // The string parser is lenient; the group left open fails at compile.
  auto open_group = weburl::parse_constructor_string("https://{talmeric.com");
  ASSERT_TRUE(open_group);
  EXPECT_FALSE(UrlPattern::compile(open_group.value()));
}

TEST(UrlPatternApp, HostileInputAgainstNestedGroupsGivesUpInsteadOfHanging) {
  // Exponential backtracking: each "a" can be taken by either branch.
  const UrlPattern p = origin("https://talmeric.com/((?:(?:a|aa)+)+)b");
  const std::string hostile = "https://talmeric.com/" + std::string(50'000, 'a');
  auto r = p.test(hostile);
  EXPECT_TRUE(!r || !r.value());
  if (!r) {
    EXPECT_NE(r.error().message.find("gave up"), std::string::npos);
  }
  auto e = p.exec(hostile);
  EXPECT_TRUE(!e || !e.value());

  // The limits leave long ordinary addresses alone.
  const UrlPattern any_path = origin("https://talmeric.com/*");
  EXPECT_TRUE(admits(any_path, "https://talmeric.com/" + std::string(200'000, 'a')));
  const UrlPattern segments = origin("https://talmeric.com/:a/:b+");
  EXPECT_TRUE(admits(segments, "https://talmeric.com/" + std::string(100'000, 'x') + "/y/z"));
}

TEST(UrlPatternApp, ExecReportsGroupsOfTheMatchedAddress) {
  const UrlPattern p = origin("https://*.talmeric.com/*");
  auto r = p.exec("https://api.talmeric.com/v1/items?x=1#top");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r.value());
  const auto& result = *r.value();
  ASSERT_EQ(result.inputs.size(), 1u);
  EXPECT_EQ(result.inputs[0], "https://api.talmeric.com/v1/items?x=1#top");
  const auto& host = result.components[static_cast<std::size_t>(weburl::Component::hostname)];
  EXPECT_EQ(host.input, "api.talmeric.com");
  ASSERT_EQ(host.groups.size(), 1u);
  EXPECT_EQ(host.groups[0].first, "0");
  EXPECT_EQ(host.groups[0].second, "api");
  const auto& search = result.components[static_cast<std::size_t>(weburl::Component::search)];
  EXPECT_EQ(search.input, "x=1");
}

TEST(UrlPatternApp, CompiledPatternIsSharedSafelyByCopies) {
  UrlPattern copy = origin("https://talmeric.com/*");
  const UrlPattern second = copy;
  copy = origin("https://quorvel.app/*");
  EXPECT_TRUE(admits(second, "https://talmeric.com/x"));
  EXPECT_FALSE(admits(second, "https://quorvel.app/x"));
  EXPECT_TRUE(admits(copy, "https://quorvel.app/x"));

  const UrlPattern never_compiled{};
  EXPECT_FALSE(never_compiled.test("https://talmeric.com/"));
}

}  // namespace
