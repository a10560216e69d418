#pragma once
// Whether a JPEG, PNG or fax page may go into a document as it is, and what changes on the way: the one
// rule the image source follows when it describes a frame without decoding it and the XPS driver follows when
// it takes compressed bits, so that a frame offered as it is is always a frame the driver takes.
//
// A file passes only when every reader draws it as the decoded page: only what the decoder itself would
// accept (its size limits included), only codings every reader decodes alike, and with every field a
// reader sizes or turns the picture by rewritten to 96 dots per inch and upright, wherever the file stores
// it; the picture itself is never touched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/png_layout.h"

namespace imaging {

// The resolution every passed-through image states.
constexpr uint32_t kPassThroughDpi = 96;

// One change to a file's bytes: `length` bytes at `offset` stand replaced by `bytes` (fewer, more or none).
struct ByteEdit {
  size_t offset = 0;
  size_t length = 0;
  std::string bytes;
};

// How a file goes into a document as it is: its bytes up to `end` with the edits applied, which lie in
// order and never overlap.
struct PassThroughPlan {
  int width = 0;
  int height = 0;
  size_t end = 0;
  std::vector<ByteEdit> edits;
};

// A whole JPEG that passes: Huffman-coded (baseline, extended or progressive), 8-bit, grey or three
// components, within the size its decoder reads (banded past the frame size limit, unless progressive), with
// every JFIF density, EXIF resolution, unit and orientation and Photoshop resolution rewritable (an EXIF
// value that shares its storage with another gets storage of its own where the file has room for it). The
// coded picture is left for the reader to show, as libjpeg shows it on the decode path. False when it does
// not pass.
bool PlanJpegPassThrough(const uint8_t* data, size_t size, PassThroughPlan& plan);

// A whole PNG that passes: at most 8 bits a sample, no transparency, no ICC profile other than one sRGB
// profile in a colour image, at most one pHYs chunk and that one before the image data, within the size its
// decoder reads (banded past the frame size limit, unless interlaced). Zero-length IDAT chunks are dropped
// (not every reader's inflater takes them), and so is the sRGB profile, so that every reader shows the samples
// as it shows the decoded page's. checkCrc as for ReadPngLayout; the compressed data itself is checked only by
// PngDataInflates. layout (optional) receives the chunk layout.
bool PlanPngPassThrough(const uint8_t* data, size_t size, PassThroughPlan& plan, bool checkCrc,
                        PngLayout* layout = nullptr);

// Whether the image data of a PNG inflates cleanly, as one zlib stream over its IDAT chunks, to exactly
// the filtered rows its header promises (every pass of an interlaced image), each row with a known filter.
bool PngDataInflates(const uint8_t* data, size_t size, const PngLayout& layout);

// The coding of a fax page as a driver receives it.
struct FaxCodingFacts {
  uint32_t compression = 0;  // TIFF's code: 3 Group 3, 4 Group 4
  uint32_t t4Options = 0;
  uint32_t t6Options = 0;
  uint32_t photometric = 0;
  uint32_t rowsPerStrip = 0;
  int64_t width = 0;  // 0 when the caller does not know the size yet
  int64_t height = 0;
  size_t strips = 0;
  uint64_t bytes = 0;  // all strips together
};

// A fax coding that passes: Group 3 or Group 4 without uncompressed mode, white or black as zero, one strip
// per rowsPerStrip rows, small enough for a classic TIFF around it, within the frame size limit.
bool FaxCodingPassesThrough(const FaxCodingFacts& fax);

}  // namespace imaging
