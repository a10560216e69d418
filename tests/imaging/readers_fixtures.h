#pragma once
// Helpers for the tests of the imaging layer's own readers: a byte builder for hand-made files, a decoder
// call on a byte vector, and the colour of one decoded pixel whatever the frame's depth.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/decoders.h"

namespace readers_test {

struct Bytes {
  std::vector<uint8_t> v;

  Bytes& U8(unsigned x) { v.push_back(static_cast<uint8_t>(x)); return *this; }
  Bytes& Le16(unsigned x) { return U8(x & 0xFF).U8((x >> 8) & 0xFF); }
  Bytes& Le32(uint32_t x) { return Le16(x & 0xFFFF).Le16(x >> 16); }
  Bytes& Be16(unsigned x) { return U8((x >> 8) & 0xFF).U8(x & 0xFF); }
  Bytes& Be32(uint32_t x) { return Be16(x >> 16).Be16(x & 0xFFFF); }
  // Byte by byte: GCC 12 at -O2 warns falsely about range inserts into a vector that starts empty.
  Bytes& Text(const std::string& s) {
    for (char c : s) U8(static_cast<uint8_t>(c));
    return *this;
  }
  Bytes& Fill(size_t n, unsigned x) {
    for (size_t i = 0; i < n; ++i) U8(x);
    return *this;
  }
  Bytes& Append(const std::vector<uint8_t>& more) {
    for (uint8_t b : more) U8(b);
    return *this;
  }
  size_t Size() const { return v.size(); }
};

using DecodeFn = bool (*)(const uint8_t*, size_t, imaging::FrameInfo&, imaging::Dib&);

// Decodes `bytes` with a fresh FrameInfo whose selected frame is `frame`.
struct Decoded {
  bool ok = false;
  imaging::FrameInfo info;
  imaging::Dib dib;
};
Decoded Decode(DecodeFn decode, const std::vector<uint8_t>& bytes, int32_t frame = 0);

// A file a decoder must refuse, named by what is wrong with it.
struct RefusedCase {
  const char* name;
  std::vector<uint8_t> file;
};
// Expects `decode` to refuse every file and to leave the caller's FrameInfo and Dib exactly as they were.
void ExpectRefused(DecodeFn decode, const std::vector<RefusedCase>& cases);

// Red, green, blue of pixel (x, y), y counted from the top, as 0xRRGGBB.
uint32_t PixelRgb(const imaging::Dib& dib, int x, int y);

// Contents of a file, empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// A BMP file: `infoHeader` is the information header (with any masks), then the colour table entries
// (4 bytes each), then the pixel bytes; the file header's offset points at the pixels.
std::vector<uint8_t> BmpFile(const Bytes& infoHeader, const std::vector<uint32_t>& palette,
                             const std::vector<uint8_t>& pixels);
// A 40-byte BITMAPINFOHEADER.
Bytes InfoHeader(int32_t width, int32_t height, int bitCount, uint32_t compression = 0, int32_t ppmX = 2835,
                 int32_t ppmY = 2835, uint32_t clrUsed = 0);

// An icon image: header with the doubled height, colour table, colour rows, then the AND mask: rows of 4 bytes,
// all ones unless given (fully transparent, which must not matter to a page).
std::vector<uint8_t> IconImage(int width, int height, int bitCount, const std::vector<uint32_t>& palette,
                               const std::vector<uint8_t>& rows, const std::vector<uint8_t>& mask = {});
// An icon file: the directory, then the images in order.
std::vector<uint8_t> IconFile(const std::vector<std::vector<uint8_t>>& images);

}  // namespace readers_test
