#include "xps/png_encoder.h"

#include <libdeflate.h>
#include <zlib.h>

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

namespace {

// How a DIB of some depth and colour table is stored as PNG.
struct PngShape {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitCount = 0;
  uint8_t colourType = 0;
  bool truecolour = false;
  bool continuous = false;  // rows predicted from the row above
  int pixelBytes = 1;
  size_t rowBytes = 0;      // samples of one row, without the filter byte
};

PngShape ShapeOf(int32_t width, int32_t height, int bitCount, const std::vector<RGBQUAD>& palette) {
  PngShape shape;
  const bool grey = bitCount <= 8 && IsGreyRamp(palette, bitCount);
  shape.width = static_cast<uint32_t>(width);
  shape.height = static_cast<uint32_t>(height);
  shape.bitCount = bitCount;
  shape.truecolour = bitCount >= 24;
  shape.colourType = bitCount == 32 ? 6 : bitCount == 24 ? 2 : grey ? 0 : 3;
  shape.rowBytes = (static_cast<size_t>(width) * static_cast<size_t>(bitCount) + 7) / 8;
  shape.pixelBytes = shape.truecolour ? bitCount / 8 : 1;
  shape.continuous = shape.truecolour || (bitCount == 8 && grey);
  return shape;
}

// The signature and every chunk before the image data.
std::vector<uint8_t> HeadChunks(const PngShape& shape, const std::vector<RGBQUAD>& palette) {
  std::vector<uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBe32(header, shape.width);
  PutBe32(header, shape.height);
  header.insert(header.end(), {static_cast<uint8_t>(shape.truecolour ? 8 : shape.bitCount), shape.colourType, 0, 0, 0});
  Chunk(head, "IHDR", header.data(), header.size());
  if (shape.colourType == 3) {
    std::vector<uint8_t> entries;
    for (size_t i = 0; i < (size_t{1} << shape.bitCount); ++i) {
      const RGBQUAD& q = palette[i];
      entries.insert(entries.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
    }
    Chunk(head, "PLTE", entries.data(), entries.size());
  }
  // 3780 per metre: 96 dots per inch, so a reader's idea of the image's size is its pixel size.
  std::vector<uint8_t> phys;
  PutBe32(phys, 3780);
  PutBe32(phys, 3780);
  phys.push_back(1);
  Chunk(head, "pHYs", phys.data(), phys.size());
  return head;
}

// A DIB row as PNG samples: truecolour rows reordered into `rgb` (PNG stores red, green, blue, then alpha; the
// DIB blue, green, red, then alpha), others as they are.
const uint8_t* PngSamples(const uint8_t* row, const PngShape& shape, uint8_t* rgb) {
  if (!shape.truecolour) return row;
  const auto step = static_cast<size_t>(shape.pixelBytes);
  for (size_t x = 0; x < shape.rowBytes; x += step) {
    rgb[x] = row[x + 2];
    rgb[x + 1] = row[x + 1];
    rgb[x + 2] = row[x];
    if (step == 4) rgb[x + 3] = row[x + 3];
  }
  return rgb;
}

}  // namespace

bool EncodePng(const imaging::Dib& dib, imaging::UnzeroedBytes& png, imaging::UnzeroedBytes& filtered,
               std::string* error) {
  std::string problem = CheckDib(dib);
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  const PngShape shape = ShapeOf(dib.Width(), dib.Height(), dib.BitCount(), dib.palette);
  const bool truecolour = shape.truecolour;
  const uint32_t height = shape.height;
  const size_t rowBytes = shape.rowBytes;

  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(kCompressionLevel));
  std::vector<uint8_t> rgb, previous;
  std::vector<uint8_t> head = HeadChunks(shape, dib.palette);
  size_t compressedBound = 0;
  try {
    filtered.resize((rowBytes + 1) * height);
    if (truecolour) rgb.resize(rowBytes), previous.resize(rowBytes);
    if (compressor) {
      compressedBound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size());
      // The signature and leading chunks, the image data chunk's length and type, its data, its CRC and the
      // closing chunk: the compressed bytes go straight to their place in the file.
      png.resize(head.size() + 8 + compressedBound + 4 + 12);
    }
  } catch (const std::bad_alloc&) {
    *error = "not enough memory to encode the image";
    return false;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = dib.TopRow(static_cast<int>(y));
    const uint8_t* above = y > 0 ? dib.TopRow(static_cast<int>(y) - 1) : nullptr;
    if (truecolour) {
      rgb.swap(previous);
      row = PngSamples(row, shape, rgb.data());
      above = y > 0 ? previous.data() : nullptr;
    }
    FilterRow(row, above, rowBytes, shape.pixelBytes, shape.continuous, filtered.data() + (rowBytes + 1) * y);
  }

  uint8_t* data = png.data() + head.size() + 8;
  const size_t compressedSize =
      compressor ? libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(), data, compressedBound)
                 : 0;
  if (compressedSize == 0 || compressedSize > 0x7FFFFFFFu) {
    *error = "PNG encoder: cannot compress the image";
    return false;
  }
  PutBe32(head, static_cast<uint32_t>(compressedSize));
  const uint8_t type[4] = {'I', 'D', 'A', 'T'};
  head.insert(head.end(), type, type + 4);
  std::copy(head.begin(), head.end(), png.begin());
  std::vector<uint8_t> tail;
  PutBe32(tail, libdeflate_crc32(libdeflate_crc32(0, type, 4), data, compressedSize));
  Chunk(tail, "IEND", nullptr, 0);
  std::copy(tail.begin(), tail.end(), data + compressedSize);
  png.resize(head.size() + compressedSize + tail.size());
  return true;
}

bool EncodePng(const imaging::Dib& dib, ByteSink& sink, std::string* error) {
  imaging::UnzeroedBytes png, filtered;
  if (!EncodePng(dib, png, filtered, error)) return false;
  if (!sink.Write(png.data(), png.size())) {
    *error = "the output refused the image";
    return false;
  }
  return true;
}

// Streamed frames are the largest pages, so they are compressed for speed, as whole pages are; zlib's
// fastest level, since libdeflate compresses only whole buffers.
constexpr int kStreamCompressionLevel = 1;
// Compressed bytes are written out in image data chunks of this size.
constexpr size_t kChunkBytes = 1 << 20;

struct PngRowEncoder::State {
  PngShape shape;
  z_stream zip{};
  bool zipOpen = false;
  uint32_t rowsDone = 0;
  std::vector<uint8_t> filtered, rgb, previous, out;
};

PngRowEncoder::PngRowEncoder(ByteSink& sink) : sink_(sink) {}

PngRowEncoder::~PngRowEncoder() {
  if (state_ && state_->zipOpen) deflateEnd(&state_->zip);
}

bool PngRowEncoder::Fail(const char* what) {
  if (error_.empty()) error_ = what;
  return false;
}

bool PngRowEncoder::WriteChunk(const char* type, const uint8_t* body, size_t size) {
  std::vector<uint8_t> head;
  PutBe32(head, static_cast<uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  std::vector<uint8_t> tail;
  // libdeflate's CRC of a null buffer is its initial value, not the CRC so far.
  const uint32_t crc = libdeflate_crc32(0, type, 4);
  PutBe32(tail, size > 0 ? libdeflate_crc32(crc, body, size) : crc);
  if (!sink_.Write(head.data(), head.size()) || (size > 0 && !sink_.Write(body, size)) ||
      !sink_.Write(tail.data(), tail.size())) {
    return Fail("the output refused the image");
  }
  return true;
}

bool PngRowEncoder::Start(const imaging::RowFormat& format) {
  if (state_) return Fail("the image was started twice");
  const int bitCount = format.bitCount;
  if (format.width <= 0 || format.height <= 0 || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) ||
      (bitCount <= 8 && format.palette.size() != (size_t{1} << bitCount))) {
    return Fail("the image's rows are not in a form the encoder takes");
  }
  try {
    state_ = std::make_unique<State>();
    state_->shape = ShapeOf(format.width, format.height, bitCount, format.palette);
    const size_t rowBytes = state_->shape.rowBytes;
    state_->filtered.resize(rowBytes + 1);
    state_->out.resize(kChunkBytes);
    if (state_->shape.truecolour) state_->rgb.resize(rowBytes), state_->previous.resize(rowBytes);
  } catch (const std::bad_alloc&) {
    return Fail("not enough memory to encode the image");
  }
  if (deflateInit(&state_->zip, kStreamCompressionLevel) != Z_OK) return Fail("PNG encoder: cannot compress the image");
  state_->zipOpen = true;
  state_->zip.next_out = state_->out.data();
  state_->zip.avail_out = static_cast<uInt>(state_->out.size());
  const std::vector<uint8_t> head = HeadChunks(state_->shape, format.palette);
  if (!sink_.Write(head.data(), head.size())) return Fail("the output refused the image");
  return true;
}

bool PngRowEncoder::Compress(const uint8_t* data, size_t size, bool last) {
  z_stream& zip = state_->zip;
  zip.next_in = const_cast<Bytef*>(data);
  zip.avail_in = static_cast<uInt>(size);
  for (;;) {
    const int result = deflate(&zip, last ? Z_FINISH : Z_NO_FLUSH);
    if (result == Z_STREAM_ERROR) return Fail("PNG encoder: cannot compress the image");
    if (zip.avail_out == 0 || (last && result == Z_STREAM_END)) {
      const size_t ready = state_->out.size() - zip.avail_out;
      if (ready > 0 && !WriteChunk("IDAT", state_->out.data(), ready)) return false;
      zip.next_out = state_->out.data();
      zip.avail_out = static_cast<uInt>(state_->out.size());
    }
    if (last ? result == Z_STREAM_END : zip.avail_in == 0) return true;
  }
}

bool PngRowEncoder::Rows(const uint8_t* rows, size_t stride, uint32_t count) {
  if (!state_ || !error_.empty()) return Fail("the image was not started");
  State& s = *state_;
  if (count > s.shape.height - s.rowsDone) return Fail("the image has more rows than its height");
  for (uint32_t r = 0; r < count; ++r) {
    const uint8_t* row = rows + stride * r;
    const uint8_t* above = nullptr;
    if (s.shape.truecolour) {
      s.rgb.swap(s.previous);
      row = PngSamples(row, s.shape, s.rgb.data());
      if (s.rowsDone > 0) above = s.previous.data();
    } else if (s.rowsDone > 0 && s.shape.continuous) {
      above = s.previous.data();
    }
    FilterRow(row, above, s.shape.rowBytes, s.shape.pixelBytes, s.shape.continuous, s.filtered.data());
    if (!s.shape.truecolour && s.shape.continuous) s.previous.assign(row, row + s.shape.rowBytes);
    ++s.rowsDone;
    if (!Compress(s.filtered.data(), s.filtered.size(), false)) return false;
  }
  return true;
}

bool PngRowEncoder::Finish() {
  if (!state_ || !error_.empty()) return Fail("the image was not started");
  if (state_->rowsDone != state_->shape.height) return Fail("the image ended before its last row");
  if (!Compress(nullptr, 0, true)) return false;
  deflateEnd(&state_->zip);
  state_->zipOpen = false;
  return WriteChunk("IEND", nullptr, 0);
}

}  // namespace xps
