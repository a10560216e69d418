// The registry's connection over a run: one per process, the log folded back when the run ends, waiting for
// another process's writer with a notice and a limit, and a registry that is no database moved aside by reset.
#include "winapi/spooler/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/started_spooler.h"
#include "winapi/spooler/state_home.h"

namespace {

long long SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool AddUserForm(HANDLE printer, const std::string& name, LONG microns) {
  FORM_INFO_1A form{FORM_USER, const_cast<LPSTR>(name.c_str()), {microns, microns}, {0, 0, microns, microns}};
  return AddFormA(printer, 1, reinterpret_cast<LPBYTE>(&form));
}

struct Told {
  std::string holder;
  bool gaveUp;
};
std::vector<Told> g_told;
void Note(const std::string&, const std::string& holder, bool gaveUp) { g_told.push_back({holder, gaveUp}); }

TEST_F(StartedSpooler, TheLogIsFoldedBackWhenTheRunEnds) {
  HANDLE printer = Open(kXpsPrinter, PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(AddUserForm(printer, "Form " + std::to_string(i), 10000 + i));
  ClosePrinter(printer);
  EXPECT_GT(SizeOf(spooler::RegistryPath() + "-wal"), 0);
  spooler::CloseRegistry();
  EXPECT_LE(SizeOf(spooler::RegistryPath() + "-wal"), 0);
  // The next call opens afresh and finds every change.
  printer = Open(kXpsPrinter, PRINTER_ACCESS_USE);
  DWORD needed = 0;
  EXPECT_FALSE(GetFormA(printer, "Form 199", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << "the form is there";
  ClosePrinter(printer);
}

TEST_F(StartedSpooler, AnotherWriterIsWaitedForWithANoticeAndGivenUpOnAtTheLimit) {
  HANDLE printer = Open(kXpsPrinter, PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(spooler::RegistryPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  g_told.clear();
  spooler::SetRegistryWaitNotice(Note);
  spooler::SetRegistryWaitLimit(1500);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(AddUserForm(printer, "Waited", 10000));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1400));
  EXPECT_LT(waited, std::chrono::seconds(10));
  ASSERT_EQ(g_told.size(), 2u);
  EXPECT_FALSE(g_told[0].gaveUp);
  EXPECT_TRUE(g_told[1].gaveUp);
  // The rest of the run does not wait again: it fails at once.
  const auto again = std::chrono::steady_clock::now();
  EXPECT_FALSE(AddUserForm(printer, "Waited", 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(500));
  EXPECT_EQ(g_told.size(), 2u);

  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ClosePrinter(printer);
  spooler::CloseRegistry();  // the run ends; the next one waits anew
  spooler::SetRegistryWaitLimit(spooler::kRegistryWaitLimitMs);
  spooler::SetRegistryWaitNotice(nullptr);
  printer = Open(kXpsPrinter, PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER);
  EXPECT_TRUE(AddUserForm(printer, "Waited", 10000)) << GetLastError();
  ClosePrinter(printer);
}

TEST_F(StartedSpooler, ResetMovesARegistryThatIsNoDatabaseAside) {
  spooler::CloseRegistry();
  const std::string garbage(8192, 'g');
  ASSERT_TRUE(testsupport::WriteWholeFile(spooler::RegistryPath(), garbage));
  EXPECT_EQ(spooler::CheckRegistry(), ERROR_FILE_CORRUPT);
  std::string aside;
  ASSERT_TRUE(spooler::ResetSpooler(&aside)) << GetLastError();
  ASSERT_EQ(aside.rfind(spooler::RegistryPath() + ".damaged-", 0), 0u) << aside;
  EXPECT_EQ(testsupport::ReadWholeFile(aside), garbage);
  EXPECT_EQ(SizeOf(spooler::RegistryPath()), -1);
  ASSERT_TRUE(spooler::StartSpooler()) << GetLastError();
  EXPECT_EQ(spooler::CheckRegistry(), ERROR_SUCCESS);
  HANDLE printer = Open(kXpsPrinter, PRINTER_ACCESS_USE);
  ClosePrinter(printer);
  // A sound registry is emptied in place, as before.
  ASSERT_TRUE(spooler::ResetSpooler(&aside));
  EXPECT_EQ(aside, "");
}

}  // namespace
