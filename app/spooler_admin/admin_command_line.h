#pragma once
// The command line of tessaly-spooler: one subcommand, the printer or form it names, and its options.
#include <optional>
#include <string>
#include <vector>

namespace spooler_admin {

enum class Subcommand {
  printers,
  addPrinter,
  deletePrinter,
  forms,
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
  std::optional<std::string> dpi;
  std::optional<std::string> paper;
  std::optional<std::string> margins;
  std::optional<std::string> comment;
  std::optional<std::string> olderThan;  // prune-forms --older-than SECONDS
};

// What was wrong with the command line: the argument concerned and what is wrong with it.
struct UsageError {
  std::string subject;
  std::string message;
};

// Reads the arguments after the program name. Options take their value as the next argument or after '='
// (--dpi 300, --dpi=300) and may stand before or after the operand; "--" ends the options. --help or -h
// anywhere asks for the help text. Nothing on failure, with *error set.
std::optional<AdminCommand> ReadAdminCommandLine(const std::vector<std::string>& args, UsageError* error);

// The help text, ending with a line break.
const char* AdminHelpText();

}  // namespace spooler_admin
