// Installed like any Linux tool: `cmake --install` into a prefix puts the programs, their plug-ins, manual pages,
// bash completions and the user documentation there, and the installed program converts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/imaging/metafile_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"

namespace e2e {
namespace {

// man is looked for only at /usr/bin/man; without it, the manual test is skipped.
bool ManIsInstalled() { return access("/usr/bin/man", X_OK) == 0; }

// Installs the build once for the whole suite into a temporary prefix, and each test reads
// installed files through Path.
class Installed : public testing::Test {
 protected:
  // The build folder is the one holding the tessaly binary under test. cmake --install runs on it
  // with --prefix, and its result is stored for SetUp to check rather than asserted here.
  static void SetUpTestSuite() {
    prefix_ = new testsupport::TempDir;
    const std::string buildDir = std::filesystem::path(testsupport::TessalyBinary()).parent_path();
    install_ = testsupport::RunProcess({"cmake", "--install", buildDir, "--prefix", prefix_->path()});
  }
  // prefix_ is deleted after the last test and reset to null, so a later SetUpTestSuite starts
  // fresh.
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  // Every test stops at its start if the install failed, showing cmake's output.
  void SetUp() override { ASSERT_EQ(install_.exitCode, 0) << install_.out << install_.err; }

  static std::string Path(const std::string& relative) { return prefix_->File(relative); }

  static testsupport::TempDir* prefix_;
  static testsupport::ProcessResult install_;
};

testsupport::TempDir* Installed::prefix_ = nullptr;
testsupport::ProcessResult Installed::install_;

TEST_F(Installed, EveryFileIsUnderThePrefix) {
  for (const char* file : {"bin/tessaly", "bin/tessaly-spooler", "bin/tessaly-batch", "share/man/man1/tessaly.1",
                           "share/man/man1/tessaly-spooler.1", "share/man/man1/tessaly-batch.1",
                           "share/bash-completion/completions/tessaly",
                           "share/bash-completion/completions/tessaly-spooler",
                           "share/bash-completion/completions/tessaly-batch", "share/doc/tessaly/scaling.md",
                           "share/doc/tessaly/exit-codes.md",
                           "share/doc/tessaly/paper-sizes.md", "share/doc/tessaly/troubleshooting.md",
                           "share/doc/tessaly/watermarks.md", "share/doc/tessaly/spooler.md"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(Path(file))) << file;
  }
  // The program must be executable, not only present.
  EXPECT_EQ(access(Path("bin/tessaly").c_str(), X_OK), 0);
  // The plug-ins the program opens when a file or a printer needs them.
  for (const char* plugin : {"tessaly-metafile.so", "tessaly-ocr.so"}) {
    // TESSALY_INSTALL_LIBDIR comes from the build, and the plug-ins sit in a tessaly folder under
    // it.
    EXPECT_TRUE(std::filesystem::is_regular_file(Path(std::string(TESSALY_INSTALL_LIBDIR) + "/tessaly/" + plugin)))
        << plugin;
  }
}

TEST_F(Installed, TheInstalledProgramConverts) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  ASSERT_TRUE(WritePng(dir.File("a.png"), 16, 16, Colour{0, 128, 255}, 96));
  // The copy under the prefix is run, not the build's binary.
  const testsupport::ProcessResult run =
      testsupport::RunProcess({Path("bin/tessaly"), "-paper", "a4", "a.png", "a.xps"}, {}, dir.path());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out, "StartService SUCCESS.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(testsupport::CheckXps(dir.File("a.xps")));
}

TEST_F(Installed, TheInstalledProgramPlaysAMetafile) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  // A small WMF from the metafile test fixtures; converting it goes through the metafile plug-in.
  const std::vector<uint8_t> wmf = metafile_fixtures::WmfBuilder()
                                       .CreateSolidBrush(0x0000FF)
                                       .Select(0)
                                       .Rectangle(10, 10, 90, 90)
                                       .Build(0, 0, 100, 100, 96);
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("a.wmf"), std::string(wmf.begin(), wmf.end())));
  const testsupport::ProcessResult run =
      testsupport::RunProcess({Path("bin/tessaly"), "-paper", "a4", "a.wmf", "a.xps"}, {}, dir.path());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(testsupport::CheckXps(dir.File("a.xps")));
}

TEST_F(Installed, TheInstalledBatchRunnerConvertsWithTheTessalyBesideIt) {
  testsupport::TempDir dir;
  ASSERT_TRUE(WritePng(dir.File("a.png"), 16, 16, Colour{0, 128, 255}, 96));
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("list.txt"), "a.png\n"));
  // No tessaly on PATH: the one installed beside tessaly-batch is the one it runs.
  const testsupport::ProcessResult run = testsupport::RunProcess(
      {Path("bin/tessaly-batch"), "run", "list.txt", "out", "--state", dir.File("state")},
      {{"PATH", "/usr/bin:/bin"}, {"TMPDIR", dir.path()}}, dir.path());
  // tessaly-batch reports success with 0, unlike tessaly's 1.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(testsupport::CheckXps(dir.File("out/a.xps")));
  // offer sets COMP_WORDS and COMP_CWORD as bash does for a completion, calls the completion
  // function and prints each reply followed by '|', one line per call. "r" offers run and report,
  // "--w" after slurm offers --wait, and "li" offers list.txt.
  const std::string script = "source '" + Path("share/bash-completion/completions/tessaly-batch") +
                             "'\n"
                             "offer() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _tessaly_batch; "
                             "printf '%s|' \"${COMPREPLY[@]}\"; echo; }\n"
                             "offer tessaly-batch r\n"
                             "offer tessaly-batch slurm list.txt out --w\n"
                             "offer tessaly-batch run li\n";
  const testsupport::ProcessResult offered = testsupport::RunProcess({"bash", "--norc", "-c", script}, {}, dir.path());
  EXPECT_EQ(offered.err, "");
  EXPECT_EQ(offered.out, "run|report|\n--wait|\nlist.txt|\n");
}

TEST_F(Installed, ManReadsTheManualPageWithoutAWarning) {
  if (!ManIsInstalled()) GTEST_SKIP() << "man is not installed (Debian package man-db); the page was not read";
  // MANWIDTH fixes the line width so both renderings can compare equal, and MAN_DISABLE_SECCOMP=1
  // turns off man-db's seccomp sandbox.
  const std::map<std::string, std::string> plain{{"MANWIDTH", "100"}, {"MAN_DISABLE_SECCOMP", "1"}};
  // --warnings makes the formatter report problems on standard error, which must stay empty.
  const testsupport::ProcessResult byFile =
      testsupport::RunProcess({"man", "--warnings", "-l", Path("share/man/man1/tessaly.1")}, plain);
  EXPECT_EQ(byFile.exitCode, 0) << byFile.err;
  EXPECT_EQ(byFile.err, "");
  for (const char* shown : {"tessaly - convert image files to XPS documents", "OPTIONS", "-watermarkfile string",
                            "PAPER", "WATERMARK FILE", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"}) {
    EXPECT_NE(byFile.out.find(shown), std::string::npos) << shown << " is not on the page:\n" << byFile.out;
  }
  // Found by name under the prefix's manual folder, as MANPATH finds it after a system-wide install.
  const testsupport::ProcessResult byName =
      testsupport::RunProcess({"man", "-M", Path("share/man"), "tessaly"}, plain);
  EXPECT_EQ(byName.exitCode, 0) << byName.err;
  // Found by name, the page must render exactly as it does when read by file.
  EXPECT_EQ(byName.out, byFile.out);
}

TEST_F(Installed, BashCompletesOptionsPaperNamesAndFiles) {
  testsupport::TempDir dir;
  // An empty file with a space in its name checks that completion keeps it as one word.
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("my scan.tif"), ""));
  // -watermark completes to -watermarkfile, and "le" after -paper offers Letter, Ledger, Legal in
  // that order. After a paper name, file names are offered.
  const std::string script = "source '" + Path("share/bash-completion/completions/tessaly") +
                             "'\n"
                             "offer() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _tessaly; "
                             "printf '%s|' \"${COMPREPLY[@]}\"; echo; }\n"
                             "offer tessaly -watermark\n"
                             "offer tessaly -paper le\n"
                             "offer tessaly -paper A4 my\n";
  const testsupport::ProcessResult r = testsupport::RunProcess({"bash", "--norc", "-c", script}, {}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "-watermarkfile|\nLetter|Ledger|Legal|\nmy scan.tif|\n");
}

}  // namespace
}  // namespace e2e
