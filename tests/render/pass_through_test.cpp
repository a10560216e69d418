// Pages that pass through undecoded must look exactly as the decoded ones: each file is drawn once as the image
// source draws it (compressed data handed to the XPS driver where it takes it) and once from its decoded
// pixels, and both packages are rendered by both independent readers and compared pixel by pixel. The trace
// says which way each file went, so a rule that stops passing data through is seen as well as one that
// passes through data it should not.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/jpeg_layout.h"
#include "imaging/pass_through.h"
#include "imaging/png_layout.h"
#include "render/image_source.h"
#include "tests/imaging/icc_fixtures.h"
#include "tests/support/print_capture.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "tests/support/xps_render.h"
#include "winapi/gdi/gdi.h"
#include "xps/xps_driver.h"

namespace render {
namespace {

using testsupport::RenderedPage;
using testsupport::XpsReader;

// The pictures are 96 x 64 pixels drawn over a page of 600 x 400 dots at 600 dpi, so at 96 dpi one image
// pixel is one rendered pixel and a difference cannot hide in scaling.
constexpr int kWidth = 96, kHeight = 64;
constexpr int kPageWidth = 600, kPageHeight = 400;

// Runs a fixture-making command (ImageMagick, libtiff's tools); the test fails when it does not.
void Make(const std::vector<std::string>& argv) {
  testsupport::ProcessResult made = testsupport::RunProcess(argv);
  ASSERT_EQ(made.exitCode, 0) << argv[0] << ": " << made.err;
}

// A JPEG file with an EXIF block inserted after its start marker: little-endian, one directory holding the
// given resolution (a RATIONAL over 1, in inches) and orientation.
std::string WithExif(const std::string& jpeg, uint32_t dpi, uint16_t orientation) {
  std::string tiff = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4);
  auto put16 = [&](uint16_t v) { tiff += static_cast<char>(v & 0xFF), tiff += static_cast<char>(v >> 8); };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) tiff += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const uint32_t values = 8 + 2 + 4 * 12 + 4;
  put16(4);
  put16(0x0112), put16(3), put32(1), put16(orientation), put16(0);
  put16(0x011A), put16(5), put32(1), put32(values);
  put16(0x011B), put16(5), put32(1), put32(values + 8);
  put16(0x0128), put16(3), put32(1), put16(2), put16(0);
  put32(0);
  put32(dpi), put32(1), put32(dpi), put32(1);
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const size_t length = payload.size() + 2;
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

// A PNG chunk of the given type around body, its CRC computed.
std::string PngChunk(const char* type, const std::string& body) {
  std::string c;
  for (int i = 3; i >= 0; --i) c += static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  c += type;
  c += body;
  const uLong crc = crc32_z(crc32(0, reinterpret_cast<const Bytef*>(type), 4),
                            reinterpret_cast<const Bytef*>(body.data()), body.size());
  for (int i = 3; i >= 0; --i) c += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return c;
}

// The body of an iCCP chunk holding the profile, as image editors name it.
std::string ProfileChunkBody(const icc_fixtures::ProfileSpec& spec) {
  const std::vector<uint8_t> body = icc_fixtures::PngProfileChunk(icc_fixtures::Profile(spec), "ICC Profile");
  return std::string(body.begin(), body.end());
}

// The PNG with chunks put in after its header (where a profile belongs) and before its IEND (where it does not).
std::string WithChunks(const std::string& png, const std::string& afterHeader, const std::string& beforeEnd) {
  const size_t header = 8 + 12 + 13, end = png.size() - 12;
  return png.substr(0, header) + afterHeader + png.substr(header, end - header) + beforeEnd + png.substr(end);
}

struct Drawn {
  std::string xps;
  std::string trace;  // the image line of the driver trace
};

// Draws the file's first frame over the whole page; mirrored when asked. With decoded, from the decoded
// pixels, as a printer that takes no compressed data gets it.
Drawn Draw(const testsupport::TempDir& dir, const std::string& file, bool decoded, bool mirrored) {
  Drawn drawn;
  drawn.xps = dir.File(std::string(decoded ? "decoded-" : "as-is-") + file + ".xps");
  PrinterDeviceSetup setup = testsupport::A4Setup();
  setup.paperWidthDots = setup.printableWidthDots = kPageWidth;
  setup.paperHeightDots = setup.printableHeightDots = kPageHeight;
  gdi::RecordingDriver* recorder = nullptr;
  HDC dc = testsupport::MakeRecordingDC(setup, &recorder, std::make_unique<xps::XpsDriver>());
  DOCINFOA doc{sizeof(DOCINFOA), file.c_str(), drawn.xps.c_str(), nullptr, 0};
  EXPECT_GT(StartDocA(dc, &doc), 0);
  EXPECT_GT(StartPage(dc), 0);
  ImageSource source;
  const std::string path = dir.File(file);
  EXPECT_TRUE(source.LoadFile(path.c_str(), FormatFromExtension(LowerExtension(path))));
  const int left = mirrored ? kPageWidth : 0, width = mirrored ? -kPageWidth : kPageWidth;
  if (decoded) {
    const imaging::Dib* dib = source.Frame();
    EXPECT_NE(dib, nullptr);
    if (dib != nullptr) {
      std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + dib->palette.size() * sizeof(RGBQUAD));
      std::memcpy(info.data(), &dib->header, sizeof(BITMAPINFOHEADER));
      if (!dib->palette.empty()) {
        std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), dib->palette.data(), dib->palette.size() * sizeof(RGBQUAD));
      }
      EXPECT_NE(StretchDIBits(dc, left, 0, width, kPageHeight, 0, 0, dib->Width(), dib->Height(), dib->bits.data(),
                              reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY),
                GDI_ERROR);
    }
  } else {
    EXPECT_TRUE(source.StretchDraw(dc, left, 0, width, kPageHeight, SRCCOPY));
  }
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  for (const std::string& line : recorder->Lines()) {
    if (line.rfind("Image ", 0) == 0) drawn.trace = line;
  }
  DeleteDC(dc);
  return drawn;
}

// The largest difference of any channel of any pixel, and the mean difference over all channels.
struct Difference {
  int largest = 0;
  double mean = 0;
};
Difference Compare(const RenderedPage& a, const RenderedPage& b) {
  Difference d;
  const size_t n = std::min(a.rgb.size(), b.rgb.size());
  for (size_t i = 0; i < n; ++i) {
    const int delta = std::abs(a.rgb[i] - b.rgb[i]);
    d.largest = std::max(d.largest, delta);
    d.mean += delta;
  }
  if (n > 0) d.mean /= static_cast<double>(n);
  return d;
}

struct Case {
  const char* name;
  const char* file;
  std::vector<std::string> make;  // the command that writes the file into the test's directory ("{}")
  const char* passes;             // how the image reaches the driver: "jpeg", "png", "ccitt4", ... or "24bpp"
  int tolerance;                  // per channel, between the two renders
  bool mirrored = false;
  double meanTolerance = 0.01;    // the mean difference over all channels
  std::function<std::string(const std::string&)> edit = nullptr;  // what is done to the made file, if anything
};

std::vector<Case> Cases() {
  const std::string photo = "plasma:fractal";
  const std::vector<std::string> size = {"-size", std::to_string(kWidth) + "x" + std::to_string(kHeight)};
  auto im = [&](std::vector<std::string> args, const std::string& out) {
    std::vector<std::string> argv = {"convert", "-seed", "7"};
    argv.insert(argv.end(), size.begin(), size.end());
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out);
    return argv;
  };
  const std::vector<std::string> noColourChunks = {"-define", "png:exclude-chunk=gAMA,cHRM,iCCP,sRGB,bKGD,date,tIME"};
  auto png = [&](std::vector<std::string> args, const std::string& out) {
    args.insert(args.end(), noColourChunks.begin(), noColourChunks.end());
    return im(args, out);
  };
  const std::vector<std::string> bilevel = {photo, "-threshold", "50%", "-type", "bilevel"};
  auto fax = [&](std::vector<std::string> args, const std::string& out) {
    std::vector<std::string> all = bilevel;
    all.insert(all.end(), args.begin(), args.end());
    return im(all, out);
  };
  // ICC profiles as image editors embed them, in an otherwise plain PNG.
  icc_fixtures::ProfileSpec parametric;
  parametric.curve = icc_fixtures::ProfileSpec::Curve::SrgbParametric;
  parametric.white = {0.9642, 1.0, 0.8249};
  const std::string srgb = PngChunk("iCCP", ProfileChunkBody({})), srgbParametric = PngChunk("iCCP", ProfileChunkBody(parametric));
  const std::string adobe = PngChunk("iCCP", ProfileChunkBody(icc_fixtures::AdobeRgbSpec()));
  std::string damaged = ProfileChunkBody({});
  damaged.resize(damaged.size() / 2);  // its zlib stream cut short
  auto profiled = [](std::string afterHeader, std::string beforeEnd = {}) {
    return [=](const std::string& file) { return WithChunks(file, afterHeader, beforeEnd); };
  };
  // libgxps decodes a JPEG itself and upsamples subsampled colour its own way: 4:2:0 colour comes out a few
  // levels off here and there (4:4:4 and grey do not), never shifted. Those are the reader's differences.
  const int jpegTolerance = 32;
  const double jpegMean = 3.0;
  return {
      {"baseline colour JPEG", "a.jpg", im({photo, "-quality", "85"}, "{}"), "jpeg", jpegTolerance, false, jpegMean},
      {"progressive grey JPEG", "b.jpg", im({photo, "-colorspace", "Gray", "-interlace", "JPEG"}, "{}"), "jpeg", 2},
      {"JPEG 4:4:4, mirrored", "c.jpg", im({photo, "-sampling-factor", "1x1"}, "{}"), "jpeg", 2, true},
      {"CMYK JPEG is decoded", "d.jpg", im({photo, "-colorspace", "CMYK"}, "{}"), "24bpp", 0},
      {"RGB PNG at 300 dpi", "a.png", png({photo, "-density", "300", "-units", "PixelsPerInch"}, "PNG24:{}"), "png", 0},
      {"palette PNG", "b.png", png({photo, "-colors", "12"}, "PNG8:{}"), "png", 0},
      {"bilevel PNG, mirrored", "c.png", png(bilevel, "PNG:{}"), "png", 0, true},
      {"interlaced PNG", "d.png", png({photo, "-interlace", "PNG"}, "PNG24:{}"), "png", 0},
      {"PNG with gamma 1.0 and chromaticities", "g.png", im({photo, "-set", "gamma", "1.0"}, "PNG24:{}"), "png", 0},
      {"palette PNG with gamma as usually written", "h.png", im({photo, "-colors", "12"}, "PNG8:{}"), "png", 0},
      {"PNG with alpha is decoded", "e.png", png({photo, "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%"},
                                               "PNG32:{}"),
       "24bpp", 0},
      {"16-bit PNG is decoded", "f.png", png({photo, "-depth", "16"}, "PNG48:{}"), "24bpp", 0},
      {"PNG with an sRGB profile", "i.png", png({photo}, "PNG24:{}"), "png", 0, false, 0.01, profiled(srgb)},
      {"palette PNG with a parametric sRGB profile, mirrored", "j.png", png({photo, "-colors", "12"}, "PNG8:{}"), "png",
       0, true, 0.01, profiled(srgbParametric)},
      {"PNG with an Adobe RGB profile is decoded", "k.png", png({photo}, "PNG24:{}"), "24bpp", 0, false, 0.01,
       profiled(adobe)},
      {"PNG with a profile cut short is decoded", "l.png", png({photo}, "PNG24:{}"), "24bpp", 0, false, 0.01,
       profiled(PngChunk("iCCP", damaged))},
      {"PNG with two sRGB profiles is decoded", "m.png", png({photo}, "PNG24:{}"), "24bpp", 0, false, 0.01,
       profiled(srgb + srgb)},
      {"PNG with an sRGB profile after its image data is decoded", "n.png", png({photo}, "PNG24:{}"), "24bpp", 0,
       false, 0.01, profiled({}, srgb)},
      {"grey PNG with an RGB profile is decoded", "o.png", png({photo, "-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8"}, "PNG:{}"), "8bpp", 0,
       false, 0.01, profiled(srgb)},
      {"Group 4 fax TIFF", "a.tif", fax({"-compress", "Group4"}, "{}"), "ccitt4", 0},
      {"Group 4 fax TIFF, 0 is black, mirrored", "b.tif",
       fax({"-compress", "Group4", "-define", "tiff:photometric=min-is-black"}, "{}"), "ccitt4", 0, true},
      {"Group 3 fax TIFF", "c.tif", fax({"-compress", "Fax"}, "{}"), "ccitt3", 0},
      {"Group 4 fax TIFF in strips of 5 rows", "d.tif", fax({"-compress", "Group4", "-define", "tiff:rows-per-strip=5"},
                                                          "{}"),
       "ccitt4", 0},
      {"LZW colour TIFF is decoded", "e.tif", im({photo, "-compress", "LZW"}, "{}"), "24bpp", 0},
  };
}

TEST(PassThrough, PagesLookTheSameAsDecodedOnesInBothReaders) {
  testsupport::TempDir dir;
  for (Case c : Cases()) {
    SCOPED_TRACE(c.name);
    for (std::string& arg : c.make) {
      const size_t at = arg.find("{}");
      if (at != std::string::npos) arg.replace(at, 2, dir.File(c.file));
    }
    Make(c.make);
    if (c.edit) {
      ASSERT_TRUE(testsupport::WriteWholeFile(dir.File(c.file), c.edit(testsupport::ReadWholeFile(dir.File(c.file)))));
    }
    const Drawn asIs = Draw(dir, c.file, false, c.mirrored);
    const Drawn decoded = Draw(dir, c.file, true, c.mirrored);
    EXPECT_EQ(asIs.trace.rfind(std::string("Image ") + c.passes + " ", 0), 0u) << asIs.trace;
    EXPECT_TRUE(testsupport::CheckXps(asIs.xps));
    EXPECT_TRUE(testsupport::CheckXps(decoded.xps));
    if (std::string(c.passes) == "png") {
      // An sRGB profile is left out, so readers show the samples as the decoded page's.
      EXPECT_EQ(testsupport::ReadXpsPart(asIs.xps, "/Documents/1/Resources/Images/1.png").find("iCCP"),
                std::string::npos);
    }
    for (XpsReader reader : testsupport::kXpsReaders) {
      SCOPED_TRACE(testsupport::ReaderName(reader));
      const RenderedPage a = testsupport::RenderXpsPage(asIs.xps, 1, 96, reader, true);
      const RenderedPage b = testsupport::RenderXpsPage(decoded.xps, 1, 96, reader, true);
      ASSERT_TRUE(a.ok) << a.error;
      ASSERT_TRUE(b.ok) << b.error;
      ASSERT_EQ(a.width, b.width);
      ASSERT_EQ(a.height, b.height);
      const Difference d = Compare(a, b);
      EXPECT_LE(d.largest, c.tolerance) << "mean difference " << d.mean;
      EXPECT_LE(d.mean, c.meanTolerance);
    }
  }
}

// The readers take an embedded JPEG's size from EXIF, JFIF or neither; whatever the file says, the stored
// image says 96 dots per inch and upright, so every reader draws it over the same rectangle and unturned.
TEST(PassThrough, AJpegsResolutionAndOrientationAreRewrittenInItsHeaderOnly) {
  testsupport::TempDir dir;
  Make({"convert", "-size", "96x64", "plasma:fractal", "-quality", "80", "-density", "72", "-units", "PixelsPerInch",
        dir.File("plain.jpg")});
  const std::string original = WithExif(testsupport::ReadWholeFile(dir.File("plain.jpg")), 300, 6);
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("exif.jpg"), original));
  const Drawn drawn = Draw(dir, "exif.jpg", false, false);
  ASSERT_EQ(drawn.trace.rfind("Image jpeg ", 0), 0u) << drawn.trace;
  const std::string stored = testsupport::ReadXpsPart(drawn.xps, "/Documents/1/Resources/Images/1.jpg");
  ASSERT_EQ(stored.size(), original.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(stored.data());
  imaging::JpegLayout layout;
  ASSERT_TRUE(imaging::ReadJpegLayout(bytes, stored.size(), layout));
  ASSERT_EQ(layout.jfifDensities.size(), 1u);
  EXPECT_EQ(bytes[layout.jfifDensities[0]], 1);
  EXPECT_EQ(bytes[layout.jfifDensities[0] + 2], 96);
  ASSERT_EQ(layout.exifFields.size(), 4u);
  for (const imaging::ExifField& field : layout.exifFields) {
    EXPECT_EQ(bytes[field.offset], field.tag == 0x0112 ? 1 : field.tag == 0x0128 ? 2 : 96) << field.tag;
  }
  // Everything from the first frame header on, the coded picture, is the file's own.
  const size_t frame = stored.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  EXPECT_EQ(stored.substr(frame), original.substr(original.find("\xFF\xC0")));
  for (XpsReader reader : testsupport::kXpsReaders) {
    const RenderedPage page = testsupport::RenderXpsPage(drawn.xps, 1, 96, reader, true);
    ASSERT_TRUE(page.ok) << page.error;
    const testsupport::PixelRect ink = page.InkBounds(0);
    EXPECT_EQ(ink.right - ink.left, kWidth) << testsupport::ReaderName(reader);
    EXPECT_EQ(ink.bottom - ink.top, kHeight) << testsupport::ReaderName(reader);
  }
}

constexpr uint32_t kHugeSide = 10000;  // 10000 x 10000 RGB: 300 MB decoded, over the frame limit

// The zlib stream of such a picture's rows, all one grey, compressed as repeats: a few kilobytes.
const std::string& HugeGreyStream() {
  static const std::string stream = [] {
    z_stream z{};
    deflateInit(&z, 9);
    std::string row(1 + 3 * kHugeSide, '\x40');
    row[0] = 0;
    std::string idat;
    std::vector<char> out(1 << 16);
    for (uint32_t y = 0; y < kHugeSide; ++y) {
      z.next_in = reinterpret_cast<Bytef*>(row.data());
      z.avail_in = static_cast<uInt>(row.size());
      const int flush = y + 1 == kHugeSide ? Z_FINISH : Z_NO_FLUSH;
      do {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        idat.append(out.data(), out.size() - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return idat;
  }();
  return stream;
}

// The huge picture with its image data in the chunks given.
std::string HugePng(const std::vector<std::string>& imageData) {
  std::string png("\x89PNG\r\n\x1A\n", 8);
  std::string header(13, '\0');
  for (int i = 0; i < 4; ++i) {
    header[static_cast<size_t>(i)] = header[static_cast<size_t>(4 + i)] = static_cast<char>((kHugeSide >> (8 * (3 - i))) & 0xFF);
  }
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB
  png += PngChunk("IHDR", header);
  for (const std::string& data : imageData) png += PngChunk("IDAT", data);
  return png + PngChunk("IEND", "");
}

// A picture beyond the decoded-frame limit loads only when its decoder can read every row of it (a band at a
// time): the same picture with its image data cut short is refused, whatever its headers say, so a frame that
// would not decode is never offered undecoded.
TEST(PassThrough, APngBeyondTheFrameLimitLoadsOnlyWhenEveryRowDecodes) {
  testsupport::TempDir dir;
  const std::string& idat = HugeGreyStream();
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("huge.png"), HugePng({idat})));
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("cut.png"), HugePng({idat.substr(0, idat.size() / 2)})));

  ImageSource source;
  EXPECT_TRUE(source.LoadFile(dir.File("huge.png").c_str(), ImageFormat::Png));
  ImageSource cut;
  EXPECT_FALSE(cut.LoadFile(dir.File("cut.png").c_str(), ImageFormat::Png));
  EXPECT_EQ(cut.Encoded(), nullptr);
}

// Whether zlib, which every reader inflates PNG data with, reads the stream to its end and finds nothing after.
bool ZlibReadsExactly(const std::string& stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::vector<uint8_t> window(1 << 18);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = window.data();
    z.avail_out = static_cast<uInt>(window.size());
    status = inflate(&z, Z_NO_FLUSH);
  }
  const bool exact = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return exact;
}

// A frame too big to inflate whole is checked as it streams by, with another inflater than the readers'
// zlib: it must agree with zlib on the wrapper, the sum and where the stream ends, however the data is cut
// into chunks.
TEST(PassThrough, AStreamedPngCheckAgreesWithZlib) {
  const std::string& good = HugeGreyStream();
  auto with = [&](size_t at, uint8_t value) {
    std::string s = good;
    s[at] = static_cast<char>(value);
    return s;
  };
  const std::string badSum = with(good.size() - 1, static_cast<uint8_t>(good.back() ^ 1));
  // 0x88 asks for a 64 KiB window, which zlib refuses; 0x78 0xBB sets the preset-dictionary flag.
  const std::string bigWindow = with(0, 0x88).replace(1, 1, 1, static_cast<char>(0x1C));
  const std::string dictionary = with(1, 0xBB);
  const std::string badHeaderCheck = with(1, static_cast<uint8_t>(good[1] + 1));
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    bool passes;
  } cases[] = {
      {"one chunk", {good}, true},
      {"the header cut between chunks", {good.substr(0, 1), good.substr(1, 6), good.substr(7)}, true},
      {"an empty chunk among them", {good.substr(0, 100), "", good.substr(100)}, true},
      {"a wrong Adler-32 sum", {badSum}, false},
      {"a 64 KiB window", {bigWindow}, false},
      {"a preset dictionary", {dictionary}, false},
      {"a wrong header check", {badHeaderCheck}, false},
      {"one byte after the stream", {good + "x"}, false},
      {"two bytes after the stream", {good, "xy"}, false},
      {"nine bytes after the stream", {good + "123456789"}, false},
      {"the stream cut short", {good.substr(0, good.size() - 5)}, false},
      {"no data", {""}, false},
  };
  for (const auto& c : cases) {
    std::string whole;
    for (const std::string& chunk : c.chunks) whole += chunk;
    EXPECT_EQ(ZlibReadsExactly(whole), c.passes) << c.name;
    const std::string png = HugePng(c.chunks);
    const auto* data = reinterpret_cast<const uint8_t*>(png.data());
    imaging::PngLayout layout;
    ASSERT_TRUE(imaging::ReadPngLayout(data, png.size(), layout)) << c.name;
    EXPECT_EQ(imaging::PngDataInflates(data, png.size(), layout), c.passes) << c.name;
  }
}

}  // namespace
}  // namespace render
