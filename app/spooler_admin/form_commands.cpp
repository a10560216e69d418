// forms, papers, delete-form, prune-forms.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <vector>

#include "app/spooler_admin/admin_commands.h"
#include "app/spooler_admin/admin_report.h"
#include "app/spooler_admin/json_writer.h"
#include "app/spooler_admin/per_page_forms.h"
#include "app/spooler_admin/spooler_queries.h"
#include "winapi/kernel/last_error.h"
#include "winapi/papers/standard_papers.h"
#include "winapi/spooler/devmode_paper.h"
#include "winapi/spooler/form_pruning.h"

namespace spooler_admin {

namespace {

// Form names as the spooler compares them: ASCII letters without regard to case.
std::string FoldedName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

const DEVMODEA* AsDevMode(const std::vector<uint8_t>& bytes) {
  // Settings shorter than a DEVMODEA, including none at all, give null. Every caller treats null
  // as settings that select no form.
  return bytes.size() >= sizeof(DEVMODEA) ? reinterpret_cast<const DEVMODEA*>(bytes.data()) : nullptr;
}

// The form a printer's settings select by name, folded; empty when they select none.
std::string SelectedForm(const DEVMODEA* devMode) {
  // A form name in the settings counts only when DM_FORMNAME is set; otherwise the result is
  // empty, which FormsInUse later erases.
  if (!devMode || !(devMode->dmFields & DM_FORMNAME)) return "";
  return FoldedName(spooler::FormNameOf(*devMode));
}

// True when the settings reach their paper only through the form `folded` (they name it and hold no size or
// standard paper of their own), so removing the form would leave the printer without a paper.
bool DependsOnForm(const DEVMODEA* devMode, const std::string& folded) {
  return devMode && SelectedForm(devMode) == folded && !spooler::ResolvePaper(*devMode, nullptr);
}

// Why each form that a printer's defaults or the current user's own settings select is in use, by the
// form's folded name.
std::optional<std::map<std::string, std::string>> FormsInUse(DWORD* error) {
  // Printer defaults and per-user settings are both consulted, so a form stays in use while either
  // one selects it.
  auto printers = ListPrinters(error);
  if (!printers) return std::nullopt;
  std::map<std::string, std::string> used;
  for (const PrinterFacts& printer : *printers) {
    std::string quoted = "\"" + printer.name + "\"";
    // emplace keeps the first reason stored under a name. When several printers select the same
    // form, only the first printer met is reported.
    used.emplace(SelectedForm(AsDevMode(printer.devMode)), "the default paper of printer " + quoted);
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE handle = nullptr;
    // A printer that cannot be opened is skipped without setting *error; its defaults were already
    // recorded on the line above.
    if (!OpenPrinterA(printer.name.c_str(), &handle, &defaults)) continue;  // deleted meanwhile
    auto user = ReadUserSettings(handle);
    ClosePrinter(handle);
    if (user) used.emplace(SelectedForm(AsDevMode(*user)), "your own paper for printer " + quoted);
  }
  // Printers that select no form all add an entry under the empty name; this removes it.
  used.erase("");
  return used;
}

struct KeptForm {
  std::string name;
  std::string reason;
};

// "Removed 2 forms:" and the names, one a line, with the reason where one is given.
std::string FormBlock(const std::string& heading, const std::vector<KeptForm>& forms) {
  if (forms.empty()) return "";
  // One form gives "Removed 1 form:", two give "Removed 2 forms:". An empty list gives no text at
  // all, heading included.
  std::string text = heading + " " + std::to_string(forms.size()) + (forms.size() == 1 ? " form:\n" : " forms:\n");
  for (const KeptForm& form : forms) {
    text += "  " + Printable(form.name) + (form.reason.empty() ? "" : ": " + Printable(form.reason)) + "\n";
  }
  return text;
}

void FormsText(const std::vector<FormFacts>& forms) {
  // The name column is at least 4 wide and grows to the longest name, capped at 40. resize only
  // pads, so a longer name is shown whole and pushes its size to the right.
  size_t width = 4;
  for (const FormFacts& form : forms) width = std::max(width, std::min<size_t>(form.name.size(), 40));
  std::string text;
  for (const FormFacts& form : forms) {
    std::string name = Printable(form.name);
    name.resize(std::max(name.size(), width), ' ');
    // The width has no unit and the length carries " mm", e.g. "215.9 x 279.4 mm".
    text += name + "  " + ThousandthsText(form.widthMicrons) + " x " + MillimetreText(form.lengthMicrons) +
            (form.builtIn ? "  built-in\n" : "  user\n");
  }
  Say(text);
}

}  // namespace

int ListFormsCommand(const AdminCommand& command) {
  HANDLE printer = OpenFormsPrinter(PRINTER_ACCESS_USE);
  if (!printer) return Fail("forms", DescribeError(GetLastError()));
  auto forms = ListForms(printer);
  // The error is read before ClosePrinter, which may change it.
  DWORD error = GetLastError();
  ClosePrinter(printer);
  if (!forms) return Fail("forms", DescribeError(error));
  // --user removes the built-in forms before any output is chosen, so it applies to --names and
  // --json as well.
  if (command.userForms) {
    forms->erase(std::remove_if(forms->begin(), forms->end(), [](const FormFacts& f) { return f.builtIn; }),
                 forms->end());
  }
  // --names takes precedence over --json.
  if (command.names) {
    std::vector<std::string> names;
    for (const FormFacts& form : *forms) names.push_back(form.name);
    SayNames(names);
    return kExitSuccess;
  }
  if (!command.json) {
    FormsText(*forms);
    return kExitSuccess;
  }
  JsonWriter json;
  json.BeginObject().Key("forms").BeginArray();
  for (const FormFacts& form : *forms) {
    json.BeginObject().Key("name").String(form.name).Key("builtIn").Bool(form.builtIn);
    json.Key("widthMm").Thousandths(form.widthMicrons).Key("lengthMm").Thousandths(form.lengthMicrons).EndObject();
  }
  json.EndArray().EndObject();
  Say(json.text() + "\n");
  return kExitSuccess;
}

int ListPapersCommand(const AdminCommand& command) {
  // The numbers -paper takes, as the converter's paper table has them: no spooler is needed to read them.
  JsonWriter json;
  json.BeginObject().Key("papers").BeginArray();
  std::string text = "Number  Name                             Size\n";
  for (const StandardPaper& paper : StandardPapers()) {
    if (!HasFixedSize(paper)) continue;
    // The table gives tenths of a millimetre, and multiplying by 100 gives thousandths: 2159
    // becomes 215900, shown as "215.9".
    long width = paper.widthTenthsMm * 100L;
    long length = paper.lengthTenthsMm * 100L;
    json.BeginObject().Key("number").Int(paper.number).Key("name").String(paper.name);
    json.Key("widthMm").Thousandths(width).Key("lengthMm").Thousandths(length).EndObject();
    std::string number = std::to_string(paper.number);
    std::string name = paper.name;
    // Each column is padded to the header's width, and always leaves two spaces after the value:
    // number 9 becomes "9" followed by seven spaces.
    number.resize(std::max<size_t>(number.size() + 2, 8), ' ');
    name.resize(std::max<size_t>(name.size() + 2, 33), ' ');
    text += number + name + ThousandthsText(width) + " x " + MillimetreText(length) + "\n";
  }
  json.EndArray().EndObject();
  // Both forms are built in the loop, and only the one asked for is written.
  Say(command.json ? json.text() + "\n" : text);
  return kExitSuccess;
}

int DeleteFormCommand(const AdminCommand& command) {
  const std::string& name = command.operand;
  DWORD error = 0;
  auto printers = ListPrinters(&error);
  if (!printers) return Fail(name, DescribeError(error));
  // Only the printers' default settings are checked here, and names are compared folded, so
  // "Letter" matches "letter". A per-user selection does not stop the deletion.
  for (const PrinterFacts& printer : *printers) {
    if (DependsOnForm(AsDevMode(printer.devMode), FoldedName(name))) {
      return Fail(name, "the default paper of printer \"" + Printable(printer.name) + "\" is this form");
    }
  }
  // Deleting a form needs administer access on top of use access.
  HANDLE handle = OpenFormsPrinter(PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER);
  if (!handle) return Fail(name, DescribeError(GetLastError()));
  BOOL deleted = DeleteFormA(handle, name.c_str());
  error = GetLastError();
  ClosePrinter(handle);
  if (!deleted) {
    // The code reports ERROR_INVALID_PARAMETER from DeleteFormA as a built-in form that cannot be
    // deleted.
    return Fail(name, error == ERROR_INVALID_PARAMETER ? "a built-in form cannot be deleted" : DescribeError(error));
  }
  return ReportDone(command.json, "deleted", name, "Deleted form \"" + Printable(name) + "\".\n");
}

int PruneFormsCommand(const AdminCommand& command) {
  // A conversion selects the form of a page a moment after adding it; a minute leaves it far more than that.
  DWORD minAge = 60;
  if (command.olderThan) {
    const std::string& text = *command.olderThan;
    // from_chars into a DWORD accepts only digits. A sign, a trailing unit as in "90s", an empty
    // text or a value above the DWORD range fails, either on the error or on the end check.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minAge);
    if (error != std::errc() || end != text.data() + text.size()) {
      return FailUsage("--older-than", "'" + Printable(text) + "' is not a number of seconds");
    }
  }
  // A dry run deletes nothing, so it asks only for use access.
  HANDLE handle = OpenFormsPrinter(PRINTER_ACCESS_USE | (command.dryRun ? 0 : PRINTER_ACCESS_ADMINISTER));
  if (!handle) return Fail("prune-forms", DescribeError(GetLastError()));
  DWORD error = 0;
  auto forms = ListForms(handle);
  // The error is captured before FormsInUse runs, which makes further spooler calls.
  if (!forms) error = GetLastError();
  // FormsInUse sets error itself when it fails. It is not called when listing the forms failed.
  auto used = forms ? FormsInUse(&error) : std::nullopt;
  if (!forms || !used) {
    ClosePrinter(handle);
    return Fail("prune-forms", DescribeError(error));
  }
  const std::string young = "added less than " + std::to_string(minAge) +
                            " seconds ago, so it may be a running conversion's ('--older-than' to choose)";
  std::vector<KeptForm> removed;
  std::vector<KeptForm> kept;
  for (const FormFacts& form : *forms) {
    // Built-in forms are left out of both the removed and the kept lists.
    if (form.builtIn) continue;
    if (!IsPerPageFormName(form.name)) {
      kept.push_back({form.name, "not a per-page form ('delete-form' removes it)"});
      continue;
    }
    // The in-use map is keyed by folded names, so the lookup folds the form's name too.
    auto use = used->find(FoldedName(form.name));
    if (use != used->end()) {
      kept.push_back({form.name, use->second});
      continue;
    }
    if (command.dryRun) {
      DWORD age = 0;
      if (!spooler::GetFormAge(handle, form.name.c_str(), &age)) continue;  // removed meanwhile
      (age < minAge ? kept : removed).push_back({form.name, age < minAge ? young : ""});
    } else if (spooler::DeleteSettledForm(handle, form.name.c_str(), minAge)) {
      removed.push_back({form.name, ""});
    } else if (GetLastError() == ERROR_BUSY) {
      kept.push_back({form.name, young});
    } else if (GetLastError() != ERROR_INVALID_FORM_NAME) {
      // One already gone was taken by another prune.
      error = GetLastError();
      // Forms already deleted earlier in this loop stay deleted, and no summary is written for
      // them.
      ClosePrinter(handle);
      return Fail(form.name, DescribeError(error));
    }
  }
  ClosePrinter(handle);
  if (command.json) {
    JsonWriter json;
    json.BeginObject().Key("dryRun").Bool(command.dryRun).Key("removed").BeginArray();
    // Removed forms are written as bare name strings, kept forms as objects that carry their
    // reason.
    for (const KeptForm& form : removed) json.String(form.name);
    json.EndArray().Key("kept").BeginArray();
    for (const KeptForm& form : kept) json.BeginObject().Key("name").String(form.name).Key("reason").String(form.reason).EndObject();
    json.EndArray().EndObject();
    Say(json.text() + "\n");
    return kExitSuccess;
  }
  // When nothing was removed, the sentence stands in for the removed block. The kept block is
  // added only when kept is not empty.
  std::string text = removed.empty() ? "No per-page form to remove.\n"
                                     : FormBlock(command.dryRun ? "Would remove" : "Removed", removed);
  text += FormBlock(command.dryRun ? "Would keep" : "Kept", kept);
  Say(text);
  return kExitSuccess;
}

}  // namespace spooler_admin
