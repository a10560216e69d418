/*
 * Tests ReadCommandLine on whole argument lists and checks what it stores in RunSettings and what
 * it prints. The fixture makes a fresh directory, moves into it for each test and moves back
 * afterwards, so relative arguments resolve against known files. Read puts a program path in front
 * of the arguments, builds a null-terminated argv and captures standard output and error around
 * the call. Accepted lines come from a table and must return 1, print nothing and give the
 * expected input and output paths. Refused lines must return 0 and print exactly the expected
 * help, usage or message text.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/expected_help.h"
#include "tests/support/temp_dir.h"

using app::ReadCommandLine;
using app::RunSettings;

namespace {

// Runs the test body with the current directory set to a fresh directory holding "in.tif", "list.txt" and
// the directory "sub", so relative paths have something to resolve against.
class CommandLineTest : public testing::Test {
 protected:
  // The files and the directory are made before the chdir, and cwd_ is read back with getcwd
  // afterwards, so that expectations use the directory as the process itself reports it rather
  // than as dir_.path() spells it.
  void SetUp() override {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // Kept so TearDown can return there; otherwise later tests in the same process would run
    // inside this fixture's directory.
    oldDir_ = old;
    ASSERT_TRUE(testsupport::WriteWholeFile(dir_.File("in.tif"), "x"));
    ASSERT_TRUE(testsupport::WriteWholeFile(dir_.File("list.txt"), "in.tif\n"));
    // The directory is fresh, so mkdir failing here means the fixture itself is broken.
    ASSERT_EQ(mkdir(dir_.File("sub").c_str(), 0755), 0);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    cwd_ = now;
  }
  void TearDown() override { ASSERT_EQ(chdir(oldDir_.c_str()), 0); }

  // "$CWD" in expected text stands for the current directory.
  std::string Expand(std::string text) const {
    // Each pass searches again from the start and replaces one "$CWD", until none is left;
    // "$CWD/sub/.xps" becomes the current directory followed by "/sub/.xps".
    for (size_t at; (at = text.find("$CWD")) != std::string::npos;) text.replace(at, 4, cwd_);
    return text;
  }

  // Declared first, so the directory exists before SetUp runs and is destroyed only after TearDown
  // has left it.
  testsupport::TempDir dir_;
  std::string oldDir_;
  std::string cwd_;
};

struct Outcome {
  int result = 0;
  std::string out;
  std::string err;
};

// args is taken by value so argv[0] can be prepended and mutable char pointers handed out. Those
// pointers stay valid because args is not resized after argv is built.
Outcome Read(RunSettings& settings, std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/local/bin/tessaly");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // argv ends in a null pointer as main's does; argc counts only the real entries, program path
  // included.
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Outcome o;
  o.result = ReadCommandLine(settings, static_cast<int>(args.size()), argv.data());
  o.err = testing::internal::GetCapturedStderr();
  o.out = testing::internal::GetCapturedStdout();
  return o;
}

using Check = std::function<void(const RunSettings&)>;

// A null inputPath or outputPath skips that comparison, for rows that check something else.
struct Case {
  const char* name;
  std::vector<std::string> args;
  const char* inputPath;   // expected, "$CWD" expanded
  const char* outputPath;  // expected, "$CWD" expanded
  Check check;             // further checks, may be empty
};

// Everything starts empty or zero, except that opacity and angle use -1 and the colour uses
// 0xFFFFFFFF to mean "not given".
void DefaultsOnly(const RunSettings& s) {
  EXPECT_STREQ(s.printerName, "");
  EXPECT_STREQ(s.paper, "");
  EXPECT_EQ(s.imageLeft, 0);
  EXPECT_EQ(s.imageTop, 0);
  EXPECT_EQ(s.imageWidth, 0);
  EXPECT_EQ(s.imageHeight, 0);
  EXPECT_EQ(s.debug, 0);
  EXPECT_EQ(s.getPageCount, 0);
  EXPECT_STREQ(s.watermarkFile, "");
  const WatermarkSpec& w = s.watermark;
  EXPECT_STREQ(w.text, "");
  EXPECT_EQ(w.placement, 0);
  EXPECT_EQ(w.opacity, -1);
  EXPECT_EQ(w.angle, -1);
  // No six-digit hex colour can produce this value, because the top byte of a parsed colour is
  // always 0.
  EXPECT_EQ(w.color, 0xFFFFFFFFu);
  EXPECT_STREQ(w.colorText, "");
  EXPECT_STREQ(w.font.lfFaceName, "");
  EXPECT_EQ(w.font.lfHeight, 0);
  EXPECT_EQ(w.font.lfWeight, 0);
  EXPECT_EQ(w.font.lfItalic, 0);
  EXPECT_EQ(w.autoFit, 0);
  EXPECT_EQ(w.firstPage, 0);
  EXPECT_EQ(w.lastPage, 0);
}

TEST_F(CommandLineTest, UsableCommandLines) {
  // A relative path that exists is made absolute. Patterns and missing files stay as they were
  // typed. The output is the input with its extension replaced by ".xps". "-foo" is not an option,
  // so it becomes the input and in.tif becomes the output. The 259-byte row is "/" + 254 + ".tif",
  // exactly at the limit.
  const Case kCases[] = {
      {"relative existing input becomes absolute, output derived", {"in.tif"}, "$CWD/in.tif", "$CWD/in.xps",
       DefaultsOnly},
      {"relative pattern stays relative, output absolute", {"*.tif"}, "*.tif", "$CWD/*.xps", nullptr},
      {"relative missing file stays as typed", {"gone.tif"}, "gone.tif", "$CWD/gone.xps", nullptr},
      {"existing directory becomes absolute", {"sub/"}, "$CWD/sub", "$CWD/sub/.xps", nullptr},
      {"dot segments folded when made absolute", {"./sub/../in.tif"}, "$CWD/in.tif", "$CWD/in.xps", nullptr},
      {"list file gives one document named after it", {"list.txt"}, "$CWD/list.txt", "$CWD/list.xps", nullptr},
      {"absolute paths kept", {"/data/scan.tif", "/out/o.xps"}, "/data/scan.tif", "/out/o.xps", nullptr},
      {"absolute pattern keeps its pattern in the output", {"/scans/p*.tif"}, "/scans/p*.tif", "/scans/p*.xps",
       nullptr},
      {"second positional is the output", {"in.tif", "out/o.xps"}, "$CWD/in.tif", "$CWD/out/o.xps", nullptr},
      {"empty output stays empty, not the current directory", {"in.tif", ""}, "$CWD/in.tif", "", nullptr},
      {"unrecognised option is positional", {"-foo", "in.tif"}, "-foo", "$CWD/in.tif", nullptr},
      {"-- makes a dashed name positional", {"--", "-in.tif"}, "-in.tif", "$CWD/-in.xps", nullptr},
      {"every option stored",
       {"-printer", "XPS Printer", "-paper", "9", "-xoffset", "10", "-yoffset", "-20", "-width", "300", "-height",
        "400", "-debug", "-watermarkfile", "marks.ini", "/in.tif"},
       "/in.tif", "/in.xps",
       [](const RunSettings& s) {
         EXPECT_STREQ(s.printerName, "XPS Printer");
         EXPECT_STREQ(s.paper, "9");
         EXPECT_EQ(s.imageLeft, 10);
         EXPECT_EQ(s.imageTop, -20);
         EXPECT_EQ(s.imageWidth, 300);
         EXPECT_EQ(s.imageHeight, 400);
         EXPECT_EQ(s.debug, 1);
         EXPECT_STREQ(s.watermarkFile, "marks.ini");
       }},
      {"watermark options",
       {"-wtext", "Draft", "-wtype", "1", "-wf", "Arial", "-wh", "20", "-ww", "8", "-wo", "80", "-wa", "75", "-wx",
        "100", "-wy", "-5", "/in.tif"},
       "/in.tif", "/in.xps",
       [](const RunSettings& s) {
         const WatermarkSpec& w = s.watermark;
         EXPECT_STREQ(w.text, "Draft");
         EXPECT_EQ(w.placement, 1);
         EXPECT_STREQ(w.font.lfFaceName, "Arial");
         EXPECT_EQ(w.font.lfHeight, 20);
         EXPECT_EQ(w.font.lfWidth, 8);
         EXPECT_EQ(w.opacity, 80);
         EXPECT_EQ(w.angle, 75);
         EXPECT_EQ(w.offsetX, 100);
         EXPECT_EQ(w.offsetY, -5);
         EXPECT_EQ(w.color, 0xFFFFFFFFu);
       }},
      {"style flags in any order set their own members",
       {"-wu", "-wi", "-wb", "/in.tif"}, "/in.tif", "/in.xps",
       [](const RunSettings& s) {
         EXPECT_EQ(s.watermark.font.lfUnderline, 1);
         EXPECT_EQ(s.watermark.font.lfItalic, 1);
         // The bold flag stores 1 here, not a font weight.
         EXPECT_EQ(s.watermark.font.lfWeight, 1);
         EXPECT_EQ(s.watermark.font.lfStrikeOut, 0);
         EXPECT_EQ(s.watermark.font.lfCharSet, 0);
       }},
      {"strikeout flag sets its own member alone", {"-ws", "/in.tif"}, "/in.tif", "/in.xps",
       [](const RunSettings& s) {
         EXPECT_EQ(s.watermark.font.lfStrikeOut, 1);
         EXPECT_EQ(s.watermark.font.lfUnderline, 0);
         EXPECT_EQ(s.watermark.font.lfItalic, 0);
         EXPECT_EQ(s.watermark.font.lfWeight, 0);
         EXPECT_EQ(s.getPageCount, 0);
         EXPECT_EQ(s.debug, 0);
       }},
      {"red colour", {"-wc", "FF0000", "/in.tif"}, "/in.tif", "/in.xps",
       [](const RunSettings& s) {
         // The hex text is read as red, green, blue and stored with red in the low byte: "FF0000"
         // gives 0x000000FF and "0000FF" gives 0x00FF0000.
         EXPECT_EQ(s.watermark.color, 0x000000FFu);
         EXPECT_STREQ(s.watermark.colorText, "FF0000");
       }},
      {"blue colour", {"-wc", "0000FF", "/in.tif"}, "/in.tif", "/in.xps",
       [](const RunSettings& s) { EXPECT_EQ(s.watermark.color, 0x00FF0000u); }},
      {"colour word is not given", {"-wc", "red", "/in.tif"}, "/in.tif", "/in.xps",
       [](const RunSettings& s) { EXPECT_EQ(s.watermark.color, 0xFFFFFFFFu); }},
      {"40-char face name keeps 31", {"-wf", std::string(40, 'F'), "/in.tif"}, "/in.tif", "/in.xps",
       [](const RunSettings& s) { EXPECT_EQ(std::string(s.watermark.font.lfFaceName), std::string(31, 'F')); }},
      {"empty printer stays empty", {"-printer", "", "/in.tif"}, "/in.tif", "/in.xps",
       [](const RunSettings& s) { EXPECT_STREQ(s.printerName, ""); }},
      {"printer value that begins with a dash", {"-printer", "-x", "/in.tif"}, "/in.tif", "/in.xps",
       [](const RunSettings& s) { EXPECT_STREQ(s.printerName, "-x"); }},
      {"page-count flag", {"-getpagecount", "/in.tif"}, "/in.tif", "/in.xps",
       [](const RunSettings& s) { EXPECT_EQ(s.getPageCount, 1); }},
      {"259-byte input fits", {"/" + std::string(254, 'a') + ".tif"}, nullptr, nullptr, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RunSettings settings;
    // Filling every byte with 0x5A makes any field ReadCommandLine leaves untouched show up as
    // garbage rather than as a lucky zero.
    std::memset(&settings, 0x5A, sizeof settings);  // ReadCommandLine must clear everything itself
    Outcome o = Read(settings, c.args);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    if (c.inputPath != nullptr) {
      EXPECT_EQ(std::string(settings.inputPath), Expand(c.inputPath));
    }
    if (c.outputPath != nullptr) {
      EXPECT_EQ(std::string(settings.outputPath), Expand(c.outputPath));
    }
    // An empty std::function is false, so rows without extra checks skip this.
    if (c.check) c.check(settings);
  }
}

TEST_F(CommandLineTest, RefusedCommandLines) {
  const std::string kHelp = kExpectedHelpOut;
  const std::string kUsage = kExpectedUsage;
  const std::string kHint =
      "tessaly: more than two file arguments; if you meant a wildcard pattern, quote it (for example '*.tif') so "
      "that the shell does not expand it\n";
  // Columns: row name, arguments, standard output, standard error (empty expected error with a non-empty
  // prefix below means "starts with").
  struct Refusal {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // The quoting hint appears only when every surplus argument is an existing file that is not a
  // folder. Limits: "/" + 255 + ".tif" is 260 bytes, one over 259. "/" + 300 is 301. "/" + 256 +
  // ".t" is a 259-byte input, but swapping ".t" for ".xps" makes a 261-byte output.
  const Refusal kCases[] = {
      {"no arguments", {}, kHelp, kUsage},
      {"options only", {"-debug"}, kHelp, kUsage},
      {"missing value", {"in.tif", "-width"}, kHelp, kUsage},
      {"invalid number", {"-width", "2.5", "in.tif"}, kHelp, kUsage},
      {"files the shell expanded: help and the quoting hint", {"in.tif", "list.txt", "out.xps"}, kHelp,
       kUsage + kHint},
      {"surplus that is not files: no quoting hint", {"a.tif", "b.tif", "c.tif"}, kHelp, kUsage},
      {"a mistyped option: no quoting hint", {"-Paper", "9", "in.tif"}, kHelp, kUsage},
      {"a folder among them: no quoting hint", {"sub", "in.tif", "out.xps"}, kHelp, kUsage},
      {"a number too large for 32 bits", {"-width", "99999999999", "in.tif"}, kHelp, kUsage},
      {"empty first positional: nothing at all", {"", "out.xps"}, "", ""},
      {"input path too long",
       {"/" + std::string(255, 'a') + ".tif"},
       "",
       "tessaly: the input path is 260 bytes long, more than the 259 a path may have; use a shorter path\n"},
      {"output path too long",
       {"/in.tif", "/" + std::string(300, 'o')},
       "",
       "tessaly: the output path is 301 bytes long, more than the 259 a path may have; use a shorter path\n"},
      {"derived output too long",
       {"/" + std::string(256, 'a') + ".t"},
       "",
       "tessaly: the output path made from the input path is longer than the 259 bytes a path may have; give a "
       "shorter output path as the second argument\n"},
  };
  for (const Refusal& c : kCases) {
    SCOPED_TRACE(c.name);
    // Refused lines do not inspect settings, so no byte fill is needed here.
    RunSettings settings;
    Outcome o = Read(settings, c.args);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

}  // namespace
