// Percent-encode sets, percent-encoding and -decoding, UTF-8 repair.
#include <array>

#include "weburl/url.h"
#include "weburl/url_internal.h"
#include "weburl/utf8.h"

namespace weburl {
namespace {

constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set)); }

// For each ASCII byte, one bit per set that holds it. Each set is the one
// before it plus a few code points, except fragment, which stands apart.
constexpr std::array<std::uint8_t, 128> make_table() {
  std::array<std::uint8_t, 128> t{};
  auto add = [&t](std::initializer_list<int> chars, std::initializer_list<EncodeSet> sets) {
    for (int c : chars) {
      for (EncodeSet s : sets) t[static_cast<std::size_t>(c)] |= bit(s);
    }
  };
  const auto from_query = {EncodeSet::query,     EncodeSet::special_query, EncodeSet::path,
                           EncodeSet::userinfo,  EncodeSet::component,     EncodeSet::form_urlencoded};
  const auto from_path = {EncodeSet::path, EncodeSet::userinfo, EncodeSet::component,
                          EncodeSet::form_urlencoded};
  const auto from_userinfo = {EncodeSet::userinfo, EncodeSet::component, EncodeSet::form_urlencoded};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 0xff;
  t[0x7f] = 0xff;
  add({' ', '"', '<', '>'}, {EncodeSet::fragment});
  add({'`'}, {EncodeSet::fragment});
  add({' ', '"', '#', '<', '>'}, from_query);
  add({'\''}, {EncodeSet::special_query});
  add({'?', '^', '`', '{', '}'}, from_path);
  add({'/', ':', ';', '=', '@', '[', '\\', ']', '|'}, from_userinfo);
  add({'$', '%', '&', '+', ','}, {EncodeSet::component, EncodeSet::form_urlencoded});
  add({'!', '\'', '(', ')', '~'}, {EncodeSet::form_urlencoded});
  return t;
}

constexpr std::array<std::uint8_t, 128> kSets = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

bool byte_in_set(unsigned char byte, EncodeSet set) {
  return byte >= 0x80 || (kSets[byte] & bit(set)) != 0;
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> replace_invalid_utf8(std::string_view input) {
  if (is_valid_utf8(input)) return std::nullopt;
  return to_valid_utf8(input);
}

bool in_encode_set(std::uint32_t code_point, EncodeSet set) {
  return code_point >= 0x80 || (kSets[code_point] & bit(set)) != 0;
}

void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (byte_in_set(byte, set)) {
    const char enc[3] = {'%', kHex[byte >> 4], kHex[byte & 0xf]};
    out.append(enc, 3);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

void append_encoded(std::string& out, std::string_view input, EncodeSet set) {
  std::size_t run = 0;  // start of the pending run of bytes kept as they are
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto b = static_cast<unsigned char>(input[i]);
    if (!byte_in_set(b, set)) continue;
    out.append(input.data() + run, i - run);
    const char enc[3] = {'%', kHex[b >> 4], kHex[b & 0xf]};
    out.append(enc, 3);
    run = i + 1;
  }
  out.append(input.data() + run, input.size() - run);
}

std::string utf8_percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  if (auto repaired = replace_invalid_utf8(input)) {
    append_encoded(out, *repaired, set);
  } else {
    append_encoded(out, input, set);
  }
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c == '%' && i + 2 < input.size()) {
      const int hi = hex_value(static_cast<unsigned char>(input[i + 1]));
      const int lo = hex_value(static_cast<unsigned char>(input[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::optional<ParseError> check_input_length(std::size_t length) {
  if (length > 0xffffffffu) return ParseError::overflow;
  return std::nullopt;
}

}  // namespace weburl
