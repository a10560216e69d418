#pragma once
// The command line of tessaly-spooler: one subcommand, the printer or form it names, and its options.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace spooler_admin {

enum class Subcommand {
  printers,
  addPrinter,
  setPrinter,
  deletePrinter,
  forms,
  papers,
  deleteForm,
  pruneForms,
  defaults,
  status,
  start,
  stop,
  reset,
  help,
  version,
};

struct AdminCommand {
  Subcommand subcommand = Subcommand::help;
  std::string operand;  // the printer or form name of the subcommands that take one
  bool json = false;
  bool userForms = false;      // forms --user
  bool yes = false;            // reset --yes
  bool resetDefaults = false;  // defaults --reset
  bool dryRun = false;         // prune-forms --dry-run
  bool names = false;          // printers --names, forms --names
  std::optional<std::string> paper;
  std::optional<std::string> olderThan;  // prune-forms --older-than SECONDS
  // The printer settings of add-printer and set-printer (printer_settings.h): option name and text, in the
  // order given.
  std::vector<std::pair<std::string, std::string>> settings;
};

// The text given for a printer setting option, or null.
const std::string* SettingText(const AdminCommand& command, const std::string& option);

// What the help text, the manual page and the completion say about each subcommand.
struct SubcommandSummary {
  const char* name;
  bool takesName;
  std::vector<std::string> options;  // besides --json
};
std::vector<SubcommandSummary> SubcommandSummaries();

// What was wrong with the command line: the argument concerned and what is wrong with it.
struct UsageError {
  std::string subject;
  std::string message;
};

// Reads the arguments after the program name. Options take their value as the next argument or after '='
// (--dpi 300, --dpi=300) and may stand before or after the operand; "--" ends the options. --help or -h
// anywhere asks for the help text. Nothing on failure, with *error set.
std::optional<AdminCommand> ReadAdminCommandLine(const std::vector<std::string>& args, UsageError* error);

// True when the arguments ask for JSON output (--json before any "--"), also when they do not read.
bool AsksForJson(const std::vector<std::string>& args);

// The help text, ending with a line break.
const std::string& AdminHelpText();

}  // namespace spooler_admin
