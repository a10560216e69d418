// Whole runs of the binary: what the input specification selects, how outputs are named, exit codes, and
// what a failing run leaves behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "tests/support/xps_render.h"

namespace e2e {
namespace {

using testsupport::Rgb;

// The colour in the middle of each page of xps, as MuPDF renders it.
std::vector<Rgb> PageColours(const std::string& xps) {
  // Renders at 10 dpi, which is enough for a middle pixel. A failed render is reported and stands
  // as a default Rgb, so the list still has one entry per page.
  std::vector<Rgb> colours;
  for (int page = 1; page <= PageCount(xps); ++page) {
    testsupport::RenderedPage rendered = testsupport::RenderXpsPage(xps, page, 10, testsupport::XpsReader::MuPdf);
    EXPECT_TRUE(rendered.ok) << rendered.error;
    colours.push_back(rendered.ok ? rendered.At(rendered.width / 2, rendered.height / 2) : Rgb());
  }
  return colours;
}

const Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

TEST(Inputs, QuotedPatternPrintsEveryMatchIntoOneDocumentInNameOrder) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  ASSERT_TRUE(WritePng(dir.File("b.png"), 8, 8, kGreen, 0));
  ASSERT_TRUE(WritePng(dir.File("C.png"), 8, 8, kBlue, 0));
  ASSERT_TRUE(WritePng(dir.File("a.png"), 8, 8, kRed, 0));
  ASSERT_TRUE(WritePng(dir.File("skip.jpg.png.bak"), 8, 8, kRed, 0));
  std::filesystem::create_directory(dir.File("d.png"));  // a directory that matches is not an input

  testsupport::ProcessResult r = RunTessaly({"*.png", "all.xps"}, dir.path());
  // Exit code 1 marks a converted run here; the runs below that convert nothing exit 0.
  ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(testsupport::CheckXps(dir.File("all.xps")));
  EXPECT_EQ(PageColours(dir.File("all.xps")),
            (std::vector<Rgb>{Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)}));
}

TEST(Inputs, ListFileUpToItsFirstEmptyLine) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  ASSERT_TRUE(WritePng(dir.File("a.png"), 8, 8, kRed, 0));
  ASSERT_TRUE(WritePng(dir.File("b.png"), 8, 8, kGreen, 0));
  // The lines end in CRLF and then a blank line follows, so only a.png is read and b.png after it
  // adds no page.
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("list.txt"), dir.File("a.png") + "\r\n\r\n" + dir.File("b.png") + "\n"));

  testsupport::ProcessResult r = RunTessaly({dir.File("list.txt"), dir.File("out.xps")});
  ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(PageColours(dir.File("out.xps")), (std::vector<Rgb>{Rgb(255, 0, 0)}));
}

// The exit code follows the last entry that was converted or failed: good then bad gives 0, and
// bad then good gives 1. A missing entry is skipped with a message and leaves the code as it was.
// With only missing entries, no document is written and the code is 0.
TEST(Inputs, ExitCodeOfTheLastFileAndMissingEntriesSkipped) {
  // name, list file lines, expected exit code and pages in the document
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int exitCode;
    int pages;
  };
  const Case kCases[] = {
      {"good then bad", {"good.png", "bad.png"}, 0, 1},
      {"bad then good", {"bad.png", "good.png"}, 1, 1},
      {"a missing last entry keeps the result before it", {"good.png", "gone.png"}, 1, 1},
      {"only missing entries", {"gone.png"}, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedStateHome home;
    testsupport::TempDir dir;
    ASSERT_TRUE(WritePng(dir.File("good.png"), 8, 8, kRed, 0));
    // Bytes that are no image make bad.png fail to convert.
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("bad.png"), "this is no picture"));
    std::string list;
    for (const std::string& line : c.lines) list += line + "\n";
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("list.txt"), list));

    // Run with -debug; the check below expects the missing entry's message on standard output.
    testsupport::ProcessResult r = RunTessaly({"-debug", "list.txt", "out.xps"}, dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    if (c.pages == 0) {
      EXPECT_FALSE(std::filesystem::exists(dir.File("out.xps")));
    } else {
      EXPECT_TRUE(testsupport::CheckXps(dir.File("out.xps")));
      EXPECT_EQ(PageCount(dir.File("out.xps")), c.pages);
    }
    for (const std::string& line : c.lines) {
      if (line == "gone.png") {
        EXPECT_NE(r.out.find("Can't retrieve information from 'gone.png' file.\n"), std::string::npos);
      }
    }
  }
}

TEST(Inputs, OutputPatternNamesEachOutputAfterItsInput) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.File("in"));
  std::filesystem::create_directory(dir.File("out"));
  ASSERT_TRUE(WritePng(dir.File("in/one.png"), 8, 8, kRed, 0));
  ASSERT_TRUE(WriteTiff(dir.File("in/two.tif"), 8, 8, {kGreen, kBlue}, 72));

  testsupport::ProcessResult r = RunTessaly({"in/*.*", "out/pre*.xps"}, dir.path());
  ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(PageColours(dir.File("out/one.xps")), (std::vector<Rgb>{Rgb(255, 0, 0)}));
  EXPECT_EQ(PageColours(dir.File("out/two.xps")), (std::vector<Rgb>{Rgb(0, 255, 0), Rgb(0, 0, 255)}));
  EXPECT_TRUE(testsupport::CheckXps(dir.File("out/two.xps")));
}

TEST(Inputs, RefusedRunsAndTheirMessages) {
  // name, arguments, expected exit code (low 8 bits), expected standard output
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  };
  // A pattern ending in .txt is read as a list file, and scan?.png as a literal path. Neither
  // exists in the folder, so both runs end with 251 and print only the spooler start line.
  const Case kCases[] = {
      {"a pattern ending in .txt is a list file", {"scans/*.txt"}, 251, "StartService SUCCESS.\n"},
      {"'?' without '*' is a single path", {"scan?.png"}, 251, "StartService SUCCESS.\n"},
      {"missing printer",
       {"-printer", "No Such Printer", "a.png"},
       154,
       "StartService SUCCESS.\nYour system hasn't \"No Such Printer\" installed, please install this printer to "
       "try again.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedStateHome home;
    testsupport::TempDir dir;
    ASSERT_TRUE(WritePng(dir.File("a.png"), 8, 8, kRed, 0));
    testsupport::ProcessResult r = RunTessaly(c.args, dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(Inputs, AnEmptyOutputNameWritesNothingAndSaysSo) {
  // name, arguments (run in a folder holding a.png, b.png and list.txt naming both by their absolute paths),
  // the files refused in order as the run names them ("$DIR" the folder; a relative pattern stays relative)
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> refused;
  };
  const Case kCases[] = {
      {"one file", {"a.png", ""}, {"$DIR/a.png"}},
      {"one file with debug lines", {"-debug", "a.png", ""}, {"$DIR/a.png"}},
      {"a pattern is one document with that name", {"*.png", ""}, {"a.png", "b.png"}},
      {"a list file", {"list.txt", ""}, {"$DIR/a.png", "$DIR/b.png"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedStateHome home;
    testsupport::TempDir dir;
    ASSERT_TRUE(WritePng(dir.File("a.png"), 8, 8, kRed, 0));
    ASSERT_TRUE(WritePng(dir.File("b.png"), 8, 8, kGreen, 0));
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("list.txt"), dir.File("a.png") + "\n" + dir.File("b.png") + "\n"));
    testsupport::ProcessResult r = RunTessaly(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << "no file was converted";
    std::string err;
    for (std::string name : c.refused) {
      // rfind at position 0 tests for a "$DIR/" prefix, and substr(5) drops those five characters,
      // so "$DIR/a.png" becomes dir.File("a.png").
      if (name.rfind("$DIR/", 0) == 0) name = dir.File(name.substr(5));
      err += "tessaly: " + name + ": the output name is empty; name the .xps file or leave the argument out\n";
    }
    EXPECT_EQ(r.err, err);
    // With -debug, standard output must name a.png's empty output and say nothing about a name
    // being too long; without it, only the spooler start line may appear.
    if (c.args[0] == "-debug") {
      EXPECT_NE(r.out.find("The output name for '" + dir.File("a.png") + "' is empty.\n"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("too long"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, "StartService SUCCESS.\n");
    }
    // Only the three prepared files may remain: no .xps and no other file was written.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "a.png" || name == "b.png" || name == "list.txt") << "written: " << name;
    }
  }
}

// Both runs share one state home: the first prints the start line, and the second prints nothing
// yet still converts with exit 1.
TEST(Inputs, SpoolerStartIsReportedOnlyByTheFirstRun) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  ASSERT_TRUE(WritePng(dir.File("a.png"), 8, 8, kRed, 0));
  testsupport::ProcessResult first = RunTessaly({dir.File("a.png")});
  testsupport::ProcessResult second = RunTessaly({dir.File("a.png")});
  EXPECT_EQ(first.out, "StartService SUCCESS.\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.exitCode, 1);
}

TEST(Inputs, AFailedRunLeavesTheEarlierOutputAndNoPartialFile) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  // A PNG signature followed by junk, so the file starts like a PNG but can't be decoded.
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("bad.png"), "\x89PNG\r\n\x1a\n truncated"));
  // An existing out.xps stands for a document from an earlier run, which the failure must not
  // touch.
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("out.xps"), "the earlier document"));

  testsupport::ProcessResult bad = RunTessaly({"bad.png", "out.xps"}, dir.path());
  EXPECT_EQ(bad.exitCode, 0);
  EXPECT_EQ(testsupport::ReadWholeFile(dir.File("out.xps")), "the earlier document");

  // No temporary or partial output may be left in the folder after the failure.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "bad.png" || name == "out.xps") << "left behind: " << name;
  }
}

}  // namespace
}  // namespace e2e
