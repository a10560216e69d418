/*
 * Reads and writes the printer, form, per-user setting and form-time rows of the spooler registry,
 * one bound Statement per query. OpenRunning opens the existing registry and also requires the
 * service row to say running; every other function takes that Registry and runs its statements on
 * it without beginning or committing a transaction, so several of them can be grouped by the
 * caller. Lookups that fail set the last error, while the store, insert and delete functions only
 * return false. Printer names match through the columns' NOCASE collation first, with a full case
 * fold in FindFoldedName as a fallback. A per-user DEVMODE, when large enough, is preferred over
 * the printer's own.
 */
#include "winapi/spooler/registry_queries.h"

#include <cstring>
#include <ctime>

#include "options/case_fold.h"
#include "options/text_cut.h"
#include "winapi/kernel/last_error.h"
#include "winapi/spooler/spooler_service.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace spooler {

namespace {

// The order of these columns is the order of the indexes PrinterRowOf reads, and the trailing
// space lets callers append WHERE or ORDER BY directly.
constexpr const char* kPrinterColumns =
    "SELECT name, driver, port, comment, location, attributes, dpi, margin_left_um, margin_top_um, "
    "margin_right_um, margin_bottom_um, devmode FROM printers ";

// Maps columns by position: 0 to 4 are text fields, 5 the attributes and 11 the devmode blob, all
// going into the record; dpi (6) and the margins (7 to 10, as left, top, right, bottom in microns)
// are kept beside it. Any change to kPrinterColumns must move these indexes with it.
PrinterRow PrinterRowOf(const Statement& query) {
  PrinterRow row;
  row.record = PrinterRecord{query.Text(0), query.Text(1), query.Text(2), query.Text(3), query.Text(4),
                             static_cast<DWORD>(query.Int(5)), query.Blob(11)};
  row.dpi = static_cast<int>(query.Int(6));
  row.marginsMicrons = RECT{static_cast<LONG>(query.Int(7)), static_cast<LONG>(query.Int(8)),
                            static_cast<LONG>(query.Int(9)), static_cast<LONG>(query.Int(10))};
  return row;
}

// Creates form_times first, so a registry made before that table existed does not fail the delete;
// because this runs in the caller's transaction, the new table commits or rolls back together with
// the form's removal.
bool ForgetFormTime(Registry& registry, const std::string& name) {
  if (!EnsureFormTimes(registry)) return false;
  Statement remove(registry.db(), "DELETE FROM form_times WHERE name = ?1");
  return remove.Bind(1, name).Run();
}

}  // namespace

// A missing registry already fails in Open with RPC_S_SERVER_UNAVAILABLE. A missing service row, a
// failed step, or any state other than kServiceRunning gives the same error, so callers see one
// answer for "not running".
std::shared_ptr<Registry> OpenRunning() {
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

// The lookup captures registry by reference, so it must not outlive it; each call prepares a new
// statement, and paper_number is narrowed to short.
FormLookup FormsOf(Registry& registry) {
  return [&registry](const std::string& name) -> std::optional<PaperForm> {
    Statement query(registry.db(), "SELECT name, width_um, length_um, paper_number FROM forms WHERE name = ?1");
    query.Bind(1, name);
    if (query.Step() != SQLITE_ROW) return std::nullopt;
    return PaperForm{query.Text(0), static_cast<int>(query.Int(1)), static_cast<int>(query.Int(2)),
                     static_cast<short>(query.Int(3))};
  };
}

// SQLite's NOCASE collation folds only ASCII letters, so names that differ in other letters need
// this scan: every printer name is folded and compared with the folded request, skipping except,
// and the first stored spelling that matches is returned. The cost grows with the number of
// printers.
std::optional<std::string> FindFoldedName(Registry& registry, const std::string& name, const std::string& except) {
  std::string folded = options::FoldCaseUtf8(name);
  Statement query(registry.db(), "SELECT name FROM printers");
  while (query.Step() == SQLITE_ROW) {
    std::string candidate = query.Text(0);
    if (candidate != except && options::FoldCaseUtf8(candidate) == folded) return candidate;
  }
  return std::nullopt;
}

// The exact (NOCASE) query runs first. On no row, a folded match under a different spelling is
// read again under that spelling, which then matches exactly, so the recursion is only one level
// deep; the != check stops a loop when the found spelling equals the request. SQLITE_DONE maps to
// ERROR_INVALID_PRINTER_NAME and any other failure to ERROR_READ_FAULT.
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

// An empty table gives an empty list, not nullopt; an error partway through drops the rows already
// read and sets ERROR_READ_FAULT.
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

// An empty vector means no row for this user; a failed step gives the same result and sets no
// error.
std::vector<uint8_t> ReadUserDevMode(Registry& registry, const std::string& printer) {
  Statement query(registry.db(), "SELECT devmode FROM user_settings WHERE printer = ?1 AND user = ?2");
  query.Bind(1, printer).Bind(2, CurrentUser());
  return query.Step() == SQLITE_ROW ? query.Blob(0) : std::vector<uint8_t>();
}

// A blob shorter than DEVMODEA counts as absent; for example, the empty result for a user with no
// row falls back to the printer's devMode.
std::vector<uint8_t> EffectiveDevMode(Registry& registry, const PrinterRow& printer) {
  std::vector<uint8_t> user = ReadUserDevMode(registry, printer.record.name);
  return user.size() >= sizeof(DEVMODEA) ? user : printer.record.devMode;
}

// A null pointer, an empty adopted copy, or paper that the forms table does not know all set
// ERROR_INVALID_PARAMETER and return an empty vector, so callers only need to test for empty.
std::vector<uint8_t> CheckedDevMode(Registry& registry, const DEVMODEA* devMode) {
  std::vector<uint8_t> bytes = devMode ? AdoptDevMode(*devMode) : std::vector<uint8_t>();
  if (bytes.empty() || !NamesValidPaper(*reinterpret_cast<const DEVMODEA*>(bytes.data()), FormsOf(registry))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  return bytes;
}

// Buffers shorter than DEVMODEA are left untouched. The name field is zeroed before the copy so
// that no tail of an earlier, longer name survives when CopyTextCut shortens the new one.
void StampDevMode(std::vector<uint8_t>& bytes, const std::string& printer, int dpi) {
  if (bytes.size() < sizeof(DEVMODEA)) return;
  auto* dm = reinterpret_cast<DEVMODEA*>(bytes.data());
  std::memset(dm->dmDeviceName, 0, sizeof dm->dmDeviceName);
  options::CopyTextCut(reinterpret_cast<char*>(dm->dmDeviceName), sizeof dm->dmDeviceName, printer.c_str());
  dm->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
  dm->dmPrintQuality = static_cast<SHORT>(dpi);
  dm->dmYResolution = static_cast<SHORT>(dpi);
}

// Upsert on the (printer, user) key: storing twice for the same user replaces the blob instead of
// failing on the primary key.
bool StoreUserDevMode(Registry& registry, const std::string& printer, const std::vector<uint8_t>& bytes) {
  Statement store(registry.db(),
                  "INSERT INTO user_settings (printer, user, devmode) VALUES (?1, ?2, ?3) "
                  "ON CONFLICT(printer, user) DO UPDATE SET devmode = excluded.devmode");
  store.Bind(1, printer).Bind(2, CurrentUser()).BindBlob(3, bytes.data(), bytes.size());
  return store.Run();
}

// Deleting when there is no row still succeeds.
bool RemoveUserDevMode(Registry& registry, const std::string& printer) {
  Statement remove(registry.db(), "DELETE FROM user_settings WHERE printer = ?1 AND user = ?2");
  remove.Bind(1, printer).Bind(2, CurrentUser());
  return remove.Run();
}

// ?1 is the name and ?2 the bytes; an unknown printer updates no row and still returns true.
bool StorePrinterDevMode(Registry& registry, const std::string& printer, const std::vector<uint8_t>& bytes) {
  Statement store(registry.db(), "UPDATE printers SET devmode = ?2 WHERE name = ?1");
  store.Bind(1, printer).BindBlob(2, bytes.data(), bytes.size());
  return store.Run();
}

bool StorePrinterComment(Registry& registry, const std::string& printer, const std::string& comment) {
  Statement store(registry.db(), "UPDATE printers SET comment = ?2 WHERE name = ?1");
  return store.Bind(1, printer).Bind(2, comment).Run();
}

bool StorePrinterLocation(Registry& registry, const std::string& printer, const std::string& location) {
  Statement store(registry.db(), "UPDATE printers SET location = ?2 WHERE name = ?1");
  return store.Bind(1, printer).Bind(2, location).Run();
}

// The driver is always kXpsDriverName, and location and attributes take their column defaults (''
// and 0). A name equal to an existing one under NOCASE breaks the primary key, so Run returns
// false.
bool InsertPrinter(Registry& registry, const std::string& name, const std::string& port, const std::string& comment,
                   int dpi, const RECT& m, const std::vector<uint8_t>& devMode) {
  Statement insert(registry.db(),
                   "INSERT INTO printers (name, driver, port, comment, dpi, margin_left_um, margin_top_um, "
                   "margin_right_um, margin_bottom_um, devmode) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  insert.Bind(1, name).Bind(2, std::string(kXpsDriverName)).Bind(3, port).Bind(4, comment);
  insert.Bind(5, dpi).Bind(6, m.left).Bind(7, m.top).Bind(8, m.right).Bind(9, m.bottom);
  insert.BindBlob(10, devMode.data(), devMode.size());
  return insert.Run();
}

// The rename and the rewrite happen in one statement; user_settings rows still carry the old name
// until MoveUserSettings moves them.
bool UpdatePrinter(Registry& registry, const std::string& name, const std::string& newName, const std::string& comment,
                   int dpi, const RECT& margins, const std::vector<uint8_t>& devMode) {
  Statement update(registry.db(),
                   "UPDATE printers SET name = ?2, comment = ?3, dpi = ?4, margin_left_um = ?5, margin_top_um = ?6, "
                   "margin_right_um = ?7, margin_bottom_um = ?8, devmode = ?9 WHERE name = ?1");
  update.Bind(1, name).Bind(2, newName).Bind(3, comment).Bind(4, dpi);
  update.Bind(5, margins.left).Bind(6, margins.top).Bind(7, margins.right).Bind(8, margins.bottom);
  update.BindBlob(9, devMode.data(), devMode.size());
  return update.Run();
}

// All rows are read before any update, so the query never steps over rows it is changing. Each
// blob is restamped with the new name and dpi; the first failed update returns false, and updates
// already made stay until the caller rolls back.
bool MoveUserSettings(Registry& registry, const std::string& name, const std::string& newName, int dpi) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> users;
  Statement query(registry.db(), "SELECT user, devmode FROM user_settings WHERE printer = ?1");
  query.Bind(1, name);
  while (query.Step() == SQLITE_ROW) users.emplace_back(query.Text(0), query.Blob(1));
  for (auto& [user, settings] : users) {
    StampDevMode(settings, newName, dpi);
    Statement store(registry.db(),
                    "UPDATE user_settings SET printer = ?2, devmode = ?4 WHERE printer = ?1 AND user = ?3");
    store.Bind(1, name).Bind(2, newName).Bind(3, user).BindBlob(4, settings.data(), settings.size());
    if (!store.Run()) return false;
  }
  return true;
}

// Because of &&, if the settings delete fails the printer row is not deleted.
bool DeletePrinterRows(Registry& registry, const std::string& printer) {
  Statement settings(registry.db(), "DELETE FROM user_settings WHERE printer = ?1");
  Statement remove(registry.db(), "DELETE FROM printers WHERE name = ?1");
  return settings.Bind(1, printer).Run() && remove.Bind(1, printer).Run();
}

// With one set, only the named form is read (zero or one row). Otherwise all forms are read: those
// with the lowest flag bit set come first, since DESC puts 1 before 0, then the rest are ordered
// by paper_number and then by name.
std::vector<FormRecord> ReadForms(Registry& registry, const std::string& name, bool one) {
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

bool FormExists(Registry& registry, const std::string& name) {
  Statement exists(registry.db(), "SELECT 1 FROM forms WHERE name = ?1");
  return exists.Bind(1, name).Step() == SQLITE_ROW;
}

// form.pName must point to a string. The form gets FORM_USER and paper_number 0. Its time is
// written by an upsert, so a time row left under the same name is overwritten rather than blocking
// the insert.
bool InsertUserForm(Registry& registry, const FORM_INFO_1A& form) {
  const SIZEL& size = form.Size;
  const RECTL& area = form.ImageableArea;
  Statement insert(registry.db(),
                   "INSERT INTO forms (name, flags, paper_number, width_um, length_um, area_left_um, "
                   "area_top_um, area_right_um, area_bottom_um) VALUES (?1, ?2, 0, ?3, ?4, ?5, ?6, ?7, ?8)");
  insert.Bind(1, std::string(form.pName)).Bind(2, FORM_USER).Bind(3, size.cx).Bind(4, size.cy);
  insert.Bind(5, area.left).Bind(6, area.top).Bind(7, area.right).Bind(8, area.bottom);
  if (!insert.Run() || !EnsureFormTimes(registry)) return false;
  Statement stamp(registry.db(),
                  "INSERT INTO form_times (name, added_unix) VALUES (?1, ?2) "
                  "ON CONFLICT(name) DO UPDATE SET added_unix = excluded.added_unix");
  return stamp.Bind(1, std::string(form.pName)).Bind(2, static_cast<int64_t>(std::time(nullptr))).Run();
}

// An unknown name sets ERROR_INVALID_FORM_NAME and a form with FORM_BUILTIN sets
// ERROR_INVALID_PARAMETER; a failing delete returns false and leaves *error unset.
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


// The table's presence is looked up rather than created, so a read never writes to the registry;
// nullopt also covers a form that has no time row.
std::optional<int64_t> ReadFormAddedAt(Registry& registry, const std::string& name) {
  // A registry made before the spooler kept the times has no table for them: every form counts as old.
  Statement exists(registry.db(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'form_times'");
  if (exists.Step() != SQLITE_ROW) return std::nullopt;
  Statement added(registry.db(), "SELECT added_unix FROM form_times WHERE name = ?1");
  if (added.Bind(1, name).Step() != SQLITE_ROW) return std::nullopt;
  return added.Int(0);
}

}  // namespace spooler
