#include "printing/paper_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using printing::ClosestPaperNames;
using printing::PaperNumberFromName;

namespace {

TEST(PaperNames, NamesInAnyCaseAndSpellingGiveTheirNumber) {
  // text, number (0: no paper's name)
  const std::pair<const char*, int> kCases[] = {
      {"A4", 9}, {"a4", 9}, {"Letter", 1}, {"LETTER", 1}, {"legal", 5}, {"Tabloid", 3}, {"ledger", 4},
      {"executive", 7}, {"A3", 8}, {"a5", 11},
      // the qualifier may be left out; B4 is the JIS paper the table lists first, B4 (ISO) must be asked for
      {"B4", 12}, {"b4 (jis)", 12}, {"B4 (ISO)", 42}, {"b5", 13},
      // blanks and punctuation do not matter
      {"Letter Small", 2}, {"lettersmall", 2}, {"envelope #10", 20}, {"Envelope10", 20}, {"prc 32k(big)", 95},
      // a name that differs only in its qualifier is not taken for another
      {"prc32k", 94},
      // papers without a size of their own, and texts that are no name
      {"Reserved 48", 0}, {"A44", 0}, {"", 0}, {"  ", 0}, {"auto", 0}};
  for (const auto& [text, number] : kCases) {
    EXPECT_EQ(PaperNumberFromName(text), number) << text;
  }
  EXPECT_EQ(PaperNumberFromName(nullptr), 0);
}

TEST(PaperNames, TheNearestNamesOfAMisspeltName) {
  EXPECT_EQ(ClosestPaperNames("A44"), (std::vector<std::string>{"A4", "A3", "A5"}));
  EXPECT_EQ(ClosestPaperNames("Leter"), (std::vector<std::string>{"Letter", "Ledger"}));
  EXPECT_EQ(ClosestPaperNames("Tabliod"), (std::vector<std::string>{"Tabloid"}));
  EXPECT_TRUE(ClosestPaperNames("somethingelse entirely").empty());
}

}  // namespace
