/*
 * Tests ImageSource, which loads one frame of an image from a file or a memory buffer, reports its
 * pixel size, resolution and frame count, and stretch-draws it onto a device context; it also
 * tests the LowerExtension and FormatFromExtension helpers. Global operator new and delete are
 * replaced so that every allocation passes through Track, which lets a test reset largestRequest
 * and then check that a refused or banded load never asked for a large block. Builders write small
 * BMP, PCX, TIFF and PNG files byte by byte, including some that the libraries' own writers cannot
 * produce. SelectFrame is called before LoadFile or LoadMemory because the chosen frame is read at
 * load time, and a source's frame count and resolution carry over from one load to the next.
 */
#include "render/image_source.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "tests/imaging/image_fixtures.h"
#include "tests/imaging/readers_fixtures.h"
#include "tests/support/print_capture.h"
#include "tests/support/temp_dir.h"
#include "winapi/gdi/gdi.h"

// The largest single block asked of operator new since the last reset, so a test can tell that a refused
// header allocated nothing of the size it claimed.
namespace {
// Relaxed atomic operations are enough because only the maximum value matters, not the order in
// which allocations happen.
std::atomic<size_t> largestRequest{0};
void Track(size_t size) {
  size_t seen = largestRequest.load(std::memory_order_relaxed);
  // If the exchange fails, seen is reloaded with the stored value and the loop retries. For
  // example, if seen is 10 and size is 50, it stores 50; if another thread has already stored 80,
  // the loop stops because 50 is not above 80.
  while (size > seen && !largestRequest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}
}  // namespace

// GCC cannot see that the replaced new and delete below pair malloc with free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Every request is tracked, including zero-size ones. A zero-size request asks malloc for one byte
// so that a usable pointer comes back, and a failed malloc throws bad_alloc as throwing new must.
void* operator new(size_t size) {
  Track(size);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// This non-throwing form returns malloc's null on failure instead of throwing.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  Track(size);
  return std::malloc(size == 0 ? 1 : size);
}
// The array forms forward to the scalar forms, so array allocations are tracked too.
void* operator new[](size_t size) { return operator new(size); }
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Every delete form frees memory, matching the malloc calls above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace render {
namespace {

using image_fixtures::GifFile;
using image_fixtures::GifSpec;
using image_fixtures::JpegFile;
using image_fixtures::JpegSpec;
using image_fixtures::PngFile;
using image_fixtures::PngPhys;
using image_fixtures::PngSpec;
using image_fixtures::TiffFile;
using image_fixtures::TiffPage;
using Bytes = std::vector<uint8_t>;

// A failed write is recorded as a non-fatal test failure, and the path is still returned so the
// caller carries on.
std::string Write(const testsupport::TempDir& dir, const std::string& name, const Bytes& bytes) {
  const std::string path = dir.File(name);
  EXPECT_TRUE(testsupport::WriteWholeFile(path, std::string(bytes.begin(), bytes.end())));
  return path;
}

// A 1-bit PCX with the given resolution fields: 128-byte header, then RLE rows.
Bytes PcxFile(int width, int height, int dpiX, int dpiY) {
  // Bytes per line are rounded up to an even count. A width of 8 gives (23 / 16) * 2 = 2, and a
  // width of 17 gives 4.
  const int bytesPerLine = ((width + 15) / 16) * 2;
  readers_test::Bytes b;
  // Manufacturer, version, encoding and bits per pixel come first, then the window as inclusive
  // min/max corners, hence width - 1 and height - 1.
  b.U8(10).U8(5).U8(1).U8(1).Le16(0).Le16(0).Le16(static_cast<unsigned>(width - 1)).Le16(static_cast<unsigned>(height - 1));
  // The resolution fields are stored exactly as given, so a 0 reaches the reader unchanged.
  b.Le16(static_cast<unsigned>(dpiX)).Le16(static_cast<unsigned>(dpiY));
  // This writes the 48-byte header palette, a reserved byte, one colour plane, the bytes per line
  // and the palette-info word.
  b.Fill(48, 0).U8(0).U8(1).Le16(static_cast<unsigned>(bytesPerLine)).Le16(1);
  // The header is zero-padded to its fixed 128 bytes before the row data.
  b.Fill(128 - b.Size(), 0);
  // Under PCX run-length encoding, a byte below 0xC0 stands for itself, so each 0x55 is one
  // literal byte of 1-bit pixels.
  for (int y = 0; y < height; ++y) b.Fill(static_cast<size_t>(bytesPerLine), 0x55);
  return b.v;
}

// Resolution tags of one page of HandMadeTiff, in dots per inch; an empty one is left out of the directory.
struct TiffResolutionTags {
  std::optional<uint32_t> x;
  std::optional<uint32_t> y;
};

// 1 x 1 grey pages, one directory each, written by hand: libtiff's writer stores both resolution tags as soon as
// either is set, so it cannot make a page with one of them.
Bytes HandMadeTiff(const std::vector<TiffResolutionTags>& pages) {
  readers_test::Bytes b;
  // This is a little-endian TIFF header: the magic number 42, then the first directory at offset
  // 8, directly after the header.
  b.Text("II").Le16(42).Le32(8);
  for (size_t i = 0; i < pages.size(); ++i) {
    const TiffResolutionTags& page = pages[i];
    // Eight entries are always written, plus one for each resolution tag the page has.
    const uint32_t entries = 8 + (page.x ? 1 : 0) + (page.y ? 1 : 0);
    const auto ifd = static_cast<uint32_t>(b.Size());
    // A directory is a 2-byte count, 12 bytes per entry and a 4-byte next offset, and the
    // out-of-line values follow it. For a first page with both tags: ifd 8, entries 10, afterIfd 8
    // + 2 + 120 + 4 = 134, xAt 134, yAt 142, pixelAt 150, next 152.
    const uint32_t afterIfd = ifd + 2 + 12 * entries + 4;
    const uint32_t xAt = afterIfd;
    const uint32_t yAt = afterIfd + (page.x ? 8 : 0);
    const uint32_t pixelAt = yAt + (page.y ? 8 : 0);
    const uint32_t next = i + 1 < pages.size() ? pixelAt + 2 : 0;  // the pixel byte, padded to a word
    // A SHORT entry (type 3, count 1) holds its value in the first half of the 4-byte value field,
    // zero-padded after it.
    auto shortEntry = [&](unsigned tag, unsigned value) { b.Le16(tag).Le16(3).Le32(1).Le16(value).Le16(0); };
    b.Le16(entries);
    // The tags are written in ascending order, as TIFF directories require: width, height, bits
    // per sample 8, photometric 1, then strip offset, samples, rows per strip and strip byte
    // count. Placing 282 and 283 after 279 keeps that order.
    shortEntry(256, 1);
    shortEntry(257, 1);
    shortEntry(258, 8);
    shortEntry(262, 1);
    b.Le16(273).Le16(4).Le32(1).Le32(pixelAt);
    shortEntry(277, 1);
    shortEntry(278, 1);
    b.Le16(279).Le16(4).Le32(1).Le32(1);
    // A RATIONAL (type 5) takes 8 bytes, too many for the entry, so the entry holds the offset of
    // the value that follows the directory.
    if (page.x) b.Le16(282).Le16(5).Le32(1).Le32(xAt);
    if (page.y) b.Le16(283).Le16(5).Le32(1).Le32(yAt);
    b.Le32(next);
    // Each resolution is written as numerator dpi over denominator 1. No ResolutionUnit tag is
    // written, so TIFF's default unit of inches applies.
    if (page.x) b.Le32(*page.x).Le32(1);
    if (page.y) b.Le32(*page.y).Le32(1);
    // This writes the single grey pixel byte, then one pad byte that keeps the next directory on a
    // word boundary.
    b.U8(0x80).U8(0);
  }
  return b.v;
}

Bytes BmpFile(int width, int height, int32_t ppmX, int32_t ppmY) {
  // BMP rows are padded to 4 bytes: a width of 2 gives 6 bytes per row, rounded up to 8.
  const std::vector<uint8_t> pixels(static_cast<size_t>(((width * 3 + 3) / 4) * 4 * height), 0x80);
  // The pixels-per-metre values go straight into the info header. In the resolution test, 11811
  // per metre comes out as 300 dpi.
  return readers_test::BmpFile(readers_test::InfoHeader(width, height, 24, 0, ppmX, ppmY), {}, pixels);
}

// The extension is taken after the last dot of the last path component, with either separator;
// only ASCII A-Z are lowered, and bytes of multi-byte characters pass through unchanged.
TEST(LowerExtension, SplitsTheLastComponentAndLowersAToZ) {
  struct Case {
    const char* name;
    const char* path;
    const char* extension;
  };
  const Case kCases[] = {
      {"windows path", "C:\\in\\Scan.TIF", "tif"},
      {"dot in a directory only", "C:\\in.d\\scan", ""},
      {"slash separators", "/data/photo.JPEG", "jpeg"},
      {"dot in a directory, slash", "/data.v2/scan", ""},
      {"last dot wins", "archive.tar.GZ", "gz"},
      {"no dot", "README", ""},
      {"trailing dot", "name.", ""},
      {"leading dot", ".PNG", "png"},
      {"only A-Z are lowered", "x.\xC3\x84" "Bc_1", "\xC3\x84" "bc_1"},
      {"empty path", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LowerExtension(c.path), c.extension);
  }
  // A 400-character extension comes back as the first 255 characters, lowered, so the result is
  // capped at 255.
  EXPECT_EQ(LowerExtension("a." + std::string(400, 'X')), std::string(255, 'x'));
}

// The lookup is exact: "TIF" and ".png" are unknown, so callers must lower the extension and strip
// the dot first. pbm, dng and jpe are absent even though their neighbours are present.
TEST(FormatFromExtension, FollowsTheExtensionTable) {
  struct Case {
    const char* extension;
    ImageFormat format;
  };
  const Case kCases[] = {
      {"bmp", ImageFormat::Bmp},  {"jpg", ImageFormat::Jpeg},  {"jpeg", ImageFormat::Jpeg}, {"gif", ImageFormat::Gif},
      {"png", ImageFormat::Png},  {"mng", ImageFormat::Mng},   {"jng", ImageFormat::Mng},   {"ico", ImageFormat::Ico},
      {"tiff", ImageFormat::Tiff}, {"tif", ImageFormat::Tiff}, {"tga", ImageFormat::Tga},   {"pcx", ImageFormat::Pcx},
      {"wbmp", ImageFormat::Wbmp}, {"wmf", ImageFormat::Wmf},  {"emf", ImageFormat::Wmf},   {"jp2", ImageFormat::Jp2},
      {"j2k", ImageFormat::Jp2},  {"jpc", ImageFormat::Jpc},   {"j2c", ImageFormat::Jpc},   {"pgx", ImageFormat::Pgx},
      {"ras", ImageFormat::Ras},  {"pnm", ImageFormat::Pnm},   {"pgm", ImageFormat::Pnm},   {"ppm", ImageFormat::Pnm},
      {"", ImageFormat::Unknown}, {"TIF", ImageFormat::Unknown}, {"pbm", ImageFormat::Unknown},
      {"dng", ImageFormat::Unknown}, {"jpe", ImageFormat::Unknown}, {".png", ImageFormat::Unknown},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(FormatFromExtension(c.extension), c.format);
  }
}

// A source that has loaded nothing reports 96 dpi on both axes, no frames, zero size and a null
// frame.
TEST(ImageSource, FreshSourceState) {
  ImageSource source;
  EXPECT_EQ(source.FrameCount(), 0);
  EXPECT_EQ(source.ResolutionX(), 96);
  EXPECT_EQ(source.ResolutionY(), 96);
  EXPECT_EQ(source.PixelWidth(), 0);
  EXPECT_EQ(source.PixelHeight(), 0);
  EXPECT_EQ(source.Frame(), nullptr);
}

TEST(ImageSource, AMissingFileFailsWithEveryCode) {
  testsupport::TempDir dir;
  const std::string missing = dir.File("missing.png");
  const std::string png = Write(dir, "real.png", PngFile(PngSpec{}));
  // Codes up to 20 include values that are not formats, and each one must still fail cleanly.
  for (uint32_t code = 0; code <= 20; ++code) {
    SCOPED_TRACE(code);
    ImageSource source;
    ASSERT_TRUE(source.LoadFile(png.c_str(), ImageFormat::Png));
    const imaging::Dib* before = source.Frame();
    EXPECT_FALSE(source.LoadFile(missing.c_str(), static_cast<ImageFormat>(code)));
    // The pointer comparison shows that a failed load leaves the earlier frame in place.
    EXPECT_EQ(source.Frame(), before);
    EXPECT_FALSE(source.LoadFile(dir.path().c_str(), static_cast<ImageFormat>(code)));  // a directory
  }
  ImageSource source;
  // A null path and an empty file each fail rather than producing an empty image.
  EXPECT_FALSE(source.LoadFile(nullptr, ImageFormat::Unknown));
  EXPECT_FALSE(source.LoadFile(Write(dir, "empty.jpg", {}).c_str(), ImageFormat::Jpeg));
}

// The format argument is only a first guess: when it does not match, content detection still finds
// the PNG, even for codes that name no format.
TEST(ImageSource, WrongExtensionFallsBackToDetection) {
  testsupport::TempDir dir;
  PngSpec spec;
  spec.width = 5;
  spec.height = 3;
  const std::string photo = Write(dir, "photo.jpg", PngFile(spec));
  struct Case {
    const char* name;
    ImageFormat format;
  };
  const Case kCases[] = {
      {"named as JPEG", ImageFormat::Jpeg},
      {"unknown", ImageFormat::Unknown},
      {"code 16 is not a format", static_cast<ImageFormat>(16)},
      {"code beyond the table", static_cast<ImageFormat>(1000)},
      {"named as TIFF", ImageFormat::Tiff},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ImageSource source;
    ASSERT_TRUE(source.LoadFile(photo.c_str(), c.format));
    EXPECT_EQ(source.PixelWidth(), 5);
    EXPECT_EQ(source.PixelHeight(), 3);
  }
}

TEST(ImageSource, FrameCountFollowsTheFormatsRules) {
  testsupport::TempDir dir;
  std::vector<TiffPage> pages(5);
  for (size_t i = 0; i < pages.size(); ++i) pages[i].width = static_cast<uint32_t>(10 + i);
  const std::string tiff = Write(dir, "five.tif", TiffFile(pages));
  const std::string jpeg = Write(dir, "a.jpg", JpegFile(JpegSpec{}));
  const std::string png = Write(dir, "a.png", PngFile(PngSpec{}));
  const std::string bmp = Write(dir, "a.bmp", BmpFile(4, 4, 2835, 2835));

  // Single-image formats report a frame count of 0, not 1.
  for (const std::string& single : {jpeg, png, bmp}) {
    SCOPED_TRACE(single);
    ImageSource source;
    ASSERT_TRUE(source.LoadFile(single.c_str(), ImageFormat::Unknown));
    EXPECT_EQ(source.FrameCount(), 0);
  }

  // Page conversion's walk: select frame n, load the same file again.
  ImageSource source;
  for (int32_t frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    source.SelectFrame(frame);
    // Reloading the same file with each selected frame gives that page, identified by its distinct
    // width 10 + frame.
    ASSERT_TRUE(source.LoadFile(tiff.c_str(), ImageFormat::Tiff));
    EXPECT_EQ(source.FrameCount(), 5);
    EXPECT_EQ(source.PixelWidth(), 10 + frame);
  }
  // A single-image file keeps the count it found; nothing resets it between loads.
  source.SelectFrame(0);
  ASSERT_TRUE(source.LoadFile(png.c_str(), ImageFormat::Png));
  EXPECT_EQ(source.FrameCount(), 5);
}

// Frame 3 of a three-page file, and frame -1, fail both with the TIFF hint and with detection.
// Frame, count, resolution and width all stay as they were after the load of frame 2.
TEST(ImageSource, AFrameOutsideTheFileFailsAndKeepsEverything) {
  testsupport::TempDir dir;
  TiffPage page;
  page.xResolution = 200;
  page.yResolution = 200;
  const std::string tiff = Write(dir, "three.tif", TiffFile({page, page, page}));
  ImageSource source;
  source.SelectFrame(2);
  ASSERT_TRUE(source.LoadFile(tiff.c_str(), ImageFormat::Tiff));
  const imaging::Dib* loaded = source.Frame();
  for (int32_t frame : {3, -1}) {
    SCOPED_TRACE(frame);
    source.SelectFrame(frame);
    EXPECT_FALSE(source.LoadFile(tiff.c_str(), ImageFormat::Tiff));
    EXPECT_FALSE(source.LoadFile(tiff.c_str(), ImageFormat::Unknown));
    EXPECT_EQ(source.Frame(), loaded);
    EXPECT_EQ(source.FrameCount(), 3);
    EXPECT_EQ(source.ResolutionX(), 200);
    EXPECT_EQ(source.PixelWidth(), 8);
  }
}

// Each case's expected values follow from its format's rule. BMP: 11811 pixels per metre becomes
// 300 dpi, and 0 falls back to 96. PNG: 3780 per metre becomes 96, and unit 0 is taken as raw 1:1.
// JFIF: unit 2 with 118 gives 300, and unit 0 with 1:2 scales 96 to 96 and 192. EXIF: 118 per
// centimetre gives 299. PCX: 0 is kept. Fax pages: 200 per centimetre gives 508.
TEST(ImageSource, ResolutionRulesAcrossFormats) {
  testsupport::TempDir dir;
  auto png = [](std::optional<PngPhys> phys) {
    PngSpec spec;
    spec.phys = phys;
    return PngFile(spec);
  };
  auto jfif = [](uint8_t unit, uint16_t x, uint16_t y) {
    JpegSpec spec;
    spec.densityUnit = unit;
    spec.xDensity = x;
    spec.yDensity = y;
    return JpegFile(spec);
  };
  JpegSpec exifSpec;
  exifSpec.jfif = false;
  exifSpec.exif = image_fixtures::ExifResolution{118, 1, 118, 1, 3};
  TiffPage withResolution;
  withResolution.xResolution = 200;
  withResolution.yResolution = 200;
  const TiffPage withoutResolution;
  // Fax pages are described from their headers rather than decoded; the rules must come out the same.
  TiffPage fax = withResolution;
  fax.bitsPerSample = 1;
  fax.photometric = 0;
  fax.compression = 4;
  fax.resolutionUnit = 3;
  TiffPage faxWithout = fax;
  faxWithout.xResolution.reset();
  faxWithout.yResolution.reset();

  // name, file name, bytes, frames loaded in turn into one source, expected resolution after the last load
  struct Case {
    const char* name;
    const char* file;
    Bytes bytes;
    std::vector<int32_t> frames;
    int32_t dpiX;
    int32_t dpiY;
  };
  const Case kCases[] = {
      {"BMP 11811 pixels per metre", "a.bmp", BmpFile(2, 2, 11811, 11811), {0}, 300, 300},
      {"BMP 0 pixels per metre", "b.bmp", BmpFile(2, 2, 0, 0), {0}, 96, 96},
      {"PNG 3780 pixels per metre", "a.png", png(PngPhys{3780, 3780, 1}), {0}, 96, 96},
      {"PNG without pHYs", "b.png", png(std::nullopt), {0}, 96, 96},
      {"PNG unit 0, 1:1", "c.png", png(PngPhys{1, 1, 0}), {0}, 1, 1},
      {"JFIF unit 2, density 118", "a.jpg", jfif(2, 118, 118), {0}, 300, 300},
      {"JFIF unit 0, densities 1 and 2", "b.jpg", jfif(0, 1, 2), {0}, 96, 192},
      {"EXIF 118 per centimetre", "c.jpg", JpegFile(exifSpec), {0}, 299, 299},
      {"PCX resolution 0 stays 0", "a.pcx", PcxFile(8, 2, 0, 0), {0}, 0, 0},
      {"PCX resolution as stored", "b.pcx", PcxFile(8, 2, 150, 75), {0}, 150, 75},
      {"TIFF page without resolution keeps the previous page's", "a.tif", TiffFile({withResolution, withoutResolution}),
       {0, 1}, 200, 200},
      {"TIFF page without resolution on a fresh source", "b.tif", TiffFile({withResolution, withoutResolution}), {1},
       96, 96},
      {"fax TIFF pages, 200 per centimetre then none", "c.tif", TiffFile({fax, faxWithout, fax}), {0, 1}, 508, 508},
      {"fax TIFF page 3 of 3", "d.tif", TiffFile({faxWithout, faxWithout, fax}), {2}, 508, 508},
      {"TIFF later page with only XResolution keeps Y", "one-x-later.tif", HandMadeTiff({{200, 200}, {150, {}}}), {0, 1}, 150,
       200},
      {"TIFF later page with only YResolution keeps X", "one-y-later.tif", HandMadeTiff({{200, 200}, {{}, 150}}), {0, 1}, 200,
       150},
      {"TIFF first page with only XResolution keeps Y", "one-x-first.tif", HandMadeTiff({{150, {}}, {200, 200}}), {1, 0}, 150,
       200},
      {"TIFF first page with only YResolution keeps X", "one-y-first.tif", HandMadeTiff({{{}, 150}, {200, 200}}), {1, 0}, 200,
       150},
      {"TIFF first page with only XResolution on a fresh source", "one-x-fresh.tif", HandMadeTiff({{150, {}}}), {0}, 150, 96},
      {"TIFF page with neither tag keeps both", "neither.tif", HandMadeTiff({{200, 300}, {}}), {0, 1}, 200, 300},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(dir, c.file, c.bytes);
    // The format comes from the file's extension, lowered first, exactly as the table test
    // requires.
    const ImageFormat format = FormatFromExtension(LowerExtension(path));
    // From the file (headers only where a printer may take the data as it is) and from memory (decoded).
    ImageSource source, decoded;
    // Both sources take the same frame sequence, because a page without resolution tags inherits
    // whatever the previous load set.
    for (int32_t frame : c.frames) {
      source.SelectFrame(frame);
      decoded.SelectFrame(frame);
      ASSERT_TRUE(source.LoadFile(path.c_str(), format));
      ASSERT_TRUE(decoded.LoadMemory(c.bytes.data(), c.bytes.size(), format));
    }
    EXPECT_EQ(source.ResolutionX(), c.dpiX);
    EXPECT_EQ(source.ResolutionY(), c.dpiY);
    EXPECT_EQ(decoded.ResolutionX(), c.dpiX);
    EXPECT_EQ(decoded.ResolutionY(), c.dpiY);
    // Header-only reading from a file and full decoding from memory must agree on count and size
    // as well as resolution.
    EXPECT_EQ(source.FrameCount(), decoded.FrameCount());
    EXPECT_EQ(source.PixelWidth(), decoded.PixelWidth());
    EXPECT_EQ(source.PixelHeight(), decoded.PixelHeight());
  }
}

// An icon whose entry is damaged (pointing past the end of the file, or at all-zero data) still has the
// directory's count: the other frames load, and only the damaged one fails, wherever it sits.
TEST(ImageSource, AnIconWithOneDamagedEntryLoadsTheOthers) {
  testsupport::TempDir dir;
  const std::vector<uint8_t> image = readers_test::IconImage(1, 1, 24, {}, {0x30, 0x20, 0x10, 0x00});
  for (const bool pastTheEnd : {true, false}) {
    for (size_t damaged = 0; damaged < 3; ++damaged) {
      SCOPED_TRACE(std::string(pastTheEnd ? "past the end" : "all zero") + ", entry " + std::to_string(damaged));
      Bytes file = readers_test::IconFile({image, image, image});
      // An icon directory is a 6-byte header followed by 16 bytes per entry; the image's 4-byte
      // offset sits at bytes 12 to 15 of the entry.
      const size_t entry = 6 + 16 * damaged;
      if (pastTheEnd) {
        // Setting the top byte of the offset points the entry far past the end of the small file.
        file[entry + 15] = 0x7F;
      } else {
        // Only the low two bytes of the offset are read, which is enough because three tiny images
        // keep every offset below 65536.
        const size_t offset = file[entry + 12] | (file[entry + 13] << 8);
        std::fill(file.begin() + static_cast<std::ptrdiff_t>(offset),
                  file.begin() + static_cast<std::ptrdiff_t>(offset + image.size()), 0);
      }
      const std::string path = Write(dir, "three.ico", file);
      for (const ImageFormat format : {ImageFormat::Ico, ImageFormat::Unknown}) {
        ImageSource source;
        for (int32_t frame = 0; frame < 3; ++frame) {
          source.SelectFrame(frame);
          // Only the damaged frame fails, whether it is found through the Ico hint or through
          // detection.
          EXPECT_EQ(source.LoadFile(path.c_str(), format), static_cast<size_t>(frame) != damaged) << "frame " << frame;
        }
        EXPECT_EQ(source.FrameCount(), 3);
        // The width of 1 comes from the last frame that loaded successfully.
        EXPECT_EQ(source.PixelWidth(), 1);
      }
    }
  }
}

// Headers that ask for 100000 x 100000 pixels (or the largest their fields allow) and carry no pixel data:
// the size rule refuses them before anything of that size is allocated.
TEST(ImageSource, HugeHeadersFailWithoutAllocating) {
  readers_test::Bytes tiff;
  // The IFD has four entries: LONG width and height, photometric 2 and three samples per pixel. It
  // has no strip tags, so there is no pixel data.
  tiff.Text("II").Le16(42).Le32(8).Le16(4);
  tiff.Le16(256).Le16(4).Le32(1).Le32(100000);
  tiff.Le16(257).Le16(4).Le32(1).Le32(100000);
  tiff.Le16(262).Le16(3).Le32(1).Le32(2);
  tiff.Le16(277).Le16(3).Le32(1).Le32(3);
  tiff.Le32(0);
  Bytes png = PngFile(PngSpec{});
  // Cutting to 33 bytes keeps the signature and the IHDR chunk (8 + 4 + 4 + 13 + 4) and drops the
  // image data.
  png.resize(33);
  const uint8_t kSide[4] = {0x00, 0x01, 0x86, 0xA0};
  // Offsets 16 and 20 are IHDR's width and height fields.
  std::copy(kSide, kSide + 4, png.begin() + 16);
  std::copy(kSide, kSide + 4, png.begin() + 20);
  GifSpec gif;
  // The logical screen is set to the largest 16-bit size, with one image holding a single index.
  gif.width = 65535;
  gif.height = 65535;
  gif.globalTable = {{0, 0, 0}, {255, 255, 255}};
  gif.images.push_back({});
  gif.images[0].indices = {1};
  readers_test::Bytes jpeg;
  // This is SOI followed by a baseline SOF0 segment of length 17: 8-bit precision, a height and a
  // width of 65000, and three components.
  jpeg.U8(0xFF).U8(0xD8).U8(0xFF).U8(0xC0).Be16(17).U8(8).Be16(65000).Be16(65000).U8(3);
  // Each component gets an id, 1x1 sampling and quantisation table 0.
  for (int i = 1; i <= 3; ++i) jpeg.U8(i).U8(0x11).U8(0);
  readers_test::Bytes palette8;
  palette8.Le16(65535).Le16(65535).U8(3).Le32(0x01000000).Fill(768, 0);

  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case kCases[] = {
      {"BMP", readers_test::BmpFile(readers_test::InfoHeader(100000, 100000, 24), {}, {})},
      {"TIFF", tiff.v},
      {"PNG", png},
      {"GIF", GifFile(gif)},
      {"JPEG", jpeg.v},
      {"Palette8", palette8.v},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ImageSource source;
    // The counter is reset for each case so that one case's allocations cannot hide another's.
    largestRequest = 0;
    // The Unknown format makes each file reach its reader through content detection alone.
    EXPECT_FALSE(source.LoadMemory(c.bytes.data(), c.bytes.size(), ImageFormat::Unknown));
    // No single request reaches 1 MiB, far below what the claimed dimensions would need.
    EXPECT_LT(largestRequest.load(), size_t{1} << 20);
  }
}

TEST(ImageSource, FailedLoadKeepsTheFrameAndASuccessfulOneReplacesIt) {
  testsupport::TempDir dir;
  PngSpec first;
  first.width = 3;
  PngSpec second;
  second.width = 7;
  const std::string a = Write(dir, "a.png", PngFile(first));
  const std::string b = Write(dir, "b.png", PngFile(second));
  // This file is 100 bytes of filler that no reader accepts, even with the PNG hint.
  const std::string junk = Write(dir, "junk.png", Bytes(100, 0x42));
  ImageSource source;
  ASSERT_TRUE(source.LoadFile(a.c_str(), ImageFormat::Png));
  EXPECT_FALSE(source.LoadFile(junk.c_str(), ImageFormat::Png));
  EXPECT_EQ(source.PixelWidth(), 3);
  ASSERT_TRUE(source.LoadFile(b.c_str(), ImageFormat::Png));
  EXPECT_EQ(source.PixelWidth(), 7);
}

// A recording printer's device context with a document and a page open, all ended when it goes.
struct RecordingPage {
  // MakeRecordingDC stores its driver through the pointer argument, which is how recorder gets
  // filled in.
  explicit RecordingPage(const testsupport::TempDir& dir) : output(dir.File("out.xps")) {
    dc = testsupport::MakeRecordingDC(testsupport::A4Setup(), &recorder);
    DOCINFOA doc{sizeof(DOCINFOA), "doc", output.c_str(), nullptr, 0};
    // open is true only if the DC exists, the document started and the page started; tests assert
    // it before drawing.
    open = dc != nullptr && StartDocA(dc, &doc) > 0 && StartPage(dc) > 0;
  }
  // The page is ended and the document aborted rather than ended, then the DC is deleted. Nothing
  // is done if no DC was made.
  ~RecordingPage() {
    if (dc == nullptr) return;
    EndPage(dc);
    AbortDoc(dc);
    DeleteDC(dc);
  }
  std::string output;
  gdi::RecordingDriver* recorder = nullptr;
  HDC dc = nullptr;
  bool open = false;
};

TEST(ImageSource, StretchDrawDrawsTheWholeFrameUpright) {
  testsupport::TempDir dir;
  PngSpec spec;
  spec.width = 5;
  spec.height = 3;
  spec.colourType = PNG_COLOR_TYPE_PALETTE;
  spec.bitDepth = 4;
  const std::string path = Write(dir, "a.png", PngFile(spec));
  RecordingPage page(dir);
  ASSERT_TRUE(page.open);
  HDC dc = page.dc;
  gdi::RecordingDriver* recorder = page.recorder;

  ImageSource source;
  // Drawing fails when no frame has been loaded.
  EXPECT_FALSE(source.StretchDraw(dc, 0, 0, 10, 10, SRCCOPY));  // nothing loaded yet
  ASSERT_TRUE(source.LoadFile(path.c_str(), ImageFormat::Png));
  // A null DC fails, and the recorder shows that no image reached the device.
  EXPECT_FALSE(source.StretchDraw(nullptr, 0, 0, 10, 10, SRCCOPY));
  EXPECT_TRUE(recorder->Images().empty());
  SetStretchBltMode(dc, HALFTONE);
  EXPECT_TRUE(source.StretchDraw(dc, 100, 200, 500, 300, SRCCOPY));
  // StretchDraw switches the stretch mode from HALFTONE to COLORONCOLOR and leaves it set
  // afterwards.
  EXPECT_EQ(GetStretchBltMode(dc), COLORONCOLOR);
  ASSERT_EQ(recorder->Images().size(), 1u);
  const imaging::Dib& drawn = recorder->Images()[0];
  const imaging::Dib& frame = *source.Frame();
  ASSERT_EQ(drawn.Width(), 5);
  ASSERT_EQ(drawn.Height(), 3);
  for (int y = 0; y < 3; ++y) {
    // Pixel-by-pixel equality with the loaded frame shows the rows were sent upright, not flipped.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(readers_test::PixelRgb(drawn, x, y), readers_test::PixelRgb(frame, x, y));
  }
  // The unit square goes to 500 x 300 dots at (100, 200).
  EXPECT_NE(recorder->Text().find("matrix=[500.000 0.000 0.000 300.000 100.000 200.000]"), std::string::npos)
      << recorder->Text();
  // A zero extent draws nothing, yet the call reports that a frame was there to draw.
  EXPECT_TRUE(source.StretchDraw(dc, 0, 0, 0, 300, SRCCOPY));
  EXPECT_EQ(recorder->Images().size(), 1u);
}

// A grey PNG whose rows hold more than the size limit: row y is the level y % 251 (as an 8-bit grey image).
// Written a row at a time, so the test never holds the picture either. With `cut`, the image data stops half
// way and the file ends there.
Bytes LargeGreyPng(uint32_t width, uint32_t height, bool cut) {
  // This is the 8-byte PNG signature.
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Each chunk is a big-endian length, then the type and body, then a CRC-32 computed over the
  // type and body.
  auto chunk = [&](const char* type, const Bytes& body) {
    const uint32_t size = static_cast<uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(size >> shift));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    file.insert(file.end(), typed.begin(), typed.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(crc >> shift));
  };
  Bytes header;
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<uint8_t>(v >> shift));
  }
  // These five bytes are bit depth 8, colour type 0 (grey), and zero compression, filter and
  // interlace methods.
  header.insert(header.end(), {8, 0, 0, 0, 0});
  chunk("IHDR", header);
  z_stream zip{};
  // Level 1 is zlib's fastest setting, which matters for hundreds of megabytes of rows.
  deflateInit(&zip, 1);
  // The row buffer starts zeroed and its first byte is never refilled, so every row carries filter
  // type 0 (None).
  Bytes packed(1 << 20), row(width + 1);
  Bytes data;
  // A cut file gets half the rows and the stream is never finished, so IDAT ends part way through
  // the zlib data.
  const uint32_t rows = cut ? height / 2 : height;
  for (uint32_t y = 0; y < rows; ++y) {
    std::fill(row.begin() + 1, row.end(), static_cast<uint8_t>(y % 251));
    zip.next_in = row.data();
    zip.avail_in = static_cast<uInt>(row.size());
    const bool last = y + 1 == rows && !cut;
    int result = Z_OK;
    do {
      zip.next_out = packed.data();
      zip.avail_out = static_cast<uInt>(packed.size());
      // Z_NO_FLUSH lets deflate hold input back between rows; only the final row uses Z_FINISH.
      result = deflate(&zip, last ? Z_FINISH : Z_NO_FLUSH);
      // Only the part of the 1 MiB buffer that deflate actually filled is appended.
      data.insert(data.end(), packed.begin(), packed.begin() + static_cast<long>(packed.size() - zip.avail_out));
    } while (zip.avail_out == 0 || (last && result != Z_STREAM_END));
  }
  deflateEnd(&zip);
  chunk("IDAT", data);
  chunk("IEND", {});
  return file;
}

// Past the size limit a PNG loads without its pixels ever being held: its rows are read through once at the
// load, and again, a band at a time, when it is drawn. A file whose rows stop short does not load.
TEST(ImageSource, AFrameBeyondTheSizeLimitLoadsAndDrawsInBands) {
  testsupport::TempDir dir;
  // 16400 * 16400 = 268,960,000 bytes at one byte per pixel.
  constexpr uint32_t kWidth = 16400, kHeight = 16400;  // 268,960,000 bytes at 8 bits, just past the limit
  ASSERT_GT(uint64_t{kWidth} * kHeight, imaging::kMaxFrameBytes);
  const std::string path = Write(dir, "tall.png", LargeGreyPng(kWidth, kHeight, false));
  const std::string cut = Write(dir, "cut.png", LargeGreyPng(kWidth, kHeight, true));

  ImageSource source;
  // The counter is reset here so it covers both the load and the banded draw.
  largestRequest = 0;
  ASSERT_TRUE(source.LoadFile(path.c_str(), ImageFormat::Png));
  EXPECT_EQ(source.PixelWidth(), static_cast<int32_t>(kWidth));
  EXPECT_EQ(source.PixelHeight(), static_cast<int32_t>(kHeight));
  // A frame this size is never held whole, so Frame() stays null even though the load succeeded.
  EXPECT_EQ(source.Frame(), nullptr);  // never held whole

  RecordingPage page(dir);
  ASSERT_TRUE(page.open);
  EXPECT_TRUE(source.StretchDraw(page.dc, 0, 0, 4960, 4960, SRCCOPY));
  // Drawing in bands keeps every single request under 32 MiB.
  EXPECT_LT(largestRequest.load(), size_t{32} << 20);
  // The checksum of the grey table and the rows, top first, as the recording driver sums a decoded DIB.
  uLong crc = crc32(0, nullptr, 0);
  for (int level = 0; level < 256; ++level) {
    const Bytef entry[3] = {static_cast<Bytef>(level), static_cast<Bytef>(level), static_cast<Bytef>(level)};
    crc = crc32(crc, entry, 3);
  }
  Bytes row(kWidth);
  for (uint32_t y = 0; y < kHeight; ++y) {
    std::fill(row.begin(), row.end(), static_cast<uint8_t>(y % 251));
    crc = crc32(crc, row.data(), kWidth);
  }
  char expected[64];
  std::snprintf(expected, sizeof expected, "Image 8bpp 16400x16400 crc=%08lx", crc);
  EXPECT_NE(page.recorder->Text().find(expected), std::string::npos) << page.recorder->Text();

  ImageSource damaged;
  // The cut file's rows stop short, so the load fails.
  EXPECT_FALSE(damaged.LoadFile(cut.c_str(), ImageFormat::Png));
}


// A TIFF of n one-pixel pages, every directory pointing at the same one-byte strip.
std::string LongTiff(uint32_t pages) {
  // The header points at a first directory at offset 9. Its ninth byte, at offset 8, is the single
  // shared pixel that StripOffsets names.
  std::string out("II*\0\x09\0\0\0\0", 9);
  auto put16 = [&](uint32_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>((v >> 8) & 0xFF); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  // Each row is tag, type, count, value: width, height and bits per sample of 1, compression 1,
  // photometric 0, strip offset 8, rows per strip 1 and a strip byte count of 1.
  const uint32_t entries[][4] = {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 1}, {259, 3, 1, 1},
                                 {262, 3, 1, 0}, {273, 4, 1, 8}, {278, 3, 1, 1}, {279, 4, 1, 1}};
  // Each directory takes 2 + 96 + 4 = 102 bytes, and the next one starts immediately after it.
  const uint32_t directoryBytes = 2 + 12 * 8 + 4;
  for (uint32_t page = 0; page < pages; ++page) {
    const auto at = static_cast<uint32_t>(out.size());
    put16(8);
    for (const auto& e : entries) put16(e[0]), put16(e[1]), put32(e[2]), put32(e[3]);
    // Each directory links to the one after it; the last stores 0 to end the chain.
    put32(page + 1 < pages ? at + directoryBytes : 0);
  }
  return out;
}

// Past page 65,535 the frame count wraps, as it always has; the pages do not: every one loads, opened where
// its directory lies.
TEST(ImageSource, EveryPageOfATiffLongerThanTheFrameCountLoads) {
  testsupport::TempDir dir;
  const std::string path = dir.File("long.tif");
  ASSERT_TRUE(testsupport::WriteWholeFile(path, LongTiff(70000)));
  ImageSource source;
  // Frames 0, 65535, 65536 and 69999 cover both sides of the 16-bit boundary.
  for (int32_t frame : {0, 65535, 65536, 69999}) {
    source.SelectFrame(frame);
    ASSERT_TRUE(source.LoadFile(path.c_str(), ImageFormat::Tiff)) << frame;
    // FrameCount wraps to 70000 % 65536 = 4464, while FramesInFile keeps the full 70000.
    EXPECT_EQ(source.FrameCount(), 70000 % 65536);
    EXPECT_EQ(source.FramesInFile(), 70000);
  }
  source.SelectFrame(70000);
  // Frame 70000 is one past the last page, so the load fails.
  EXPECT_FALSE(source.LoadFile(path.c_str(), ImageFormat::Tiff));
}

}  // namespace
}  // namespace render
