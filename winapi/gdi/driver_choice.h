#pragma once
// Which printer driver a DC prints through, chosen by the printer's driver name.
#include <memory>
#include <string>

#include "winapi/gdi/print_driver.h"

namespace gdi {

// The XPS driver for any driver name containing "XPS" (any case), null for anything else. When the environment variable TESSALY_GDI_TRACE is set and not
// empty, the chosen driver is wrapped in a recording driver that prints every call on standard error.
std::unique_ptr<PrintDriver> ChoosePrintDriver(const std::string& driverName);

}  // namespace gdi
