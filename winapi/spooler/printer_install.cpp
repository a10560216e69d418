// Installing, reading and changing printers: the rules a printer must keep, checked before the registry is
// touched, and each change made in one transaction.
#include "winapi/spooler/printer_install.h"

#include "options/case_fold.h"
#include "winapi/kernel/last_error.h"
#include "winapi/spooler/devmode_paper.h"
#include "winapi/spooler/printer_handles.h"
#include "winapi/spooler/registry_queries.h"
#include "winapi/spooler/spooler_service.h"
#include "winapi/spooler/state_home.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace spooler {

// The checks run in this order: name, driver, then port, margins and resolution, then writability,
// all before the registry is opened. A name fault is therefore reported even when the driver is
// also unknown.
BOOL InstallPrinter(const PrinterInstall& printer) {
  if (CheckPrinterName(printer.name) != PrinterNameFault::none) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  if (!IsKnownDriver(printer.driver)) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return FALSE;
  }
  const RECT& m = printer.marginsMicrons;
  if (printer.port.empty() || m.left < 0 || m.top < 0 || m.right < 0 || m.bottom < 0 ||
      printer.dpi < kMinPrinterDpi || printer.dpi > kMaxPrinterDpi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!StateHomeWritable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto registry = OpenRunning();
  if (!registry) return FALSE;
  // This error is reported when the transaction fails without the lambda naming a cause, e.g. when
  // InsertPrinter returns false.
  DWORD error = ERROR_WRITE_FAULT;
  bool added = WriteTransaction(*registry, [&] {
    // The duplicate check runs inside the same transaction as the insert, and it folds letter
    // case.
    if (FindFoldedName(*registry, printer.name)) {
      error = ERROR_PRINTER_ALREADY_EXISTS;
      return false;
    }
    std::vector<uint8_t> devMode;
    // Non-empty settings shorter than a DEVMODEA leave devMode empty and are refused below.
    // Full-size settings go through CheckedDevMode, whose empty result is refused the same way.
    if (printer.devMode.size() >= sizeof(DEVMODEA)) {
      devMode = CheckedDevMode(*registry, reinterpret_cast<const DEVMODEA*>(printer.devMode.data()));
    } else if (printer.devMode.empty()) {
      devMode = XpsDefaultDevMode(printer.name, DefaultPaperFromFile(kPaperSizeFile));
    }
    if (devMode.empty()) {
      error = ERROR_INVALID_PARAMETER;
      return false;
    }
    // The printer prints at its one resolution; its settings say so.
    StampDevMode(devMode, printer.name, printer.dpi);
    return InsertPrinter(*registry, printer.name, printer.port, printer.comment, printer.dpi, m, devMode);
  });
  if (!added) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

// The handle is checked first, so an unknown handle reports ERROR_INVALID_HANDLE even when setup
// is null.
BOOL GetPrinterSetup(HANDLE printer, PrinterSetup* setup) {
  auto handle = Lookup(printer);
  if (!handle) return FALSE;
  if (!setup) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto registry = OpenRunning();
  if (!registry) return FALSE;
  // Reads by the name the handle holds, which RenameHandle keeps current after a rename.
  auto row = ReadPrinter(*registry, handle->name);
  if (!row) return FALSE;
  *setup = PrinterSetup{row->record.name, row->record.comment, row->dpi, row->marginsMicrons};
  return TRUE;
}

BOOL ChangePrinter(HANDLE printer, const PrinterChange& change) {
  auto handle = Lookup(printer);
  if (!handle) return FALSE;
  // Access comes from the rights the handle was opened with.
  if (!HasAdministerAccess(handle->access) || !StateHomeWritable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (change.name && CheckPrinterName(*change.name) != PrinterNameFault::none) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  const RECT* m = change.marginsMicrons ? &*change.marginsMicrons : nullptr;
  if ((change.dpi && (*change.dpi < kMinPrinterDpi || *change.dpi > kMaxPrinterDpi)) ||
      (m && (m->left < 0 || m->top < 0 || m->right < 0 || m->bottom < 0))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto registry = OpenRunning();
  if (!registry) return FALSE;
  DWORD error = ERROR_WRITE_FAULT;
  std::string newName;
  bool changed = WriteTransaction(*registry, [&] {
    // The printer is read again inside the transaction, since it may have been removed after the
    // handle was opened.
    auto row = ReadPrinter(*registry, handle->name);
    if (!row) {
      error = ERROR_INVALID_PRINTER_NAME;
      return false;
    }
    const std::string& name = row->record.name;
    newName = change.name.value_or(name);
    // The built-in and duplicate checks run only when the spelling actually changes.
    if (newName != name) {
      // The converter prints to the built-in printer when no printer is named; it keeps its name.
      if (options::EqualIgnoringCase(name, kBuiltInPrinterName)) {
        error = ERROR_INVALID_PARAMETER;
        return false;
      }
      if (FindFoldedName(*registry, newName, name)) {
        error = ERROR_PRINTER_ALREADY_EXISTS;
        return false;
      }
    }
    // Margins are checked against the paper only when they are being changed. For example, left
    // and right of 105000 each on a 210000-wide paper sum to the width and are refused.
    RECT margins = change.marginsMicrons.value_or(row->marginsMicrons);
    std::vector<uint8_t> devMode = row->record.devMode;
    if (change.marginsMicrons && devMode.size() >= sizeof(DEVMODEA)) {
      // When the default settings name no paper that resolves, the margin check is skipped.
      auto paper = ResolvePaper(*reinterpret_cast<const DEVMODEA*>(devMode.data()), FormsOf(*registry));
      if (paper && (margins.left + margins.right >= paper->widthMicrons ||
                    margins.top + margins.bottom >= paper->lengthMicrons)) {
        error = ERROR_INVALID_PARAMETER;
        return false;
      }
    }
    if (change.ocrLanguages) {
      // Settings kept since before the driver had features are brought to its current form first.
      if (devMode.size() >= sizeof(DEVMODEA)) devMode = AdoptDevMode(*reinterpret_cast<const DEVMODEA*>(devMode.data()));
      if (!SetOcrLanguages(devMode, *change.ocrLanguages)) {
        error = ERROR_INVALID_PARAMETER;
        return false;
      }
    }
    int dpi = change.dpi.value_or(row->dpi);
    // Stamped on every change with the current name and resolution, even when only the comment
    // changes.
    StampDevMode(devMode, newName, dpi);
    if (!UpdatePrinter(*registry, name, newName, change.comment.value_or(row->record.comment), dpi, margins,
                       devMode)) {
      return false;
    }
    // The users' own settings follow the printer: its name and its resolution.
    return MoveUserSettings(*registry, name, newName, dpi);
  });
  if (!changed) {
    SetLastError(error);
    return FALSE;
  }
  // The handle is renamed only after the transaction commits. newName equals the old name when no
  // rename was asked.
  RenameHandle(printer, newName);
  return TRUE;
}

}  // namespace spooler
