#pragma once
// Fixtures for the GDI text, GDI+ and XPS text suites: a driver that keeps every text, path and image record
// it is given (images as their matrix and opacity only, the DIB being borrowed), a printer DC printing into
// it, fonts and a solid-colour BMP writer.

#include <cstdio>
#include <fstream>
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

// Writes a width x height 24-bit BMP file of one colour.
inline void WriteSolidBmp(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  const int stride = (width * 3 + 3) & ~3;
  std::string bytes(54, '\0');
  auto put = [&bytes](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  bytes[0] = 'B', bytes[1] = 'M';
  put(2, static_cast<uint32_t>(54 + stride * height), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) row += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    row.resize(static_cast<size_t>(stride), '\0');
    bytes += row;
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace texttest
