/*
 * Checks that a printer can be opened and builds the movable global blocks for a print snapshot.
 * GetPrinterDevice reads the printer's level-2 record once and copies its DEVMODEA, including the
 * driver's extra bytes, into one block. It lays out the driver, device and port names behind a
 * DEVNAMES header in a second block. CreateDCFromDevice locks both blocks to create a device
 * context. GetPrinterDC chains the two calls and releases a caller's earlier blocks only after new
 * ones exist.
 */
#include "printing/printer_presence.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "options/terminal_printer.h"
#include "printing/printer_info.h"
#include "winapi/gdi/gdi.h"
#include "winapi/kernel/global_memory.h"
#include "winapi/kernel/last_error.h"
#include "winapi/kernel/strings.h"
#include "platform_types/print_types.h"
#include "winapi/spooler/spooler.h"

namespace printing {

namespace {

// Movable blocks must be locked before use and unlocked afterwards; zero-filling leaves no stray
// bytes past what is copied.
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Opens the printer for use only, as both the presence check and the snapshot do.
BOOL OpenForUse(const char* printerName, HANDLE* printer) {
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  return OpenPrinterA(printerName, printer, &defaults);
}

// A block holding a copy of `bytes`; null (nothing left allocated) when it cannot be made.
HGLOBAL CopyToBlock(const void* bytes, SIZE_T size) {
  HGLOBAL block = GlobalAlloc(kBlockFlags, size);
  if (!block) return nullptr;
  void* data = GlobalLock(block);
  if (!data) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(data, bytes, size);
  GlobalUnlock(block);
  return block;
}

// The names block: DEVNAMES, then driver, device and port names with their terminators, without gaps.
// Null when a name is missing, the offsets would not fit their 16-bit fields, or memory fails.
HGLOBAL MakeNamesBlock(const PRINTER_INFO_2A& info) {
  if (!info.pDriverName || !info.pPrinterName || !info.pPortName) return nullptr;
  SIZE_T driverLength = static_cast<SIZE_T>(lstrlenA(info.pDriverName));
  SIZE_T deviceLength = static_cast<SIZE_T>(lstrlenA(info.pPrinterName));
  SIZE_T portLength = static_cast<SIZE_T>(lstrlenA(info.pPortName));
  // DEVNAMES is four WORDs, 8 bytes; with driver "abc" the device name starts at 8 + 3 + 1 = 12.
  SIZE_T deviceOffset = sizeof(DEVNAMES) + driverLength + 1;
  SIZE_T outputOffset = deviceOffset + deviceLength + 1;
  SIZE_T size = outputOffset + portLength + 1;
  // The port offset is the largest of the three, so checking it covers the other two as well.
  if (outputOffset > 0xFFFF) return nullptr;
  HGLOBAL block = GlobalAlloc(kBlockFlags, size);
  if (!block) return nullptr;
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  if (!bytes) {
    GlobalFree(block);
    return nullptr;
  }
  auto* names = reinterpret_cast<DEVNAMES*>(bytes);
  names->wDriverOffset = sizeof(DEVNAMES);
  std::memcpy(bytes + names->wDriverOffset, info.pDriverName, driverLength + 1);
  names->wDeviceOffset = static_cast<WORD>(deviceOffset);
  std::memcpy(bytes + names->wDeviceOffset, info.pPrinterName, deviceLength + 1);
  names->wOutputOffset = static_cast<WORD>(outputOffset);
  std::memcpy(bytes + names->wOutputOffset, info.pPortName, portLength + 1);
  names->wDefault = 0;
  GlobalUnlock(block);
  return block;
}

}  // namespace

int IsPrinterInstalled(const char* printerName) {
  HANDLE printer = nullptr;
  if (!OpenForUse(printerName, &printer)) return 0;
  // An open that succeeds counts as installed even when it returns no handle.
  if (printer) ClosePrinter(printer);
  return 1;
}

int GetPrinterDevice(const char* printerName, HGLOBAL* devNamesPlace, HGLOBAL* devModePlace) {
  // With nowhere to put either block, the printer is not even opened.
  if (!devNamesPlace && !devModePlace) return 0;
  HANDLE printer = nullptr;
  if (!OpenForUse(printerName, &printer)) {
    // The error is saved first because formatting and writing the message may change the last
    // error; it is restored for the caller.
    const DWORD error = GetLastError();
    char text[512];
    std::snprintf(text, sizeof text, "GetPrinterDevice:OpenPrinter(\"%s\") failed, GetLastError() = %d\n",
                  printerName ? printerName : "", static_cast<int>(error));
    options::Terminal().OutShown(text);
    SetLastError(error);
    return 0;
  }
  DWORD needed = 0;
  GetPrinterA(printer, 2, nullptr, 0, &needed);
  // An 8-byte aligned copy: the record and the DEVMODEA inside it are read in place.
  std::vector<uint64_t> aligned;
  // The && skips the read when the size query reported nothing.
  BOOL got = needed > 0 && ReadPrinterInfo(printer, 2, needed, 0, aligned);
  ClosePrinter(printer);
  if (!got) return 0;
  const auto& info = *reinterpret_cast<const PRINTER_INFO_2A*>(aligned.data());
  // Without settings there is nothing to copy; a snapshot must always carry both blocks.
  if (!info.pDevMode) return 0;

  const DEVMODEA& devMode = *info.pDevMode;
  // Driver-private data follows the public fields, so dmSize + dmDriverExtra copies both.
  HGLOBAL settingsBlock = CopyToBlock(&devMode, static_cast<SIZE_T>(devMode.dmSize) + devMode.dmDriverExtra);
  if (!settingsBlock) return 0;
  HGLOBAL namesBlock = MakeNamesBlock(info);
  if (!namesBlock) {
    GlobalFree(settingsBlock);
    return 0;
  }

  // Both blocks exist before either is handed out, so on any failure the caller's places are left
  // as they were.
  if (devModePlace) {
    *devModePlace = settingsBlock;
  } else {
    GlobalFree(settingsBlock);
  }
  if (devNamesPlace) {
    *devNamesPlace = namesBlock;
  } else {
    GlobalFree(namesBlock);
  }
  return 1;
}

HDC CreateDCFromDevice(HGLOBAL devNames, HGLOBAL devMode) {
  if (!devNames) return nullptr;
  auto* names = static_cast<const char*>(GlobalLock(devNames));
  auto* settings = devMode ? static_cast<const DEVMODEA*>(GlobalLock(devMode)) : nullptr;
  if (!names) {
    if (settings) GlobalUnlock(devMode);
    return nullptr;
  }
  const auto* header = reinterpret_cast<const DEVNAMES*>(names);
  HDC dc = CreateDCA(names + header->wDriverOffset, names + header->wDeviceOffset, names + header->wOutputOffset,
                     settings);
  GlobalUnlock(devNames);
  if (settings) GlobalUnlock(devMode);
  return dc;
}

HDC GetPrinterDC(const char* printerName, HGLOBAL* devModePlace, HGLOBAL* devNamesPlace) {
  // The old handles are freed only after GetPrinterDevice succeeds; when it fails, the caller
  // keeps the old blocks.
  HGLOBAL oldDevMode = devModePlace ? *devModePlace : nullptr;
  HGLOBAL oldDevNames = devNamesPlace ? *devNamesPlace : nullptr;
  if (!GetPrinterDevice(printerName, devNamesPlace, devModePlace)) return nullptr;
  if (oldDevMode) GlobalFree(oldDevMode);
  if (oldDevNames) GlobalFree(oldDevNames);
  // If the DC cannot be created, the places already hold the new blocks while the old ones are
  // freed.
  return CreateDCFromDevice(devNamesPlace ? *devNamesPlace : nullptr, devModePlace ? *devModePlace : nullptr);
}

}  // namespace printing
