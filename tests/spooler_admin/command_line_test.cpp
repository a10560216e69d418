/*
 * Tests how the admin tool reads its arguments. ReadAdminCommandLine returns a command holding the
 * subcommand, one operand, the ordered settings, the paper and the JSON flag. On failure it
 * returns nothing and fills UsageError with the offending argument as its subject and a non-empty
 * message. SettingText looks up one setting's value. AsksForJson scans the arguments apart from
 * any full parse.
 */
#include <gtest/gtest.h>

#include "app/spooler_admin/admin_command_line.h"

namespace spooler_admin {
namespace {

TEST(AdminCommandLine, ReadsSubcommandsNamesAndOptionsInAnyOrder) {
  UsageError error;
  // Options, their values and the operand may come in any order. Both "--dpi=300" and "--paper A4"
  // forms are accepted.
  auto command = ReadAdminCommandLine({"add-printer", "--dpi=300", "Office", "--paper", "A4", "--json"}, &error);
  ASSERT_TRUE(command) << error.subject << ": " << error.message;
  EXPECT_EQ(command->subcommand, Subcommand::addPrinter);
  EXPECT_EQ(command->operand, "Office");
  ASSERT_TRUE(SettingText(*command, "--dpi"));
  EXPECT_EQ(*SettingText(*command, "--dpi"), "300");
  // The paper goes into its own field, not into settings.
  EXPECT_EQ(command->paper, "A4");
  EXPECT_TRUE(command->json);
  EXPECT_FALSE(SettingText(*command, "--margins"));

  command = ReadAdminCommandLine({"set-printer", "--rename=New", "Old", "--comment", "", "--dpi", "300"}, &error);
  ASSERT_TRUE(command) << error.subject << ": " << error.message;
  EXPECT_EQ(command->subcommand, Subcommand::setPrinter);
  EXPECT_EQ(command->operand, "Old");
  using Setting = std::pair<std::string, std::string>;
  // Settings keep the order given. An empty value is kept as a real change.
  EXPECT_EQ(command->settings, (std::vector<Setting>{{"--rename", "New"}, {"--comment", ""}, {"--dpi", "300"}}))
      << "in the order given; an empty comment is a change too";

  // Everything after "--" is an operand, even a leading "--".
  command = ReadAdminCommandLine({"delete-printer", "--", "--odd name"}, &error);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->operand, "--odd name") << "'--' ends the options";

  // The word after an option is its value even if it looks like an option. So "--json" here is a
  // comment, and json stays false.
  command = ReadAdminCommandLine({"add-printer", "X", "--comment", "--json"}, &error);
  ASSERT_TRUE(command);
  ASSERT_TRUE(SettingText(*command, "--comment"));
  EXPECT_EQ(*SettingText(*command, "--comment"), "--json") << "an option's value is taken as it is";
  EXPECT_FALSE(command->json);

  // No arguments, "--help", "-h" after a subcommand, and the word "help" all read as the help
  // subcommand.
  for (const std::vector<std::string>& help : {std::vector<std::string>{}, {"--help"}, {"defaults", "-h"}, {"help"}}) {
    command = ReadAdminCommandLine(help, &error);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->subcommand, Subcommand::help);
  }
  command = ReadAdminCommandLine({"--version"}, &error);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->subcommand, Subcommand::version);
}

TEST(AdminCommandLine, RefusesWhatDoesNotBelong) {
  struct Case {
    std::vector<std::string> args;
    std::string subject;
  };
  // Each case is refused: extra or missing operands, an option with no value, an option given
  // twice in either form, an option this subcommand does not take, and set-printer with nothing to
  // change. The subject names the argument at fault.
  const Case kCases[] = {
      {{"--version", "printers"}, "--version"},
      {{"list"}, "list"},
      {{"defaults"}, "defaults"},
      {{"forms", "A4"}, "A4"},
      {{"delete-form", "A", "B"}, "B"},
      {{"reset", "--user"}, "--user"},
      {{"add-printer", "X", "--paper"}, "--paper"},
      {{"add-printer", "X", "--comment=a", "--comment", "b"}, "--comment"},
      {{"status", "--yes"}, "--yes"},
      {{"defaults", "X", "--reset", "--paper", "9"}, "--reset"},
      {{"set-printer", "X"}, "set-printer"},
      {{"set-printer", "X", "--paper", "9"}, "--paper"},
      {{"set-printer", "X", "--rename", "A", "--rename=B"}, "--rename"},
      {{"add-printer", "X", "--rename", "Y"}, "--rename"},
      {{"printers", "--dry-run"}, "--dry-run"},
      {{"delete-form", "--names", "X"}, "--names"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    UsageError error;
    EXPECT_FALSE(ReadAdminCommandLine(c.args, &error));
    EXPECT_EQ(error.subject, c.subject);
    EXPECT_FALSE(error.message.empty());
  }
}

// Only an exact "--json" before any "--" counts. The scan answers even for a line that
// ReadAdminCommandLine would refuse.
TEST(AdminCommandLine, JsonIsAskedForBeforeAnyDoubleDash) {
  EXPECT_TRUE(AsksForJson({"printers", "--json"}));
  EXPECT_TRUE(AsksForJson({"frobnicate", "--json"})) << "also when the command line does not read";
  EXPECT_FALSE(AsksForJson({"defaults", "--", "--json"})) << "a printer named --json";
  EXPECT_FALSE(AsksForJson({"printers", "--json=yes"}));
}

}  // namespace
}  // namespace spooler_admin
