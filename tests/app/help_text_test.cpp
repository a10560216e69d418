#include "app/help_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/option_table.h"
#include "tests/app/expected_help.h"
#include "tests/support/temp_dir.h"

using app::MakeOptionTable;
using app::OptionTable;
using app::PrintHelp;
using app::RunSettings;
using app::kOptionCount;
using app::kPaperReferenceAddress;

namespace {

TEST(HelpText, LaidOutExactlyWithUsageOnStandardError) {
  RunSettings settings{};
  OptionTable table = MakeOptionTable(settings);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  PrintHelp("tessaly", table.data(), stdout, stderr);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, kExpectedHelpOut);
  EXPECT_EQ(err, kExpectedUsage);

  // Independently of the literal above: every option line puts its ": " in column 25.
  std::istringstream lines(err);
  std::string line;
  int optionLines = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("  -", 0) != 0) continue;
    ++optionLines;
    EXPECT_EQ(line.find(": "), 25u) << line;
  }
  EXPECT_EQ(optionLines, kOptionCount);
}

// Help line 9 names the table of standard paper numbers, which must exist where it says and be that table.
TEST(HelpText, PaperReferenceLinePointsAtThePaperTable) {
  std::string expectedLine = std::string("   ") + kPaperReferenceAddress + "\n";
  std::string help = kExpectedHelpOut;
  EXPECT_NE(help.find("standard papers:\n" + expectedLine), std::string::npos);
  std::string doc = testsupport::ReadWholeFile(std::string(TESSALY_SOURCE_ROOT "/") + kPaperReferenceAddress);
  ASSERT_FALSE(doc.empty()) << kPaperReferenceAddress << " is missing";
  EXPECT_NE(doc.find("| 9 | A4 | 210.0 | 297.0 |"), std::string::npos);
}

// README's option list is the usage block users would see; keep it the same text.
TEST(HelpText, ReadmeShowsTheUsageBlock) {
  std::string readme = testsupport::ReadWholeFile(TESSALY_SOURCE_ROOT "/README.md");
  ASSERT_FALSE(readme.empty());
  EXPECT_NE(readme.find(kExpectedUsage), std::string::npos);
}

}  // namespace
