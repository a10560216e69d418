#pragma once
// Printer device contexts for the drawing tests: A4 and other 600-dpi paper setups, a driver that keeps every
// primitive it is given, and device contexts with a document and a page open on any driver.
#include <memory>
#include <string>
#include <vector>

#include "imaging/dib.h"
#include "winapi/gdi/dc.h"
#include "winapi/gdi/print_driver.h"
#include "winapi/gdi/recording_driver.h"

namespace testsupport {

constexpr int kA4WidthDots = 4960;
constexpr int kA4HeightDots = 7016;

// A 600-dpi page of widthDots x heightDots; margins give the printer an unprintable edge on each side
// (GETPRINTINGOFFSET).
PrinterDeviceSetup PageSetupDots(int widthDots, int heightDots, int marginXDots = 0, int marginYDots = 0);
PrinterDeviceSetup A4Setup(int marginXDots = 0, int marginYDots = 0);

// ResetDCA on a test DC: the paper of a DEVMODEA's dmPaperWidth and dmPaperLength (tenths of a millimetre) at
// the setup's resolution and margins; a DEVMODEA without both fails.
gdi::PaperResolver CustomPaperResolver(PrinterDeviceSetup base);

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

// A DC on driver with a document (written to output) and a page open; the DC is deleted, its job aborted if
// still open, with the object.
class PageDC {
public:
  PageDC(std::unique_ptr<gdi::PrintDriver> driver, const PrinterDeviceSetup& setup = A4Setup(),
         const std::string& output = "/dev/null");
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

// A page printing into a CaptureDriver.
class CapturePage {
public:
  explicit CapturePage(const PrinterDeviceSetup& setup = A4Setup());
  HDC hdc() const { return page_->hdc(); }
  bool ok() const { return page_->ok(); }
  CaptureDriver& capture() { return *capture_; }

private:
  CaptureDriver* capture_ = nullptr;
  std::unique_ptr<PageDC> page_;
};

// A DC printing into a RecordingDriver that keeps its images, in front of next when given; the DC owns the
// driver, and *recorder stays valid until DeleteDC. ResetDCA takes the paper of CustomPaperResolver.
HDC MakeRecordingDC(const PrinterDeviceSetup& setup, gdi::RecordingDriver** recorder,
                    std::unique_ptr<gdi::PrintDriver> next = nullptr);

// The physical page a DC reports through GETPHYSPAGESIZE, checked to succeed.
POINT PhysicalPageSize(HDC dc);

}  // namespace testsupport
