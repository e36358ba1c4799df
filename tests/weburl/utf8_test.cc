// Well-formedness, decoding and U+FFFD repair of UTF-8.
#include "weburl/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace weburl {
namespace {

#define FFFD "\xEF\xBF\xBD"

struct RepairCase {
  const char* what;
  std::string input;
  std::string repaired;  // equal to input exactly when input is well formed
};

const RepairCase kRepairCases[] = {
    {"empty", "", ""},
    {"ASCII", "abc", "abc"},
    {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"edges of the ranges", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
     "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
    {"U+FFFD itself", FFFD, FFFD},
    // Overlong forms: the lead byte (C0, C1) or the second byte already rules
    // them out, so every byte is its own subpart.
    {"overlong 2", "\xC0\xAF", FFFD FFFD},
    {"overlong 2 (C1)", "\xC1\xBF", FFFD FFFD},
    {"overlong 3", "\xE0\x80\xAF", FFFD FFFD FFFD},
    {"overlong 4", "\xF0\x8F\xBF\xBF", FFFD FFFD FFFD FFFD},
    {"surrogate low", "\xED\xA0\x80", FFFD FFFD FFFD},
    {"surrogate high", "\xED\xBF\xBF", FFFD FFFD FFFD},
    {"past U+10FFFF", "\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},
    {"lead past F4", "\xF5\x80\x80\x80", FFFD FFFD FFFD FFFD},
    {"stray continuations", "\x80\xBF", FFFD FFFD},
    {"FF", "a\xFFz", "a" FFFD "z"},
    // A truncated sequence is one subpart, whatever ends it.
    {"truncated 2 of 3 at end", "\xE2\x82", FFFD},
    {"truncated 3 of 4 at end", "\xF0\x9F\x98", FFFD},
    {"truncated before ASCII", "\xF0\x9F\x98z", FFFD "z"},
    {"truncated before a lead", "\xE2\x82\xE2\x82\xAC", FFFD "\xE2\x82\xAC"},
    {"mixed subparts", "a\xF1\x80\x80\xE1\x80\xC2x\x80y\x80\xBFz",
     "a" FFFD FFFD FFFD "x" FFFD "y" FFFD FFFD "z"},
};

TEST(Utf8, RepairReplacesMaximalSubparts) {
  for (const RepairCase& c : kRepairCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(to_valid_utf8(c.input), c.repaired);
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.repaired);
  }
}

struct DecodeCase {
  std::string input;
  std::size_t index;
  char32_t code_point;
  std::size_t length;
  bool well_formed;
};

const DecodeCase kDecodeCases[] = {
    {"A", 0, U'A', 1, true},
    {"a\xC3\xA9", 1, 0xE9, 2, true},
    {"\xE2\x82\xAC", 0, 0x20AC, 3, true},
    {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, true},
    {"\xC0\x80", 0, 0xFFFD, 1, false},
    {"\xED\xA0\x80", 0, 0xFFFD, 1, false},
    {"\xE2\x82", 0, 0xFFFD, 2, false},
    {"\xF0\x9F\x98!", 0, 0xFFFD, 3, false},
    {"\xF0\x9F\x98\x80", 1, 0xFFFD, 1, false},  // inside a sequence
};

TEST(Utf8, DecodeGivesCodePointOrSubpartLength) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(testing::PrintToString(c.input) + " at " + std::to_string(c.index));
    const Utf8Char d = decode_utf8(c.input, c.index);
    EXPECT_EQ(d.code_point, c.code_point);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.well_formed, c.well_formed);
  }
}

#undef FFFD

}  // namespace
}  // namespace weburl
