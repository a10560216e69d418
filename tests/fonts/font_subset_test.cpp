#include "fonts/font_subset.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include "fonts/font_match.h"

namespace fonts {
namespace {

// A font opened by FreeType from bytes, as the readers open an embedded font.
struct OpenedFont {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  explicit OpenedFont(const std::vector<uint8_t>& bytes, int faceIndex = 0) {
    FT_Init_FreeType(&lib);
    if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), faceIndex, &face) != 0)
      face = nullptr;
  }
  ~OpenedFont() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  // Outline points of a glyph with its components resolved; -1 when it does not load.
  int GlyphPoints(FT_UInt glyph) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) return -1;
    return face->glyph->outline.n_points;
  }
  int Points(char32_t c) { return GlyphPoints(FT_Get_Char_Index(face, c)); }
  // The glyphs a composite glyph is made of; empty for a simple glyph.
  std::vector<FT_UInt> Components(FT_UInt glyph) {
    std::vector<FT_UInt> parts;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_COMPOSITE)
      return parts;
    for (FT_UInt i = 0; i < face->glyph->num_subglyphs; ++i) {
      FT_Int index = 0, arg1 = 0, arg2 = 0;
      FT_UInt flags = 0;
      FT_Matrix transform;
      if (FT_Get_SubGlyph_Info(face->glyph, i, &index, &flags, &arg1, &arg2, &transform) == 0)
        parts.push_back(static_cast<FT_UInt>(index));
    }
    return parts;
  }
  bool HasTable(FT_ULong tag) {
    FT_ULong length = 0;
    return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0 && length > 0;
  }
};

std::shared_ptr<const FontFace> Family(const char* name) {
  std::string error;
  return MatchFont({name, 400, false}, error).face;
}

TEST(FontSubset, KeepsUsedOutlinesIndicesAndHinting) {
  auto face = Family("Times New Roman");
  ASSERT_TRUE(face);
  std::set<uint16_t> used;
  for (char32_t c : std::u32string(U"H\u03A9")) used.insert(face->GlyphIndex(c));
  std::vector<uint8_t> subset;
  std::string error;
  ASSERT_TRUE(SubsetFace(face->fileBytes(), 0, used, subset, error)) << error;
  EXPECT_LT(subset.size() * 4, face->fileBytes().size());

  OpenedFont font(subset), original(face->fileBytes());
  ASSERT_TRUE(font.face && original.face);
  EXPECT_GT(font.face->num_glyphs, *used.rbegin());  // glyphs past the last used one may go
  EXPECT_GT(font.Points(U'H'), 0);
  EXPECT_GT(font.Points(U'\u03A9'), 0);
  EXPECT_EQ(FT_Get_Char_Index(font.face, U'H'), face->GlyphIndex(U'H'));
  EXPECT_EQ(font.GlyphPoints(face->GlyphIndex(U'Z')), 0);  // unused: emptied, index kept
  EXPECT_EQ(font.GlyphPoints(0), original.GlyphPoints(0));  // .notdef keeps its shape
  // The hinting stays; layout tables a fixed layout never reads go.
  EXPECT_TRUE(font.HasTable(TTAG_fpgm));
  EXPECT_TRUE(font.HasTable(TTAG_prep));
  EXPECT_FALSE(font.HasTable(TTAG_GSUB));
  EXPECT_FALSE(font.HasTable(TTAG_GPOS));
}

TEST(FontSubset, CompositeGlyphsKeepTheirComponents) {
  // family, a character whose glyph is a composite there
  struct Case {
    const char* family;
    char32_t character;
  };
  const Case kCases[] = {
      {"Times New Roman", U'\u00E9'},  // é
      {"Arial", U'\u00C5'},            // Å
      {"DejaVu Sans", U'\u00E9'},      // é
      {"DejaVu Sans", U'\u01FB'},      // ǻ: ring and acute over a
      {"DejaVu Serif", U'\u0390'},     // ΐ: dialytika and tonos over iota
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.family) + " U+" + std::to_string(static_cast<uint32_t>(c.character)));
    auto face = Family(c.family);
    ASSERT_TRUE(face);
    const uint16_t glyph = face->GlyphIndex(c.character);
    OpenedFont original(face->fileBytes(), face->faceIndex());
    ASSERT_TRUE(original.face);
    const std::vector<FT_UInt> components = original.Components(glyph);
    ASSERT_FALSE(components.empty()) << "not a composite in this font";

    std::vector<uint8_t> subset;
    std::string error;
    ASSERT_TRUE(SubsetFace(face->fileBytes(), face->faceIndex(), {glyph}, subset, error)) << error;
    OpenedFont font(subset);
    ASSERT_TRUE(font.face);
    // Only the composite was asked for: its components came along, so it draws as in the whole font.
    EXPECT_EQ(font.GlyphPoints(glyph), original.GlyphPoints(glyph));
    EXPECT_GT(font.GlyphPoints(glyph), 0);
    for (FT_UInt part : components) EXPECT_GT(font.GlyphPoints(part), 0) << "component " << part;
    EXPECT_EQ(font.GlyphPoints(face->GlyphIndex(U'Z')), 0);
  }
}

// A copy of the font whose character map holds only its first subtable, relabelled as a Microsoft symbol
// map (platform 3, encoding 0), as in the symbol fonts old documents use.
std::vector<uint8_t> WithOnlyASymbolMap(const std::vector<uint8_t>& font) {
  std::vector<uint8_t> bytes = font;
  auto get16 = [&](size_t at) { return static_cast<size_t>(bytes[at] << 8 | bytes[at + 1]); };
  const size_t tables = get16(4);
  for (size_t t = 0; t < tables; ++t) {
    const size_t record = 12 + 16 * t;
    if (std::string(reinterpret_cast<const char*>(&bytes[record]), 4) != "cmap") continue;
    const size_t cmap = get16(record + 8) << 16 | get16(record + 10);
    bytes[cmap + 2] = 0;  // one subtable
    bytes[cmap + 3] = 1;
    bytes[cmap + 4] = 0;  // platform 3
    bytes[cmap + 5] = 3;
    bytes[cmap + 6] = 0;  // encoding 0
    bytes[cmap + 7] = 0;
  }
  return bytes;
}

TEST(FontSubset, ASymbolOnlyCharacterMapStays) {
  auto face = Family("Times New Roman");
  ASSERT_TRUE(face);
  const std::vector<uint8_t> symbolFont = WithOnlyASymbolMap(face->fileBytes());
  OpenedFont original(symbolFont);
  ASSERT_TRUE(original.face);
  ASSERT_EQ(FT_Select_Charmap(original.face, FT_ENCODING_MS_SYMBOL), 0);
  const FT_UInt glyph = FT_Get_Char_Index(original.face, 'H');
  ASSERT_NE(glyph, 0u);

  std::vector<uint8_t> subset;
  std::string error;
  ASSERT_TRUE(SubsetFace(symbolFont, 0, {static_cast<uint16_t>(glyph)}, subset, error)) << error;
  OpenedFont font(subset);
  ASSERT_TRUE(font.face);
  ASSERT_EQ(FT_Select_Charmap(font.face, FT_ENCODING_MS_SYMBOL), 0);
  EXPECT_EQ(FT_Get_Char_Index(font.face, 'H'), glyph);
  EXPECT_GT(font.GlyphPoints(glyph), 0);
}

TEST(FontSubset, ExtractFaceKeepsEverything) {
  auto face = Family("Times New Roman");
  ASSERT_TRUE(face);
  std::vector<uint8_t> whole;
  std::string error;
  ASSERT_TRUE(ExtractFace(face->fileBytes(), 0, whole, error)) << error;
  OpenedFont font(whole);
  ASSERT_TRUE(font.face);
  EXPECT_EQ(font.face->num_glyphs, face->glyphCount());
  EXPECT_GT(font.Points(U'Z'), 0);
  EXPECT_TRUE(font.HasTable(TTAG_GSUB));
}

TEST(FontSubset, RefusesWhatIsNoFontFace) {
  auto face = Family("Times New Roman");
  ASSERT_TRUE(face);
  const std::vector<uint8_t>& good = face->fileBytes();
  // name, bytes, face index
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int faceIndex;
  };
  const Case kCases[] = {
      {"empty", {}, 0},
      {"truncated directory", std::vector<uint8_t>(good.begin(), good.begin() + 40), 0},
      {"not a font", std::vector<uint8_t>(64, 'x'), 0},
      {"second face of a single font", good, 1},
      {"negative face index", good, -1},
      {"collection without that face", {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16}, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(SubsetFace(c.bytes, c.faceIndex, {1, 2}, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    error.clear();
    EXPECT_FALSE(ExtractFace(c.bytes, c.faceIndex, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  }
}

TEST(FontSubset, DamagedTablesGiveARefusalOrAFontThatOpens) {
  auto face = Family("Times New Roman");
  ASSERT_TRUE(face);
  const std::vector<uint8_t>& good = face->fileBytes();
  const size_t tables = static_cast<size_t>(good[4] << 8 | good[5]);
  for (size_t t = 0; t < tables; ++t) {
    std::vector<uint8_t> bad = good;
    bad[12 + 16 * t + 8] = 0x7F;  // this table's offset far past the end
    const std::string tag(reinterpret_cast<const char*>(&good[12 + 16 * t]), 4);
    SCOPED_TRACE(tag);
    std::vector<uint8_t> out;
    std::string error;
    if (SubsetFace(bad, 0, {1, 2}, out, error)) {
      OpenedFont font(out);
      EXPECT_TRUE(font.face);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace fonts
