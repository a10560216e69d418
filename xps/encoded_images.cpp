/*
 * Puts a JPEG, PNG or CCITT fax image into a package part without decoding it. TakesEncodedImage
 * and MakeEncodedPart apply the same tests: fax images go through the fax pass-through rule, and
 * every other image through a JPEG or PNG plan. A plan's edits are spliced between views of the
 * caller's bytes, while a fax image gets a TIFF header built here, placed in front of its strips.
 * The pieces point into both the caller's data and part.made, so both must outlive them.
 */
#include "xps/encoded_images.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "imaging/pass_through.h"

namespace xps {
namespace {

std::string_view View(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Writes the low `bytes` bytes of value at `at`, least significant first, into a string already
// sized for them: PutLe(head, 2, 42, 2) stores 0x2A then 0x00.
void PutLe(std::string& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The pieces of a file embedded by plan: untouched spans of the caller's data between the edits.
void Splice(const uint8_t* data, const imaging::PassThroughPlan& plan, EncodedPart& part) {
  // Each edit replaces [offset, offset + length) with its own bytes, and an edit with no bytes
  // only cuts. Edits are taken in order, so they must come sorted and must not overlap. For end
  // 100 and one two-byte edit at 10 of length 4, the pieces are data[0,10), the two bytes, then
  // data[14,100).
  size_t pos = 0;
  for (const imaging::ByteEdit& edit : plan.edits) {
    if (edit.offset > pos) part.pieces.push_back(View(data + pos, edit.offset - pos));
    if (!edit.bytes.empty()) {
      // made is a deque, so adding a string never moves the earlier ones, and the views already
      // taken into them stay valid.
      part.made.push_back(edit.bytes);
      part.pieces.push_back(part.made.back());
    }
    pos = edit.offset + edit.length;
  }
  if (plan.end > pos) part.pieces.push_back(View(data + pos, plan.end - pos));
  part.width = plan.width;
  part.height = plan.height;
}

// The plan for a JPEG or PNG whose size, when the caller knows it, is the one its header states. A damaged
// PNG chunk is the reader's to refuse, as for any PNG; only the layout matters here.
bool Plan(const gdi::EncodedImage& image, imaging::PassThroughPlan& plan) {
  const bool planned =
      image.encoding == gdi::ImageEncoding::Jpeg
          ? imaging::PlanJpegPassThrough(image.bytes.data, image.bytes.size, plan)
          : imaging::PlanPngPassThrough(image.bytes.data, image.bytes.size, plan, false);
  // A caller width of 0 skips the size check altogether, height included.
  return planned && (image.width == 0 || (image.width == plan.width && image.height == plan.height));
}

bool TakesFax(const gdi::EncodedImage& image) {
  imaging::FaxCodingFacts facts;
  facts.compression = image.fax.compression;
  facts.t4Options = image.fax.t4Options;
  facts.t6Options = image.fax.t6Options;
  facts.photometric = image.fax.photometric;
  facts.rowsPerStrip = image.fax.rowsPerStrip;
  facts.width = image.width;
  facts.height = image.height;
  facts.strips = image.strips.size();
  for (const gdi::ByteSpan& strip : image.strips) facts.bytes += strip.size;
  return imaging::FaxCodingPassesThrough(facts);
}

// A little-endian single-page TIFF around the fax strips: the header and directory made here, the strips
// as they came.
void MakeFaxPart(const gdi::EncodedImage& image, EncodedPart& part) {
  const gdi::FaxCoding& fax = image.fax;
  const size_t strips = image.strips.size();
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> entries = {
      {256, 4, 1, static_cast<uint32_t>(image.width)},  // ImageWidth
      {257, 4, 1, static_cast<uint32_t>(image.height)},  // ImageLength
      {258, 3, 1, 1},                                    // BitsPerSample
      {259, 3, 1, fax.compression},                      // Compression
      {262, 3, 1, fax.photometric},                      // PhotometricInterpretation
      {273, 4, static_cast<uint32_t>(strips), 0},        // StripOffsets
      {277, 3, 1, 1},                                    // SamplesPerPixel
      {278, 4, 1, fax.rowsPerStrip},                     // RowsPerStrip
      {279, 4, static_cast<uint32_t>(strips), 0},        // StripByteCounts
      {282, 5, 1, 0},                                    // XResolution
      {283, 5, 1, 0},                                    // YResolution
  };
  // The option entry is appended after the fixed entries, so tags stay ascending and entries[5],
  // [8], [9] and [10] still point at the strip and resolution entries filled in below.
  if (fax.compression == 3) entries.push_back({292, 4, 1, fax.t4Options});
  if (fax.compression == 4) entries.push_back({293, 4, 1, fax.t6Options});
  entries.push_back({296, 3, 1, 2});  // ResolutionUnit: inch

  // Header of 8 bytes, directory at 8, two 8-byte rationals, then offset and count arrays only
  // when there are several strips, then the strips. With 12 entries the directory takes 150 bytes
  // and the rationals sit at 158 and 166. One strip then starts at 174. With three strips the
  // arrays sit at 174 and 186, and the first strip starts at 198.
  const size_t directory = 8;
  const size_t directorySize = 2 + 12 * entries.size() + 4;
  size_t extra = directory + directorySize;
  const size_t xResolution = extra, yResolution = extra + 8;
  extra += 16;
  const size_t offsetsAt = extra;
  if (strips > 1) extra += 4 * strips;
  const size_t countsAt = extra;
  if (strips > 1) extra += 4 * strips;

  std::string head(extra, '\0');
  head[0] = 'I';
  head[1] = 'I';
  PutLe(head, 2, 42, 2);
  PutLe(head, 4, directory, 4);
  PutLe(head, directory, entries.size(), 2);
  uint64_t stripAt = extra;
  for (size_t i = 0; i < strips; ++i) {
    const uint64_t size = image.strips[i].size;
    // A single strip's offset and size fit in the entry's own value field, so no arrays are
    // written.
    if (strips > 1) {
      PutLe(head, offsetsAt + 4 * i, stripAt, 4);
      PutLe(head, countsAt + 4 * i, size, 4);
    } else {
      entries[5].value = static_cast<uint32_t>(stripAt);
      entries[8].value = static_cast<uint32_t>(size);
    }
    stripAt += size;
  }
  if (strips > 1) {
    entries[5].value = static_cast<uint32_t>(offsetsAt);
    entries[8].value = static_cast<uint32_t>(countsAt);
  }
  entries[9].value = static_cast<uint32_t>(xResolution);
  entries[10].value = static_cast<uint32_t>(yResolution);
  PutLe(head, xResolution, imaging::kPassThroughDpi, 4);
  PutLe(head, xResolution + 4, 1, 4);
  PutLe(head, yResolution, imaging::kPassThroughDpi, 4);
  PutLe(head, yResolution + 4, 1, 4);
  size_t at = directory + 2;
  for (const Entry& e : entries) {
    PutLe(head, at, e.tag, 2);
    PutLe(head, at + 2, e.type, 2);
    PutLe(head, at + 4, e.count, 4);
    // A SHORT sits in the first two bytes of the value field.
    PutLe(head, at + 8, e.value, e.type == 3 ? 2 : 4);
    at += 12;
  }
  PutLe(head, at, 0, 4);  // no next directory

  part.made.push_back(std::move(head));
  part.pieces.push_back(part.made.back());
  for (const gdi::ByteSpan& strip : image.strips) part.pieces.push_back(View(strip.data, strip.size));
  part.format = EncodedFormat::Tiff;
  part.width = image.width;
  part.height = image.height;
}

}  // namespace

bool TakesEncodedImage(const gdi::EncodedImage& image) {
  if (image.encoding == gdi::ImageEncoding::CcittFax) return TakesFax(image);
  imaging::PassThroughPlan plan;
  return Plan(image, plan);
}

bool MakeEncodedPart(const gdi::EncodedImage& image, EncodedPart& part) {
  if (image.encoding == gdi::ImageEncoding::CcittFax) {
    // JPEG and PNG take their size from their plan, but the TIFF header is written from the
    // caller's width and height, so both must be positive here.
    if (!TakesFax(image) || image.width <= 0 || image.height <= 0) return false;
    MakeFaxPart(image, part);
    return true;
  }
  imaging::PassThroughPlan plan;
  if (!Plan(image, plan)) return false;
  Splice(image.bytes.data, plan, part);
  part.format = image.encoding == gdi::ImageEncoding::Jpeg ? EncodedFormat::Jpeg : EncodedFormat::Png;
  return true;
}

}  // namespace xps
