#include "xps/png_encoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "xps/ordered_workers.h"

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

// A DIB row filtered as FilterRow filters its PNG samples, without reordering it into samples first: a
// truecolour row goes from blue, green, red to red, green, blue in the same pass.
void FilterDibRow(const uint8_t* row, const uint8_t* above, const PngShape& shape, uint8_t* out) {
  if (!shape.truecolour) {
    FilterRow(row, above, shape.rowBytes, shape.pixelBytes, shape.continuous, out);
    return;
  }
  const auto step = static_cast<size_t>(shape.pixelBytes);
  const size_t bytes = shape.rowBytes;
  uint8_t* o = out + 1;
  if (above == nullptr) {
    // The top row has nothing above it; its left neighbour predicts it.
    out[0] = kSub;
    for (size_t c = 0; c < step; ++c) o[c] = row[c < 3 ? 2 - c : c];
    for (size_t x = step; x < bytes; x += step) {
      for (size_t c = 0; c < step; ++c) {
        const size_t from = x + (c < 3 ? 2 - c : c);
        o[x + c] = static_cast<uint8_t>(row[from] - row[from - step]);
      }
    }
    return;
  }
  out[0] = kUp;
  if (step == 3) {
    for (size_t x = 0; x < bytes; x += 3) {
      o[x] = static_cast<uint8_t>(row[x + 2] - above[x + 2]);
      o[x + 1] = static_cast<uint8_t>(row[x + 1] - above[x + 1]);
      o[x + 2] = static_cast<uint8_t>(row[x] - above[x]);
    }
    return;
  }
  for (size_t x = 0; x < bytes; x += 4) {
    o[x] = static_cast<uint8_t>(row[x + 2] - above[x + 2]);
    o[x + 1] = static_cast<uint8_t>(row[x + 1] - above[x + 1]);
    o[x + 2] = static_cast<uint8_t>(row[x] - above[x]);
    o[x + 3] = static_cast<uint8_t>(row[x + 3] - above[x + 3]);
  }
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

// Streamed frames are the largest pages, so they are compressed for speed, as whole pages are: zlib's fastest
// level, since libdeflate compresses only whole buffers. The rows are filtered as they come and cut into
// pieces that are compressed on worker threads, one per core, while the decoder reads on: each piece is a run
// of deflate blocks ended on a byte boundary by an empty stored block (a sync flush), primed with the 32 KiB
// before it as its dictionary, so the pieces laid end to end are one zlib stream, compressed about as well
// as in one go.
constexpr int kStreamCompressionLevel = 1;
// Filtered bytes of one piece, rounded to whole rows: big enough that a piece's start-up and hand-over cost
// nothing next to its compression, small enough that the pieces held stay a few megabytes.
constexpr size_t kPieceBytes = size_t{1} << 20;
// Pieces held at once per worker, queued, in work or done and not yet written: enough to keep every worker
// busy while the decoder reads the next band.
constexpr size_t kPiecesPerWorker = 3;
// Deflate's window: what a piece may refer back to.
constexpr size_t kWindowBytes = size_t{32} << 10;
// Compressed bytes are written out in image data chunks of this size.
constexpr size_t kChunkBytes = 1 << 20;

// A run of rows compressed on a worker.
struct PngPiece {
  std::vector<uint8_t> filtered;    // the rows, filtered; only the first `size` bytes
  size_t size = 0;
  std::vector<uint8_t> dictionary;  // the filtered bytes just before it, up to a window
  bool last = false;
  std::vector<uint8_t> compressed;  // only the first compressedSize bytes
  size_t compressedSize = 0;
  uint32_t adler = 1;
  bool ok = false;
};

namespace {

// The zlib stream's header for the fastest level, no dictionary.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};

// Deflate at the fastest level two ways: zlib's usual search for repeated strings, and run-length matches
// only. On photographs, whose filtered rows are noise with few repeats, the runs alone compress a few percent
// smaller, and several times faster; on drawings, charts and scanned text, which repeat, the search wins.
// Each piece takes whichever compresses a sample of it smaller.
class RawDeflater {
public:
  RawDeflater() {
    for (int i = 0; i < 2; ++i) {
      open_[i] = deflateInit2(&zip_[i], kStreamCompressionLevel, Z_DEFLATED, -15, 8, kStrategies[i]) == Z_OK;
    }
  }
  ~RawDeflater() {
    for (int i = 0; i < 2; ++i) {
      if (open_[i]) deflateEnd(&zip_[i]);
    }
  }
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;

  // Compresses the piece as raw deflate blocks: the last piece ends the stream, the others end with a sync
  // flush, byte-aligned and not final, so the next piece's blocks follow on.
  bool Compress(PngPiece& piece) {
    if (!open_[0] || !open_[1]) return false;
    z_stream& zip = zip_[Choose(piece)];
    if (deflateReset(&zip) != Z_OK) return false;
    if (!piece.dictionary.empty() &&
        deflateSetDictionary(&zip, piece.dictionary.data(), static_cast<uInt>(piece.dictionary.size())) != Z_OK) {
      return false;
    }
    try {
      // A sync flush adds an empty stored block to the bound of a finished stream; a little more for it.
      const size_t bound = deflateBound(&zip, static_cast<uLong>(piece.size)) + 64;
      if (piece.compressed.size() < bound) piece.compressed.resize(bound);
    } catch (const std::bad_alloc&) {
      return false;
    }
    zip.next_in = piece.filtered.data();
    zip.avail_in = static_cast<uInt>(piece.size);
    zip.next_out = piece.compressed.data();
    zip.avail_out = static_cast<uInt>(piece.compressed.size());
    const int result = deflate(&zip, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
    // Everything fits by the bound, so one call does it: the stream ends, or the flush leaves room over.
    if (piece.last ? result != Z_STREAM_END : (result != Z_OK || zip.avail_out == 0 || zip.avail_in != 0)) {
      return false;
    }
    piece.compressedSize = piece.compressed.size() - zip.avail_out;
    piece.adler = libdeflate_adler32(1, piece.filtered.data(), piece.size);
    return true;
  }

private:
  static constexpr int kStrategies[2] = {Z_DEFAULT_STRATEGY, Z_RLE};
  // The sample: enough rows of a page for the two to differ as they do over the piece, little next to it.
  static constexpr size_t kSampleBytes = size_t{32} << 10;

  // Which of the two compresses the start of the piece smaller (the search on a tie, or a piece too small to
  // tell). Depends on the piece's bytes alone, so equal pages give equal bytes.
  int Choose(const PngPiece& piece) {
    if (piece.size < 4 * kSampleBytes) return 0;
    size_t sizes[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      z_stream& zip = zip_[i];
      if (deflateReset(&zip) != Z_OK) return 0;
      try {
        sample_.resize(deflateBound(&zip, kSampleBytes));
      } catch (const std::bad_alloc&) {
        return 0;
      }
      zip.next_in = const_cast<Bytef*>(piece.filtered.data());
      zip.avail_in = static_cast<uInt>(kSampleBytes);
      zip.next_out = sample_.data();
      zip.avail_out = static_cast<uInt>(sample_.size());
      if (deflate(&zip, Z_FINISH) != Z_STREAM_END) return 0;
      sizes[i] = zip.total_out;
    }
    return sizes[1] < sizes[0] ? 1 : 0;
  }

  z_stream zip_[2]{};
  bool open_[2] = {false, false};
  std::vector<uint8_t> sample_;
};

}  // namespace

struct PngRowEncoder::State {
  PngShape shape;
  uint32_t rowsDone = 0;
  uint32_t rowsPerPiece = 1;
  std::vector<uint8_t> previous;  // the last row handed in, as the DIB has it: the next band's row above
  std::vector<uint8_t> window;    // the last filtered bytes, up to a window: the next piece's dictionary
  PngPiece piece;                 // being filled
  std::vector<PngPiece> spare;     // written pieces, whose buffers the next ones reuse
  std::unique_ptr<OrderedWorkers<PngPiece>> workers;
  size_t maxHeld = 1;
  uint32_t adler = 1;             // of the filtered bytes written so far
  std::vector<uint8_t> out;       // compressed bytes not yet written as a chunk
};

PngRowEncoder::PngRowEncoder(ByteSink& sink, size_t pieceBytes)
    : sink_(sink), pieceBytes_(pieceBytes == 0 ? kPieceBytes : pieceBytes) {}

// Pieces still in work are finished and dropped.
PngRowEncoder::~PngRowEncoder() = default;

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

bool PngRowEncoder::WriteData(const uint8_t* data, size_t size) {
  std::vector<uint8_t>& out = state_->out;
  while (size > 0) {
    const size_t take = std::min(size, kChunkBytes - out.size());
    out.insert(out.end(), data, data + take);
    data += take;
    size -= take;
    if (out.size() == kChunkBytes) {
      if (!WriteChunk("IDAT", out.data(), out.size())) return false;
      out.clear();
    }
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
    State& s = *state_;
    s.shape = ShapeOf(format.width, format.height, bitCount, format.palette);
    s.rowsPerPiece = static_cast<uint32_t>(
        std::clamp<size_t>(pieceBytes_ / (s.shape.rowBytes + 1), 1, static_cast<size_t>(s.shape.height)));
    s.previous.resize(s.shape.rowBytes);
    s.out.reserve(kChunkBytes);
    s.workers = std::make_unique<OrderedWorkers<PngPiece>>(0, [] {
      return [deflater = std::make_shared<RawDeflater>()](PngPiece& piece) {
        piece.ok = deflater->Compress(piece);
        // The filtered rows are done with; their buffer stays for the next piece.
      };
    });
    s.maxHeld = s.workers->Capacity() * kPiecesPerWorker;
  } catch (const std::exception&) {
    return Fail("not enough memory to encode the image");
  }
  const std::vector<uint8_t> head = HeadChunks(state_->shape, format.palette);
  if (!sink_.Write(head.data(), head.size())) return Fail("the output refused the image");
  return WriteData(kZlibHeader, sizeof kZlibHeader);
}

bool PngRowEncoder::WritePiece(PngPiece& piece) {
  if (!piece.ok) return Fail("PNG encoder: cannot compress the image");
  State& s = *state_;
  s.adler = static_cast<uint32_t>(adler32_combine(s.adler, piece.adler, static_cast<z_off_t>(piece.size)));
  if (!WriteData(piece.compressed.data(), piece.compressedSize)) return false;
  piece.dictionary.clear();
  s.spare.push_back(std::move(piece));
  return true;
}

bool PngRowEncoder::WriteFinished(bool wait) {
  PngPiece done;
  while (state_->workers->TakeNext(wait, done)) {
    if (!WritePiece(done)) return false;
  }
  return true;
}

bool PngRowEncoder::SubmitPiece() {
  State& s = *state_;
  PngPiece& piece = s.piece;
  piece.last = s.rowsDone == s.shape.height;
  try {
    // The window before this piece is its dictionary; the window after it ends with its own last bytes.
    piece.dictionary = s.window;
    const size_t own = std::min(piece.size, kWindowBytes);
    const size_t kept = std::min(s.window.size(), kWindowBytes - own);
    s.window.erase(s.window.begin(), s.window.end() - static_cast<std::ptrdiff_t>(kept));
    s.window.insert(s.window.end(), piece.filtered.begin() + static_cast<std::ptrdiff_t>(piece.size - own),
                    piece.filtered.begin() + static_cast<std::ptrdiff_t>(piece.size));
  } catch (const std::bad_alloc&) {
    return Fail("not enough memory to encode the image");
  }
  // Pieces held are bounded: when that many are, the oldest is waited for.
  while (s.workers->Held() >= s.maxHeld) {
    PngPiece oldest;
    if (!s.workers->TakeNext(true, oldest)) break;
    if (!WritePiece(oldest)) return false;
  }
  s.workers->Submit(std::move(piece));
  piece = PngPiece();
  if (!s.spare.empty()) {
    piece = std::move(s.spare.back());
    s.spare.pop_back();
  }
  piece.size = 0;
  return WriteFinished(false);
}

bool PngRowEncoder::Rows(const uint8_t* rows, size_t stride, uint32_t count) {
  if (!state_ || !error_.empty()) return Fail("the image was not started");
  State& s = *state_;
  if (count > s.shape.height - s.rowsDone) return Fail("the image has more rows than its height");
  const size_t rowBytes = s.shape.rowBytes;
  for (uint32_t r = 0; r < count; ++r) {
    const uint8_t* row = rows + stride * r;
    const uint8_t* above = r > 0 ? rows + stride * (r - 1) : s.rowsDone > 0 ? s.previous.data() : nullptr;
    PngPiece& piece = s.piece;
    try {
      if (piece.filtered.size() < (rowBytes + 1) * s.rowsPerPiece) piece.filtered.resize((rowBytes + 1) * s.rowsPerPiece);
    } catch (const std::bad_alloc&) {
      return Fail("not enough memory to encode the image");
    }
    FilterDibRow(row, above, s.shape, piece.filtered.data() + piece.size);
    piece.size += rowBytes + 1;
    ++s.rowsDone;
    if (piece.size == (rowBytes + 1) * s.rowsPerPiece || s.rowsDone == s.shape.height) {
      if (!SubmitPiece()) return false;
    }
  }
  if (count > 0) std::copy(rows + stride * (count - 1), rows + stride * (count - 1) + rowBytes, s.previous.begin());
  return true;
}

bool PngRowEncoder::Finish() {
  if (!state_ || !error_.empty()) return Fail("the image was not started");
  if (state_->rowsDone != state_->shape.height) return Fail("the image ended before its last row");
  if (!WriteFinished(true)) return false;
  std::vector<uint8_t> adler;
  PutBe32(adler, state_->adler);
  if (!WriteData(adler.data(), adler.size())) return false;
  if (!state_->out.empty() && !WriteChunk("IDAT", state_->out.data(), state_->out.size())) return false;
  state_->out.clear();
  return WriteChunk("IEND", nullptr, 0);
}

}  // namespace xps
