// Regexp groups written by pattern authors are ECMAScript ("v" flag): what
// they match once rewritten for PCRE2, and what is refused.
#include <gtest/gtest.h>

#include <string>

#include "weburl/url_pattern.h"
#include "weburl/url_pattern_regexp.h"

namespace {

using weburl::detail::Regexp;
using weburl::detail::translate_regexp;

// Whether the whole of `subject` matches the ECMAScript body `ecma`.
bool matches(const std::string& ecma, const std::string& subject, bool ignore_case = false) {
  auto translated = translate_regexp(ecma, ignore_case);
  EXPECT_TRUE(translated) << ecma << ": " << translated.error().message;
  if (!translated) return false;
  auto re = Regexp::compile("^(?:" + translated.value() + ")$", ignore_case);
  EXPECT_TRUE(re) << ecma << " -> " << translated.value() << ": " << re.error().message;
  if (!re) return false;
  return re.value()->match(subject, nullptr) == Regexp::Result::matched;
}

struct Case {
  const char* ecma;
  std::string subject;
  bool matched;
};

TEST(UrlPatternRegexp, EcmaScriptMeaningsThatDifferFromPcre2) {
  const Case cases[] = {
      // \d, \w and \s are ASCII / ECMAScript sets, not Unicode ones.
      {"\\d", "7", true},
      {"\\d", "\u0663", false},  // ARABIC-INDIC DIGIT THREE
      {"\\w+", "abc_09", true},
      {"\\w", "\u00e9", false},
      {"\\W", "\u00e9", true},
      {"\\s", "\u00a0", true},
      {"\\s", "\ufeff", true},
      {"\\s", "\u0085", false},  // NEL is no ECMAScript white space
      {"\\bfoo\\b", "foo", true},
      {"a\\bb", "ab", false},
      // "." is one code point but never a line terminator.
      {".", "\U0001F6B2", true},
      {".", "\n", false},
      {".", "\u2028", false},
      {"[^a]", "\U0001F6B2", true},
      // "$" is the end of the subject only.
      {"a$", "a\n", false},
      // Escapes.
      {"\\x41\\u0042\\u{43}", "ABC", true},
      {"\\uD83D\\uDEB2", "\U0001F6B2", true},
      {"\\v", "\v", true},
      {"\\cJ", "\n", true},
      {"\\0", std::string(1, '\0'), true},
      {"\\/\\.\\*", "/.*", true},
      // Backreferences to groups that did not take part match empty.
      {"(?:(?<x>a)|b)\\k<x>", "b", true},
      {"(?<x>a)\\k<x>", "aa", true},
      // Classes with the "v" flag: nesting, difference, intersection, strings.
      {"[[a-z]--[aeiou]]+", "xyz", true},
      {"[[a-z]--[aeiou]]", "e", false},
      {"[\\d&&[0-4]]", "3", true},
      {"[\\d&&[0-4]]", "7", false},
      {"[\\q{abc|d}x]", "abc", true},
      {"[\\q{abc|d}x]", "ab", false},
      {"[^\\d\\s]", "a", true},
      {"[^\\d\\s]", " ", false},
      {"[\\D]", "a", true},
      {"[]", "a", false},
      {"[^]", "\n", true},
      // Unicode properties, with ECMAScript's names.
      {"\\p{L}+", "caf\u00e9", true},
      {"\\p{Letter}", "\u00e9", true},
      {"\\p{Lu}", "a", false},
      {"\\p{Script=Greek}+", "\u03b1\u03b2", true},
      {"\\p{sc=Grek}", "a", false},
      {"\\P{L}", "1", true},
      {"\\p{ASCII_Hex_Digit}+", "09aF", true},
      {"\\p{Any}", "\U0001F6B2", true},
      // Modifiers and lookaround.
      {"(?i:ab)c", "ABc", true},
      {"(?i:ab)c", "ABC", false},
      {"a(?=b)b", "ab", true},
      {"(?<=a)b|a", "a", true},
      {"a{2,3}", "aaaa", false},
      {"a{2,}?", "aaaa", true},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(c.ecma, c.subject), c.matched) << c.ecma << " on " << c.subject;
}

TEST(UrlPatternRegexp, IgnoreCaseFoldsUnicode) {
  // Group bodies are ASCII; other code points are written as escapes.
  EXPECT_TRUE(matches("stra\\u00dfe", "STRA\u1e9eE", true));
  EXPECT_TRUE(matches("\\u00e9t\\u00e9", "\u00c9T\u00c9", true));
  EXPECT_FALSE(matches("\\u00e9", "\u00c9", false));
  EXPECT_FALSE(translate_regexp("caf\u00e9", false));
  EXPECT_TRUE(matches("k", "\u212a", true));  // KELVIN SIGN folds to k
  EXPECT_TRUE(matches("[a-z]+", "ABC", true));
  EXPECT_FALSE(matches("k", "\u212a", false));
}

TEST(UrlPatternRegexp, RefusesWhatPcre2WouldReadDifferently) {
  const char* refused[] = {
      "\\a",         // identity escapes are errors with the "u"/"v" flags
      "\\-",         "\\e",      "a{",          "a{1",          "}",        "]",
      "a**",         "a*+",      "(?=a)*",      "^*",           "x{,5}",    "a{3,2}",
      "[a-]",        "[-a]",     "[(]",         "[a&&b--c]",    "[a&&&b]",  "[a..b]",
      "(?>a)",       "(?|a)",    "(?#c)",       "(?P<n>a)",     "(?<n$>a)", "(?<n>a)(?<n>b)",
      "(?m:a)",      "(?s:.)",   "(?-:a)",      "\\uD800",      "\\u{110000}", "\\x4",
      "\\p{Foo}",    "\\p{RGI_Emoji}", "\\p{sc=greek}", "[^\\q{ab}]", "[\\q{ab}&&a]", "\\c1",
      "\\01",        "(a",       "a)",
      // ECMAScript resets a group inside a repeat at every iteration.
      "(?:(?<n>a)|b)+", "(?:(?<n>a)){2}",
  };
  for (const char* r : refused) EXPECT_FALSE(translate_regexp(r, false)) << r;
  // Case-bound properties would not fold as ECMAScript folds them.
  EXPECT_FALSE(translate_regexp("\\p{Lu}", true));
  EXPECT_TRUE(translate_regexp("\\p{Lu}", false));
}

TEST(UrlPatternRegexp, PatternErrorsReachTheCaller) {
  // Refusals, PCRE2 compile failures and references to missing groups all
  // come back from compile() as PatternError values.
  const char* bad[] = {"/(\\m)", "/(a{2,1})", "/:x(\\2)", "/((?<=a+)b)", "/([z-a])", "/:x((?<n>a))+"};
  for (const char* p : bad) {
    weburl::UrlPatternInit init;
    init.pathname = p;
    auto compiled = weburl::UrlPattern::compile(init);
    ASSERT_FALSE(compiled) << p;
    EXPECT_FALSE(compiled.error().message.empty());
  }
  weburl::UrlPatternInit ok;
  ok.pathname = "/:year(\\d+)/:slug([\\w-]+)";
  ASSERT_FALSE(weburl::UrlPattern::compile(ok)) << "[\\w-] is an error with the v flag";
  ok.pathname = "/:year(\\d+)/:slug([\\w\\-]+)";
  auto compiled = weburl::UrlPattern::compile(ok);
  ASSERT_TRUE(compiled) << compiled.error().message;
  weburl::UrlPatternInit input;
  input.pathname = "/2024/hello-world";
  auto r = compiled->exec(input);
  ASSERT_TRUE(r && r.value());
  const auto& groups = r.value()->components[static_cast<std::size_t>(weburl::Component::pathname)].groups;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].second, "2024");
  EXPECT_EQ(groups[1].second, "hello-world");
}

}  // namespace
