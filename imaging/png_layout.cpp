/*
 * Walks a PNG's chunks from the signature to IEND without decoding, filling a PngLayout that is
 * copied to the caller only on success, so a failed walk leaves `out` untouched. IHDR must come
 * first and fixes the header fields; IDAT offsets, the first usable pHYs and iCCP, and the
 * ancillary types are gathered on the way. Pages of the mapped file behind the walk are released
 * as it goes.
 */
#include "imaging/png_layout.h"

#include <libdeflate.h>

#include <cstring>

#include "imaging/mapped_file.h"
#include "imaging/reader_support.h"

namespace imaging {
namespace {

// The bit depths PNG allows for each colour type; an unknown colour type fails.
bool ValidDepth(uint8_t colourType, uint8_t bitDepth) {
  switch (colourType) {
    case 0:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6:
      return bitDepth == 8 || bitDepth == 16;
    default:
      return false;
  }
}

}  // namespace

bool ReadPngLayout(const uint8_t* data, size_t size, PngLayout& out, bool checkCrc) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data == nullptr || size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;
  PngLayout layout;
  bool header = false, imageData = false;
  size_t pos = 8;
  // Reading every byte for the CRCs, or only the chunk headers (the page that holds each one), must not keep
  // a big file resident.
  size_t forgotten = 0;
  while (true) {
    // Releases the pages behind `pos` whenever the walk has gone kForgetStep bytes past the last
    // release.
    if (pos - forgotten >= kForgetStep) {
      ForgetMappedPages(data + forgotten, pos - forgotten);
      forgotten = pos;
    }
    // Each chunk needs at least 12 bytes: length, type and CRC.
    if (size - pos < 12) return false;
    const uint32_t length = reader::Be32(data + pos);
    if (length > 0x7FFFFFFFu || length > size - pos - 12) return false;
    const uint32_t type = reader::Be32(data + pos + 4);
    const uint8_t* body = data + pos + 8;
    // The CRC covers the type and the data.
    if (checkCrc && libdeflate_crc32(0, data + pos + 4, size_t{length} + 4) != reader::Be32(body + length)) {
      return false;
    }
    if (!header && type != PngChunkType("IHDR")) return false;

    if (type == PngChunkType("IHDR")) {
      if (header || length != 13) return false;
      header = true;
      layout.width = reader::Be32(body);
      layout.height = reader::Be32(body + 4);
      layout.bitDepth = body[8];
      layout.colourType = body[9];
      layout.interlace = body[12];
      // Bytes 10 and 11 are the compression and filter methods, which must be 0.
      if (layout.width == 0 || layout.height == 0 || layout.width > 0x7FFFFFFFu || layout.height > 0x7FFFFFFFu ||
          !ValidDepth(layout.colourType, layout.bitDepth) || body[10] != 0 || body[11] != 0 || layout.interlace > 1) {
        return false;
      }
      // Colour types 4 and 6 have bit 4 set, meaning an alpha channel.
      layout.transparency = (layout.colourType & 4) != 0;
    } else if (type == PngChunkType("IDAT")) {
      imageData = true;
      layout.imageData.push_back({pos, length});
    } else if (type == PngChunkType("IEND")) {
      // A palette image (type 3) without PLTE fails here.
      if (!imageData || (layout.colourType == 3 && !layout.palette)) return false;
      layout.end = pos + 12;
      ForgetMappedPages(data + forgotten, layout.end - forgotten);
      out = layout;
      return true;
    } else if (type == PngChunkType("PLTE")) {
      layout.palette = true;
    } else {
      layout.ancillary.push_back(type);
      if (type == PngChunkType("tRNS")) layout.transparency = true;
      // An offset of 0 can mean "none", because the signature fills the first 8 bytes, so no chunk
      // starts at 0.
      if (type == PngChunkType("pHYs") && length == 9 && layout.physChunk == 0 && !imageData) layout.physChunk = pos;
      if (type == PngChunkType("iCCP") && layout.profileChunk.offset == 0 && !imageData && !layout.palette) {
        layout.profileChunk = {pos, length};
      }
    }
    // Skips the data plus 12 framing bytes to reach the next chunk.
    pos += size_t{length} + 12;
  }
}

}  // namespace imaging
