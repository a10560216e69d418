#include "winapi/spooler/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include "winapi/kernel/last_error.h"
#include "winapi/spooler/spooler.h"
#include "winapi/spooler/state_home.h"

namespace spooler {

namespace {
constexpr int kBusyTimeoutMs = 30000;

// WAL lets readers go on while a writer commits; the mode is stored in the file, so setting it again is
// cheap. Switching a file that another process is opening at the same moment answers "busy" at once,
// without the busy handler's wait (a fresh state home opened by a batch of runs does this), so the switch
// waits here, as long as any other statement would.
bool UseWriteAheadLog(sqlite3* db) {
  constexpr int kPauseMs = 5;
  for (int waited = 0;; waited += kPauseMs) {
    int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    if ((rc & 0xff) != SQLITE_BUSY || waited >= kBusyTimeoutMs) return false;
    sqlite3_sleep(kPauseMs);
  }
}

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS service (
  name TEXT PRIMARY KEY COLLATE NOCASE,
  state INTEGER NOT NULL,
  installed INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS printers (
  name TEXT PRIMARY KEY COLLATE NOCASE,
  driver TEXT NOT NULL,
  port TEXT NOT NULL,
  comment TEXT NOT NULL DEFAULT '',
  location TEXT NOT NULL DEFAULT '',
  attributes INTEGER NOT NULL DEFAULT 0,
  dpi INTEGER NOT NULL,
  margin_left_um INTEGER NOT NULL DEFAULT 0,
  margin_top_um INTEGER NOT NULL DEFAULT 0,
  margin_right_um INTEGER NOT NULL DEFAULT 0,
  margin_bottom_um INTEGER NOT NULL DEFAULT 0,
  devmode BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS forms (
  name TEXT PRIMARY KEY COLLATE NOCASE,
  flags INTEGER NOT NULL,
  paper_number INTEGER NOT NULL DEFAULT 0,
  width_um INTEGER NOT NULL,
  length_um INTEGER NOT NULL,
  area_left_um INTEGER NOT NULL,
  area_top_um INTEGER NOT NULL,
  area_right_um INTEGER NOT NULL,
  area_bottom_um INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS user_settings (
  printer TEXT NOT NULL COLLATE NOCASE,
  user TEXT NOT NULL,
  devmode BLOB NOT NULL,
  PRIMARY KEY (printer, user)
);
)sql";

// When each user form was last added. A registry made before the table existed gains it inside the first
// transaction that needs it (EnsureFormTimes); a new one gets it with the rest.
const char* const kFormTimesTable =
    "CREATE TABLE IF NOT EXISTS form_times (name TEXT PRIMARY KEY COLLATE NOCASE, added_unix INTEGER NOT NULL)";
}  // namespace

Statement::Statement(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, int64_t value) {
  if (!stmt_ || sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) bindFailed_ = true;
  return *this;
}

Statement& Statement::Bind(int index, const std::string& text) {
  if (!stmt_ || sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
                    SQLITE_OK) {
    bindFailed_ = true;
  }
  return *this;
}

Statement& Statement::BindBlob(int index, const void* bytes, size_t size) {
  if (!stmt_ || sqlite3_bind_blob(stmt_, index, bytes, static_cast<int>(size), SQLITE_TRANSIENT) != SQLITE_OK) {
    bindFailed_ = true;
  }
  return *this;
}

int Statement::Step() {
  if (!stmt_ || bindFailed_) return SQLITE_MISUSE;
  return sqlite3_step(stmt_);
}

bool Statement::Run() {
  int rc;
  while ((rc = Step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::Text(int column) const {
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::vector<uint8_t> Statement::Blob(int column) const {
  auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  int size = sqlite3_column_bytes(stmt_, column);
  return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
}

std::unique_ptr<Registry> Registry::Open(bool create, DWORD* error) {
  std::string path = RegistryPath();
  struct stat st {};
  if (!create && stat(path.c_str(), &st) != 0) {
    *error = RPC_S_SERVER_UNAVAILABLE;
    return nullptr;
  }
  if (create && !MakeStateHome()) {
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    *error = access(path.c_str(), W_OK) != 0 ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT;
    return nullptr;
  }
  std::unique_ptr<Registry> registry(new Registry(db));
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  // A connection lives for one call, so checkpointing at every close would sync the file several times per
  // run; the log is folded back into the database when it grows instead (SQLite's automatic checkpoint).
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // With WAL, synchronous=NORMAL keeps every commit atomic and survives a crash of the process; only a
  // power cut may take back the last commits, never corrupt the file. FULL would cost an fsync per change,
  // which per-page paper forms make several times per printed page.
  if (!UseWriteAheadLog(db) || !registry->Exec("PRAGMA synchronous=NORMAL") ||
      !registry->Exec("PRAGMA foreign_keys=ON")) {
    *error = ERROR_READ_FAULT;
    return nullptr;
  }
  if (create) {
    if (!registry->BeginWrite() || !registry->Exec(kSchema) || !EnsureFormTimes(*registry) || !registry->Commit()) {
      registry->Rollback();
      *error = ERROR_WRITE_FAULT;
      return nullptr;
    }
  }
  return registry;
}

Registry::~Registry() { sqlite3_close(db_); }

bool Registry::BeginWrite() { return Exec("BEGIN IMMEDIATE"); }
bool Registry::BeginRead() { return Exec("BEGIN"); }
bool Registry::Commit() { return Exec("COMMIT"); }
void Registry::Rollback() {
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Registry::Exec(const char* sql) {
  // Only fixed statements of this file come here; every statement with values goes through Statement.
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string CurrentUser() { return "uid:" + std::to_string(geteuid()); }

bool EnsureFormTimes(Registry& registry) { return registry.Exec(kFormTimesTable); }

}  // namespace spooler
