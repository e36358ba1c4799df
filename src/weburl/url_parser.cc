// The basic URL parser: one pass of a state machine over the input.
//
// The machine walks bytes, not decoded code points. That is equivalent here:
// every state that looks at a code point only tests it against ASCII, and
// every non-ASCII code point is percent-encoded as its UTF-8 bytes, which a
// byte-at-a-time encoding yields too. Ill-formed UTF-8 is repaired to U+FFFD
// before the machine starts.
#include <cstring>

#include "weburl/url.h"
#include "weburl/url_internal.h"

namespace weburl {
namespace {

constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(int c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 0x20 : c); }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool iequals_2e(std::string_view s) { return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'); }
bool is_single_dot(std::string_view s) { return s == "." || iequals_2e(s); }
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && iequals_2e(s.substr(1))) || (iequals_2e(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return iequals_2e(s.substr(0, 3)) && iequals_2e(s.substr(3));
    default:
      return false;
  }
}

}  // namespace

RunResult Parser::run(std::string_view raw, const Url* base, Url& url,
                      std::optional<ParserState> state_override) {
  if (auto error = check_input_length(raw.size())) return RunResult::fail(*error);
  const bool has_override = state_override.has_value();

  std::string_view input = raw;
  if (!has_override) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  }
  // Copy the input only when tabs or newlines must go or UTF-8 needs repair.
  std::string cleaned;
  {
    bool strip = false;
    bool non_ascii = false;
    for (char ch : input) {
      const auto b = static_cast<unsigned char>(ch);
      strip |= (b == '\t' || b == '\n' || b == '\r');
      non_ascii |= b >= 0x80;
    }
    if (strip) {
      cleaned.reserve(input.size());
      for (char ch : input) {
        if (ch != '\t' && ch != '\n' && ch != '\r') cleaned.push_back(ch);
      }
      input = cleaned;
    }
    if (non_ascii) {
      if (auto repaired = replace_invalid_utf8(input)) {
        cleaned = std::move(*repaired);
        input = cleaned;
      }
    }
  }

  const char* const s = input.data();
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  auto at = [s, n](std::ptrdiff_t i) -> int { return (i >= 0 && i < n) ? static_cast<unsigned char>(s[i]) : kEof; };
  auto slice = [s](std::ptrdiff_t from, std::ptrdiff_t to) {
    return std::string_view(s + from, static_cast<std::size_t>(to - from));
  };

  ParserState state = has_override ? *state_override : ParserState::scheme_start;
  std::string buffer;  // scheme and path segment being built
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  bool special = is_special_scheme(url.scheme_);
  // Authority, host and file host buffers are always a run of the input:
  // they are kept as its start offset `mark`, up to the pointer.
  std::ptrdiff_t mark = 0;
  std::uint32_t port_value = 0;
  bool port_digits = false;

  auto includes_credentials = [&url] { return !url.username_.empty() || !url.password_.empty(); };
  auto is_file = [&url] { return url.scheme_ == "file"; };
  auto shorten = [&url, &is_file] {
    auto& path = url.path_;
    if (is_file() && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  };
  auto parse_host_slice = [&](std::string_view text) -> std::optional<ParseError> {
    Host host;
    if (auto error = parse_host_into(text, !special, host)) return error;
    url.host_ = std::move(host);
    return std::nullopt;
  };

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case ParserState::scheme_start:
        if (is_alpha(c)) {
          buffer.push_back(lower(c));
          state = ParserState::scheme;
        } else if (!has_override) {
          state = ParserState::no_scheme;
          --p;
        } else {
          return RunResult::refuse();
        }
        break;

      case ParserState::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(lower(c));
        } else if (c == ':') {
          const bool buffer_special = is_special_scheme(buffer);
          if (has_override) {
            if (special != buffer_special) return RunResult::refuse();
            if ((includes_credentials() || url.port_) && buffer == "file") return RunResult::refuse();
            if (is_file() && url.host_.kind == HostKind::empty) return RunResult::refuse();
          }
          url.scheme_ = buffer;
          special = buffer_special;
          if (has_override) {
            if (url.port_ && *url.port_ == default_port(url.scheme_)) url.port_.reset();
            return RunResult::ok();
          }
          buffer.clear();
          if (is_file()) {
            state = ParserState::file;
          } else if (special && base != nullptr && base->scheme_ == url.scheme_) {
            state = ParserState::special_relative_or_authority;
          } else if (special) {
            state = ParserState::special_authority_slashes;
          } else if (at(p + 1) == '/') {
            state = ParserState::path_or_authority;
            ++p;
          } else {
            url.opaque_path_ = true;
            url.path_.assign(1, std::string());
            state = ParserState::opaque_path;
          }
        } else if (!has_override) {
          buffer.clear();
          state = ParserState::no_scheme;
          p = -1;
        } else {
          return RunResult::refuse();
        }
        break;

      case ParserState::no_scheme:
        if (base == nullptr) return RunResult::fail(ParseError::relative_url_without_base);
        if (base->opaque_path_ && c != '#') {
          return RunResult::fail(ParseError::relative_url_with_cannot_be_a_base_base);
        }
        if (base->opaque_path_) {
          url.scheme_ = base->scheme_;
          special = is_special_scheme(url.scheme_);
          url.path_ = base->path_;
          url.opaque_path_ = true;
          url.query_ = base->query_;
          url.fragment_.emplace();
          state = ParserState::fragment;
        } else if (base->scheme_ != "file") {
          state = ParserState::relative;
          --p;
        } else {
          state = ParserState::file;
          --p;
        }
        break;

      case ParserState::special_relative_or_authority:
        if (c == '/' && at(p + 1) == '/') {
          state = ParserState::special_authority_ignore_slashes;
          ++p;
        } else {
          state = ParserState::relative;
          --p;
        }
        break;

      case ParserState::path_or_authority:
        if (c == '/') {
          state = ParserState::authority;
          mark = p + 1;
        } else {
          state = ParserState::path;
          --p;
        }
        break;

      case ParserState::relative:
        url.scheme_ = base->scheme_;
        special = is_special_scheme(url.scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = ParserState::relative_slash;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = ParserState::query;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = ParserState::fragment;
          } else if (c != kEof) {
            url.query_.reset();
            shorten();
            state = ParserState::path;
            --p;
          }
        }
        break;

      case ParserState::relative_slash:
        if (special && (c == '/' || c == '\\')) {
          state = ParserState::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = ParserState::authority;
          mark = p + 1;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          state = ParserState::path;
          --p;
        }
        break;

      case ParserState::special_authority_slashes:
        state = ParserState::special_authority_ignore_slashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case ParserState::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = ParserState::authority;
          --p;
          mark = p + 1;
        }
        break;

      case ParserState::authority:
        if (c == '@') {
          if (at_sign_seen) (password_token_seen ? url.password_ : url.username_).append("%40");
          at_sign_seen = true;
          for (std::ptrdiff_t i = mark; i < p; ++i) {
            const auto b = static_cast<unsigned char>(s[i]);
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password_ : url.username_, b, EncodeSet::userinfo);
          }
          mark = p + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && p == mark) return RunResult::fail(ParseError::empty_host);
          p = mark - 1;  // back to the start of the host; `mark` stays there
          state = ParserState::host;
        } else {
          // Skip to the next byte that ends or splits the authority.
          std::ptrdiff_t q = p + 1;
          while (q < n) {
            const char b = s[q];
            if (b == '@' || b == '/' || b == '?' || b == '#' || (special && b == '\\')) break;
            ++q;
          }
          p = q - 1;
        }
        break;

      case ParserState::host:
      case ParserState::hostname:
        if (has_override && is_file()) {
          --p;
          mark = p + 1;
          state = ParserState::file_host;
        } else if (c == ':' && !inside_brackets) {
          if (p == mark) return RunResult::fail(ParseError::empty_host);
          if (has_override && *state_override == ParserState::hostname) return RunResult::refuse();
          if (auto error = parse_host_slice(slice(mark, p))) return RunResult::fail(*error);
          state = ParserState::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          const std::string_view text = slice(mark, p);
          --p;
          if (special && text.empty()) return RunResult::fail(ParseError::empty_host);
          if (has_override && text.empty() && (includes_credentials() || url.port_)) {
            return RunResult::refuse();
          }
          if (auto error = parse_host_slice(text)) return RunResult::fail(*error);
          state = ParserState::path_start;
          if (has_override) return RunResult::ok();
        } else {
          // Skip to the next byte that ends the host or starts the port.
          std::ptrdiff_t q = p;
          while (q < n) {
            const char b = s[q];
            if (b == '[') {
              inside_brackets = true;
            } else if (b == ']') {
              inside_brackets = false;
            } else if ((b == ':' && !inside_brackets) || b == '/' || b == '?' || b == '#' ||
                       (special && b == '\\')) {
              break;
            }
            ++q;
          }
          p = q - 1;
        }
        break;

      case ParserState::port:
        if (is_digit(c)) {
          port_digits = true;
          if (port_value <= 0xffff) port_value = port_value * 10 + static_cast<std::uint32_t>(c - '0');
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') || has_override) {
          if (port_digits) {
            if (port_value > 0xffff) return RunResult::fail(ParseError::invalid_port);
            if (static_cast<int>(port_value) == default_port(url.scheme_)) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(port_value);
            }
            port_digits = false;
            if (has_override) return RunResult::ok();
          }
          if (has_override) return RunResult::refuse();
          state = ParserState::path_start;
          --p;
        } else {
          return RunResult::fail(ParseError::invalid_port);
        }
        break;

      case ParserState::file:
        url.scheme_ = "file";
        special = true;
        url.host_ = Host{HostKind::empty, {}};
        if (c == '/' || c == '\\') {
          state = ParserState::file_slash;
        } else if (base != nullptr && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = ParserState::query;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = ParserState::fragment;
          } else if (c != kEof) {
            url.query_.reset();
            if (!starts_with_windows_drive_letter(slice(p, n))) {
              shorten();
            } else {
              url.path_.clear();
            }
            state = ParserState::path;
            --p;
          }
        } else {
          state = ParserState::path;
          --p;
        }
        break;

      case ParserState::file_slash:
        if (c == '/' || c == '\\') {
          state = ParserState::file_host;
          mark = p + 1;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            url.host_ = base->host_;
            if (!starts_with_windows_drive_letter(slice(p, n)) && !base->path_.empty() &&
                is_normalized_windows_drive_letter(base->path_[0])) {
              url.path_.push_back(base->path_[0]);
            }
          }
          state = ParserState::path;
          --p;
        }
        break;

      case ParserState::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          const std::string_view text = slice(mark, p);
          --p;
          if (!has_override && is_windows_drive_letter(text)) {
            // The drive letter is the first path segment, not a host.
            buffer.assign(text);
            state = ParserState::path;
          } else if (text.empty()) {
            url.host_ = Host{HostKind::empty, {}};
            if (has_override) return RunResult::ok();
            state = ParserState::path_start;
          } else {
            Host host;
            if (auto error = parse_host_into(text, false, host)) return RunResult::fail(*error);
            if (host.kind == HostKind::domain && host.text == "localhost") host = Host{HostKind::empty, {}};
            url.host_ = std::move(host);
            if (has_override) return RunResult::ok();
            state = ParserState::path_start;
          }
        }
        break;

      case ParserState::path_start:
        if (special) {
          state = ParserState::path;
          if (c != '/' && c != '\\') --p;
        } else if (!has_override && c == '?') {
          url.query_.emplace();
          state = ParserState::query;
        } else if (!has_override && c == '#') {
          url.fragment_.emplace();
          state = ParserState::fragment;
        } else if (c != kEof) {
          state = ParserState::path;
          if (c != '/') --p;
        } else if (has_override && url.host_.kind == HostKind::none) {
          url.path_.emplace_back();
        }
        break;

      case ParserState::path: {
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || (!has_override && (c == '?' || c == '#'))) {
          if (is_double_dot(buffer)) {
            shorten();
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path_.emplace_back();
          } else {
            if (url.path_.empty() && is_windows_drive_letter(buffer) && is_file()) buffer[1] = ':';
            url.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query_.emplace();
            state = ParserState::query;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = ParserState::fragment;
          }
        } else {
          // The rest of the segment in one go.
          std::ptrdiff_t q = p + 1;
          while (q < n) {
            const char b = s[q];
            if (b == '/' || (special && b == '\\') || (!has_override && (b == '?' || b == '#'))) break;
            ++q;
          }
          append_encoded(buffer, slice(p, q), EncodeSet::path);
          p = q - 1;
        }
        break;
      }

      case ParserState::opaque_path:
        if (c == '?') {
          url.query_.emplace();
          state = ParserState::query;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = ParserState::fragment;
        } else if (c == ' ') {
          // A space just before the query or fragment is encoded, so that
          // dropping those later cannot leave the path ending in a space.
          const int next = at(p + 1);
          url.path_[0].append(next == '?' || next == '#' ? "%20" : " ");
        } else if (c != kEof) {
          std::ptrdiff_t q = p + 1;
          while (q < n && s[q] != '?' && s[q] != '#' && s[q] != ' ') ++q;
          append_encoded(url.path_[0], slice(p, q), EncodeSet::c0_control);
          p = q - 1;
        }
        break;

      case ParserState::query:
        if (c == '#' && !has_override) {
          url.fragment_.emplace();
          state = ParserState::fragment;
        } else if (c != kEof) {
          // UTF-8 is the only output encoding, so the query can be encoded
          // as it is read.
          std::ptrdiff_t q = p + 1;
          if (!has_override) {
            const void* hash = std::memchr(s + q, '#', static_cast<std::size_t>(n - q));
            q = hash != nullptr ? static_cast<const char*>(hash) - s : n;
          } else {
            q = n;
          }
          append_encoded(*url.query_, slice(p, q), special ? EncodeSet::special_query : EncodeSet::query);
          p = q - 1;
        }
        break;

      case ParserState::fragment:
        if (c != kEof) {
          append_encoded(*url.fragment_, slice(p, n), EncodeSet::fragment);
          p = n - 1;
        }
        break;
    }
    if (p >= n) break;
  }
  return RunResult::ok();
}

}  // namespace weburl
