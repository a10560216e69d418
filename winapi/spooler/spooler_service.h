#pragma once
// The spooler service's own state, kept in the registry: stopped until it is first started, then running.
// Starting it creates the registry and installs the built-ins (the standard paper forms and the printer
// "Microsoft XPS Document Writer" with A4 or Letter paper per /etc/papersize). winapi/services exposes this
// through the service control manager as the service "spooler".
#include <string>

#include "platform_types/win_types.h"

namespace spooler {

inline constexpr const char* kSpoolerServiceName = "spooler";
// Values as the service control manager reports them.
constexpr DWORD kServiceStopped = 1;
constexpr DWORD kServiceRunning = 4;

// kServiceStopped or kServiceRunning; a state home without a registry is stopped. 0 with *error set when the
// registry exists but cannot be read.
DWORD ReadSpoolerState(DWORD* error);

// Creates the registry when needed, installs the built-ins once (idempotent, safe when several processes
// start the service at the same time) and records the service as running, all in one transaction. FALSE
// with the last error set (ERROR_ACCESS_DENIED when the state home cannot be written).
BOOL StartSpooler();

// Records the service as stopped, in one transaction; printers cannot be opened until it starts again. FALSE
// with the last error set: ERROR_SERVICE_NOT_ACTIVE when it is not running.
BOOL StopSpooler();

// Takes the spooler back to a fresh state home's: no printers, forms or settings, the service stopped and its
// built-ins not installed, so the next start installs them anew. One transaction that empties the registry
// instead of removing its file: a process that is using the registry at that moment keeps a consistent
// database. A registry that is not a database (overwritten, or damaged) cannot be emptied: it is moved aside
// under a name beside it, which *movedAside receives (empty otherwise), and the next start makes a new one.
// TRUE when there was nothing to reset (no registry). FALSE with the last error set otherwise.
BOOL ResetSpooler(std::string* movedAside = nullptr);

// Where the built-in printer's default paper comes from.
inline constexpr const char* kPaperSizeFile = "/etc/papersize";

}  // namespace spooler
