#pragma once
// The spooler registry: one SQLite database in the state home, in WAL mode with a busy timeout, so that
// several processes can read while one writes and a writer waits for another instead of failing. Every change
// is one IMMEDIATE transaction: concurrent runs never lose or mix an update, and a crash leaves the last
// committed state. All SQL uses bound parameters; no outside text is ever spliced into a statement.
//
// A Registry object is one connection, opened for one operation and closed with it (never shared across
// threads or a fork).
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "winapi/win_types.h"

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

class Registry {
public:
  // Opens the registry of the current state home. create: make the file and its tables when missing
  // (starting the service does that); otherwise a missing registry fails with RPC_S_SERVER_UNAVAILABLE.
  // Null on failure, with *error set to a platform error number.
  static std::unique_ptr<Registry> Open(bool create, DWORD* error);
  ~Registry();

  sqlite3* db() const { return db_; }
  // BEGIN IMMEDIATE (waits for other writers up to the busy timeout); false when the lock is not obtained.
  bool BeginWrite();
  // BEGIN (a consistent snapshot for several reads).
  bool BeginRead();
  bool Commit();
  void Rollback();
  bool Exec(const char* sql);

private:
  explicit Registry(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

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
