// TIFF pages in every sample layout libtiff reads: depths, sample formats, planes, strips and tiles, colour
// spaces and compressions, each written here with libtiff and compared pixel by pixel with what its samples
// mean. Also multi-page files whose first page is unusual, and the reason a page that cannot be read fails.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/row_stream.h"
#include "tests/imaging/image_fixtures.h"
#include "tests/imaging/readers_fixtures.h"
#include "tests/imaging/row_stream_fixtures.h"

namespace imaging {
namespace {

using image_fixtures::Sample;
using readers_test::PixelRgb;

struct Layout {
  std::string name;
  uint16_t bits = 8;
  uint16_t format = SAMPLEFORMAT_UINT;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t colours = 3;  // colour samples; one extra alpha sample follows when `alpha` is set
  bool alpha = false;
  uint16_t extraKind = EXTRASAMPLE_ASSOCALPHA;
  bool separate = false;
  uint32_t tile = 0;  // tile side, or 0 for strips
  uint32_t rowsPerStrip = 5;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t predictor = 1;
  bool outOfRange = false;  // floating point values outside 0 to 1
  int tolerance = 0;        // per channel, for colour conversions
  bool lossy = false;       // lossy compression: only the mean difference is held to a bound
};

constexpr uint32_t kWidth = 20;  // a partial tile column and row with 16 x 16 tiles
constexpr uint32_t kHeight = 18;

uint64_t MaxLevel(int bits) { return bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

// The stored level of channel c at (x, y) for an integer layout: the fixture's 8-bit sample widened or cut to
// the depth. 0 for the alpha sample, which must not matter.
uint64_t Level(const Layout& layout, int x, int y, int c) {
  if (c >= layout.colours) return 0;
  if (layout.photometric == PHOTOMETRIC_CIELAB && c > 0) return 0;  // a* = b* = 0: neutral grey
  const uint8_t v = Sample(x, y, c);
  if (layout.bits <= 8) return v >> (8 - layout.bits);
  if (layout.bits == 64) return static_cast<uint64_t>(v) << 56;
  return static_cast<uint64_t>(std::llround(v * static_cast<double>(MaxLevel(layout.bits)) / 255.0));
}

double FloatValue(const Layout& layout, int x, int y, int c) {
  if (c >= layout.colours) return 0;
  const double v = Sample(x, y, c);
  return layout.outOfRange ? v * 2 - 100 : v / 255.0;
}

// The bits of one stored sample: integers as levels (signed ones shifted down by half the range, in two's
// complement), floating point in IEEE half, libtiff's 24-bit, single or double precision.
uint64_t StoredSample(const Layout& layout, int x, int y, int c) {
  if (layout.format == SAMPLEFORMAT_IEEEFP) {
    const double v = FloatValue(layout, x, y, c);
    if (layout.bits == 32) {
      const float f = static_cast<float>(v);
      uint32_t u;
      std::memcpy(&u, &f, 4);
      return u;
    }
    if (layout.bits == 64) {
      uint64_t u;
      std::memcpy(&u, &v, 8);
      return u;
    }
    // Half (5-bit exponent, 10-bit mantissa) and 24-bit (7, 16) from the value's binary exponent.
    const int exponentBits = layout.bits == 16 ? 5 : 7;
    const int mantissaBits = layout.bits == 16 ? 10 : 16;
    const int bias = (1 << (exponentBits - 1)) - 1;
    if (v == 0) return 0;
    const uint64_t sign = v < 0 ? uint64_t{1} << (exponentBits + mantissaBits) : 0;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(v), &exponent);  // [0.5, 1)
    const auto mantissa = static_cast<uint64_t>(std::llround((fraction * 2 - 1) * (1 << mantissaBits)));
    return sign | ((static_cast<uint64_t>(exponent - 1 + bias) << mantissaBits) + mantissa);
  }
  const uint64_t level = Level(layout, x, y, c);
  if (layout.format == SAMPLEFORMAT_INT) return (level ^ (uint64_t{1} << (layout.bits - 1))) & MaxLevel(layout.bits);
  return level;
}

void PutSample(std::vector<uint8_t>& row, uint64_t index, int bits, uint64_t value) {
  if (bits % 8 == 0) {
    // Whole-byte samples in the machine's order, as libtiff's writer takes them.
    std::memcpy(row.data() + index * (bits / 8), &value, static_cast<size_t>(bits / 8));
    return;
  }
  for (int b = 0; b < bits; ++b) {
    const uint64_t bit = index * static_cast<uint64_t>(bits) + static_cast<uint64_t>(b);
    if ((value >> (bits - 1 - b)) & 1) row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (0x80 >> (bit % 8)));
  }
}

// The expected colour of (x, y), as 0xRRGGBB.
uint32_t Expected(const Layout& layout, int x, int y, double low, double high) {
  int v[4] = {0, 0, 0, 0};
  for (int c = 0; c < layout.colours; ++c) {
    if (layout.format == SAMPLEFORMAT_IEEEFP) {
      v[c] = static_cast<int>(std::lround((FloatValue(layout, x, y, c) - low) / (high - low) * 255));
    } else if (layout.bits >= 8) {
      // Deeper samples show their top 8 bits, shallower ones spread over 0-255.
      v[c] = static_cast<int>(Level(layout, x, y, c) >> (layout.bits - 8));
    } else {
      v[c] = static_cast<int>(Level(layout, x, y, c) * 255 / MaxLevel(layout.bits));
    }
  }
  auto rgb = [](int r, int g, int b) { return static_cast<uint32_t>((r << 16) | (g << 8) | b); };
  switch (layout.photometric) {
    case PHOTOMETRIC_MINISBLACK:
      return rgb(v[0], v[0], v[0]);
    case PHOTOMETRIC_MINISWHITE:
      return rgb(255 - v[0], 255 - v[0], 255 - v[0]);
    case PHOTOMETRIC_PALETTE: {
      const auto index = static_cast<int>(Level(layout, x, y, 0));
      return rgb(index & 0xFF, 255 - (index & 0xFF), (index & 0xFF) / 2);
    }
    case PHOTOMETRIC_SEPARATED:
      return rgb((255 - v[0]) * (255 - v[3]) / 255, (255 - v[1]) * (255 - v[3]) / 255,
                 (255 - v[2]) * (255 - v[3]) / 255);
    case PHOTOMETRIC_CIELAB: {
      // a* = b* = 0 is neutral grey; L* gives the luminance (0 to 100), shown on libtiff's sRGB display: a
      // black level of 1 and a gamma of 2.4.
      const double lightness = v[0] * 100.0 / 255.0;
      const double luminance = lightness > 8 ? 100 * std::pow((lightness + 16) / 116, 3) : lightness * 100 / 903.3;
      // libtiff looks the display value up in a table of 1500 steps.
      const double step = std::floor(std::max(0.0, (luminance - 1) / 99) * 1500);
      const int grey = static_cast<int>(255 * std::pow(step / 1500, 1 / 2.4));
      return rgb(grey, grey, grey);
    }
    default:
      return rgb(v[0], v[1], v[2]);
  }
}

// Writes the layout as a one-page TIFF (more pages with `pages`) and returns the file's bytes.
std::vector<uint8_t> WriteTiff(const std::vector<Layout>& pages) {
  char path[] = "/tmp/tessaly-layout-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  TIFF* tif = TIFFOpen(path, "w");
  if (tif == nullptr) return {};
  bool ok = true;
  for (const Layout& layout : pages) {
    const uint16_t samples = static_cast<uint16_t>(layout.colours + (layout.alpha ? 1 : 0));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    if (layout.format != SAMPLEFORMAT_UINT) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, layout.predictor);
    if (layout.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (layout.photometric == PHOTOMETRIC_CIELAB) {
      float d65[2] = {0.3127F, 0.3290F};  // the sRGB white, so that a* = b* = 0 shows neutral
      TIFFSetField(tif, TIFFTAG_WHITEPOINT, d65);
    }
    if (layout.alpha) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &layout.extraKind);
    if (layout.compression == COMPRESSION_JPEG && layout.photometric == PHOTOMETRIC_YCBCR) {
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    std::vector<uint16_t> map;
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
      const size_t entries = size_t{1} << layout.bits;
      map.resize(entries * 3);
      for (size_t i = 0; i < entries; ++i) {
        map[i] = static_cast<uint16_t>((i & 0xFF) * 257);
        map[entries + i] = static_cast<uint16_t>((255 - (i & 0xFF)) * 257);
        map[2 * entries + i] = static_cast<uint16_t>(((i & 0xFF) / 2) * 257);
      }
      TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
    }
    if (layout.tile != 0) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, layout.tile);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, layout.tile);
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    }
    // The whole picture, plane by plane, in rows of the full width.
    const int planes = layout.separate ? samples : 1;
    const int perPlane = layout.separate ? 1 : samples;
    const size_t rowBytes = (static_cast<size_t>(kWidth) * perPlane * layout.bits + 7) / 8;
    for (int plane = 0; plane < planes; ++plane) {
      std::vector<std::vector<uint8_t>> rows(kHeight, std::vector<uint8_t>(rowBytes + 8, 0));
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          for (int s = 0; s < perPlane; ++s) {
            const int channel = layout.separate ? plane : s;
            PutSample(rows[y], static_cast<uint64_t>(x) * perPlane + static_cast<uint64_t>(s), layout.bits,
                      StoredSample(layout, static_cast<int>(x), static_cast<int>(y), channel));
          }
        }
      }
      if (layout.tile == 0) {
        for (uint32_t y = 0; y < kHeight && ok; y += layout.rowsPerStrip) {
          std::vector<uint8_t> strip;
          for (uint32_t r = y; r < std::min(kHeight, y + layout.rowsPerStrip); ++r) {
            strip.insert(strip.end(), rows[r].begin(), rows[r].begin() + static_cast<long>(rowBytes));
          }
          ok = TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y, static_cast<uint16_t>(plane)), strip.data(),
                                     static_cast<tmsize_t>(strip.size())) >= 0;
        }
        continue;
      }
      const size_t tileRowBytes = static_cast<size_t>(layout.tile) * perPlane * layout.bits / 8;
      for (uint32_t y = 0; y < kHeight && ok; y += layout.tile) {
        for (uint32_t x = 0; x < kWidth && ok; x += layout.tile) {
          std::vector<uint8_t> tile(tileRowBytes * layout.tile, 0);
          const size_t offset = static_cast<size_t>(x) * perPlane * layout.bits / 8;
          for (uint32_t r = 0; r < layout.tile && y + r < kHeight; ++r) {
            std::memcpy(tile.data() + r * tileRowBytes, rows[y + r].data() + offset,
                        std::min(tileRowBytes, rowBytes - offset));
          }
          ok = TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, static_cast<uint16_t>(plane)), tile.data(),
                                    static_cast<tmsize_t>(tile.size())) >= 0;
        }
      }
    }
    ok = ok && TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  std::vector<uint8_t> bytes = ok ? readers_test::ReadFileBytes(path) : std::vector<uint8_t>{};
  std::remove(path);
  return bytes;
}

// Compares every pixel of frame `frame` with the layout's expected colours.
void ExpectLayout(const std::vector<uint8_t>& file, const Layout& layout, int32_t frame = 0) {
  ASSERT_FALSE(file.empty()) << "libtiff could not write the fixture";
  const auto decoded = readers_test::Decode(DecodeTiff, file, frame);
  ASSERT_TRUE(decoded.ok) << LastDecodeError();
  ASSERT_EQ(decoded.dib.Width(), static_cast<int>(kWidth));
  ASSERT_EQ(decoded.dib.Height(), static_cast<int>(kHeight));
  double low = 0, high = 1;
  if (layout.outOfRange) {
    low = high = FloatValue(layout, 0, 0, 0);
    for (int y = 0; y < static_cast<int>(kHeight); ++y) {
      for (int x = 0; x < static_cast<int>(kWidth); ++x) {
        for (int c = 0; c < layout.colours; ++c) {
          low = std::min(low, FloatValue(layout, x, y, c));
          high = std::max(high, FloatValue(layout, x, y, c));
        }
      }
    }
  }
  int wrong = 0;
  long totalDifference = 0;
  for (int y = 0; y < static_cast<int>(kHeight); ++y) {
    for (int x = 0; x < static_cast<int>(kWidth); ++x) {
      const uint32_t got = PixelRgb(decoded.dib, x, y);
      const uint32_t want = Expected(layout, x, y, low, high);
      for (int shift = 0; shift <= 16; shift += 8) {
        const int difference = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
        totalDifference += std::abs(difference);
        if (!layout.lossy && std::abs(difference) > layout.tolerance && ++wrong <= 3) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << got << ", want " << want;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The fixture's sharp colour edges (its samples wrap around) cost lossy codecs and subsampled chroma some
  // detail, never the picture.
  if (layout.lossy) {
    EXPECT_LT(totalDifference / (3 * kWidth * kHeight), 24);  // a wrong or garbled picture is far above
  }
}

std::vector<Layout> AllLayouts() {
  std::vector<Layout> layouts;
  auto add = [&](Layout layout) { layouts.push_back(layout); };
  // Unsigned RGB at every depth from 1 to 16 bits, and 24, 32 and 64, contiguous and separate, strips and tiles.
  for (uint16_t bits : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 32, 64}) {
    for (bool separate : {false, true}) {
      for (uint32_t tile : {0u, 16u}) {
        Layout l;
        l.name = "RGB " + std::to_string(bits) + "-bit" + (separate ? " separate" : "") + (tile ? " tiled" : "");
        l.bits = bits;
        l.separate = separate;
        l.tile = tile;
        add(l);
      }
    }
  }
  // Grey at every depth, min-is-black and min-is-white, strips and tiles.
  for (uint16_t bits : {1, 2, 4, 6, 8, 12, 16, 32}) {
    for (uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
      for (uint32_t tile : {0u, 16u}) {
        Layout l;
        l.name = std::string(photometric == PHOTOMETRIC_MINISBLACK ? "min-is-black " : "min-is-white ") +
                 std::to_string(bits) + "-bit" + (tile ? " tiled" : "");
        l.bits = bits;
        l.photometric = photometric;
        l.colours = 1;
        l.tile = tile;
        add(l);
      }
    }
  }
  // Signed integers.
  for (uint16_t bits : {8, 16, 32}) {
    for (uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_RGB}) {
      Layout l;
      l.name = "signed " + std::to_string(bits) + "-bit " + (photometric == PHOTOMETRIC_RGB ? "RGB" : "grey");
      l.bits = bits;
      l.format = SAMPLEFORMAT_INT;
      l.photometric = photometric;
      l.colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
      add(l);
    }
  }
  // Floating point, inside and outside 0 to 1, with and without alpha, tiles, the floating point predictor.
  for (uint16_t bits : {16, 24, 32, 64}) {
    for (bool outOfRange : {false, true}) {
      Layout l;
      l.name = "float " + std::to_string(bits) + "-bit RGBA" + (outOfRange ? " outside 0 to 1" : "");
      l.bits = bits;
      l.format = SAMPLEFORMAT_IEEEFP;
      l.alpha = true;
      l.outOfRange = outOfRange;
      l.tolerance = 1;
      add(l);
    }
  }
  {
    Layout l;
    l.name = "float 32-bit grey tiled, Deflate with the floating point predictor";
    l.bits = 32;
    l.format = SAMPLEFORMAT_IEEEFP;
    l.photometric = PHOTOMETRIC_MINISBLACK;
    l.colours = 1;
    l.tile = 16;
    l.compression = COMPRESSION_ADOBE_DEFLATE;
    l.predictor = PREDICTOR_FLOATINGPOINT;
    l.tolerance = 1;
    add(l);
    l.name = "float 16-bit RGBA Deflate separate";
    l.bits = 16;
    l.colours = 3;
    l.alpha = true;
    l.separate = true;
    l.tile = 0;
    l.predictor = 1;
    add(l);
  }
  // Palettes of 1 to 8 bits (and 16), with an extra sample, tiled.
  for (uint16_t bits : {1, 2, 3, 4, 5, 6, 7, 8, 16}) {
    Layout l;
    l.name = "palette " + std::to_string(bits) + "-bit";
    l.bits = bits;
    l.photometric = PHOTOMETRIC_PALETTE;
    l.colours = 1;
    add(l);
  }
  {
    Layout l;
    l.name = "palette 4-bit with alpha, tiled";
    l.bits = 4;
    l.photometric = PHOTOMETRIC_PALETTE;
    l.colours = 1;
    l.alpha = true;
    l.tile = 16;
    add(l);
  }
  // Extra samples: associated, unassociated and unspecified, on pages the RGBA reader refuses.
  for (uint16_t kind : {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}) {
    Layout l;
    l.name = "RGB 4-bit with extra sample kind " + std::to_string(kind);
    l.bits = 4;
    l.alpha = true;
    l.extraKind = kind;
    add(l);
    l.name = "grey 2-bit with extra sample kind " + std::to_string(kind);
    l.bits = 2;
    l.photometric = PHOTOMETRIC_MINISBLACK;
    l.colours = 1;
    add(l);
  }
  // CMYK ink.
  for (uint16_t bits : {8, 16, 4}) {
    for (bool separate : {false, true}) {
      Layout l;
      l.name = "CMYK " + std::to_string(bits) + "-bit" + (separate ? " separate" : "");
      l.bits = bits;
      l.photometric = PHOTOMETRIC_SEPARATED;
      l.colours = 4;
      l.separate = separate;
      add(l);
    }
  }
  // CIE L*a*b*: neutral greys (a* = b* = 0), 8 and 16 bits.
  for (uint16_t bits : {8, 16}) {
    Layout l;
    l.name = "CIE L*a*b* " + std::to_string(bits) + "-bit";
    l.bits = bits;
    l.photometric = PHOTOMETRIC_CIELAB;
    l.colours = 3;
    l.tolerance = 3;
    add(l);
  }
  // Every compression this libtiff can write, on an RGB page and on a 16-bit grey tiled one.
  for (uint16_t compression : {COMPRESSION_LZW, COMPRESSION_PACKBITS, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_DEFLATE,
                               COMPRESSION_LZMA, COMPRESSION_ZSTD, COMPRESSION_WEBP, COMPRESSION_JPEG,
                               COMPRESSION_LERC}) {
    if (!TIFFIsCODECConfigured(compression)) continue;
    const bool lossy = compression == COMPRESSION_JPEG || compression == COMPRESSION_WEBP;
    Layout l;
    l.name = "RGB 8-bit compression " + std::to_string(compression);
    l.compression = compression;
    l.rowsPerStrip = compression == COMPRESSION_JPEG ? 16 : 5;  // JPEG strips hold whole blocks
    l.lossy = lossy;
    add(l);
    if (lossy) continue;
    l.name = "grey 16-bit tiled compression " + std::to_string(compression);
    l.bits = 16;
    l.photometric = PHOTOMETRIC_MINISBLACK;
    l.colours = 1;
    l.tile = 16;
    const bool predicts = compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
                          compression == COMPRESSION_DEFLATE || compression == COMPRESSION_LZMA ||
                          compression == COMPRESSION_ZSTD;
    l.predictor = predicts ? PREDICTOR_HORIZONTAL : 1;
    add(l);
  }
  {
    Layout l;
    l.name = "YCbCr JPEG";
    l.photometric = PHOTOMETRIC_YCBCR;
    l.compression = COMPRESSION_JPEG;
    l.rowsPerStrip = 16;
    l.lossy = true;
    add(l);
  }
  return layouts;
}

TEST(TiffLayouts, EveryLayoutDecodesToItsColours) {
  for (const Layout& layout : AllLayouts()) {
    SCOPED_TRACE(layout.name);
    ExpectLayout(WriteTiff({layout}), layout);
  }
}

// The test suites' troublesome multi-page files: an icon set whose pages go from 8-bit RGB with alpha down to
// 2-bit grey with alpha, and a float page before a JPEG one. The count is right and every page decodes.
TEST(TiffLayouts, MultiPageFilesWithUnusualFirstPagesCountAndDecodeEveryPage) {
  Layout rgba8;
  rgba8.name = "RGB 8-bit with associated alpha";
  rgba8.alpha = true;
  Layout rgba4 = rgba8;
  rgba4.bits = 4;
  Layout greyAlpha2 = rgba8;
  greyAlpha2.bits = 2;
  greyAlpha2.photometric = PHOTOMETRIC_MINISBLACK;
  greyAlpha2.colours = 1;
  Layout float16;
  float16.bits = 16;
  float16.format = SAMPLEFORMAT_IEEEFP;
  float16.alpha = true;
  float16.compression = COMPRESSION_ADOBE_DEFLATE;
  float16.tolerance = 1;
  Layout jpeg;
  jpeg.photometric = PHOTOMETRIC_YCBCR;
  jpeg.compression = COMPRESSION_JPEG;
  jpeg.rowsPerStrip = 16;
  jpeg.lossy = true;
  Layout signed16;
  signed16.bits = 16;
  signed16.format = SAMPLEFORMAT_INT;
  signed16.photometric = PHOTOMETRIC_MINISBLACK;
  signed16.colours = 1;

  const std::vector<std::vector<Layout>> files = {
      {rgba8, rgba4, greyAlpha2},
      {float16, jpeg},
      {signed16, greyAlpha2, float16},
  };
  for (const auto& pages : files) {
    const std::vector<uint8_t> file = WriteTiff(pages);
    for (size_t page = 0; page < pages.size(); ++page) {
      SCOPED_TRACE("page " + std::to_string(page + 1) + " of " + std::to_string(pages.size()));
      ExpectLayout(file, pages[page], static_cast<int32_t>(page));
      EXPECT_EQ(readers_test::Decode(DecodeTiff, file, static_cast<int32_t>(page)).info.frameCount,
                static_cast<int32_t>(pages.size()));
    }
  }
}

// A page that cannot be read fails and says why, in libtiff's words where libtiff gave any; a later success
// clears the reason.
TEST(TiffLayouts, AFailingPageKeepsTheReason) {
  Layout good;
  Layout complex = good;
  complex.format = SAMPLEFORMAT_COMPLEXINT;
  complex.bits = 16;
  complex.photometric = PHOTOMETRIC_MINISBLACK;
  complex.colours = 1;
  const std::vector<uint8_t> file = WriteTiff({good, complex});
  ASSERT_FALSE(file.empty());
  SetLastDecodeError("stale");
  EXPECT_FALSE(readers_test::Decode(DecodeTiff, file, 1).ok);
  EXPECT_NE(LastDecodeError().find("page 2"), std::string::npos) << LastDecodeError();
  EXPECT_NE(LastDecodeError().find("complex"), std::string::npos) << LastDecodeError();
  EXPECT_TRUE(readers_test::Decode(DecodeTiff, file, 0).ok);
  EXPECT_EQ(LastDecodeError(), "");

  // A spoiled LZW strip: libtiff's own message is kept.
  Layout lzw = good;
  lzw.compression = COMPRESSION_LZW;
  lzw.bits = 4;
  std::vector<uint8_t> cut = WriteTiff({lzw});
  ASSERT_FALSE(cut.empty());
  // The strips come first in libtiff's files; spoiling them leaves the directory intact.
  std::fill(cut.begin() + 8, cut.begin() + 60, 0xFF);
  EXPECT_FALSE(readers_test::Decode(DecodeTiff, cut, 0).ok);
  EXPECT_NE(LastDecodeError().find("page 1: strip 0 cannot be read: "), std::string::npos) << LastDecodeError();

  // Not a TIFF at all: the TIFF decoder has nothing to say and leaves the reason alone.
  SetLastDecodeError("earlier");
  const std::vector<uint8_t> png = image_fixtures::PngFile(image_fixtures::PngSpec{});
  EXPECT_FALSE(readers_test::Decode(DecodeTiff, png, 0).ok);
  EXPECT_EQ(LastDecodeError(), "earlier");
}

// A page too large to hold decoded is streamed a band at a time; its rows must be the decoded page's. Every
// layout libtiff's RGBA reader or the index reader takes streams; those only the sample reader reads say why
// they cannot.
TEST(TiffLayouts, EveryLayoutStreamsTheRowsItDecodesToOrSaysWhyNot) {
  int streamedLayouts = 0;
  for (const Layout& layout : AllLayouts()) {
    SCOPED_TRACE(layout.name);
    const std::vector<uint8_t> file = WriteTiff({layout, layout});
    ASSERT_FALSE(file.empty());
    const auto decoded = readers_test::Decode(DecodeTiff, file, 1);
    ASSERT_TRUE(decoded.ok) << LastDecodeError();
    const row_stream_test::Streamed streamed = row_stream_test::Stream(StreamTiff, file, 1);
    if (!streamed.ok) {
      EXPECT_NE(streamed.reason, "");
      continue;
    }
    ++streamedLayouts;
    EXPECT_EQ(row_stream_test::Difference(streamed.dib, decoded.dib), "");
    EXPECT_EQ(streamed.info.frameCount, 2);
    EXPECT_EQ(streamed.info.dpiX, decoded.info.dpiX);
  }
  EXPECT_GT(streamedLayouts, 0);
}

// Rows mirrored left to right by the Orientation tag are mirrored in each band; a page stored bottom row first
// cannot be streamed top row first and says so.
TEST(TiffLayouts, StreamingFollowsTheOrientationOrSaysWhyNot) {
  const struct {
    uint16_t orientation;
    uint16_t bitsPerSample;
    uint16_t samplesPerPixel;
    bool streams;
  } kCases[] = {
      {ORIENTATION_TOPLEFT, 1, 1, true},   {ORIENTATION_TOPRIGHT, 1, 1, true}, {ORIENTATION_TOPRIGHT, 4, 1, true},
      {ORIENTATION_TOPRIGHT, 8, 3, true},  {ORIENTATION_BOTLEFT, 8, 1, false}, {ORIENTATION_BOTRIGHT, 8, 3, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation) + ", " + std::to_string(c.bitsPerSample) + " x " +
                 std::to_string(c.samplesPerPixel));
    image_fixtures::TiffPage page;
    page.width = 21;
    page.height = 11;
    page.bitsPerSample = c.bitsPerSample;
    page.samplesPerPixel = c.samplesPerPixel;
    page.photometric = c.samplesPerPixel == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    page.orientation = c.orientation;
    page.rowsPerStrip = 4;
    const std::vector<uint8_t> file = image_fixtures::TiffFile({page});
    const row_stream_test::Streamed streamed = row_stream_test::Stream(StreamTiff, file);
    EXPECT_EQ(streamed.ok, c.streams) << streamed.reason;
    if (!c.streams) {
      EXPECT_NE(streamed.reason.find("bottom row first"), std::string::npos) << streamed.reason;
      continue;
    }
    const auto decoded = readers_test::Decode(DecodeTiff, file);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(row_stream_test::Difference(streamed.dib, decoded.dib), "");
    EXPECT_EQ(streamed.bands, (std::vector<uint32_t>{4, 4, 3}));
  }
}

// Over the size limit a page is refused with its size and the limit, never as damaged.
TEST(TiffLayouts, APageOverTheLimitsSaysItsSizeAndTheLimit) {
  image_fixtures::TiffPage page;
  page.width = 8;
  page.height = 8;
  std::vector<uint8_t> file = image_fixtures::TiffFile({page});
  // Rewrite the size fields to 70000 x 70000 grey pixels: past the limit of a decoded frame and of a
  // streamed one.
  ASSERT_EQ(file[0], 'I');
  const uint32_t directory = file[4] | (file[5] << 8) | (file[6] << 16) | (static_cast<uint32_t>(file[7]) << 24);
  const uint16_t entries = static_cast<uint16_t>(file[directory] | (file[directory + 1] << 8));
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t* entry = file.data() + directory + 2 + 12 * i;
    const uint16_t tag = static_cast<uint16_t>(entry[0] | (entry[1] << 8));
    if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH) continue;
    const uint32_t value = 70000;
    entry[2] = TIFF_LONG, entry[3] = 0;  // one value, held in the entry whatever its type
    for (int b = 0; b < 4; ++b) entry[8 + b] = static_cast<uint8_t>(value >> (8 * b));
  }
  EXPECT_FALSE(readers_test::Decode(DecodeTiff, file).ok);
  EXPECT_NE(LastDecodeError().find("70000 x 70000 pixels at 8 bits"), std::string::npos) << LastDecodeError();
  EXPECT_NE(LastDecodeError().find("over the limit of " + std::to_string(kMaxFrameBytes)), std::string::npos);
  const row_stream_test::Streamed streamed = row_stream_test::Stream(StreamTiff, file);
  EXPECT_FALSE(streamed.ok);
  EXPECT_NE(streamed.reason.find("over the limit of " + std::to_string(kMaxStreamedFrameBytes)), std::string::npos)
      << streamed.reason;
}

}  // namespace
}  // namespace imaging
