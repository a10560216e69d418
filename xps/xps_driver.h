#pragma once
// The printer driver that writes an XPS 1.0 package. It streams: an image is encoded and written into the
// package when it is drawn, a page's markup at EndPage, the fonts and the document parts at EndDoc, so
// memory stays at one page's images plus encoder buffers whatever the page count.
//
// Output is atomic: the package is written to a temporary file in the target's directory and renamed over
// the target at EndDoc. An aborted or failed job, a document without pages, or a driver destroyed with the
// document open leaves no file behind and an earlier file of the target's name as it was.
//
// Statuses: Io for a file that cannot be created or written (the message names the file and the system's
// reason), InvalidState for a malformed record, a document without pages, or calls out of order (the base
// class), Limit for a part beyond 4 GiB.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winapi/gdi/print_driver.h"
#include "xps/atomic_file.h"
#include "xps/document_parts.h"

namespace xps {

class PackageWriter;
class ImageResources;
class PageMarkup;
class TextWriter;

class XpsDriver : public gdi::PrintDriver {
public:
  XpsDriver();
  ~XpsDriver() override;

private:
  gdi::DriverResult OnStartDoc(const std::string& docName, const std::string& outputPath) override;
  gdi::DriverResult OnStartPage(const gdi::PageSetup& page) override;
  gdi::DriverResult OnDraw(const gdi::PageOp& op) override;
  gdi::DriverResult OnEndPage() override;
  gdi::DriverResult OnEndDoc() override;
  void OnAbortDoc() override;
  bool OnTakesEncoded(const gdi::EncodedImage& image) const override;

  gdi::DriverResult DrawEncoded(const gdi::EncodedImage& image, const gdi::Matrix& placement, float opacity);
  void Release();

  std::string title_;
  AtomicFile file_;
  std::unique_ptr<PackageWriter> package_;
  std::unique_ptr<ImageResources> images_;
  std::unique_ptr<TextWriter> text_;
  std::unique_ptr<PageMarkup> page_;
  std::vector<PageEntry> pages_;
};

// Registers this driver with the device-context layer for every printer whose driver name contains "XPS"
// (any case). The program calls it at start-up, before it makes a device context.
void RegisterXpsDriver();

}  // namespace xps
