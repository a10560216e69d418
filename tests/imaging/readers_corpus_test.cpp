// The shared corpus files of the formats read by our own readers (and the JPEG 2000 family): each decodes
// frame 0 with the size, frame count and resolution the format's rules give, every frame a file reports
// decodes, the one past them fails, and the broken files fail cleanly or decode sanely. Every reader is also
// run over every corpus file, whatever its format, as detection does. Skipped when the corpus is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imaging/decoders.h"
#include "tests/imaging/readers_fixtures.h"

namespace {

namespace fs = std::filesystem;
using readers_test::Decode;
using readers_test::DecodeFn;
using readers_test::ReadFileBytes;

// Picks the reader from the text before the first '/', so "ico/smile.ico" gives DecodeIco. Every
// other folder (jp2, pgx, pnm, ras) goes to the JPEG 2000 family decoder. A name with no '/' makes
// find return npos, so substr keeps the whole name, and that name also falls through to the family
// decoder.
DecodeFn DecoderFor(const std::string& file) {
  const std::string folder = file.substr(0, file.find('/'));
  if (folder == "bmp") return imaging::DecodeBmp;
  if (folder == "ico") return imaging::DecodeIco;
  if (folder == "tga") return imaging::DecodeTga;
  if (folder == "pcx") return imaging::DecodePcx;
  if (folder == "wbmp") return imaging::DecodeWbmp;
  return imaging::DecodeJpeg2000Family;
}

// The corpus root is the TESSALY_CORPUS macro, which must be defined when this file is compiled.
// Every test here builds its paths from it.
fs::path CorpusDir() { return fs::path(TESSALY_CORPUS); }

// This has to be a macro and not a helper function. GTEST_SKIP returns from the function it is
// written in, so it must expand inside each test body to end that test.
#define REQUIRE_CORPUS()                                                                      \
  if (!fs::is_directory(CorpusDir())) {                                                       \
    GTEST_SKIP() << "shared corpus not present at " << TESSALY_CORPUS;                        \
  }

// Each case reads one file, decodes frame 0 with a fresh FrameInfo, and checks size, reported
// frame count, resolution and decoded depth. It then walks every reported frame and the first one
// past them.
TEST(ReadersCorpus, FilesDecodeWithTheirSizeFramesAndResolution) {
  REQUIRE_CORPUS();
  // Columns: file under the corpus; width and height of frame 0; frame count reported by a fresh source
  // (0 where the format reports none); dots per inch; bits per pixel of the decoded frame.
  struct Case {
    const char* file;
    int width;
    int height;
    int32_t frames;
    int32_t dpiX;
    int32_t dpiY;
    // This is the decoded depth, not the file's own depth. For example, rgb16-565.bmp comes out at
    // 24 bits, pal2.bmp at 4 and 3plane1bppCompressed.pcx at 4.
    int bits;
  };
  const Case kCases[] = {
      {"bmp/V4-bitfields.bmp", 16, 16, 0, 72, 72, 24},
      {"bmp/almogaver8bits.bmp", 173, 183, 0, 96, 96, 8},
      {"bmp/hopper.bmp", 128, 128, 0, 96, 96, 24},
      {"bmp/input.bmp", 70, 46, 0, 74, 74, 8},
      {"bmp/non-inverted.bmp", 90, 60, 0, 96, 96, 24},
      {"bmp/pal1.bmp", 127, 64, 0, 72, 72, 1},
      {"bmp/pal1wb.bmp", 127, 64, 0, 72, 72, 1},
      {"bmp/pal2.bmp", 127, 64, 0, 72, 72, 4},
      {"bmp/pal4.bmp", 127, 64, 0, 72, 72, 4},
      {"bmp/pal4gs.bmp", 127, 64, 0, 72, 72, 4},
      {"bmp/pal4rle.bmp", 127, 64, 0, 72, 72, 4},
      {"bmp/pal8-0.bmp", 127, 64, 0, 96, 96, 8},
      {"bmp/pal8.bmp", 127, 64, 0, 72, 72, 8},
      {"bmp/pal8nonsquare.bmp", 127, 32, 0, 72, 36, 8},
      {"bmp/pal8os2.bmp", 127, 64, 0, 96, 96, 8},
      {"bmp/pal8os2v2.bmp", 127, 64, 0, 72, 72, 8},
      {"bmp/pal8rle.bmp", 127, 64, 0, 72, 72, 8},
      {"bmp/pal8topdown.bmp", 127, 64, 0, 72, 72, 8},
      {"bmp/pal8v5.bmp", 127, 64, 0, 72, 72, 8},
      {"bmp/pal8w125.bmp", 125, 62, 0, 72, 72, 8},
      {"bmp/pal8w126.bmp", 126, 63, 0, 72, 72, 8},
      {"bmp/rgb16-565.bmp", 127, 64, 0, 72, 72, 24},
      {"bmp/rgb24.bmp", 127, 64, 0, 72, 72, 24},
      {"bmp/rgb32.bmp", 127, 64, 0, 72, 72, 24},
      {"bmp/rgb32bf.bmp", 127, 64, 0, 72, 72, 24},
      {"bmp/rgba32.bmp", 127, 64, 0, 72, 72, 24},
      {"bmp/rle4deltaXY.bmp", 5, 5, 0, 96, 96, 4},
      {"bmp/rle8.bmp", 5, 5, 0, 96, 96, 8},
      {"bmp/test-72_6-dpi.bmp", 50, 50, 0, 73, 73, 24},
      {"bmp/yellow_rose-small.bmp", 16, 12, 0, 61, 61, 24},
      {"ico/256x256_seven_entries_multiple_bits.ico", 16, 16, 7, 96, 96, 1},
      {"ico/48x48_multiple_entries_4bit.ico", 48, 48, 3, 96, 96, 4},
      {"ico/48x48_one_entry_1bit.ico", 48, 48, 1, 96, 96, 1},
      {"ico/96x96_one_entry_8bit.ico", 96, 96, 1, 96, 96, 8},
      {"ico/black_and_white.ico", 16, 16, 1, 96, 96, 1},
      {"ico/hopper_256x256.ico", 256, 256, 1, 96, 96, 24},
      {"ico/hopper_unexpected.ico", 16, 16, 1, 96, 96, 8},
      {"ico/input.ico", 32, 32, 1, 96, 96, 4},
      {"ico/multiple_entries_with_different_bit_depth.ico", 32, 32, 9, 96, 96, 4},
      {"ico/python.ico", 16, 16, 3, 96, 96, 24},
      {"ico/smile.ico", 32, 32, 2, 96, 96, 4},
      {"ico/two-entry-order-test.ico", 48, 48, 2, 96, 96, 8},
      {"tga/1x1_l_tl_raw.tga", 1, 1, 0, 96, 96, 8},
      {"tga/200x32_l_bl_rle.tga", 200, 32, 0, 96, 96, 8},
      {"tga/200x32_l_tl_rle.tga", 200, 32, 0, 96, 96, 8},
      {"tga/200x32_la_tl_raw.tga", 200, 32, 0, 96, 96, 8},
      {"tga/200x32_p_bl_rle.tga", 200, 32, 0, 96, 96, 8},
      {"tga/200x32_p_tl_raw.tga", 200, 32, 0, 96, 96, 8},
      {"tga/200x32_rgb_bl_raw.tga", 200, 32, 0, 96, 96, 24},
      {"tga/200x32_rgb_tl_rle.tga", 200, 32, 0, 96, 96, 24},
      {"tga/200x32_rgba_bl_rle.tga", 200, 32, 0, 96, 96, 24},
      {"tga/200x32_rgba_tl_raw.tga", 200, 32, 0, 96, 96, 24},
      {"tga/gtk-logo-16bpp-top-left.tga", 48, 48, 0, 96, 96, 24},
      {"tga/gtk-logo-32bpp-bottom-left.tga", 48, 48, 0, 96, 96, 24},
      {"tga/input.tga", 70, 46, 0, 96, 96, 24},
      {"tga/p_16.tga", 128, 128, 0, 96, 96, 8},
      {"tga/rgb32rle_top_right.tga", 199, 199, 0, 96, 96, 24},
      {"tga/rgba16.tga", 2, 1, 0, 96, 96, 24},
      {"tga/tga_id_field.tga", 100, 100, 0, 96, 96, 24},
      {"pcx/01r_00.pcx", 88, 52, 0, 320, 200, 8},
      {"pcx/1plane1bppCompressed.pcx", 10, 10, 0, 300, 300, 1},
      {"pcx/1plane1bppUncompressed.pcx", 10, 10, 0, 300, 300, 1},
      {"pcx/1plane4bppCompressed.pcx", 10, 10, 0, 300, 300, 4},
      {"pcx/1plane8bppCompressed.pcx", 10, 10, 0, 300, 300, 8},
      {"pcx/3plane1bppCompressed.pcx", 10, 10, 0, 300, 300, 4},
      {"pcx/3plane8bppCompressed.pcx", 10, 10, 0, 300, 300, 24},
      {"pcx/4plane1bppCompressed.pcx", 10, 10, 0, 300, 300, 4},
      {"pcx/input.pcx", 70, 46, 0, 70, 46, 24},
      {"pcx/p_4_planes.pcx", 1, 1, 0, 100, 100, 4},
      {"pcx/pil184.pcx", 447, 144, 0, 298, 298, 1},
      {"wbmp/Oregon Scientific DS6639 - DSC_0307 - small.wbmp", 300, 225, 0, 96, 96, 1},
      {"wbmp/input.wbmp", 70, 46, 0, 96, 96, 1},
      {"wbmp/wApua.wbmp", 75, 25, 0, 96, 96, 1},
      {"jp2/00r1_graya_la.jp2", 1, 32, 2, 96, 96, 8},
      {"jp2/16bit.cropped.j2k", 64, 64, 1, 96, 96, 8},
      {"jp2/16bit.cropped.jp2", 64, 64, 1, 96, 96, 8},
      {"jp2/392-rgba.jp2", 119, 101, 4, 96, 96, 8},
      {"jp2/comment.jp2", 1, 1, 1, 96, 96, 8},
      {"jp2/goldenears_gray.jp2", 128, 96, 1, 96, 96, 8},
      {"jp2/input.j2k", 70, 46, 0, 96, 96, 24},
      {"jp2/input.jpc", 70, 46, 0, 96, 96, 24},
      {"jp2/rgb_trns_ycbc.jp2", 64, 64, 4, 96, 96, 8},
      {"jp2/test-card-lossless.jp2", 640, 480, 0, 96, 96, 24},
      {"pgx/signed_16.pgx", 8, 8, 1, 96, 96, 8},
      {"pgx/signed_8.pgx", 8, 8, 1, 96, 96, 8},
      {"pnm/16_bit_binary.pgm", 20, 100, 1, 96, 96, 8},
      {"pnm/feep.pnm", 24, 7, 1, 96, 96, 1},
      {"pnm/hopper_1bit.pbm", 128, 128, 1, 96, 96, 1},
      {"pnm/input_p1.pbm", 70, 46, 1, 96, 96, 1},
      {"pnm/input_p2.pgm", 70, 46, 1, 96, 96, 8},
      {"pnm/input_p4.pbm", 70, 46, 1, 96, 96, 1},
      {"pnm/input_p5.pgm", 70, 46, 1, 96, 96, 8},
      {"pnm/input_p6.ppm", 70, 46, 0, 96, 96, 24},
      {"pnm/rgb-3c-16b.ppm", 157, 151, 0, 96, 96, 24},
      {"ras/goldenears_gray.ras", 128, 96, 0, 96, 96, 8},
      {"ras/hopper.ras", 128, 128, 0, 96, 96, 24},
      {"ras/input.im8", 70, 46, 0, 96, 96, 8},
      {"ras/sunraster.im1", 640, 400, 1, 96, 96, 1},
      // Entries that wrap a PNG or JPEG file, decoded by those formats' decoders.
      {"bmp/rgb24png.bmp", 127, 64, 0, 72, 72, 24},
      {"bmp/rgb24jpeg.bmp", 127, 64, 0, 72, 72, 24},
      {"ico/hopper_draw.ico", 16, 16, 1, 96, 96, 24},
      {"ico/png_rgb8.ico", 32, 32, 1, 96, 96, 24},
      {"ico/pillow.ico", 256, 256, 5, 96, 96, 24},
  };
  // Cases run in table order. Any ASSERT failure ends the whole test, so the cases after it go
  // unchecked.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const auto bytes = ReadFileBytes((CorpusDir() / c.file).string());
    // ReadFileBytes returns an empty vector for a file it cannot read. This line reports a missing
    // or unreadable corpus file as such, rather than as a decode failure.
    ASSERT_FALSE(bytes.empty());
    const DecodeFn decode = DecoderFor(c.file);
    // Decode selects frame 0, and the rest of FrameInfo starts at its defaults. The frame count
    // and dpi checked below are therefore whatever the reader wrote, or those defaults if it wrote
    // nothing.
    const auto d = Decode(decode, bytes);
    // The checks that follow read the decoded Dib, so a refused file stops the test here.
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.dib.Width(), c.width);
    EXPECT_EQ(d.dib.Height(), c.height);
    EXPECT_EQ(d.info.frameCount, c.frames);
    EXPECT_EQ(d.info.dpiX, c.dpiX);
    EXPECT_EQ(d.info.dpiY, c.dpiY);
    EXPECT_EQ(d.dib.BitCount(), c.bits);
    // Frame 0 was decoded above, so the loop starts at 1. For the seven-entry icon it decodes
    // frames 1 to 6. With a count of 0 or 1 the loop does not run.
    for (int32_t frame = 1; frame < c.frames; ++frame) EXPECT_TRUE(Decode(decode, bytes, frame).ok) << frame;
    // Without a reported count there is no known end to probe. Selecting frame index c.frames must
    // then fail, so 7 for the seven-entry icon.
    if (c.frames > 0) {
      EXPECT_FALSE(Decode(decode, bytes, c.frames).ok);
    }
  }
}

// Damaged files either decode or are refused, as the table says. Any file that decodes must have a
// pixel buffer of exactly the size its own stride and height give.
TEST(ReadersCorpus, BrokenFilesFailCleanlyOrDecodeSanely) {
  REQUIRE_CORPUS();
  // Columns: file; whether it decodes (a sane picture despite the damage) or is refused.
  struct Case {
    const char* file;
    bool decodes;
  };
  const Case kCases[] = {
      {"corrupt/Bad_height.bmp", false},
      {"corrupt/badbitcount.bmp", false},
      {"corrupt/reallybig.bmp", false},
      {"corrupt/shortfile.bmp", false},
      {"corrupt/badrle.bmp", true},  // runs past the frame are clipped
      {"corrupt/invalid.1.ico", false},
      {"corrupt/cross_scan_line_truncated.tga", false},
      {"corrupt/overflow.tga", false},
      {"corrupt/ossfuzz-4836216264589312.pcx", false},
      {"corrupt/00003-jasper-assert-jas_matrix_t.jp2", false},
      {"corrupt/unbound_variable.jp2", false},
      {"corrupt/11_crash.jpc", false},
      {"corrupt/271a.pgx", false},
      {"corrupt/353.pnm", false},
      {"corrupt/invalid.1.ppm", false},
      {"corrupt/00005-jasper-assert-ras_getcmap.ras", true},  // an empty colour map on a 24-bit image
      {"jp2/105-PoC1.jp2", false},  // image header and code stream disagree on the size
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    // The reader is chosen by extension, because all the corrupt files share one folder and
    // DecoderFor would send all of them to the family decoder. If a name had no '.', rfind would
    // give npos, and npos + 1 wraps to 0. The extension would then be the whole name and go to the
    // family decoder.
    const std::string file = c.file;
    const std::string extension = file.substr(file.rfind('.') + 1);
    // Only bmp, ico, tga and pcx get their own reader. Every other extension (jp2, jpc, pgx, pnm,
    // ppm, ras) stays with the JPEG 2000 family decoder.
    DecodeFn decode = imaging::DecodeJpeg2000Family;
    if (extension == "bmp") decode = imaging::DecodeBmp;
    if (extension == "ico") decode = imaging::DecodeIco;
    if (extension == "tga") decode = imaging::DecodeTga;
    if (extension == "pcx") decode = imaging::DecodePcx;
    const auto d = Decode(decode, ReadFileBytes((CorpusDir() / c.file).string()));
    // A damaged file that the table expects to decode, such as badrle.bmp, must return true. A
    // file expected to be refused must return false, so decoding more than before is also a
    // failure.
    EXPECT_EQ(d.ok, c.decodes);
    if (d.ok) {
      // Height is widened to size_t before the multiply, so the product is computed as size_t. A
      // reader that clips runs or tolerates an empty map must still leave a buffer of exactly
      // Stride × Height bytes.
      EXPECT_EQ(d.dib.bits.size(), d.dib.Stride() * static_cast<size_t>(d.dib.Height()));
    }
  }
}

// Every reader meets every corpus file, whatever its format, as detection would. Each reader may
// refuse a file, but whatever it accepts must have a consistently sized buffer.
TEST(ReadersCorpus, EveryReaderSurvivesEveryFile) {
  REQUIRE_CORPUS();
  // DecodePalette8 is run only here. DecoderFor never returns it.
  const DecodeFn kReaders[] = {imaging::DecodeBmp,  imaging::DecodeIco,      imaging::DecodeTga,
                               imaging::DecodePcx,  imaging::DecodeWbmp,     imaging::DecodePalette8,
                               imaging::DecodeJpeg2000Family};
  // The walk is recursive, so corrupt/ and every format folder are included.
  for (const auto& entry : fs::recursive_directory_iterator(CorpusDir())) {
    // Directories and other non-regular entries are skipped. So are files over 4u << 20 =
    // 4,194,304 bytes.
    if (!entry.is_regular_file() || entry.file_size() > (4u << 20)) continue;
    SCOPED_TRACE(entry.path().string());
    const auto bytes = ReadFileBytes(entry.path().string());
    // A refusal is allowed for any reader and file. The test checks only that the call returns and
    // that an accepted result's buffer matches Stride × Height.
    for (DecodeFn decode : kReaders) {
      const auto d = Decode(decode, bytes);
      if (d.ok) {
        EXPECT_EQ(d.dib.bits.size(), d.dib.Stride() * static_cast<size_t>(d.dib.Height()));
      }
    }
    // TGA files often start like an icon directory; the icon reader must not take them.
    if (entry.path().parent_path().filename() == "tga") {
      // Only files whose parent folder is named exactly "tga" are checked, so TGA files under
      // corrupt/ are not held to this.
      EXPECT_FALSE(Decode(imaging::DecodeIco, bytes).ok);
    }
  }
}

}  // namespace
