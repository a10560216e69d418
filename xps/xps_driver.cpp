/*
 * Implements the print driver that writes each job as an XPS package. OnStartDoc opens the output
 * and builds the package writer, the image resources, the text writer and, when OCR languages are
 * set, the OCR pages. OnStartPage, OnDraw and OnEndPage fill one PageMarkup at a time and turn it
 * into a page part, directly or through OCR. OnEndDoc writes the remaining parts and commits the
 * file. Release drops this state and calls the file's Discard, and every end of a document,
 * whether success, failure or abort, goes through it.
 */
#include "xps/xps_driver.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "winapi/gdi/driver_choice.h"
#include "winapi/spooler/xps_driver_settings.h"
#include "xps/dib_mirror.h"
#include "xps/encoded_images.h"
#include "xps/image_resources.h"
#include "xps/ocr_pages.h"
#include "xps/output_target.h"
#include "xps/png_encoder.h"
#include "xps/package_writer.h"
#include "xps/page_markup.h"
#include "xps/text_writer.h"

namespace xps {

namespace {

// A job may replace only nothing, an empty file or an XPS package: never an image, a list, a device.
gdi::DriverResult RefuseToReplace(const std::string& outputPath) {
  // Zero means the path may be replaced; known errno values get a worded reason, any other gets
  // strerror's text, and the errno travels in the result.
  const int why = WhyNotReplaceable(outputPath);
  if (why == 0) return {};
  std::string reason;
  switch (why) {
    case EISDIR: reason = "it is a directory"; break;
    case ENODEV: reason = "it is not a regular file (a device, a pipe or a socket), so it is not replaced"; break;
    case EEXIST: reason = "it exists and is not an XPS document, so it is not replaced"; break;
    default: reason = std::string("cannot tell what it holds: ") + std::strerror(why); break;
  }
  return {gdi::DriverStatus::Io, "cannot write \"" + outputPath + "\": " + reason, why};
}

}  // namespace

void RegisterXpsDriver() {
  // Each job gets a fresh driver, whose OCR languages are read from the job's driver data.
  gdi::RegisterPrintDriver("xps", [](const std::vector<uint8_t>& driverData) -> std::unique_ptr<gdi::PrintDriver> {
    return std::make_unique<XpsDriver>(spooler::OcrLanguagesOf(driverData.data(), driverData.size()));
  });
}

XpsDriver::XpsDriver(std::string ocrLanguages) : ocrLanguages_(std::move(ocrLanguages)) {}

XpsDriver::~XpsDriver() {
  // A document still open when the driver is destroyed is aborted before its state is dropped.
  AbortIfOpen();
  Release();
}

void XpsDriver::Release() {
  // ocr_ goes first because it holds references to text_ and package_, and images_ also refers to
  // package_, which is dropped last.
  ocr_.reset();
  page_.reset();
  text_.reset();
  images_.reset();
  package_.reset();
  pages_.clear();
  file_.Discard();
}

gdi::DriverResult XpsDriver::OnStartDoc(const std::string& docName, const std::string& outputPath) {
  // State left by an earlier document that never ended is dropped before anything new is built.
  Release();
  // The target is checked before the file is opened.
  if (gdi::DriverResult refused = RefuseToReplace(outputPath); !refused.ok()) return refused;
  std::string error;
  if (!file_.Open(outputPath, &error)) return {gdi::DriverStatus::Io, error, file_.SystemError()};
  title_ = docName;
  target_ = outputPath;
  package_ = std::make_unique<PackageWriter>(file_.fd());
  images_ = std::make_unique<ImageResources>(*package_);
  text_ = CreateTextWriter();
  if (!ocrLanguages_.empty()) {
    // OCR is handed WritePage, so the pages it keeps back are written through the same path as
    // plain pages.
    ocr_ = std::make_unique<OcrPages>(ocrLanguages_, docName, *text_, *package_,
                                      [this](PageMarkup& page) { return WritePage(page); });
  }
  return {};
}

gdi::DriverResult XpsDriver::OnStartPage(const gdi::PageSetup& page) {
  page_ = std::make_unique<PageMarkup>(page);
  if (ocr_) ocr_->StartPage(page);
  return {};
}

gdi::DriverResult XpsDriver::OnDraw(const gdi::PageOp& op) {
  return std::visit(
      [this](const auto& record) -> gdi::DriverResult {
        using T = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<T, gdi::ImageDraw>) {
          // Exactly one of the three sources must be set; the bools add up to the count.
          if ((record.dib != nullptr) + (record.encoded != nullptr) + (record.streamed != nullptr) != 1) {
            return {gdi::DriverStatus::InvalidState, "image not drawn: no image"};
          }
          const gdi::Matrix& m = record.deviceMatrix;
          // A zero determinant means the matrix flattens the image to a line or a point. The
          // finiteness check comes first because a NaN det would fail the det == 0 test and slip
          // through.
          const double det = m.m11 * m.m22 - m.m12 * m.m21;
          if (!std::isfinite(det) || !std::isfinite(m.dx) || !std::isfinite(m.dy)) {
            return {gdi::DriverStatus::InvalidState, "image not drawn: the matrix is not finite"};
          }
          // !(opacity > 0) also catches a NaN opacity.
          if (det == 0 || !(record.opacity > 0)) return {};  // covers no area or is invisible
          const bool pagePicture = ocr_ && ocr_->WantsPicture(record);
          if (record.encoded != nullptr) return DrawEncoded(*record.encoded, m, record.opacity, pagePicture);
          if (record.streamed != nullptr) {
            // Its rows arrive once, top first, so a mirror stays in the placement, as for a compressed image.
            // A picture this large is not read for text: its rows are never all in hand.
            std::string part;
            gdi::DriverResult placed = images_->PlaceStreamed(*record.streamed, &part);
            if (!placed.ok()) return placed;
            page_->AddImage(part, record.streamed->width, record.streamed->height, m, std::min(1.0f, record.opacity));
            return {};
          }
          const imaging::Dib* dib = record.dib;
          gdi::Matrix placement = m;
          imaging::Dib mirrored;
          // Only pure scales with a negative axis are mirrored in pixels, and only when CheckDib
          // accepts the DIB; rotations, shears and refused DIBs keep the mirror in the matrix.
          if (m.m12 == 0 && m.m21 == 0 && (m.m11 < 0 || m.m22 < 0) && CheckDib(*dib).empty()) {
            // An axis-aligned mirror becomes mirrored pixels drawn upright.
            mirrored = MirrorDib(*dib, m.m11 < 0, m.m22 < 0);
            dib = &mirrored;
            // The flip is over the unit span: with m11 -200 and dx 500, x from 0 to 1 maps from
            // 500 to 300 before and from 300 to 500 after.
            if (m.m11 < 0) placement.dx += m.m11, placement.m11 = -m.m11;
            if (m.m22 < 0) placement.dy += m.m22, placement.m22 = -m.m22;
          }
          std::string part;
          // Width and height are read now, because the DIB may be moved into the encoder below.
          const int width = dib->Width(), height = dib->Height();
          // A copy made for this draw alone, and not wanted for text, is handed to the encoder as it is.
          imaging::Dib* disposable = dib == &mirrored ? &mirrored : record.disposable == dib ? record.disposable : nullptr;
          // A copy is moved only when OCR will not read it, since TakePicture below still uses
          // *dib.
          gdi::DriverResult placed = disposable != nullptr && !pagePicture ? images_->Place(std::move(*disposable), &part)
                                                                          : images_->Place(*dib, &part);
          if (!placed.ok()) return placed;
          page_->AddImage(part, width, height, placement, std::min(1.0f, record.opacity));
          // OCR gets the upright pixels and the adjusted placement, matching what the page draws.
          if (pagePicture) return ocr_->TakePicture(OcrSource{*dib, {}, 0}, dib->Width(), dib->Height(), placement);
          return {};
        } else if constexpr (std::is_same_v<T, gdi::GlyphsDraw>) {
          return text_->WriteGlyphs(record, *page_, *package_);
        } else {
          page_->AddPath(record);
          return {};
        }
      },
      op);
}

// A compressed image goes in as it is; a mirror stays in the placement, since mirroring its pixels would
// mean decoding them.
gdi::DriverResult XpsDriver::DrawEncoded(const gdi::EncodedImage& image, const gdi::Matrix& placement,
                                         float opacity, bool pagePicture) {
  EncodedPart part;
  if (!MakeEncodedPart(image, part)) {
    return {gdi::DriverStatus::InvalidState, "image not drawn: the compressed image is not one this printer takes"};
  }
  std::string name;
  gdi::DriverResult placed = images_->PlaceEncoded(part.pieces, part.format, &name);
  if (!placed.ok()) return placed;
  page_->AddImage(name, part.width, part.height, placement, std::min(1.0f, opacity));
  if (!pagePicture) return {};
  // The bytes are only borrowed for the call: recognition, later, decodes its own copy of the file.
  OcrSource source;
  // The pieces are joined into a string the source owns, since they are only borrowed for this
  // call.
  for (std::string_view piece : part.pieces) source.encoded.append(piece);
  return ocr_->TakePicture(std::move(source), part.width, part.height, placement);
}

bool XpsDriver::OnTakesEncoded(const gdi::EncodedImage& image) const { return TakesEncodedImage(image); }

gdi::DriverResult XpsDriver::OnEndPage() {
  // With OCR the page's ownership passes to OcrPages, which writes it later through WritePage.
  if (ocr_) return ocr_->EndPage(std::move(page_));
  gdi::DriverResult written = WritePage(*page_);
  page_.reset();
  return written;
}

gdi::DriverResult XpsDriver::WritePage(PageMarkup& page) {
  // Numbers start at 1 and count the pages already written, so the order of WritePage calls
  // decides the numbering.
  const int number = static_cast<int>(pages_.size()) + 1;
  const std::string partName = PagePartName(number);
  gdi::DriverResult written = images_->WriteAfterImages(partName, kFpageContentType, page.Finish(), true);
  if (!written.ok()) return written;
  if (!page.Resources().empty()) {
    std::vector<Relationship> rels;
    for (const std::string& resource : page.Resources()) rels.push_back({kRequiredResourceRelType, resource});
    for (const std::string& font : page.RestrictedFonts()) rels.push_back({kRestrictedFontRelType, font});
    written = images_->WriteAfterImages(PageRelsPartName(number), kRelsContentType, FormatRelationships(rels), true);
    if (!written.ok()) return written;
  }
  // Name and size are kept for the fixed document written at OnEndDoc.
  pages_.push_back({partName, page.Width(), page.Height()});
  return {};
}

gdi::DriverResult XpsDriver::OnEndDoc() {
  if (ocr_) {
    // OCR's held pages must become page parts before the page count is checked below.
    gdi::DriverResult drained = ocr_->Drain();
    if (!drained.ok()) {
      Release();
      return drained;
    }
  }
  if (pages_.empty()) {
    // A fixed document needs at least one page; rather than an invalid package, there is none.
    Release();
    return {gdi::DriverStatus::NoPages, "the document has no pages; no file was written"};
  }
  // Each step runs only if all before it succeeded: images, fonts, fixed document, sequence, core
  // properties, package relationships, then the package's end.
  gdi::DriverResult result = images_->Drain();
  if (result.ok()) result = text_->Finish(*package_);
  if (result.ok()) result = package_->WritePart(kDocumentPart, kFdocContentType, FormatFixedDocument(pages_), true);
  if (result.ok()) {
    result = package_->WritePart(kSequencePart, kFdseqContentType, FormatFixedDocumentSequence(kDocumentPart), true);
  }
  if (result.ok()) {
    result = package_->WritePart(kCorePropertiesPart, kCorePropertiesContentType, FormatCoreProperties(title_), true);
  }
  if (result.ok()) {
    std::vector<Relationship> rels = {{kStartPartRelType, kSequencePart},
                                      {kCorePropertiesRelType, kCorePropertiesPart}};
    result = package_->WritePart(kPackageRelsPart, kRelsContentType, FormatRelationships(rels), true);
  }
  if (result.ok()) result = package_->Finish();
  // What is under the name now is looked at again: it may have changed while the pages were printed.
  if (result.ok()) result = RefuseToReplace(target_);
  if (result.ok()) {
    std::string error;
    if (!file_.Commit(&error)) result = {gdi::DriverStatus::Io, error, file_.SystemError()};
  }
  // Released on success and failure alike.
  Release();
  return result;
}

// Aborting only drops the state; nothing is committed.
void XpsDriver::OnAbortDoc() { Release(); }

}  // namespace xps
