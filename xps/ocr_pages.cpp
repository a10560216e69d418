#include "xps/ocr_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "fonts/font_match.h"
#include "options/terminal_printer.h"
#include "xps/ocr_text_layer.h"

namespace xps {
namespace {

// The resolutions a picture is recognised at: the recogniser's own limits, where its size rules still hold.
constexpr int kMinOcrDpi = 70;
constexpr int kMaxOcrDpi = 2400;

}  // namespace

OcrPages::OcrPages(std::string languages, std::string documentName, TextWriter& text, PackageWriter& package,
                   WritePage writePage)
    : queue_(std::move(languages)),
      documentName_(std::move(documentName)),
      text_(text),
      package_(package),
      writePage_(std::move(writePage)) {
  // The watermarks' sans-serif face: a subset of it is embedded like theirs.
  face_ = fonts::MatchFont(fonts::FontRequest{"Arial", 400, false}, faceError_).face;
}

void OcrPages::StartPage(const gdi::PageSetup& page) {
  setup_ = page;
  pictureTaken_ = false;
  pending_.push_back(Pending{});
}

gdi::DriverResult OcrPages::TakePicture(OcrSource source, int width, int height, const gdi::Matrix& placement) {
  pictureTaken_ = true;
  if (width <= 0 || height <= 0 || pending_.empty()) return {};
  // The picture's own resolution: its pixels over the length they cover on paper.
  const double inches = std::hypot(placement.m11, placement.m12) / std::max(1, setup_.dpiX);
  const double dpi = inches > 0 ? width / inches : 300;
  source.dpi = static_cast<int>(std::clamp(std::lround(dpi), static_cast<long>(kMinOcrDpi), static_cast<long>(kMaxOcrDpi)));
  // One picture per worker: the oldest is waited for, and the pages up to it written, when all are busy.
  gdi::DriverResult written = WriteReady(true, queue_.Capacity());
  if (!written.ok()) return written;
  queue_.Submit(std::move(source));
  pending_.back().recognised = true;
  pending_.back().pixelsToDots = PixelsToDots(placement, width, height);
  return {};
}

gdi::DriverResult OcrPages::EndPage(std::unique_ptr<PageMarkup> page) {
  if (pending_.empty()) pending_.push_back(Pending{});
  pending_.back().page = std::move(page);
  return WriteReady(false, 0);
}

gdi::DriverResult OcrPages::Drain() { return WriteReady(true, 0); }

gdi::DriverResult OcrPages::WriteReady(bool wait, size_t keepInQueue) {
  while (!pending_.empty() && pending_.front().page) {
    Pending& front = pending_.front();
    if (front.recognised) {
      if (!wait || queue_.Held() < keepInQueue) break;
      OcrQueue::Result result;
      if (!queue_.TakeNext(true, result)) break;
      AddTextLayer(*front.page, result, front.pixelsToDots);
    }
    gdi::DriverResult written = writePage_(*front.page);
    pending_.pop_front();
    if (!written.ok()) return written;
  }
  return {};
}

void OcrPages::AddTextLayer(PageMarkup& page, const OcrQueue::Result& result, const gdi::Matrix& pixelsToDots) {
  if (!result.error.empty()) return Tell(result.error);
  if (result.page.lines.empty()) return;
  if (!face_) return Tell("no font for the text layer: " + faceError_);
  for (gdi::GlyphRun& run : MakeOcrGlyphRuns(result.page, pixelsToDots, *face_)) {
    gdi::GlyphsDraw draw;
    draw.run = std::move(run);
    gdi::DriverResult written = text_.WriteGlyphs(draw, page, package_);
    if (!written.ok()) return Tell(written.message);
  }
}

void OcrPages::Tell(const std::string& problem) {
  if (told_) return;
  told_ = true;
  options::Terminal().Err("tessaly: " + documentName_ + ": no searchable text on some pages: " + problem + "\n");
}

}  // namespace xps
