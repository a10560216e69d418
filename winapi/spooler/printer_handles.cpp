/*
 * Keeps a process-wide set of live printer handles behind one mutex. Opening allocates a
 * PrinterHandle and records its pointer. Close, Lookup and RenameHandle act on a HANDLE only when
 * its pointer is in the set, so a closed or foreign value is refused before it is dereferenced.
 */
#include "winapi/spooler/printer_handles.h"

#include <mutex>
#include <unordered_set>

#include "winapi/kernel/last_error.h"

namespace spooler {

namespace {

std::mutex& HandleMutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<PrinterHandle*>& LiveHandles() {
  // The set is allocated once and never deleted, so it is still there during static destruction.
  static auto* live = new std::unordered_set<PrinterHandle*>;
  return *live;
}

}  // namespace

HANDLE OpenPrinterHandle(const std::string& name, ACCESS_MASK access) {
  auto* handle = new PrinterHandle{name, access};
  std::lock_guard lock(HandleMutex());
  LiveHandles().insert(handle);
  return handle;
}

BOOL ClosePrinterHandle(HANDLE printer) {
  std::lock_guard lock(HandleMutex());
  auto* handle = static_cast<PrinterHandle*>(printer);
  // erase returns 0 for a pointer not in the set, so a second close of the same handle fails
  // instead of deleting twice.
  if (!LiveHandles().erase(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete handle;
  return TRUE;
}

std::optional<PrinterHandle> Lookup(HANDLE handle) {
  std::lock_guard lock(HandleMutex());
  auto* printer = static_cast<PrinterHandle*>(handle);
  if (!LiveHandles().count(printer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  // Returns a copy, so the caller reads the name and access after the lock is released.
  return *printer;
}

// After a rename, the handle names the printer by its new name.
void RenameHandle(HANDLE handle, const std::string& name) {
  std::lock_guard lock(HandleMutex());
  auto* printer = static_cast<PrinterHandle*>(handle);
  if (LiveHandles().count(printer)) printer->name = name;
}

bool HasAdministerAccess(ACCESS_MASK access) { return (access & PRINTER_ACCESS_ADMINISTER) != 0; }

}  // namespace spooler
