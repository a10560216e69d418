#pragma once
// What GDI needs from the spooler to make a printer device context: the printer's driver, resolution and
// margins, and the physical page its paper gives. CreateDCA and ResetDCA call this; the spooler owns the
// printers, forms and standard paper sizes behind it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform_types/print_types.h"

struct PrinterDeviceSetup {
  std::string driverName;  // the printer's driver; the XPS driver for the built-in printer
  int dpiX = 600;          // dots per inch
  int dpiY = 600;
  int paperWidthDots = 0;  // physical page, orientation applied
  int paperHeightDots = 0;
  int offsetXDots = 0;  // unprintable margin at the left
  int offsetYDots = 0;  // unprintable margin at the top
  int printableWidthDots = 0;
  int printableHeightDots = 0;
  // The driver's private settings (its features), from devMode when they are the driver's own there, else
  // from the printer's settings.
  std::vector<uint8_t> driverData;
};

// Resolves printer `device` with devMode's paper and orientation (devMode null: the printer's current default).
// The paper is taken from dmPaperWidth/dmPaperLength when both are set in dmFields, else from dmPaperSize
// (a standard paper number or a registered form), else from dmFormName. FALSE with SetLastError
// (ERROR_INVALID_PRINTER_NAME) when there is no such printer; FALSE with ERROR_INVALID_PARAMETER when the
// paper cannot be resolved.
BOOL GetPrinterDeviceSetup(const char* device, const DEVMODEA* devMode, PrinterDeviceSetup* out);
