// status, start, stop and reset: the spooler service through the service control manager, and the state home.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/spooler_admin/admin_commands.h"
#include "app/spooler_admin/admin_report.h"
#include "app/spooler_admin/json_writer.h"
#include "winapi/kernel/last_error.h"
#include "winapi/services/services.h"
#include "winapi/spooler/spooler_service.h"
#include "winapi/spooler/state_home.h"

namespace spooler_admin {

namespace {

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "starting";
    case SERVICE_STOP_PENDING: return "stopping";
    case SERVICE_RUNNING: return "running";
    default: return "unknown";
  }
}

// The spooler service opened with `access`; null with the last error set.
SC_HANDLE OpenSpoolerService(DWORD access, SC_HANDLE* manager) {
  *manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!*manager) return nullptr;
  SC_HANDLE service = OpenServiceA(*manager, spooler::kSpoolerServiceName, access);
  if (!service) {
    DWORD error = GetLastError();
    CloseServiceHandle(*manager);
    SetLastError(error);
  }
  return service;
}

void CloseService(SC_HANDLE service, SC_HANDLE manager) {
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// Reports the service's state: "spooler: running" or {"service": "spooler", "state": "running", ...}.
int ReportState(const AdminCommand& command, DWORD state, const char* change) {
  if (command.json) {
    JsonWriter json;
    json.BeginObject().Key("service").String(spooler::kSpoolerServiceName).Key("state").String(StateName(state));
    if (change) json.Key("change").String(change);
    json.Key("stateHome").String(spooler::StateHome()).EndObject();
    Say(json.text() + "\n");
  } else {
    std::string text = std::string(spooler::kSpoolerServiceName) + ": " + StateName(state);
    if (change) text += std::string(" (") + change + ")";
    Say(text + "\nstate home: " + Printable(spooler::StateHome()) + "\n");
  }
  return kExitSuccess;
}

// Runs one control (start or stop) and reports the state after it. alreadyError is the error that means
// the service is already where the control would take it: reported as no change, not as a failure.
template <typename Control>
int ControlSpooler(const AdminCommand& command, DWORD access, DWORD alreadyError, const char* done,
                   const char* unchanged, Control control) {
  const char* subject = command.subcommand == Subcommand::start ? "start" : "stop";
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = OpenSpoolerService(access | SERVICE_QUERY_STATUS, &manager);
  if (!service) return Fail(subject, DescribeError(GetLastError()));
  const char* change = done;
  if (!control(service)) {
    DWORD error = GetLastError();
    if (error != alreadyError) {
      CloseService(service, manager);
      return Fail(subject, DescribeError(error));
    }
    change = unchanged;
  }
  SERVICE_STATUS status{};
  BOOL queried = QueryServiceStatus(service, &status);
  DWORD error = GetLastError();
  CloseService(service, manager);
  if (!queried) return Fail(subject, DescribeError(error));
  return ReportState(command, status.dwCurrentState, change);
}

// Asks on the terminal. The answer line ends the prompt's line; without one (end of input) a line break does.
bool Confirmed() {
  std::fprintf(stderr, "Reset the spooler in %s? Every printer, form and setting added since it first started "
                       "is lost. [y/N] ", Printable(spooler::StateHome()).c_str());
  std::fflush(stderr);
  char answer[64] = {};
  if (!std::fgets(answer, sizeof answer, stdin)) {
    std::fputc('\n', stderr);
    return false;
  }
  std::string text(answer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return strcasecmp(text.c_str(), "y") == 0 || strcasecmp(text.c_str(), "yes") == 0;
}

}  // namespace

int StatusCommand(const AdminCommand& command) {
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = OpenSpoolerService(SERVICE_QUERY_STATUS, &manager);
  if (!service) return Fail("status", DescribeError(GetLastError()));
  SERVICE_STATUS status{};
  BOOL queried = QueryServiceStatus(service, &status);
  DWORD error = GetLastError();
  CloseService(service, manager);
  if (!queried) return Fail("status", DescribeError(error));
  return ReportState(command, status.dwCurrentState, nullptr);
}

int StartCommand(const AdminCommand& command) {
  return ControlSpooler(command, SERVICE_START, ERROR_SERVICE_ALREADY_RUNNING, "started", "already running",
                        [](SC_HANDLE service) { return StartServiceA(service, 0, nullptr); });
}

int StopCommand(const AdminCommand& command) {
  return ControlSpooler(command, SERVICE_STOP, ERROR_SERVICE_NOT_ACTIVE, "stopped", "already stopped",
                        [](SC_HANDLE service) {
                          SERVICE_STATUS status{};
                          return ControlService(service, SERVICE_CONTROL_STOP, &status);
                        });
}

int ResetCommand(const AdminCommand& command) {
  if (!command.yes) {
    // An answer is only taken from a person at a terminal; a pipe or file might answer for nobody.
    if (!isatty(STDIN_FILENO)) {
      return Fail("reset", "standard input is not a terminal to ask on; 'tessaly-spooler reset --yes' resets "
                           "without asking");
    }
    if (!Confirmed()) return Fail("reset", "not confirmed; nothing changed");
  }
  std::string movedAside;
  if (!spooler::ResetSpooler(&movedAside)) return Fail("reset", DescribeError(GetLastError()));
  if (!movedAside.empty()) {
    // Said on standard error as well, so it is seen also when the report goes to a script.
    Fail(spooler::RegistryPath(), "it was not a readable registry; moved aside to " + Printable(movedAside));
  }
  return ReportDone(command.json, "reset", spooler::StateHome(),
                    "The spooler in " + Printable(spooler::StateHome()) +
                        " is reset; it is stopped until 'tessaly-spooler start' or the next conversion starts it.\n" +
                        (movedAside.empty() ? "" : "The damaged registry was moved to " + Printable(movedAside) + ".\n"));
}

}  // namespace spooler_admin
