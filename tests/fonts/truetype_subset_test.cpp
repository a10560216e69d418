/*
 * Checks SubsetTrueType and ExtractFace on the matched Times New Roman face by reopening their
 * output with FreeType. OpenedFont owns a FreeType library and a face read from a byte vector. A
 * subset must keep each used outline, a composite's components included, along with the glyph
 * count and indices. It must empty the rest and be under a quarter of the file's size, and a
 * refusal must set an error and leave the output as given.
 */
#include "fonts/truetype_subset.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "fonts/font_match.h"

namespace fonts {
namespace {

// Number of outline points FreeType finds for a character, or -1 when the font does not open.
struct OpenedFont {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // FT_New_Memory_Face reads the bytes in place without copying them, so the vector must outlive
  // this object; a failed open leaves face null.
  explicit OpenedFont(const std::vector<uint8_t>& bytes) {
    FT_Init_FreeType(&lib);
    if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) face = nullptr;
  }
  ~OpenedFont() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  int Points(char32_t c) {
    const FT_UInt g = FT_Get_Char_Index(face, c);
    // FT_LOAD_NO_SCALE keeps points in font units; an emptied glyph still loads, with zero points,
    // which is how the tests tell it from a failure.
    if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE) != 0) return -1;
    return face->glyph->outline.n_points;
  }
};

std::shared_ptr<const FontFace> Serif() {
  std::string error;
  return MatchFont({"Times New Roman", 400, false}, error).face;
}

TEST(TrueTypeSubset, KeepsUsedOutlinesAndIndices) {
  auto face = Serif();
  ASSERT_TRUE(face);
  std::set<uint16_t> used;
  for (char32_t c : std::u32string(U"Hé\u03A9")) used.insert(face->GlyphIndex(c));
  std::vector<uint8_t> subset;
  std::string error;
  ASSERT_TRUE(SubsetTrueType(face->fileBytes(), 0, used, subset, error)) << error;
  EXPECT_LT(subset.size() * 4, face->fileBytes().size());

  OpenedFont font(subset);
  ASSERT_TRUE(font.face);
  EXPECT_EQ(font.face->num_glyphs, face->glyphCount());
  EXPECT_GT(font.Points(U'H'), 0);
  EXPECT_GT(font.Points(U'é'), 0);  // a composite: its components came along
  EXPECT_GT(font.Points(U'\u03A9'), 0);
  EXPECT_EQ(font.Points(U'Z'), 0);  // unused: emptied, index kept
  EXPECT_EQ(FT_Get_Char_Index(font.face, U'H'), face->GlyphIndex(U'H'));
}

TEST(TrueTypeSubset, ExtractFaceKeepsEverything) {
  auto face = Serif();
  ASSERT_TRUE(face);
  std::vector<uint8_t> whole;
  std::string error;
  ASSERT_TRUE(ExtractFace(face->fileBytes(), 0, whole, error)) << error;
  OpenedFont font(whole);
  ASSERT_TRUE(font.face);
  EXPECT_GT(font.Points(U'Z'), 0);
}

TEST(TrueTypeSubset, RefusesMalformedData) {
  auto face = Serif();
  ASSERT_TRUE(face);
  const std::vector<uint8_t>& good = face->fileBytes();
  std::vector<uint8_t> badTableOffset = good;
  // This is the high byte of the first table record's offset field, so the offset becomes at least
  // 0x7F000000.
  badTableOffset[12 + 8] = 0x7F;  // first table record's offset far past the end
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
      {"table outside the file", badTableOffset, 0},
      {"second face of a single font", good, 1},
      {"collection without that face", {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16}, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The output starts non-empty so the check below can show that a refusal leaves it untouched.
    std::vector<uint8_t> out = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(SubsetTrueType(c.bytes, c.faceIndex, {1, 2}, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  }
}

}  // namespace
}  // namespace fonts
