// The spooler backend over the registry in the state home: every entry point checks its handle and arguments,
// then reads or changes the registry (winapi/spooler/registry_queries.h) in one transaction.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>

#include "winapi/kernel/last_error.h"
#include "winapi/spooler/devmode_paper.h"
#include "winapi/spooler/form_pruning.h"
#include "winapi/spooler/info_packing.h"
#include "winapi/spooler/printer_handles.h"
#include "winapi/spooler/printer_install.h"
#include "winapi/spooler/registry_queries.h"
#include "winapi/spooler/spooler_backend.h"
#include "winapi/spooler/state_home.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace spooler {

namespace {

// DeleteFormA, and with minAgeSeconds DeleteSettledForm: the age is read in the transaction that removes
// the form, so a conversion that adds it again in the meantime keeps it.
BOOL DeleteUserForm(HANDLE printer, LPCSTR name, std::optional<DWORD> minAgeSeconds) {
  // A handle that is not open fails here with FALSE; this function sets no error of its own for
  // it.
  auto handle = Lookup(printer);
  if (!handle) return FALSE;
  if (!HasAdministerAccess(handle->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_FORM_NAME);
    return FALSE;
  }
  auto registry = OpenRunning();
  if (!registry) return FALSE;
  // Stays ERROR_WRITE_FAULT when the transaction fails without a named cause, such as
  // EnsureFormTimes failing; RemoveUserForm writes its own cause into it.
  DWORD error = ERROR_WRITE_FAULT;
  bool removed = WriteTransaction(*registry, [&] {
    if (minAgeSeconds) {
      if (!EnsureFormTimes(*registry)) return false;
      // A form with no recorded time yields nothing here, skips the age test and is removed like
      // any other.
      std::optional<int64_t> added = ReadFormAddedAt(*registry, name);
      // A clock set back makes the form look younger, never older: it is then kept, which is the safe side.
      if (added && static_cast<int64_t>(std::time(nullptr)) - *added < static_cast<int64_t>(*minAgeSeconds)) {
        // Example: added at 1000, now 1030, minAgeSeconds 60: the age of 30 is under 60, so the
        // lambda returns false before removing anything and the caller sees ERROR_BUSY.
        error = ERROR_BUSY;
        return false;
      }
    }
    return RemoveUserForm(*registry, name, &error);
  });
  if (!removed) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

class RegistrySpoolerBackend final : public SpoolerBackend {
public:
  BOOL OpenPrinter(LPCSTR name, LPHANDLE printer, const PRINTER_DEFAULTSA* defaults) override {
    if (!printer) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *printer = nullptr;
    // *printer was nulled just above, so every failure from here on leaves the caller with a null
    // handle.
    if (!name || !*name) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    // ReadPrinter folds letter case and sets ERROR_INVALID_PRINTER_NAME or ERROR_READ_FAULT
    // itself.
    auto row = ReadPrinter(*registry, name);
    if (!row) return FALSE;
    // No defaults, or a DesiredAccess of 0, both mean PRINTER_ACCESS_USE.
    ACCESS_MASK access = defaults ? defaults->DesiredAccess : PRINTER_ACCESS_USE;
    if (access == 0) access = PRINTER_ACCESS_USE;
    // A handle with administer rights is only issued while the state home can be written, so the
    // rights it grants can be used.
    if (HasAdministerAccess(access) && !StateHomeWritable()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    *printer = OpenPrinterHandle(row->record.name, access);
    return TRUE;
  }

  BOOL ClosePrinter(HANDLE printer) override { return ClosePrinterHandle(printer); }

  BOOL GetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override {
    auto handle = Lookup(printer);
    if (!handle) return FALSE;
    if (level != 2 && level != 9) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    // A null buffer counts as zero bytes, so the call only measures and reports the size needed.
    DWORD usable = buffer ? size : 0;
    // The printer row and, at level 9, the user's settings are read inside one read transaction.
    if (!registry->BeginRead()) {
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
    auto row = ReadPrinter(*registry, handle->name);
    if (!row) return FALSE;
    // Level 2 packs the printer's own record; level 9 packs only the current user's defaults,
    // which are empty when the user has none.
    DWORD required = level == 2 ? PackPrinterInfo2(row->record, buffer, usable)
                                : PackPrinterInfo9(ReadUserDevMode(*registry, handle->name), buffer, usable);
    registry->Commit();
    // FinishPacking compares required with usable and fills *needed, giving
    // ERROR_INSUFFICIENT_BUFFER when the buffer is short, per the GetPrinterA contract.
    return FinishPacking(required, usable, needed);
  }

  BOOL SetPrinter(HANDLE printer, DWORD level, LPBYTE info, DWORD command) override {
    auto handle = Lookup(printer);
    if (!handle) return FALSE;
    if (command != 0 || !info) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (level != 2 && level != 9) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    // Level 9 changes only the caller's own settings and needs no administer right; both levels
    // need a writable state home.
    if ((level == 2 && !HasAdministerAccess(handle->access)) || !StateHomeWritable()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    // Stays ERROR_SUCCESS unless a check names a cause; a failure without one is reported as
    // ERROR_WRITE_FAULT below.
    DWORD error = ERROR_SUCCESS;
    bool done = WriteTransaction(*registry, [&] {
      // The printer is read again inside the write transaction, so one removed since the handle
      // was opened fails with ERROR_INVALID_PRINTER_NAME.
      if (!ReadPrinter(*registry, handle->name)) {
        error = ERROR_INVALID_PRINTER_NAME;
        return false;
      }
      if (level == 9) {
        const DEVMODEA* devMode = reinterpret_cast<const PRINTER_INFO_9A*>(info)->pDevMode;
        // A null pDevMode removes the user's own defaults, so the printer's defaults apply again.
        if (!devMode) return RemoveUserDevMode(*registry, handle->name);
        // An empty result means the driver rejected the settings; nothing has been written yet.
        std::vector<uint8_t> bytes = CheckedDevMode(*registry, devMode);
        if (bytes.empty()) {
          error = ERROR_INVALID_PARAMETER;
          return false;
        }
        return StoreUserDevMode(*registry, handle->name, bytes);
      }
      const auto* info2 = reinterpret_cast<const PRINTER_INFO_2A*>(info);
      // Each level 2 member is optional: a null one leaves its column unchanged. Settings go
      // first, then comment, then location; the first failure returns false.
      if (info2->pDevMode) {
        std::vector<uint8_t> bytes = CheckedDevMode(*registry, info2->pDevMode);
        if (bytes.empty()) {
          error = ERROR_INVALID_PARAMETER;
          return false;
        }
        if (!StorePrinterDevMode(*registry, handle->name, bytes)) return false;
      }
      if (info2->pComment && !StorePrinterComment(*registry, handle->name, info2->pComment)) return false;
      return !info2->pLocation || StorePrinterLocation(*registry, handle->name, info2->pLocation);
    });
    if (!done) {
      SetLastError(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT);
      return FALSE;
    }
    return TRUE;
  }

  LONG DocumentProperties(HWND, HANDLE printer, LPCSTR device, DEVMODEA* output, const DEVMODEA* input,
                          DWORD mode) override {
    // A handle takes precedence over a device name when both are given.
    std::string name;
    if (printer) {
      auto handle = Lookup(printer);
      if (!handle) return -1;
      name = handle->name;
    } else if (device && *device) {
      name = device;
    } else {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return -1;
    }
    auto registry = OpenRunning();
    if (!registry) return -1;
    auto row = ReadPrinter(*registry, name);
    if (!row) return -1;
    // The user's own settings if stored, else the printer's; the merge below changes this copy
    // only.
    std::vector<uint8_t> current = EffectiveDevMode(*registry, *row);
    // Mode 0 reports the full byte count, public part plus private driver bytes.
    if (mode == 0) return static_cast<LONG>(current.size());
    if (!(mode & DM_OUT_BUFFER)) return IDOK;  // nothing asked for but the dialog, which does not exist here
    // output receives current.size() bytes, the count a mode 0 call returns, so callers size it
    // with such a call first.
    if (!output) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    // DM_IN_BUFFER with a null input just copies the current settings out unchanged.
    if ((mode & DM_IN_BUFFER) && input) {
      auto* merged = reinterpret_cast<DEVMODEA*>(current.data());
      if (!MergeDevMode(*merged, *input, FormsOf(*registry))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
      }
      // The driver's private bytes follow the input when they are its own.
      std::vector<uint8_t> adopted = AdoptDevMode(*input);
      // The private bytes are copied only when the input carries exactly the driver's private size
      // and AdoptDevMode accepted it; otherwise the stored private bytes stay.
      if (input->dmDriverExtra == sizeof(XpsPrivateData) && !adopted.empty()) {
        std::memcpy(current.data() + sizeof(DEVMODEA), adopted.data() + sizeof(DEVMODEA), sizeof(XpsPrivateData));
      }
    }
    // memmove: the platform allows the input and the output to be the same buffer.
    std::memmove(output, current.data(), current.size());
    return IDOK;
  }

  BOOL AddForm(HANDLE printer, DWORD level, LPBYTE form) override {
    auto handle = Lookup(printer);
    if (!handle) return FALSE;
    // The level is checked before the pointer: level 2 with a null form gives ERROR_INVALID_LEVEL.
    if (level != 1 || !form) {
      SetLastError(level != 1 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!HasAdministerAccess(handle->access)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    const auto* info = reinterpret_cast<const FORM_INFO_1A*>(form);
    size_t nameLength = info->pName ? std::strlen(info->pName) : 0;
    // The longest name accepted is 31 bytes, so it fits dmFormName with its terminator; a 32-byte
    // name is refused.
    if (nameLength == 0 || nameLength >= CCHFORMNAME) {
      SetLastError(ERROR_INVALID_FORM_NAME);
      return FALSE;
    }
    const SIZEL& size = info->Size;
    const RECTL& area = info->ImageableArea;
    // The area must lie within the paper and be non-empty. Example: Size 210000 by 297000 with
    // area {0, 0, 210000, 297000} passes; left 5000 with right 5000 fails.
    if (size.cx <= 0 || size.cy <= 0 || area.left < 0 || area.top < 0 || area.right > size.cx ||
        area.bottom > size.cy || area.left >= area.right || area.top >= area.bottom) {
      SetLastError(ERROR_INVALID_FORM_SIZE);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    DWORD error = ERROR_WRITE_FAULT;
    // The existence check and the insert share one transaction; a name already present gives
    // ERROR_FILE_EXISTS.
    bool added = WriteTransaction(*registry, [&] {
      if (FormExists(*registry, info->pName)) {
        error = ERROR_FILE_EXISTS;
        return false;
      }
      return InsertUserForm(*registry, *info);
    });
    if (!added) {
      SetLastError(error);
      return FALSE;
    }
    return TRUE;
  }

  // No minimum age, so the form is removed whatever its time of adding.
  BOOL DeleteForm(HANDLE printer, LPCSTR name) override { return DeleteUserForm(printer, name, std::nullopt); }

  BOOL GetForm(HANDLE printer, LPCSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override {
    if (!Lookup(printer)) return FALSE;
    if (level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    // A null name is read as the empty string; with one set, an empty result means no such form.
    auto forms = ReadForms(*registry, name ? name : "", true);
    if (forms.empty()) {
      SetLastError(ERROR_INVALID_FORM_NAME);
      return FALSE;
    }
    DWORD usable = buffer ? size : 0;
    return FinishPacking(PackFormInfo1(forms, buffer, usable), usable, needed);
  }

  BOOL EnumForms(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                 LPDWORD returned) override {
    if (!Lookup(printer)) return FALSE;
    if (level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    auto forms = ReadForms(*registry, "", false);
    DWORD usable = buffer ? size : 0;
    BOOL fits = FinishPacking(PackFormInfo1(forms, buffer, usable), usable, needed);
    // *returned is 0 unless everything fit, so a count is only given together with a filled
    // buffer.
    if (returned) *returned = fits ? static_cast<DWORD>(forms.size()) : 0;
    return fits;
  }

  HANDLE AddPrinter(LPSTR server, DWORD level, LPBYTE info) override {
    // Only the local machine is served: a null or empty server name.
    if (server && *server) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (level != 2 || !info) {
      SetLastError(level != 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const auto* info2 = reinterpret_cast<const PRINTER_INFO_2A*>(info);
    PrinterInstall install;
    install.name = info2->pPrinterName ? info2->pPrinterName : "";
    install.driver = info2->pDriverName ? info2->pDriverName : "";
    install.port = info2->pPortName ? info2->pPortName : "";
    install.comment = info2->pComment ? info2->pComment : "";
    if (info2->pDevMode) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(info2->pDevMode);
      // Takes the public part and the private driver bytes together, dmSize + dmDriverExtra bytes
      // from the caller's buffer.
      install.devMode.assign(bytes, bytes + info2->pDevMode->dmSize + info2->pDevMode->dmDriverExtra);
    }
    // InstallPrinter performs the checks that AddPrinterA documents and sets the last error when
    // it fails.
    if (!InstallPrinter(install)) return nullptr;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    // The new printer is opened through this backend's own OpenPrinter with all access, so that
    // method's checks apply to the returned handle.
    return OpenPrinter(install.name.c_str(), &handle, &all) ? handle : nullptr;
  }

  BOOL DeletePrinter(HANDLE printer) override {
    auto handle = Lookup(printer);
    if (!handle) return FALSE;
    if (!HasAdministerAccess(handle->access)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    // The printer row and every user's settings for it are removed in one transaction; any failure
    // is reported as ERROR_WRITE_FAULT.
    bool removed = WriteTransaction(*registry, [&] { return DeletePrinterRows(*registry, handle->name); });
    if (!removed) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    return TRUE;
  }

  BOOL EnumPrinters(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                    LPDWORD returned) override {
    // Zeroed first so every failure path leaves a count of 0.
    if (returned) *returned = 0;
    if (level != 2) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    // Only this machine's printers exist; PRINTER_ENUM_NAME with another machine's name finds none of them.
    if ((flags & PRINTER_ENUM_NAME) && name && *name) {
      SetLastError(ERROR_INVALID_NAME);
      return FALSE;
    }
    std::vector<PrinterRecord> printers;
    // PRINTER_ENUM_CONNECTIONS alone reads nothing and packs an empty list.
    if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) {
      auto registry = OpenRunning();
      if (!registry) return FALSE;
      auto all = ReadAllPrinters(*registry);
      if (!all) return FALSE;
      printers = std::move(*all);
    }
    // Same packing rule as GetPrinter: a null buffer only measures.
    DWORD usable = buffer ? size : 0;
    BOOL fits = FinishPacking(PackPrinterInfo2List(printers, buffer, usable), usable, needed);
    if (returned && fits) *returned = static_cast<DWORD>(printers.size());
    return fits;
  }

  BOOL GetDeviceSetup(const char* device, const DEVMODEA* devMode, PrinterDeviceSetup* out) override {
    if (!out) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!device || !*device) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    auto row = ReadPrinter(*registry, device);
    if (!row) return FALSE;
    std::vector<uint8_t> settings = EffectiveDevMode(*registry, *row);
    // Stored settings shorter than a public DEVMODEA cannot be merged and are refused.
    if (settings.size() < sizeof(DEVMODEA)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Only the public part is copied; the private bytes are handled separately below.
    DEVMODEA merged;
    std::memcpy(&merged, settings.data(), sizeof merged);
    FormLookup forms = FormsOf(*registry);
    if (devMode && !MergeDevMode(merged, *devMode, forms)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The paper is resolved after the merge, so a paper or form named by the caller wins over the
    // stored one.
    auto paper = ResolvePaper(merged, forms);
    if (!paper) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // One resolution serves both axes, and every micron value below is converted with it.
    int dpi = row->dpi;
    PrinterDeviceSetup setup;
    setup.driverName = row->record.driver;
    setup.dpiX = dpi;
    setup.dpiY = dpi;
    setup.paperWidthDots = MicronsToDots(paper->widthMicrons, dpi);
    setup.paperHeightDots = MicronsToDots(paper->lengthMicrons, dpi);
    const RECT& margins = row->marginsMicrons;
    setup.offsetXDots = MicronsToDots(margins.left, dpi);
    setup.offsetYDots = MicronsToDots(margins.top, dpi);
    // Clamped at 0 when the margins exceed the paper. Example: paper 5000 dots wide, left offset
    // 100, right margin 100 dots: 4800 printable.
    setup.printableWidthDots = std::max(0, setup.paperWidthDots - setup.offsetXDots - MicronsToDots(margins.right, dpi));
    setup.printableHeightDots =
        std::max(0, setup.paperHeightDots - setup.offsetYDots - MicronsToDots(margins.bottom, dpi));
    // The caller's private bytes are used only when its public part is exactly DEVMODEA-sized and
    // the four bytes after it match the tag compared here; otherwise the stored settings supply
    // them.
    const bool ownBytes = devMode && devMode->dmSize == sizeof(DEVMODEA) && devMode->dmDriverExtra >= 4 &&
                          std::memcmp(reinterpret_cast<const uint8_t*>(devMode) + sizeof(DEVMODEA), "TXPS", 4) == 0;
    std::vector<uint8_t> features =
        AdoptDevMode(ownBytes ? *devMode : *reinterpret_cast<const DEVMODEA*>(settings.data()));
    // Only the bytes past the public part go to driverData; it stays empty when AdoptDevMode
    // returns no more than that.
    if (features.size() > sizeof(DEVMODEA)) setup.driverData.assign(features.begin() + sizeof(DEVMODEA), features.end());
    *out = std::move(setup);
    return TRUE;
  }
};

}  // namespace

// A single backend object, built on the first call and kept for the life of the process.
SpoolerBackend& RegistrySpooler() {
  static RegistrySpoolerBackend backend;
  return backend;
}

BOOL GetFormAge(HANDLE printer, LPCSTR name, DWORD* ageSeconds) {
  if (!Lookup(printer)) return FALSE;
  if (!name || !ageSeconds) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto registry = OpenRunning();
  if (!registry) return FALSE;
  // The existence check and the time read happen in one read transaction.
  if (!registry->BeginRead()) {
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  if (!FormExists(*registry, name)) {
    // The read transaction is rolled back on this path before the error is set.
    registry->Rollback();
    SetLastError(ERROR_INVALID_FORM_NAME);
    return FALSE;
  }
  *ageSeconds = UINT32_MAX;
  if (std::optional<int64_t> added = ReadFormAddedAt(*registry, name)) {
    // Example: added at 2000 with the clock now at 1900: age -100 is clamped to 0; ages beyond the
    // DWORD range are clamped to UINT32_MAX.
    int64_t age = static_cast<int64_t>(std::time(nullptr)) - *added;
    *ageSeconds = static_cast<DWORD>(std::clamp<int64_t>(age, 0, UINT32_MAX));
  }
  registry->Commit();
  return TRUE;
}

BOOL DeleteSettledForm(HANDLE printer, LPCSTR name, DWORD minAgeSeconds) {
  // The age is checked in the same transaction as the removal; a form younger than minAgeSeconds
  // fails with ERROR_BUSY.
  return DeleteUserForm(printer, name, minAgeSeconds);
}

}  // namespace spooler
