/*
 * Keeps a process-wide list of driver makers, each keyed by a lower-cased substring and guarded by
 * one mutex, and picks a driver for a printer by the first entry whose substring occurs in the
 * printer's driver name. Registering an existing substring again swaps its maker in place and
 * keeps its position in the list. The trace wrapper is added only after a maker has returned a
 * driver.
 */
#include "winapi/gdi/driver_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "winapi/gdi/recording_driver.h"

namespace gdi {

namespace {

struct Registration {
  std::string nameContains;  // lower case
  DriverMaker make;
};

std::string Lower(std::string text) {
  // The unsigned char parameter keeps tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Registrations happen at start-up, but device contexts may be made on several threads afterwards.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

std::vector<Registration>& Registry() {
  static std::vector<Registration> registry;
  return registry;
}

}  // namespace

void RegisterPrintDriver(const std::string& nameContains, DriverMaker make) {
  const std::string name = Lower(nameContains);
  std::lock_guard<std::mutex> hold(RegistryLock());
  std::vector<Registration>& registry = Registry();
  // Compared after lower-casing, so "PDF" and "pdf" are the same registration.
  auto same = std::find_if(registry.begin(), registry.end(), [&](const Registration& r) { return r.nameContains == name; });
  if (same != registry.end()) {
    same->make = make;
  } else {
    registry.push_back(Registration{name, make});
  }
}

std::unique_ptr<PrintDriver> ChoosePrintDriver(const std::string& driverName,
                                               const std::vector<uint8_t>& driverData) {
  const std::string lower = Lower(driverName);
  DriverMaker make = nullptr;
  {
    std::lock_guard<std::mutex> hold(RegistryLock());
    for (const Registration& r : Registry()) {
      // The first match in registration order wins: with "laser" registered before "laserjet", the
      // name "LaserJet 5" gets the "laser" maker. An empty substring matches every name.
      if (lower.find(r.nameContains) != std::string::npos) {
        make = r.make;
        break;
      }
    }
  }
  // The maker runs after the lock is released; a null maker or a null result both give null.
  std::unique_ptr<PrintDriver> driver = make ? make(driverData) : nullptr;
  if (!driver) return nullptr;
  const char* trace = getenv("TESSALY_GDI_TRACE");
  if (trace != nullptr && trace[0] != '\0') driver = std::make_unique<RecordingDriver>(std::move(driver), stderr);
  return driver;
}

}  // namespace gdi
