#pragma once
// The spooler's printer handles: each names its printer as the registry spells it and keeps the access it was
// opened with. Handles live in one table for the process, so a call given a handle that is not (or no longer)
// ours fails with ERROR_INVALID_HANDLE instead of reading freed memory.
#include <optional>
#include <string>

#include "winapi/spooler/spooler.h"

namespace spooler {

struct PrinterHandle {
  std::string name;  // as the registry spells it
  ACCESS_MASK access;
};

// A new live handle for the printer.
HANDLE OpenPrinterHandle(const std::string& name, ACCESS_MASK access);
// Ends a live handle; FALSE (ERROR_INVALID_HANDLE set) for a handle not ours.
BOOL ClosePrinterHandle(HANDLE handle);

// The handle's printer name and access, or nothing (ERROR_INVALID_HANDLE set) for a handle not ours.
std::optional<PrinterHandle> Lookup(HANDLE handle);

// After a rename, the handle names the printer by its new name.
void RenameHandle(HANDLE handle, const std::string& name);

// Whether the access a handle was opened with lets it change the printer, its forms and its defaults.
bool HasAdministerAccess(ACCESS_MASK access);

}  // namespace spooler
