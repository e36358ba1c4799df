// Which step's text a refused URL carries.
#include <gtest/gtest.h>

#include "weburl/url.h"
#include "weburl/url_internal.h"

namespace weburl {
namespace {

struct ErrorCase {
  const char* input;
  const char* base;  // nullptr: no base
  std::string_view text;
};

const ErrorCase kCases[] = {
    {"http://", nullptr, "empty host"},
    {"https://user:pass@/path", nullptr, "empty host"},
    {"http://:80/", nullptr, "empty host"},
    {"http://look\u202Eout.net/", nullptr, "invalid international domain name"},
    {"http://\u00AD/", nullptr, "invalid international domain name"},  // maps to nothing
    {"http://ex%ff.com/", nullptr, "invalid international domain name"},  // U+FFFD after decoding
    {"http://example.com:65536/", nullptr, "invalid port number"},
    {"http://example.com:8a/", nullptr, "invalid port number"},
    {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
    {"http://0x100000000/", nullptr, "invalid IPv4 address"},
    {"http://[1::2::3]/", nullptr, "invalid IPv6 address"},
    {"http://[::1/", nullptr, "invalid IPv6 address"},
    {"http://exa mple.com/", nullptr, "invalid domain character"},
    {"http://ex%25ample/", nullptr, "invalid domain character"},
    {"sc://a^b/", nullptr, "invalid domain character"},  // opaque host
    {"/path", nullptr, "relative URL without a base"},
    {"path", "mailto:someone@example.com", "relative URL with a cannot-be-a-base base"},
};

TEST(UrlErrors, EachStepHasItsText) {
  for (const ErrorCase& c : kCases) {
    SCOPED_TRACE(c.input);
    std::optional<ParseResult<Url>> base;
    if (c.base != nullptr) {
      base.emplace(parse(c.base));
      ASSERT_TRUE(*base);
    }
    const auto url = parse(c.input, base ? &base->value() : nullptr);
    ASSERT_FALSE(url) << url->href();
    EXPECT_EQ(display_text(url.error()), c.text);
  }
}

TEST(UrlErrors, HostOfAnOpaquePathUrl) {
  auto url = parse("mailto:someone@example.com");
  ASSERT_TRUE(url);
  const RunResult result = Parser::set_host(url.value(), "example.org", ParserState::host);
  ASSERT_EQ(result.kind, RunResult::failed);
  EXPECT_EQ(display_text(result.error), "a cannot-be-a-base URL doesn\u2019t have a host to set");
  EXPECT_FALSE(url->set_hostname("example.org"));
  EXPECT_EQ(url->href(), "mailto:someone@example.com");
}

// The length check is tested on its own: a 4 GiB input is not allocated.
TEST(UrlErrors, InputLongerThan32Bits) {
  const auto error = check_input_length(std::size_t{1} << 32);
  ASSERT_TRUE(error);
  EXPECT_EQ(display_text(*error), "URLs more than 4 GB are not supported");
  EXPECT_FALSE(check_input_length(0xffffffffu));
}

}  // namespace
}  // namespace weburl
