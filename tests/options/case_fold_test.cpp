#include "options/case_fold.h"

#include <gtest/gtest.h>

namespace {

TEST(CaseFold, EveryScriptsLettersFoldAndOthersStay) {
  // code point, its simple case folding
  struct Case {
    char32_t from;
    char32_t to;
  };
  const Case kCases[] = {
      {U'A', U'a'},          {U'a', U'a'},           {U'Z', U'z'},         {U'@', U'@'},   {U'[', U'['},
      {U'Ü', U'ü'},          {U'Ï', U'ï'},           {U'ß', U'ß'},         // full folding only ("ss")
      {U'ẞ', U'ß'},          // capital sharp s: the S row
      {U'µ', U'μ'},          {U'Σ', U'σ'},           {U'ς', U'σ'},         // final sigma
      {U'Ā', U'ā'},          {U'ā', U'ā'},           // alternating capital and small: stride 2
      {U'Ж', U'ж'},          {U'Ѐ', U'ѐ'},           {U'Ա', U'ա'},         {U'Ⴀ', U'ⴀ'},
      {U'ᾈ', U'ᾀ'},          // Greek with prosgegrammeni: S row
      {U'İ', U'İ'},          // Turkic dotted I: no simple folding
      {U'Ａ', U'ａ'},        {U'𐐀', U'𐐨'},          {U'𞤀', U'𞤢'},         {U'Ꭰ', U'Ꭰ'},   {U'ꭰ', U'Ꭰ'},  // Cherokee
      {U'中', U'中'},        {0x10FFFF, 0x10FFFF},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<unsigned>(c.from));
    EXPECT_EQ(options::FoldCase(c.from), c.to);
    EXPECT_EQ(options::FoldCase(c.to), c.to) << "folding is idempotent";
  }
}

TEST(CaseFold, TextsEqualIgnoringCase) {
  EXPECT_TRUE(options::EqualIgnoringCase("ünï", "ÜNÏ"));
  EXPECT_TRUE(options::EqualIgnoringCase("Microsoft XPS Document Writer", "MICROSOFT xps document writer"));
  EXPECT_TRUE(options::EqualIgnoringCase("ΣΊΣΥΦΟΣ", "σίσυφος"));
  EXPECT_FALSE(options::EqualIgnoringCase("Straße", "STRASSE")) << "one-to-many folding is left out";
  EXPECT_FALSE(options::EqualIgnoringCase("Office", "Office "));
  EXPECT_FALSE(options::EqualIgnoringCase("a\xff", "a\xfe")) << "bytes that are not UTF-8 stay themselves";
  EXPECT_EQ(options::FoldCaseUtf8("Ünï ÀB"), "ünï àb");
  EXPECT_EQ(options::FoldCaseUtf8("A\xff" "B\xc3"), "a\xff" "b\xc3");
}

}  // namespace
