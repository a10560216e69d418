/*
 * Drives EnsureSpoolerRunning first against a scripted service control manager and a scripted
 * clock, then against the real spooler in a fresh state home. ScriptedServices answers each status
 * query from its own list in order, and counts starts and open handles. ScriptedClock makes every
 * sleep move the tick count forward by exactly the pause, so the pauses the function chooses are
 * recorded and no real time passes. Each table row installs both fakes and captures standard
 * output. It then compares the printed text, the result, the pauses, the start count and the
 * handle balance.
 */
#include "printing/spooler_ready.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "winapi/kernel/clock.h"
#include "winapi/kernel/last_error.h"
#include "winapi/services/service_backend.h"

using printing::EnsureSpoolerRunning;

namespace {

// Fills SERVICE_STATUS in its field order: type, state, accepted controls (always 0 here), Win32
// exit code, service-specific exit code, check point, wait hint. The parameters come in a
// different order, so a row can stop after the state, check point and hint.
SERVICE_STATUS Status(DWORD state, DWORD checkPoint = 0, DWORD waitHint = 0, DWORD exitCode = 0,
                      DWORD specificExitCode = 0) {
  return SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, state, 0, exitCode, specificExitCode, checkPoint, waitHint};
}

// A service control manager that answers from a script and records what it was asked.
class ScriptedServices : public services::ServiceBackend {
public:
  bool managerFails = false;
  DWORD openServiceError = 0;  // 0: the service opens
  bool startSucceeds = true;
  std::vector<std::optional<SERVICE_STATUS>> statuses;  // one per query; nullopt: the query fails
  // Counts every StartService call, whether it succeeds or not.
  int starts = 0;
  // Each successful open raises this and each close lowers it, so it is 0 after the call only when
  // opens and closes balance.
  int openHandles = 0;

  // Only connect access is accepted. On failure it sets ERROR_ACCESS_DENIED, so the caller has a
  // last error to read. The handle is just the address of a private field.
  SC_HANDLE OpenSCManager(LPCSTR, LPCSTR, DWORD access) override {
    EXPECT_EQ(access, SC_MANAGER_CONNECT);
    if (managerFails) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    ++openHandles;
    return reinterpret_cast<SC_HANDLE>(&manager_);
  }
  // A nonzero openServiceError is both the failure and the last error the caller sees. That is how
  // rows choose between a denied service, which still gives result 1, and a missing one, which
  // gives 0.
  SC_HANDLE OpenService(SC_HANDLE, LPCSTR name, DWORD access) override {
    EXPECT_STREQ(name, "spooler");
    EXPECT_EQ(access, SERVICE_ALL_ACCESS);
    if (openServiceError) {
      SetLastError(openServiceError);
      return nullptr;
    }
    ++openHandles;
    return reinterpret_cast<SC_HANDLE>(&service_);
  }
  // Hands out the scripted statuses in order, one per call. A nullopt entry, or a call past the
  // end of the list, fails with ERROR_INVALID_HANDLE and still advances the index, so a failed
  // read uses up its entry.
  BOOL QueryServiceStatus(SC_HANDLE, SERVICE_STATUS* status) override {
    EXPECT_LT(next_, statuses.size()) << "more queries than scripted";
    if (next_ >= statuses.size() || !statuses[next_]) {
      ++next_;
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    *status = *statuses[next_++];
    return TRUE;
  }
  // A refused start reports ERROR_SERVICE_ALREADY_RUNNING, the answer given when another process
  // won the race to start the service.
  BOOL StartService(SC_HANDLE, DWORD, LPCSTR*) override {
    ++starts;
    if (!startSucceeds) SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
    return startSucceeds;
  }
  BOOL ControlService(SC_HANDLE, DWORD, SERVICE_STATUS*) override {
    ADD_FAILURE() << "readiness never stops the service";
    return FALSE;
  }
  // Always succeeds and decrements, so closing a handle twice drives openHandles below 0 and fails
  // the balance check.
  BOOL CloseServiceHandle(SC_HANDLE) override {
    --openHandles;
    return TRUE;
  }

private:
  // Only their addresses are used: they give two distinct non-null handles.
  int manager_ = 0;
  int service_ = 0;
  // Index of the next scripted status. It is never reset, because each row builds a fresh fake.
  size_t next_ = 0;
};

// A clock that only moves when the code under test sleeps, and remembers each pause.
class ScriptedClock {
public:
  // Both lambdas capture this, so the clock must outlive every call made under it. The loop
  // ensures this by building it in the same iteration, before the call.
  ScriptedClock() {
    kernel::SetTickSource([this] { return now_; });
    kernel::SetSleepFunction([this](DWORD ms) {
      pauses.push_back(ms);
      now_ += ms;
    });
  }
  // Empty functions replace the lambdas, so nothing calls into this object once it is gone.
  ~ScriptedClock() {
    kernel::SetTickSource({});
    kernel::SetSleepFunction({});
  }
  std::vector<DWORD> pauses;

private:
  // 0x1000 ticks short of the DWORD limit, so the count passes zero after 4096 ms. Only rows whose
  // pauses add up to more than that cross it, such as the single 10000 pause or five pauses of
  // 1000.
  DWORD now_ = 0xFFFFF000u;  // wraps during the longer waits, as a real tick count may
};

// Builds the expected failure report, field by field. In the rows, state 2 is
// SERVICE_START_PENDING and state 1 is SERVICE_STOPPED.
std::string NotStarted(int state, int exitCode, int specific, int checkPoint, int waitHint) {
  return "\nService not started. \n  Current State: " + std::to_string(state) +
         "\n  Exit Code: " + std::to_string(exitCode) +
         "\n  Service Specific Exit Code: " + std::to_string(specific) +
         "\n  Check Point: " + std::to_string(checkPoint) + "\n  Wait Hint: " + std::to_string(waitHint) + "\n";
}

}  // namespace

TEST(EnsureSpoolerRunning, EverySituationGivesItsOutputResultAndPauses) {
  const SERVICE_STATUS stopped = Status(SERVICE_STOPPED);
  // One row: the script for the fake, then what the call must print and return, the pauses it must
  // make and how many starts it must attempt.
  struct Case {
    const char* name;
    bool managerFails;
    DWORD openServiceError;
    bool startSucceeds;
    std::vector<std::optional<SERVICE_STATUS>> statuses;
    std::string output;
    int result;
    std::vector<DWORD> pauses;
    int starts;
  };
  // The pause rows fit a pause of a tenth of the wait hint, kept between 1000 and 10000. A hint of
  // 2000 gives 200, raised to 1000; 30000 gives 3000; 200000 gives 20000, cut to 10000; 50000
  // gives 5000.
  const Case kCases[] = {
      {"manager cannot be opened", true, 0, true, {}, "", 0, {}, 0},
      {"service access denied", false, ERROR_ACCESS_DENIED, true, {}, "", 1, {}, 0},
      {"service does not exist", false, ERROR_SERVICE_DOES_NOT_EXIST, true, {}, "", 0, {}, 0},
      {"status cannot be read", false, 0, true, {std::nullopt}, "", 0, {}, 0},
      {"already running", false, 0, true, {Status(SERVICE_RUNNING)}, "", 1, {}, 0},
      // Another process is starting the service: its start is waited for, and it is that process's to report.
      {"start-pending by another process: waited for", false, 0, true,
       {Status(SERVICE_START_PENDING, 1, 5000), Status(SERVICE_START_PENDING, 2, 5000), Status(SERVICE_RUNNING)}, "",
       1, {1000, 1000}, 0},
      {"start-pending by another process that never comes up", false, 0, true,
       {Status(SERVICE_START_PENDING, 4, 2000), Status(SERVICE_START_PENDING, 4, 2000),
        Status(SERVICE_START_PENDING, 4, 2000), Status(SERVICE_START_PENDING, 4, 2000)},
       "", 0, {1000, 1000, 1000}, 0},
      {"started by another process between the query and the start", false, 0, false,
       {stopped, Status(SERVICE_RUNNING)}, "", 1, {}, 1},
      {"start refused as running, yet found stopped", false, 0, false, {stopped, stopped}, "", 0, {}, 1},
      {"status after the start cannot be read", false, 0, true, {stopped, std::nullopt}, "", 0, {}, 1},
      {"running at once after the start", false, 0, true, {stopped, Status(SERVICE_RUNNING)},
       "StartService SUCCESS.\n", 1, {}, 1},
      {"hint 2000: pauses of the 1000 minimum", false, 0, true,
       {stopped, Status(SERVICE_START_PENDING, 1, 2000), Status(SERVICE_START_PENDING, 2, 2000),
        Status(SERVICE_RUNNING)},
       "StartService SUCCESS.\n", 1, {1000, 1000}, 1},
      {"hint 30000: pauses of 3000", false, 0, true,
       {stopped, Status(SERVICE_START_PENDING, 0, 30000), Status(SERVICE_RUNNING)}, "StartService SUCCESS.\n", 1,
       {3000}, 1},
      {"hint 200000: pauses of the 10000 maximum", false, 0, true,
       {stopped, Status(SERVICE_START_PENDING, 0, 200000), Status(SERVICE_RUNNING)}, "StartService SUCCESS.\n",
       1, {10000}, 1},
      {"no progress within the hint", false, 0, true,
       {stopped, Status(SERVICE_START_PENDING, 4, 2000), Status(SERVICE_START_PENDING, 4, 2000),
        Status(SERVICE_START_PENDING, 4, 2000), Status(SERVICE_START_PENDING, 4, 2000)},
       NotStarted(2, 0, 0, 4, 2000), 0, {1000, 1000, 1000}, 1},
      {"progress restarts the wait", false, 0, true,
       {stopped, Status(SERVICE_START_PENDING, 0, 2000), Status(SERVICE_START_PENDING, 0, 2000),
        Status(SERVICE_START_PENDING, 1, 2000), Status(SERVICE_START_PENDING, 1, 2000),
        Status(SERVICE_START_PENDING, 1, 2000), Status(SERVICE_RUNNING)},
       "StartService SUCCESS.\n", 1, {1000, 1000, 1000, 1000, 1000}, 1},
      {"stops while starting", false, 0, true,
       {stopped, Status(SERVICE_START_PENDING, 1, 3000), Status(SERVICE_STOPPED, 0, 0, 1067, 42)},
       NotStarted(1, 1067, 42, 0, 0), 0, {1000}, 1},
      {"status read fails while waiting", false, 0, true,
       {stopped, Status(SERVICE_START_PENDING, 3, 50000), std::nullopt}, NotStarted(2, 0, 0, 3, 50000), 0, {5000},
       1},
  };
  // In "no progress within the hint" the check point stays at 4, with queries at 0, 1000, 2000 and
  // 3000 ms. Only the query at 3000 is past the 2000 hint, so there are three pauses and then the
  // report. In "progress restarts the wait" the check point moves from 0 to 1 at 2000 ms, which
  // starts the hint over. The query at 3000 therefore keeps waiting, and running is seen at 5000.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedServices fake;
    fake.managerFails = c.managerFails;
    fake.openServiceError = c.openServiceError;
    fake.startSucceeds = c.startSucceeds;
    fake.statuses = c.statuses;
    // The fake is installed only for this iteration; the clock, declared later, is torn down
    // before it.
    services::ScopedServiceBackend installed(&fake);
    ScriptedClock clock;
    // Output is captured around this one call, so an empty expectation means the call printed
    // nothing at all.
    testing::internal::CaptureStdout();
    int result = EnsureSpoolerRunning();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(clock.pauses, c.pauses);
    EXPECT_EQ(fake.starts, c.starts);
    EXPECT_EQ(fake.openHandles, 0) << "every handle is closed";
  }
}

// A fresh ScopedStateHome lets the first call find the spooler not running and start it. The
// second call then shows that the start took effect.
TEST(EnsureSpoolerRunning, StartsTheRealSpoolerOnceInAFreshStateHome) {
  testsupport::ScopedStateHome home;
  testing::internal::CaptureStdout();
  EXPECT_EQ(EnsureSpoolerRunning(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "StartService SUCCESS.\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(EnsureSpoolerRunning(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "already running: nothing to say";
}

// TESSALY_HOME is pointed below a regular file, so no home can be created there. As in the
// access-denied row, the result must still be 1 with nothing printed. The real home is restored
// before ScopedStateHome is destroyed.
TEST(EnsureSpoolerRunning, AUserWhoCannotControlTheServiceGoesOn) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir other;
  ASSERT_TRUE(testsupport::WriteWholeFile(other.File("file"), "x"));
  setenv("TESSALY_HOME", other.File("file/home").c_str(), 1);  // cannot be made, even by root
  testing::internal::CaptureStdout();
  EXPECT_EQ(EnsureSpoolerRunning(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  setenv("TESSALY_HOME", home.path().c_str(), 1);
}
