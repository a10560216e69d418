#pragma once
// The system's way to a printer: whether it is installed, a snapshot of its default settings, and printer
// device contexts made from such a snapshot.
#include "platform_types/win_types.h"

namespace printing {

// A copy of a printer's defaults in two movable global memory blocks (GMEM_MOVEABLE | GMEM_ZEROINIT),
// reached only between GlobalLock and GlobalUnlock:
//   devMode   the DEVMODEA exactly as GetPrinterA level 2 gave it: dmSize + dmDriverExtra bytes;
//   devNames  a DEVNAMES record followed by the driver, printer and port names, each NUL-terminated and
//             packed without gaps (8 + each length + 1 bytes in all; wDefault 0).
// The run's state holds the current one (devModeHandle, devNamesHandle); whoever holds a snapshot releases
// its blocks with GlobalFree.
struct PrinterSnapshot {
  HGLOBAL devMode;
  HGLOBAL devNames;
};

// 1 when the spooler can open the printer for use, 0 otherwise. Prints nothing.
int IsPrinterInstalled(const char* printerName);

// Takes a snapshot of the printer's defaults and stores the handles of the blocks whose places are given
// (a block whose place is null is released). 1 on success; 0 on failure with nothing stored and nothing
// left allocated. When the printer cannot be opened, prints
// "GetPrinterDevice:OpenPrinter(\"<name>\") failed, GetLastError() = <code>\n" on standard output.
int GetPrinterDevice(const char* printerName, HGLOBAL* devNamesPlace, HGLOBAL* devModePlace);

// A printer device context made from a snapshot's names and (optionally) settings: CreateDCA(driver, device,
// port, devMode). Null when devNames is null, a block cannot be locked, or CreateDCA fails. The DC does not
// refer to the blocks afterwards; they stay the caller's.
HDC CreateDCFromDevice(HGLOBAL devNames, HGLOBAL devMode);

// Replaces the snapshot in the two places with a fresh one of the printer and returns a DC made from it.
// The previous snapshot's blocks are released once the new one exists; when the snapshot fails the places
// keep the previous one and the result is null. When only CreateDCA fails the new snapshot stays stored.
HDC GetPrinterDC(const char* printerName, HGLOBAL* devModePlace, HGLOBAL* devNamesPlace);

}  // namespace printing
