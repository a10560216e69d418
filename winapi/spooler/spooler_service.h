#pragma once
// The spooler service's own state, kept in the registry: stopped until it is first started, then running.
// Starting it creates the registry and installs the built-ins (the standard paper forms and the printer
// "Microsoft XPS Document Writer" with A4 or Letter paper per /etc/papersize). winapi/services exposes this
// through the service control manager as the service "spooler".
#include "winapi/win_types.h"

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

// Where the built-in printer's default paper comes from.
inline constexpr const char* kPaperSizeFile = "/etc/papersize";

}  // namespace spooler
