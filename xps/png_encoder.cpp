#include "xps/png_encoder.h"

#include <libdeflate.h>

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace xps {
namespace {

// libdeflate's fastest level: on photographs and scans its output is within a percent of its level 4 and
// smaller than zlib's default, at a fraction of the time; pages are big and every decoded page is encoded.
constexpr int kCompressionLevel = 1;

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2 };

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* body, size_t size) {
  PutBe32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body, body + size);
  PutBe32(out, libdeflate_crc32(0, out.data() + start, size + 4));
}

bool IsGreyRamp(const std::vector<RGBQUAD>& palette, int bitCount) {
  const int count = 1 << bitCount;
  if (static_cast<int>(palette.size()) < count) return false;
  for (int i = 0; i < count; ++i) {
    const int level = i * 255 / (count - 1);
    const RGBQUAD& q = palette[static_cast<size_t>(i)];
    if (q.rgbRed != level || q.rgbGreen != level || q.rgbBlue != level) return false;
  }
  return true;
}

// One row of samples, filtered into out (the filter byte first). Grey and colour rows take Up, the row
// above as the prediction: measured on photographs and scans at 150 to 300 dpi it gives output as small as
// Paeth's and compresses faster, at a fraction of Paeth's own cost. Packed and indexed rows compress as well
// without a filter.
void FilterRow(const uint8_t* row, const uint8_t* above, size_t bytes, int pixelBytes, bool continuous, uint8_t* out) {
  if (!continuous) {
    out[0] = kNone;
    std::copy(row, row + bytes, out + 1);
    return;
  }
  if (above == nullptr) {
    // The top row has nothing above it; its left neighbour predicts it.
    const auto step = static_cast<size_t>(pixelBytes);
    out[0] = kSub;
    for (size_t i = 0; i < bytes; ++i) out[1 + i] = static_cast<uint8_t>(row[i] - (i >= step ? row[i - step] : 0));
    return;
  }
  out[0] = kUp;
  for (size_t i = 0; i < bytes; ++i) out[1 + i] = static_cast<uint8_t>(row[i] - above[i]);
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

std::string CheckDib(const imaging::Dib& dib) {
  const BITMAPINFOHEADER& h = dib.header;
  if (h.biWidth <= 0 || h.biHeight <= 0) return "the image has no pixels";
  if (h.biCompression != BI_RGB) return "the image is not BI_RGB";
  const int bitCount = h.biBitCount;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
    return "unsupported bits per pixel";
  }
  if (bitCount <= 8 && dib.palette.size() != (size_t{1} << bitCount)) return "the palette size does not match";
  if (dib.bits.size() < dib.Stride() * static_cast<size_t>(h.biHeight)) return "the pixel rows are short";
  return "";
}

bool EncodePng(const imaging::Dib& dib, ByteSink& sink, std::string* error) {
  std::string problem = CheckDib(dib);
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  const int bitCount = dib.BitCount();
  const bool grey = bitCount <= 8 && IsGreyRamp(dib.palette, bitCount);
  const bool truecolour = bitCount >= 24;
  const uint8_t colourType = bitCount == 32 ? 6 : bitCount == 24 ? 2 : grey ? 0 : 3;
  const auto width = static_cast<uint32_t>(dib.Width());
  const auto height = static_cast<uint32_t>(dib.Height());
  const size_t rowBytes = (static_cast<size_t>(width) * static_cast<size_t>(bitCount) + 7) / 8;
  const int pixelBytes = truecolour ? bitCount / 8 : 1;
  const bool continuous = truecolour || (bitCount == 8 && grey);

  std::vector<uint8_t> filtered, rgb, previous;
  try {
    filtered.resize((rowBytes + 1) * height);
    if (truecolour) rgb.resize(rowBytes), previous.resize(rowBytes);
  } catch (const std::bad_alloc&) {
    *error = "not enough memory to encode the image";
    return false;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = dib.TopRow(static_cast<int>(y));
    const uint8_t* above = y > 0 ? dib.TopRow(static_cast<int>(y) - 1) : nullptr;
    if (truecolour) {
      // PNG stores red, green, blue (then alpha); the DIB blue, green, red (then alpha).
      rgb.swap(previous);
      const auto step = static_cast<size_t>(pixelBytes);
      for (size_t x = 0; x < rowBytes; x += step) {
        rgb[x] = row[x + 2];
        rgb[x + 1] = row[x + 1];
        rgb[x + 2] = row[x];
        if (step == 4) rgb[x + 3] = row[x + 3];
      }
      row = rgb.data();
      above = y > 0 ? previous.data() : nullptr;
    }
    FilterRow(row, above, rowBytes, pixelBytes, continuous, filtered.data() + (rowBytes + 1) * y);
  }

  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(kCompressionLevel));
  std::vector<uint8_t> compressed;
  try {
    if (compressor) compressed.resize(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
  } catch (const std::bad_alloc&) {
    compressor.reset();
  }
  const size_t compressedSize =
      compressor ? libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(), compressed.data(),
                                            compressed.size())
                 : 0;
  if (compressedSize == 0) {
    *error = "PNG encoder: cannot compress the image";
    return false;
  }
  filtered = std::vector<uint8_t>();

  std::vector<uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBe32(header, width);
  PutBe32(header, height);
  header.insert(header.end(), {static_cast<uint8_t>(truecolour ? 8 : bitCount), colourType, 0, 0, 0});
  Chunk(head, "IHDR", header.data(), header.size());
  if (colourType == 3) {
    std::vector<uint8_t> palette;
    for (size_t i = 0; i < (size_t{1} << bitCount); ++i) {
      const RGBQUAD& q = dib.palette[i];
      palette.insert(palette.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
    }
    Chunk(head, "PLTE", palette.data(), palette.size());
  }
  // 3780 per metre: 96 dots per inch, so a reader's idea of the image's size is its pixel size.
  std::vector<uint8_t> phys;
  PutBe32(phys, 3780);
  PutBe32(phys, 3780);
  phys.push_back(1);
  Chunk(head, "pHYs", phys.data(), phys.size());
  // The image data chunk is written in place around the compressed bytes, without copying them.
  PutBe32(head, static_cast<uint32_t>(compressedSize));
  const uint8_t type[4] = {'I', 'D', 'A', 'T'};
  head.insert(head.end(), type, type + 4);
  std::vector<uint8_t> tail;
  PutBe32(tail, libdeflate_crc32(libdeflate_crc32(0, type, 4), compressed.data(), compressedSize));
  Chunk(tail, "IEND", nullptr, 0);
  if (compressedSize > 0x7FFFFFFFu || !sink.Write(head.data(), head.size()) ||
      !sink.Write(compressed.data(), compressedSize) || !sink.Write(tail.data(), tail.size())) {
    *error = "the output refused the image";
    return false;
  }
  return true;
}

}  // namespace xps
