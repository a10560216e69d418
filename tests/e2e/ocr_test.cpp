// Searchable scans from the command line: a printer added with OCR makes documents whose words a reader
// finds, in order, over pages that look exactly as the same pages printed without OCR.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"

namespace e2e {
namespace {

using testsupport::ProcessResult;

// Runs tessaly's spooler admin program with the given arguments, without setting a working folder.
ProcessResult Admin(std::vector<std::string> args) {
  args.insert(args.begin(), testsupport::TessalyBinary() + "-spooler");
  return testsupport::RunProcess(args);
}

// The ten words WriteScan draws, in reading order: the first line, then the second.
const std::vector<std::string> kWords = {"Searchable", "scans", "keep", "every", "word",
                                         "where",      "the",   "page", "shows", "it"};

// A bilevel Group 4 fax TIFF at 300 dpi with two lines of 14-point text, as a scanner makes them.
bool WriteScan(const std::string& path) {
  // 1500 x 300 pixels at 300 dpi makes a page 5 inches by 1 inch, and 58 pixels at 300 dpi is 58 *
  // 72 / 300 ≈ 14 points; if convert is missing or fails, a test failure is recorded and false is
  // returned.
  ProcessResult made = testsupport::RunProcess(
      {"convert", "-size", "1500x300", "xc:white", "-font", "Liberation-Sans", "-pointsize", "58", "-fill", "black",
       "-draw", "text 60,100 'Searchable scans keep every word'", "-draw", "text 60,190 'where the page shows it'",
       "-monochrome", "-compress", "Group4", "-density", "300", "-units", "PixelsPerInch", path});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return made.exitCode == 0;
}

std::vector<std::string> ExtractedWords(const std::string& xps) {
  // mutool writes the page text to standard output; splitting on whitespace ignores line breaks
  // and spacing, so only the words and their order are compared.
  ProcessResult text = testsupport::RunProcess({"mutool", "draw", "-F", "txt", "-o", "-", xps});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  std::istringstream in(text.out);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(SearchableScans, APrinterWithOcrMakesAScanSearchableAndLeavesItsLookAlone) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  ASSERT_TRUE(WriteScan(dir.File("scan.tif")));
  ASSERT_EQ(Admin({"start"}).exitCode, 0);
  ProcessResult added = Admin({"add-printer", "Scanner", "--ocr", "eng"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  ProcessResult listed = Admin({"printers", "--json"});
  EXPECT_NE(listed.out.find("\"name\":\"Scanner\""), std::string::npos);
  EXPECT_NE(listed.out.find("\"ocr\":\"eng\""), std::string::npos) << listed.out;

  // With no output name given, the document is written beside the input as scan.xps.
  ProcessResult searchable = RunTessaly({"-printer", "Scanner", "scan.tif"}, dir.path());
  ASSERT_EQ(searchable.exitCode, 1) << searchable.out << searchable.err;
  EXPECT_EQ(searchable.err, "");
  ProcessResult plain = RunTessaly({"scan.tif", "plain.xps"}, dir.path());
  ASSERT_EQ(plain.exitCode, 1) << plain.out << plain.err;

  const std::string xps = dir.File("scan.xps");
  EXPECT_TRUE(testsupport::CheckXps(xps));
  EXPECT_EQ(ExtractedWords(xps), kWords);
  EXPECT_TRUE(ExtractedWords(dir.File("plain.xps")).empty());
  for (testsupport::XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    testsupport::RenderedPage with = testsupport::RenderXpsPage(xps, 1, 96, reader);
    testsupport::RenderedPage without = testsupport::RenderXpsPage(dir.File("plain.xps"), 1, 96, reader);
    ASSERT_TRUE(with.ok && without.ok) << with.error << without.error;
    // The comparison is byte-exact over every pixel, so any ink the text layer adds fails the
    // test.
    EXPECT_TRUE(with.rgb == without.rgb) << "the text layer changed what the page shows";
  }
  // Turned off, the printer makes plain documents again.
  ProcessResult off = Admin({"set-printer", "scanner", "--ocr", "off"});
  ASSERT_EQ(off.exitCode, 0) << off.err;
  EXPECT_NE(Admin({"printers", "--json"}).out.find("\"ocr\":null"), std::string::npos);
  ASSERT_EQ(RunTessaly({"-printer", "Scanner", "scan.tif", "again.xps"}, dir.path()).exitCode, 1);
  EXPECT_TRUE(ExtractedWords(dir.File("again.xps")).empty());
}

TEST(SearchableScans, ALanguageWithoutItsDataIsRefusedNamingItsPackage) {
  testsupport::ScopedStateHome home;
  ASSERT_EQ(Admin({"start"}).exitCode, 0);
  // list | the line on standard error
  const struct {
    const char* languages;
    const char* told;
  } kCases[] = {
      {"eng+zzz_old", "tessaly-spooler: --ocr: 'eng+zzz_old' names a language whose data is not installed: install "
                      "the Debian package tesseract-ocr-zzz-old\n"},
      {"eng/../x", "tessaly-spooler: --ocr: 'eng/../x' is not a language list such as eng or eng+deu, or off\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.languages);
    ProcessResult refused = Admin({"add-printer", "Scanner", "--ocr", c.languages});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, c.told);
    // A refused add leaves no printer behind.
    EXPECT_EQ(Admin({"printers", "--json"}).out.find("Scanner"), std::string::npos);
  }
}

}  // namespace
}  // namespace e2e
