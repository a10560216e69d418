#pragma once
// Printer device contexts for the drawing tests: an A4 page at 600 dots per inch printing into a driver that
// keeps every primitive (for exact checks) or into the XPS driver (for rendering with the readers).
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <variant>
#include <vector>

#include "winapi/gdi/dc.h"
#include "winapi/gdi/gdi.h"
#include "winapi/gdi/print_driver.h"

namespace watermarktest {

constexpr int kA4WidthDots = 4960;
constexpr int kA4HeightDots = 7016;

// Header-only: the suite builds every *_test.cpp and nothing else.

// Keeps every primitive drawn, images copied, in order.
class CaptureDriver : public gdi::PrintDriver {
public:
  struct Image {
    imaging::Dib dib;
    gdi::Matrix deviceMatrix;
    float opacity = 1;
  };
  std::vector<gdi::GlyphRun> glyphs;
  std::vector<Image> images;
  std::vector<gdi::PathFill> paths;
  std::string order;  // one letter per primitive: G glyphs, I image, P path

private:
  gdi::DriverResult OnStartDoc(const std::string&, const std::string&) override { return {}; }
  gdi::DriverResult OnStartPage(const gdi::PageSetup&) override { return {}; }
  gdi::DriverResult OnDraw(const gdi::PageOp& op) override;
  gdi::DriverResult OnEndPage() override { return {}; }
  gdi::DriverResult OnEndDoc() override { return {}; }
  void OnAbortDoc() override {}
};

// The A4 page's device setup; margins give the printer an unprintable edge (GETPRINTINGOFFSET).
inline PrinterDeviceSetup A4Setup(int marginXDots = 0, int marginYDots = 0);

// A DC on driver with a document and a page open; the DC is deleted (its job aborted if still open) with the
// object.
class PageDC {
public:
  PageDC(std::unique_ptr<gdi::PrintDriver> driver, const PrinterDeviceSetup& setup, const std::string& output);
  ~PageDC();
  PageDC(const PageDC&) = delete;
  PageDC& operator=(const PageDC&) = delete;
  HDC hdc() const { return hdc_; }
  bool ok() const { return ok_; }
  // Ends the page and the document; true when both succeed.
  bool Finish();

private:
  HDC hdc_ = nullptr;
  bool ok_ = false;
};

// A 24-bit BMP file of width x height pixels whose left half is red and right half green.
std::string RedGreenBmp(int width, int height);

// Where a glyph run's point (x, y) in run units lands on the page, in dots.
gdi::PointD OnPage(const gdi::GlyphRun& run, double x, double y);
// Sum of a run's advances, in run units.
double RunWidth(const gdi::GlyphRun& run);



inline gdi::DriverResult CaptureDriver::OnDraw(const gdi::PageOp& op) {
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

inline PrinterDeviceSetup A4Setup(int marginXDots, int marginYDots) {
  PrinterDeviceSetup setup;
  setup.driverName = "Microsoft XPS Document Writer";
  setup.dpiX = 600;
  setup.dpiY = 600;
  setup.paperWidthDots = kA4WidthDots;
  setup.paperHeightDots = kA4HeightDots;
  setup.offsetXDots = marginXDots;
  setup.offsetYDots = marginYDots;
  setup.printableWidthDots = kA4WidthDots - 2 * marginXDots;
  setup.printableHeightDots = kA4HeightDots - 2 * marginYDots;
  return setup;
}

inline PageDC::PageDC(std::unique_ptr<gdi::PrintDriver> driver, const PrinterDeviceSetup& setup,
               const std::string& output) {
  hdc_ = gdi::CreatePrinterDC(std::move(driver), setup, "Watermark Test Printer", nullptr);
  DOCINFOA doc{sizeof(DOCINFOA), "watermark test", output.c_str(), nullptr, 0};
  ok_ = StartDocA(hdc_, &doc) > 0 && StartPage(hdc_) > 0;
}

inline PageDC::~PageDC() { DeleteDC(hdc_); }

inline bool PageDC::Finish() { return EndPage(hdc_) > 0 && EndDoc(hdc_) > 0; }

inline std::string RedGreenBmp(int width, int height) {
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t pixelBytes = stride * static_cast<uint32_t>(height);
  std::string bmp(54 + pixelBytes, '\0');
  auto put16 = [&](size_t at, uint32_t v) {
    bmp[at] = static_cast<char>(v & 0xFF);
    bmp[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, pixelBytes);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      size_t at = 54 + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;  // blue, green, red
      bool red = x < width / 2;
      bmp[at + 1] = static_cast<char>(red ? 0 : 0xFF);
      bmp[at + 2] = static_cast<char>(red ? 0xFF : 0);
    }
  }
  return bmp;
}

inline gdi::PointD OnPage(const gdi::GlyphRun& run, double x, double y) {
  const gdi::Matrix& m = run.deviceMatrix;
  return {x * m.m11 + y * m.m21 + m.dx, x * m.m12 + y * m.m22 + m.dy};
}

inline double RunWidth(const gdi::GlyphRun& run) { return std::accumulate(run.advances.begin(), run.advances.end(), 0.0); }

}  // namespace watermarktest
