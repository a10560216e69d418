#include "xps/encoded_images.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "imaging/jpeg_layout.h"
#include "imaging/png_layout.h"

namespace xps {
namespace {

constexpr uint32_t kDpi = 96;
constexpr uint32_t kPixelsPerMetre = 3780;  // 96.01 dots per inch, the nearest whole number per metre

std::string_view View(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

void PutBe(std::string& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * (bytes - 1 - i)));
}
void PutLe(std::string& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The file with some byte ranges replaced, as pieces: untouched spans of the caller's data between the
// replacements. Replacements must not overlap.
class Splicer {
public:
  Splicer(const uint8_t* data, size_t end, EncodedPart& part) : data_(data), end_(end), part_(part) {}
  void Replace(size_t offset, std::string bytes) {
    replacements_.emplace_back(offset, std::move(bytes));
  }
  // False when two replacements overlap or one runs past the end (a malformed header).
  bool Finish() {
    std::sort(replacements_.begin(), replacements_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t pos = 0;
    for (auto& [offset, bytes] : replacements_) {
      if (offset < pos || offset + bytes.size() > end_) return false;
      if (offset > pos) part_.pieces.push_back(View(data_ + pos, offset - pos));
      part_.made.push_back(std::move(bytes));
      part_.pieces.push_back(part_.made.back());
      pos = offset + part_.made.back().size();
    }
    if (end_ > pos) part_.pieces.push_back(View(data_ + pos, end_ - pos));
    return true;
  }

private:
  const uint8_t* data_;
  size_t end_;
  EncodedPart& part_;
  std::vector<std::pair<size_t, std::string>> replacements_;
};

bool ExifFieldTypeIs(const imaging::ExifField& field, uint16_t type) { return field.offset == 0 || field.type == type; }

// A JPEG every reader decodes to the pixels its decoder gives: Huffman-coded, 8-bit, grey or three
// components (CMYK is not drawn by every reader), whole, with resolution fields this can rewrite.
bool ReadTakenJpeg(const gdi::EncodedImage& image, imaging::JpegLayout& layout) {
  if (!imaging::ReadJpegLayout(image.bytes.data, image.bytes.size, layout)) return false;
  const bool huffman = layout.frameMarker == 0xC0 || layout.frameMarker == 0xC1 || layout.frameMarker == 0xC2;
  if (!huffman || layout.precision != 8 || (layout.components != 1 && layout.components != 3)) return false;
  if (layout.width == 0 || layout.height == 0) return false;
  if (image.width != 0 && (image.width != layout.width || image.height != layout.height)) return false;
  return ExifFieldTypeIs(layout.exifXResolution, 5) && ExifFieldTypeIs(layout.exifYResolution, 5) &&
         ExifFieldTypeIs(layout.exifResolutionUnit, 3) && ExifFieldTypeIs(layout.exifOrientation, 3);
}

// Both readers draw PNG samples as they are whatever gAMA and cHRM say (as the decoder does), but an ICC
// profile may be applied by one of them.
bool IsColourManaged(uint32_t chunk) {
  return chunk == imaging::PngChunkType("iCCP");
}

// A PNG whose pixels no reader adjusts (no ICC profile), whole, with at most one pHYs
// chunk, which lies before the image data where every reader looks for it.
bool ReadTakenPng(const gdi::EncodedImage& image, imaging::PngLayout& layout) {
  // A damaged chunk is the reader's to refuse, as for any PNG; only the layout matters here.
  if (!imaging::ReadPngLayout(image.bytes.data, image.bytes.size, layout, false)) return false;
  if (image.width != 0 && (static_cast<uint32_t>(image.width) != layout.width ||
                           static_cast<uint32_t>(image.height) != layout.height)) {
    return false;
  }
  if (std::any_of(layout.ancillary.begin(), layout.ancillary.end(), IsColourManaged)) return false;
  const auto phys = std::count(layout.ancillary.begin(), layout.ancillary.end(), imaging::PngChunkType("pHYs"));
  return phys == (layout.physChunk != 0 ? 1 : 0);
}

bool TakesFax(const gdi::EncodedImage& image) {
  const gdi::FaxCoding& fax = image.fax;
  // Modified Huffman (2) is not decoded alike by every reader; Group 3 and Group 4 are.
  if (fax.compression < 3 || fax.compression > 4 || fax.photometric > 1 || fax.rowsPerStrip == 0) return false;
  // Uncompressed mode within the coding is not decoded by every reader.
  if ((fax.t4Options & 2) != 0 || (fax.t6Options & 2) != 0 || image.strips.empty()) return false;
  if (image.width < 0 || image.height < 0) return false;
  if (image.height != 0) {
    const uint64_t strips = (static_cast<uint64_t>(image.height) + fax.rowsPerStrip - 1) / fax.rowsPerStrip;
    if (strips != image.strips.size()) return false;
  }
  uint64_t total = 0;
  for (const gdi::ByteSpan& strip : image.strips) total += strip.size;
  return total < (uint64_t{1} << 31);  // a classic TIFF's offsets must reach every strip
}

bool MakeJpegPart(const gdi::EncodedImage& image, const imaging::JpegLayout& layout, EncodedPart& part) {
  Splicer splice(image.bytes.data, layout.end, part);
  if (layout.jfifDensity != 0) {
    std::string density(5, '\0');
    density[0] = 1;  // dots per inch
    PutBe(density, 1, kDpi, 2);
    PutBe(density, 3, kDpi, 2);
    splice.Replace(layout.jfifDensity, density);
  }
  auto put = [&](const imaging::ExifField& field, int bytes, uint64_t high, uint64_t low) {
    if (field.offset == 0) return;
    std::string value(static_cast<size_t>(bytes), '\0');
    const int half = bytes == 8 ? 4 : bytes;
    auto write = field.bigEndian ? PutBe : PutLe;
    write(value, 0, high, half);
    if (bytes == 8) write(value, 4, low, 4);
    splice.Replace(field.offset, value);
  };
  put(layout.exifXResolution, 8, kDpi, 1);
  put(layout.exifYResolution, 8, kDpi, 1);
  put(layout.exifResolutionUnit, 2, 2, 0);  // inches
  put(layout.exifOrientation, 2, 1, 0);     // upright: readers that turn pictures must not turn this one
  for (size_t at : layout.photoshopResolution) {
    std::string info(16, '\0');
    PutBe(info, 0, uint64_t{kDpi} << 16, 4);  // 16.16 fixed point
    PutBe(info, 4, 1, 2);                     // pixels per inch
    PutBe(info, 6, 1, 2);
    PutBe(info, 8, uint64_t{kDpi} << 16, 4);
    PutBe(info, 12, 1, 2);
    PutBe(info, 14, 1, 2);
    splice.Replace(at, info);
  }
  part.format = EncodedFormat::Jpeg;
  part.width = layout.width;
  part.height = layout.height;
  return splice.Finish();
}

bool MakePngPart(const gdi::EncodedImage& image, const imaging::PngLayout& layout, EncodedPart& part) {
  Splicer splice(image.bytes.data, layout.end, part);
  if (layout.physChunk != 0) {
    std::string chunk(21, '\0');
    PutBe(chunk, 0, 9, 4);
    chunk.replace(4, 4, "pHYs");
    PutBe(chunk, 8, kPixelsPerMetre, 4);
    PutBe(chunk, 12, kPixelsPerMetre, 4);
    chunk[16] = 1;  // per metre
    const uLong crc = crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data() + 4), 13);
    PutBe(chunk, 17, crc, 4);
    splice.Replace(layout.physChunk, chunk);
  }
  part.format = EncodedFormat::Png;
  part.width = static_cast<int>(layout.width);
  part.height = static_cast<int>(layout.height);
  return splice.Finish();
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
  if (fax.compression == 3) entries.push_back({292, 4, 1, fax.t4Options});
  if (fax.compression == 4) entries.push_back({293, 4, 1, fax.t6Options});
  entries.push_back({296, 3, 1, 2});  // ResolutionUnit: inch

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
  PutLe(head, xResolution, kDpi, 4);
  PutLe(head, xResolution + 4, 1, 4);
  PutLe(head, yResolution, kDpi, 4);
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
  switch (image.encoding) {
    case gdi::ImageEncoding::Jpeg: {
      imaging::JpegLayout layout;
      return ReadTakenJpeg(image, layout);
    }
    case gdi::ImageEncoding::Png: {
      imaging::PngLayout layout;
      return ReadTakenPng(image, layout);
    }
    case gdi::ImageEncoding::CcittFax:
      return TakesFax(image);
  }
  return false;
}

bool MakeEncodedPart(const gdi::EncodedImage& image, EncodedPart& part) {
  switch (image.encoding) {
    case gdi::ImageEncoding::Jpeg: {
      imaging::JpegLayout layout;
      return ReadTakenJpeg(image, layout) && MakeJpegPart(image, layout, part);
    }
    case gdi::ImageEncoding::Png: {
      imaging::PngLayout layout;
      return ReadTakenPng(image, layout) && MakePngPart(image, layout, part);
    }
    case gdi::ImageEncoding::CcittFax:
      if (!TakesFax(image) || image.width <= 0 || image.height <= 0) return false;
      MakeFaxPart(image, part);
      return true;
  }
  return false;
}

}  // namespace xps
