// The real spooler: every entry point reads or changes the registry in the state home.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "options/case_fold.h"
#include "options/text_cut.h"
#include "winapi/kernel/last_error.h"
#include "winapi/spooler/devmode_paper.h"
#include "winapi/spooler/form_pruning.h"
#include "winapi/spooler/info_packing.h"
#include "winapi/spooler/printer_install.h"
#include "winapi/spooler/registry.h"
#include "winapi/spooler/spooler_backend.h"
#include "winapi/spooler/spooler_service.h"
#include "winapi/spooler/state_home.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace spooler {

namespace {

struct PrinterHandle {
  std::string name;  // as the registry spells it
  ACCESS_MASK access;
};

std::mutex& HandleMutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<PrinterHandle*>& LiveHandles() {
  static auto* live = new std::unordered_set<PrinterHandle*>;
  return *live;
}

// The handle's printer name and access, or nothing (ERROR_INVALID_HANDLE set) for a handle not ours.
std::optional<PrinterHandle> Lookup(HANDLE handle) {
  std::lock_guard lock(HandleMutex());
  auto* printer = static_cast<PrinterHandle*>(handle);
  if (!LiveHandles().count(printer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  return *printer;
}

// After a rename, the handle names the printer by its new name.
void RenameHandle(HANDLE handle, const std::string& name) {
  std::lock_guard lock(HandleMutex());
  auto* printer = static_cast<PrinterHandle*>(handle);
  if (LiveHandles().count(printer)) printer->name = name;
}

// Settings that name their printer and state its resolution, as a printer's and its users' settings do.
void StampDevMode(std::vector<uint8_t>& bytes, const std::string& printer, int dpi) {
  if (bytes.size() < sizeof(DEVMODEA)) return;
  auto* dm = reinterpret_cast<DEVMODEA*>(bytes.data());
  std::memset(dm->dmDeviceName, 0, sizeof dm->dmDeviceName);
  options::CopyTextCut(reinterpret_cast<char*>(dm->dmDeviceName), sizeof dm->dmDeviceName, printer.c_str());
  dm->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
  dm->dmPrintQuality = static_cast<SHORT>(dpi);
  dm->dmYResolution = static_cast<SHORT>(dpi);
}

// Opens the registry of a running spooler; null with the last error set otherwise.
std::unique_ptr<Registry> OpenRunning() {
  DWORD error = 0;
  auto registry = Registry::Open(false, &error);
  if (!registry) {
    SetLastError(error);
    return nullptr;
  }
  Statement query(registry->db(), "SELECT state FROM service WHERE name = ?1");
  query.Bind(1, std::string(kSpoolerServiceName));
  if (query.Step() != SQLITE_ROW || query.Int(0) != kServiceRunning) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  return registry;
}

FormLookup FormsOf(Registry& registry) {
  return [&registry](const std::string& name) -> std::optional<PaperForm> {
    Statement query(registry.db(), "SELECT name, width_um, length_um, paper_number FROM forms WHERE name = ?1");
    query.Bind(1, name);
    if (query.Step() != SQLITE_ROW) return std::nullopt;
    return PaperForm{query.Text(0), static_cast<int>(query.Int(1)), static_cast<int>(query.Int(2)),
                     static_cast<short>(query.Int(3))};
  };
}

struct PrinterRow {
  PrinterRecord record;
  int dpi = kXpsDriverDpi;
  RECT marginsMicrons{};
};

constexpr const char* kPrinterColumns =
    "SELECT name, driver, port, comment, location, attributes, dpi, margin_left_um, margin_top_um, "
    "margin_right_um, margin_bottom_um, devmode FROM printers ";

PrinterRow PrinterRowOf(const Statement& query) {
  PrinterRow row;
  row.record = PrinterRecord{query.Text(0), query.Text(1), query.Text(2), query.Text(3), query.Text(4),
                             static_cast<DWORD>(query.Int(5)), query.Blob(11)};
  row.dpi = static_cast<int>(query.Int(6));
  row.marginsMicrons = RECT{static_cast<LONG>(query.Int(7)), static_cast<LONG>(query.Int(8)),
                            static_cast<LONG>(query.Int(9)), static_cast<LONG>(query.Int(10))};
  return row;
}

// The registry's spelling of the printer whose name equals `name` with letter case folded in every script
// (the table's own collation folds ASCII letters only); nothing when there is none.
std::optional<std::string> FindFoldedName(Registry& registry, const std::string& name,
                                          const std::string& except = std::string()) {
  std::string folded = options::FoldCaseUtf8(name);
  Statement query(registry.db(), "SELECT name FROM printers");
  while (query.Step() == SQLITE_ROW) {
    std::string candidate = query.Text(0);
    if (candidate != except && options::FoldCaseUtf8(candidate) == folded) return candidate;
  }
  return std::nullopt;
}

std::optional<PrinterRow> ReadPrinter(Registry& registry, const std::string& name) {
  Statement query(registry.db(), (std::string(kPrinterColumns) + "WHERE name = ?1").c_str());
  query.Bind(1, name);
  int rc = query.Step();
  if (rc == SQLITE_DONE) {
    if (auto spelled = FindFoldedName(registry, name)) {
      if (*spelled != name) return ReadPrinter(registry, *spelled);
    }
  }
  if (rc != SQLITE_ROW) {
    SetLastError(rc == SQLITE_DONE ? ERROR_INVALID_PRINTER_NAME : ERROR_READ_FAULT);
    return std::nullopt;
  }
  return PrinterRowOf(query);
}

// Every printer, by name as the registry compares names; nothing (ERROR_READ_FAULT set) when the read fails.
std::optional<std::vector<PrinterRecord>> ReadAllPrinters(Registry& registry) {
  Statement query(registry.db(), (std::string(kPrinterColumns) + "ORDER BY name").c_str());
  std::vector<PrinterRecord> printers;
  int rc;
  while ((rc = query.Step()) == SQLITE_ROW) printers.push_back(PrinterRowOf(query).record);
  if (rc != SQLITE_DONE) {
    SetLastError(ERROR_READ_FAULT);
    return std::nullopt;
  }
  return printers;
}

// The user's own defaults for the printer, empty when there are none.
std::vector<uint8_t> ReadUserDevMode(Registry& registry, const std::string& printer) {
  Statement query(registry.db(), "SELECT devmode FROM user_settings WHERE printer = ?1 AND user = ?2");
  query.Bind(1, printer).Bind(2, CurrentUser());
  return query.Step() == SQLITE_ROW ? query.Blob(0) : std::vector<uint8_t>();
}

// The settings in force for the current user: their own, else the printer's.
std::vector<uint8_t> EffectiveDevMode(Registry& registry, const PrinterRow& printer) {
  std::vector<uint8_t> user = ReadUserDevMode(registry, printer.record.name);
  return user.size() >= sizeof(DEVMODEA) ? user : printer.record.devMode;
}

// Settings handed in by a caller, in the driver's form and with a paper the driver can resolve; empty (with
// ERROR_INVALID_PARAMETER) otherwise.
std::vector<uint8_t> CheckedDevMode(Registry& registry, const DEVMODEA* devMode) {
  std::vector<uint8_t> bytes = devMode ? AdoptDevMode(*devMode) : std::vector<uint8_t>();
  if (bytes.empty() || !NamesValidPaper(*reinterpret_cast<const DEVMODEA*>(bytes.data()), FormsOf(registry))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  return bytes;
}

bool NeedsAdminister(ACCESS_MASK access) { return (access & PRINTER_ACCESS_ADMINISTER) != 0; }

// When each user form was last added, for DeleteSettledForm. The table is made on first use, so a registry
// made before it existed gains it inside the transaction that needs it.
bool EnsureFormTimes(Registry& registry) {
  return registry.Exec(
      "CREATE TABLE IF NOT EXISTS form_times (name TEXT PRIMARY KEY COLLATE NOCASE, added_unix INTEGER NOT NULL)");
}

bool ForgetFormTime(Registry& registry, const std::string& name) {
  if (!EnsureFormTimes(registry)) return false;
  Statement remove(registry.db(), "DELETE FROM form_times WHERE name = ?1");
  return remove.Bind(1, name).Run();
}

// Removes a user form in the current transaction: ERROR_INVALID_FORM_NAME when there is none,
// ERROR_INVALID_PARAMETER for a built-in one.
bool RemoveUserForm(Registry& registry, const std::string& name, DWORD* error) {
  Statement query(registry.db(), "SELECT flags FROM forms WHERE name = ?1");
  query.Bind(1, name);
  if (query.Step() != SQLITE_ROW) {
    *error = ERROR_INVALID_FORM_NAME;
    return false;
  }
  if (query.Int(0) & FORM_BUILTIN) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  Statement remove(registry.db(), "DELETE FROM forms WHERE name = ?1");
  return remove.Bind(1, name).Run() && ForgetFormTime(registry, name);
}


// DeleteFormA, and with minAgeSeconds DeleteSettledForm: the age is read in the transaction that removes
// the form, so a conversion that adds it again in the meantime keeps it.
BOOL DeleteUserForm(HANDLE printer, LPCSTR name, std::optional<DWORD> minAgeSeconds) {
  auto handle = Lookup(printer);
  if (!handle) return FALSE;
  if (!NeedsAdminister(handle->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_FORM_NAME);
    return FALSE;
  }
  auto registry = OpenRunning();
  if (!registry) return FALSE;
  DWORD error = ERROR_WRITE_FAULT;
  bool removed = WriteTransaction(*registry, [&] {
    if (minAgeSeconds) {
      if (!EnsureFormTimes(*registry)) return false;
      Statement added(registry->db(), "SELECT added_unix FROM form_times WHERE name = ?1");
      added.Bind(1, std::string(name));
      // A clock set back makes the form look younger, never older: it is then kept, which is the safe side.
      if (added.Step() == SQLITE_ROW &&
          static_cast<int64_t>(std::time(nullptr)) - added.Int(0) < static_cast<int64_t>(*minAgeSeconds)) {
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
    if (!name || !*name) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    auto row = ReadPrinter(*registry, name);
    if (!row) return FALSE;
    ACCESS_MASK access = defaults ? defaults->DesiredAccess : PRINTER_ACCESS_USE;
    if (access == 0) access = PRINTER_ACCESS_USE;
    if (NeedsAdminister(access) && !StateHomeWritable()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    auto* handle = new PrinterHandle{row->record.name, access};
    std::lock_guard lock(HandleMutex());
    LiveHandles().insert(handle);
    *printer = handle;
    return TRUE;
  }

  BOOL ClosePrinter(HANDLE printer) override {
    std::lock_guard lock(HandleMutex());
    auto* handle = static_cast<PrinterHandle*>(printer);
    if (!LiveHandles().erase(handle)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    delete handle;
    return TRUE;
  }

  BOOL GetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override {
    auto handle = Lookup(printer);
    if (!handle) return FALSE;
    if (level != 2 && level != 9) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    DWORD usable = buffer ? size : 0;
    if (!registry->BeginRead()) {
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
    auto row = ReadPrinter(*registry, handle->name);
    if (!row) return FALSE;
    DWORD required = level == 2 ? PackPrinterInfo2(row->record, buffer, usable)
                                : PackPrinterInfo9(ReadUserDevMode(*registry, handle->name), buffer, usable);
    registry->Commit();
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
    if ((level == 2 && !NeedsAdminister(handle->access)) || !StateHomeWritable()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    DWORD error = ERROR_SUCCESS;
    bool done = WriteTransaction(*registry, [&] {
      if (!ReadPrinter(*registry, handle->name)) {
        error = ERROR_INVALID_PRINTER_NAME;
        return false;
      }
      if (level == 9) {
        const DEVMODEA* devMode = reinterpret_cast<const PRINTER_INFO_9A*>(info)->pDevMode;
        if (!devMode) {
          Statement remove(registry->db(), "DELETE FROM user_settings WHERE printer = ?1 AND user = ?2");
          remove.Bind(1, handle->name).Bind(2, CurrentUser());
          return remove.Run();
        }
        std::vector<uint8_t> bytes = CheckedDevMode(*registry, devMode);
        if (bytes.empty()) {
          error = ERROR_INVALID_PARAMETER;
          return false;
        }
        Statement store(registry->db(),
                        "INSERT INTO user_settings (printer, user, devmode) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT(printer, user) DO UPDATE SET devmode = excluded.devmode");
        store.Bind(1, handle->name).Bind(2, CurrentUser()).BindBlob(3, bytes.data(), bytes.size());
        return store.Run();
      }
      const auto* info2 = reinterpret_cast<const PRINTER_INFO_2A*>(info);
      if (info2->pDevMode) {
        std::vector<uint8_t> bytes = CheckedDevMode(*registry, info2->pDevMode);
        if (bytes.empty()) {
          error = ERROR_INVALID_PARAMETER;
          return false;
        }
        Statement store(registry->db(), "UPDATE printers SET devmode = ?2 WHERE name = ?1");
        store.Bind(1, handle->name).BindBlob(2, bytes.data(), bytes.size());
        if (!store.Run()) return false;
      }
      if (info2->pComment) {
        Statement store(registry->db(), "UPDATE printers SET comment = ?2 WHERE name = ?1");
        if (!store.Bind(1, handle->name).Bind(2, std::string(info2->pComment)).Run()) return false;
      }
      if (info2->pLocation) {
        Statement store(registry->db(), "UPDATE printers SET location = ?2 WHERE name = ?1");
        if (!store.Bind(1, handle->name).Bind(2, std::string(info2->pLocation)).Run()) return false;
      }
      return true;
    });
    if (!done) {
      SetLastError(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT);
      return FALSE;
    }
    return TRUE;
  }

  LONG DocumentProperties(HWND, HANDLE printer, LPCSTR device, DEVMODEA* output, const DEVMODEA* input,
                          DWORD mode) override {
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
    std::vector<uint8_t> current = EffectiveDevMode(*registry, *row);
    if (mode == 0) return static_cast<LONG>(current.size());
    if (!(mode & DM_OUT_BUFFER)) return IDOK;  // nothing asked for but the dialog, which does not exist here
    if (!output) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    if ((mode & DM_IN_BUFFER) && input) {
      auto* merged = reinterpret_cast<DEVMODEA*>(current.data());
      if (!MergeDevMode(*merged, *input, FormsOf(*registry))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
      }
      // The driver's private bytes follow the input when they are its own.
      std::vector<uint8_t> adopted = AdoptDevMode(*input);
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
    if (level != 1 || !form) {
      SetLastError(level != 1 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!NeedsAdminister(handle->access)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    const auto* info = reinterpret_cast<const FORM_INFO_1A*>(form);
    size_t nameLength = info->pName ? std::strlen(info->pName) : 0;
    if (nameLength == 0 || nameLength >= CCHFORMNAME) {
      SetLastError(ERROR_INVALID_FORM_NAME);
      return FALSE;
    }
    const SIZEL& size = info->Size;
    const RECTL& area = info->ImageableArea;
    if (size.cx <= 0 || size.cy <= 0 || area.left < 0 || area.top < 0 || area.right > size.cx ||
        area.bottom > size.cy || area.left >= area.right || area.top >= area.bottom) {
      SetLastError(ERROR_INVALID_FORM_SIZE);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    DWORD error = ERROR_WRITE_FAULT;
    bool added = WriteTransaction(*registry, [&] {
      Statement exists(registry->db(), "SELECT 1 FROM forms WHERE name = ?1");
      exists.Bind(1, std::string(info->pName));
      if (exists.Step() == SQLITE_ROW) {
        error = ERROR_FILE_EXISTS;
        return false;
      }
      Statement insert(registry->db(),
                       "INSERT INTO forms (name, flags, paper_number, width_um, length_um, area_left_um, "
                       "area_top_um, area_right_um, area_bottom_um) VALUES (?1, ?2, 0, ?3, ?4, ?5, ?6, ?7, ?8)");
      insert.Bind(1, std::string(info->pName)).Bind(2, FORM_USER).Bind(3, size.cx).Bind(4, size.cy);
      insert.Bind(5, area.left).Bind(6, area.top).Bind(7, area.right).Bind(8, area.bottom);
      if (!insert.Run() || !EnsureFormTimes(*registry)) return false;
      Statement stamp(registry->db(),
                      "INSERT INTO form_times (name, added_unix) VALUES (?1, ?2) "
                      "ON CONFLICT(name) DO UPDATE SET added_unix = excluded.added_unix");
      return stamp.Bind(1, std::string(info->pName)).Bind(2, static_cast<int64_t>(std::time(nullptr))).Run();
    });
    if (!added) {
      SetLastError(error);
      return FALSE;
    }
    return TRUE;
  }

  BOOL DeleteForm(HANDLE printer, LPCSTR name) override { return DeleteUserForm(printer, name, std::nullopt); }

  BOOL GetForm(HANDLE printer, LPCSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override {
    if (!Lookup(printer)) return FALSE;
    if (level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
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
    if (returned) *returned = fits ? static_cast<DWORD>(forms.size()) : 0;
    return fits;
  }

  HANDLE AddPrinter(LPSTR server, DWORD level, LPBYTE info) override {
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
      install.devMode.assign(bytes, bytes + info2->pDevMode->dmSize + info2->pDevMode->dmDriverExtra);
    }
    if (!InstallPrinter(install)) return nullptr;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    return OpenPrinter(install.name.c_str(), &handle, &all) ? handle : nullptr;
  }

  BOOL DeletePrinter(HANDLE printer) override {
    auto handle = Lookup(printer);
    if (!handle) return FALSE;
    if (!NeedsAdminister(handle->access)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    auto registry = OpenRunning();
    if (!registry) return FALSE;
    bool removed = WriteTransaction(*registry, [&] {
      Statement settings(registry->db(), "DELETE FROM user_settings WHERE printer = ?1");
      Statement remove(registry->db(), "DELETE FROM printers WHERE name = ?1");
      return settings.Bind(1, handle->name).Run() && remove.Bind(1, handle->name).Run();
    });
    if (!removed) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    return TRUE;
  }

  BOOL EnumPrinters(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                    LPDWORD returned) override {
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
    if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) {
      auto registry = OpenRunning();
      if (!registry) return FALSE;
      auto all = ReadAllPrinters(*registry);
      if (!all) return FALSE;
      printers = std::move(*all);
    }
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
    if (settings.size() < sizeof(DEVMODEA)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    DEVMODEA merged;
    std::memcpy(&merged, settings.data(), sizeof merged);
    FormLookup forms = FormsOf(*registry);
    if (devMode && !MergeDevMode(merged, *devMode, forms)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    auto paper = ResolvePaper(merged, forms);
    if (!paper) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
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
    setup.printableWidthDots = std::max(0, setup.paperWidthDots - setup.offsetXDots - MicronsToDots(margins.right, dpi));
    setup.printableHeightDots =
        std::max(0, setup.paperHeightDots - setup.offsetYDots - MicronsToDots(margins.bottom, dpi));
    const bool ownBytes = devMode && devMode->dmSize == sizeof(DEVMODEA) && devMode->dmDriverExtra >= 4 &&
                          std::memcmp(reinterpret_cast<const uint8_t*>(devMode) + sizeof(DEVMODEA), "TXPS", 4) == 0;
    std::vector<uint8_t> features =
        AdoptDevMode(ownBytes ? *devMode : *reinterpret_cast<const DEVMODEA*>(settings.data()));
    if (features.size() > sizeof(DEVMODEA)) setup.driverData.assign(features.begin() + sizeof(DEVMODEA), features.end());
    *out = std::move(setup);
    return TRUE;
  }

private:
  static std::vector<FormRecord> ReadForms(Registry& registry, const std::string& name, bool one) {
    std::vector<FormRecord> forms;
    Statement query(registry.db(),
                    one ? "SELECT name, flags, width_um, length_um, area_left_um, area_top_um, area_right_um, "
                          "area_bottom_um FROM forms WHERE name = ?1"
                        : "SELECT name, flags, width_um, length_um, area_left_um, area_top_um, area_right_um, "
                          "area_bottom_um FROM forms ORDER BY (flags & 1) DESC, paper_number, name");
    if (one) query.Bind(1, name);
    while (query.Step() == SQLITE_ROW) {
      forms.push_back(FormRecord{query.Text(0), static_cast<DWORD>(query.Int(1)),
                                 SIZEL{static_cast<LONG>(query.Int(2)), static_cast<LONG>(query.Int(3))},
                                 RECTL{static_cast<LONG>(query.Int(4)), static_cast<LONG>(query.Int(5)),
                                       static_cast<LONG>(query.Int(6)), static_cast<LONG>(query.Int(7))}});
    }
    return forms;
  }
};

}  // namespace

SpoolerBackend& RegistrySpooler() {
  static RegistrySpoolerBackend backend;
  return backend;
}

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
  DWORD error = ERROR_WRITE_FAULT;
  bool added = WriteTransaction(*registry, [&] {
    if (FindFoldedName(*registry, printer.name)) {
      error = ERROR_PRINTER_ALREADY_EXISTS;
      return false;
    }
    std::vector<uint8_t> devMode;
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
    Statement insert(registry->db(),
                     "INSERT INTO printers (name, driver, port, comment, dpi, margin_left_um, margin_top_um, "
                     "margin_right_um, margin_bottom_um, devmode) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    insert.Bind(1, printer.name).Bind(2, std::string(kXpsDriverName)).Bind(3, printer.port).Bind(4, printer.comment);
    insert.Bind(5, printer.dpi).Bind(6, m.left).Bind(7, m.top).Bind(8, m.right).Bind(9, m.bottom);
    insert.BindBlob(10, devMode.data(), devMode.size());
    return insert.Run();
  });
  if (!added) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL GetPrinterSetup(HANDLE printer, PrinterSetup* setup) {
  auto handle = Lookup(printer);
  if (!handle) return FALSE;
  if (!setup) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto registry = OpenRunning();
  if (!registry) return FALSE;
  auto row = ReadPrinter(*registry, handle->name);
  if (!row) return FALSE;
  *setup = PrinterSetup{row->record.name, row->record.comment, row->dpi, row->marginsMicrons};
  return TRUE;
}

BOOL ChangePrinter(HANDLE printer, const PrinterChange& change) {
  auto handle = Lookup(printer);
  if (!handle) return FALSE;
  if (!NeedsAdminister(handle->access) || !StateHomeWritable()) {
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
    auto row = ReadPrinter(*registry, handle->name);
    if (!row) {
      error = ERROR_INVALID_PRINTER_NAME;
      return false;
    }
    const std::string& name = row->record.name;
    newName = change.name.value_or(name);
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
    RECT margins = change.marginsMicrons.value_or(row->marginsMicrons);
    std::vector<uint8_t> devMode = row->record.devMode;
    if (change.marginsMicrons && devMode.size() >= sizeof(DEVMODEA)) {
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
    StampDevMode(devMode, newName, dpi);
    Statement update(registry->db(),
                     "UPDATE printers SET name = ?2, comment = ?3, dpi = ?4, margin_left_um = ?5, margin_top_um = ?6, "
                     "margin_right_um = ?7, margin_bottom_um = ?8, devmode = ?9 WHERE name = ?1");
    update.Bind(1, name).Bind(2, newName).Bind(3, change.comment.value_or(row->record.comment)).Bind(4, dpi);
    update.Bind(5, margins.left).Bind(6, margins.top).Bind(7, margins.right).Bind(8, margins.bottom);
    update.BindBlob(9, devMode.data(), devMode.size());
    if (!update.Run()) return false;
    // The users' own settings follow the printer: its name and its resolution.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> users;
    Statement query(registry->db(), "SELECT user, devmode FROM user_settings WHERE printer = ?1");
    query.Bind(1, name);
    while (query.Step() == SQLITE_ROW) users.emplace_back(query.Text(0), query.Blob(1));
    for (auto& [user, settings] : users) {
      StampDevMode(settings, newName, dpi);
      Statement store(registry->db(),
                      "UPDATE user_settings SET printer = ?2, devmode = ?4 WHERE printer = ?1 AND user = ?3");
      store.Bind(1, name).Bind(2, newName).Bind(3, user).BindBlob(4, settings.data(), settings.size());
      if (!store.Run()) return false;
    }
    return true;
  });
  if (!changed) {
    SetLastError(error);
    return FALSE;
  }
  RenameHandle(printer, newName);
  return TRUE;
}

BOOL GetFormAge(HANDLE printer, LPCSTR name, DWORD* ageSeconds) {
  if (!Lookup(printer)) return FALSE;
  if (!name || !ageSeconds) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto registry = OpenRunning();
  if (!registry) return FALSE;
  if (!registry->BeginRead()) {
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  Statement form(registry->db(), "SELECT 1 FROM forms WHERE name = ?1");
  if (form.Bind(1, std::string(name)).Step() != SQLITE_ROW) {
    registry->Rollback();
    SetLastError(ERROR_INVALID_FORM_NAME);
    return FALSE;
  }
  *ageSeconds = UINT32_MAX;
  Statement exists(registry->db(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'form_times'");
  if (exists.Step() == SQLITE_ROW) {
    Statement added(registry->db(), "SELECT added_unix FROM form_times WHERE name = ?1");
    if (added.Bind(1, std::string(name)).Step() == SQLITE_ROW) {
      int64_t age = static_cast<int64_t>(std::time(nullptr)) - added.Int(0);
      *ageSeconds = static_cast<DWORD>(std::clamp<int64_t>(age, 0, UINT32_MAX));
    }
  }
  registry->Commit();
  return TRUE;
}

BOOL DeleteSettledForm(HANDLE printer, LPCSTR name, DWORD minAgeSeconds) {
  return DeleteUserForm(printer, name, minAgeSeconds);
}

}  // namespace spooler
