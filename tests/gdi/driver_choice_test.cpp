// The registry of printer drivers by name: device contexts print through the driver registered for a part of
// the printer's driver name, in any case, and a name nobody registered gets no driver.
#include "winapi/gdi/driver_choice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "winapi/gdi/recording_driver.h"
#include "xps/xps_driver.h"

namespace {

std::unique_ptr<gdi::PrintDriver> MakeRecorder(const std::vector<uint8_t>&) { return std::make_unique<gdi::RecordingDriver>(); }
std::unique_ptr<gdi::PrintDriver> MakeNothing(const std::vector<uint8_t>&) { return nullptr; }

TEST(DriverChoice, ChoosesTheDriverRegisteredForAPartOfTheName) {
  // This suite links the program's registration (tests/support/print_drivers.cpp): "XPS" is the XPS driver.
  gdi::RegisterPrintDriver("Test Recorder", MakeRecorder);
  // driver name | the XPS driver | a recording driver
  const struct {
    const char* driverName;
    bool xps;
    bool recorder;
  } kCases[] = {
      {"Microsoft XPS Document Writer v4", true, false},
      {"any xps", true, false},
      {"TEST RECORDER 2", false, true},
      {"Some Laser", false, false},
      {"", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.driverName);
    std::unique_ptr<gdi::PrintDriver> driver = gdi::ChoosePrintDriver(c.driverName);
    EXPECT_EQ(driver != nullptr, c.xps || c.recorder);
    EXPECT_EQ(dynamic_cast<xps::XpsDriver*>(driver.get()) != nullptr, c.xps);
    EXPECT_EQ(dynamic_cast<gdi::RecordingDriver*>(driver.get()) != nullptr, c.recorder);
  }
}

TEST(DriverChoice, RegisteringANameAgainReplacesItsDriver) {
  gdi::RegisterPrintDriver("replaced driver", MakeRecorder);
  EXPECT_NE(gdi::ChoosePrintDriver("A Replaced Driver"), nullptr);
  gdi::RegisterPrintDriver("REPLACED DRIVER", MakeNothing);
  EXPECT_EQ(gdi::ChoosePrintDriver("A Replaced Driver"), nullptr);
}

}  // namespace
