#pragma once
// Installing printers beyond what AddPrinterA can say: a printer may declare unprintable margins, which is
// how a device context's GETPRINTINGOFFSET gets non-zero answers.
#include <string>
#include <vector>

#include "winapi/win_types.h"

namespace spooler {

// The resolutions a printer of the XPS driver may be installed with, dots per inch.
constexpr int kMinPrinterDpi = 72;
constexpr int kMaxPrinterDpi = 2400;

struct PrinterInstall {
  std::string name;    // spooler name; not empty, no ',' or '\\'
  std::string driver;  // must be the XPS driver
  std::string port;
  std::string comment;
  int dpi = 600;                  // resolution, kMinPrinterDpi..kMaxPrinterDpi
  RECT marginsMicrons{};          // unprintable margins, thousandths of a millimetre, each >= 0
  std::vector<uint8_t> devMode;  // default settings (dmSize + dmDriverExtra bytes); empty: the driver's defaults
};

// Adds the printer in one transaction; its settings state its resolution (dmPrintQuality, dmYResolution).
// FALSE with ERROR_PRINTER_ALREADY_EXISTS, ERROR_UNKNOWN_PRINTER_DRIVER, ERROR_INVALID_PRINTER_NAME,
// ERROR_INVALID_PARAMETER (resolution, margins, or settings whose paper cannot be resolved), ERROR_ACCESS_DENIED
// (state home not writable) or RPC_S_SERVER_UNAVAILABLE (spooler never started).
BOOL InstallPrinter(const PrinterInstall& printer);

}  // namespace spooler
