/*
 * Turns the tessaly-spooler arguments into an AdminCommand, or into a UsageError naming the word
 * at fault and why. Two tables drive the parse: kOptions for the general options, and the
 * subcommand rows, which say whether a subcommand takes a name, which options it takes, and which
 * printer settings from PrinterSettingOptions it accepts. ReadAdminCommandLine answers help and
 * version first; ReadArguments then finds the subcommand by its first word, stores each option,
 * value and operand, and applies the checks that need the whole line. The same tables build
 * SubcommandSummaries and the help text.
 */
#include "app/spooler_admin/admin_command_line.h"

#include <algorithm>

#include "app/spooler_admin/printer_settings.h"

namespace spooler_admin {

namespace {

// Every general option; each subcommand row lists the ones it accepts, and --json is accepted by
// all of them.
enum class Option { json, user, yes, reset, paper, olderThan, dryRun, names };

struct OptionRow {
  const char* name;
  Option option;
  bool takesValue;
};

// Names are matched exactly, so no prefix or short form is accepted; takesValue decides whether a
// value is read from "=value" or from the next argument.
constexpr OptionRow kOptions[] = {
    {"--json", Option::json, false},        {"--user", Option::user, false},
    {"--yes", Option::yes, false},          {"--reset", Option::reset, false},
    {"--paper", Option::paper, true},       {"--older-than", Option::olderThan, true},
    {"--dry-run", Option::dryRun, false},   {"--names", Option::names, false},
};

// Which printer settings (printer_settings.h) a subcommand takes.
enum class Settings { none, whenAdding, all };

struct SubcommandRow {
  const char* name;
  Subcommand subcommand;
  bool takesName;
  std::vector<Option> options;  // besides --json, which every subcommand takes
  // Which printer settings the subcommand accepts besides its own options; none by default.
  Settings settings = Settings::none;
};

// Built on the first call and kept for the process; this order is also the order of
// SubcommandSummaries.
const std::vector<SubcommandRow>& Subcommands() {
  static const std::vector<SubcommandRow> rows = {
      {"printers", Subcommand::printers, false, {Option::names}},
      {"add-printer", Subcommand::addPrinter, true, {Option::paper}, Settings::whenAdding},
      {"set-printer", Subcommand::setPrinter, true, {}, Settings::all},
      {"delete-printer", Subcommand::deletePrinter, true, {}},
      {"forms", Subcommand::forms, false, {Option::user, Option::names}},
      {"papers", Subcommand::papers, false, {}},
      {"delete-form", Subcommand::deleteForm, true, {}},
      {"prune-forms", Subcommand::pruneForms, false, {Option::olderThan, Option::dryRun}},
      {"defaults", Subcommand::defaults, true, {Option::paper, Option::reset}},
      {"status", Subcommand::status, false, {}},
      {"start", Subcommand::start, false, {}},
      {"stop", Subcommand::stop, false, {}},
      {"reset", Subcommand::reset, false, {Option::yes}},
      {"help", Subcommand::help, false, {}},
  };
  return rows;
}

// Null when the name is no general option, so the caller can try it as a printer setting next.
const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& row : kOptions) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

bool TakesSetting(const SubcommandRow& sub, const PrinterSettingOption& setting) {
  return sub.settings == Settings::all || (sub.settings == Settings::whenAdding && setting.whenAdding);
}

// Always false, so a caller can end with "return Fail(...)"; error is written through and must not
// be null.
bool Fail(UsageError* error, std::string subject, std::string message) {
  *error = UsageError{std::move(subject), std::move(message)};
  return false;
}

bool NotAnOption(UsageError* error, const std::string& name, const SubcommandRow& sub) {
  return Fail(error, name, std::string("not an option of '") + sub.name + "'");
}

// Stores one option of the subcommand; false (error set) when it does not belong there or is given twice.
bool Store(AdminCommand& command, const SubcommandRow& sub, const OptionRow& row, const std::string& value,
           UsageError* error) {
  // --json passes for every subcommand; any other option must be in the row's list.
  bool allowed = row.option == Option::json ||
                 std::find(sub.options.begin(), sub.options.end(), row.option) != sub.options.end();
  if (!allowed) return NotAnOption(error, row.name, sub);
  // Value options may be given only once: a second --paper is refused even with the same value,
  // while a repeated flag is simply set again.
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
    case Option::dryRun: command.dryRun = true; return true;
    case Option::names: command.names = true; return true;
    case Option::paper: return set(command.paper);
    case Option::olderThan: return set(command.olderThan);
  }
  return false;
}

bool StoreSetting(AdminCommand& command, const SubcommandRow& sub, const PrinterSettingOption& setting,
                  const std::string& value, UsageError* error) {
  // SettingText compares by name, so "--dpi 300 --dpi 600" fails on the second; accepted settings
  // keep the order they were given.
  if (!TakesSetting(sub, setting)) return NotAnOption(error, setting.name, sub);
  if (SettingText(command, setting.name)) return Fail(error, setting.name, "given twice");
  command.settings.emplace_back(setting.name, value);
  return true;
}

// The options of a subcommand that changes printer settings, as "--dpi, --margins, --comment or --rename".
std::string SettingList(const SubcommandRow& sub) {
  std::vector<std::string> names;
  for (const PrinterSettingOption& setting : PrinterSettingOptions()) {
    if (TakesSetting(sub, setting)) names.push_back(setting.name);
  }
  std::string list;
  // Example: three names --dpi, --margins, --comment give "--dpi, --margins or --comment"; one
  // name is returned alone, none gives "".
  for (size_t i = 0; i < names.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return list;
}

// args must not be empty; ReadAdminCommandLine returns before calling this when it is.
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
    // Only the first "--" ends the options; after it every word, even one starting with "-", is
    // taken as the operand.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" has size 1, so it falls through to the operand branch. For "--paper=A4" the name
    // is "--paper" and the value "A4".
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      size_t equals = arg.find('=');
      std::string name = arg.substr(0, equals);
      const OptionRow* row = FindOption(name);
      // General options are looked up first, so a printer setting with the same name as one of
      // them would never be found.
      const PrinterSettingOption* setting = row ? nullptr : FindPrinterSetting(name);
      if (!row && !setting) return Fail(error, name, "unknown option");
      std::string value;
      // Without "=", the next argument is taken as the value whatever it is: "--paper --json"
      // stores "--json" as the paper.
      if (setting || row->takesValue) {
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
      if (setting ? !StoreSetting(command, *sub, *setting, value, error) : !Store(command, *sub, *row, value, error)) {
        return false;
      }
      continue;
    }
    // A subcommand takes at most one operand; a second one, or any operand for a subcommand
    // without a name, is refused.
    if (!sub->takesName || haveName) return Fail(error, arg, std::string("unexpected argument to '") + sub->name + "'");
    command.operand = arg;
    haveName = true;
  }
  // These checks run after the whole list, so the order in which options are given makes no
  // difference to them.
  if (sub->takesName && !haveName) {
    const char* what = sub->subcommand == Subcommand::deleteForm ? "a form name" : "a printer name";
    return Fail(error, sub->name, std::string("needs ") + what);
  }
  if (command.resetDefaults && command.paper) return Fail(error, "--reset", "cannot be given with --paper");
  // set-printer with no setting would change nothing, so it is refused with the list of settings
  // it accepts.
  if (sub->subcommand == Subcommand::setPrinter && command.settings.empty()) {
    return Fail(error, sub->name, "nothing to change: give " + SettingList(*sub));
  }
  return true;
}

// Reverse lookup in kOptions; "" for an option not in the table.
std::string OptionName(Option option) {
  for (const OptionRow& row : kOptions) {
    if (row.option == option) return row.name;
  }
  return "";
}

// "      --dpi N                 resolution ...": an option line of the help text.
std::string HelpLine(const std::string& option, const std::string& help) {
  std::string line = "      " + option;
  // Pads the option to column 30, with at least one space: "      --paper PAPER" is 19 characters
  // and is widened to 30, while an option of 29 characters or more gets a single space.
  line.resize(std::max<size_t>(line.size() + 1, 30), ' ');
  return line + help + "\n";
}

}  // namespace

// The first setting stored under that name, or null when it was not given.
const std::string* SettingText(const AdminCommand& command, const std::string& option) {
  for (const auto& [name, text] : command.settings) {
    if (name == option) return &text;
  }
  return nullptr;
}

std::vector<SubcommandSummary> SubcommandSummaries() {
  std::vector<SubcommandSummary> summaries;
  for (const SubcommandRow& row : Subcommands()) {
    SubcommandSummary summary{row.name, row.takesName, {}};
    // The row's own options come first, in row order, then the settings it takes; --json, which
    // every subcommand takes, is not listed.
    for (Option option : row.options) summary.options.push_back(OptionName(option));
    for (const PrinterSettingOption& setting : PrinterSettingOptions()) {
      if (TakesSetting(row, setting)) summary.options.push_back(setting.name);
    }
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

// A plain scan that stops at "--", so it answers even for a command line that ReadAdminCommandLine
// refuses.
bool AsksForJson(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--json") return true;
  }
  return false;
}

std::optional<AdminCommand> ReadAdminCommandLine(const std::vector<std::string>& args, UsageError* error) {
  AdminCommand command;
  if (args.empty()) return command;  // help
  // --help or -h anywhere before "--" wins over everything else, even an unknown command word.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return command;
  }
  // --version counts only as the sole argument; "--version --json" goes to ReadArguments and is
  // refused as an unknown command.
  if (args.size() == 1 && args[0] == "--version") {
    command.subcommand = Subcommand::version;
    return command;
  }
  if (!ReadArguments(args, command, error)) return std::nullopt;
  return command;
}

const std::string& AdminHelpText() {
  // Built once, on the first call, from the settings table, so the settings it lists match those
  // the parser accepts.
  static const std::string text = [] {
    std::string adding;
    std::string changing;
    std::string shared;
    for (const PrinterSettingOption& setting : PrinterSettingOptions()) {
      std::string option = std::string(setting.name) + " " + setting.valueName;
      // Settings marked whenAdding are listed under add-printer and named together under
      // set-printer as "as for add-printer"; the others appear only under set-printer.
      if (setting.whenAdding) {
        adding += HelpLine(option, setting.help);
        shared += (shared.empty() ? "" : ", ") + std::string(setting.name);
      } else {
        changing += HelpLine(option, setting.help);
      }
    }
    return "Usage: tessaly-spooler <command> [options]\n"
           "Manages the printers, paper forms and defaults of Tessaly's print spooler.\n"
           "\n"
           "Commands:\n"
           "  printers                    list the printers with driver, port, resolution, margins and paper\n"
           "      --names                 only their names, each ended by a NUL byte (for scripts)\n"
           "  add-printer NAME            add an XPS printer that 'tessaly -printer NAME' prints to\n" +
           adding +
           HelpLine("--paper PAPER", "default paper (default: A4, or Letter per /etc/papersize)") +
           "  set-printer NAME            change a printer in one step; give what changes:\n" +
           HelpLine(shared, "as for add-printer") + changing +
           "  delete-printer NAME         remove a printer (the built-in one can only be reset)\n"
           "  forms [--user] [--names]    list the paper forms (--user: only those added by users and runs)\n"
           "  papers                      list the standard paper numbers that -paper takes, with their sizes\n"
           "  delete-form NAME            remove a user form\n"
           "  prune-forms                 remove the per-page forms of earlier runs that no default uses\n"
           "      --older-than SECONDS    only forms added at least this long ago (default 60)\n"
           "      --dry-run               only say what would be removed and kept\n"
           "  defaults NAME               show a printer's default paper and the current user's own\n"
           "      --paper PAPER           set the printer's default paper\n"
           "      --reset                 set the printer's defaults back to the driver's\n"
           "  status | start | stop       the state of the spooler service, start it, stop it\n"
           "  reset [--yes]               take the spooler back to a fresh state home (asks on a terminal)\n"
           "\n"
           "PAPER is what 'tessaly -paper' takes (a standard paper number such as 9, or a size such as 8.5x11in,\n"
           "210x297mm or 612x792pt) or the name of a form such as A4 or Letter.\n"
           "Every command takes --json for output a script reads, failures included. Printer and form names\n"
           "ignore letter case.\n";
  }();
  return text;
}

}  // namespace spooler_admin
