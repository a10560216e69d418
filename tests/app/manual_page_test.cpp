// The manual pages and the bash completions are written by hand; these tests hold them to the sources users
// see elsewhere (the option table behind the help text, tessaly-spooler's table of subcommands, the exit-code
// and watermark documents, the paper table), so that none of them can change without the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/option_table.h"
#include "app/spooler_admin/admin_command_line.h"
#include "printing/paper_names.h"
#include "tests/support/manual_text.h"
#include "tests/support/temp_dir.h"
#include "winapi/papers/standard_papers.h"

using app::MakeOptionTable;
using app::OptionTable;
using app::RunSettings;
using printing::PaperNumberFromName;
using testsupport::CompletionList;
using testsupport::Section;
using testsupport::Shown;
using testsupport::TableRows;
using testsupport::TaggedHeadings;
using testsupport::Words;

namespace {

// The root macro is a string literal, so it joins "/" at compile time before relative is appended.
// Callers treat an empty result as a missing file.
std::string SourceFile(const std::string& relative) {
  return testsupport::ReadWholeFile(TESSALY_SOURCE_ROOT "/" + relative);
}

TEST(ManualPage, ListsEveryOptionOfTheHelpTextInItsOrderStartingWithItsHelpLine) {
  const std::string page = SourceFile("docs/tessaly.1");
  ASSERT_FALSE(page.empty()) << "docs/tessaly.1 is missing";
  const std::vector<std::string> section = Section(page, "OPTIONS");
  std::vector<std::string> headings;
  std::vector<std::string> firstLines;
  // i + 2 < size guarantees that the heading line and the first description line after each ".TP"
  // exist; a ".TP" in the last two lines is ignored.
  for (size_t i = 0; i + 2 < section.size(); ++i) {
    if (section[i] != ".TP") continue;
    std::string heading;
    // The heading's words are rejoined with single spaces, so spacing in the page source does not
    // matter.
    for (const std::string& word : Words(Shown(section[i + 1]))) heading += (heading.empty() ? "" : " ") + word;
    headings.push_back(heading);
    firstLines.push_back(section[i + 2]);
  }

  RunSettings settings{};
  const OptionTable table = MakeOptionTable(settings);
  std::vector<std::string> expectedHeadings;
  for (const OptionSpec& option : table) {
    // The option table ends at an entry with a null name.
    if (option.name == nullptr) break;
    std::string heading = option.name;
    // For example "-width" becomes "-width int" and "-printer" becomes "-printer string"; flags
    // get no suffix.
    if (option.kind == OptionKind::String) heading += " string";
    if (option.kind == OptionKind::Int) heading += " int";
    expectedHeadings.push_back(heading);
    const size_t at = expectedHeadings.size() - 1;
    // Once the page has fewer entries than the table, the prefix checks stop, but headings are
    // still collected so the comparison below shows what is missing.
    if (at >= firstLines.size()) continue;
    const std::string help = option.help;
    const std::string helpLine = help.substr(0, help.find('\n'));
    // Only the first line of a multi-line help text must begin the description; rfind(x, 0) == 0
    // is a prefix test.
    EXPECT_EQ(firstLines[at].rfind(helpLine, 0), 0u) << option.name << ": " << firstLines[at];
  }
  EXPECT_EQ(headings, expectedHeadings);
}

TEST(ManualPage, ListsTheExitCodesOfTheExitCodeTableInItsOrder) {
  const std::string page = SourceFile("docs/tessaly.1");
  const std::vector<std::vector<std::string>> rows = TableRows(SourceFile("docs/exit-codes.md"), "Code");
  // Fewer than eight rows means the table was not found, not that codes were dropped.
  ASSERT_GE(rows.size(), 8u) << "the table of docs/exit-codes.md was not found";
  std::vector<std::string> expected;
  for (const std::vector<std::string>& row : rows) {
    const std::string& code = row[0];
    const std::string& seen = row[1];
    // Each row gives the page's expected tag line. A code shown as itself uses .B. A negative code
    // uses .BR: code -1 seen as 255 expects .BR 255 " (\-1)".
    if (code == seen) {
      expected.push_back(".B " + code);
    } else if (code[0] == '-') {
      expected.push_back(".BR " + seen + " \" (\\" + code + ")\"");
    } else {
      expected.push_back(".I " + code);  // a count, seen modulo 256
    }
  }
  EXPECT_EQ(TaggedHeadings(Section(page, "EXIT STATUS")), expected);
}

TEST(ManualPage, NamesEveryKeyOfTheWatermarkFile) {
  const std::string page = SourceFile("docs/tessaly.1");
  std::set<std::string> documented;
  for (const std::vector<std::string>& row : TableRows(SourceFile("docs/watermarks.md"), "Key")) {
    for (const std::string& word : Words(row[0])) {
      // Only words wrapped in backticks count as keys, with the backticks removed; a bare pair of
      // backticks is too short to count.
      if (word.size() > 2 && word.front() == '`' && word.back() == '`') {
        documented.insert(word.substr(1, word.size() - 2));
      }
    }
  }
  ASSERT_GE(documented.size(), 10u) << "the key table of docs/watermarks.md was not found";
  std::set<std::string> onThePage;
  // Both sides are sets, so order and repeats on the page do not matter here, unlike for the exit
  // codes.
  for (const std::string& heading : TaggedHeadings(Section(page, "WATERMARK FILE"))) {
    for (const std::string& word : Words(Shown(heading))) onThePage.insert(word);
  }
  EXPECT_EQ(onThePage, documented);
}

TEST(BashCompletion, OffersEveryOptionAndPaperNamesThatMinusPaperTakes) {
  const std::string script = SourceFile("docs/tessaly.bash-completion");
  ASSERT_FALSE(script.empty()) << "docs/tessaly.bash-completion is missing";

  RunSettings settings{};
  const OptionTable table = MakeOptionTable(settings);
  std::vector<std::string> options;
  for (const OptionSpec& option : table) {
    if (option.name != nullptr) options.push_back(option.name);
  }
  // These two are not in the option table but must follow it, in this order.
  options.push_back("--help");
  options.push_back("--version");
  EXPECT_EQ(CompletionList(script, "options"), options);

  const std::vector<std::string> papers = CompletionList(script, "papers");
  for (const std::string& name : papers) {
    // "auto" is the one offered word that need not be a paper name.
    EXPECT_TRUE(name == "auto" || PaperNumberFromName(name.c_str()) != 0) << name << " is no paper name";
  }
  // Every standard paper named in one word is offered.
  for (const StandardPaper& paper : StandardPapers()) {
    const std::string name = paper.name;
    // Papers without a fixed size, or whose names contain a space, are not required, since one
    // completion word cannot hold a space.
    if (!HasFixedSize(paper) || name.find(' ') != std::string::npos) continue;
    EXPECT_NE(std::find(papers.begin(), papers.end(), name), papers.end()) << name << " is not offered";
  }
}

// tessaly-spooler's subcommands as its command line reads them; "help" is the help text, not a command.
std::vector<spooler_admin::SubcommandSummary> SpoolerCommands() {
  // The usual remove_if/erase pair drops "help" wherever it sits in the list.
  std::vector<spooler_admin::SubcommandSummary> commands = spooler_admin::SubcommandSummaries();
  commands.erase(std::remove_if(commands.begin(), commands.end(),
                                [](const auto& command) { return std::string(command.name) == "help"; }),
                 commands.end());
  return commands;
}

TEST(SpoolerManualPage, DescribesEverySubcommandWithEachOfItsOptions) {
  const std::string page = SourceFile("docs/tessaly-spooler.1");
  ASSERT_FALSE(page.empty()) << "docs/tessaly-spooler.1 is missing";
  const std::vector<std::string> section = Section(page, "COMMANDS");
  std::set<std::string> headingWords;
  for (const std::string& heading : TaggedHeadings(section)) {
    for (const std::string& word : Words(Shown(heading))) headingWords.insert(word);
  }
  std::set<std::string> words;
  for (const std::string& line : section) {
    for (const std::string& word : Words(Shown(line))) {
      // "[--user]" and "(--json)" name an option too.
      std::string bare = word;
      // Semicolons are stripped as well, so an option that ends a sentence still counts.
      bare.erase(std::remove_if(bare.begin(), bare.end(), [](char c) { return c == '[' || c == ']' || c == '(' || c == ')' || c == ';'; }),
                 bare.end());
      words.insert(bare);
    }
  }
  for (const auto& command : SpoolerCommands()) {
    // Each subcommand needs a heading of its own. Its options may appear anywhere in the section,
    // not only under that heading.
    EXPECT_TRUE(headingWords.count(command.name)) << command.name << " has no paragraph of its own";
    for (const std::string& option : command.options) {
      EXPECT_TRUE(words.count(option)) << command.name << " " << option << " is not described";
    }
  }
}

TEST(SpoolerBashCompletion, OffersEverySubcommandAndItsOptions) {
  const std::string script = SourceFile("docs/tessaly-spooler.bash-completion");
  ASSERT_FALSE(script.empty()) << "docs/tessaly-spooler.bash-completion is missing";
  std::vector<std::string> names;
  for (const auto& command : SpoolerCommands()) {
    names.push_back(command.name);
    // The line "    add-printer) options+=" --paper --dpi ..." ;;" of the command, when it has options.
    const std::string start = "    " + std::string(command.name) + ") options+=\"";
    // A command without an options line gets an empty list, which passes only when it has no
    // options.
    const size_t at = script.find(start);
    std::vector<std::string> offered;
    if (at != std::string::npos) {
      const size_t begin = at + start.size();
      // The words run from just after the opening quote up to the next quote.
      offered = Words(script.substr(begin, script.find('"', begin) - begin));
    }
    std::vector<std::string> expected = command.options;
    // Sorting both lists lets the script offer options in any order; the command list below must
    // match in order.
    std::sort(offered.begin(), offered.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(offered, expected) << command.name;
  }
  EXPECT_EQ(CompletionList(script, "commands"), names);
}

}  // namespace
