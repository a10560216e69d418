#include "fonts/font_match.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace fonts {
namespace {

TEST(FontMatch, ResolvesFacesToRealFiles) {
  // name, request, expected family, expected style, bold simulated, italic simulated
  struct Case {
    const char* name;
    FontRequest request;
    const char* family;
    const char* style;
    bool simBold;
    bool simItalic;
  };
  const Case kCases[] = {
      {"times regular", {"Times New Roman", 400, false}, "Liberation Serif", "Regular", false, false},
      {"times bold", {"Times New Roman", 700, false}, "Liberation Serif", "Bold", false, false},
      {"times italic", {"Times New Roman", 400, true}, "Liberation Serif", "Italic", false, false},
      {"times bold italic", {"times new roman", 700, true}, "Liberation Serif", "Bold Italic", false, false},
      {"arial", {"Arial", 0, false}, "Liberation Sans", "Regular", false, false},
      {"arial bold", {"Arial", 800, false}, "Liberation Sans", "Bold", false, false},
      {"courier new", {"Courier New", 400, false}, "Liberation Mono", "Regular", false, false},
      {"empty face is the default serif", {"", 400, false}, "Liberation Serif", "Regular", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    MatchedFont m = MatchFont(c.request, error);
    ASSERT_TRUE(m.face) << error;
    EXPECT_EQ(m.face->familyName(), c.family);
    EXPECT_EQ(m.face->styleName(), c.style);
    EXPECT_EQ(m.simulateBold, c.simBold);
    EXPECT_EQ(m.simulateItalic, c.simItalic);
  }
}

TEST(FontMatch, UnknownFaceStillGivesAScalableFont) {
  std::string error;
  MatchedFont m = MatchFont({"No Such Face 12345", 400, false}, error);
  ASSERT_TRUE(m.face) << error;
  EXPECT_GT(m.face->glyphCount(), 0);
}

TEST(FontMatch, AFaceIsOpenedOncePerProcess) {
  std::string error;
  MatchedFont a = MatchFont({"Arial", 400, false}, error);
  MatchedFont b = MatchFont({"Arial", 400, false}, error);
  ASSERT_TRUE(a.face);
  EXPECT_EQ(a.face.get(), b.face.get());
  EXPECT_EQ(OpenCachedFace(a.face->path(), 0, error).get(), a.face.get());
}

TEST(FontFace, LiberationSerifMetricsMatchTimesNewRoman) {
  std::string error;
  MatchedFont m = MatchFont({"Times New Roman", 400, false}, error);
  ASSERT_TRUE(m.face);
  const FontMetrics& fm = m.face->metrics();
  // The metric-compatible values: a 2048-unit em, a 1825 + 443 cell and a 2355-unit line spacing.
  EXPECT_EQ(fm.unitsPerEm, 2048);
  EXPECT_EQ(fm.winAscent, 1825);
  EXPECT_EQ(fm.winDescent, 443);
  EXPECT_EQ(fm.LineSpacing(), 2355);
  EXPECT_EQ(fm.fsType, 0);
  EXPECT_LT(fm.underlinePosition, 0);
  EXPECT_GT(fm.underlineThickness, 0);
  EXPECT_GT(fm.strikeoutPosition, 0);
  EXPECT_GT(fm.strikeoutSize, 0);
  // "H" is 1479 units wide in Times New Roman and in its Liberation twin.
  const uint16_t h = m.face->GlyphIndex(U'H');
  EXPECT_NE(h, 0);
  EXPECT_EQ(m.face->AdvanceUnits(h), 1479);
  EXPECT_NE(m.face->GlyphIndex(U'\u03A9'), 0);  // Ω
  EXPECT_EQ(m.face->GlyphIndex(0x10FFFD), 0);   // a private-use plane character: .notdef
  EXPECT_EQ(m.face->AdvanceUnits(65535), 0);
}

TEST(FontFace, AverageWidthOfTheSubstitutesIsTheOriginalsTmAveCharWidth) {
  // lfWidth is measured against tmAveCharWidth, which the original faces take from their OS/2 xAvgCharWidth.
  // The substitutes' own xAvgCharWidth averages every glyph and is far wider; their average must be the
  // originals' for a stated width to draw as it does there.
  struct Case {
    const char* face;
    int originalAverage;  // xAvgCharWidth of the original face, 2048 units to the em
  };
  const Case kCases[] = {{"Arial", 904}, {"Times New Roman", 821}, {"Courier New", 1229}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.face);
    std::string error;
    MatchedFont m = MatchFont({c.face, 400, false}, error);
    ASSERT_TRUE(m.face) << error;
    EXPECT_NEAR(m.face->metrics().avgCharWidth, c.originalAverage, c.originalAverage * 0.01);
  }
}

TEST(FontMatch, ACharacterTheFaceLacksComesFromTheNearestFaceThatHasIt) {
  std::string error;
  const FontRequest arial{"Arial", 400, false};
  MatchedFont plain = MatchFont(arial, error);
  ASSERT_TRUE(plain.face) << error;
  ASSERT_EQ(plain.face->GlyphIndex(U'\u2654'), 0) << "the test needs a character Liberation Sans lacks";
  MatchedFont chess = MatchFontWithChar(arial, U'\u2654');  // white chess king: DejaVu Sans has it
  ASSERT_TRUE(chess.face);
  EXPECT_NE(chess.face->GlyphIndex(U'\u2654'), 0);
  // A character the face has is found in the face itself, the nearest of all.
  MatchedFont same = MatchFontWithChar(arial, U'A');
  ASSERT_TRUE(same.face);
  EXPECT_EQ(same.face.get(), plain.face.get());
  // Bold asked of a fallback without a bold face is simulated, as for any match.
  MatchedFont bold = MatchFontWithChar({"Arial", 700, false}, U'\u2654');
  ASSERT_TRUE(bold.face);
  EXPECT_EQ(bold.simulateBold, bold.face->metrics().weightClass < 600);
  // No installed font has a character of a private-use plane.
  EXPECT_FALSE(MatchFontWithChar(arial, 0x10FFFD).face);
  EXPECT_FALSE(MatchFontWithChar(arial, 0x10FFFD).face);  // and the answer is remembered
}

TEST(FontFace, SymbolMapIsEmptyForAUnicodeFace) {
  std::string error;
  MatchedFont m = MatchFont({"Arial", 400, false}, error);
  ASSERT_TRUE(m.face) << error;
  for (int code : {0x20, 0x44, 0xFF}) EXPECT_EQ(m.face->SymbolGlyphIndex(static_cast<uint8_t>(code)), 0);
}

TEST(FontFace, RefusesWhatIsNotAFont) {
  std::string error;
  EXPECT_FALSE(FontFace::Open("/nonexistent/font.ttf", 0, error));
  EXPECT_FALSE(error.empty());
  error.clear();
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("text.ttf"), "not a font at all"));
  EXPECT_FALSE(FontFace::Open(dir.File("text.ttf"), 0, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace fonts
