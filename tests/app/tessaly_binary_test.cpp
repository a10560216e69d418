// End-to-end tests of the tessaly executable's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/expected_help.h"
#include "tests/app/image_fixtures.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Puts the built binary's path in front as argv[0]. dir is handed to RunProcess as the folder the
// child runs in, which is how the page-count test gets its relative input resolved against a
// temporary folder.
testsupport::ProcessResult RunTessalyBinary(std::vector<std::string> args, const std::string& dir = "") {
  args.insert(args.begin(), TESSALY_BINARY);
  return testsupport::RunProcess(args, {}, dir);
}

TEST(TessalyBinary, CommandLineOutcomes) {
  testsupport::ScopedStateHome home;
  const std::string kHelp = kExpectedHelpOut;
  const std::string kUsage = kExpectedUsage;
  // Columns: row name, arguments, exit status as the shell sees it, standard output, standard error.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // exitCode is the status read as an unsigned byte. 245 is the -11 named in the first row's
    // name (256 - 11), and 255 is the page count -1 returned for a missing file.
    int exitCode;
    std::string out;
    std::string err;
  };
  // A refused command line sends the help to standard output and the usage to standard error.
  // --help and -h instead put both on standard output, with the usage inserted just before the
  // help's Example: line.
  const Case kCases[] = {
      {"no arguments: help, -11", {}, 245, kHelp, kUsage},
      {"missing option value", {"in.tif", "-wo"}, 245, kHelp, kUsage},
      {"invalid option value", {"-wo", "5.5", "in.tif"}, 245, kHelp, kUsage},
      {"empty first positional: -11 and silence", {""}, 245, "", ""},
      {"unquoted pattern expanded by the shell",
       {"/etc/passwd", "/etc/group", "c.xps"},
       245,
       kHelp,
       kUsage + "tessaly: more than two file arguments; if you meant a wildcard pattern, quote it (for example "
                "'*.tif') so that the shell does not expand it\n"},
      {"a mistyped option: the help without the quoting hint", {"-Paper", "9", "photo.jpg"}, 245, kHelp, kUsage},
      {"too long a path is refused, not cut",
       {std::string(300, 'p')},
       245,
       "",
       "tessaly: the input path is 300 bytes long, more than the 259 a path may have; use a shorter path\n"},
      {"--help", {"--help"}, 0, std::string(kHelp).insert(kHelp.find("Example:\n"), kUsage), ""},
      {"-h", {"-h"}, 0, std::string(kHelp).insert(kHelp.find("Example:\n"), kUsage), ""},
      {"--version", {"--version"}, 0, "Tessaly v2.0\n", ""},
      {"--help among other arguments is a file name", {"--help", "x.tif", "y.xps", "z"}, 245, kHelp, kUsage},
      {"nothing selected", {"/nowhere/in.tif"}, 251, "StartService SUCCESS.\n",
       "tessaly: /nowhere/in.tif: no such file or folder\n"},
      {"page count of a missing file", {"-getpagecount", "/nowhere/in.tif"}, 255,
       "Page Number in '/nowhere/in.tif' is: -1\n", "tessaly: /nowhere/in.tif: no such file or folder\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // No working folder is passed, and the rows that name real-looking paths use /nowhere, so no
    // row depends on what files happen to exist.
    testsupport::ProcessResult r = RunTessalyBinary(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(TessalyBinary, DebugLinesOfARunThatSelectsNothing) {
  testsupport::ScopedStateHome home;
  // The pattern arrives as a single argument, as a quoted pattern would. tessaly therefore does
  // the matching itself and reports that nothing matched.
  testsupport::ProcessResult r = RunTessalyBinary({"-debug", "/nowhere/p*.tif"});
  EXPECT_EQ(r.exitCode, 251);
  EXPECT_EQ(r.out,
            "StartService SUCCESS.\n"
            "Your input file = '/nowhere/p*.tif'.\n"
            "You have selected nothing for conversion, something is wrong in '/nowhere/p*.tif'.\n");
  EXPECT_EQ(r.err, "tessaly: /nowhere/p*.tif: no file matches this pattern\n");
}

TEST(TessalyBinary, DebugLinesOfARunWithAnEmptyOutputName) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  ASSERT_TRUE(appfixtures::WriteJpeg(dir.File("small.jpg")));
  // The empty third argument is the output name. The run still exits 0 while saying on standard
  // error that the name is empty.
  testsupport::ProcessResult r = RunTessalyBinary({"-debug", "small.jpg", ""}, dir.path());
  const std::string input = dir.File("small.jpg");
  EXPECT_EQ(r.exitCode, 0);
  // The run's duration varies: compare everything before its line, and the exit line after it.
  const std::string before = "StartService SUCCESS.\n"
                             "Your input file = '" + input + "'.\n"
                             "Converting '" + input + "' file...\n"
                             "The output name for '" + input + "' is empty.\n"
                             "Time of conversion is: ";
  EXPECT_EQ(r.out.substr(0, before.size()), before);
  EXPECT_NE(r.out.find("Exit Code = 0\n"), std::string::npos) << r.out;
  // An empty name must be reported as empty, so no line of the output may speak of a length limit.
  EXPECT_EQ(r.out.find("too long"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "tessaly: " + input + ": the output name is empty; name the .xps file or leave the argument out\n");
}

TEST(TessalyBinary, PageCountIsPrintedAndReturned) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  ASSERT_TRUE(appfixtures::WriteJpeg(dir.File("photo.jpg")));
  ASSERT_TRUE(appfixtures::WriteTiff(dir.File("three.tif"), 3));
  // Relative inputs that exist are shown in their absolute form.
  testsupport::ProcessResult jpeg = RunTessalyBinary({"-getpagecount", "photo.jpg"}, dir.path());
  EXPECT_EQ(jpeg.exitCode, 1);
  EXPECT_EQ(jpeg.out, "Page Number in '" + dir.File("photo.jpg") + "' is: 1\n");
  testsupport::ProcessResult tiff = RunTessalyBinary({"-getpagecount", dir.File("three.tif")});
  EXPECT_EQ(tiff.exitCode, 3);
  EXPECT_EQ(tiff.out, "Page Number in '" + dir.File("three.tif") + "' is: 3\n");
  EXPECT_EQ(tiff.err, "");
}

}  // namespace
