// Metafile text measured as drawn: the ink of hand-made WMF and EMF text against the size GDI's rules give,
// worked out here from the matched face's own metrics and glyph outlines.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fonts/font_match.h"
#include "imaging/decoders.h"
#include "metafile_fixtures.h"

namespace {

using metafile_fixtures::EmfBuilder;
using metafile_fixtures::LogFont;
using metafile_fixtures::WmfBuilder;

constexpr int kPictureWidth = 900;
constexpr int kPictureHeight = 260;
constexpr int kTextX = 20;
constexpr int kTextY = 30;
constexpr char kSample[] = "Hamburg";

struct InkBox {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// Pixels at least a quarter covered by black ink, so the thin strokes of a small light face count too.
InkBox FindInk(const imaging::Dib& dib) {
  InkBox box{dib.Width(), dib.Height(), -1, -1};
  for (int y = 0; y < dib.Height(); ++y) {
    const uint8_t* row = dib.TopRow(y);
    for (int x = 0; x < dib.Width(); ++x) {
      const uint8_t* p = row + 3 * x;
      if (p[0] + p[1] + p[2] >= 3 * 192) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// The ink a line of text covers in a face, in font units: its width from the first glyph's left edge to the
// last one's right edge through the advances, and its height from the highest top to the lowest bottom.
struct DesignInk {
  double width = 0, height = 0;
};

DesignInk DesignInkOf(const fonts::FontFace& face, const std::string& text) {
  DesignInk ink;
  FT_Library library = nullptr;
  FT_Face ft = nullptr;
  if (FT_Init_FreeType(&library) != 0) return ink;
  if (FT_New_Face(library, face.path().c_str(), face.faceIndex(), &ft) == 0) {
    double pen = 0, left = 0, right = 0, top = -1e9, bottom = 1e9;
    for (size_t i = 0; i < text.size(); ++i) {
      FT_UInt glyph = FT_Get_Char_Index(ft, static_cast<unsigned char>(text[i]));
      if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE) != 0) continue;
      const FT_Glyph_Metrics& g = ft->glyph->metrics;
      if (i == 0) left = static_cast<double>(g.horiBearingX);
      right = pen + static_cast<double>(g.horiBearingX + g.width);
      top = std::max(top, static_cast<double>(g.horiBearingY));
      bottom = std::min(bottom, static_cast<double>(g.horiBearingY - g.height));
      pen += static_cast<double>(g.horiAdvance);
    }
    ink.width = right - left;
    ink.height = top - bottom;
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(library);
  return ink;
}

imaging::Dib Decoded(const std::vector<uint8_t>& file) {
  imaging::FrameInfo info;
  imaging::Dib dib;
  EXPECT_TRUE(imaging::DecodeMetafile(file.data(), file.size(), info, dib));
  return dib;
}

enum class Width { Zero, Natural, Double, Half };
const char* WidthName(Width w) {
  switch (w) {
    case Width::Zero: return "width 0";
    case Width::Natural: return "natural width";
    case Width::Double: return "double width";
    case Width::Half: return "half width";
  }
  return "";
}

struct Face {
  const char* name;
  int weight;
  bool italic;
};

TEST(MetafileText, InkHasTheSizeGdiGivesForHeightWidthAndFace) {
  const Face kFaces[] = {{"Arial", 400, false},
                         {"Times New Roman", 400, false},
                         {"Courier New", 400, false},
                         {"Arial", 700, false},
                         {"Times New Roman", 400, true}};
  const int kHeights[] = {-90, 90, 0};
  const Width kWidths[] = {Width::Zero, Width::Natural, Width::Double, Width::Half};
  for (const Face& face : kFaces) {
    std::string error;
    fonts::MatchedFont matched = fonts::MatchFont({face.name, face.weight, face.italic}, error);
    ASSERT_TRUE(matched.face) << error;
    ASSERT_FALSE(matched.simulateBold || matched.simulateItalic) << face.name << ": a real face is expected";
    const fonts::FontMetrics& m = matched.face->metrics();
    const DesignInk design = DesignInkOf(*matched.face, kSample);
    ASSERT_GT(design.width, 0);
    for (int height : kHeights) {
      // GDI: a negative height is the em; a positive one the cell, ascent plus descent of the face; zero is
      // twelve points, 16 pixels at the picture's 96 pixels per inch.
      const double em = height < 0 ? -height
                        : height > 0 ? height * double(m.unitsPerEm) / (m.winAscent + m.winDescent)
                                     : 16.0;
      const double average = m.avgCharWidth * em / m.unitsPerEm;  // tmAveCharWidth at that em
      for (Width width : kWidths) {
        int lfWidth = 0;
        if (width == Width::Natural) lfWidth = static_cast<int>(std::lround(average));
        if (width == Width::Double) lfWidth = static_cast<int>(std::lround(2 * average));
        if (width == Width::Half) lfWidth = static_cast<int>(std::lround(average / 2));
        const double stretch = lfWidth == 0 ? 1.0 : lfWidth / average;
        const double expectedWidth = design.width * em / m.unitsPerEm * stretch;
        const double expectedHeight = design.height * em / m.unitsPerEm;

        LogFont font;
        font.height = height;
        font.width = lfWidth;
        font.weight = face.weight;
        font.italic = face.italic;
        font.face = face.name;
        WmfBuilder wmf;
        wmf.Record(0x0102, {1});  // SETBKMODE TRANSPARENT
        wmf.CreateFont(font).Select(0).TextOut(kTextX, kTextY, kSample);
        EmfBuilder emf;
        emf.Record(18, {1});  // SETBKMODE TRANSPARENT
        emf.CreateFont(1, font).Select(1).TextOut(kTextX, kTextY, std::u16string(kSample, kSample + 7));
        const std::vector<uint8_t> files[] = {wmf.Build(0, 0, kPictureWidth, kPictureHeight, 96),
                                              emf.Build(0, 0, kPictureWidth, kPictureHeight)};
        for (const std::vector<uint8_t>& file : files) {
          SCOPED_TRACE(std::string(&file == &files[0] ? "wmf " : "emf ") + face.name + " weight " +
                       std::to_string(face.weight) + (face.italic ? " italic" : "") + ", height " +
                       std::to_string(height) + ", " + WidthName(width));
          imaging::FrameInfo info;
          imaging::Dib dib;
          ASSERT_TRUE(imaging::DecodeMetafile(file.data(), file.size(), info, dib));
          const InkBox ink = FindInk(dib);
          ASSERT_GE(ink.right, ink.left) << "no text drawn";
          // Within 5 %; the 16-pixel default size also gets the pixel that anti-aliasing may add or take.
          const double slack = height == 0 ? 1.0 : 0.0;
          EXPECT_NEAR(ink.Width(), expectedWidth, expectedWidth * 0.05 + slack);
          EXPECT_NEAR(ink.Height(), expectedHeight, expectedHeight * 0.05 + slack);
        }
      }
    }
  }
}

TEST(MetafileText, EscapementOrientationAndTheWorldTransformTurnText) {
  // Four capital I's, 60 pixels to the em, from the middle of a 400 x 400 picture. Upright, a line of them is
  // wide and one stem thin; turned a quarter, tall.
  struct Case {
    const char* name;
    uint32_t graphicsMode;
    int escapement, orientation;
    float m11, m12, m21, m22;  // world transform
    bool tall;                  // the line runs up or down the page
    bool thinGlyphs;            // each I stays upright: the ink is one stem wide
  };
  const Case kCases[] = {
      {"compatible, no turn", 1, 0, 0, 1, 0, 0, 1, false, false},
      {"compatible, escapement 90 degrees turns the glyphs too", 1, 900, 0, 1, 0, 0, 1, true, false},
      {"advanced, escapement 90 and orientation 90", 2, 900, 900, 1, 0, 0, 1, true, false},
      {"advanced, escapement 90 with upright glyphs", 2, 900, 0, 1, 0, 0, 1, true, true},
      {"advanced, the world turned a quarter", 2, 0, 0, 0, 1, -1, 0, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LogFont font;
    font.height = -60;
    font.escapement = c.escapement;
    font.orientation = c.orientation;
    font.face = "Arial";
    EmfBuilder emf;
    emf.Record(18, {1}).Record(22, {24});  // transparent, TA_BASELINE
    emf.SetWorldTransform(c.m11, c.m12, c.m21, c.m22, 200, 200).TextGraphicsMode(c.graphicsMode);
    emf.CreateFont(1, font).Select(1).TextOut(0, 0, u"IIII");
    const InkBox ink = FindInk(Decoded(emf.Build(0, 0, 400, 400)));
    ASSERT_GE(ink.right, ink.left) << "no text drawn";
    const int along = c.tall ? ink.Height() : ink.Width();
    const int across = c.tall ? ink.Width() : ink.Height();
    EXPECT_GT(along, 3 * 60 * 0.25) << "four letters along the line";
    if (c.thinGlyphs) {
      EXPECT_LT(across, 20) << "the glyphs were turned with the line";
    } else {
      EXPECT_NEAR(across, 60 * 1409.0 / 2048, 3) << "a cap height across the line";
    }
  }
  // The advanced mode stretches text with the world transform; the compatible mode keeps the face's shape.
  int widths[2] = {0, 0};
  for (uint32_t mode : {1u, 2u}) {
    LogFont font;
    font.height = -40;
    font.face = "Arial";
    EmfBuilder emf;
    emf.Record(18, {1}).SetWorldTransform(2, 0, 0, 1, 0, 0).TextGraphicsMode(mode);
    emf.CreateFont(1, font).Select(1).TextOut(10, 100, u"Hamburg");
    const InkBox ink = FindInk(Decoded(emf.Build(0, 0, 800, 200)));
    widths[mode - 1] = ink.Width();
  }
  EXPECT_NEAR(widths[1], 2.0 * widths[0], widths[0] * 0.1);
}

// How many pixels two pictures of one size differ in.
size_t DifferingPixels(const imaging::Dib& a, const imaging::Dib& b) {
  size_t n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (std::memcmp(a.TopRow(y) + 3 * x, b.TopRow(y) + 3 * x, 3) != 0) ++n;
  return n;
}

// Text in one font, once as symbol-font bytes (WMF TextOut and EMF ExtTextOutA, SYMBOL_CHARSET) and once as the
// Unicode characters those bytes stand for (EMF ExtTextOutW, ANSI_CHARSET).
struct SymbolPictures {
  imaging::Dib wmfBytes, emfBytes, emfUnicode;
};

SymbolPictures DrawSymbolText(const std::string& face, const std::string& bytes, const std::u16string& unicode,
                              uint8_t charSet = 2) {
  LogFont font;
  font.height = -60;
  font.face = face;
  font.charSet = charSet;
  WmfBuilder wmf;
  wmf.Record(0x0102, {1}).CreateFont(font).Select(0).TextOut(kTextX, kTextY, bytes);
  EmfBuilder emfBytes;
  emfBytes.Record(18, {1}).CreateFont(1, font).Select(1).TextOutA(kTextX, kTextY, bytes);
  font.charSet = 0;
  EmfBuilder emfUnicode;
  emfUnicode.Record(18, {1}).CreateFont(1, font).Select(1).TextOut(kTextX, kTextY, unicode);
  return {Decoded(wmf.Build(0, 0, 400, 120, 96)), Decoded(emfBytes.Build(0, 0, 400, 120)),
          Decoded(emfUnicode.Build(0, 0, 400, 120))};
}

TEST(MetafileText, SymbolFontBytesDrawTheCharactersTheyStandFor) {
  struct Case {
    const char* name;
    const char* face;
    std::string bytes;
    std::u16string unicode;
  };
  const Case kCases[] = {
      {"Symbol: the equation editor's delta, rho and partial", "Symbol", "Dr\xB6", u"\u0394\u03C1\u2202"},
      {"Symbol: an axis label's minus, dot and mu", "Symbol", "-5\xD7m", u"\u22125\u22C5\u03BC"},
      {"Wingdings: smiling face, check mark, circled one", "Wingdings", "J\xFC\x81", u"\u263A\u2714\u2460"},
      {"Webdings: cat and check mark", "Webdings", "\xF6" "a", u"\U0001F408\u2714"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SymbolPictures p = DrawSymbolText(c.face, c.bytes, c.unicode);
    const InkBox ink = FindInk(p.emfUnicode);
    ASSERT_GE(ink.right, ink.left) << "the Unicode characters drew nothing";
    // Each character is drawn, not left blank: the ink spans the whole line, half an em for each character.
    EXPECT_GT(ink.Width(), 30 * static_cast<int>(c.unicode.size() - 1));
    EXPECT_EQ(DifferingPixels(p.wmfBytes, p.emfUnicode), 0u);
    EXPECT_EQ(DifferingPixels(p.emfBytes, p.emfUnicode), 0u);
  }
  // A known symbol font asked for with DEFAULT_CHARSET gets its own code page too.
  SymbolPictures byDefault = DrawSymbolText("Symbol", "Dr", u"\u0394\u03C1", 1);
  EXPECT_EQ(DifferingPixels(byDefault.wmfBytes, byDefault.emfUnicode), 0u);
  // The same bytes in a text face are the Latin letters: a symbol font's bytes are not read as ANSI.
  SymbolPictures symbol = DrawSymbolText("Symbol", "Dr", u"\u0394\u03C1");
  SymbolPictures latin = DrawSymbolText("Symbol", "Dr", u"Dr");
  EXPECT_GT(DifferingPixels(symbol.wmfBytes, latin.emfUnicode), 100u);
}

TEST(MetafileText, ACharacterTheFaceLacksIsDrawnByTheNearestFaceThatHasIt) {
  // Liberation Sans (for Arial) has no chess pieces; the king and queen still draw, between letters that do.
  EmfBuilder emf;
  LogFont font;
  font.height = -60;
  font.face = "Arial";
  emf.Record(18, {1}).CreateFont(1, font).Select(1).TextOut(kTextX, kTextY, u"H\u2654\u2655H");
  imaging::Dib dib = Decoded(emf.Build(0, 0, 400, 120));
  EmfBuilder letters;
  letters.Record(18, {1}).CreateFont(1, font).Select(1).TextOut(kTextX, kTextY, u"HH");
  const InkBox withPieces = FindInk(dib), lettersOnly = FindInk(Decoded(letters.Build(0, 0, 400, 120)));
  ASSERT_GE(withPieces.right, withPieces.left);
  // Two pieces of about half an em or more each stand between the letters.
  EXPECT_GT(withPieces.Width() - lettersOnly.Width(), 60);
  size_t between = 0;
  const int h = lettersOnly.Width() / 2;  // one H
  for (int y = 0; y < dib.Height(); ++y)
    for (int x = withPieces.left + h + 4; x < withPieces.right - h - 4; ++x) {
      const uint8_t* p = dib.TopRow(y) + 3 * x;
      if (p[0] + p[1] + p[2] < 3 * 128) ++between;
    }
  EXPECT_GT(between, 300u) << "the pieces were left blank";
}

}  // namespace
