/*
 * Tests the text path of the GDI layer: MulDiv rounding, UTF-8 conversion through
 * MultiByteToWideChar, the DC's text state, measuring with GetTextExtentPoint32A, and TextOutA.
 * Drawing tests use a CapturePage, whose DC has an open page and whose capture() holds the glyph
 * runs and filled paths sent to the driver. Expected numbers come from the font's design units: an
 * em of 2048 dots makes frame units equal font units, so advances and metrics can be compared
 * directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fonts/font_match.h"
#include "tests/gdi/text_fixtures.h"
#include "tests/support/print_capture.h"
#include "winapi/gdi/gdi.h"
#include "winapi/gdi/text.h"
#include "winapi/kernel/last_error.h"

namespace {

using testsupport::CapturePage;
using texttest::MakeFont;

TEST(MulDiv, RoundsAndRefuses) {
  // name, number, numerator, denominator, result
  struct Case {
    const char* name;
    int number, numerator, denominator, result;
  };
  // 200 * 600 / 72 = 1666.67 rounds to 1667. 3 / -2 = -1.5 rounds away from zero to -2. 2000000000
  // * 3 overflows 32 bits on the way, but the result 1500000000 fits. A zero denominator or a
  // result that does not fit gives -1.
  const Case kCases[] = {
      {"points to dots", 200, 600, 72, 1667},
      {"exact", 12, 600, 72, 100},
      {"half rounds up", 1, 1, 2, 1},
      {"negative half rounds away from zero", -1, 1, 2, -1},
      {"negative denominator", 3, 1, -2, -2},
      {"large intermediate", 2000000000, 3, 4, 1500000000},
      {"zero denominator", 5, 5, 0, -1},
      {"overflow", 2000000000, 2000000000, 1, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result);
  }
}

TEST(MultiByteToWideChar, ConvertsUtf8) {
  // name, input bytes (-1: with NUL), flags, buffer size, expected result, expected units
  struct Case {
    const char* name;
    const char* text;
    int length;
    DWORD flags;
    int capacity;
    int result;
    std::u16string units;
  };
  // In these cases CP_ACP is read as UTF-8. "caf\xC3\xA9" with its terminator is c, a, f, one
  // letter from two bytes and NUL, so 5 units. A code point beyond the BMP takes two units, and 6
  // units do not fit a buffer of 3, so the result is 0.
  const Case kCases[] = {
      {"ascii with terminator", "abc", -1, 0, 16, 4, std::u16string(u"abc\0", 4)},
      {"length given, no terminator", "abc", 2, 0, 16, 2, u"ab"},
      {"size query", "caf\xC3\xA9", -1, 0, 0, 5, u""},
      {"non-ASCII letters", "\xC3\xA9\xC3\x9F\xCE\xA9", 6, 0, 16, 3, u"\u00E9\u00DF\u03A9"},
      {"outside the BMP", "\xF0\x9F\x98\x80", 4, 0, 16, 2, u"\U0001F600"},
      {"invalid bytes replaced", "a\xFF" "b", 3, 0, 16, 3, u"a\uFFFD" "b"},
      {"invalid bytes refused on request", "a\xFF", 2, MB_ERR_INVALID_CHARS, 16, 0, u""},
      {"spelled replacement is valid", "\xEF\xBF\xBD", 3, MB_ERR_INVALID_CHARS, 16, 1, u"\uFFFD"},
      {"buffer too small", "abcdef", 6, 0, 3, 0, u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char16_t buffer[16] = {};
    // A capacity of 0 is the size query, so no buffer is passed and nothing is written.
    const int result = MultiByteToWideChar(CP_ACP, c.flags, c.text, c.length, c.capacity ? buffer : nullptr, c.capacity);
    EXPECT_EQ(result, c.result);
    if (c.capacity > 0 && result > 0) {
      EXPECT_EQ(std::u16string(buffer, static_cast<size_t>(result)), c.units);
    }
  }
  char16_t buffer[4];
  // Code page 1252 is refused with ERROR_INVALID_PARAMETER rather than converted.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, buffer, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, buffer, 4), 0);
}

TEST(GdiTextState, KeepsAndReturnsPreviousValues) {
  CapturePage page;
  // A new DC starts with black text, an OPAQUE background and TA_LEFT | TA_TOP.
  EXPECT_EQ(SetTextColor(page.hdc(), RGB(1, 2, 3)), RGB(0, 0, 0));
  EXPECT_EQ(SetTextColor(page.hdc(), RGB(4, 5, 6)), RGB(1, 2, 3));
  EXPECT_EQ(SetBkMode(page.hdc(), TRANSPARENT), OPAQUE);
  // An unknown background mode returns 0 and leaves TRANSPARENT in place, as the next line shows.
  EXPECT_EQ(SetBkMode(page.hdc(), 7), 0);
  EXPECT_EQ(GetBkMode(page.hdc()), TRANSPARENT);
  EXPECT_EQ(SetTextAlign(page.hdc(), TA_LEFT | TA_BOTTOM), TA_LEFT | TA_TOP);
  // TA_LEFT and TA_TOP are both 0, so the stored alignment reads back as TA_BOTTOM alone.
  EXPECT_EQ(GetTextAlign(page.hdc()), TA_BOTTOM);
  EXPECT_EQ(SetTextColor(nullptr, 0), CLR_INVALID);
  EXPECT_EQ(SetTextAlign(nullptr, 0), GDI_ERROR_UINT);
  EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
}

TEST(GetTextExtentPoint32A, MeasuresAsGdi) {
  // name, face, lfHeight, lfWidth, text, cx, cy. Times New Roman's advances (H 1479, e 909, l 569, o 1024
  // units of 2048) and cell (1825 + 443) hold for its Liberation twin.
  struct Case {
    const char* name;
    const char* face;
    LONG height;
    LONG width;
    const char* text;
    LONG cx, cy;
  };
  // "Hello" is 1479 + 909 + 569 + 569 + 1024 = 4550 units, and the cell is 1825 + 443 = 2268. At
  // -1667 each advance scales by 1667/2048: H gives 1203.8, so 1204, and two H give 2408, not the
  // rounded sum of the unrounded advances.
  const Case kCases[] = {
      {"em of 2048 dots is design units", "Times New Roman", -2048, 0, "Hello", 4550, 2268},
      {"cell height 2268 is the same font", "Times New Roman", 2268, 0, "Hello", 4550, 2268},
      {"200 points at 600 dpi", "Times New Roman", -1667, 0, "H", 1204, 1846},
      {"each advance rounds", "Times New Roman", -1667, 0, "HH", 2408, 1846},
      {"width doubles the advances", "Times New Roman", -2048, 1642, "Hello", 9100, 2268},
      {"empty text has the cell height", "Arial", -2048, 0, "", 0, 2288},
      {"non-ASCII letters", "Times New Roman", -2048, 0, "\xC3\xA9", 909, 2268},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CapturePage page;
    LOGFONTA lf = MakeFont(c.face, c.height);
    lf.lfWidth = c.width;
    HFONT font = CreateFontIndirectA(&lf);
    ASSERT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(page.hdc(), font);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(page.hdc(), c.text, static_cast<int>(std::strlen(c.text)), &size));
    EXPECT_EQ(size.cx, c.cx);
    EXPECT_EQ(size.cy, c.cy);
    SelectObject(page.hdc(), old);
    EXPECT_TRUE(DeleteObject(font));
  }
}

TEST(TextOutA, PlacesTheRunByAlignment) {
  // name, alignment, run origin in its frame (x, y)
  struct Case {
    const char* name;
    UINT align;
    double originX, originY;
  };
  // The origin is where the reference point lies in the run's own frame, with y pointing down the
  // page. TA_TOP puts the baseline one ascent (1825) below it, TA_BOTTOM one descent (443) above
  // it, TA_RIGHT shifts left by the whole 4550 advance and TA_CENTER by half, 2275.
  const Case kCases[] = {
      {"left top", TA_LEFT | TA_TOP, 0, 1825},
      {"left baseline", TA_LEFT | TA_BASELINE, 0, 0},
      {"left bottom", TA_LEFT | TA_BOTTOM, 0, -443},
      {"right top", TA_RIGHT | TA_TOP, -4550, 1825},
      {"centre baseline", TA_CENTER | TA_BASELINE, -2275, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The printable area is offset by (100, 50), so reference point (1000, 2000) lands at page
    // dots (1100, 2050).
    CapturePage page(testsupport::PageSetupDots(4960, 7016, 100, 50));
    LOGFONTA lf = MakeFont("Times New Roman", -2048);
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(page.hdc(), font);
    SetBkMode(page.hdc(), TRANSPARENT);
    SetTextColor(page.hdc(), RGB(255, 0, 0));
    SetTextAlign(page.hdc(), c.align);
    ASSERT_TRUE(TextOutA(page.hdc(), 1000, 2000, "Hello", 5));
    ASSERT_EQ(page.capture().glyphs.size(), 1u);
    EXPECT_TRUE(page.capture().paths.empty());
    const gdi::GlyphRun& run = page.capture().glyphs[0];
    EXPECT_DOUBLE_EQ(run.origin.x, c.originX);
    EXPECT_DOUBLE_EQ(run.origin.y, c.originY);
    EXPECT_DOUBLE_EQ(run.emSize, 2048);
    EXPECT_EQ(run.text, "Hello");
    // The COLORREF red comes back as fully opaque ARGB.
    EXPECT_EQ(run.argb, 0xFFFF0000u);
    ASSERT_EQ(run.advances.size(), 5u);
    EXPECT_DOUBLE_EQ(run.advances[0], 1479);
    // Reference point plus the printable area's offset.
    EXPECT_DOUBLE_EQ(run.deviceMatrix.dx, 1100);
    EXPECT_DOUBLE_EQ(run.deviceMatrix.dy, 2050);
    EXPECT_DOUBLE_EQ(run.deviceMatrix.m11, 1);
    SelectObject(page.hdc(), old);
    DeleteObject(font);
  }
}

TEST(TextOutA, EscapementTurnsCounterClockwiseAboutTheReferencePoint) {
  CapturePage page;
  LOGFONTA lf = MakeFont("Arial", -100);
  // Escapement is in tenths of a degree, so 900 turns the baseline 90 degrees.
  lf.lfEscapement = 900;
  HFONT font = CreateFontIndirectA(&lf);
  HGDIOBJ old = SelectObject(page.hdc(), font);
  SetTextAlign(page.hdc(), TA_BASELINE);
  SetBkMode(page.hdc(), TRANSPARENT);
  ASSERT_TRUE(TextOutA(page.hdc(), 1000, 2000, "AB", 2));
  ASSERT_EQ(page.capture().glyphs.size(), 1u);
  const gdi::Matrix& m = page.capture().glyphs[0].deviceMatrix;
  // The baseline's direction (1, 0) goes up the page; the reference point stays put.
  const gdi::PointD along{1 * m.m11 + 0 * m.m21, 1 * m.m12 + 0 * m.m22};
  EXPECT_NEAR(along.x, 0, 1e-9);
  EXPECT_NEAR(along.y, -1, 1e-9);
  EXPECT_DOUBLE_EQ(m.dx, 1000);
  EXPECT_DOUBLE_EQ(m.dy, 2000);
  SelectObject(page.hdc(), old);
  DeleteObject(font);
}

TEST(TextOutA, UnderlineStrikeoutAndBackgroundAreRectangles) {
  CapturePage page;
  // Underline and strikeout each come out as a filled rectangle path, after the background cell,
  // in the order the table checks.
  LOGFONTA lf = MakeFont("Times New Roman", -2048, FW_NORMAL, false, true, true);
  HFONT font = CreateFontIndirectA(&lf);
  HGDIOBJ old = SelectObject(page.hdc(), font);
  SetBkMode(page.hdc(), OPAQUE);
  SetTextAlign(page.hdc(), TA_BASELINE);
  ASSERT_TRUE(TextOutA(page.hdc(), 0, 3000, "Hello", 5));
  std::string error;
  const fonts::FontMetrics m = fonts::MatchFont({"Times New Roman", 400, false}, error).face->metrics();
  const auto& paths = page.capture().paths;
  ASSERT_EQ(paths.size(), 3u);
  // name, path index, top, bottom (frame units: em 2048 = font units), colour
  struct Case {
    const char* name;
    size_t index;
    double top, bottom;
    uint32_t argb;
  };
  // The cell spans from one ascent above the baseline (-1825) to one descent below it (443).
  // Metric positions are measured upward from the baseline, so they are negated here because y
  // points down.
  const Case kCases[] = {
      {"background cell", 0, -1825, 443, 0xFFFFFFFF},
      {"underline", 1, -static_cast<double>(m.underlinePosition),
       -static_cast<double>(m.underlinePosition) + m.underlineThickness, 0xFF000000},
      {"strikeout", 2, -static_cast<double>(m.strikeoutPosition),
       -static_cast<double>(m.strikeoutPosition) + m.strikeoutSize, 0xFF000000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto& figure = paths[c.index].path.figures.at(0);
    ASSERT_EQ(figure.size(), 4u);
    EXPECT_DOUBLE_EQ(figure[0].x, 0);
    // Every rectangle runs the full 4550-unit advance of "Hello".
    EXPECT_DOUBLE_EQ(figure[1].x, 4550);
    EXPECT_DOUBLE_EQ(figure[0].y, c.top);
    EXPECT_DOUBLE_EQ(figure[2].y, c.bottom);
    EXPECT_EQ(paths[c.index].argb, c.argb);
    EXPECT_DOUBLE_EQ(paths[c.index].deviceMatrix.dy, 3000);
  }
  SelectObject(page.hdc(), old);
  DeleteObject(font);
}

TEST(TextOutA, RealBoldAndItalicFaces) {
  // name, weight, italic, expected style
  struct Case {
    const char* name;
    LONG weight;
    bool italic;
    const char* style;
  };
  const Case kCases[] = {
      {"regular", FW_NORMAL, false, "Regular"},
      {"bold", FW_BOLD, false, "Bold"},
      {"italic", FW_NORMAL, true, "Italic"},
      {"bold italic", FW_BOLD, true, "Bold Italic"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CapturePage page;
    LOGFONTA lf = MakeFont("Times New Roman", -100, c.weight, c.italic);
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(page.hdc(), font);
    ASSERT_TRUE(TextOutA(page.hdc(), 0, 0, "x", 1));
    const gdi::GlyphRun& run = page.capture().glyphs.at(0);
    std::string error;
    // The style is read from the face file the run points to, which shows that a real bold or
    // italic face was chosen instead of a simulated one.
    auto face = fonts::OpenCachedFace(run.fontPath, run.faceIndex, error);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->styleName(), c.style);
    EXPECT_FALSE(run.simulateBold);
    EXPECT_FALSE(run.simulateItalic);
    SelectObject(page.hdc(), old);
    DeleteObject(font);
  }
}

TEST(TextOutA, RefusesWithoutAPageOrWithBadArguments) {
  CapturePage page;
  // A null string, a negative count and a null DC are each refused. An empty string succeeds and
  // draws nothing.
  EXPECT_FALSE(TextOutA(page.hdc(), 0, 0, nullptr, 3));
  EXPECT_FALSE(TextOutA(page.hdc(), 0, 0, "abc", -1));
  EXPECT_FALSE(TextOutA(nullptr, 0, 0, "abc", 3));
  EXPECT_TRUE(TextOutA(page.hdc(), 0, 0, "", 0));
  EXPECT_TRUE(page.capture().glyphs.empty());
  EndPage(page.hdc());
  // After EndPage there is no page to draw on, so TextOutA fails. Measuring still works, but a
  // null SIZE pointer is refused.
  EXPECT_FALSE(TextOutA(page.hdc(), 0, 0, "abc", 3));
  SIZE size;
  EXPECT_FALSE(GetTextExtentPoint32A(page.hdc(), "abc", 3, nullptr));
  EXPECT_TRUE(GetTextExtentPoint32A(page.hdc(), "abc", 3, &size));  // measuring needs no page
}

}  // namespace
