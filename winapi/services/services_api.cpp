// The entry points: each forwards to the backend in force.
#include "winapi/services/service_backend.h"

namespace services {
namespace {
// The slot is a function-local static, so it starts null on first use. It is returned by reference
// so SetServiceBackend can assign through it.
ServiceBackend*& Current() {
  static ServiceBackend* backend = nullptr;
  return backend;
}
// With no backend installed, every entry point below goes to RegistryServices(). Once one is
// installed, the next call uses it.
ServiceBackend& Backend() { return Current() ? *Current() : RegistryServices(); }
}  // namespace

// Returns the backend that was in force so the caller can put it back; passing null returns to the
// registry default.
ServiceBackend* SetServiceBackend(ServiceBackend* backend) {
  ServiceBackend* old = Current();
  Current() = backend;
  return old;
}
}  // namespace services

SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  return services::Backend().OpenSCManager(lpMachineName, lpDatabaseName, dwDesiredAccess);
}
SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  return services::Backend().OpenService(hSCManager, lpServiceName, dwDesiredAccess);
}
BOOL QueryServiceStatus(SC_HANDLE hService, SERVICE_STATUS* lpServiceStatus) {
  return services::Backend().QueryServiceStatus(hService, lpServiceStatus);
}
BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) {
  return services::Backend().StartService(hService, dwNumServiceArgs, lpServiceArgVectors);
}
BOOL ControlService(SC_HANDLE hService, DWORD dwControl, SERVICE_STATUS* lpServiceStatus) {
  return services::Backend().ControlService(hService, dwControl, lpServiceStatus);
}
BOOL CloseServiceHandle(SC_HANDLE hSCObject) { return services::Backend().CloseServiceHandle(hSCObject); }
