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

// A TrueType file whose only character map is a Microsoft symbol map, as real symbol fonts have: codes 0x41 and
// 0x42 at U+F041 and U+F042, glyphs 1 and 2 (without outlines).
std::string SymbolMapFont() {
  std::string out;
  auto u16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v >> 16);
    u16(s, v & 0xFFFF);
  };
  std::string head;
  u32(head, 0x00010000);  // version
  u32(head, 0x00010000);  // font revision
  u32(head, 0);           // checksum adjustment
  u32(head, 0x5F0F3CF5);  // magic
  u16(head, 0);           // flags
  u16(head, 1000);        // units per em
  head.append(16, '\0');  // created, modified
  for (int v : {0, -200, 1000, 800}) u16(head, static_cast<uint16_t>(v));  // bounding box
  for (int v : {0, 8, 2, 0, 0}) u16(head, static_cast<uint16_t>(v));  // style, lowest ppem, direction, loca, glyf
  std::string hhea;
  u32(hhea, 0x00010000);
  for (int v : {800, -200, 0, 600, 0, 0, 600, 1, 0, 0, 0, 0, 0, 0, 0, 3}) u16(hhea, static_cast<uint16_t>(v));
  std::string maxp;
  u32(maxp, 0x00005000);
  u16(maxp, 3);  // glyphs
  std::string hmtx;
  for (int i = 0; i < 3; ++i) {
    u16(hmtx, 600);
    u16(hmtx, 0);
  }
  std::string loca(8, '\0');  // four short offsets: every glyph empty
  std::string glyf(4, '\0');
  std::string cmap;
  u16(cmap, 0);
  u16(cmap, 1);
  u16(cmap, 3);  // Microsoft
  u16(cmap, 0);  // symbol
  u32(cmap, 12);
  for (int v : {4, 32, 0, 4, 4, 1, 0}) u16(cmap, static_cast<uint16_t>(v));  // format 4, two segments
  for (int v : {0xF042, 0xFFFF, 0, 0xF041, 0xFFFF}) u16(cmap, static_cast<uint16_t>(v));  // ends, pad, starts
  for (int v : {(1 - 0xF041) & 0xFFFF, 1, 0, 0}) u16(cmap, static_cast<uint16_t>(v));  // deltas, range offsets
  const std::pair<const char*, std::string*> tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head},
                                                         {"hhea", &hhea}, {"hmtx", &hmtx}, {"loca", &loca},
                                                         {"maxp", &maxp}};
  const int count = 7;
  u32(out, 0x00010000);
  for (int v : {count, 64, 2, count * 16 - 64}) u16(out, static_cast<uint16_t>(v));
  uint32_t offset = 12 + 16 * count;
  std::string body;
  for (const auto& [tag, data] : tables) {
    out += tag;
    u32(out, 0);  // checksum, which readers do not verify
    u32(out, offset + static_cast<uint32_t>(body.size()));
    u32(out, static_cast<uint32_t>(data->size()));
    body += *data;
    body.append((4 - body.size() % 4) % 4, '\0');
  }
  return out + body;
}

TEST(FontFace, SymbolFontsAreReadThroughTheirSymbolMap) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("symbol.ttf"), SymbolMapFont()));
  std::string error;
  std::shared_ptr<const FontFace> face = FontFace::Open(dir.File("symbol.ttf"), 0, error);
  ASSERT_TRUE(face) << error;
  EXPECT_EQ(face->SymbolGlyphIndex(0x41), 1);
  EXPECT_EQ(face->SymbolGlyphIndex(0x42), 2);
  EXPECT_EQ(face->SymbolGlyphIndex(0x43), 0);
  EXPECT_EQ(face->SymbolGlyphIndex(0x10), 0);  // below the code page
  // Plain lookups reach the same glyphs, as a byte in a symbol font addresses U+F000 + byte.
  EXPECT_EQ(face->GlyphIndex(U'A'), 1);
  EXPECT_EQ(face->GlyphIndex(0xF042), 2);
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
