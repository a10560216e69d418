#pragma once
// The spooler registry: one SQLite database in the state home, in WAL mode with a busy timeout, so that
// several processes can read while one writes and a writer waits for another instead of failing. Every change
// is one IMMEDIATE transaction: concurrent runs never lose or mix an update, and a crash leaves the last
// committed state. All SQL uses bound parameters; no outside text is ever spliced into a statement.
//
// A process keeps one connection for its whole run (Open hands out the same one while nobody else holds it),
// so the write-ahead log is read once per run rather than once per call; CloseRegistry folds the log back
// into the database and closes the connection when the run ends, so the log never outlives a run and the
// hundredth run on a state home starts as fast as the first. The connection is never shared across threads
// or a fork: a forked child opens its own.
//
// Another process's write transaction makes a call wait (the busy handler): after about a second, the
// notice set with SetRegistryWaitNotice is told once, with the holder when /proc/locks names it; after
// kRegistryWaitLimitMs the call fails with ERROR_BUSY, and every later wait of the process gives up at once.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform_types/win_types.h"

namespace spooler {

class Statement {
public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // Parameters are numbered from 1.
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, const std::string& text);
  Statement& BindBlob(int index, const void* bytes, size_t size);
  // SQLITE_ROW, SQLITE_DONE, or an error code.
  int Step();
  // Steps to completion; true when it finished without error.
  bool Run();

  int64_t Int(int column) const;
  std::string Text(int column) const;
  std::vector<uint8_t> Blob(int column) const;

private:
  sqlite3_stmt* stmt_ = nullptr;
  bool bindFailed_ = false;
};

// How long a call waits for another process's write transaction before it fails.
constexpr int kRegistryWaitLimitMs = 30000;

class Registry {
public:
  // The registry of the current state home. create: make the file and its tables when missing (starting
  // the service does that); otherwise a missing registry fails with RPC_S_SERVER_UNAVAILABLE. Null on
  // failure, with *error set to a platform error number: ERROR_ACCESS_DENIED (the state home cannot be
  // written), ERROR_FILE_CORRUPT (the file is not a database), ERROR_BUSY (held too long by another process),
  // ERROR_READ_FAULT (anything else).
  static std::shared_ptr<Registry> Open(bool create, DWORD* error);
  ~Registry();

  sqlite3* db() const { return db_; }
  // BEGIN IMMEDIATE (waits for other writers up to the busy timeout); false when the lock is not obtained.
  bool BeginWrite();
  // BEGIN (a consistent snapshot for several reads).
  bool BeginRead();
  bool Commit();
  void Rollback();
  bool Exec(const char* sql);

  // Takes over db; waitContext lives as long as the connection (its busy handler points into it).
  Registry(sqlite3* db, std::shared_ptr<void> waitContext) : db_(db), waitContext_(std::move(waitContext)) {}

private:
  sqlite3* db_;
  std::shared_ptr<void> waitContext_;
};

// Ends the process's connection to the registry: checkpoints the write-ahead log into the database (when no
// other process is writing at that moment) and closes it. The programs call it when their run ends; the next
// Open opens afresh, and waits for other writers as a new run does (notice and limit anew).
void CloseRegistry();

// What is wrong with the state home's registry, for a message to the user: ERROR_SUCCESS when it can be
// opened (or does not exist yet, in a writable state home), else the error Open gives.
DWORD CheckRegistry();

// Told once per process when a call has waited about a second for another process's transaction (gaveUp
// false), and once when it gave up after kRegistryWaitLimitMs (gaveUp true). holder: "process 1234
// (sqlite3)", or empty when it is not known. Null: say nothing.
using RegistryWaitNotice = void (*)(const std::string& registryPath, const std::string& holder, bool gaveUp);
void SetRegistryWaitNotice(RegistryWaitNotice notice);
// How long a call waits before it fails (kRegistryWaitLimitMs unless changed; tests shorten it).
void SetRegistryWaitLimit(int milliseconds);

// Runs body inside one write transaction and commits when it returns true, rolls back otherwise. False when
// the transaction could not be started or committed, or body failed; the caller sets the last error.
template <typename Body>
bool WriteTransaction(Registry& registry, Body&& body) {
  if (!registry.BeginWrite()) return false;
  if (!body()) {
    registry.Rollback();
    return false;
  }
  if (!registry.Commit()) {
    registry.Rollback();
    return false;
  }
  return true;
}

// Makes the table of when each user form was last added, when the registry has none yet (it was made before
// the table existed); inside the caller's transaction.
bool EnsureFormTimes(Registry& registry);

// The registry's name for the current user, who owns per-user printer settings.
std::string CurrentUser();

}  // namespace spooler
