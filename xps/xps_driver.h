#pragma once
// The printer driver that writes an XPS 1.0 package. It streams: an image is encoded and written into the
// package when it is drawn, a page's markup at EndPage, the fonts and the document parts at EndDoc, so
// memory stays at one page's images plus encoder buffers whatever the page count.
//
// Output is atomic: the package is written to a temporary file in the target's directory and renamed over
// the target at EndDoc. An aborted or failed job, a document without pages, or a driver destroyed with the
// document open leaves no file behind and an earlier file of the target's name as it was.
//
// It replaces only what is plainly its own kind of file (xps/output_target.h): nothing, an empty file or an
// XPS package. Anything else under the output name (an image, a device, a pipe) makes StartDoc fail, and so
// does EndDoc when such a thing appeared there meanwhile.
//
// Statuses: Io for a file that cannot be created, replaced or written (the message names the file and the
// reason, systemError the errno: EEXIST for a file that is not an XPS package, ENODEV for a device, pipe or
// socket), InvalidState for a malformed record or calls out of order (the base class), NoPages for a
// document ended without a page; a part too large for the package (4 GiB and more) is Io.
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
class OcrPages;

class XpsDriver : public gdi::PrintDriver {
public:
  // ocrLanguages: a Tesseract language list when the printer makes searchable documents (OCR), else empty.
  explicit XpsDriver(std::string ocrLanguages = {});
  ~XpsDriver() override;

private:
  gdi::DriverResult OnStartDoc(const std::string& docName, const std::string& outputPath) override;
  gdi::DriverResult OnStartPage(const gdi::PageSetup& page) override;
  gdi::DriverResult OnDraw(const gdi::PageOp& op) override;
  gdi::DriverResult OnEndPage() override;
  gdi::DriverResult OnEndDoc() override;
  void OnAbortDoc() override;
  bool OnTakesEncoded(const gdi::EncodedImage& image) const override;

  gdi::DriverResult DrawEncoded(const gdi::EncodedImage& image, const gdi::Matrix& placement, float opacity,
                                bool pagePicture);
  gdi::DriverResult WritePage(PageMarkup& page);
  void Release();

  std::string title_;
  std::string target_;  // the output path of the open job
  AtomicFile file_;
  std::unique_ptr<PackageWriter> package_;
  std::unique_ptr<ImageResources> images_;
  std::unique_ptr<TextWriter> text_;
  std::unique_ptr<PageMarkup> page_;
  std::vector<PageEntry> pages_;
  std::string ocrLanguages_;
  std::unique_ptr<OcrPages> ocr_;  // with OCR on: recognises pictures, writes the pages in order
};

// Registers this driver with the device-context layer for every printer whose driver name contains "XPS"
// (any case); each driver reads its features (OCR) from the private bytes of the printer's settings. The
// program calls it at start-up, before it makes a device context.
void RegisterXpsDriver();

}  // namespace xps
