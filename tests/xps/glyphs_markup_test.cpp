#include "xps/glyphs_markup.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "fonts/font_match.h"
#include "xps/font_embedder.h"

namespace {

// Every run here shares font path, em size 200, origin (10, 20) and ARGB 0x80FF0000, so only text,
// glyphs and advances vary; an advance of 20 comes out as 10 in Indices.
gdi::GlyphRun SimpleRun(const std::string& text, std::vector<uint16_t> glyphs, std::vector<double> advances) {
  gdi::GlyphRun run;
  run.fontPath = "/f.ttf";
  run.emSize = 200;
  run.text = text;
  run.glyphIndices = std::move(glyphs);
  run.advances = std::move(advances);
  run.origin = {10, 20};
  run.argb = 0x80FF0000;
  return run;
}

TEST(GlyphsMarkup, WritesIndicesAdvancesAndText) {
  gdi::GlyphRun run = SimpleRun("Ab", {36, 69}, {100, 50});
  // Advances 100 and 50 at em size 200 are written as 50 and 25, that is advance / emSize * 100;
  // the ARGB value becomes the Fill colour with alpha first.
  EXPECT_EQ(xps::FormatGlyphs(run, "/Documents/1/Resources/Fonts/X.odttf"),
            "<Glyphs Fill=\"#80FF0000\" FontUri=\"/Documents/1/Resources/Fonts/X.odttf\" FontRenderingEmSize=\"200\" "
            "OriginX=\"10\" OriginY=\"20\" UnicodeString=\"Ab\" Indices=\"36,50;69,25\"/>");
  // A device matrix and bold simulation each add an attribute; the matrix is written in the order
  // it is given.
  run.deviceMatrix = {0.5, -0.5, 0.5, 0.5, 100, 200};
  run.simulateBold = true;
  const std::string markup = xps::FormatGlyphs(run, "u");
  EXPECT_NE(markup.find(" StyleSimulations=\"BoldSimulation\""), std::string::npos) << markup;
  EXPECT_NE(markup.find(" RenderTransform=\"0.5,-0.5,0.5,0.5,100,200\""), std::string::npos) << markup;
}

TEST(GlyphsMarkup, HostileTextStaysInsideItsAttribute) {
  // name, text (one glyph per character), expected UnicodeString, expected Indices, expected OriginX
  struct Case {
    const char* name;
    std::string text;
    const char* unicode;
    const char* indices;
    const char* originX;
  };
  // Every glyph has advance 20, written as 10. A dropped control character gives its room to the
  // glyph before it ("1,20;3,10"), or, with none before it, moves OriginX from 10 to 30. A leading
  // brace is written as "{}{". A character outside the BMP becomes a cluster of two UTF-16 units
  // and one glyph, "(2:1)".
  const Case kCases[] = {
      {"markup characters", "<&\">", "&lt;&amp;&quot;&gt;", "1,10;2,10;3,10;4,10", "10"},
      {"leading brace", "{x", "{}{x", "1,10;2,10", "10"},
      {"control character dropped, its room kept", "a\x01" "b", "ab", "1,20;3,10", "10"},
      {"leading control character moves the origin", "\x01" "ab", "ab", "2,10;3,10", "30"},
      {"invalid UTF-8 replaced", "a\xFF", "a\xEF\xBF\xBD", "1,10;2,10", "10"},
      {"non-ASCII letters", "\xC3\xA9\xC3\x9F\xCE\xA9", "\xC3\xA9\xC3\x9F\xCE\xA9", "1,10;2,10;3,10", "10"},
      {"outside the BMP is a two-unit cluster", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "(2:1)1,10", "10"},
      {"tab kept as a reference", "a\tb", "a&#x9;b", "1,10;2,10;3,10", "10"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    size_t count = 0;  // one glyph per character: count the bytes that start one
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence; any other byte, the invalid 0xFF
    // included, starts a character, so "a" followed by 0xFF gets two glyphs.
    for (size_t i = 0; i < c.text.size(); ++i) count += (static_cast<unsigned char>(c.text[i]) & 0xC0) != 0x80;
    std::vector<uint16_t> glyphs;
    std::vector<double> advances;
    for (size_t i = 0; i < count; ++i) {
      glyphs.push_back(static_cast<uint16_t>(i + 1));
      advances.push_back(20);
    }
    const std::string markup = xps::FormatGlyphs(SimpleRun(c.text, glyphs, advances), "f");
    EXPECT_NE(markup.find(std::string(" UnicodeString=\"") + c.unicode + "\""), std::string::npos) << markup;
    EXPECT_NE(markup.find(std::string(" Indices=\"") + c.indices + "\""), std::string::npos) << markup;
    EXPECT_NE(markup.find(std::string(" OriginX=\"") + c.originX + "\""), std::string::npos) << markup;
  }
  // A run left with no characters once control characters are dropped, or empty from the start,
  // yields no markup at all.
  EXPECT_EQ(xps::FormatGlyphs(SimpleRun("\x01", {1}, {20}), "f"), "");
  EXPECT_EQ(xps::FormatGlyphs(SimpleRun("", {}, {}), "f"), "");
}

TEST(FontObfuscation, MatchesTheWorkedExample) {
  // The first 32 bytes of Liberation Sans and their obfuscated form under this GUID.
  const std::vector<uint8_t> plain = {0x00, 0x01, 0x00, 0x00, 0x00, 0x13, 0x01, 0x00, 0x00, 0x04, 0x00,
                                      0x30, 0x46, 0x46, 0x54, 0x4D, 0x81, 0xE3, 0x93, 0x33, 0x00, 0x06,
                                      0x44, 0x3C, 0x00, 0x00, 0x00, 0x1C, 0x47, 0x44, 0x45, 0x46, 0x99};
  const std::vector<uint8_t> obfuscated = {0x10, 0x2E, 0x3A, 0x4B, 0x9D, 0x7F, 0x20, 0x8E, 0x7A, 0x4B, 0x52,
                                           0x0D, 0x2A, 0xDC, 0x4A, 0x46, 0x91, 0xCC, 0xA9, 0x78, 0x9D, 0x6A,
                                           0x65, 0xB2, 0x7A, 0x4F, 0x52, 0x21, 0x2B, 0xDE, 0x5B, 0x4D, 0x99};
  std::vector<uint8_t> bytes = plain;
  ASSERT_TRUE(xps::ObfuscateFont(bytes, "0B1E9A6C-3D52-4F7A-8E21-6C9D4B3A2F10"));
  EXPECT_EQ(bytes, obfuscated);
  ASSERT_TRUE(xps::ObfuscateFont(bytes, "0b1e9a6c-3d52-4f7a-8e21-6c9d4b3a2f10"));
  EXPECT_EQ(bytes, plain);
  for (const char* bad : {"0B1E9A6C3D524F7A8E216C9D4B3A2F10", "{0B1E9A6C-3D52-4F7A-8E21-6C9D4B3A2F1}",
                          "0B1E9A6C-3D52-4F7A-8E21-6C9D4B3A2F1G", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(xps::ObfuscateFont(bytes, bad));
    EXPECT_EQ(bytes, plain);
  }
}

// The GUID is 36 characters, with dashes at 8, 13, 18 and 23 and upper-case hex elsewhere. It
// depends on both the bytes and the second argument, and the same inputs always give the same
// text.
TEST(FontGuid, IsDashedStableAndDistinct) {
  const std::vector<uint8_t> a = {1, 2, 3}, b = {1, 2, 4};
  const std::string guid = xps::FontGuid(a, 0);
  ASSERT_EQ(guid.size(), 36u);
  for (size_t i = 0; i < guid.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(guid[i], '-');
    else EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(guid[i])) && !std::islower(guid[i])) << guid;
  }
  EXPECT_EQ(xps::FontGuid(a, 0), guid);
  EXPECT_NE(xps::FontGuid(b, 0), guid);
  EXPECT_NE(xps::FontGuid(a, 1), guid);
}

TEST(FontEmbedding, RightsFollowFsType) {
  // name, fsType, rights
  struct Case {
    const char* name;
    uint16_t fsType;
    xps::EmbeddingRights rights;
  };
  // 0x0108 still reads as Editable, so the added 0x0100 bit does not change the result; 0x0200
  // alone reads as Restricted.
  const Case kCases[] = {
      {"installable", 0x0000, xps::EmbeddingRights::Installable},
      {"restricted licence", 0x0002, xps::EmbeddingRights::Restricted},
      {"preview and print", 0x0004, xps::EmbeddingRights::PreviewPrint},
      {"editable", 0x0008, xps::EmbeddingRights::Editable},
      {"editable, no subsetting", 0x0108, xps::EmbeddingRights::Editable},
      {"bitmap only", 0x0200, xps::EmbeddingRights::Restricted},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xps::RightsOf(c.fsType), c.rights);
  }
}

TEST(FontEmbedding, OnePartPerFaceThatDeobfuscatesToTheSubset) {
  std::string error;
  auto serif = fonts::MatchFont({"Times New Roman", 400, false}, error).face;
  auto bold = fonts::MatchFont({"Times New Roman", 700, false}, error).face;
  ASSERT_TRUE(serif && bold);
  xps::FontEmbedder embedder("/Documents/1/Resources/Fonts/");
  xps::FontEmbedder::Use first, second, third;
  const uint16_t h = serif->GlyphIndex(U'H'), z = serif->GlyphIndex(U'Z');
  // Two registrations of the same file and face index share one part however their glyphs differ,
  // while another file gets a part of its own.
  ASSERT_TRUE(embedder.Register(serif->path(), 0, {h}, first, error)) << error;
  ASSERT_TRUE(embedder.Register(serif->path(), 0, {z}, second, error)) << error;
  ASSERT_TRUE(embedder.Register(bold->path(), 0, {h}, third, error)) << error;
  EXPECT_EQ(first.partName, second.partName);
  EXPECT_NE(first.partName, third.partName);
  EXPECT_EQ(first.partName.rfind("/Documents/1/Resources/Fonts/", 0), 0u);
  EXPECT_EQ(first.partName.substr(first.partName.size() - 6), ".odttf");
  EXPECT_EQ(embedder.faceCount(), 2u);
  EXPECT_FALSE(embedder.Register("/nonexistent.ttf", 0, {1}, first, error));

  std::map<std::string, std::vector<uint8_t>> parts;
  ASSERT_TRUE(embedder.WriteFonts(
      [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        parts[name] = bytes;
        return true;
      },
      error))
      << error;
  ASSERT_EQ(parts.size(), 2u);
  std::vector<uint8_t> font = parts[second.partName];
  const std::string guid = second.partName.substr(second.partName.rfind('/') + 1, 36);
  ASSERT_TRUE(xps::ObfuscateFont(font, guid));
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);
  EXPECT_STREQ(face->family_name, "Liberation Serif");
  // Both registered glyphs are there, an unused one is empty.
  for (char32_t c : {U'H', U'Z', U'Q'}) {
    // FT_LOAD_NO_SCALE loads the outline in font units, so no size need be set; Q was never
    // registered, so the subset keeps its slot with no points.
    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(face->glyph->outline.n_points > 0, c != U'Q') << static_cast<char>(c);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  // A subset of two glyphs must come to less than a quarter of the whole font file.
  EXPECT_LT(font.size(), serif->fileBytes().size() / 4);

  // A writer that refuses a part makes WriteFonts return false with an error message.
  EXPECT_FALSE(embedder.WriteFonts([](const std::string&, const std::vector<uint8_t>&) { return false; }, error));
  EXPECT_NE(error.find("cannot write font part"), std::string::npos);
}

}  // namespace
