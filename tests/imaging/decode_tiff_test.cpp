/*
 * Checks DecodeTiff against TIFF files built by the TiffFile fixture. Each kind of page must
 * decode to its DIB depth and to colours that ExpectedColour recomputes from the fixture's Sample
 * values. A plain RGB page with a damaged strip must match libtiff's own RGBA reader, which reads
 * the same bytes from a temporary file. Each directory of a multi-page file must be a frame,
 * resolution tags must map to FrameInfo's dpi, and unreadable or oversized files must be refused
 * without touching FrameInfo or the Dib.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/decoders.h"
#include "tests/imaging/image_fixtures.h"
#include "tests/imaging/readers_fixtures.h"

namespace imaging {
namespace {

using image_fixtures::Sample;
using image_fixtures::TiffFile;
using image_fixtures::TiffPage;
using readers_test::Decode;
using readers_test::PixelRgb;

// Packs three 8-bit channels as 0xRRGGBB, with red in bits 16 to 23, so an expected colour
// compares directly with PixelRgb's result.
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>((r << 16) | (g << 8) | b); }

// The colour a page's pixel (x, y) must decode to, from the way the fixture stores it.
uint32_t ExpectedColour(const TiffPage& page, int x, int y) {
  const int bits = page.bitsPerSample;
  // Below 8 bits the stored value is the top bits of the fixture's sample: at 2 bits, sample 200
  // is stored as 200 >> 6 = 3.
  auto value = [&](int s) { return bits >= 8 ? Sample(x, y, s) : Sample(x, y, s) >> (8 - bits); };
  switch (page.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: {
      // Stretches a low-depth value over 0..255: at 2 bits, 3 gives 3 * 255 / 3 = 255 and 1 gives
      // 85; at 8 and 16 bits the sample is already the level.
      const int level = bits >= 8 ? value(0) : value(0) * 255 / ((1 << bits) - 1);
      // Min-is-white stores the inverse, so a level of 0 shows as white, 255.
      const int grey = page.photometric == PHOTOMETRIC_MINISWHITE ? 255 - level : level;
      return Rgb(grey, grey, grey);
    }
    case PHOTOMETRIC_PALETTE:
      // The rule the fixture's palette follows: index v is the colour (v, 255 - v, v / 2).
      return Rgb(value(0), 255 - value(0), value(0) / 2);
    case PHOTOMETRIC_SEPARATED: {
      // libtiff's own CMYK conversion.
      const int k = 255 - value(3);
      // Each ink is scaled by the black channel's complement: K sample 55 gives k = 200, so a zero
      // cyan sample yields red 200 * 255 / 255 = 200.
      return Rgb(k * (255 - value(0)) / 255, k * (255 - value(1)) / 255, k * (255 - value(2)) / 255);
    }
    default:
      // RGB, RGBA and 16-bit RGB use the first three samples; an alpha sample does not change the
      // expected colour.
      return Rgb(value(0), value(1), value(2));
  }
}

TEST(DecodeTiff, EveryKindOfPageDecodesToItsDepthAndColours) {
  // name, page, DIB bits per pixel, colour tolerance per channel (lossy compression only)
  struct Case {
    const char* name;
    TiffPage page;
    int bitCount;
    int tolerance;
  };
  TiffPage base;
  // Builds a variant of the default page with only depth, sample count, photometric and
  // compression changed.
  auto page = [&](uint16_t bits, uint16_t samples, uint16_t photometric, uint16_t compression = COMPRESSION_NONE) {
    TiffPage p = base;
    p.bitsPerSample = bits;
    p.samplesPerPixel = samples;
    p.photometric = photometric;
    p.compression = compression;
    return p;
  };
  TiffPage strips = page(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
  // Three rows per strip splits the default page into several LZW strips, so strip boundaries are
  // crossed.
  strips.rowsPerStrip = 3;
  TiffPage upsideDown = page(8, 1, PHOTOMETRIC_MINISBLACK);
  upsideDown.orientation = ORIENTATION_BOTLEFT;
  // A width of 75 is not a multiple of 8, so each 1-bit row ends part-way through a byte.
  TiffPage wide = page(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
  wide.width = 75;
  wide.height = 9;
  const Case kCases[] = {
      {"bilevel min-is-white", page(1, 1, PHOTOMETRIC_MINISWHITE), 1, 0},
      {"bilevel min-is-black", page(1, 1, PHOTOMETRIC_MINISBLACK), 1, 0},
      {"bilevel CCITT G3", page(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3), 1, 0},
      {"bilevel CCITT G4", page(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4), 1, 0},
      {"bilevel CCITT G4, odd width", wide, 1, 0},
      {"bilevel PackBits", page(1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS), 1, 0},
      {"grey 2-bit widens to 4", page(2, 1, PHOTOMETRIC_MINISBLACK), 4, 0},
      {"grey 4-bit", page(4, 1, PHOTOMETRIC_MINISBLACK), 4, 0},
      {"grey 8-bit", page(8, 1, PHOTOMETRIC_MINISBLACK), 8, 0},
      {"grey 8-bit min-is-white", page(8, 1, PHOTOMETRIC_MINISWHITE), 8, 0},
      {"grey 8-bit bottom-up", upsideDown, 8, 0},
      {"grey 16-bit", page(16, 1, PHOTOMETRIC_MINISBLACK), 24, 0},
      {"grey with alpha keeps its grey", page(8, 2, PHOTOMETRIC_MINISBLACK), 24, 0},
      {"palette 1-bit", page(1, 1, PHOTOMETRIC_PALETTE), 1, 0},
      {"palette 2-bit widens to 4", page(2, 1, PHOTOMETRIC_PALETTE), 4, 0},
      {"palette 4-bit", page(4, 1, PHOTOMETRIC_PALETTE), 4, 0},
      {"palette 8-bit", page(8, 1, PHOTOMETRIC_PALETTE), 8, 0},
      {"RGB 8-bit", page(8, 3, PHOTOMETRIC_RGB), 24, 0},
      {"RGB 8-bit LZW in strips of 3 rows", strips, 24, 0},
      {"RGB 8-bit Deflate", page(8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE), 24, 0},
      {"RGB 8-bit PackBits", page(8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS), 24, 0},
      {"RGB 16-bit", page(16, 3, PHOTOMETRIC_RGB), 24, 0},
      {"RGBA keeps its colours", page(8, 4, PHOTOMETRIC_RGB), 24, 0},
      {"CMYK", page(8, 4, PHOTOMETRIC_SEPARATED), 24, 0},
      {"YCbCr JPEG", page(8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG), 24, 24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = TiffFile({c.page});
    ASSERT_FALSE(file.empty());
    const readers_test::Decoded d = Decode(DecodeTiff, file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.dib.Width(), static_cast<int>(c.page.width));
    EXPECT_EQ(d.dib.Height(), static_cast<int>(c.page.height));
    EXPECT_EQ(d.dib.BitCount(), c.bitCount);
    // A single-page TIFF reports one frame.
    EXPECT_EQ(d.info.frameCount, 1);
    TiffPage drawn = c.page;
    // The JPEG page is compared by the RGB rule, within the case's tolerance of 24 per channel,
    // since the YCbCr round trip returns RGB only approximately.
    if (c.page.photometric == PHOTOMETRIC_YCBCR) drawn.photometric = PHOTOMETRIC_RGB;
    for (int y = 0; y < d.dib.Height(); ++y) {
      // For a bottom-left page, picture row y comes from stored row Height - 1 - y: with height 8,
      // row 0 is checked against stored row 7.
      const int fileRow = c.page.orientation == ORIENTATION_BOTLEFT ? d.dib.Height() - 1 - y : y;
      for (int x = 0; x < d.dib.Width(); ++x) {
        const uint32_t want = ExpectedColour(drawn, x, fileRow);
        const uint32_t got = PixelRgb(d.dib, x, y);
        // Shifts of 0, 8 and 16 compare blue, green and red separately; a tolerance of 0 requires
        // an exact match.
        for (int shift = 0; shift <= 16; shift += 8) {
          ASSERT_LE(std::abs(static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF)),
                    c.tolerance)
              << "pixel " << x << "," << y;
        }
      }
    }
  }
}

// What libtiff's RGBA reader makes of a file's first page read a strip at a time, as 0xRRGGBB top row first
// (orientation as stored), and whether it read it.
struct RgbaReading {
  bool ok = false;
  std::vector<uint32_t> pixels;
};
// Reads the first directory in bands of rowsPerStrip rows and stops after the first band that
// fails. The failing band's raster is still appended, so `pixels` can hold rows past the last good
// band.
RgbaReading ReadByRgbaReader(const std::string& path, uint32_t rowsPerStrip) {
  RgbaReading reading;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return reading;
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  char message[1024];
  TIFFRGBAImage image;
  if (TIFFRGBAImageBegin(&image, tif, 0, message)) {
    // Declaring the file top-left as well as requesting top-left keeps the reader from flipping,
    // so rows come out in stored order.
    image.req_orientation = ORIENTATION_TOPLEFT;
    image.orientation = ORIENTATION_TOPLEFT;
    // The raster holds one band only: width * rowsPerStrip pixels.
    std::vector<uint32_t> raster(static_cast<size_t>(width) * rowsPerStrip);
    reading.ok = true;
    for (uint32_t y = 0; reading.ok && y < height; y += rowsPerStrip) {
      const uint32_t rows = std::min(rowsPerStrip, height - y);
      // row_offset makes TIFFRGBAImageGet start at the band's first row instead of row 0.
      image.row_offset = static_cast<int>(y);
      image.col_offset = 0;
      reading.ok = TIFFRGBAImageGet(&image, raster.data(), width, rows) != 0;
      for (uint32_t i = 0; i < rows * width; ++i) {
        // TIFFGetR, TIFFGetG and TIFFGetB pull the channels out of libtiff's packed raster value
        // so they can be repacked as 0xRRGGBB.
        reading.pixels.push_back(TIFFGetR(raster[i]) << 16 | TIFFGetG(raster[i]) << 8 | TIFFGetB(raster[i]));
      }
    }
    TIFFRGBAImageEnd(&image);
  }
  TIFFClose(tif);
  return reading;
}

// Plain RGB strips are copied as they decode; a strip that does not decode whole is read as libtiff's RGBA
// reader reads it, so a damaged page looks as it always did, or fails as it did.
TEST(DecodeTiff, ADamagedStripOfAPlainRgbPageReadsAsTheRgbaReaderReadsIt) {
  const uint16_t kCompressions[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
                                    COMPRESSION_PACKBITS};
  // What the middle strip's bytes become: cut short to nothing, or garbage.
  const int kDamages[] = {0, 0x5A, 0xFF};
  // Each compression is paired with each kind of damage, giving twelve cases.
  for (uint16_t compression : kCompressions) {
    for (int damage : kDamages) {
      SCOPED_TRACE("compression " + std::to_string(compression) + ", damage " + std::to_string(damage));
      TiffPage page;
      page.width = 13;
      page.height = 10;  // strips of 3, 3, 3 and 1 rows
      page.samplesPerPixel = 3;
      page.photometric = PHOTOMETRIC_RGB;
      page.compression = compression;
      page.rowsPerStrip = 3;
      std::vector<uint8_t> file = TiffFile({page});
      // mkstemp replaces the X's to make a unique name; the descriptor is closed at once because
      // the file is rewritten by name through fopen.
      char path[] = "/tmp/tessaly-damaged-XXXXXX";
      const int fd = mkstemp(path);
      ASSERT_GE(fd, 0);
      close(fd);
      auto write = [&] {
        FILE* out = std::fopen(path, "wb");
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
      };
      // The undamaged file is written first so libtiff can report where the middle strip lies.
      write();
      TIFF* tif = TIFFOpen(path, "r");
      ASSERT_NE(tif, nullptr);
      uint64_t* offsets = nullptr;
      uint64_t* counts = nullptr;
      // The strip tables are fetched as 64-bit arrays, which libtiff owns and frees at TIFFClose;
      // offset and count are copied out before that.
      ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
      ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
      // Strip 1 is the middle strip holding rows 3 to 5.
      const uint64_t offset = offsets[1], count = counts[1];
      TIFFClose(tif);
      if (damage == 0) {
        // The strip's data stops where it starts: the file ends there.
        file.resize(static_cast<size_t>(offset));
      } else {
        // Overwrites the strip's whole byte count in place, so the file length and the other
        // strips stay as they were.
        std::fill_n(file.begin() + static_cast<long>(offset), count, static_cast<uint8_t>(damage));
      }
      // The damaged bytes are written back so the RGBA reader sees exactly what DecodeTiff is
      // given.
      write();
      // Bands of 3 rows match the page's strips, so one damaged strip fails exactly one band.
      const RgbaReading expected = ReadByRgbaReader(path, 3);
      std::remove(path);
      const readers_test::Decoded d = Decode(DecodeTiff, file);
      // DecodeTiff must succeed exactly when the RGBA reader does; the pixels are compared only on
      // success.
      ASSERT_EQ(d.ok, expected.ok);
      if (!d.ok) continue;
      for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 13; ++x) {
          ASSERT_EQ(PixelRgb(d.dib, x, y), expected.pixels[static_cast<size_t>(y * 13 + x)]) << x << "," << y;
        }
      }
    }
  }
}

TEST(DecodeTiff, DirectoriesAreFramesAndOutOfRangeIndicesFail) {
  TiffPage small;
  TiffPage wide;
  wide.width = 20;
  TiffPage tall;
  tall.height = 30;
  tall.bitsPerSample = 1;
  tall.photometric = PHOTOMETRIC_MINISWHITE;
  const std::vector<uint8_t> file = TiffFile({small, wide, tall});
  // The expected sizes of the three directories, in file order.
  const int kWidths[] = {8, 20, 8};
  const int kHeights[] = {8, 8, 30};
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    const readers_test::Decoded d = Decode(DecodeTiff, file, frame);
    ASSERT_TRUE(d.ok);
    // Every frame reports the total directory count, not its own index.
    EXPECT_EQ(d.info.frameCount, 3);
    EXPECT_EQ(d.dib.Width(), kWidths[frame]);
    EXPECT_EQ(d.dib.Height(), kHeights[frame]);
  }
  // 3 is one past the last of the three directories, and -1 is negative.
  for (int frame : {3, -1, 65536}) {
    SCOPED_TRACE(frame);
    FrameInfo info;
    info.selectedFrame = frame;
    // A marker value, checked below to prove a failed decode leaves the resolution alone.
    info.dpiX = 123;
    Dib dib;
    EXPECT_FALSE(DecodeTiff(file.data(), file.size(), info, dib));
    EXPECT_EQ(info.frameCount, 0);  // untouched on failure
    EXPECT_EQ(info.dpiX, 123);
    EXPECT_TRUE(dib.bits.empty());
  }
}

TEST(DecodeTiff, ResolutionRules) {
  // name, XResolution (absent when < 0), ResolutionUnit (0: absent), resolution before the load, expected
  struct Case {
    const char* name;
    float value;
    uint16_t unit;
    int32_t before;
    int32_t expected;
  };
  // Inch values are truncated, so 299.9 gives 299, while centimetre values are converted and
  // rounded: 40 per cm is 101.6, expected as 102, and 118.11 is 299.99, expected as 300.
  const Case kCases[] = {
      {"inch", 200, RESUNIT_INCH, 96, 200},
      {"no unit tag means inch", 150, 0, 96, 150},
      {"unit none stands as it is", 72, RESUNIT_NONE, 96, 72},
      {"fraction truncated", 299.9f, RESUNIT_INCH, 96, 299},
      {"centimetre, rounded in single precision", 118.11f, RESUNIT_CENTIMETER, 96, 300},
      {"centimetre, 40 per cm", 40, RESUNIT_CENTIMETER, 96, 102},
      {"zero becomes 96", 0, RESUNIT_INCH, 300, 96},
      {"absent keeps the previous value", -1, RESUNIT_INCH, 200, 200},
      {"huge value is not a resolution", 1e20f, RESUNIT_INCH, 200, 96},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TiffPage page;
    // A negative value leaves both resolution tags out of the page.
    if (c.value >= 0) {
      page.xResolution = c.value;
      page.yResolution = c.value;
    }
    // A unit of 0 leaves the ResolutionUnit tag out, so the decoder falls back to its default
    // unit.
    if (c.unit != 0) page.resolutionUnit = c.unit;
    const std::vector<uint8_t> file = TiffFile({page});
    FrameInfo info;
    info.dpiX = c.before;
    info.dpiY = c.before;
    Dib dib;
    ASSERT_TRUE(DecodeTiff(file.data(), file.size(), info, dib));
    EXPECT_EQ(info.dpiX, c.expected);
    EXPECT_EQ(info.dpiY, c.expected);
  }
}

TEST(DecodeTiff, RefusesWhatIsNotAReadableTiff) {
  TiffPage page;
  std::vector<uint8_t> good = TiffFile({page});
  // Only the first 16 bytes remain: the header and the start of whatever follows it.
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 16);
  std::vector<uint8_t> badMagic = good;
  // Byte 2 begins the version field that follows the two byte-order bytes.
  badMagic[2] = 0;
  // width 100000, height 100000, 8 bits x 3: the size rule refuses it before anything is read or allocated.
  readers_test::Bytes huge;
  // A little-endian header with the IFD at offset 8 holding five entries, each a tag, a type (3
  // short, 4 long), a count of 1 and the value.
  huge.Text("II").Le16(42).Le32(8).Le16(5);
  huge.Le16(256).Le16(4).Le32(1).Le32(100000);  // ImageWidth
  huge.Le16(257).Le16(4).Le32(1).Le32(100000);  // ImageLength
  huge.Le16(262).Le16(3).Le32(1).Le32(2);       // Photometric RGB
  huge.Le16(273).Le16(4).Le32(1).Le32(8);       // StripOffsets
  huge.Le16(277).Le16(3).Le32(1).Le32(3);       // SamplesPerPixel
  // A next-IFD offset of 0 ends the directory chain.
  huge.Le32(0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case kCases[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"bad magic", badMagic},
      {"100000 x 100000 x 24 header", huge.v},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Decode(DecodeTiff, c.bytes).ok);
  }
}

}  // namespace
}  // namespace imaging
