#include "winapi/spooler/registry.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "winapi/kernel/last_error.h"
#include "winapi/spooler/spooler.h"
#include "winapi/spooler/state_home.h"

namespace spooler {

namespace {
constexpr int kNoticeAfterMs = 1000;
constexpr int kCheckpointWaitMs = 200;

using WaitClock = std::chrono::steady_clock;

RegistryWaitNotice g_waitNotice = nullptr;
int g_waitLimitMs = kRegistryWaitLimitMs;
bool g_toldWaiting = false;
bool g_gaveUp = false;  // a wait ran out: later waits of this process give up at once

// Waits of one statement: when its first busy answer came.
struct WaitState {
  std::string path;
  WaitClock::time_point firstBusy;
};

// Reads /proc/locks for a lock another process holds on the registry or its shared-memory index, and names
// that process: "process 1234 (sqlite3)". Empty when none is found (or /proc is not there).
std::string LockHolder(const std::string& path) {
  std::vector<std::pair<dev_t, ino_t>> files;
  for (const std::string& name : {path, path + "-shm", path + "-wal"}) {
    struct stat st {};
    if (stat(name.c_str(), &st) == 0) files.emplace_back(st.st_dev, st.st_ino);
  }
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: POSIX  ADVISORY  WRITE 1234 08:01:5678 120 120"; blocked waiters carry "->" and are skipped.
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    if (!(fields >> number >> kind >> mode >> access >> pid >> where) || number.find("->") != std::string::npos) {
      continue;
    }
    unsigned lockMajor = 0, lockMinor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &lockMajor, &lockMinor, &inode) != 3) continue;
    const long holder = std::strtol(pid.c_str(), nullptr, 10);
    if (holder <= 0 || holder == static_cast<long>(getpid())) continue;
    for (const auto& [device, node] : files) {
      if (node != inode || lockMajor != major(device) || lockMinor != minor(device)) continue;
      std::ifstream comm("/proc/" + pid + "/comm");
      std::string command;
      std::getline(comm, command);
      return "process " + pid + (command.empty() ? "" : " (" + command + ")");
    }
  }
  return "";
}

// SQLite's busy handler: short pauses while another process writes, a notice after about a second, and
// failure after the limit. Non-zero: try again.
int WaitForOtherWriter(void* context, int attempt) {
  auto* wait = static_cast<WaitState*>(context);
  if (g_gaveUp) return 0;
  const WaitClock::time_point now = WaitClock::now();
  if (attempt == 0) wait->firstBusy = now;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - wait->firstBusy).count();
  if (waited >= g_waitLimitMs) {
    g_gaveUp = true;
    if (g_waitNotice) g_waitNotice(wait->path, LockHolder(wait->path), true);
    return 0;
  }
  if (waited >= kNoticeAfterMs && !g_toldWaiting) {
    g_toldWaiting = true;
    if (g_waitNotice) g_waitNotice(wait->path, LockHolder(wait->path), false);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 10 ? 1 + attempt : 20));
  return 1;
}

// WAL lets readers go on while a writer commits; the mode is stored in the file, so setting it again is
// cheap. Switching a file that another process is opening at the same moment answers "busy" at once,
// without the busy handler's wait (a fresh state home opened by a batch of runs does this), so the switch
// waits here, as long as any other statement would.
int UseWriteAheadLog(sqlite3* db) {
  constexpr int kPauseMs = 5;
  for (int waited = 0;; waited += kPauseMs) {
    int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return rc;
    if ((rc & 0xff) != SQLITE_BUSY || waited >= g_waitLimitMs || g_gaveUp) return rc;
    sqlite3_sleep(kPauseMs);
  }
}

DWORD ErrorOf(int rc, const std::string& path) {
  switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return ERROR_FILE_CORRUPT;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return access(path.c_str(), W_OK) != 0 ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT;
    default: return ERROR_READ_FAULT;
  }
}

// The process's one connection, and what it was opened on, so that a registry moved aside, replaced or
// reached through another state home is opened afresh.
struct SharedConnection {
  std::mutex lock;
  std::shared_ptr<Registry> registry;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  pid_t owner = 0;
};

SharedConnection& Shared() {
  static auto* shared = new SharedConnection;  // never destroyed: the programs close it themselves
  return *shared;
}

// Drops the shared connection. In a forked child the parent's connection is forgotten, never closed: closing
// it there could checkpoint or remove the parent's log under it.
void Forget(SharedConnection& shared, bool checkpoint) {
  if (shared.registry && shared.owner == getpid()) {
    if (checkpoint && sqlite3_get_autocommit(shared.registry->db())) {
      sqlite3_busy_timeout(shared.registry->db(), kCheckpointWaitMs);
      sqlite3_wal_checkpoint_v2(shared.registry->db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    shared.registry.reset();
  } else if (shared.registry) {
    // Deliberately kept alive, unused, and reachable from here so a leak checker does not count it.
    static auto* keptForTheParent = new std::vector<std::shared_ptr<Registry>>;
    keptForTheParent->push_back(std::move(shared.registry));
  }
  shared.path.clear();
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

std::shared_ptr<Registry> Registry::Open(bool create, DWORD* error) {
  const std::string path = RegistryPath();
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (!create && !exists) {
    *error = RPC_S_SERVER_UNAVAILABLE;
    return nullptr;
  }
  if (create && !MakeStateHome()) {
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  SharedConnection& shared = Shared();
  std::lock_guard hold(shared.lock);
  const bool same = shared.registry && shared.owner == getpid() && shared.path == path && exists &&
                    shared.device == st.st_dev && shared.inode == st.st_ino;
  if (shared.registry && !same) Forget(shared, false);
  if (same && shared.registry.use_count() == 1) {
    // Nobody else holds it; a transaction a failed call left open ends here.
    Registry& registry = *shared.registry;
    registry.Rollback();
    if (create && (!registry.BeginWrite() || !registry.Exec(kSchema) || !registry.Commit())) {
      registry.Rollback();
      *error = ErrorOf(sqlite3_extended_errcode(registry.db()), path);
      return nullptr;
    }
    return shared.registry;
  }
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    *error = access(path.c_str(), W_OK) != 0 ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT;
    return nullptr;
  }
  auto wait = std::make_shared<WaitState>();
  wait->path = path;
  sqlite3_busy_handler(db, WaitForOtherWriter, wait.get());
  auto registry = std::make_shared<Registry>(db, wait);
  sqlite3_extended_result_codes(db, 1);
  // The log is checkpointed when the run ends (CloseRegistry), not by every connection that closes.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // With WAL, synchronous=NORMAL keeps every commit atomic and survives a crash of the process; only a
  // power cut may take back the last commits, never corrupt the file. FULL would cost an fsync per change,
  // which per-page paper forms make several times per printed page. A log that a checkpoint has emptied is
  // cut back to a few pages, so a long run leaves no large file behind either.
  if (int rc = UseWriteAheadLog(db); rc != SQLITE_OK) {
    *error = ErrorOf(rc, path);
    return nullptr;
  }
  if (!registry->Exec("PRAGMA synchronous=NORMAL") || !registry->Exec("PRAGMA foreign_keys=ON") ||
      !registry->Exec("PRAGMA journal_size_limit=1048576")) {
    *error = ErrorOf(sqlite3_extended_errcode(db), path);
    return nullptr;
  }
  if (create) {
    if (!registry->BeginWrite() || !registry->Exec(kSchema) || !EnsureFormTimes(*registry) || !registry->Commit()) {
      registry->Rollback();
      *error = ErrorOf(sqlite3_extended_errcode(db), path);
      return nullptr;
    }
  }
  if (shared.registry) return registry;  // the shared one is in use: this call gets one of its own
  struct stat opened {};
  stat(path.c_str(), &opened);
  shared.registry = registry;
  shared.path = path;
  shared.device = opened.st_dev;
  shared.inode = opened.st_ino;
  shared.owner = getpid();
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

void CloseRegistry() {
  SharedConnection& shared = Shared();
  std::lock_guard hold(shared.lock);
  Forget(shared, true);
  g_gaveUp = false;
  g_toldWaiting = false;
}

DWORD CheckRegistry() {
  DWORD error = ERROR_SUCCESS;
  struct stat st {};
  if (stat(RegistryPath().c_str(), &st) != 0) return StateHomeWritable() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  if (!StateHomeWritable()) return ERROR_ACCESS_DENIED;
  auto registry = Registry::Open(false, &error);
  if (!registry) return error;
  // Opening reads only the header; a look at the schema reads the first page of the tables.
  Statement schema(registry->db(), "SELECT count(*) FROM sqlite_master");
  const int rc = schema.ok() ? schema.Step() : sqlite3_extended_errcode(registry->db());
  return rc == SQLITE_ROW ? ERROR_SUCCESS : ErrorOf(rc, RegistryPath());
}

void SetRegistryWaitNotice(RegistryWaitNotice notice) { g_waitNotice = notice; }

void SetRegistryWaitLimit(int milliseconds) { g_waitLimitMs = milliseconds; }

}  // namespace spooler
