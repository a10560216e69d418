/*
 * Keeps the spooler service's state in the registry database and changes it inside write
 * transactions. ReadSpoolerState reads the service row from an existing registry without creating
 * one. StartSpooler opens or creates the registry, installs the standard forms and the built-in
 * printer the first time, and marks the row running. StopSpooler moves a running row to stopped,
 * and ResetSpooler empties the tables or moves a damaged registry file aside. A missing registry
 * (RPC_S_SERVER_UNAVAILABLE from Registry::Open) counts as a stopped service rather than an error.
 */
#include "winapi/spooler/spooler_service.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "winapi/kernel/last_error.h"
#include "winapi/papers/standard_papers.h"
#include "winapi/spooler/registry.h"
#include "winapi/spooler/spooler.h"
#include "winapi/spooler/state_home.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace spooler {

namespace {
// Adds each standard paper with a fixed size as a built-in form, then the built-in printer. INSERT
// OR IGNORE leaves rows that already exist under those names untouched, so a second run changes
// nothing. Returns false at the first statement that fails, which makes the caller's transaction
// lambda fail too.
bool InstallBuiltIns(Registry& registry) {
  for (const StandardPaper& paper : StandardPapers()) {
    if (!HasFixedSize(paper)) continue;
    // Sizes are stored in micrometres, and a tenth of a millimetre is 100 µm: A4's 2100 × 2970
    // tenths become 210000 × 297000.
    int width = paper.widthTenthsMm * 100;
    int length = paper.lengthTenthsMm * 100;
    // ?4 and ?5 are each bound once and used twice, so the printable area is the whole sheet, from
    // 0,0 to width,length.
    Statement insert(registry.db(),
                     "INSERT OR IGNORE INTO forms (name, flags, paper_number, width_um, length_um, area_left_um, "
                     "area_top_um, area_right_um, area_bottom_um) VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, ?4, ?5)");
    insert.Bind(1, std::string(paper.name)).Bind(2, FORM_BUILTIN).Bind(3, paper.number).Bind(4, width).Bind(5, length);
    if (!insert.Run()) return false;
  }
  // The default paper is Letter or A4, as the papersize file says; the whole settings blob goes
  // into the devmode column.
  std::vector<uint8_t> devMode = XpsDefaultDevMode(kBuiltInPrinterName, DefaultPaperFromFile(kPaperSizeFile));
  Statement printer(registry.db(),
                    "INSERT OR IGNORE INTO printers (name, driver, port, comment, dpi, devmode) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  printer.Bind(1, std::string(kBuiltInPrinterName))
      .Bind(2, std::string(kXpsDriverName))
      .Bind(3, std::string(kBuiltInPortName))
      .Bind(4, std::string("Writes each print job to an XPS document"))
      .Bind(5, kXpsDriverDpi)
      .BindBlob(6, devMode.data(), devMode.size());
  return printer.Run();
}
// Asks sqlite_master, which tells a registry that has no service table yet from one whose query
// failed for some other reason.
bool HasServiceTable(Registry& registry) {
  Statement table(registry.db(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'service'");
  return table.Step() == SQLITE_ROW;
}
}  // namespace

DWORD ReadSpoolerState(DWORD* error) {
  DWORD openError = 0;
  auto registry = Registry::Open(false, &openError);
  if (!registry) {
    // Open reports a registry that does not exist this way, and that is a stopped service rather
    // than an error.
    if (openError == RPC_S_SERVER_UNAVAILABLE) return kServiceStopped;
    *error = openError;
    return 0;
  }
  // A registry that another process has just created holds no tables until its start commits: a service
  // that has not started yet. When the table appears between the query and that look, the query is asked
  // again.
  constexpr int kAttempts = 2;
  // There are two passes. If the prepare fails while the table exists, the table appeared after
  // the prepare, and the second pass prepares against it. A failed second prepare, or a step that
  // is neither a row nor done, falls through to ERROR_READ_FAULT.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Statement query(registry->db(), "SELECT state FROM service WHERE name = ?1");
    if (!query.ok()) {
      if (!HasServiceTable(*registry)) return kServiceStopped;
      continue;
    }
    query.Bind(1, std::string(kSpoolerServiceName));
    int rc = query.Step();
    if (rc == SQLITE_ROW) return static_cast<DWORD>(query.Int(0));
    // No row for the spooler means it was never started, or it was reset.
    if (rc == SQLITE_DONE) return kServiceStopped;
    break;
  }
  *error = ERROR_READ_FAULT;
  return 0;
}

BOOL StartSpooler() {
  DWORD error = 0;
  // Open(true) may create the registry; its error code becomes the last error unchanged.
  auto registry = Registry::Open(true, &error);
  if (!registry) {
    SetLastError(error);
    return FALSE;
  }
  bool alreadyRunning = false;
  // The look at the row, the one-time install and the running mark all run in one transaction.
  bool started = WriteTransaction(*registry, [&] {
    Statement state(registry->db(), "SELECT installed, state FROM service WHERE name = ?1");
    state.Bind(1, std::string(kSpoolerServiceName));
    int rc = state.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    // Another process started it since the caller looked: the start is refused as the platform refuses it.
    alreadyRunning = rc == SQLITE_ROW && state.Int(1) == kServiceRunning;
    if (alreadyRunning) return false;
    // installed stays 1 after a stop, so a restart skips InstallBuiltIns. Only a reset deletes the
    // row, and only then does the next start install again.
    bool installed = rc == SQLITE_ROW && state.Int(0) != 0;
    if (!installed && !InstallBuiltIns(*registry)) return false;
    // The upsert creates the row on the first start; after that it sets the state to running and
    // installed to 1.
    Statement mark(registry->db(),
                   "INSERT INTO service (name, state, installed) VALUES (?1, ?2, 1) "
                   "ON CONFLICT(name) DO UPDATE SET state = excluded.state, installed = 1");
    mark.Bind(1, std::string(kSpoolerServiceName)).Bind(2, kServiceRunning);
    return mark.Run();
  });
  if (!started) {
    // Both a refused start and a failed statement make the lambda return false; alreadyRunning
    // tells the two apart.
    SetLastError(alreadyRunning ? ERROR_SERVICE_ALREADY_RUNNING : ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

BOOL StopSpooler() {
  DWORD error = 0;
  auto registry = Registry::Open(false, &error);
  if (!registry) {
    // With no registry the service was never started, so it is reported as not active.
    SetLastError(error == RPC_S_SERVER_UNAVAILABLE ? ERROR_SERVICE_NOT_ACTIVE : error);
    return FALSE;
  }
  // This is the default error for any failing statement below; only the no-row-changed case
  // replaces it.
  error = ERROR_WRITE_FAULT;
  bool stopped = WriteTransaction(*registry, [&] {
    // The state = running condition means the update touches no row when the service is stopped or
    // has no row. sqlite3_changes of 0 then gives ERROR_SERVICE_NOT_ACTIVE.
    Statement mark(registry->db(), "UPDATE service SET state = ?2 WHERE name = ?1 AND state = ?3");
    mark.Bind(1, std::string(kSpoolerServiceName)).Bind(2, kServiceStopped).Bind(3, kServiceRunning);
    if (!mark.Run()) return false;
    if (sqlite3_changes(registry->db()) == 0) {
      error = ERROR_SERVICE_NOT_ACTIVE;
      return false;
    }
    return true;
  });
  if (!stopped) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

namespace {

// Moves a damaged registry, with its log and index, to "<registry>.damaged-<UTC time>" beside it.
BOOL MoveRegistryAside(std::string* movedAside) {
  // The shared registry is closed before its file is renamed.
  CloseRegistry();
  const std::string path = RegistryPath();
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc {};
  gmtime_r(&now, &utc);
  // The stamp has the form YYYYMMDDTHHMMSSZ in UTC.
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string aside = path + ".damaged-" + stamp;
  // If that name is already taken, for example after two resets within one second, -2, -3 and so
  // on are appended until a free name is found.
  for (int n = 2; access(aside.c_str(), F_OK) == 0; ++n) aside = path + ".damaged-" + stamp + "-" + std::to_string(n);
  if (rename(path.c_str(), aside.c_str()) != 0) {
    // Permission and read-only file system errors map to ERROR_ACCESS_DENIED; anything else is a
    // write fault.
    SetLastError(errno == EACCES || errno == EPERM || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
    return FALSE;
  }
  // The -wal and -shm files follow the main file, and their rename results are ignored because
  // they may not exist.
  for (const char* suffix : {"-wal", "-shm"}) rename((path + suffix).c_str(), (aside + suffix).c_str());
  if (movedAside) *movedAside = aside;
  return TRUE;
}

// The low byte of an extended SQLite code is its primary code, so the extended variants of corrupt
// and not-a-database count as damage too.
bool IsDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

}  // namespace

BOOL ResetSpooler(std::string* movedAside) {
  // Cleared first, so it stays empty on every path that moves nothing.
  if (movedAside) movedAside->clear();
  DWORD error = 0;
  auto registry = Registry::Open(false, &error);
  if (!registry) {
    // No registry means there is nothing to reset: TRUE, with the last error untouched.
    if (error == RPC_S_SERVER_UNAVAILABLE) return TRUE;
    // Open reports a file that is not a usable database as ERROR_FILE_CORRUPT. Such a file cannot
    // be emptied, so it is moved aside.
    if (error == ERROR_FILE_CORRUPT) return MoveRegistryAside(movedAside);
    SetLastError(error);
    return FALSE;
  }
  int failure = SQLITE_OK;
  bool reset = WriteTransaction(*registry, [&] {
    // && stops at the first failing statement, and the extended code is read right then, before
    // another call can change it. form_times is dropped, while the other tables are emptied.
    bool emptied = registry->Exec("DELETE FROM user_settings") && registry->Exec("DELETE FROM printers") &&
                   registry->Exec("DELETE FROM forms") && registry->Exec("DROP TABLE IF EXISTS form_times") &&
                   registry->Exec("DELETE FROM service");
    if (!emptied) failure = sqlite3_extended_errcode(registry->db());
    return emptied;
  });
  if (!reset) {
    if (IsDamage(failure)) {
      // This function's registry handle is released before its file is renamed.
      registry.reset();
      return MoveRegistryAside(movedAside);
    }
    // A busy code means another connection held the lock; any other failure is a write fault.
    SetLastError((failure & 0xff) == SQLITE_BUSY ? ERROR_BUSY : ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

}  // namespace spooler
