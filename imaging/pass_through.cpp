#include "imaging/pass_through.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

#include "imaging/decoders.h"
#include "imaging/icc_profile.h"
#include "imaging/jpeg_layout.h"
#include "imaging/mapped_file.h"
#include "imaging/reader_support.h"
#include "imaging/row_stream.h"

namespace imaging {
namespace {

constexpr uint32_t kPixelsPerMetre = 3780;  // 96.01 dots per inch, the nearest whole number per metre

constexpr uint16_t kXResolution = 0x011A, kYResolution = 0x011B, kResolutionUnit = 0x0128;

std::string Be(uint64_t value, int bytes) {
  std::string out(static_cast<size_t>(bytes), '\0');
  for (int i = 0; i < bytes; ++i) out[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * (bytes - 1 - i)));
  return out;
}
std::string Le(uint64_t value, int bytes) {
  std::string out(static_cast<size_t>(bytes), '\0');
  for (int i = 0; i < bytes; ++i) out[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  return out;
}
std::string Stored(const ExifField& field, uint64_t value, int bytes) {
  return field.bigEndian ? Be(value, bytes) : Le(value, bytes);
}

// Sorts the edits and checks that none overlaps another; two that write the same bytes over the same range
// (two fields sharing one value) are one edit.
bool Settle(std::vector<ByteEdit>& edits, size_t end) {
  std::sort(edits.begin(), edits.end(), [](const ByteEdit& a, const ByteEdit& b) { return a.offset < b.offset; });
  std::vector<ByteEdit> settled;
  for (ByteEdit& edit : edits) {
    if (edit.offset > end || edit.length > end - edit.offset) return false;
    if (!settled.empty()) {
      const ByteEdit& last = settled.back();
      if (edit.offset == last.offset && edit.length == last.length && edit.bytes == last.bytes) continue;
      if (edit.offset < last.offset + last.length) return false;
    }
    settled.push_back(std::move(edit));
  }
  edits = std::move(settled);
  return true;
}

// The EXIF edits: every resolution 96 over 1, every unit inches, every orientation upright. A resolution
// whose eight bytes overlap those of one already written is pointed at that one instead (both say 96/1), so
// files that share or interleave the two values are rewritten too. False for an entry of an unexpected
// type or count, or a value outside its block: readers differ on such entries.
bool PlanExif(const JpegLayout& layout, std::vector<ByteEdit>& edits) {
  struct Written {
    size_t offset, base;
  };
  std::vector<Written> rationals;
  for (const ExifField& field : layout.exifFields) {
    const bool rational = field.tag == kXResolution || field.tag == kYResolution;
    if (field.count != 1 || field.offset == 0 || field.type != (rational ? 5 : 3)) return false;
    if (!rational) {
      edits.push_back({field.offset, 2, Stored(field, field.tag == kResolutionUnit ? 2 : 1, 2)});
      continue;
    }
    const auto shared = std::find_if(rationals.begin(), rationals.end(), [&](const Written& w) {
      return w.base == field.base && field.offset < w.offset + 8 && w.offset < field.offset + 8;
    });
    if (shared == rationals.end()) {
      edits.push_back({field.offset, 8, Stored(field, kPassThroughDpi, 4) + Stored(field, 1, 4)});
      rationals.push_back({field.offset, field.base});
    } else if (shared->offset != field.offset) {
      edits.push_back({field.entry + 8, 4, Stored(field, shared->offset - field.base, 4)});
    }
  }
  return true;
}

// Pages whose filtered rows take at most this many bytes are inflated whole, with libdeflate.
constexpr uint64_t kWholeInflateBytes = uint64_t{64} << 20;

struct Pass {
  uint64_t columns, rows;
};

// Buffers kept by each thread from one page to the next, as long as they are no larger than this: a run of
// ordinary pages then neither zeroes nor faults in fresh memory for every page, and a rare huge one does not
// stay resident.
constexpr size_t kKeptBufferBytes = size_t{16} << 20;

struct InflateBuffers {
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater{nullptr,
                                                                                       libdeflate_free_decompressor};
  std::vector<uint8_t> compressed;
  std::unique_ptr<uint8_t[]> rows;  // left uninitialised: the inflater writes every byte that is read
  size_t rowsSize = 0;

  uint8_t* Rows(size_t size) {
    if (size > rowsSize) {
      rows.reset();
      rows.reset(new (std::nothrow) uint8_t[size]);
      rowsSize = rows ? size : 0;
    }
    return rows.get();
  }
  void Trim() {
    if (rowsSize > kKeptBufferBytes) rows.reset(), rowsSize = 0;
    if (compressed.capacity() > kKeptBufferBytes) std::vector<uint8_t>().swap(compressed);
  }
};

// The image data inflated at once (gathered from its chunks when there are several); the stream must fill
// the rows exactly, end with the last chunk, and every row must open with a known filter.
bool InflatesWhole(const uint8_t* data, size_t size, const PngLayout& layout, const std::vector<Pass>& passes,
                   uint64_t bitsPerPixel, uint64_t raster) {
  thread_local InflateBuffers buffers;
  struct TrimAfter {
    InflateBuffers& b;
    ~TrimAfter() { b.Trim(); }
  } trim{buffers};
  const uint8_t* stream = nullptr;
  size_t streamSize = 0, withData = 0;
  for (const PngLayout::Chunk& chunk : layout.imageData) {
    if (chunk.offset + 8 > size || chunk.length > size - chunk.offset - 8) return false;
    if (chunk.length != 0) ++withData, stream = data + chunk.offset + 8, streamSize = chunk.length;
  }
  if (withData > 1) {
    buffers.compressed.clear();
    for (const PngLayout::Chunk& chunk : layout.imageData) {
      buffers.compressed.insert(buffers.compressed.end(), data + chunk.offset + 8,
                                data + chunk.offset + 8 + chunk.length);
    }
    stream = buffers.compressed.data();
    streamSize = buffers.compressed.size();
  }
  if (!buffers.inflater) buffers.inflater.reset(libdeflate_alloc_decompressor());
  uint8_t* rows = buffers.Rows(static_cast<size_t>(raster));
  if (!buffers.inflater || rows == nullptr) return false;
  size_t in = 0, out = 0;
  if (libdeflate_zlib_decompress_ex(buffers.inflater.get(), stream, streamSize, rows, static_cast<size_t>(raster),
                                    &in, &out) != LIBDEFLATE_SUCCESS ||
      in != streamSize || out != raster) {
    return false;
  }
  uint64_t at = 0;
  for (const Pass& pass : passes) {
    const uint64_t rowBytes = 1 + (pass.columns * bitsPerPixel + 7) / 8;
    for (uint64_t row = 0; row < pass.rows; ++row, at += rowBytes) {
      if (rows[static_cast<size_t>(at)] > 4) return false;
    }
  }
  return true;
}

}  // namespace

bool PlanJpegPassThrough(const uint8_t* data, size_t size, PassThroughPlan& plan) {
  JpegLayout layout;
  if (!ReadJpegLayout(data, size, layout)) return false;
  const bool huffman = layout.frameMarker == 0xC0 || layout.frameMarker == 0xC1 || layout.frameMarker == 0xC2;
  // CMYK is not drawn alike by every reader; 12-bit samples are not read by them at all.
  if (!huffman || layout.precision != 8 || (layout.components != 1 && layout.components != 3)) return false;
  // Within what the decoder would read: past the size limit a frame is read a band at a time, which the
  // decoder of a progressive one cannot do.
  const int jpegBits = layout.components == 1 ? 8 : 24;
  if (!(layout.frameMarker == 0xC2 ? CheckFrameSize(layout.width, layout.height, jpegBits)
                                   : CheckStreamedFrameSize(layout.width, layout.height, jpegBits))) {
    return false;
  }
  PassThroughPlan made;
  made.width = layout.width;
  made.height = layout.height;
  made.end = layout.end;
  for (size_t at : layout.jfifDensities) {
    made.edits.push_back({at, 5, std::string(1, '\1') + Be(kPassThroughDpi, 2) + Be(kPassThroughDpi, 2)});
  }
  if (!PlanExif(layout, made.edits)) return false;
  for (size_t at : layout.photoshopResolution) {
    // Horizontal, then vertical: 16.16 fixed point per inch, shown in inches.
    const std::string axis = Be(uint64_t{kPassThroughDpi} << 16, 4) + Be(1, 2) + Be(1, 2);
    made.edits.push_back({at, 16, axis + axis});
  }
  if (!Settle(made.edits, made.end)) return false;
  plan = std::move(made);
  return true;
}

bool PlanPngPassThrough(const uint8_t* data, size_t size, PassThroughPlan& plan, bool checkCrc, PngLayout* out) {
  PngLayout layout;
  if (!ReadPngLayout(data, size, layout, checkCrc)) return false;
  // The decoder drops alpha and cuts 16-bit samples; readers would show them.
  if (layout.transparency || layout.bitDepth > 8) return false;
  // gAMA and cHRM every reader leaves alone, as the decoder does. An ICC profile some readers apply and others
  // do not, while the decoder never does: a page passes only with one profile, where the format allows it,
  // that says sRGB, which is how every reader takes samples that state no profile.
  const auto profiles = std::count(layout.ancillary.begin(), layout.ancillary.end(), PngChunkType("iCCP"));
  if (profiles != 0) {
    const bool colour = layout.colourType == 2 || layout.colourType == 3;  // an RGB profile is a colour image's
    if (profiles != 1 || layout.profileChunk.offset == 0 || !colour ||
        !IsSrgbPngProfile(data + layout.profileChunk.offset + 8, layout.profileChunk.length)) {
      return false;
    }
  }
  const auto phys = std::count(layout.ancillary.begin(), layout.ancillary.end(), PngChunkType("pHYs"));
  if (phys != (layout.physChunk != 0 ? 1 : 0)) return false;
  const int bitCount = layout.colourType == 2 ? 24 : layout.bitDepth == 2 ? 4 : layout.bitDepth;
  // Within what the decoder would read: past the size limit a frame is read a band at a time, which the
  // decoder of an interlaced one cannot do.
  if (!(layout.interlace != 0 ? CheckFrameSize(layout.width, layout.height, bitCount)
                              : CheckStreamedFrameSize(layout.width, layout.height, bitCount))) {
    return false;
  }

  PassThroughPlan made;
  made.width = static_cast<int>(layout.width);
  made.height = static_cast<int>(layout.height);
  made.end = layout.end;
  if (layout.physChunk != 0) {
    std::string chunk = Be(9, 4) + "pHYs" + Be(kPixelsPerMetre, 4) + Be(kPixelsPerMetre, 4) + std::string(1, '\1');
    const uLong crc = crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data() + 4), 13);
    made.edits.push_back({layout.physChunk, 21, chunk + Be(crc, 4)});
  }
  // The sRGB profile is dropped rather than kept: the decoded page states no profile, so every reader shows
  // its samples as sRGB without converting them, and without the chunk the page that passes takes that very
  // path in every reader, whether the reader applies profiles or not. Kept, the page would rest on each
  // reader's conversion of a profile whose curves match sRGB's only to within half a level; both readers we
  // test render such a page unchanged today, but nothing holds them to it.
  if (layout.profileChunk.offset != 0) {
    made.edits.push_back({layout.profileChunk.offset, size_t{layout.profileChunk.length} + 12, {}});
  }
  for (const PngLayout::Chunk& chunk : layout.imageData) {
    if (chunk.length == 0) made.edits.push_back({chunk.offset, 12, {}});
  }
  if (!Settle(made.edits, made.end)) return false;
  plan = std::move(made);
  if (out != nullptr) *out = std::move(layout);
  return true;
}

bool PngDataInflates(const uint8_t* data, size_t size, const PngLayout& layout) {
  if (layout.imageData.empty()) return false;
  // The bytes of a row before filtering, by pass: the whole image, or the seven passes of Adam7.
  const int channels = layout.colourType == 2 ? 3 : layout.colourType == 6 ? 4 : layout.colourType == 4 ? 2 : 1;
  const uint64_t bitsPerPixel = uint64_t{layout.bitDepth} * static_cast<uint64_t>(channels);
  std::vector<Pass> passes;
  if (layout.interlace == 0) {
    passes.push_back({layout.width, layout.height});
  } else {
    static const int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    for (int p = 0; p < 7; ++p) {
      const uint64_t columns = (layout.width + static_cast<uint64_t>(kStep[p][0] - kStart[p][0]) - 1) /
                               static_cast<uint64_t>(kStep[p][0]);
      const uint64_t rows = (layout.height + static_cast<uint64_t>(kStep[p][1] - kStart[p][1]) - 1) /
                            static_cast<uint64_t>(kStep[p][1]);
      if (columns != 0 && rows != 0) passes.push_back({columns, rows});
    }
  }

  // Most pages inflate in one go, into a buffer of their rows; only a very large one is streamed.
  uint64_t raster = 0;
  for (const Pass& p : passes) raster += p.rows * (1 + (p.columns * bitsPerPixel + 7) / 8);
  if (raster <= kWholeInflateBytes) return InflatesWhole(data, size, layout, passes, bitsPerPixel, raster);

  // The zlib header is checked here as zlib checks it; ISA-L's inflater, twice as fast as zlib's on a
  // photograph's data, checks the rest: the deflate blocks, the distances and the Adler-32 sum.
  uint8_t header[2];
  size_t got = 0;
  for (const PngLayout::Chunk& c : layout.imageData) {
    if (c.offset + 8 > size || c.length > size - c.offset - 8) return false;
    for (uint32_t i = 0; i < c.length && got < 2; ++i) header[got++] = data[c.offset + 8 + i];
    if (got == 2) break;
  }
  const unsigned cmf = header[0], flg = header[1];
  if (got < 2 || (cmf & 15) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 32) != 0) return false;

  std::unique_ptr<inflate_state> z(new (std::nothrow) inflate_state);
  if (!z) return false;
  isal_inflate_init(z.get());
  z->crc_flag = ISAL_ZLIB;
  std::vector<uint8_t> window(size_t{1} << 18);
  size_t pass = 0;
  uint64_t rowBytes = 1 + (passes[0].columns * bitsPerPixel + 7) / 8, row = 0, inRow = 0;
  size_t chunk = 0;
  const uint8_t *slice = nullptr, *rest = nullptr;
  size_t sliceSize = 0, restSize = 0;
  while (z->block_state != ISAL_BLOCK_FINISH) {
    if (z->avail_in == 0) {
      // The data goes in a step at a time, each let go of once read, so a big file never becomes resident.
      ForgetMappedPages(slice, sliceSize);
      if (restSize == 0) {
        // The next chunk with data; an empty one is skipped, as it is dropped on the way.
        while (chunk < layout.imageData.size() && layout.imageData[chunk].length == 0) ++chunk;
        if (chunk == layout.imageData.size()) return false;  // the stream stops short
        const PngLayout::Chunk& next = layout.imageData[chunk++];
        if (next.offset + 8 > size || next.length > size - next.offset - 8) return false;
        rest = data + next.offset + 8;
        restSize = next.length;
      }
      slice = rest;
      sliceSize = std::min(restSize, kForgetStep);
      rest += sliceSize;
      restSize -= sliceSize;
      z->next_in = const_cast<uint8_t*>(slice);
      z->avail_in = static_cast<uint32_t>(sliceSize);
    }
    z->next_out = window.data();
    z->avail_out = static_cast<uint32_t>(window.size());
    if (isal_inflate(z.get()) != ISAL_DECOMP_OK) return false;
    // Walk the rows the output covered: each opens with its filter byte, 0 to 4.
    const uint64_t produced = window.size() - z->avail_out;
    uint64_t at = 0;
    while (at < produced) {
      if (pass == passes.size()) return false;  // more data than the image holds
      if (inRow == 0 && window[at] > 4) return false;
      const uint64_t take = std::min(produced - at, rowBytes - inRow);
      at += take;
      inRow += take;
      if (inRow == rowBytes) {
        inRow = 0;
        if (++row == passes[pass].rows) {
          row = 0;
          if (++pass < passes.size()) rowBytes = 1 + (passes[pass].columns * bitsPerPixel + 7) / 8;
        }
      }
    }
  }
  // The stream ended exactly after the last row, and no data follows it; the inflater may hold a few bytes
  // it read ahead, which count as following data too.
  ForgetMappedPages(slice, sliceSize);
  if (pass != passes.size() || z->avail_in != 0 || z->read_in_length != 0 || restSize != 0) return false;
  while (chunk < layout.imageData.size()) {
    if (layout.imageData[chunk++].length != 0) return false;
  }
  return true;
}

bool FaxCodingPassesThrough(const FaxCodingFacts& fax) {
  // Modified Huffman (2) is not decoded alike by every reader; Group 3 and Group 4 are.
  if (fax.compression < 3 || fax.compression > 4 || fax.photometric > 1 || fax.rowsPerStrip == 0) return false;
  // Uncompressed mode within the coding is not decoded by every reader.
  if ((fax.t4Options & 2) != 0 || (fax.t6Options & 2) != 0 || fax.strips == 0) return false;
  if (fax.width < 0 || fax.height < 0) return false;
  if (fax.height != 0) {
    if (!CheckFrameSize(fax.width, fax.height, 1)) return false;
    const uint64_t strips = (static_cast<uint64_t>(fax.height) + fax.rowsPerStrip - 1) / fax.rowsPerStrip;
    if (strips != fax.strips) return false;
  }
  return fax.bytes < (uint64_t{1} << 31);  // a classic TIFF's offsets must reach every strip
}

}  // namespace imaging
