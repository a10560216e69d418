#pragma once
// A driver that keeps every text and path record it is given, and a printer DC printing into it, for the
// text and GDI+ suites. Images are kept as their matrix and opacity only (the DIB is borrowed).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "winapi/gdi/dc.h"
#include "winapi/gdi/print_driver.h"

namespace texttest {

struct CapturedImage {
  int width = 0;
  int height = 0;
  gdi::Matrix deviceMatrix;
  float opacity = 1;
};

class CaptureDriver : public gdi::PrintDriver {
public:
  std::vector<gdi::GlyphRun> runs;
  std::vector<gdi::PathFill> paths;
  std::vector<CapturedImage> images;

private:
  gdi::DriverResult OnStartDoc(const std::string&, const std::string&) override { return {}; }
  gdi::DriverResult OnStartPage(const gdi::PageSetup&) override { return {}; }
  gdi::DriverResult OnDraw(const gdi::PageOp& op) override {
    if (auto* g = std::get_if<gdi::GlyphsDraw>(&op)) runs.push_back(g->run);
    if (auto* p = std::get_if<gdi::PathFill>(&op)) paths.push_back(*p);
    if (auto* i = std::get_if<gdi::ImageDraw>(&op))
      images.push_back({i->dib->Width(), i->dib->Height(), i->deviceMatrix, i->opacity});
    return {};
  }
  gdi::DriverResult OnEndPage() override { return {}; }
  gdi::DriverResult OnEndDoc() override { return {}; }
  void OnAbortDoc() override {}
};

// A 600-dpi page of widthDots x heightDots with no margins, unless given.
inline PrinterDeviceSetup PageSetupDots(int widthDots, int heightDots, int offsetX = 0, int offsetY = 0) {
  PrinterDeviceSetup setup;
  setup.driverName = "capture";
  setup.dpiX = 600;
  setup.dpiY = 600;
  setup.paperWidthDots = widthDots;
  setup.paperHeightDots = heightDots;
  setup.offsetXDots = offsetX;
  setup.offsetYDots = offsetY;
  setup.printableWidthDots = widthDots - 2 * offsetX;
  setup.printableHeightDots = heightDots - 2 * offsetY;
  return setup;
}

// ResetDCA on a test DC keeps the paper it was made with.
inline gdi::PaperResolver PaperUnchanged(const PrinterDeviceSetup& setup) {
  return [setup](const DEVMODEA*, PrinterDeviceSetup* out) {
    *out = setup;
    return TRUE;
  };
}

// A DC with an open document and page printing into a CaptureDriver; deletes the DC when it goes.
class CapturePage {
public:
  explicit CapturePage(const PrinterDeviceSetup& setup = PageSetupDots(4960, 7016)) {
    auto driver = std::make_unique<CaptureDriver>();
    capture_ = driver.get();
    hdc_ = gdi::CreatePrinterDC(std::move(driver), setup, "capture", PaperUnchanged(setup));
    DOCINFOA doc{sizeof(DOCINFOA), "test", "/dev/null", nullptr, 0};
    StartDocA(hdc_, &doc);
    StartPage(hdc_);
  }
  ~CapturePage() {
    AbortDoc(hdc_);
    DeleteDC(hdc_);
  }
  CapturePage(const CapturePage&) = delete;
  CapturePage& operator=(const CapturePage&) = delete;
  HDC dc() const { return hdc_; }
  CaptureDriver& capture() { return *capture_; }

private:
  HDC hdc_ = nullptr;
  CaptureDriver* capture_ = nullptr;
};

// A LOGFONTA with a face, an lfHeight and the style bytes.
inline LOGFONTA MakeFont(const char* face, LONG height, LONG weight = FW_NORMAL, bool italic = false,
                         bool underline = false, bool strikeout = false) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeout;
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
  return lf;
}

}  // namespace texttest
