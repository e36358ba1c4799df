// URL Pattern Standard: constructor-string parsing, compilation and matching.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weburl/result.h"
#include "weburl/url.h"

namespace weburl {

// Why a pattern or an input was refused (a TypeError in the standard).
struct PatternError {
  std::string message;
};

template <class T>
using PatternResult = Result<T, PatternError>;

// URLPatternInit: every member optional.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

enum class Component { protocol, username, password, hostname, port, pathname, search, hash };
inline constexpr std::size_t component_count = 8;

struct ComponentResult {
  std::string input;
  // Group name to value; an unmatched optional group has no value.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  std::vector<std::string> inputs;  // the URL text and base URL text; empty for an init input
  std::array<ComponentResult, component_count> components;  // indexed by Component
};

// The constructor-string parser: turns "https://*.example.com/*" into an init
// without yet applying defaults from a base URL. base_url, when given, is
// placed in the init as the standard's string overload does; a string with
// no protocol and no base URL is refused here, as that overload refuses it.
PatternResult<UrlPatternInit> parse_constructor_string(std::string_view input,
                                                       std::optional<std::string_view> base_url = {});

class UrlPattern {
 public:
  // "create" from an init: init processing (pattern mode), component
  // compilation and regular-expression generation.
  static PatternResult<UrlPattern> compile(const UrlPatternInit& init, UrlPatternOptions options = {});
  // The string overload: parse_constructor_string followed by compile.
  static PatternResult<UrlPattern> compile(std::string_view input,
                                           std::optional<std::string_view> base_url = {},
                                           UrlPatternOptions options = {});

  // The pattern string of one component, as the URLPattern getters give it.
  const std::string& pattern(Component c) const;
  bool has_regexp_groups() const;

  // test() and exec() for a URL text (with optional base) or for an init.
  // An input that cannot be processed is an error; no match is a value.
  PatternResult<bool> test(std::string_view url, std::optional<std::string_view> base_url = {}) const;
  // test() for a URL already parsed: lets a caller testing one address
  // against many patterns parse it once.
  PatternResult<bool> test(const Url& url) const;
  // An init input comes with no base URL of its own: giving one is an error.
  PatternResult<bool> test(const UrlPatternInit& input, std::optional<std::string_view> base_url = {}) const;
  PatternResult<std::optional<UrlPatternResult>> exec(std::string_view url,
                                                      std::optional<std::string_view> base_url = {}) const;
  PatternResult<std::optional<UrlPatternResult>> exec(const UrlPatternInit& input,
                                                      std::optional<std::string_view> base_url = {}) const;

  struct Compiled;  // one compiled component (pattern string, regexp, group names)

 private:
  PatternResult<std::optional<UrlPatternResult>> match(const std::array<std::string_view, component_count>& values,
                                                       bool want_groups) const;
  PatternResult<std::optional<UrlPatternResult>> match_parsed(const Url& url, bool want_groups) const;
  PatternResult<std::optional<UrlPatternResult>> match_url(std::string_view url,
                                                           std::optional<std::string_view> base_url,
                                                           bool want_groups) const;
  PatternResult<std::optional<UrlPatternResult>> match_init(const UrlPatternInit& input,
                                                            std::optional<std::string_view> base_url,
                                                            bool want_groups) const;

  std::shared_ptr<const std::array<Compiled, component_count>> components_;
};

}  // namespace weburl
