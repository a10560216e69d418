// CreateDCA: the spooler resolves the printer's paper, resolution and driver name; the driver is the one
// registered for that name (winapi/gdi/driver_choice.h). Kept apart from the rest of the DC so code that makes
// DCs with its own driver needs no spooler.
#include <memory>
#include <string>
#include <vector>

#include "winapi/gdi/dc.h"
#include "winapi/gdi/driver_choice.h"
#include "winapi/kernel/last_error.h"

HDC CreateDCA(LPCSTR /*driver*/, LPCSTR device, LPCSTR /*port*/, const DEVMODEA* initData) {
  if (device == nullptr || device[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PrinterDeviceSetup setup;
  if (!GetPrinterDeviceSetup(device, initData, &setup)) return nullptr;
  std::unique_ptr<gdi::PrintDriver> driver = gdi::ChoosePrintDriver(setup.driverName, setup.driverData);
  if (!driver) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return nullptr;
  }
  std::string printer = device;
  // Pages of one size in a row reset the DC with the same settings again and again; the spooler is asked
  // once for them. A DC's printer is fixed when it is made, so its answer cannot change in between.
  struct LastAnswer {
    std::vector<uint8_t> devMode;
    PrinterDeviceSetup setup;
  };
  auto last = std::make_shared<LastAnswer>();
  gdi::PaperResolver resolve = [printer, last](const DEVMODEA* devMode, PrinterDeviceSetup* out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(devMode);
    std::vector<uint8_t> asked(bytes, bytes + sizeof(DEVMODEA));
    if (devMode->dmSize == sizeof(DEVMODEA)) asked.insert(asked.end(), bytes + sizeof(DEVMODEA), bytes + sizeof(DEVMODEA) + devMode->dmDriverExtra);
    if (!last->devMode.empty() && last->devMode == asked) {
      *out = last->setup;
      return TRUE;
    }
    last->devMode.clear();
    if (!GetPrinterDeviceSetup(printer.c_str(), devMode, out)) return FALSE;
    last->devMode = std::move(asked);
    last->setup = *out;
    return TRUE;
  };
  return gdi::CreatePrinterDC(std::move(driver), setup, printer, std::move(resolve));
}
