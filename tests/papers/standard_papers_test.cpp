/*
 * Checks the standard paper table against itself, against lookups by number and by name, and
 * against the documentation users read. DocRow rebuilds each table row in the documentation's
 * format, so the last test compares the two line for line and in order.
 */
#include "winapi/papers/standard_papers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <cctype>

#include "tests/support/temp_dir.h"

namespace {

// Formats tenths of a millimetre as millimetres with one decimal; for example, 2159 gives 215.9.
std::string Millimetres(int tenths) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d", tenths / 10, tenths % 10);
  return text;
}

// The row the documentation shows for one paper.
std::string DocRow(const StandardPaper& paper) {
  std::ostringstream row;
  row << "| " << paper.number << " | " << paper.name << " | ";
  if (HasFixedSize(paper)) {
    row << Millimetres(paper.widthTenthsMm) << " | " << Millimetres(paper.lengthTenthsMm) << " |";
  } else {
    row << "no fixed size | no fixed size |";
  }
  return row.str();
}

TEST(StandardPapers, CoverEveryNumberOnceWithUniqueNames) {
  auto papers = StandardPapers();
  // The numbers run from 1 to 118 without gaps, so paper i sits at index i - 1.
  ASSERT_EQ(papers.size(), 118u);
  std::set<std::string> lowerNames;
  for (size_t i = 0; i < papers.size(); ++i) {
    const StandardPaper& paper = papers[i];
    SCOPED_TRACE(paper.name);
    EXPECT_EQ(paper.number, static_cast<int>(i) + 1);
    std::string lower = paper.name;
    // Names are compared lowercased, because lookup by name ignores case. The cast keeps bytes
    // above 127 from reaching tolower as negative values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(lowerNames.insert(lower).second) << "duplicate name";
    // Only the two reserved numbers lack a fixed size.
    bool reserved = paper.number == DMPAPER_RESERVED_48 || paper.number == DMPAPER_RESERVED_49;
    EXPECT_EQ(HasFixedSize(paper), !reserved);
    // A DEVMODEA carries the sizes in SHORT members.
    EXPECT_LE(paper.widthTenthsMm, 32767);
    EXPECT_LE(paper.lengthTenthsMm, 32767);
  }
}

TEST(StandardPapers, LookupByNumberAndName) {
  // Columns: row name, number looked up, name looked up, expected number (0: none), width, length.
  struct Case {
    const char* name;
    int number;
    const char* paperName;
    int expectNumber;
    int width;
    int length;
  };
  const Case kCases[] = {
      {"letter", DMPAPER_LETTER, "Letter", 1, 2159, 2794},
      {"a4", DMPAPER_A4, "A4", 9, 2100, 2970},
      {"a4 lower case", DMPAPER_A4, "a4", 9, 2100, 2970},
      {"legal", DMPAPER_LEGAL, "LEGAL", 5, 2159, 3556},
      {"ledger is landscape", DMPAPER_LEDGER, "Ledger", 4, 4318, 2794},
      {"envelope #10", DMPAPER_ENV_10, "envelope #10", 20, 1048, 2413},
      {"envelope dl", DMPAPER_ENV_DL, "Envelope DL", 27, 1100, 2200},
      {"a3 rotated", DMPAPER_A3_ROTATED, "A3 Rotated", 76, 4200, 2970},
      {"b5 jis", DMPAPER_B5, "B5 (JIS)", 13, 1820, 2570},
      {"last number", DMPAPER_PENV_10_ROTATED, "PRC Envelope #10 Rotated", 118, 4580, 3240},
      {"reserved has no size", DMPAPER_RESERVED_48, "Reserved 48", 48, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const StandardPaper* byNumber = FindStandardPaper(c.number);
    const StandardPaper* byName = FindStandardPaperByName(c.paperName);
    ASSERT_NE(byNumber, nullptr);
    // Both lookups return pointers into the same table, so equal pointers show the name found the
    // same paper as the number, whatever the name's letter case.
    EXPECT_EQ(byNumber, byName);
    EXPECT_EQ(byNumber->number, c.expectNumber);
    EXPECT_EQ(byNumber->widthTenthsMm, c.width);
    EXPECT_EQ(byNumber->lengthTenthsMm, c.length);
  }
}

TEST(StandardPapers, UnknownNumbersAndNamesFindNothing) {
  // 0 and -1 lie below the table and 119 is one past its last number; DMPAPER_USER and 32767 find
  // nothing either.
  for (int number : {0, -1, 119, int{DMPAPER_USER}, 32767}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(FindStandardPaper(number), nullptr);
  }
  // A name must match whole: a trailing blank, a prefix or an extra letter finds nothing, and so
  // does an empty name.
  for (const char* name : {"", "A4 ", "A", "A44", "Letter Smal"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FindStandardPaperByName(name), nullptr);
  }
  EXPECT_EQ(FindStandardPaperByName(nullptr), nullptr);
}

// docs/paper-sizes.md is what users read; it must show exactly this table, row for row, in order.
TEST(StandardPapers, DocumentationMatchesTable) {
  std::string doc = testsupport::ReadWholeFile(TESSALY_SOURCE_ROOT "/docs/paper-sizes.md");
  ASSERT_FALSE(doc.empty()) << "docs/paper-sizes.md is missing";
  std::istringstream lines(doc);
  std::string line;
  std::vector<std::string> docRows;
  while (std::getline(lines, line)) {
    // Table rows are the lines that start with a bar and a blank followed by a digit, so headings
    // and separator lines are skipped.
    if (line.size() > 2 && line[0] == '|' && line[2] >= '0' && line[2] <= '9') docRows.push_back(line);
  }
  auto papers = StandardPapers();
  ASSERT_EQ(docRows.size(), papers.size());
  for (size_t i = 0; i < papers.size(); ++i) EXPECT_EQ(docRows[i], DocRow(papers[i]));
}

}  // namespace
