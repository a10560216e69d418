#include "fonts/symbol_charset.h"

#include <gtest/gtest.h>

namespace fonts {
namespace {

TEST(SymbolCharset, FaceNamesChooseTheirCodePage) {
  EXPECT_EQ(SymbolSetOf("Symbol"), SymbolSet::Symbol);
  EXPECT_EQ(SymbolSetOf("Wingdings"), SymbolSet::Wingdings);
  EXPECT_EQ(SymbolSetOf("WINGDINGS"), SymbolSet::Wingdings);
  EXPECT_EQ(SymbolSetOf("Webdings"), SymbolSet::Webdings);
  EXPECT_EQ(SymbolSetOf("MT Extra"), SymbolSet::Symbol);  // unknown symbol fonts are read as Symbol
  EXPECT_EQ(SymbolSetOf(""), SymbolSet::Symbol);
  EXPECT_TRUE(IsKnownSymbolFace("symbol"));
  EXPECT_TRUE(IsKnownSymbolFace("Webdings"));
  EXPECT_FALSE(IsKnownSymbolFace("MT Extra"));
  EXPECT_FALSE(IsKnownSymbolFace("Arial"));
}

TEST(SymbolCharset, CodesAreBytesOrTheirPrivateUseForm) {
  EXPECT_EQ(SymbolCodeOf(U'D'), 0x44);
  EXPECT_EQ(SymbolCodeOf(0xF044), 0x44);
  EXPECT_EQ(SymbolCodeOf(0xF0FF), 0xFF);
  EXPECT_EQ(SymbolCodeOf(0xFF), 0xFF);
  EXPECT_EQ(SymbolCodeOf(0x1F), -1);
  EXPECT_EQ(SymbolCodeOf(0xF01F), -1);
  EXPECT_EQ(SymbolCodeOf(0xF100), -1);
  EXPECT_EQ(SymbolCodeOf(0x0394), -1);  // a Greek letter given as itself
}

TEST(SymbolCharset, CodesStandForTheirCharacters) {
  struct Case {
    SymbolSet set;
    uint8_t code;
    char32_t expected;
  };
  const Case kCases[] = {
      {SymbolSet::Symbol, 0x44, 0x0394},     // Δ
      {SymbolSet::Symbol, 0x72, 0x03C1},     // ρ
      {SymbolSet::Symbol, 0x6D, 0x03BC},     // μ
      {SymbolSet::Symbol, 0x2D, 0x2212},     // minus sign
      {SymbolSet::Symbol, 0xD7, 0x22C5},     // dot operator
      {SymbolSet::Symbol, 0xA5, 0x221E},     // infinity
      {SymbolSet::Symbol, 0x20, 0x0020},
      {SymbolSet::Symbol, 0x80, 0},          // unused
      {SymbolSet::Wingdings, 0x44, 0x1F44E},  // thumbs down, not a Greek letter
      {SymbolSet::Wingdings, 0x4A, 0x263A},  // smiling face
      {SymbolSet::Wingdings, 0xFC, 0x2714},  // check mark
      {SymbolSet::Wingdings, 0x81, 0x2460},  // circled digit one
      {SymbolSet::Wingdings, 0xFF, 0},       // the logo has no character
      {SymbolSet::Webdings, 0x61, 0x2714},   // check mark
      {SymbolSet::Webdings, 0xF6, 0x1F408},  // cat
      {SymbolSet::Webdings, 0x1F, 0},        // below the code page
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "set " << static_cast<int>(c.set) << " code " << int(c.code));
    EXPECT_EQ(SymbolToUnicode(c.set, c.code), c.expected);
  }
}

}  // namespace
}  // namespace fonts
