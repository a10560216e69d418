// tessaly-batch's manual page, bash completion and usage text are written by hand; these tests hold them to
// the command and option table the command line is read with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/batch/batch_command_line.h"
#include "tests/support/manual_text.h"
#include "tests/support/temp_dir.h"

namespace batch {
namespace {

using testsupport::Section;
using testsupport::Shown;
using testsupport::TaggedHeadings;
using testsupport::Words;

// TESSALY_SOURCE_ROOT is joined to "/" as adjacent string literals. The tests below treat an empty
// read as a missing file.
std::string SourceFile(const std::string& relative) {
  return testsupport::ReadWholeFile(TESSALY_SOURCE_ROOT "/" + relative);
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  // Joins with single spaces, so a heading's words compare equal however the page spaces them.
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

TEST(BatchManualPage, ListsEveryCommandOptionAndExitStatusInTheTablesOrder) {
  const std::string page = SourceFile("docs/tessaly-batch.1");
  ASSERT_FALSE(page.empty()) << "docs/tessaly-batch.1 is missing";
  std::vector<std::string> commands;
  // The command headings must match kBatchCommands in number and order, not merely as a set.
  for (const std::string& heading : TaggedHeadings(Section(page, "COMMANDS"))) commands.push_back(Shown(heading));
  EXPECT_EQ(commands, std::vector<std::string>(std::begin(kBatchCommands), std::end(kBatchCommands)));

  std::vector<std::string> headings, expected;
  for (const std::string& heading : TaggedHeadings(Section(page, "OPTIONS"))) headings.push_back(Joined(Words(Shown(heading))));
  for (const BatchOption& option : kBatchOptions) {
    // An option that takes a value is expected as its name, one space, and the value placeholder
    // from the table.
    expected.push_back(std::string(option.name) + (option.value ? std::string(" ") + option.value : ""));
  }
  EXPECT_EQ(headings, expected);
  EXPECT_EQ(TaggedHeadings(Section(page, "EXIT STATUS")), (std::vector<std::string>{".B 0", ".B 1", ".B 2"}));
}

TEST(BatchCompletion, OffersEachCommandsOptionsAsTheTableHasThem) {
  const std::string script = SourceFile("docs/tessaly-batch.bash-completion");
  ASSERT_FALSE(script.empty()) << "docs/tessaly-batch.bash-completion is missing";
  EXPECT_EQ(testsupport::CompletionList(script, "commands"),
            std::vector<std::string>(std::begin(kBatchCommands), std::end(kBatchCommands)));
  // kBits is indexed in step with kBatchCommands, so it relies on the table listing run, report
  // and slurm in that order.
  const unsigned kBits[] = {kRun, kReport, kSlurm};
  for (size_t c = 0; c < std::size(kBatchCommands); ++c) {
    SCOPED_TRACE(kBatchCommands[c]);
    std::vector<std::string> options;
    for (const BatchOption& option : kBatchOptions) {
      if (option.commands & kBits[c]) options.push_back(option.name);
    }
    // Each command's case in the script must list exactly the options whose command bits include
    // that command, in table order.
    EXPECT_EQ(testsupport::QuotedWordsAfter(script, std::string(kBatchCommands[c]) + ") options=\""), options);
    // The usage text names them too.
    for (const std::string& option : options) EXPECT_NE(std::string(BatchUsage()).find(option), std::string::npos);
  }
}

}  // namespace
}  // namespace batch
