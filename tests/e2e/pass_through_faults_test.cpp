// Files that once made the pass-through path lose, fake or crash a page, or took the whole run down, each run
// through the binary: the sound outcome is a page every reader draws as the decoded page, or the page refused
// with its line on standard error and the run going on. Every page of every document written is rendered by
// both readers, which must not report a single error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/imaging/image_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"

namespace e2e {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

void PutBe32(std::string& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One PNG chunk with its length and CRC.
std::string PngChunk(const char* type, const std::string& body) {
  std::string chunk;
  PutBe32(chunk, static_cast<uint32_t>(body.size()));
  chunk += type;
  chunk += body;
  const uLong crc = crc32_z(crc32_z(0, reinterpret_cast<const Bytef*>(type), 4),
                            reinterpret_cast<const Bytef*>(body.data()), body.size());
  PutBe32(chunk, static_cast<uint32_t>(crc));
  return chunk;
}

// A PNG from a header and a zlib stream of its data, with chunks put before the data.
std::string PngFrom(uint32_t width, uint32_t height, int bitDepth, int colourType, const std::string& data,
                    const std::string& before = "") {
  std::string header;
  PutBe32(header, width);
  PutBe32(header, height);
  header += static_cast<char>(bitDepth);
  header += static_cast<char>(colourType);
  header += std::string(3, '\0');
  return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + before + PngChunk("IDAT", data) +
         PngChunk("IEND", "");
}

std::string Deflated(const std::string& raw) {
  uLongf size = compressBound(raw.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
  out.resize(size);
  return out;
}

// A JPEG of the fixtures' writer with segments put right after its start marker.
std::string JpegWith(const image_fixtures::JpegSpec& spec, const std::string& segments) {
  const std::string jpeg = Text(image_fixtures::JpegFile(spec));
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

std::string Segment(uint8_t marker, const std::string& body) {
  std::string s = "\xFF";
  s += static_cast<char>(marker);
  s += static_cast<char>((body.size() + 2) >> 8);
  s += static_cast<char>((body.size() + 2) & 0xFF);
  return s + body;
}

std::string Jfif(int dpi) {
  std::string body("JFIF\0\1\2\1", 8);
  body += static_cast<char>(dpi >> 8), body += static_cast<char>(dpi & 0xFF);
  body += static_cast<char>(dpi >> 8), body += static_cast<char>(dpi & 0xFF);
  body += std::string(2, '\0');
  return Segment(0xE0, body);
}

// An EXIF block whose XResolution and YResolution values lie at the given offsets of its TIFF structure
// (little-endian): 300/1 and 300/1 stored there, so that values sharing bytes still read as a camera wrote
// them, each value's own first byte last.
std::string ExifWithResolutionsAt(uint32_t xAt, uint32_t yAt) {
  std::string tiff("II*\0\x08\0\0\0", 8);
  auto put16 = [&](uint16_t v) { tiff += static_cast<char>(v & 0xFF), tiff += static_cast<char>(v >> 8); };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) tiff += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put16(3);
  put16(0x011A), put16(5), put32(1), put32(xAt);
  put16(0x011B), put16(5), put32(1), put32(yAt);
  put16(0x0128), put16(3), put32(1), put32(2);
  put32(0);
  tiff.resize(std::max(xAt, yAt) + 8, '\0');
  for (uint32_t at : {yAt, xAt}) {
    for (int i = 0; i < 4; ++i) tiff[at + static_cast<uint32_t>(i)] = static_cast<char>((300u >> (8 * i)) & 0xFF);
    tiff[at + 4] = 1, tiff[at + 5] = 0, tiff[at + 6] = 0, tiff[at + 7] = 0;
  }
  return Segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

// MSB-first bits for hand-made fax data.
struct BitWriter {
  std::string bytes;
  int used = 8;
  void Put(const char* bits) {
    for (const char* c = bits; *c; ++c) {
      if (used == 8) bytes += '\0', used = 0;
      if (*c == '1') bytes.back() = static_cast<char>(bytes.back() | (0x80 >> used));
      ++used;
    }
  }
};

// A bilevel TIFF of one page for each of `strips`, each page's coded data as it is.
bool WriteFaxPages(const std::string& path, uint32_t width, uint32_t height, uint16_t compression,
                   uint32_t t4Options, const std::vector<std::string>& strips) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  bool written = true;
  for (const std::string& strip : strips) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, t4Options);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 100.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 100.0f);
    written = written &&
              TIFFWriteRawStrip(tif, 0, const_cast<char*>(strip.data()), static_cast<tmsize_t>(strip.size())) >= 0 &&
              TIFFWriteDirectory(tif) != 0;
  }
  TIFFClose(tif);
  return written;
}

bool WriteFaxTiff(const std::string& path, uint32_t width, uint32_t height, uint16_t compression,
                  uint32_t t4Options, const std::string& strip) {
  return WriteFaxPages(path, width, height, compression, t4Options, {strip});
}

struct Run {
  testsupport::ProcessResult result;
  std::string xps;
};

// What a row expects of its run.
struct Expect {
  int exitCode = 1;
  int pages = 1;                    // 0: no document is written
  std::vector<std::string> images;  // the image parts' extensions, page by page; empty: not checked
  std::string error;                // a text the one standard error line holds; empty: nothing on stderr
};

struct Row {
  const char* tried;
  // Writes the inputs into dir and gives tessaly's arguments.
  std::function<std::vector<std::string>(const testsupport::TempDir& dir)> make;
  Expect expect;
  // More checks on the document, for rows that need them.
  std::function<void(const std::string& xps)> check = nullptr;
};

// The extension of every image part the page uses, in markup order.
std::vector<std::string> ImageKinds(const std::string& xps, int pages) {
  std::vector<std::string> kinds;
  for (int page = 1; page <= pages; ++page) {
    const std::string markup = PageMarkup(xps, page);
    const size_t at = markup.find("Resources/Images/");
    if (at == std::string::npos) {
      kinds.push_back("none");
      continue;
    }
    const size_t dot = markup.find('.', at);
    kinds.push_back(markup.substr(dot + 1, markup.find('"', dot) - dot - 1));
  }
  return kinds;
}

// The picture covers its whole placement: the page is its image's size (to the whole millimetre), so the ink
// reaches every edge of the page in both readers, where a density left at 300 dpi would fill a third of it.
void FillsItsPage(const std::string& xps) {
  ForBothReaders(xps, 1, 96, [](const testsupport::RenderedPage& page) {
    const testsupport::PixelRect ink = page.InkBounds(8);
    EXPECT_LE(ink.left, 1);
    EXPECT_LE(ink.top, 1);
    EXPECT_GE(ink.right, page.width - 2);
    EXPECT_GE(ink.bottom, page.height - 2);
  });
}

image_fixtures::JpegSpec GreyPhoto(uint32_t width, uint32_t height) {
  image_fixtures::JpegSpec spec;
  spec.width = width;
  spec.height = height;
  spec.fill = 60;
  spec.jfif = false;
  return spec;
}

std::vector<Row> Rows() {
  return {
      {"a list of three whose middle one is a camera JPEG with EXIF resolutions that overlap in storage",
       [](const testsupport::TempDir& dir) {
         image_fixtures::JpegSpec good;
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("a.jpg"), Text(image_fixtures::JpegFile(good))));
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("c.jpg"), Text(image_fixtures::JpegFile(good))));
         // The camera's own file where the corpus is at hand; else one made like it: XResolution's
         // denominator and YResolution's numerator share bytes.
         std::string camera = std::string(TESSALY_CORPUS) + "/jpeg/iptc_roundUp.jpg";
         if (!std::filesystem::exists(camera)) {
           camera = dir.File("b.jpg");
           EXPECT_TRUE(testsupport::WriteWholeFile(camera, JpegWith(GreyPhoto(64, 48), ExifWithResolutionsAt(64, 67))));
         }
         std::string list = dir.File("a.jpg") + "\n" + camera + "\n" + dir.File("c.jpg") + "\n";
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("list.txt"), list));
         return std::vector<std::string>{dir.File("list.txt"), dir.File("out.xps")};
       },
       {1, 3, {"jpg", "jpg", "jpg"}, ""}},
      {"JPEGs whose two EXIF resolutions overlap, or share one value",
       [](const testsupport::TempDir& dir) {
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("b.jpg"), JpegWith(GreyPhoto(64, 48), ExifWithResolutionsAt(64, 67))));
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("c.jpg"), JpegWith(GreyPhoto(64, 48), ExifWithResolutionsAt(64, 64))));
         std::string list = dir.File("b.jpg") + "\n" + dir.File("c.jpg") + "\n";
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("list.txt"), list));
         return std::vector<std::string>{dir.File("list.txt"), dir.File("out.xps")};
       },
       {1, 2, {"jpg", "jpg"}, ""}},
      {"a JPEG with two JFIF segments, 72 and 300 dpi",
       [](const testsupport::TempDir& dir) {
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("two.jpg"), JpegWith(GreyPhoto(96, 64), Jfif(72) + Jfif(300))));
         return std::vector<std::string>{dir.File("two.jpg"), dir.File("out.xps")};
       },
       {1, 1, {"jpg"}, ""},
       FillsItsPage},
      {"a JPEG with JFIF, JFXX and JFIF segments",
       [](const testsupport::TempDir& dir) {
         const std::string jfxx = Segment(0xE0, std::string("JFXX\0\x13\1\1\0\0\0", 11));
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("three.jpg"),
                                                 JpegWith(GreyPhoto(96, 64), Jfif(72) + jfxx + Jfif(300))));
         return std::vector<std::string>{dir.File("three.jpg"), dir.File("out.xps")};
       },
       {1, 1, {"jpg"}, ""},
       FillsItsPage},
      {"a PNG with a zero-length IDAT chunk",
       [](const testsupport::TempDir& dir) {
         std::string raw;
         for (int y = 0; y < 8; ++y) raw += std::string(1, '\0') + std::string(8, static_cast<char>(y * 30));
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("empty-idat.png"),
                                                 PngFrom(8, 8, 8, 0, Deflated(raw), PngChunk("IDAT", ""))));
         return std::vector<std::string>{dir.File("empty-idat.png"), dir.File("out.xps")};
       },
       {1, 1, {"png"}, ""},
       [](const std::string& xps) {
         const std::string stored = testsupport::ReadXpsPart(xps, "/Documents/1/Resources/Images/1.png");
         EXPECT_EQ(stored.find(std::string("\0\0\0\0IDAT", 8)), std::string::npos);
       }},
      {"a G4 page that codes a colour change where there is none",
       [](const testsupport::TempDir& dir) {
         // Row 1: horizontal mode with two empty runs, then 4 white and 4 black; row 2: 4 white and 4 black.
         BitWriter bits;
         bits.Put("001"), bits.Put("00110101"), bits.Put("0000110111");
         bits.Put("001"), bits.Put("1011"), bits.Put("011");
         bits.Put("001"), bits.Put("1011"), bits.Put("011");
         EXPECT_TRUE(WriteFaxTiff(dir.File("phantom.tif"), 8, 2, COMPRESSION_CCITTFAX4, 0, bits.bytes));
         return std::vector<std::string>{dir.File("phantom.tif"), dir.File("out.xps")};
       },
       {1, 1, {"png"}, ""}},
      {"a G4 file whose middle page codes a colour change where there is none",
       [](const testsupport::TempDir& dir) {
         // Its pages are checked ahead of their loads while others print: the verdict must still be the
         // page's own, and the page that fails is decoded, between two that pass as they are.
         BitWriter good, phantom;
         for (int row = 0; row < 2; ++row) good.Put("001"), good.Put("1011"), good.Put("011");
         phantom.Put("001"), phantom.Put("00110101"), phantom.Put("0000110111");
         phantom.Put("001"), phantom.Put("1011"), phantom.Put("011");
         phantom.Put("001"), phantom.Put("1011"), phantom.Put("011");
         const std::vector<std::string> pages = {good.bytes, phantom.bytes, good.bytes, phantom.bytes, good.bytes};
         EXPECT_TRUE(WriteFaxPages(dir.File("mixed.tif"), 8, 2, COMPRESSION_CCITTFAX4, 0, pages));
         return std::vector<std::string>{dir.File("mixed.tif"), dir.File("out.xps")};
       },
       {1, 5, {"tif", "png", "tif", "png", "tif"}, ""}},
      {"a 10000 x 10000 PNG with an ICC profile, too large to decode",
       [](const testsupport::TempDir& dir) {
         const std::string icc = PngChunk("iCCP", std::string("icc\0\0", 5) + Deflated(std::string(128, '\0')));
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("huge.png"), PngFrom(10000, 10000, 8, 2, Deflated("x"), icc)));
         return std::vector<std::string>{dir.File("huge.png"), dir.File("out.xps")};
       },
       {0, 0, {}, "huge.png"}},
      {"a PNG whose CRCs are right over broken compressed data",
       [](const testsupport::TempDir& dir) {
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("broken.png"),
                                                 PngFrom(8, 8, 8, 0, std::string("\x78\x9C\xFF\xFF\xFF\xFF\x00", 7))));
         return std::vector<std::string>{dir.File("broken.png"), dir.File("out.xps")};
       },
       {0, 0, {}, "broken.png"}},
      {"a G4 TIFF whose fax data does not decode",
       [](const testsupport::TempDir& dir) {
         EXPECT_TRUE(WriteFaxTiff(dir.File("bad-g4.tif"), 64, 8, COMPRESSION_CCITTFAX4, 0, std::string(16, '\0')));
         return std::vector<std::string>{dir.File("bad-g4.tif"), dir.File("out.xps")};
       },
       {0, 0, {}, "bad-g4.tif"}},
      {"a 1-D G3 strip flagged as 2-D",
       [](const testsupport::TempDir& dir) {
         BitWriter bits;
         for (int row = 0; row < 4; ++row) bits.Put("000000000001"), bits.Put("1011"), bits.Put("011");
         EXPECT_TRUE(WriteFaxTiff(dir.File("g3.tif"), 8, 4, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, bits.bytes));
         return std::vector<std::string>{dir.File("g3.tif"), dir.File("out.xps")};
       },
       {0, 0, {}, "g3.tif"}},
      {"a PNG whose header claims 2^31-1 x 1 pixels over a few bytes",
       [](const testsupport::TempDir& dir) {
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("wide.png"), PngFrom(0x7FFFFFFF, 1, 1, 0, Deflated("\0"))));
         return std::vector<std::string>{dir.File("wide.png"), dir.File("out.xps")};
       },
       {0, 0, {}, "wide.png"}},
      {"a PNG whose header claims 65535 x 65535 pixels over a few bytes",
       [](const testsupport::TempDir& dir) {
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("square.png"), PngFrom(65535, 65535, 1, 0, Deflated("\0"))));
         return std::vector<std::string>{dir.File("square.png"), dir.File("out.xps")};
       },
       {0, 0, {}, "square.png"}},
      {"a TIFF whose second directory is broken",
       [](const testsupport::TempDir& dir) {
         image_fixtures::TiffPage page;
         Bytes tiff = image_fixtures::TiffFile({page, page, page});
         // The second directory's entry count runs it past the end of the file.
         const uint32_t first = tiff[4] | (tiff[5] << 8) | (tiff[6] << 16) | (static_cast<uint32_t>(tiff[7]) << 24);
         const uint16_t entries = static_cast<uint16_t>(tiff[first] | (tiff[first + 1] << 8));
         const size_t nextAt = first + 2 + 12 * size_t{entries};
         const uint32_t second = tiff[nextAt] | (tiff[nextAt + 1] << 8) | (tiff[nextAt + 2] << 16) |
                                 (static_cast<uint32_t>(tiff[nextAt + 3]) << 24);
         tiff[second] = 0xFF, tiff[second + 1] = 0xFF;
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("broken-dir.tif"), Text(tiff)));
         return std::vector<std::string>{dir.File("broken-dir.tif"), dir.File("out.xps")};
       },
       {0, 1, {}, "broken-dir.tif: page 2 could not be decoded"}},
      {"a list whose first file is a camera raw file that aborts the raw library",
       [](const testsupport::TempDir& dir) {
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("trap.tif"),
                                                 Text(image_fixtures::HasselbladDngOverflowingModel())));
         EXPECT_TRUE(WritePng(dir.File("page.png"), 8, 8, Colour{0, 0, 255}, 96));
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("list.txt"),
                                                 dir.File("trap.tif") + "\n" + dir.File("page.png") + "\n"));
         return std::vector<std::string>{dir.File("list.txt"), dir.File("out.xps")};
       },
       {1, 1, {"png"}, "trap.tif"}},
      {"a watermark image that does not decode",
       [](const testsupport::TempDir& dir) {
         EXPECT_TRUE(WritePng(dir.File("page.png"), 8, 8, Colour{0, 0, 255}, 96));
         EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("mark.png"),
                                                 PngFrom(8, 8, 8, 0, std::string("\x78\x9C\xFF\xFF\xFF\xFF\x00", 7))));
         return std::vector<std::string>{"-wtype", "3", "-wtext", dir.File("mark.png"), dir.File("page.png"),
                                         dir.File("out.xps")};
       },
       {1, 1, {}, "mark.png"}},
  };
}

TEST(PassThroughFaults, EveryFileGivesPagesEveryReaderDrawsOrItsLine) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.tried);
    testsupport::TempDir dir;
    const std::vector<std::string> args = row.make(dir);
    const testsupport::ProcessResult run = RunTessaly(args);
    const Expect& expect = row.expect;
    EXPECT_EQ(run.exitCode, expect.exitCode) << run.err;
    if (expect.error.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(expect.error), std::string::npos) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    const std::string xps = args.back();
    if (expect.pages == 0) {
      EXPECT_FALSE(std::filesystem::exists(xps));
      continue;
    }
    ASSERT_EQ(PageCount(xps), expect.pages);
    EXPECT_TRUE(testsupport::FindXpsProblems(xps).empty());
    if (!expect.images.empty()) {
      EXPECT_EQ(ImageKinds(xps, expect.pages), expect.images);
    }
    for (int page = 1; page <= expect.pages; ++page) {
      ForBothReaders(xps, page, 24, [](const testsupport::RenderedPage&) {});
    }
    if (row.check) row.check(xps);
  }
}

// A long TIFF that another program cuts short while it is converted: the run ends that file with its line,
// never with SIGBUS, whenever the cut falls; fax pages too, whose next pages are being checked meanwhile.
TEST(PassThroughFaults, AnInputCutShortUnderTheRunIsAFailedPageNotACrash) {
  image_fixtures::TiffPage grey;
  grey.width = 64;
  grey.height = 64;
  image_fixtures::TiffPage fax = grey;
  fax.bitsPerSample = 1;
  fax.photometric = PHOTOMETRIC_MINISWHITE;
  fax.compression = COMPRESSION_CCITTFAX4;
  for (const auto& [kind, page] : {std::pair{"grey pages", grey}, std::pair{"fax pages", fax}}) {
    SCOPED_TRACE(kind);
    testsupport::TempDir dir;
    const Bytes tiff = image_fixtures::TiffFile(std::vector<image_fixtures::TiffPage>(3000, page));
    const std::string path = dir.File("long.tif");
    ASSERT_TRUE(testsupport::WriteWholeFile(path, Text(tiff)));
    const std::string out = dir.File("long.xps");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The cutting program: lets the conversion begin, then cuts the file to a third.
      usleep(300000);
      if (truncate(path.c_str(), static_cast<off_t>(tiff.size() / 3)) != 0) _exit(1);
      _exit(0);
    }
    const testsupport::ProcessResult run = RunTessaly({"-paper", "9", path, out});
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_NE(run.exitCode, -1) << "tessaly died of a signal";
    if (run.exitCode == 0) {
      EXPECT_NE(run.err.find("long.tif"), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace e2e
