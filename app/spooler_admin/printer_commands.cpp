// printers, add-printer, set-printer, delete-printer, defaults.

#include "app/spooler_admin/admin_commands.h"
#include "app/spooler_admin/admin_report.h"
#include "app/spooler_admin/json_writer.h"
#include "app/spooler_admin/paper_text.h"
#include "app/spooler_admin/printer_settings.h"
#include "app/spooler_admin/printer_view.h"
#include "app/spooler_admin/spooler_queries.h"
#include "printing/paper_request.h"
#include "winapi/kernel/last_error.h"
#include "winapi/spooler/devmode_paper.h"
#include "winapi/spooler/printer_install.h"
#include "winapi/spooler/spooler_service.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace spooler_admin {

namespace {

// The list of accepted forms of a --paper text, closing the usage line of RefusePaperText.
const char* const kPaperHint =
    "a standard paper number (docs/paper-sizes.md), a size such as 8.5x11in or 210x297mm, or a form name";

// A --paper text that names no paper: too large for the printer settings, or not a paper at all.
int RefusePaperText(const std::string& text) {
  // The size check runs first, so a well-formed size beyond the printer settings' limit is told
  // its limit instead of the general hint.
  if (printing::PaperSizeTooLarge(text.c_str())) {
    return FailUsage("--paper", "'" + Printable(text) + "' is larger than the printer settings hold: at most " +
                                    printing::kLargestPaperText + " a side");
  }
  return FailUsage("--paper", "'" + Printable(text) + "' names no paper: use " + kPaperHint);
}

// A handle of the named printer, or null after reporting why not.
HANDLE OpenNamed(const std::string& name, ACCESS_MASK access) {
  // Only the access is asked for; the data type and settings are left null.
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
  HANDLE printer = nullptr;
  if (OpenPrinterA(name.c_str(), &printer, &defaults)) return printer;
  // The reason is reported here, so callers only return kExitFailure on null.
  Fail(name, DescribeError(GetLastError()));
  return nullptr;
}

// The refusal of a name the spooler would not take, with what is wrong with it.
int NameRefusal(const std::string& name) {
  return Fail("\"" + name + "\"", "not a printer name: " + PrinterNameFaultText(spooler::CheckPrinterName(name)));
}

// InstallPrinter's invalid-parameter error is put in the driver's words; any other error gets its
// system description.
std::string AddRefusal(DWORD error) {
  return error == ERROR_INVALID_PARAMETER ? "the driver refused these settings" : DescribeError(error);
}

// Margins that leave a printable area on the paper; otherwise writes the usage line for `option` and returns
// false. A page inside margins that do not leave one prints blank, or as a strip a few dots wide.
bool MarginsFit(const RECT& margins, const PaperFacts& paper, const char* option) {
  // Both pairs of opposite margins must be strictly smaller than the paper side they share. For
  // example, 105 mm left plus 105 mm right on 210 mm wide A4 gives 210000 microns, not below
  // 210000, so it is refused.
  if (margins.left + margins.right < paper.widthMicrons && margins.top + margins.bottom < paper.lengthMicrons) {
    return true;
  }
  // With --margins the user's own margins are at fault ("they"); for any other option the
  // printer's current margins are spelled out.
  std::string whose = option == std::string("--margins") ? "they" : "the printer's margins (" + MarginsText(margins) + ")";
  FailUsage(option, whose + " leave nothing printable on the " + ThousandthsText(paper.widthMicrons) + " x " +
                        MillimetreText(paper.lengthMicrons) + " paper");
  return false;
}

// Shows the printer's default paper and the user's own paper, both resolved through the open
// printer. The user settings are read only when the printer record was read. The last error is
// taken before ClosePrinter, which may overwrite it.
int ShowDefaults(const AdminCommand& command) {
  const std::string& name = command.operand;
  HANDLE printer = OpenNamed(name, PRINTER_ACCESS_USE);
  if (!printer) return kExitFailure;
  auto info = ReadPrinterInfo2(printer);
  auto user = info ? ReadUserSettings(printer) : std::nullopt;
  if (!info || !user) {
    DWORD error = GetLastError();
    ClosePrinter(printer);
    return Fail(name, DescribeError(error));
  }
  const auto* record = reinterpret_cast<const PRINTER_INFO_2A*>(info->data());
  // The spooler's own spelling of the name is shown when it has one; otherwise the name as typed.
  std::string spelled = record->pPrinterName ? record->pPrinterName : name;
  std::optional<PaperFacts> paper = record->pDevMode ? DescribePaper(*record->pDevMode, printer) : std::nullopt;
  std::optional<PaperFacts> userPaper;
  // User settings too short to hold a DEVMODEA leave userPaper empty, shown as a paper that cannot
  // be resolved. Empty user settings are reported separately as none.
  if (user->size() >= sizeof(DEVMODEA)) {
    userPaper = DescribePaper(*reinterpret_cast<const DEVMODEA*>(user->data()), printer);
  }
  // Every fact is gathered before the handle is closed, so the output below needs no spooler
  // calls.
  ClosePrinter(printer);
  if (command.json) {
    JsonWriter json;
    json.BeginObject().Key("printer").String(spelled).Key("paper");
    PaperJson(json, paper);
    json.Key("userPaper");
    if (user->empty()) {
      json.Null();
    } else {
      PaperJson(json, userPaper);
    }
    json.EndObject();
    Say(json.text() + "\n");
    return kExitSuccess;
  }
  std::string text = Printable(spelled) + "\n  paper:          " + PaperText(paper) + "\n";
  text += "  your own paper: " +
          (user->empty() ? std::string("none (the printer's default applies)") : PaperText(userPaper)) + "\n";
  Say(text);
  return kExitSuccess;
}

// Changes the printer's default paper. The open printer handle also serves as the forms printer,
// so the printer's registered forms count as paper names.
int SetDefaultPaper(const AdminCommand& command) {
  const std::string& name = command.operand;
  HANDLE printer = OpenNamed(name, PRINTER_ACCESS_USE);
  if (!printer) return kExitFailure;
  std::optional<printing::PrinterChangeRequest> request = ReadPaperText(*command.paper, printer);
  if (!request) {
    ClosePrinter(printer);
    return RefusePaperText(*command.paper);
  }
  // The printer's margins must leave something printable on the new paper, as add-printer demands.
  auto info = ReadPrinterInfo2(printer);
  // The margins check runs only when the record, its settings and the printer setup all read. If
  // any of them fails, the check is skipped and the change goes ahead.
  const auto* record = info ? reinterpret_cast<const PRINTER_INFO_2A*>(info->data()) : nullptr;
  spooler::PrinterSetup setup;
  if (record && record->pDevMode && spooler::GetPrinterSetup(printer, &setup)) {
    // A copy gets the new paper, so the check leaves the printer's settings untouched.
    DEVMODEA changed = *record->pDevMode;
    printing::ApplyPaperRequest(*request, changed);
    auto paper = DescribePaper(changed, printer);
    if (paper && !MarginsFit(setup.marginsMicrons, *paper, "--paper")) {
      ClosePrinter(printer);
      return kExitUsage;
    }
  }
  // The handle is closed before the change, which opens the printer again by name.
  ClosePrinter(printer);
  // The converter's own way of changing a printer's default paper, so both write the same settings.
  if (!printing::ChangePrinterSettings(/*debug=*/false, name.c_str(), &*request)) {
    DWORD error = GetLastError();
    // An invalid-parameter error here is the driver rejecting the paper; other errors are
    // described as they are.
    return Fail(name, error == ERROR_INVALID_PARAMETER ? "the driver refused that paper" : DescribeError(error));
  }
  return kExitSuccess;
}

// Replaces the printer's default settings with fresh ones: the default paper comes from the
// paper-size file and the resolution is kept from the old settings. Full access is opened because
// SetPrinterA writes.
int ResetDefaults(const AdminCommand& command) {
  const std::string& name = command.operand;
  HANDLE printer = OpenNamed(name, PRINTER_ALL_ACCESS);
  if (!printer) return kExitFailure;
  auto info = ReadPrinterInfo2(printer);
  if (!info) {
    DWORD error = GetLastError();
    ClosePrinter(printer);
    return Fail(name, DescribeError(error));
  }
  // The new settings take the spooler's spelling of the name when the record has one.
  auto* record = reinterpret_cast<PRINTER_INFO_2A*>(info->data());
  std::vector<uint8_t> fresh = spooler::XpsDefaultDevMode(record->pPrinterName ? record->pPrinterName : name,
                                                          spooler::DefaultPaperFromFile(spooler::kPaperSizeFile));
  auto* devMode = reinterpret_cast<DEVMODEA*>(fresh.data());
  if (record->pDevMode) {
    // The resolution is the printer's own, not a setting.
    devMode->dmPrintQuality = record->pDevMode->dmPrintQuality;
    devMode->dmYResolution = record->pDevMode->dmYResolution;
  }
  // A zeroed level-2 record that carries only the new settings.
  PRINTER_INFO_2A change{};
  change.pDevMode = devMode;
  BOOL done = SetPrinterA(printer, 2, reinterpret_cast<LPBYTE>(&change), 0);
  // The error is read at once, before ClosePrinter can replace it.
  DWORD error = GetLastError();
  ClosePrinter(printer);
  return done ? kExitSuccess : Fail(name, DescribeError(error));
}

}  // namespace

// Three forms of listing: names alone when asked for, which wins over JSON; then JSON; then a text
// block per printer.
int ListPrintersCommand(const AdminCommand& command) {
  DWORD error = 0;
  auto printers = ListPrinters(&error);
  if (!printers) return Fail("printers", DescribeError(error));
  if (command.names) {
    std::vector<std::string> names;
    for (const PrinterFacts& printer : *printers) names.push_back(printer.name);
    SayNames(names);
    return kExitSuccess;
  }
  if (command.json) {
    JsonWriter json;
    json.BeginObject().Key("printers").BeginArray();
    for (const PrinterFacts& printer : *printers) PrinterJson(json, printer);
    json.EndArray().EndObject();
    Say(json.text() + "\n");
    return kExitSuccess;
  }
  std::string text;
  // Each block ends with a line break, so the added "\n" leaves a blank line between printers.
  for (const PrinterFacts& printer : *printers) text += (text.empty() ? "" : "\n") + PrinterText(printer);
  Say(text);
  return kExitSuccess;
}

// Checks in order: the options, then the paper, then the margins against that paper, then the
// name, and only then installs. A bad option is therefore reported before a bad name.
int AddPrinterCommand(const AdminCommand& command) {
  const std::string& name = command.operand;
  spooler::PrinterChange settings;
  if (!ReadPrinterSettings(command, &settings)) return kExitUsage;
  spooler::PrinterInstall install;
  install.name = name;
  install.driver = spooler::kXpsDriverName;
  // As the built-in printer's: the job names its output file.
  install.port = spooler::kBuiltInPortName;
  install.comment = settings.comment.value_or("");
  // A resolution not given keeps the install's own default.
  install.dpi = settings.dpi.value_or(install.dpi);
  install.devMode = spooler::XpsDefaultDevMode(name, spooler::DefaultPaperFromFile(spooler::kPaperSizeFile));
  if (settings.ocrLanguages) spooler::SetOcrLanguages(install.devMode, *settings.ocrLanguages);
  auto* devMode = reinterpret_cast<DEVMODEA*>(install.devMode.data());
  if (command.paper) {
    // A null forms printer still lets built-in form names work. Only an unreachable spooler (RPC
    // server unavailable) stops the command here.
    HANDLE forms = OpenFormsPrinter(PRINTER_ACCESS_USE);
    if (!forms && GetLastError() == RPC_S_SERVER_UNAVAILABLE) {
      return Fail(name, DescribeError(RPC_S_SERVER_UNAVAILABLE));
    }
    std::optional<printing::PrinterChangeRequest> request = ReadPaperText(*command.paper, forms);
    if (forms) ClosePrinter(forms);
    if (!request) return RefusePaperText(*command.paper);
    printing::ApplyPaperRequest(*request, *devMode);
  }
  if (settings.marginsMicrons) {
    // Without a printer the paper is described from the settings alone.
    auto paper = DescribePaper(*devMode, nullptr);
    // A paper that cannot be described skips the margins check; the margins are still installed.
    if (paper && !MarginsFit(*settings.marginsMicrons, *paper, "--margins")) return kExitUsage;
    install.marginsMicrons = *settings.marginsMicrons;
  }
  if (spooler::CheckPrinterName(name) != spooler::PrinterNameFault::none) return NameRefusal(name);
  if (!spooler::InstallPrinter(install)) return Fail(name, AddRefusal(GetLastError()));
  return ReportDone(command.json, "added", name, "Added printer \"" + Printable(name) + "\".\n");
}

int SetPrinterCommand(const AdminCommand& command) {
  const std::string& name = command.operand;
  spooler::PrinterChange change;
  if (!ReadPrinterSettings(command, &change)) return kExitUsage;
  // The built-in printer may only be "renamed" to its own name.
  if (change.name && IsBuiltInPrinter(name) && *change.name != spooler::kBuiltInPrinterName) {
    return Fail(name, "the built-in printer cannot be renamed; 'tessaly-spooler add-printer' adds one of another name");
  }
  // The new name is judged before the printer is opened, so a refused name costs no spooler call.
  if (change.name && spooler::CheckPrinterName(*change.name) != spooler::PrinterNameFault::none) {
    return NameRefusal(*change.name);
  }
  HANDLE printer = OpenNamed(name, PRINTER_ALL_ACCESS);
  if (!printer) return kExitFailure;
  spooler::PrinterSetup before;
  // The setup before the change gives the old name for the report.
  if (!spooler::GetPrinterSetup(printer, &before)) {
    DWORD error = GetLastError();
    ClosePrinter(printer);
    return Fail(name, DescribeError(error));
  }
  if (change.marginsMicrons) {
    // The spooler checks this again in the transaction; here it is said with the paper's size.
    auto info = ReadPrinterInfo2(printer);
    const auto* record = info ? reinterpret_cast<const PRINTER_INFO_2A*>(info->data()) : nullptr;
    // The margins are checked against the printer's current paper, because set-printer does not
    // change the paper.
    auto paper = record && record->pDevMode ? DescribePaper(*record->pDevMode, printer) : std::nullopt;
    if (paper && !MarginsFit(*change.marginsMicrons, *paper, "--margins")) {
      ClosePrinter(printer);
      return kExitUsage;
    }
  }
  BOOL changed = spooler::ChangePrinter(printer, change);
  DWORD error = GetLastError();
  ClosePrinter(printer);
  if (!changed) {
    switch (error) {
      // A taken name is reported under the new name, the one that clashed.
      case ERROR_PRINTER_ALREADY_EXISTS:
        return Fail(change.name.value_or(name), DescribeError(error));
      case ERROR_INVALID_PARAMETER:
        // An invalid-parameter error is laid on the margins when they were part of the change.
        return Fail(name, change.marginsMicrons ? "the margins leave nothing printable on its paper"
                                                : "the spooler refused these settings");
      default:
        return Fail(name, DescribeError(error));
    }
  }
  // The name now in use: the new one when renamed, otherwise the name the spooler had.
  std::string now = change.name.value_or(before.name);
  if (command.json) {
    Say(JsonWriter().BeginObject().Key("changed").String(before.name).Key("name").String(now).EndObject().text() +
        "\n");
    return kExitSuccess;
  }
  std::string text = "Changed printer \"" + Printable(before.name) + "\"";
  if (now != before.name) text += ", now named \"" + Printable(now) + "\"";
  Say(text + ".\n");
  return kExitSuccess;
}

int DeletePrinterCommand(const AdminCommand& command) {
  const std::string& name = command.operand;
  // The built-in printer is refused before any handle is opened.
  if (IsBuiltInPrinter(name)) {
    return Fail(name, std::string("the built-in printer cannot be deleted; 'tessaly-spooler defaults \"") +
                          spooler::kBuiltInPrinterName + "\" --reset' resets its settings");
  }
  HANDLE printer = OpenNamed(name, PRINTER_ALL_ACCESS);
  if (!printer) return kExitFailure;
  BOOL deleted = DeletePrinter(printer);
  DWORD error = GetLastError();
  ClosePrinter(printer);
  if (!deleted) return Fail(name, DescribeError(error));
  return ReportDone(command.json, "deleted", name, "Deleted printer \"" + Printable(name) + "\".\n");
}

// With both --paper and --reset, the paper change runs first and the reset after it. The result
// kept is that of the last one run, and the settings are shown only when that result is success.
int DefaultsCommand(const AdminCommand& command) {
  int changed = kExitSuccess;
  if (command.paper) changed = SetDefaultPaper(command);
  if (command.resetDefaults) changed = ResetDefaults(command);
  if (changed != kExitSuccess) return changed;
  return ShowDefaults(command);
}

}  // namespace spooler_admin
