// URL patterns: tokenizer, pattern parser, constructor-string parser, init
// processing, canonicalisation through the URL parser, regular-expression
// generation and matching.
#include "weburl/url_pattern.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "weburl/url.h"
#include "weburl/url_pattern_regexp.h"
#include "weburl/utf8.h"

namespace weburl {

namespace {

// Internal stand-in for the standard's TypeError; it never leaves this file.
struct TypeError {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw TypeError{std::move(message)}; }

// ---------------------------------------------------------------- UTF-8

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes UTF-8, turning every ill-formed sequence into U+FFFD, so that the
// rest of the code only ever sees scalar values (the USVString of the API).
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char c = decode_utf8(s, i);
    out += c.code_point;
    i += c.length;
  }
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

std::optional<std::string> to_usv_opt(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return to_valid_utf8(*s);
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ECMAScript IdentifierStart / IdentifierPart.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  if (c == 0x200C || c == 0x200D) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

constexpr std::string_view kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

bool is_special_scheme(std::string_view s) {
  return std::find(std::begin(kSpecialSchemes), std::end(kSpecialSchemes), s) != std::end(kSpecialSchemes);
}

std::string_view default_port_of(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

// ---------------------------------------------------------------- tokenizer

enum class TokenType { open, close, regexp, name, chr, escaped_char, other_modifier, asterisk, end, invalid_char };
enum class Policy { strict, lenient };

struct Token {
  TokenType type = TokenType::invalid_char;
  std::size_t index = 0;  // in code points
  std::string value;
};

class Tokenizer {
 public:
  Tokenizer(const std::u32string& input, Policy policy) : input_(input), policy_(policy) {}

  std::vector<Token> run() {
    const std::size_t n = input_.size();
    while (index_ < n) {
      seek_and_get(index_);
      if (cp_ == '*') {
        add_default(TokenType::asterisk);
        continue;
      }
      if (cp_ == '+' || cp_ == '?') {
        add_default(TokenType::other_modifier);
        continue;
      }
      if (cp_ == '\\') {
        if (index_ == n - 1) {
          error(next_, index_);
          continue;
        }
        const std::size_t escaped_index = next_;
        get_next();
        add_default_length(TokenType::escaped_char, next_, escaped_index);
        continue;
      }
      if (cp_ == '{') {
        add_default(TokenType::open);
        continue;
      }
      if (cp_ == '}') {
        add_default(TokenType::close);
        continue;
      }
      if (cp_ == ':') {
        std::size_t name_position = next_;
        const std::size_t name_start = name_position;
        while (name_position < n) {
          seek_and_get(name_position);
          if (!is_valid_name_code_point(cp_, name_position == name_start)) break;
          name_position = next_;
        }
        if (name_position <= name_start) {
          error(name_start, index_);
          continue;
        }
        add_default_length(TokenType::name, name_position, name_start);
        continue;
      }
      if (cp_ == '(') {
        regexp();
        continue;
      }
      add_default(TokenType::chr);
    }
    add_default_length(TokenType::end, index_, index_);
    return std::move(tokens_);
  }

 private:
  void regexp() {
    const std::size_t n = input_.size();
    int depth = 1;
    std::size_t position = next_;
    const std::size_t start = position;
    bool err = false;
    while (position < n) {
      seek_and_get(position);
      if (cp_ > 0x7F || (position == start && cp_ == '?')) {
        error(start, index_);
        err = true;
        break;
      }
      if (cp_ == '\\') {
        if (position == n - 1) {
          error(start, index_);
          err = true;
          break;
        }
        get_next();
        if (cp_ > 0x7F) {
          error(start, index_);
          err = true;
          break;
        }
        position = next_;
        continue;
      }
      if (cp_ == ')') {
        --depth;
        if (depth == 0) {
          position = next_;
          break;
        }
      } else if (cp_ == '(') {
        ++depth;
        if (position == n - 1) {
          error(start, index_);
          err = true;
          break;
        }
        const std::size_t temporary = next_;
        get_next();
        if (cp_ != '?') {
          error(start, index_);
          err = true;
          break;
        }
        next_ = temporary;
      }
      position = next_;
    }
    if (err) return;
    if (depth != 0) {
      error(start, index_);
      return;
    }
    const std::size_t length = position - start - 1;
    if (length == 0) {
      error(start, index_);
      return;
    }
    add(TokenType::regexp, position, start, length);
  }

  void get_next() {
    cp_ = input_[next_];
    ++next_;
  }
  void seek_and_get(std::size_t i) {
    next_ = i;
    get_next();
  }
  void add(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
    tokens_.push_back(
        {type, index_, encode(std::u32string_view(input_).substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  }
  void add_default(TokenType type) { add_default_length(type, next_, index_); }
  void error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == Policy::strict) {
      fail("invalid pattern syntax at code point " + std::to_string(index_));
    }
    add_default_length(TokenType::invalid_char, next_position, value_position);
  }

  const std::u32string& input_;
  Policy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_ = 0;
  char32_t cp_ = 0;
};

std::vector<Token> tokenize(const std::u32string& input, Policy policy) {
  return Tokenizer(input, policy).run();
}

// ---------------------------------------------------------------- parts

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;
  Modifier modifier = Modifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // one ASCII code point or empty
  std::string prefix;     // one ASCII code point or empty
  bool ignore_case = false;
};

const Options kDefaultOptions{"", "", false};
const Options kHostnameOptions{".", "", false};
const Options kPathnameOptions{"/", "/", false};

using EncodingCallback = std::string (*)(std::string_view);

// The standard's regular-expression escaping, kept for the texts that are
// compared with pattern authors' regexp groups and shown in pattern strings.
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

const std::string kFullWildcardRegexp = ".*";

std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string_view modifier_string(Modifier m) {
  switch (m) {
    case Modifier::zero_or_more:
      return "*";
    case Modifier::optional:
      return "?";
    case Modifier::one_or_more:
      return "+";
    case Modifier::none:
      break;
  }
  return "";
}

class PatternParser {
 public:
  PatternParser(const Options& options, EncodingCallback encode_cb)
      : options_(options), encode_(encode_cb), segment_wildcard_(segment_wildcard_regexp(options)) {}

  std::vector<Part> parse(std::string_view input) {
    tokens_ = tokenize(decode(input), Policy::strict);
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::chr);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : "";
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        maybe_add_pending();
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, "", modifier);
        continue;
      }
      const Token* fixed = char_token;
      if (!fixed) fixed = try_consume(TokenType::escaped_char);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::open)) {
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        consume_required(TokenType::close);
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
        continue;
      }
      maybe_add_pending();
      consume_required(TokenType::end);
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    const Token& next = tokens_[index_];
    if (next.type != type) return nullptr;
    ++index_;
    return &next;
  }
  const Token* try_consume_modifier() {
    if (const Token* t = try_consume(TokenType::other_modifier)) return t;
    return try_consume(TokenType::asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = try_consume(TokenType::regexp);
    if (!name_token && !t) t = try_consume(TokenType::asterisk);
    return t;
  }
  void consume_required(TokenType type) {
    if (!try_consume(type)) {
      fail("unexpected token at code point " + std::to_string(tokens_[index_].index));
    }
  }
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* t = try_consume(TokenType::chr);
      if (!t) t = try_consume(TokenType::escaped_char);
      if (!t) break;
      result += t->value;
    }
    return result;
  }
  void maybe_add_pending() {
    if (pending_.empty()) return;
    std::string encoded = encode_(pending_);
    pending_.clear();
    parts_.push_back({PartType::fixed_text, std::move(encoded), Modifier::none, "", "", ""});
  }
  bool is_duplicate_name(const std::string& name) const {
    return std::any_of(parts_.begin(), parts_.end(), [&](const Part& p) { return p.name == name; });
  }
  void add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token) {
      if (modifier_token->value == "?") modifier = Modifier::optional;
      else if (modifier_token->value == "*") modifier = Modifier::zero_or_more;
      else if (modifier_token->value == "+") modifier = Modifier::one_or_more;
    }
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::none) {
      pending_ += prefix;
      return;
    }
    maybe_add_pending();
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return;
      parts_.push_back({PartType::fixed_text, encode_(prefix), modifier, "", "", ""});
      return;
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) regexp_value = segment_wildcard_;
    else if (regexp_or_wildcard->type == TokenType::asterisk) regexp_value = kFullWildcardRegexp;
    else regexp_value = regexp_or_wildcard->value;
    PartType type = PartType::regexp;
    if (regexp_value == segment_wildcard_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else if (regexp_or_wildcard) {
      name = std::to_string(next_numeric_name_++);
    }
    if (is_duplicate_name(name)) fail("duplicate group name \"" + name + "\"");
    std::string encoded_prefix = encode_(prefix);
    std::string encoded_suffix = encode_(suffix);
    parts_.push_back({type, std::move(regexp_value), modifier, std::move(name), std::move(encoded_prefix),
                      std::move(encoded_suffix)});
  }

  const Options& options_;
  EncodingCallback encode_;
  std::string segment_wildcard_;
  std::vector<Token> tokens_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

std::vector<Part> parse_pattern_string(std::string_view input, const Options& options, EncodingCallback cb) {
  return PatternParser(options, cb).parse(input);
}

// ------------------------------------------------- regular-expression text

// Fixed text as PCRE2 literals: every ASCII character other than a letter
// or digit is escaped, which PCRE2 always reads as the character itself.
void append_literal(std::string& out, std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x{";
      out += kHex[u >> 4];
      out += kHex[u & 15];
      out += '}';
    } else {
      out += '\\';
      out += c;
    }
  }
}

// What the standard's "[^<delimiter>]+?" and ".*" mean, in PCRE2 terms: an
// ECMAScript "." stops at line terminators and "[^]" takes anything.
std::string pcre_segment_wildcard(const Options& options) {
  if (options.delimiter.empty()) return "[\\s\\S]+?";
  std::string out = "[^";
  append_literal(out, options.delimiter);
  out += "]+?";
  return out;
}
const char kPcreFullWildcard[] = "[^\\n\\r\\x{2028}\\x{2029}]*";

struct Generated {
  std::string regexp;
  std::vector<std::string> names;
  // Per group: an empty capture stands for "did not participate" (see below).
  std::vector<bool> empty_is_unset;
};

Generated generate_regexp(const std::vector<Part>& parts, const Options& options) {
  Generated g;
  std::string& r = g.regexp;
  r = "^";
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        append_literal(r, part.value);
      } else {
        r += "(?:";
        append_literal(r, part.value);
        r += ')';
        r += modifier_string(part.modifier);
      }
      continue;
    }
    g.names.push_back(part.name);
    // An ECMAScript quantifier rejects an optional iteration that matches
    // the empty string, so "(x)?" never captures "": the group is then
    // unset. PCRE2 accepts the empty iteration; a full wildcard is given a
    // body that cannot be empty, and for a regexp group an empty capture
    // is reported as unset.
    const bool bare_optional =
        part.modifier == Modifier::optional && part.prefix.empty() && part.suffix.empty();
    g.empty_is_unset.push_back(bare_optional && part.type == PartType::regexp);
    std::string value;
    if (part.type == PartType::segment_wildcard) {
      value = pcre_segment_wildcard(options);
    } else if (part.type == PartType::full_wildcard) {
      value = kPcreFullWildcard;
      if (bare_optional) value.back() = '+';
    } else {
      bool has_captures = false;
      auto translated = detail::translate_regexp(part.value, options.ignore_case, &has_captures);
      if (!translated) fail("invalid regular expression group (" + part.value + "): " + translated.error().message);
      // The "*" and "+" modifiers repeat the group; see the translator on
      // captures inside a repeat.
      if (has_captures && (part.modifier == Modifier::zero_or_more || part.modifier == Modifier::one_or_more)) {
        fail("capturing groups inside a repeated regular expression group are not supported");
      }
      value = std::move(translated.value());
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
        r += '(';
        r += value;
        r += ')';
        r += modifier_string(part.modifier);
      } else {
        r += "((?:";
        r += value;
        r += ')';
        r += modifier_string(part.modifier);
        r += ')';
      }
      continue;
    }
    if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
      r += "(?:";
      append_literal(r, part.prefix);
      r += '(';
      r += value;
      r += ')';
      append_literal(r, part.suffix);
      r += ')';
      r += modifier_string(part.modifier);
      continue;
    }
    r += "(?:";
    append_literal(r, part.prefix);
    r += "((?:";
    r += value;
    r += ")(?:";
    append_literal(r, part.suffix);
    append_literal(r, part.prefix);
    r += "(?:";
    r += value;
    r += "))*)";
    append_literal(r, part.suffix);
    r += ')';
    if (part.modifier == Modifier::zero_or_more) r += '?';
  }
  r += '$';
  return g;
}

// ------------------------------------------------------ pattern strings

char32_t first_code_point(std::string_view s) {
  const std::u32string d = decode(s.substr(0, std::min<std::size_t>(4, s.size())));
  return d.empty() ? 0 : d.front();
}
char32_t last_code_point(std::string_view s) {
  const std::u32string d = decode(s.substr(s.size() - std::min<std::size_t>(4, s.size())));
  return d.empty() ? 0 : d.back();
}

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += '{';
      result += escape_pattern_string(part.value);
      result += '}';
      result += modifier_string(part.modifier);
      continue;
    }
    const bool custom_name = !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == Modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping = !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = is_ascii_digit(static_cast<unsigned char>(next->name[0]));
      }
    }
    if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::fixed_text &&
        !previous->value.empty() && !options.prefix.empty() &&
        last_code_point(previous->value) == static_cast<unsigned char>(options.prefix[0])) {
      needs_grouping = true;
    }
    if (needs_grouping) result += '{';
    result += escape_pattern_string(part.prefix);
    if (custom_name) {
      result += ':';
      result += part.name;
    }
    if (part.type == PartType::regexp) {
      result += '(';
      result += part.value;
      result += ')';
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += '(';
      result += segment_wildcard_regexp(options);
      result += ')';
    } else if (part.type == PartType::full_wildcard) {
      if (!custom_name && (!previous || previous->type == PartType::fixed_text ||
                           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty())) {
        result += '*';
      } else {
        result += '(';
        result += kFullWildcardRegexp;
        result += ')';
      }
    }
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += '\\';
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += '}';
    result += modifier_string(part.modifier);
  }
  return result;
}

// ------------------------------------------------------ canonicalisation

const Url& dummy_url() {
  static const Url url = [] {
    auto parsed = parse("https://dummy.invalid/");
    return parsed ? std::move(parsed.value()) : Url{};
  }();
  return url;
}

std::string canonicalize_protocol(std::string_view value) {
  if (value.empty()) return {};
  std::string input(value);
  input += "://dummy.invalid/";
  auto parsed = parse(input);
  if (!parsed) fail("invalid protocol \"" + std::string(value) + "\"");
  return parsed->scheme();
}

std::string canonicalize_username(std::string_view value) {
  if (value.empty()) return {};
  Url url = dummy_url();
  url.set_username(value);
  return url.username();
}

std::string canonicalize_password(std::string_view value) {
  if (value.empty()) return {};
  Url url = dummy_url();
  url.set_password(value);
  return url.password();
}

std::string canonicalize_hostname(std::string_view value) {
  if (value.empty()) return {};
  Url url = dummy_url();
  if (!url.set_hostname(value)) fail("invalid hostname \"" + std::string(value) + "\"");
  return url.hostname();
}

std::string canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    if (!is_ascii_hex_digit(static_cast<unsigned char>(c)) && c != '[' && c != ']' && c != ':') {
      fail("invalid IPv6 hostname \"" + std::string(value) + "\"");
    }
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

// The port state only consults the scheme for its default port, so a
// dummy URL with a special scheme stands for that scheme and a non-special
// one for every other (or no) scheme.
std::string canonicalize_port(std::string_view value, std::string_view protocol) {
  if (value.empty()) return {};
  Url url;
  if (is_special_scheme(protocol) && protocol != "file") {
    auto parsed = parse(std::string(protocol) + "://dummy.invalid/");
    if (parsed) url = std::move(parsed.value());
  } else {
    auto parsed = parse("dummy://dummy.invalid/");
    if (parsed) url = std::move(parsed.value());
  }
  if (!url.set_port(value)) fail("invalid port \"" + std::string(value) + "\"");
  return url.port();
}

std::string canonicalize_port_no_protocol(std::string_view value) { return canonicalize_port(value, ""); }

std::string canonicalize_pathname(std::string_view value) {
  if (value.empty()) return {};
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  Url url = dummy_url();
  url.set_pathname(modified);
  std::string result = url.pathname();
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

// The opaque-path state, which no setter reaches: tab and newline are
// dropped, the path ends at "?" or "#", and the rest is encoded with the
// C0 control set (a space only when "?" or "#" follows it).
std::string canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return {};
  std::string input;
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  std::string result;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '?' || c == '#') break;
    if (c == ' ') {
      const bool before_query_or_fragment = i + 1 < input.size() && (input[i + 1] == '?' || input[i + 1] == '#');
      result += before_query_or_fragment ? "%20" : " ";
      continue;
    }
    result += utf8_percent_encode(std::string_view(&input[i], 1), EncodeSet::c0_control);
  }
  return result;
}

// The search and hash setters drop one leading "?" / "#" before running
// the parser; doubling it keeps the value as the state would see it.
std::string canonicalize_search(std::string_view value) {
  if (value.empty()) return {};
  Url url = dummy_url();
  std::string input = "?";
  input += value;
  url.set_search(input);
  return url.query().value_or("");
}

std::string canonicalize_hash(std::string_view value) {
  if (value.empty()) return {};
  Url url = dummy_url();
  std::string input = "#";
  input += value;
  url.set_hash(input);
  return url.fragment().value_or("");
}

// ------------------------------------------------------ component compile

}  // namespace

struct UrlPattern::Compiled {
  enum class Kind { any, exact, regexp };
  std::string pattern;
  std::vector<std::string> names;
  std::vector<bool> empty_is_unset;
  bool has_regexp_groups = false;
  Kind kind = Kind::regexp;
  std::string exact;
  std::shared_ptr<const detail::Regexp> regexp;
};

namespace {

using Compiled = UrlPattern::Compiled;

Compiled compile_component(std::string_view input, EncodingCallback cb, const Options& options) {
  std::vector<Part> parts = parse_pattern_string(input, options, cb);
  Generated generated = generate_regexp(parts, options);
  auto regexp = detail::Regexp::compile(generated.regexp, options.ignore_case);
  if (!regexp) fail(regexp.error().message);
  Compiled c;
  c.regexp = std::move(regexp.value());
  c.names = std::move(generated.names);
  c.empty_is_unset = std::move(generated.empty_is_unset);
  c.pattern = generate_pattern_string(parts, options);
  c.has_regexp_groups =
      std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.type == PartType::regexp; });
  if (parts.size() == 1 && parts[0].type == PartType::full_wildcard && parts[0].prefix.empty() &&
      parts[0].suffix.empty() && parts[0].modifier == Modifier::none) {
    c.kind = Compiled::Kind::any;
  } else if (!options.ignore_case &&
             (parts.empty() || (parts.size() == 1 && parts[0].type == PartType::fixed_text &&
                                parts[0].modifier == Modifier::none))) {
    c.kind = Compiled::Kind::exact;
    if (!parts.empty()) c.exact = parts[0].value;
  }
  return c;
}

bool has_line_terminator(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' || s[i] == '\r') return true;
    if (s[i] == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      return true;
    }
  }
  return false;
}

enum class MatchOutcome { matched, no_match, gave_up };

// Runs one component; `out` (when given) receives the input and the groups.
MatchOutcome match_component(const Compiled& c, std::string_view input, ComponentResult* out) {
  if (c.kind == Compiled::Kind::any && !has_line_terminator(input)) {
    if (out) {
      out->input = std::string(input);
      out->groups = {{c.names[0], std::string(input)}};
    }
    return MatchOutcome::matched;
  }
  if (c.kind == Compiled::Kind::exact) {
    if (input != c.exact) return MatchOutcome::no_match;
    if (out) {
      out->input = std::string(input);
      out->groups.clear();
    }
    return MatchOutcome::matched;
  }
  std::vector<std::optional<std::string>> captures;
  const detail::Regexp::Result r = c.regexp->match(input, out ? &captures : nullptr);
  if (r == detail::Regexp::Result::gave_up) return MatchOutcome::gave_up;
  if (r == detail::Regexp::Result::no_match) return MatchOutcome::no_match;
  if (out) {
    out->input = std::string(input);
    out->groups.clear();
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      std::optional<std::string> value = i + 1 < captures.size() ? captures[i + 1] : std::nullopt;
      if (value && value->empty() && c.empty_is_unset[i]) value.reset();
      out->groups.emplace_back(c.names[i], std::move(value));
    }
  }
  return MatchOutcome::matched;
}

bool protocol_component_matches_special_scheme(const Compiled& protocol) {
  for (std::string_view scheme : kSpecialSchemes) {
    if (match_component(protocol, scheme, nullptr) == MatchOutcome::matched) return true;
  }
  return false;
}

// ------------------------------------------------------ constructor string

enum class State { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input)
      : input_(decode(input)), tokens_(tokenize(input_, Policy::lenient)) {}

  UrlPatternInit parse() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::end) {
        if (state_ == State::init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::authority) {
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      if (tokens_[token_index_].type == TokenType::open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::close) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case State::init:
          if (is_non_special_pattern_char(token_index_, ":")) rewind_and_set_state(State::protocol);
          break;
        case State::protocol:
          if (is_non_special_pattern_char(token_index_, ":")) {
            compute_protocol_matches_special_scheme();
            State next = State::pathname;
            std::size_t skip = 1;
            if (next_is_authority_slashes()) {
              next = State::authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next = State::authority;
            }
            change_state(next, skip);
          }
          break;
        case State::authority:
          if (is_non_special_pattern_char(token_index_, "@")) {
            rewind_and_set_state(State::username);
          } else if (is_non_special_pattern_char(token_index_, "/") || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::hostname);
          }
          break;
        case State::username:
          if (is_non_special_pattern_char(token_index_, ":")) {
            change_state(State::password, 1);
          } else if (is_non_special_pattern_char(token_index_, "@")) {
            change_state(State::hostname, 1);
          }
          break;
        case State::password:
          if (is_non_special_pattern_char(token_index_, "@")) change_state(State::hostname, 1);
          break;
        case State::hostname:
          if (is_non_special_pattern_char(token_index_, "[")) {
            ++ipv6_bracket_depth_;
          } else if (is_non_special_pattern_char(token_index_, "]")) {
            --ipv6_bracket_depth_;
          } else if (is_non_special_pattern_char(token_index_, ":") && ipv6_bracket_depth_ == 0) {
            change_state(State::port, 1);
          } else if (is_non_special_pattern_char(token_index_, "/")) {
            change_state(State::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::port:
          if (is_non_special_pattern_char(token_index_, "/")) {
            change_state(State::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::pathname:
          if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::search:
          if (is_hash_prefix()) change_state(State::hash, 1);
          break;
        case State::hash:
        case State::done:
          break;
      }
      token_index_ += token_increment_;
    }
    if (result_.hostname && !result_.port) result_.port = "";
    return std::move(result_);
  }

 private:
  std::optional<std::string>* field(State s) {
    switch (s) {
      case State::protocol:
        return &result_.protocol;
      case State::username:
        return &result_.username;
      case State::password:
        return &result_.password;
      case State::hostname:
        return &result_.hostname;
      case State::port:
        return &result_.port;
      case State::pathname:
        return &result_.pathname;
      case State::search:
        return &result_.search;
      case State::hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  static bool in(State s, std::initializer_list<State> set) {
    return std::find(set.begin(), set.end(), s) != set.end();
  }

  void change_state(State new_state, std::size_t skip) {
    if (std::optional<std::string>* f = field(state_)) *f = make_component_string();
    if (state_ != State::init && new_state != State::done) {
      using S = State;
      if (in(state_, {S::protocol, S::authority, S::username, S::password}) &&
          in(new_state, {S::port, S::pathname, S::search, S::hash}) && !result_.hostname) {
        result_.hostname = "";
      }
      if (in(state_, {S::protocol, S::authority, S::username, S::password, S::hostname, S::port}) &&
          in(new_state, {S::search, S::hash}) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if (in(state_, {S::protocol, S::authority, S::username, S::password, S::hostname, S::port, S::pathname}) &&
          new_state == S::hash && !result_.search) {
        result_.search = "";
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }

  const Token& safe_token(std::size_t index) const {
    if (index < tokens_.size()) return tokens_[index];
    return tokens_.back();
  }

  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& t = safe_token(index);
    if (t.value != value) return false;
    return t.type == TokenType::chr || t.type == TokenType::escaped_char || t.type == TokenType::invalid_char;
  }

  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") && is_non_special_pattern_char(token_index_ + 2, "/");
  }

  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous = safe_token(token_index_ - 1);
    return previous.type != TokenType::name && previous.type != TokenType::regexp &&
           previous.type != TokenType::close && previous.type != TokenType::asterisk;
  }

  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }

  std::string make_component_string() const {
    const Token& token = tokens_[token_index_];
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = token.index;
    if (end <= start) return {};
    return encode(std::u32string_view(input_).substr(start, end - start));
  }

  void compute_protocol_matches_special_scheme() {
    const std::string protocol = make_component_string();
    const Compiled c = compile_component(protocol, canonicalize_protocol, kDefaultOptions);
    if (protocol_component_matches_special_scheme(c)) protocol_matches_special_scheme_ = true;
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  std::size_t ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;
};

// ------------------------------------------------------ init processing

enum class InitType { pattern, url };

std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::pattern) return std::string(input);
  return escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

std::string process_protocol_for_init(std::string_view value, InitType type) {
  std::string_view stripped = value;
  if (!stripped.empty() && stripped.back() == ':') stripped.remove_suffix(1);
  if (type == InitType::pattern) return std::string(stripped);
  return canonicalize_protocol(stripped);
}

std::string process_pathname_for_init(std::string_view value, std::string_view protocol, InitType type) {
  if (type == InitType::pattern) return std::string(value);
  if (is_special_scheme(protocol) || protocol.empty()) return canonicalize_pathname(value);
  return canonicalize_opaque_pathname(value);
}

std::string process_search_for_init(std::string_view value, InitType type) {
  std::string_view stripped = value;
  if (!stripped.empty() && stripped.front() == '?') stripped.remove_prefix(1);
  if (type == InitType::pattern) return std::string(stripped);
  return canonicalize_search(stripped);
}

std::string process_hash_for_init(std::string_view value, InitType type) {
  std::string_view stripped = value;
  if (!stripped.empty() && stripped.front() == '#') stripped.remove_prefix(1);
  if (type == InitType::pattern) return std::string(stripped);
  return canonicalize_hash(stripped);
}

// `initial` holds the starting value of every component (all absent in
// pattern mode, all empty in url mode).
UrlPatternInit process_init(const UrlPatternInit& init, InitType type, const UrlPatternInit& initial) {
  UrlPatternInit result = initial;
  result.base_url.reset();
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = parse(*init.base_url);
    if (!parsed) fail("invalid base URL \"" + *init.base_url + "\"");
    base = std::move(parsed.value());
    const bool protocol = init.protocol.has_value(), hostname = init.hostname.has_value(),
               port = init.port.has_value(), username = init.username.has_value(),
               password = init.password.has_value(), pathname = init.pathname.has_value(),
               search = init.search.has_value(), hash = init.hash.has_value();
    if (!protocol) result.protocol = process_base_url_string(base->scheme(), type);
    if (type != InitType::pattern && !protocol && !hostname && !port && !username) {
      result.username = process_base_url_string(base->username(), type);
    }
    if (type != InitType::pattern && !protocol && !hostname && !port && !username && !password) {
      result.password = process_base_url_string(base->password(), type);
    }
    if (!protocol && !hostname) result.hostname = process_base_url_string(base->hostname(), type);
    if (!protocol && !hostname && !port) result.port = base->port();
    if (!protocol && !hostname && !port && !pathname) {
      result.pathname = process_base_url_string(base->pathname(), type);
    }
    if (!protocol && !hostname && !port && !pathname && !search) {
      result.search = process_base_url_string(base->query().value_or(""), type);
    }
    if (!protocol && !hostname && !port && !pathname && !search && !hash) {
      result.hash = process_base_url_string(base->fragment().value_or(""), type);
    }
  }
  if (init.protocol) result.protocol = process_protocol_for_init(*init.protocol, type);
  if (init.username) {
    result.username = type == InitType::pattern ? *init.username : canonicalize_username(*init.username);
  }
  if (init.password) {
    result.password = type == InitType::pattern ? *init.password : canonicalize_password(*init.password);
  }
  if (init.hostname) {
    result.hostname = type == InitType::pattern ? *init.hostname : canonicalize_hostname(*init.hostname);
  }
  const std::string result_protocol = result.protocol.value_or("");
  if (init.port) {
    result.port = type == InitType::pattern ? *init.port : canonicalize_port(*init.port, result_protocol);
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    result.pathname = process_pathname_for_init(pathname, result_protocol, type);
  }
  if (init.search) result.search = process_search_for_init(*init.search, type);
  if (init.hash) result.hash = process_hash_for_init(*init.hash, type);
  return result;
}

UrlPatternInit sanitized(const UrlPatternInit& in) {
  UrlPatternInit out;
  out.protocol = to_usv_opt(in.protocol);
  out.username = to_usv_opt(in.username);
  out.password = to_usv_opt(in.password);
  out.hostname = to_usv_opt(in.hostname);
  out.port = to_usv_opt(in.port);
  out.pathname = to_usv_opt(in.pathname);
  out.search = to_usv_opt(in.search);
  out.hash = to_usv_opt(in.hash);
  out.base_url = to_usv_opt(in.base_url);
  return out;
}

bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

const char kGaveUp[] = "matching gave up: the input is too costly for this pattern";

}  // namespace

PatternResult<UrlPatternInit> parse_constructor_string(std::string_view input,
                                                       std::optional<std::string_view> base_url) {
  try {
    UrlPatternInit init = ConstructorStringParser(to_valid_utf8(input)).parse();
    if (!base_url && !init.protocol) {
      return PatternError{"a relative constructor string needs a base URL"};
    }
    if (base_url) init.base_url = to_valid_utf8(*base_url);
    return init;
  } catch (const TypeError& e) {
    return PatternError{e.message};
  }
}

PatternResult<UrlPattern> UrlPattern::compile(const UrlPatternInit& input, UrlPatternOptions options) {
  try {
    UrlPatternInit processed = process_init(sanitized(input), InitType::pattern, UrlPatternInit{});
    for (std::optional<std::string>* c : {&processed.protocol, &processed.username, &processed.password,
                                          &processed.hostname, &processed.port, &processed.pathname,
                                          &processed.search, &processed.hash}) {
      if (!*c) *c = "*";
    }
    if (is_special_scheme(*processed.protocol) && *processed.port == default_port_of(*processed.protocol)) {
      processed.port = "";
    }
    auto components = std::make_shared<std::array<Compiled, component_count>>();
    auto& c = *components;
    c[static_cast<std::size_t>(Component::protocol)] =
        compile_component(*processed.protocol, canonicalize_protocol, kDefaultOptions);
    c[static_cast<std::size_t>(Component::username)] =
        compile_component(*processed.username, canonicalize_username, kDefaultOptions);
    c[static_cast<std::size_t>(Component::password)] =
        compile_component(*processed.password, canonicalize_password, kDefaultOptions);
    c[static_cast<std::size_t>(Component::hostname)] = compile_component(
        *processed.hostname,
        hostname_pattern_is_ipv6(*processed.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname,
        kHostnameOptions);
    c[static_cast<std::size_t>(Component::port)] =
        compile_component(*processed.port, canonicalize_port_no_protocol, kDefaultOptions);
    Options compile_options = kDefaultOptions;
    compile_options.ignore_case = options.ignore_case;
    if (protocol_component_matches_special_scheme(c[static_cast<std::size_t>(Component::protocol)])) {
      Options path_options = kPathnameOptions;
      path_options.ignore_case = options.ignore_case;
      c[static_cast<std::size_t>(Component::pathname)] =
          compile_component(*processed.pathname, canonicalize_pathname, path_options);
    } else {
      c[static_cast<std::size_t>(Component::pathname)] =
          compile_component(*processed.pathname, canonicalize_opaque_pathname, compile_options);
    }
    c[static_cast<std::size_t>(Component::search)] =
        compile_component(*processed.search, canonicalize_search, compile_options);
    c[static_cast<std::size_t>(Component::hash)] =
        compile_component(*processed.hash, canonicalize_hash, compile_options);
    UrlPattern pattern;
    pattern.components_ = std::move(components);
    return pattern;
  } catch (const TypeError& e) {
    return PatternError{e.message};
  }
}

PatternResult<UrlPattern> UrlPattern::compile(std::string_view input, std::optional<std::string_view> base_url,
                                              UrlPatternOptions options) {
  auto init = parse_constructor_string(input, base_url);
  if (!init) return init.error();
  return compile(init.value(), options);
}

const std::string& UrlPattern::pattern(Component c) const {
  static const std::string empty;
  if (!components_) return empty;
  return (*components_)[static_cast<std::size_t>(c)].pattern;
}

bool UrlPattern::has_regexp_groups() const {
  if (!components_) return false;
  return std::any_of(components_->begin(), components_->end(),
                     [](const Compiled& c) { return c.has_regexp_groups; });
}

PatternResult<std::optional<UrlPatternResult>> UrlPattern::match(
    const std::array<std::string_view, component_count>& values, bool want_groups) const {
  if (!components_) return PatternError{"the pattern was never compiled"};
  UrlPatternResult result;
  bool matched = true;
  for (std::size_t i = 0; i < component_count; ++i) {
    const MatchOutcome m =
        match_component((*components_)[i], values[i], want_groups ? &result.components[i] : nullptr);
    if (m == MatchOutcome::gave_up) return PatternError{kGaveUp};
    if (m == MatchOutcome::no_match) {
      matched = false;
      if (!want_groups) break;
    }
  }
  if (!matched) return std::optional<UrlPatternResult>{};
  return std::optional<UrlPatternResult>{std::move(result)};
}

PatternResult<std::optional<UrlPatternResult>> UrlPattern::match_url(std::string_view url_text,
                                                                     std::optional<std::string_view> base_url,
                                                                     bool want_groups) const {
  const std::string input = to_valid_utf8(url_text);
  std::vector<std::string> inputs{input};
  std::optional<Url> base;
  if (base_url) {
    const std::string base_text = to_valid_utf8(*base_url);
    auto parsed = parse(base_text);
    if (!parsed) return std::optional<UrlPatternResult>{};
    base = std::move(parsed.value());
    inputs.push_back(base_text);
  }
  auto parsed = parse(input, base ? &*base : nullptr);
  if (!parsed) return std::optional<UrlPatternResult>{};
  auto result = match_parsed(parsed.value(), want_groups);
  if (result && result.value()) result.value()->inputs = std::move(inputs);
  return result;
}

PatternResult<std::optional<UrlPatternResult>> UrlPattern::match_parsed(const Url& url, bool want_groups) const {
  const std::string hostname = url.hostname(), port = url.port(), pathname = url.pathname();
  const std::array<std::string_view, component_count> values{
      url.scheme(), url.username(), url.password(), hostname, port, pathname,
      url.query() ? std::string_view(*url.query()) : std::string_view(),
      url.fragment() ? std::string_view(*url.fragment()) : std::string_view()};
  return match(values, want_groups);
}

PatternResult<bool> UrlPattern::test(const Url& url) const {
  auto r = match_parsed(url, false);
  if (!r) return r.error();
  return r.value().has_value();
}

PatternResult<std::optional<UrlPatternResult>> UrlPattern::match_init(const UrlPatternInit& input,
                                                                      std::optional<std::string_view> base_url,
                                                                      bool want_groups) const {
  if (base_url) return PatternError{"a base URL cannot accompany an init input"};
  UrlPatternInit applied;
  try {
    const UrlPatternInit empty{"", "", "", "", "", "", "", "", std::nullopt};
    applied = process_init(sanitized(input), InitType::url, empty);
  } catch (const TypeError&) {
    return std::optional<UrlPatternResult>{};
  }
  const std::array<std::string_view, component_count> values{
      *applied.protocol, *applied.username, *applied.password, *applied.hostname,
      *applied.port,     *applied.pathname, *applied.search,   *applied.hash};
  return match(values, want_groups);
}

PatternResult<bool> UrlPattern::test(std::string_view url, std::optional<std::string_view> base_url) const {
  auto r = match_url(url, base_url, false);
  if (!r) return r.error();
  return r.value().has_value();
}

PatternResult<bool> UrlPattern::test(const UrlPatternInit& input, std::optional<std::string_view> base_url) const {
  auto r = match_init(input, base_url, false);
  if (!r) return r.error();
  return r.value().has_value();
}

PatternResult<std::optional<UrlPatternResult>> UrlPattern::exec(std::string_view url,
                                                                std::optional<std::string_view> base_url) const {
  return match_url(url, base_url, true);
}

PatternResult<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInit& input,
                                                                std::optional<std::string_view> base_url) const {
  return match_init(input, base_url, true);
}

}  // namespace weburl
