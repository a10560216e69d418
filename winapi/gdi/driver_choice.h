#pragma once
// Which printer driver a DC prints through, chosen by the printer's driver name. The device-context layer
// knows no driver by name: the program registers its drivers at start-up, before it makes a device context,
// and so does every test that makes printer device contexts through CreateDCA.
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "winapi/gdi/print_driver.h"

namespace gdi {

// Makes a fresh driver for one device context. driverData is the private part of the printer's settings
// (the bytes after the public DEVMODEA members): the driver's own features, which it reads itself.
using DriverMaker = std::unique_ptr<PrintDriver> (*)(const std::vector<uint8_t>& driverData);

// Registers make for every printer whose driver name contains nameContains (any case). Registering the same
// name again replaces its maker, so registering twice is harmless.
void RegisterPrintDriver(const std::string& nameContains, DriverMaker make);

// A driver from the first registration whose name the driver name contains (any case), null when none does.
// When the environment variable TESSALY_GDI_TRACE is set and not empty, the chosen driver is wrapped in a
// recording driver that prints every call on standard error.
std::unique_ptr<PrintDriver> ChoosePrintDriver(const std::string& driverName,
                                               const std::vector<uint8_t>& driverData = {});

}  // namespace gdi
