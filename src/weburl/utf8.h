// UTF-8 checking, decoding and repair, shared by every layer that takes
// bytes from outside and has to treat them as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace weburl {

// What the bytes at one index hold. A well-formed sequence gives its code
// point and length. An ill-formed one gives U+FFFD and the length of its
// maximal subpart (the longest start of a well-formed sequence there, at
// least one byte), so that stepping by `length` replaces exactly what a
// WHATWG UTF-8 decoder replaces.
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;
  bool well_formed = false;
};

// The character at s[i]; i must be below s.size().
Utf8Char decode_utf8(std::string_view s, std::size_t i);

// True when `s` is well-formed UTF-8: no overlong forms, surrogates, code
// points past U+10FFFF, stray or missing continuation bytes.
bool is_valid_utf8(std::string_view s);

// `s` with the maximal subpart of every ill-formed sequence replaced by
// U+FFFD (UTF-8 decode without BOM, then encode); well-formed text as is.
std::string to_valid_utf8(std::string_view s);

}  // namespace weburl
