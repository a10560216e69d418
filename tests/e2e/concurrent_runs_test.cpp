// Runs started at the same moment on one state home, as a batch started with `xargs -P 8` on a new machine
// starts them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"

namespace e2e {
namespace {

// SQLite's own check of the whole database file; "ok" when sound.
std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string answer = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* check = nullptr;
    answer = "cannot check";
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW) {
      answer = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    }
    sqlite3_finalize(check);
  }
  sqlite3_close(db);
  return answer;
}

TEST(ConcurrentRuns, EightRunsOnAFreshStateHomeAllConvert) {
  constexpr int kRuns = 8;
  testsupport::TempDir dir;
  // The state home does not exist yet, nor its parent: every run may be the one that makes it.
  const std::string home = dir.File("state/tessaly");
  for (int i = 0; i < kRuns; ++i) {
    ASSERT_TRUE(WritePng(dir.File("in" + std::to_string(i) + ".png"), 16, 8 + i, Colour{0, 0, 255}, 0));
  }
  std::vector<testsupport::ProcessResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      results[i] = testsupport::RunProcess({testsupport::TessalyBinary(), dir.File("in" + std::to_string(i) + ".png")},
                                           {{"TESSALY_HOME", home}}, dir.path());
    });
  }
  for (std::thread& run : runs) run.join();

  int startReports = 0;
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(results[i].exitCode, 1) << results[i].out << results[i].err;
    EXPECT_EQ(results[i].err, "");
    if (results[i].out == "StartService SUCCESS.\n") ++startReports;
    else EXPECT_EQ(results[i].out, "");
    EXPECT_TRUE(testsupport::CheckXps(dir.File("in" + std::to_string(i) + ".xps")));
  }
  EXPECT_EQ(startReports, 1) << "the one run that started the spooler says so";
  EXPECT_EQ(IntegrityCheck(home + "/spooler.db"), "ok");
}

}  // namespace
}  // namespace e2e
