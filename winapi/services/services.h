#pragma once
// The service control manager's ANSI entry points. The one service of this system is "spooler", the print
// spooler, whose state lives in the spooler registry (winapi/spooler/spooler_service.h). Every call goes
// through the current service backend (service_backend.h). Failures return FALSE or null and set the last
// error; nothing throws.
#include "platform_types/win_types.h"

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x00000020;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

constexpr DWORD SERVICE_ACCEPT_STOP = 0x00000001;

constexpr DWORD SERVICE_CONTROL_STOP = 0x00000001;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;  // milliseconds the service expects until its next check point or state change
};

// Only the local machine (lpMachineName null or empty) and its active database (lpDatabaseName null or
// "ServicesActive") exist; anything else fails with ERROR_INVALID_PARAMETER / ERROR_DATABASE_DOES_NOT_EXIST.
SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess);
// Service names compare without regard to case. Unknown: ERROR_SERVICE_DOES_NOT_EXIST. Asking for control
// rights (start, stop, all access) when the state home cannot be written: ERROR_ACCESS_DENIED.
SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess);
BOOL QueryServiceStatus(SC_HANDLE hService, SERVICE_STATUS* lpServiceStatus);
// Starts the service and returns once it runs (the spooler starts within the call). A running service:
// ERROR_SERVICE_ALREADY_RUNNING; a handle without SERVICE_START: ERROR_ACCESS_DENIED.
BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors);
// Sends a control to the service and gives its status after it. SERVICE_CONTROL_STOP stops the spooler within
// the call (a handle without SERVICE_STOP: ERROR_ACCESS_DENIED; not running: ERROR_SERVICE_NOT_ACTIVE). Other
// controls: ERROR_INVALID_SERVICE_CONTROL. lpServiceStatus null: ERROR_INVALID_PARAMETER.
BOOL ControlService(SC_HANDLE hService, DWORD dwControl, SERVICE_STATUS* lpServiceStatus);
BOOL CloseServiceHandle(SC_HANDLE hSCObject);
