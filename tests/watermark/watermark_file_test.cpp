/*
 * Tests reading watermark records from an INI file and locating that file. The table test writes
 * each case's text to one temporary file and reads it back with ReadWatermarkFile. It then
 * compares the chosen record with a text-only default record adjusted by the row. It also checks
 * which pages AppliesToPage accepts, and what NormaliseWatermark and ResolvedAngle make of a copy
 * before drawing. The other tests check section order, paths that cannot be read, and
 * LocateWatermarkFile against a current directory moved into the temporary folder.
 */
#include "watermark/watermark_file.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "watermark/watermark_layout.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteWholeFile;

// What a section holding only its text reads as.
WatermarkSpec FileDefaults(const char* text) {
  // Value-initialised, so angle, colour, offsets, page range, font size and style all start at 0.
  // Rows only set the fields a file changes.
  WatermarkSpec spec{};
  std::strcpy(spec.text, text);
  // A section with no type key reads as Header, as the "text alone" row shows.
  spec.placement = WatermarkPlacement::Header;
  std::strcpy(spec.font.lfFaceName, "Times New Roman");
  // A missing opacity reads as fully opaque; only rows with an opacity key or an
  // empty-type/opacity row change this.
  spec.opacity = 100;
  return spec;
}

// Fields no file key is expected to set are compared with constants rather than with want, so no
// row has to mention them.
void ExpectSameRecord(const WatermarkSpec& got, const WatermarkSpec& want) {
  EXPECT_STREQ(got.text, want.text);
  EXPECT_EQ(got.placement, want.placement);
  EXPECT_STREQ(got.font.lfFaceName, want.font.lfFaceName);
  EXPECT_EQ(got.font.lfHeight, want.font.lfHeight);
  EXPECT_EQ(got.font.lfWidth, want.font.lfWidth);
  EXPECT_EQ(got.font.lfEscapement, 0);
  EXPECT_EQ(got.font.lfOrientation, 0);
  EXPECT_EQ(got.font.lfWeight, want.font.lfWeight);
  EXPECT_EQ(got.font.lfItalic, want.font.lfItalic);
  EXPECT_EQ(got.font.lfUnderline, want.font.lfUnderline);
  EXPECT_EQ(got.font.lfStrikeOut, want.font.lfStrikeOut);
  EXPECT_EQ(got.font.lfCharSet, 0);
  EXPECT_EQ(got.font.lfPitchAndFamily, 0);
  EXPECT_EQ(got.opacity, want.opacity);
  EXPECT_EQ(got.angle, want.angle);
  EXPECT_EQ(got.color, want.color);
  // Stays empty even for rows with a color key: only the parsed COLORREF is expected in the
  // record.
  EXPECT_STREQ(got.colorText, "");
  EXPECT_EQ(got.autoFit, 0);
  EXPECT_EQ(got.offsetX, want.offsetX);
  EXPECT_EQ(got.offsetY, want.offsetY);
  EXPECT_EQ(got.firstPage, want.firstPage);
  EXPECT_EQ(got.lastPage, want.lastPage);
}

// The pages among 1..9 a record applies to, as a string of digits.
std::string PagesOf(const WatermarkSpec& spec) {
  std::string pages;
  // Example: firstpage=2 and lastpage=5 give "2345"; a range that admits nothing gives "".
  for (int page = 1; page <= 9; ++page)
    if (AppliesToPage(spec, page)) pages += static_cast<char>('0' + page);
  return pages;
}

// 250 characters, longer than the 199 the reader keeps.
const std::string kLongText(250, 'x');
const std::string kLongTextFile = "[watermark1]\ntext=" + kLongText + "\n";
// 198 ASCII bytes followed by a two-byte sequence: keeping 199 bytes would split it, so the
// expected text is only the 198 bytes before it.
const std::string kUtf8TextFile = "[watermark1]\ntext=" + std::string(198, 'a') + "\xC3\xA9\n";

TEST(WatermarkFile, SectionsKeysAndPageRanges) {
  // name: row; file: the INI text; count: records read; check: which record the other columns describe;
  // want: that record as read, from the defaults of a text-only section with that record's text; pages: the
  // pages 1..9 it applies to; then as drawn, after DrawWatermark's normalisation: weight, italic, colour,
  // angle, opacity.
  struct Case {
    const char* name;
    std::string file;
    size_t count;
    size_t check;
    std::string text;
    void (*want)(WatermarkSpec&);
    const char* pages;
    LONG drawnWeight;
    bool drawnItalic;
    COLORREF drawnColor;
    int32_t drawnAngle;
    int32_t drawnOpacity;
  };
  // For rows whose record is exactly the text-only defaults.
  auto same = [](WatermarkSpec&) {};
  // Rows with a count of 0 carry placeholder columns that the loop never checks.
  const Case kCases[] = {
      {"text alone: opaque unrotated header everywhere", "[watermark1]\ntext=Sample\n", 1, 0, "Sample", same,
       "123456789", 0, false, 0, 0, 100},
      {"example file: faint normal", "[watermark1]\ntext=Sample\ntype=0\nopacity=30\n[watermark2]\ntext=Page footer\n"
       "type=2\nfirstpage=2\nlastpage=5\n", 2, 0, "Sample",
       [](WatermarkSpec& s) { s.placement = WatermarkPlacement::Normal; s.opacity = 30; }, "123456789", 0, false, 0,
       0, 30},
      {"example file: footer on pages 2 to 5", "[watermark1]\ntext=Sample\ntype=0\nopacity=30\n[watermark2]\n"
       "text=Page footer\ntype=2\nfirstpage=2\nlastpage=5\n", 2, 1, "Page footer",
       [](WatermarkSpec& s) { s.placement = WatermarkPlacement::Footer; s.firstPage = 2; s.lastPage = 5; }, "2345",
       0, false, 0, 0, 100},
      {"missing section ends the list", "[watermark1]\ntext=A\n[watermark3]\ntext=C\n", 1, 0, "A", same,
       "123456789", 0, false, 0, 0, 100},
      {"empty text ends the list", "[watermark1]\ntext=A\n[watermark2]\ntext=\n[watermark3]\ntext=C\n", 1, 0, "A",
       same, "123456789", 0, false, 0, 0, 100},
      {"blank text ends the list", "[watermark1]\ntext=   \n[watermark2]\ntext=B\n", 0, 0, "", same, "", 0, false, 0,
       0, 0},
      {"no text key ends the list", "[watermark1]\ntype=0\n[watermark2]\ntext=B\n", 0, 0, "", same, "", 0, false, 0,
       0, 0},
      {"no watermark1 section", "[settings]\ntext=A\n[watermark01]\ntext=B\n", 0, 0, "", same, "", 0, false, 0, 0,
       0},
      {"names ignore case, blanks and comments", "; watermarks\n[ WaterMark1 ]\n  TEXT =  Sample  \nType=2\n", 1, 0,
       "Sample", [](WatermarkSpec& s) { s.placement = WatermarkPlacement::Footer; }, "123456789", 0, false, 0, 0,
       100},
      {"first occurrence wins", "[watermark1]\ntext=A\ntext=B\nopacity=10\n[watermark1]\nopacity=90\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.opacity = 10; }, "123456789", 0, false, 0, 0, 10},
      {"fontbold 1 is bold", "[watermark1]\ntext=A\nfontbold=1\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.font.lfWeight = 1; }, "123456789", 700, false, 0, 0, 100},
      {"fontbold 600 is a weight", "[watermark1]\ntext=A\nfontbold=600\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.font.lfWeight = 600; }, "123456789", 600, false, 0, 0, 100},
      {"fontitalic 256 is not italic", "[watermark1]\ntext=A\nfontitalic=256\nfontunderline=257\nfontstrikeout=2\n",
       1, 0, "A", [](WatermarkSpec& s) { s.font.lfUnderline = 1; s.font.lfStrikeOut = 2; }, "123456789", 0, false,
       0, 0, 100},
      {"fontitalic 1 is italic", "[watermark1]\ntext=A\nfontitalic=1\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.font.lfItalic = 1; }, "123456789", 0, true, 0, 0, 100},
      {"color FF0000 is red", "[watermark1]\ntext=A\ncolor=FF0000\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.color = 0x0000FF; }, "123456789", 0, false, 0x0000FF, 0, 100},
      {"color ff0000 is red", "[watermark1]\ntext=A\ncolor=ff0000\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.color = 0x0000FF; }, "123456789", 0, false, 0x0000FF, 0, 100},
      {"color 0000FF is blue", "[watermark1]\ntext=A\ncolor=0000FF\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.color = 0xFF0000; }, "123456789", 0, false, 0xFF0000, 0, 100},
      {"color red is black", "[watermark1]\ntext=A\ncolor=red\n", 1, 0, "A", same, "123456789", 0, false, 0, 0, 100},
      {"empty color is black", "[watermark1]\ntext=A\ncolor=\n", 1, 0, "A", same, "123456789", 0, false, 0, 0, 100},
      {"angle -1 on Normal draws 45", "[watermark1]\ntext=A\ntype=0\nangle=-1\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.placement = WatermarkPlacement::Normal; s.angle = -1; }, "123456789", 0, false, 0, 45,
       100},
      {"angle -1 on Header draws 0", "[watermark1]\ntext=A\nangle=-1\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.angle = -1; }, "123456789", 0, false, 0, 0, 100},
      {"missing angle on Normal draws 0", "[watermark1]\ntext=A\ntype=0\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.placement = WatermarkPlacement::Normal; }, "123456789", 0, false, 0, 0, 100},
      {"negative angle and offsets", "[watermark1]\ntext=A\nangle=-30\nx=-100\ny=+50\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.angle = -30; s.offsetX = -100; s.offsetY = 50; }, "123456789", 0, false, 0, -30, 100},
      {"opacity -1 draws 50", "[watermark1]\ntext=A\nopacity=-1\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.opacity = -1; }, "123456789", 0, false, 0, 0, 50},
      {"opacity 150 draws 50", "[watermark1]\ntext=A\nopacity=150\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.opacity = 150; }, "123456789", 0, false, 0, 0, 50},
      {"opacity 0 stays 0", "[watermark1]\ntext=A\nopacity=0\n", 1, 0, "A", [](WatermarkSpec& s) { s.opacity = 0; },
       "123456789", 0, false, 0, 0, 0},
      {"empty integer takes the default", "[watermark1]\ntext=A\nopacity=\ntype=\n", 1, 0, "A", same, "123456789", 0,
       false, 0, 0, 100},
      {"integer that is not a number reads 0", "[watermark1]\ntext=A\nopacity=half\nheight=12pt\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.opacity = 0; s.font.lfHeight = 12; }, "123456789", 0, false, 0, 0, 0},
      {"250-char text keeps 199", kLongTextFile, 1, 0, kLongText.substr(0, 199), same, "123456789", 0, false,
       0, 0, 100},
      {"text cut between characters", kUtf8TextFile, 1, 0, std::string(198, 'a'), same, "123456789", 0, false,
       0, 0, 100},
      {"face name keeps 31", "[watermark1]\ntext=A\nfontname=" + std::string(40, 'F') + "\n", 1, 0, "A",
       [](WatermarkSpec& s) { std::memset(s.font.lfFaceName, 'F', 31); s.font.lfFaceName[31] = '\0'; },
       "123456789", 0, false, 0, 0, 100},
      {"image: size and corner", "[watermark1]\ntext=/tmp/logo.png\ntype=3\nwidth=400\nheight=300\nx=10\ny=20\n"
       "angle=90\nopacity=40\n", 1, 0, "/tmp/logo.png",
       [](WatermarkSpec& s) {
         // For type=3 the reader puts width and height into the font's lfWidth and lfHeight, and x
         // and y into the offsets.
         s.placement = WatermarkPlacement::Image;
         s.font.lfWidth = 400;
         s.font.lfHeight = 300;
         s.offsetX = 10;
         s.offsetY = 20;
         s.angle = 90;
         s.opacity = 40;
       },
       "123456789", 0, false, 0, 90, 40},
      {"pages 0 and 0: every page", "[watermark1]\ntext=A\nfirstpage=0\nlastpage=0\n", 1, 0, "A", same, "123456789",
       0, false, 0, 0, 100},
      {"pages 2 to 3", "[watermark1]\ntext=A\nfirstpage=2\nlastpage=3\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.firstPage = 2; s.lastPage = 3; }, "23", 0, false, 0, 0, 100},
      {"firstpage 3 alone: no page", "[watermark1]\ntext=A\nfirstpage=3\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.firstPage = 3; }, "", 0, false, 0, 0, 100},
      {"lastpage 2 alone: pages 1 and 2", "[watermark1]\ntext=A\nlastpage=2\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.lastPage = 2; }, "12", 0, false, 0, 0, 100},
      {"firstpage 4 after lastpage 2: no page", "[watermark1]\ntext=A\nfirstpage=4\nlastpage=2\n", 1, 0, "A",
       [](WatermarkSpec& s) { s.firstPage = 4; s.lastPage = 2; }, "", 0, false, 0, 0, 100},
  };
  // One path, overwritten whole by every row, so no row sees an earlier row's content.
  TempDir dir;
  const std::string path = dir.File("watermarks.ini");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // ASSERT stops the whole test, since later rows would read stale content.
    ASSERT_TRUE(WriteWholeFile(path, c.file));
    std::vector<WatermarkSpec> list = ReadWatermarkFile(path.c_str());
    // ASSERT so that list[c.check] below never indexes past the list.
    ASSERT_EQ(list.size(), c.count);
    if (c.count == 0) continue;
    WatermarkSpec want = FileDefaults(c.text.c_str());
    // Applies the row's differences on top of the text-only defaults.
    c.want(want);
    const WatermarkSpec& got = list[c.check];
    ExpectSameRecord(got, want);
    EXPECT_EQ(PagesOf(got), c.pages);

    // Normalises a copy, so the record comparison above stays on the values as read.
    WatermarkSpec drawn = got;
    watermark::NormaliseWatermark(drawn);
    // Example: fontbold=1 draws as 700 while fontbold=600 stays 600, and a record weight of 0
    // stays 0.
    EXPECT_EQ(drawn.font.lfWeight, c.drawnWeight);
    // Only zero versus non-zero matters; fontitalic=256 is read as 0, so it is not italic.
    EXPECT_EQ(drawn.font.lfItalic != 0, c.drawnItalic);
    EXPECT_EQ(drawn.color, c.drawnColor);
    // Example: angle -1 resolves to 45 on Normal placement and to 0 on Header.
    EXPECT_EQ(watermark::ResolvedAngle(drawn.placement, drawn.angle), c.drawnAngle);
    // Out-of-range opacity (-1 or 150) draws as 50, while 0 stays 0.
    EXPECT_EQ(drawn.opacity, c.drawnOpacity);
  }
}

TEST(WatermarkFile, SectionOrderIsDrawingOrder) {
  TempDir dir;
  std::string file;
  // Twelve sections, so two-digit section numbers are covered too.
  for (int i = 1; i <= 12; ++i) file += "[watermark" + std::to_string(i) + "]\ntext=W" + std::to_string(i) + "\n";
  const std::string path = dir.File("many.ini");
  ASSERT_TRUE(WriteWholeFile(path, file));
  std::vector<WatermarkSpec> list = ReadWatermarkFile(path.c_str());
  ASSERT_EQ(list.size(), 12u);
  // Record i must come from section i+1: list order follows section number, not the text order of
  // the names.
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].text, "W" + std::to_string(i + 1));
}

// A missing file, a directory, an empty path and a null path each yield an empty list rather than
// an error.
TEST(WatermarkFile, UnreadableFileHoldsNoWatermark) {
  TempDir dir;
  EXPECT_TRUE(ReadWatermarkFile(dir.File("absent.ini").c_str()).empty());
  EXPECT_TRUE(ReadWatermarkFile(dir.path().c_str()).empty());
  EXPECT_TRUE(ReadWatermarkFile("").empty());
  EXPECT_TRUE(ReadWatermarkFile(nullptr).empty());
}

}  // namespace

namespace {

// Runs the test body with the current directory at dir, restoring the old one after.
class ScopedCurrentDirectory {
public:
  // The old directory is captured in the initialiser, before it is changed, so the destructor can
  // return to it.
  explicit ScopedCurrentDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  // Runs even when an ASSERT returns early from the test.
  ~ScopedCurrentDirectory() { std::filesystem::current_path(old_); }

private:
  std::filesystem::path old_;
};

// dir is declared before cwd, so cwd's destructor restores the directory before the temporary
// folder is removed.
TEST(WatermarkFile, Locate) {
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir.File("wm.ini"), "[watermark1]\ntext=A\n"));
  // Relative rows such as "wm.ini" resolve against the temporary folder from here on.
  ScopedCurrentDirectory cwd(dir.path());
  // Absolute form of a missing file; the error message is expected to name it this way.
  const std::string missing = dir.File("absent.ini");
  // name: row; path: the -watermarkfile value; result; located: the path to read; out: standard output.
  struct Case {
    const char* name;
    std::string path;
    int result;
    std::string located;
    std::string out;
  };
  // A relative path that exists is returned unchanged; a path that fails is folded to an absolute
  // form, either to retry or to report.
  const Case kCases[] = {
      {"no file named", "", 0, "", ""},
      {"existing absolute path", dir.File("wm.ini"), 1, dir.File("wm.ini"), ""},
      {"existing relative path used unchanged", "wm.ini", 1, "wm.ini", ""},
      // The system cannot walk through the missing folder; the folded absolute form names the file.
      {"path through a missing folder found absolute", "./sub/../wm.ini", 1, dir.File("wm.ini"), ""},
      {"missing relative path reported absolute", "sub/../absent.ini", 0, "", "Can't locate \"" + missing + "\" file.\n"},
      {"missing absolute path reported", missing, 0, "", "Can't locate \"" + missing + "\" file.\n"},
      {"a directory exists", dir.path(), 1, dir.path(), ""},
      {"too long for a path", std::string(300, 'a'), 0, "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Sentinel: on a 0 result the buffer must be left exactly as it was.
    char located[MAX_PATH] = "untouched";
    ::testing::internal::CaptureStdout();
    // located is a MAX_PATH buffer; the 300-character row fails with no message printed.
    int result = LocateWatermarkFile(c.path.c_str(), located);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out, c.out);
    // Only a result of 1 may write into located.
    EXPECT_EQ(std::string(located), c.result ? c.located : "untouched");
  }
  char located[MAX_PATH] = "untouched";
  // A null path returns 0; the buffer is not inspected.
  EXPECT_EQ(LocateWatermarkFile(nullptr, located), 0);
}

}  // namespace
