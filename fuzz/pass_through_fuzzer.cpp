// The readers of compressed images that pass through undecoded, over arbitrary bytes: the JPEG and PNG
// layout walks and the TIFF directory list in the imaging layer, the header readers the image source uses,
// and the XPS driver's check and header rewrite. Every span they report must lie inside the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/encoded_frame.h"
#include "imaging/jpeg_layout.h"
#include "imaging/pass_through.h"
#include "imaging/png_layout.h"
#include "imaging/tiff_memory.h"
#include "xps/encoded_images.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The pieces of a part made from the input point into the input or into the part's own bytes.
void CheckPart(const xps::EncodedPart& part, const uint8_t* data, size_t size) {
  for (std::string_view piece : part.pieces) {
    const auto* p = reinterpret_cast<const uint8_t*>(piece.data());
    const bool inInput = p >= data && p + piece.size() <= data + size;
    bool inMade = false;
    for (const std::string& made : part.made) inMade = inMade || (piece.data() >= made.data() && piece.data() + piece.size() <= made.data() + made.size());
    Check(inInput || inMade);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imaging::JpegLayout jpeg;
  if (imaging::ReadJpegLayout(data, size, jpeg)) {
    Check(jpeg.end <= size);
    for (size_t at : jpeg.jfifDensities) Check(at + 5 <= size);
    for (const imaging::ExifField& field : jpeg.exifFields) {
      Check(field.entry + 12 <= size && (field.offset == 0 || field.offset + 2 <= size));
    }
  }
  for (bool png : {false, true}) {
    imaging::PassThroughPlan plan;
    const bool planned = png ? imaging::PlanPngPassThrough(data, size, plan, false)
                             : imaging::PlanJpegPassThrough(data, size, plan);
    if (!planned) continue;
    size_t pos = 0;
    for (const imaging::ByteEdit& edit : plan.edits) {
      Check(edit.offset >= pos && edit.offset + edit.length <= plan.end);
      pos = edit.offset + edit.length;
    }
    Check(plan.end <= size);
  }
  imaging::PngLayout png;
  if (imaging::ReadPngLayout(data, size, png)) {
    Check(png.end <= size && png.physChunk + 21 <= size);
    imaging::PngDataInflates(data, size, png);
  }
  for (uint64_t offset : imaging::ListTiffDirectories(data, size)) Check(offset < size);

  imaging::FileIndex index;
  imaging::FrameInfo info;
  imaging::FrameFacts facts;
  imaging::ProbeJpeg(data, size, index, info, facts);
  imaging::ProbePng(data, size, index, info, facts);
  if (imaging::ProbeTiff(data, size, index, info, facts) == imaging::ProbeResult::Described) {
    for (const imaging::FaxStrip& strip : facts.fax.strips) Check(strip.offset + strip.size <= size);
  }

  for (gdi::ImageEncoding encoding : {gdi::ImageEncoding::Jpeg, gdi::ImageEncoding::Png}) {
    gdi::EncodedImage image;
    image.encoding = encoding;
    image.bytes = gdi::ByteSpan{data, size};
    xps::EncodedPart part;
    if (xps::TakesEncodedImage(image) && xps::MakeEncodedPart(image, part)) CheckPart(part, data, size);
  }
  return 0;
}
