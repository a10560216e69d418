// What the user is told on standard error when a run cannot do what was asked, while the exit code and
// standard output stay what scripts already rely on.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"

namespace e2e {
namespace {

// Every case but the page-count one expects exactly this as its whole standard output, or as the
// start of it, so a change to the start-up line breaks almost every case.
const char kStarted[] = "StartService SUCCESS.\n";
// The unconverted-extension message must end with this list character for character, because
// standard error is compared whole and not searched.
const char kExtensions[] =
    ".bmp, .jpg, .jpeg, .gif, .png, .mng, .jng, .ico, .tiff, .tif, .tga, .pcx, .wbmp, .wmf, .emf, .jp2, .j2k, "
    ".jpc, .j2c, .pgx, .ras, .pnm, .pgm, .ppm";

// A TIFF whose first page is a grey picture and whose second holds complex-number samples, which no decoder
// draws.
bool WriteTiffWithUnreadableSecondPage(const std::string& path) {
  // Mode "w" creates or truncates the file; a null handle means nothing could be opened, so the
  // caller's ASSERT fails before any input is used.
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  bool written = true;
  // Each pass writes one page: the first with unsigned samples, which decode, and the second with
  // complex integer samples, so the failure appears only when page 2 is reached.
  for (const uint16_t format : {SAMPLEFORMAT_UINT, SAMPLEFORMAT_COMPLEXINT}) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    // Sixteen bytes hold one row: 8 pixels of 16 bits each, every sample being 0x4040, a mid grey.
    std::vector<uint8_t> row(16, 0x40);
    // Because of the &&, no further scanline is written once one write returns -1; the 8 rows fill
    // the single strip set by ROWSPERSTRIP.
    for (uint32_t y = 0; y < 8; ++y) written = written && TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
    // Writing the directory closes the current page and starts the next, so the second pass's tags
    // go to page 2.
    written = written && TIFFWriteDirectory(tiff) != 0;
  }
  // The handle is closed even after a failed write, and only then is the result returned.
  TIFFClose(tiff);
  return written;
}

// A folder holding a.png (a good picture), text.png (not a picture), empty.png, cut.png (a PNG cut after its
// signature), a.pbm, sub/ (a folder), empty.txt (a list naming nothing), gone.txt (a list naming a missing
// file), plain.ini (a watermark file without watermarks) and sub/two.tif (a TIFF whose page 2 cannot be decoded).
void MakeInputs(const testsupport::TempDir& dir) {
  // A failing ASSERT here returns from MakeInputs alone; the calling test records the failure and
  // goes on running.
  ASSERT_TRUE(WritePng(dir.File("a.png"), 8, 8, Colour{255, 0, 0}, 0));
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("text.png"), "this is no picture\n"));
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("empty.png"), ""));
  // The eight-byte PNG signature is followed by text instead of chunks, so the file looks like a
  // PNG until it is decoded.
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("cut.png"), "\x89PNG\r\n\x1a\n truncated"));
  // This is a well-formed 1x1 PBM, so the only reason it is refused is its extension.
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("a.pbm"), "P1\n1 1\n0\n"));
  std::filesystem::create_directory(dir.File("sub"));
  // The list starts with an empty line and the list ends at its first empty line, so a.png, though
  // named on the second line, is never read.
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("empty.txt"), "\n" + dir.File("a.png") + "\n"));
  // The name is relative and no gone.png is created, so the listed file is missing.
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("gone.txt"), "gone.png\n"));
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("plain.ini"), "[other]\nkey=value\n"));
  ASSERT_TRUE(WriteTiffWithUnreadableSecondPage(dir.File("sub/two.tif")));
}

TEST(UserErrors, EachFailureHasItsLineAndKeepsExitCodeAndOutput) {
  // name, arguments (run in the inputs folder), exit code (low 8 bits), standard output, standard error
  // ("$DIR" stands for the folder)
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
  };
  // The page-count case is the only one whose standard output does not start with kStarted, and
  // its exit code is 255.
  const Case kCases[] = {
      {"missing input", {"missing.jpg"}, 251, kStarted, "tessaly: missing.jpg: no such file or folder\n"},
      {"an unknown option taken as the input",
       {"-Paper", "a.png"},
       251,
       kStarted,
       "tessaly: -Paper: no such file or folder, and not an option of this program (see --help)\n"},
      {"a pattern without matches", {"*.gif"}, 251, kStarted, "tessaly: *.gif: no file matches this pattern\n"},
      {"a missing list file",
       {"none.txt"},
       251,
       kStarted,
       "tessaly: none.txt: cannot open the list file: no such file or folder\n"},
      {"a list naming nothing",
       {"empty.txt"},
       251,
       kStarted,
       "tessaly: $DIR/empty.txt: the list file names no file (one image path per line; the list ends at its first "
       "empty line)\n"},
      {"a listed file that is missing", {"gone.txt"}, 0, kStarted, "tessaly: gone.png: no such file or folder; skipped\n"},
      {"an extension not converted",
       {"a.pbm"},
       0,
       kStarted,
       std::string("tessaly: $DIR/a.pbm: files ending in \".pbm\" are not converted; this program converts ") +
           kExtensions + "\n"},
      {"a folder", {"sub"}, 0, kStarted, "tessaly: $DIR/sub: is a folder, not an image file\n"},
      {"content no decoder accepts",
       {"text.png"},
       0,
       kStarted,
       "tessaly: $DIR/text.png: no decoder accepts its content: it is not an image this program reads, or it is "
       "damaged\n"},
      {"a truncated picture",
       {"cut.png"},
       0,
       kStarted,
       "tessaly: $DIR/cut.png: no decoder accepts its content: it is not an image this program reads, or it is "
       "damaged\n"},
      {"an empty file", {"empty.png"}, 0, kStarted, "tessaly: $DIR/empty.png: the file is empty\n"},
      {"a later page that cannot be decoded",
       {"sub/two.tif"},
       0,
       kStarted,
       "tessaly: $DIR/sub/two.tif: page 2 could not be decoded: complex samples are not supported\n"},
      {"an output folder that does not exist",
       {"a.png", "nowhere/out.xps"},
       0,
       kStarted,
       "tessaly: $DIR/nowhere/out.xps: cannot be written: its folder does not exist\n"},
      {"a printer that is not installed",
       {"-printer", "No Such Printer", "a.png"},
       154,
       std::string(kStarted) +
           "Your system hasn't \"No Such Printer\" installed, please install this printer to try again.\n",
       "tessaly: -printer: the printer \"No Such Printer\" is not installed\n"},
      {"a paper number that is no standard paper",
       {"-paper", "999", "a.png"},
       243,
       kStarted,
       "tessaly: -paper: \"999\" is neither a standard paper number nor a size (the numbers 1 to 118 are listed in "
       "docs/paper-sizes.md; a size is written like 210x297mm or 8.5x11in)\n"},
      {"a paper name misspelt",
       {"-paper", "A44", "a.png"},
       243,
       kStarted,
       "tessaly: -paper: \"A44\" is neither a paper number, a paper name, auto nor a size; did you mean A4, A3, A5 "
       "(papers are listed in docs/paper-sizes.md; a size is written like 210x297mm or 8.5x11in)\n"},
      {"a paper size of nothing",
       {"-paper", "0x5in", "a.png"},
       243,
       kStarted,
       "tessaly: -paper: \"0x5in\" is not a paper size the printer takes; give a width and a height above zero, "
       "such as 210x297mm, 8.5x11in or 612x792pt\n"},
      {"a missing watermark file",
       {"-watermarkfile", "none.ini", "a.png"},
       1,
       std::string(kStarted) + "Can't locate \"$DIR/none.ini\" file.\n",
       "tessaly: none.ini: cannot read the watermark file: no such file or folder\n"},
      {"a watermark file without watermarks",
       {"-watermarkfile", "plain.ini", "a.png"},
       1,
       kStarted,
       "tessaly: plain.ini: the watermark file holds no watermark (a section [watermark1] with a text= line)\n"},
      {"a watermark image that is missing",
       {"-wtext", "nope.png", "-wtype", "3", "a.png"},
       1,
       kStarted,
       "tessaly: nope.png: the watermark image cannot be read: no such file or folder\n"},
      {"a page count of a missing file",
       {"-getpagecount", "missing.jpg"},
       255,
       "Page Number in 'missing.jpg' is: -1\n",
       "tessaly: missing.jpg: no such file or folder\n"},
  };
  // Each case gets its own state home and a fresh folder of inputs, so nothing one run writes can
  // change the next.
  for (const Case& c : kCases) {
    // Failures inside this iteration are labelled with the case name, because all cases share one
    // test.
    SCOPED_TRACE(c.name);
    testsupport::ScopedStateHome home;
    testsupport::TempDir dir;
    MakeInputs(dir);
    // The arguments run with the temporary folder as the working directory, so relative names such
    // as a.png and none.ini resolve inside it.
    testsupport::ProcessResult r = RunTessaly(c.args, dir.path());
    // Every "$DIR" is replaced by the folder path, e.g. "$DIR/a.pbm" becomes dir.path() +
    // "/a.pbm"; the search restarts from the beginning after each replacement.
    auto expand = [&](std::string text) {
      for (size_t at; (at = text.find("$DIR")) != std::string::npos;) text.replace(at, 4, dir.path());
      return text;
    };
    // All three values are compared exactly, so an extra warning or a changed word on either
    // stream fails the case.
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, expand(c.out));
    EXPECT_EQ(r.err, expand(c.err));
  }
}

// Converting every input must leave standard error empty while still producing the exit code and a
// valid document that scripts expect.
TEST(UserErrors, ARunThatConvertsEverythingWritesNothingOnStandardError) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  MakeInputs(dir);
  testsupport::ProcessResult r = RunTessaly({"-paper", "9", "a.png", "out.xps"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  // Checks that the written file is a valid XPS document, not merely that it exists.
  EXPECT_TRUE(testsupport::CheckXps(dir.File("out.xps")));
}

// The output path is checked against its inputs as a whole, so a missing folder yields one line
// rather than one per input page or file.
TEST(UserErrors, AnUnwritableOutputIsToldOnceForAllItsInputs) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  MakeInputs(dir);
  // b.tif is written with two colours, one for each page, so the pattern's input has more than one
  // page to report on.
  ASSERT_TRUE(WriteTiff(dir.File("b.tif"), 8, 8, {Colour{0, 0, 255}, Colour{0, 255, 0}}, 72));
  testsupport::ProcessResult r = RunTessaly({"*.tif", "nowhere/all.xps"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  // Standard error must equal this single line in full; a repeat per page or per file would fail
  // the comparison.
  EXPECT_EQ(r.err, "tessaly: " + dir.File("nowhere/all.xps") + ": cannot be written: its folder does not exist\n");
}

}  // namespace
}  // namespace e2e
