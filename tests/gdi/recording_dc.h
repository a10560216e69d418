#pragma once
// A printer DC for tests that prints into a RecordingDriver, with paper that ResetDCA takes from a DEVMODEA's
// dmPaperWidth/dmPaperLength (tenths of a millimetre) at the setup's resolution.
#include <memory>

#include "winapi/gdi/dc.h"
#include "winapi/gdi/recording_driver.h"

namespace gditest {

inline PrinterDeviceSetup A4Setup(int offsetX = 0, int offsetY = 0) {
  PrinterDeviceSetup s;
  s.driverName = "test";
  s.dpiX = s.dpiY = 600;
  s.paperWidthDots = 4960;
  s.paperHeightDots = 7016;
  s.offsetXDots = offsetX;
  s.offsetYDots = offsetY;
  s.printableWidthDots = 4960 - 2 * offsetX;
  s.printableHeightDots = 7016 - 2 * offsetY;
  return s;
}

inline gdi::PaperResolver CustomPaperResolver(PrinterDeviceSetup base) {
  return [base](const DEVMODEA* dm, PrinterDeviceSetup* out) -> BOOL {
    if (dm == nullptr || dm->dmPaperWidth <= 0 || dm->dmPaperLength <= 0) return FALSE;
    *out = base;
    out->paperWidthDots = static_cast<int>(dm->dmPaperWidth * base.dpiX / 254.0 + 0.5);
    out->paperHeightDots = static_cast<int>(dm->dmPaperLength * base.dpiY / 254.0 + 0.5);
    out->printableWidthDots = out->paperWidthDots - 2 * base.offsetXDots;
    out->printableHeightDots = out->paperHeightDots - 2 * base.offsetYDots;
    return TRUE;
  };
}

// The DC owns the driver; *recorder stays valid until DeleteDC.
inline HDC MakeRecordingDC(const PrinterDeviceSetup& setup, gdi::RecordingDriver** recorder,
                           std::unique_ptr<gdi::PrintDriver> next = nullptr) {
  auto driver = std::make_unique<gdi::RecordingDriver>(std::move(next));
  driver->KeepImages(true);
  *recorder = driver.get();
  return gdi::CreatePrinterDC(std::move(driver), setup, "Test Printer", CustomPaperResolver(setup));
}

}  // namespace gditest
