// The real service control manager: one service, the spooler, whose state is in the spooler registry.
#include <strings.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "winapi/kernel/last_error.h"
#include "winapi/services/service_backend.h"
#include "winapi/spooler/spooler_service.h"
#include "winapi/spooler/state_home.h"

namespace services {

namespace {

// isService tells manager handles from service handles; access holds the rights given at open,
// which StartService and ControlService check later.
struct ScObject {
  bool isService;
  DWORD access;
};

std::mutex& HandleMutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<ScObject*>& LiveHandles() {
  // The set is created with new and never deleted.
  static auto* live = new std::unordered_set<ScObject*>;
  return *live;
}

SC_HANDLE Remember(ScObject* object) {
  std::lock_guard lock(HandleMutex());
  LiveHandles().insert(object);
  return reinterpret_cast<SC_HANDLE>(object);
}

// Returns a copy made under the lock, so the caller can go on using it after another thread closes
// the handle. The object is read only once it is found in the live set, and a handle of the wrong
// kind fails like an unknown one.
std::optional<ScObject> Lookup(SC_HANDLE handle, bool wantService) {
  std::lock_guard lock(HandleMutex());
  auto* object = reinterpret_cast<ScObject*>(handle);
  if (!LiveHandles().count(object) || object->isService != wantService) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  return *object;
}

// The spooler's status as the service control manager reports it; FALSE with the last error when the
// registry cannot be read.
BOOL CurrentStatus(SERVICE_STATUS* status) {
  DWORD error = 0;
  DWORD state = spooler::ReadSpoolerState(&error);
  // A state of 0 marks a failed read, and error then holds the reason.
  if (state == 0) {
    SetLastError(error);
    return FALSE;
  }
  *status = SERVICE_STATUS{SERVICE_WIN32_SHARE_PROCESS, state, state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0u,
                           0, 0, 0, 0};
  return TRUE;
}

// If a service handle asks for any one of these bits, OpenService requires a writable state home.
constexpr DWORD kControlRights = SERVICE_START | SERVICE_STOP | 0x0002 /* change config */ | 0x0040 /* pause */ |
                                 0x00010000 /* delete */ | 0x00040000 /* write DAC */ | 0x00080000 /* owner */;

class RegistryServiceBackend final : public ServiceBackend {
public:
  SC_HANDLE OpenSCManager(LPCSTR machine, LPCSTR database, DWORD access) override {
    // An empty machine name counts as the local machine; only a non-empty one is rejected.
    if (machine && *machine) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (database && strcasecmp(database, "ServicesActive") != 0) {
      SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
      return nullptr;
    }
    return Remember(new ScObject{false, access});
  }

  SC_HANDLE OpenService(SC_HANDLE manager, LPCSTR name, DWORD access) override {
    if (!Lookup(manager, false)) return nullptr;
    // A null name reports ERROR_INVALID_PARAMETER; any other name except the spooler, compared
    // without regard to case, reports ERROR_SERVICE_DOES_NOT_EXIST.
    if (!name || strcasecmp(name, spooler::kSpoolerServiceName) != 0) {
      SetLastError(name ? ERROR_SERVICE_DOES_NOT_EXIST : ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Controlling the spooler means writing its registry; a user who cannot may still query it.
    if ((access & kControlRights) && !spooler::StateHomeWritable()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    return Remember(new ScObject{true, access});
  }

  BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) override {
    auto object = Lookup(service, true);
    if (!object) return FALSE;
    if (!status) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return CurrentStatus(status);
  }

  BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) override {
    auto object = Lookup(service, true);
    if (!object) return FALSE;
    if (!status) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The control is checked before the access, so an unsupported control reports
    // ERROR_INVALID_SERVICE_CONTROL even on a handle without stop rights.
    if (control != SERVICE_CONTROL_STOP) {
      SetLastError(ERROR_INVALID_SERVICE_CONTROL);
      return FALSE;
    }
    if (!(object->access & SERVICE_STOP)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (!spooler::StopSpooler()) return FALSE;
    // After a stop, the status is read again from the registry, not built locally.
    return CurrentStatus(status);
  }

  BOOL StartService(SC_HANDLE service, DWORD, LPCSTR*) override {
    auto object = Lookup(service, true);
    if (!object) return FALSE;
    if (!(object->access & SERVICE_START)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    DWORD error = 0;
    // The read error is not checked: any state other than running, including a failed read that
    // returns 0, goes on to start.
    DWORD state = spooler::ReadSpoolerState(&error);
    if (state == SERVICE_RUNNING) {
      SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
      return FALSE;
    }
    return spooler::StartSpooler();
  }

  BOOL CloseServiceHandle(SC_HANDLE handle) override {
    std::lock_guard lock(HandleMutex());
    auto* object = reinterpret_cast<ScObject*>(handle);
    // erase reports whether the handle was live. The object is deleted only after it leaves the
    // set under the lock, so a concurrent Lookup cannot reach freed memory.
    if (!LiveHandles().erase(object)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    delete object;
    return TRUE;
  }
};

}  // namespace

// A function-local static, built on the first call.
ServiceBackend& RegistryServices() {
  static RegistryServiceBackend backend;
  return backend;
}

}  // namespace services
