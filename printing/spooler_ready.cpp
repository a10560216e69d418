#include "printing/spooler_ready.h"

#include <cstdio>

#include "options/terminal_printer.h"
#include "winapi/kernel/clock.h"
#include "winapi/kernel/last_error.h"
#include "winapi/services/services.h"

namespace printing {

namespace {

constexpr DWORD kMinPauseMs = 1000;
constexpr DWORD kMaxPauseMs = 10000;

// A tenth of the wait hint, kept between one and ten seconds: often enough to notice progress, rarely
// enough not to hammer the service.
DWORD PauseFor(DWORD waitHint) {
  DWORD pause = waitHint / 10;
  if (pause < kMinPauseMs) return kMinPauseMs;
  if (pause > kMaxPauseMs) return kMaxPauseMs;
  return pause;
}

// Reads the status into `status` only when the query succeeds, so a failed read leaves the last one known.
bool Query(SC_HANDLE service, SERVICE_STATUS& status) {
  SERVICE_STATUS fresh{};
  if (!QueryServiceStatus(service, &fresh)) return false;
  status = fresh;
  return true;
}

// Waits while the service is starting, as long as it makes progress within its wait hint; status then holds
// the last state read.
void WaitWhileStarting(SC_HANDLE service, SERVICE_STATUS& status) {
  DWORD waitStart = GetTickCount();
  DWORD lastCheckPoint = status.dwCheckPoint;
  while (status.dwCurrentState == SERVICE_START_PENDING) {
    Sleep(PauseFor(status.dwWaitHint));
    if (!Query(service, status)) break;
    if (status.dwCheckPoint > lastCheckPoint) {
      waitStart = GetTickCount();
      lastCheckPoint = status.dwCheckPoint;
    } else if (static_cast<DWORD>(GetTickCount() - waitStart) > status.dwWaitHint) {
      break;
    }
  }
}

// Another process starting the service at the same time is no failure: its start counts once the service
// runs. Only the process whose own start brought the service up reports it, so concurrent runs print what a
// run that found the service running prints: nothing.
int JoinOtherStart(SC_HANDLE service, SERVICE_STATUS& status) {
  WaitWhileStarting(service, status);
  return status.dwCurrentState == SERVICE_RUNNING ? 1 : 0;
}

int StartAndWait(SC_HANDLE service) {
  SERVICE_STATUS status{};
  if (!Query(service, status)) return 0;
  if (status.dwCurrentState == SERVICE_RUNNING) return 1;
  if (status.dwCurrentState == SERVICE_START_PENDING) return JoinOtherStart(service, status);
  if (!StartServiceA(service, 0, nullptr)) {
    if (GetLastError() != ERROR_SERVICE_ALREADY_RUNNING || !Query(service, status)) return 0;
    return JoinOtherStart(service, status);
  }
  if (!Query(service, status)) return 0;
  WaitWhileStarting(service, status);

  if (status.dwCurrentState == SERVICE_RUNNING) {
    options::Terminal().Out("StartService SUCCESS.\n");
    return 1;
  }
  char text[512];
  std::snprintf(text, sizeof text,
                "\nService not started. \n  Current State: %d\n  Exit Code: %d\n  Service Specific Exit Code: %d\n"
                "  Check Point: %d\n  Wait Hint: %d\n",
                static_cast<int>(status.dwCurrentState), static_cast<int>(status.dwWin32ExitCode),
                static_cast<int>(status.dwServiceSpecificExitCode), static_cast<int>(status.dwCheckPoint),
                static_cast<int>(status.dwWaitHint));
  options::Terminal().Out(text);
  return 0;
}

}  // namespace

int EnsureSpoolerRunning() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return 0;
  SC_HANDLE service = OpenServiceA(manager, "spooler", SERVICE_ALL_ACCESS);
  if (!service) {
    DWORD error = GetLastError();
    CloseServiceHandle(manager);
    // A user who may not control the service is taken to have a working spooler.
    return error == ERROR_ACCESS_DENIED ? 1 : 0;
  }
  int result = StartAndWait(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

}  // namespace printing
