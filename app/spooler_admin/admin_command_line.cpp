#include "app/spooler_admin/admin_command_line.h"

#include <algorithm>

namespace spooler_admin {

namespace {

enum class Option { json, user, yes, reset, dpi, paper, margins, comment, olderThan };

struct OptionRow {
  const char* name;
  Option option;
  bool takesValue;
};

constexpr OptionRow kOptions[] = {
    {"--json", Option::json, false},   {"--user", Option::user, false},      {"--yes", Option::yes, false},
    {"--reset", Option::reset, false}, {"--dpi", Option::dpi, true},         {"--paper", Option::paper, true},
    {"--margins", Option::margins, true}, {"--comment", Option::comment, true},
    {"--older-than", Option::olderThan, true},
};

struct SubcommandRow {
  const char* name;
  Subcommand subcommand;
  bool takesName;
  std::vector<Option> options;  // besides --json, which every subcommand takes
};

const std::vector<SubcommandRow>& Subcommands() {
  static const std::vector<SubcommandRow> rows = {
      {"printers", Subcommand::printers, false, {}},
      {"add-printer", Subcommand::addPrinter, true, {Option::dpi, Option::paper, Option::margins, Option::comment}},
      {"delete-printer", Subcommand::deletePrinter, true, {}},
      {"forms", Subcommand::forms, false, {Option::user}},
      {"delete-form", Subcommand::deleteForm, true, {}},
      {"prune-forms", Subcommand::pruneForms, false, {Option::olderThan}},
      {"defaults", Subcommand::defaults, true, {Option::paper, Option::reset}},
      {"status", Subcommand::status, false, {}},
      {"start", Subcommand::start, false, {}},
      {"stop", Subcommand::stop, false, {}},
      {"reset", Subcommand::reset, false, {Option::yes}},
      {"help", Subcommand::help, false, {}},
  };
  return rows;
}

const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& row : kOptions) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

bool Fail(UsageError* error, std::string subject, std::string message) {
  *error = UsageError{std::move(subject), std::move(message)};
  return false;
}

// Stores one option of the subcommand; false (error set) when it does not belong there or is given twice.
bool Store(AdminCommand& command, const SubcommandRow& sub, const OptionRow& row, const std::string& value,
           UsageError* error) {
  bool allowed = row.option == Option::json ||
                 std::find(sub.options.begin(), sub.options.end(), row.option) != sub.options.end();
  if (!allowed) return Fail(error, row.name, std::string("not an option of '") + sub.name + "'");
  auto set = [&](std::optional<std::string>& place) {
    if (place) return Fail(error, row.name, "given twice");
    place = value;
    return true;
  };
  switch (row.option) {
    case Option::json: command.json = true; return true;
    case Option::user: command.userForms = true; return true;
    case Option::yes: command.yes = true; return true;
    case Option::reset: command.resetDefaults = true; return true;
    case Option::dpi: return set(command.dpi);
    case Option::paper: return set(command.paper);
    case Option::margins: return set(command.margins);
    case Option::comment: return set(command.comment);
    case Option::olderThan: return set(command.olderThan);
  }
  return false;
}

bool ReadArguments(const std::vector<std::string>& args, AdminCommand& command, UsageError* error) {
  const std::string& word = args[0];
  auto sub = std::find_if(Subcommands().begin(), Subcommands().end(),
                          [&](const SubcommandRow& row) { return word == row.name; });
  if (sub == Subcommands().end()) return Fail(error, word, "unknown command; 'tessaly-spooler --help' lists them");
  command.subcommand = sub->subcommand;
  bool haveName = false;
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      size_t equals = arg.find('=');
      std::string name = arg.substr(0, equals);
      const OptionRow* row = FindOption(name);
      if (!row) return Fail(error, name, "unknown option");
      std::string value;
      if (row->takesValue) {
        if (equals != std::string::npos) {
          value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return Fail(error, name, "needs a value");
        }
      } else if (equals != std::string::npos) {
        return Fail(error, name, "takes no value");
      }
      if (!Store(command, *sub, *row, value, error)) return false;
      continue;
    }
    if (!sub->takesName || haveName) return Fail(error, arg, std::string("unexpected argument to '") + sub->name + "'");
    command.operand = arg;
    haveName = true;
  }
  if (sub->takesName && !haveName) {
    const char* what = sub->subcommand == Subcommand::deleteForm ? "a form name" : "a printer name";
    return Fail(error, sub->name, std::string("needs ") + what);
  }
  if (command.resetDefaults && command.paper) return Fail(error, "--reset", "cannot be given with --paper");
  return true;
}

}  // namespace

std::optional<AdminCommand> ReadAdminCommandLine(const std::vector<std::string>& args, UsageError* error) {
  AdminCommand command;
  if (args.empty()) return command;  // help
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return command;
  }
  if (args.size() == 1 && args[0] == "--version") {
    command.subcommand = Subcommand::version;
    return command;
  }
  if (!ReadArguments(args, command, error)) return std::nullopt;
  return command;
}

const char* AdminHelpText() {
  return "Usage: tessaly-spooler <command> [options]\n"
         "Manages the printers, paper forms and defaults of Tessaly's print spooler.\n"
         "\n"
         "Commands:\n"
         "  printers                    list the printers with driver, port, resolution, margins and paper\n"
         "  add-printer NAME            add an XPS printer that 'tessaly -printer NAME' prints to\n"
         "      --dpi N                 resolution in dots per inch, 72 to 2400 (default 600)\n"
         "      --paper PAPER           default paper (default: A4, or Letter per /etc/papersize)\n"
         "      --margins L,T,R,B       unprintable margins with units, e.g. 0.25in or 5mm,5mm,5mm,10mm\n"
         "      --comment TEXT          a description\n"
         "  delete-printer NAME         remove a printer (the built-in one can only be reset)\n"
         "  forms [--user]              list the paper forms (--user: only those added by users and runs)\n"
         "  delete-form NAME            remove a user form\n"
         "  prune-forms                 remove the per-page forms of earlier runs that no default uses\n"
         "      --older-than SECONDS    only forms added at least this long ago (default 60)\n"
         "  defaults NAME               show a printer's default paper and the current user's own\n"
         "      --paper PAPER           set the printer's default paper\n"
         "      --reset                 set the printer's defaults back to the driver's\n"
         "  status | start | stop       the state of the spooler service, start it, stop it\n"
         "  reset [--yes]               take the spooler back to a fresh state home (asks first)\n"
         "\n"
         "PAPER is what 'tessaly -paper' takes (a standard paper number such as 9, or a size such as 8.5x11in,\n"
         "210x297mm or 612x792pt) or the name of a form such as A4 or Letter.\n"
         "Every command takes --json for output a script reads. Printer and form names ignore letter case.\n";
}

}  // namespace spooler_admin
