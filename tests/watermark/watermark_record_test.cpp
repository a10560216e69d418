/*
 * Checks ToColorRef against a table: colour text is read as hexadecimal the way scanf reads it,
 * and the result is a COLORREF with red in the low byte, or nothing when no digits can be read.
 */
#include "watermark/watermark_spec.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(ToColorRef, ReadsHexLikeScanfAndPutsRedInTheLowByte) {
  // Columns: row name, colour text, whether a colour results, the COLORREF.
  struct Case {
    const char* name;
    const char* text;
    bool given;
    COLORREF color;
  };
  // Red moves from the high byte of the text to the low byte of the result. "123456" is 0x123456,
  // with red 0x12, green 0x34 and blue 0x56, so it gives 0x00563412. "-1" wraps to all ones and
  // keeps its low 24 bits, giving 0x00FFFFFF.
  const Case kCases[] = {
      {"red", "FF0000", true, 0x000000FFu},
      {"red lower case", "ff0000", true, 0x000000FFu},
      {"green", "00FF00", true, 0x0000FF00u},
      {"blue", "0000FF", true, 0x00FF0000u},
      {"mixed", "123456", true, 0x00563412u},
      {"short text is the low digits", "FF", true, 0x00FF0000u},
      {"0x prefix", "0xFF0000", true, 0x000000FFu},
      {"0X prefix and blanks", "  \t0XFF0000", true, 0x000000FFu},
      {"only the low 24 bits count", "AB123456", true, 0x00563412u},
      {"digits past 32 bits wrap", "1234567890FF0000", true, 0x000000FFu},
      {"stops at the first non-digit", "FF0000zz", true, 0x000000FFu},
      {"plus sign", "+FF0000", true, 0x000000FFu},
      {"minus sign negates", "-1", true, 0x00FFFFFFu},
      {"0x without digits is the number 0", "0x", true, 0x00000000u},
      {"a word that is no number", "red", false, 0},
      {"empty", "", false, 0},
      {"blanks only", "   ", false, 0},
      {"lone sign", "-", false, 0},
      {"hash prefix is not read", "#FF0000", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::optional<COLORREF> color = ToColorRef(c.text);
    ASSERT_EQ(color.has_value(), c.given);
    if (c.given) {
      EXPECT_EQ(*color, c.color);
      // No result, not even 0 or 0x00FFFFFF, may equal kColorNotGiven, so that value stays
      // distinct from every real colour.
      EXPECT_NE(*color, kColorNotGiven);
    }
  }
  EXPECT_FALSE(ToColorRef(nullptr).has_value());
}

}  // namespace
