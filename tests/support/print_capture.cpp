/*
 * Builds printer device contexts for the drawing tests, with page setups filled in at 600 dpi.
 * PageDC creates a DC on a given driver and opens a document and a page on it. Its resolver turns
 * a DEVMODEA's paper size into the same setup at the new size. CapturePage puts a CaptureDriver
 * behind such a page and keeps a pointer to it, and MakeRecordingDC does the same with a
 * RecordingDriver.
 */
#include "tests/support/print_capture.h"

#include <variant>

#include <gtest/gtest.h>

#include "winapi/gdi/gdi.h"

namespace testsupport {

PrinterDeviceSetup PageSetupDots(int widthDots, int heightDots, int marginXDots, int marginYDots) {
  PrinterDeviceSetup setup;
  setup.driverName = "test";
  setup.dpiX = 600;
  setup.dpiY = 600;
  setup.paperWidthDots = widthDots;
  setup.paperHeightDots = heightDots;
  setup.offsetXDots = marginXDots;
  setup.offsetYDots = marginYDots;
  // Margins come off both sides: A4 with 100-dot margins prints 4760 of its 4960 dots across.
  setup.printableWidthDots = widthDots - 2 * marginXDots;
  setup.printableHeightDots = heightDots - 2 * marginYDots;
  return setup;
}

PrinterDeviceSetup A4Setup(int marginXDots, int marginYDots) {
  return PageSetupDots(kA4WidthDots, kA4HeightDots, marginXDots, marginYDots);
}

gdi::PaperResolver CustomPaperResolver(PrinterDeviceSetup base) {
  return [base](const DEVMODEA* dm, PrinterDeviceSetup* out) -> BOOL {
    if (dm == nullptr || dm->dmPaperWidth <= 0 || dm->dmPaperLength <= 0) return FALSE;
    *out = base;
    // Tenths of a millimetre become rounded dots: 2159 at 600 dpi is 2159 × 600 / 254 = 5100.
    out->paperWidthDots = static_cast<int>(dm->dmPaperWidth * base.dpiX / 254.0 + 0.5);
    out->paperHeightDots = static_cast<int>(dm->dmPaperLength * base.dpiY / 254.0 + 0.5);
    out->printableWidthDots = out->paperWidthDots - 2 * base.offsetXDots;
    out->printableHeightDots = out->paperHeightDots - 2 * base.offsetYDots;
    return TRUE;
  };
}

gdi::DriverResult CaptureDriver::OnDraw(const gdi::PageOp& op) {
  if (const auto* glyphsDraw = std::get_if<gdi::GlyphsDraw>(&op)) {
    glyphs.push_back(glyphsDraw->run);
    order += 'G';
  } else if (const auto* imageDraw = std::get_if<gdi::ImageDraw>(&op)) {
    images.push_back({*imageDraw->dib, imageDraw->deviceMatrix, imageDraw->opacity});
    order += 'I';
  } else if (const auto* pathFill = std::get_if<gdi::PathFill>(&op)) {
    paths.push_back(*pathFill);
    order += 'P';
  }
  return {};
}

PageDC::PageDC(std::unique_ptr<gdi::PrintDriver> driver, const PrinterDeviceSetup& setup, const std::string& output) {
  hdc_ = gdi::CreatePrinterDC(std::move(driver), setup, "Test Printer", CustomPaperResolver(setup));
  DOCINFOA doc{sizeof(DOCINFOA), "test", output.c_str(), nullptr, 0};
  // ok_ stays false if either step fails; otherwise the page stays open until Finish.
  ok_ = StartDocA(hdc_, &doc) > 0 && StartPage(hdc_) > 0;
}

PageDC::~PageDC() { DeleteDC(hdc_); }

bool PageDC::Finish() { return EndPage(hdc_) > 0 && EndDoc(hdc_) > 0; }

CapturePage::CapturePage(const PrinterDeviceSetup& setup) {
  auto driver = std::make_unique<CaptureDriver>();
  // The pointer is taken before the move, because the DC owns the driver afterwards; it stays
  // valid as long as page_ lives.
  capture_ = driver.get();
  page_ = std::make_unique<PageDC>(std::move(driver), setup);
}

HDC MakeRecordingDC(const PrinterDeviceSetup& setup, gdi::RecordingDriver** recorder,
                    std::unique_ptr<gdi::PrintDriver> next) {
  auto driver = std::make_unique<gdi::RecordingDriver>(std::move(next));
  driver->KeepImages(true);
  *recorder = driver.get();
  return gdi::CreatePrinterDC(std::move(driver), setup, "Test Printer", CustomPaperResolver(setup));
}

POINT PhysicalPageSize(HDC dc) {
  POINT size{};
  EXPECT_GT(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size), 0);
  return size;
}

}  // namespace testsupport
