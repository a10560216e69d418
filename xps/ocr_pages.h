#pragma once
// Searchable pages: the XPS driver's OCR feature. Each page's own picture (the first image GDI draws on
// it; GDI+'s overlays such as image watermarks are not) is recognised on worker threads while the next
// pages are drawn, and its words are laid over the picture as invisible text (ocr_text_layer.h). Pages are
// written in order: a page waits for its recognition, and the pages after it wait for it, at fixed points
// (when the workers are all busy, and at the end of the document), so equal jobs give equal packages.
//
// Recognition failing, or finding nothing, leaves the page as it would be without OCR; the first failure of
// a document is told on standard error, and the page is printed all the same.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "fonts/font_face.h"
#include "winapi/gdi/print_driver.h"
#include "xps/ocr_queue.h"
#include "xps/package_writer.h"
#include "xps/page_markup.h"
#include "xps/text_writer.h"

namespace xps {

class OcrPages {
public:
  // Writes a finished page into the package.
  using WritePage = std::function<gdi::DriverResult(PageMarkup&)>;

  // languages: Tesseract's language list; documentName names the document in the failure notice.
  OcrPages(std::string languages, std::string documentName, TextWriter& text, PackageWriter& package,
           WritePage writePage);

  void StartPage(const gdi::PageSetup& page);
  // Whether an image drawn now would be the page's picture: the first image of the page, drawn by GDI.
  bool WantsPicture(const gdi::ImageDraw& draw) const { return !pictureTaken_ && !draw.overlay; }
  // The page's picture: the pixels it shows (or the compressed file they come from), width x height pixels
  // drawn with placement (its unit square to dots).
  gdi::DriverResult TakePicture(OcrSource source, int width, int height, const gdi::Matrix& placement);
  // The page is done: it is written once its recognition (and that of the pages before it) is.
  gdi::DriverResult EndPage(std::unique_ptr<PageMarkup> page);
  // Writes every page still waiting.
  gdi::DriverResult Drain();

private:
  struct Pending {
    std::unique_ptr<PageMarkup> page;  // null until the page ends
    bool recognised = false;           // a picture of it is in the queue
    gdi::Matrix pixelsToDots;
  };
  // Writes the ended pages from the front: those without a picture in the queue at once; those with one,
  // only with `wait`, waiting for their recognition, while the queue holds `keepInQueue` pictures or more.
  // Never depends on how fast recognition is, so the package's part order does not either.
  gdi::DriverResult WriteReady(bool wait, size_t keepInQueue);
  void AddTextLayer(PageMarkup& page, const OcrQueue::Result& result, const gdi::Matrix& pixelsToDots);
  void Tell(const std::string& problem);

  OcrQueue queue_;
  std::string documentName_;
  TextWriter& text_;
  PackageWriter& package_;
  WritePage writePage_;
  std::shared_ptr<const fonts::FontFace> face_;
  std::string faceError_;
  gdi::PageSetup setup_;
  bool pictureTaken_ = false;
  bool told_ = false;
  std::deque<Pending> pending_;  // pages not yet written, in order; the last may still be open
};

}  // namespace xps
