#pragma once
// The chunk layout of a PNG file, read without decoding: the header fields, which ancillary chunks it
// carries, where its pHYs and iCCP chunks lie, and whether every chunk's CRC holds up to IEND. A printer driver that
// takes PNG data as it is needs exactly this.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

struct PngLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colourType = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGB + alpha
  uint8_t interlace = 0;
  bool transparency = false;      // an alpha channel or a tRNS chunk
  bool palette = false;           // a PLTE chunk
  size_t physChunk = 0;           // offset of the first pHYs chunk before the image data, 0 without one
  std::vector<uint32_t> ancillary;  // types of every chunk other than IHDR, PLTE, IDAT and IEND, in order
  // A chunk: the offset of its length field and the length of its data.
  struct Chunk {
    size_t offset = 0;
    uint32_t length = 0;
  };
  // The first iCCP chunk before the palette and the image data, where the format allows it; offset 0 without one.
  Chunk profileChunk;
  // Every IDAT chunk, in order (a length of 0 is legal).
  std::vector<Chunk> imageData;
  size_t end = 0;                 // offset just past the IEND chunk
};

// The four-letter chunk type as a number, for comparing with PngLayout::ancillary.
constexpr uint32_t PngChunkType(const char (&name)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}

// Walks the chunks from the signature to IEND. False when the file is not a PNG, a chunk runs past the end
// or (with checkCrc) fails its CRC, the header is invalid (an unknown colour type or bit depth), a palette image has no
// palette, there is no image data, or IEND is missing (a truncated file).
// Checking CRCs reads every byte; a caller that has checked them once may skip that.
bool ReadPngLayout(const uint8_t* data, size_t size, PngLayout& out, bool checkCrc = true);

}  // namespace imaging
