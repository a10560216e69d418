#pragma once
// The seam behind the service control entry points. The real backend runs the spooler service over the
// registry; tests install scripted fakes (a service that stays start-pending, advances its check point or
// stops) to reach the waiting paths. Production code never installs one.
#include "winapi/services/services.h"

namespace services {

class ServiceBackend {
public:
  virtual ~ServiceBackend() = default;
  virtual SC_HANDLE OpenSCManager(LPCSTR machine, LPCSTR database, DWORD access) = 0;
  virtual SC_HANDLE OpenService(SC_HANDLE manager, LPCSTR name, DWORD access) = 0;
  virtual BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) = 0;
  virtual BOOL StartService(SC_HANDLE service, DWORD argc, LPCSTR* argv) = 0;
  virtual BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) = 0;
  virtual BOOL CloseServiceHandle(SC_HANDLE handle) = 0;
};

// The real service control manager. Static storage.
ServiceBackend& RegistryServices();
// Installs `backend` (null: the real one again) and returns the one in force before. Not thread-safe.
ServiceBackend* SetServiceBackend(ServiceBackend* backend);

class ScopedServiceBackend {
public:
  explicit ScopedServiceBackend(ServiceBackend* backend) : old_(SetServiceBackend(backend)) {}
  ~ScopedServiceBackend() { SetServiceBackend(old_); }
  ScopedServiceBackend(const ScopedServiceBackend&) = delete;
  ScopedServiceBackend& operator=(const ScopedServiceBackend&) = delete;

private:
  ServiceBackend* old_;
};

}  // namespace services
