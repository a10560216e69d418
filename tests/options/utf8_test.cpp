/*
 * Checks the UTF-8 and UTF-16 conversions. Malformed input never stops decoding; it becomes
 * U+FFFD, and the rows fix how many replacements each malformed form yields. ASCII after a broken
 * sequence is decoded normally.
 */
#include "options/utf8.h"

#include <gtest/gtest.h>

namespace options {
namespace {

TEST(Utf8, DecodingReplacesEachMalformedSequence) {
  // name, bytes, code points
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string chars;
  };
  const Case kCases[] = {
      {"ascii", "abc", U"abc"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
      {"stray continuation byte", "a\x80" "b", U"a\uFFFD" "b"},
      {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"overlong three-byte form", "\xE0\x80\xAF", U"\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", U"\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD"},
      {"truncated at the end", "a\xE2\x82", U"a\uFFFD"},
      {"truncated before ascii resumes there", "\xE2\x82" "b", U"\uFFFD" "b"},
      {"NUL is a character", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeUtf8(c.bytes), c.chars);
  }
}

TEST(Utf8, Utf16RoundTripsAndRepairsLoneSurrogates) {
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80x"), u"\U0001F600x");
  EXPECT_EQ(DecodeUtf16(u"\U0001F600x"), U"\U0001F600x");
  // A lone surrogate, high or low, decodes to U+FFFD, and the unit after it is kept.
  EXPECT_EQ(DecodeUtf16(std::u16string(1, char16_t(0xD800)) + u"a"), U"\uFFFDa");
  EXPECT_EQ(DecodeUtf16(std::u16string(1, char16_t(0xDC00))), U"\uFFFD");
  EXPECT_EQ(EncodeUtf8(U"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  // A code point UTF-8 cannot encode, either a surrogate or one above U+10FFFF, is written as the
  // encoding of U+FFFD.
  EXPECT_EQ(EncodeUtf8(std::u32string(1, char32_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(EncodeUtf8(std::u32string(1, char32_t(0x110000))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace options
