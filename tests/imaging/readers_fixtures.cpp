/*
 * These helpers build hand-made BMP and ICO byte layouts with the header's Bytes builder and run a
 * reader over a byte vector. Decode calls a reader with a fresh FrameInfo and returns the flag,
 * info and Dib together. ExpectRefused seeds sentinel values so that any write by a refusing
 * reader shows. PixelRgb reads one pixel's colour from 32-, 24-, 8-, 4- or 1-bit rows. IconFile
 * lays out a directory whose entry offsets point at images built by IconImage, which itself starts
 * from InfoHeader.
 */
#include "tests/imaging/readers_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace readers_test {

// Only the selected frame is set before the call. Every other FrameInfo field and the Dib hold
// whatever the reader wrote, or their defaults.
Decoded Decode(DecodeFn decode, const std::vector<uint8_t>& bytes, int32_t frame) {
  Decoded d;
  d.info.selectedFrame = frame;
  d.ok = decode(bytes.data(), bytes.size(), d.info, d.dib);
  return d;
}

// Each case starts from new sentinels: frame count 7, dpi 123 and 124, and a 3 × 2, 8-bit Dib
// whose first byte is 0x5A. After the refusal all of them must be unchanged, so a reader that
// writes partial results before failing is caught.
void ExpectRefused(DecodeFn decode, const std::vector<RefusedCase>& cases) {
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    imaging::FrameInfo info;
    info.selectedFrame = 0;
    info.frameCount = 7;
    info.dpiX = 123;
    info.dpiY = 124;
    imaging::Dib out;
    ASSERT_TRUE(imaging::AllocateDib(out, 3, 2, 8));
    out.bits[0] = 0x5A;
    EXPECT_FALSE(decode(c.file.data(), c.file.size(), info, out));
    EXPECT_EQ(info.frameCount, 7);
    EXPECT_EQ(info.dpiX, 123);
    EXPECT_EQ(info.dpiY, 124);
    EXPECT_EQ(out.Width(), 3);
    EXPECT_EQ(out.Height(), 2);
    EXPECT_EQ(out.bits[0], 0x5A);
  }
}

// y counts from the top through TopRow. For 24 and 32 bits, bytes are read as blue, green, red. At
// 24 bits, x = 1 takes bytes 3 to 5, with red from byte 5. At 4 bits, even x takes the high
// nibble, so x = 3 is the low nibble of byte 1. Any other depth is read as 1 bit with bit 7
// leftmost, so x = 9 is bit 6 of byte 1.
uint32_t PixelRgb(const imaging::Dib& dib, int x, int y) {
  const uint8_t* row = dib.TopRow(y);
  RGBQUAD q{};
  switch (dib.BitCount()) {
    case 32:
      // The fourth byte of a 32-bit pixel is never read here.
      return (uint32_t{row[4 * x + 2]} << 16) | (uint32_t{row[4 * x + 1]} << 8) | row[4 * x];
    case 24:
      return (uint32_t{row[3 * x + 2]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x];
    case 8:
      q = dib.palette.at(row[x]);
      break;
    case 4:
      q = dib.palette.at((row[x / 2] >> ((x & 1) ? 0 : 4)) & 15);
      break;
    default:
      q = dib.palette.at((row[x / 8] >> (7 - x % 8)) & 1);
      break;
  }
  return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that failed to open yields no characters, so the vector is empty. The extra parentheses
  // stop the line being parsed as a function declaration.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> BmpFile(const Bytes& infoHeader, const std::vector<uint32_t>& palette,
                             const std::vector<uint8_t>& pixels) {
  // The pixel offset is the 14-byte file header, plus the info header, plus 4 bytes per colour. A
  // 40-byte header with 2 colours gives 62. The size field written next adds the pixel bytes.
  const uint32_t offset = static_cast<uint32_t>(14 + infoHeader.Size() + 4 * palette.size());
  Bytes file;
  file.Text("BM").Le32(static_cast<uint32_t>(offset + pixels.size())).Le16(0).Le16(0).Le32(offset);
  file.Append(infoHeader.v);
  // Each 0xRRGGBB colour is written blue, green, red, then 0.
  for (uint32_t rgb : palette) file.U8(rgb & 0xFF).U8((rgb >> 8) & 0xFF).U8((rgb >> 16) & 0xFF).U8(0);
  file.Append(pixels);
  return file.v;
}

Bytes InfoHeader(int32_t width, int32_t height, int bitCount, uint32_t compression, int32_t ppmX, int32_t ppmY,
                 uint32_t clrUsed) {
  Bytes h;
  // Fields run in order: header size 40, width, height, planes 1, bit count, then compression, a
  // zero image size, X and Y pixels per metre, colours used and a zero important-colours count.
  // Negative sizes keep their two's-complement bits through the cast. The default of 2835 per
  // metre works out to 72 dots per inch.
  h.Le32(40).Le32(static_cast<uint32_t>(width)).Le32(static_cast<uint32_t>(height)).Le16(1).Le16(bitCount);
  h.Le32(compression).Le32(0).Le32(static_cast<uint32_t>(ppmX)).Le32(static_cast<uint32_t>(ppmY));
  h.Le32(clrUsed).Le32(0);
  return h;
}

std::vector<uint8_t> IconImage(int width, int height, int bitCount, const std::vector<uint32_t>& palette,
                               const std::vector<uint8_t>& rows, const std::vector<uint8_t>& mask) {
  // The header height is twice the picture's, with no resolution, and its colour count equals the
  // palette size. Rows are appended as given, so the caller must pad each row to 4 bytes. The
  // default mask is one 4-byte 0xFF row per picture row, which is enough bits for widths up to 32
  // only.
  Bytes image = InfoHeader(width, 2 * height, bitCount, 0, 0, 0, static_cast<uint32_t>(palette.size()));
  for (uint32_t rgb : palette) image.U8(rgb & 0xFF).U8((rgb >> 8) & 0xFF).U8(rgb >> 16).U8(0);
  image.Append(rows);
  if (mask.empty()) {
    image.Fill(static_cast<size_t>(4 * height), 0xFF);
  } else {
    image.Append(mask);
  }
  return image.v;
}

std::vector<uint8_t> IconFile(const std::vector<std::vector<uint8_t>>& images) {
  Bytes file;
  file.Le16(0).Le16(1).Le16(static_cast<unsigned>(images.size()));
  // Image data starts right after the 6-byte directory header and one 16-byte entry per image.
  // With two images the first offset is 38, and the second is 38 plus the first image's size.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const auto& image : images) {
    // Each entry leaves width, height, colour count and bit count at 0 and sets planes to 1. Only
    // the size and offset fields describe the image.
    file.U8(0).U8(0).U8(0).U8(0).Le16(1).Le16(0).Le32(static_cast<uint32_t>(image.size())).Le32(offset);
    offset += static_cast<uint32_t>(image.size());
  }
  for (const auto& image : images) file.Append(image);
  return file.v;
}

}  // namespace readers_test
