// The XPS driver's lifecycle: what each sequence of calls leaves on disk.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/gdi/test_dibs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "xps/xps_driver.h"

namespace {

using gdi::DriverStatus;

// One driver operation per value. Destroy resets the unique_ptr instead of calling a method.
enum class Call { StartDoc, StartPage, DrawSmall, DrawHuge, EndPage, EndDoc, AbortDoc, Destroy };
// Absent means no file at the target, Earlier means its bytes equal EarlierPackage(), and Package
// means it passes CheckXps with the case's page count.
enum class Target { Absent, Earlier, Package };
// Where the target's directory is: the test's own, one never created, /proc, or the test's own
// with write permission removed.
enum class Where { Normal, MissingDirectory, ReadOnlyFileSystem, UnwritableDirectory };

struct Step {
  Call call;
  DriverStatus expected;
  // Decoded images are encoded and written in the background: a write that fails may be reported by the
  // drawing call or by a later one. Such a step may also succeed; the document's end must not.
  bool mayBeLater = false;
};

// name | where the target is | an earlier file exists | calls with their expected status | what the target is
// after | pages in it | whether writes fail past 64 KiB (a full disk)
struct Case {
  const char* name;
  Where where;
  bool earlierFile;
  std::vector<Step> steps;
  Target target;
  int pages;
  bool diskFull;
};

// Short aliases keep the table rows readable; this Ok names DriverStatus::Ok.
const DriverStatus Ok = DriverStatus::Ok, Io = DriverStatus::Io, Bad = DriverStatus::InvalidState,
                   NoPages = DriverStatus::NoPages;

// Each case runs its steps on a fresh driver in a fresh directory. For example, "no pages keeps an
// earlier file" first writes EarlierPackage() to the target, expects NoPages from EndDoc, and then
// expects the earlier bytes unchanged.
const Case kCases[] = {
    {"one page", Where::Normal, false,
     {{Call::StartDoc, Ok}, {Call::StartPage, Ok}, {Call::DrawSmall, Ok}, {Call::EndPage, Ok}, {Call::EndDoc, Ok}},
     Target::Package, 1, false},
    {"no pages", Where::Normal, false, {{Call::StartDoc, Ok}, {Call::EndDoc, NoPages}}, Target::Absent, 0, false},
    {"no pages keeps an earlier file", Where::Normal, true, {{Call::StartDoc, Ok}, {Call::EndDoc, NoPages}},
     Target::Earlier, 0, false},
    {"abort after a page", Where::Normal, true,
     {{Call::StartDoc, Ok}, {Call::StartPage, Ok}, {Call::DrawSmall, Ok}, {Call::EndPage, Ok}, {Call::AbortDoc, Ok}},
     Target::Earlier, 0, false},
    {"a second StartPage is refused and the page goes on", Where::Normal, false,
     {{Call::StartDoc, Ok},
      {Call::StartPage, Ok},
      {Call::StartPage, Bad},
      {Call::DrawSmall, Ok},
      {Call::EndPage, Ok},
      {Call::EndDoc, Ok}},
     Target::Package, 1, false},
    {"EndDoc inside a page is refused", Where::Normal, false,
     {{Call::StartDoc, Ok},
      {Call::StartPage, Ok},
      {Call::EndDoc, Bad},
      {Call::EndPage, Ok},
      {Call::EndDoc, Ok}},
     Target::Package, 1, false},
    {"EndDoc after a failed write", Where::Normal, true,
     {{Call::StartDoc, Ok},
      {Call::StartPage, Ok},
      {Call::DrawHuge, Io, true},
      {Call::DrawSmall, Io, true},
      {Call::EndPage, Io, true},
      {Call::EndDoc, Io}},
     Target::Earlier, 0, true},
    {"destroyed without EndDoc", Where::Normal, true,
     {{Call::StartDoc, Ok}, {Call::StartPage, Ok}, {Call::DrawSmall, Ok}, {Call::EndPage, Ok}, {Call::Destroy, Ok}},
     Target::Earlier, 0, false},
    {"destroyed inside a page", Where::Normal, false,
     {{Call::StartDoc, Ok}, {Call::StartPage, Ok}, {Call::DrawSmall, Ok}, {Call::Destroy, Ok}}, Target::Absent, 0,
     false},
    {"target already present is replaced", Where::Normal, true,
     {{Call::StartDoc, Ok},
      {Call::StartPage, Ok},
      {Call::DrawSmall, Ok},
      {Call::EndPage, Ok},
      {Call::StartPage, Ok},
      {Call::EndPage, Ok},
      {Call::EndDoc, Ok}},
     Target::Package, 2, false},
    {"target directory missing", Where::MissingDirectory, false,
     {{Call::StartDoc, Io}, {Call::StartPage, Bad}, {Call::EndDoc, Bad}}, Target::Absent, 0, false},
    {"target on a read-only file system", Where::ReadOnlyFileSystem, false,
     {{Call::StartDoc, Io}, {Call::EndDoc, Bad}}, Target::Absent, 0, false},
    {"target directory not writable", Where::UnwritableDirectory, false,
     {{Call::StartDoc, Io}, {Call::EndDoc, Bad}}, Target::Absent, 0, false},
};

// A one-page package written by the driver: what an earlier run left under the target's name.
std::string EarlierPackage() {
  // Built on the first call and kept in a function-local static, so every comparison in every case
  // sees the same bytes. The temporary directory is removed once the file has been read.
  static const std::string bytes = [] {
    testsupport::TempDir temp;
    const std::string path = temp.File("earlier.xps");
    // A 4 by 4, 24-bit image with every pixel 0x00FF00.
    const imaging::Dib dib = gditest::MakeDib(24, 4, 4, {}, [](int, int) { return 0x00FF00u; });
    xps::XpsDriver driver;
    driver.StartDoc("earlier", path);
    driver.StartPage({4960, 7016, 600, 600});
    gdi::ImageDraw draw;
    draw.dib = &dib;
    draw.deviceMatrix = {400, 0, 0, 300, 100, 100};
    driver.Draw(draw);
    driver.EndPage();
    driver.EndDoc();
    return testsupport::ReadWholeFile(path);
  }();
  return bytes;
}

// Returns every name except "." and "..", and an empty set when the directory cannot be opened.
std::set<std::string> ListDirectory(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

// Writes past the limit fail with EFBIG, as on a full disk, while the guard lives.
class FileSizeLimit {
public:
  // Only the soft limit changes. SIGXFSZ is ignored because its default action ends the process;
  // with it ignored, a write past the limit fails with EFBIG instead.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit is restored before the signal handler, so no write can pass the lowered limit
    // while the default SIGXFSZ action is back in place.
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, previous_);
  }

private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

// Same placement as in EarlierPackage. The image must outlive the returned draw, which keeps only
// its address.
gdi::ImageDraw Draw(const imaging::Dib& dib) {
  gdi::ImageDraw draw;
  draw.dib = &dib;
  draw.deviceMatrix = {400, 0, 0, 300, 100, 100};
  return draw;
}

// Statuses are compared as names so a failure prints readable words. "?" covers any value the
// switch does not list.
const char* StatusName(DriverStatus s) {
  switch (s) {
    case DriverStatus::Ok: return "Ok";
    case DriverStatus::Io: return "Io";
    case DriverStatus::Limit: return "Limit";
    case DriverStatus::InvalidState: return "InvalidState";
    case DriverStatus::NoPages: return "NoPages";
  }
  return "?";
}

TEST(XpsDriverLifecycle, EachSequenceLeavesTheExpectedFile) {
  // An 8 by 8 image whose left four columns are 0xFF0000.
  const imaging::Dib small = gditest::MakeDib(24, 8, 8, {}, [](int x, int y) { return x < 4 ? 0xFF0000u : y * 30u; });
  std::mt19937 random(7);
  // 600 by 600 pixels of random 24-bit noise from a fixed seed, about 1 MB raw. That cannot
  // compress below the 64 KiB limit of the full-disk case.
  const imaging::Dib huge =
      gditest::MakeDib(24, 600, 600, {}, [&](int, int) { return static_cast<uint32_t>(random()) & 0xFFFFFF; });

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir temp;
    std::string dir = temp.path() + "/out";
    // out is made for every case. The special cases then point dir elsewhere, while TempDir still
    // owns the cleanup.
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    if (c.where == Where::MissingDirectory) dir = temp.path() + "/missing";
    // New files cannot be created under /proc, so StartDoc fails there.
    if (c.where == Where::ReadOnlyFileSystem) dir = "/proc";
    if (c.where == Where::UnwritableDirectory) {
      if (geteuid() == 0) {
        // The superuser writes anywhere; the read-only file system row covers the refusal.
        continue;
      }
      // Mode 0555 removes write permission, so a non-root user cannot create the target.
      chmod(dir.c_str(), 0555);
    }
    const std::string target = dir + "/doc.xps";
    if (c.earlierFile) {
      ASSERT_FALSE(EarlierPackage().empty());
      // Written before any limit is set, so the earlier file is never cut short.
      ASSERT_TRUE(testsupport::WriteWholeFile(target, EarlierPackage()));
    }

    auto driver = std::make_unique<xps::XpsDriver>();
    std::unique_ptr<FileSizeLimit> limit;
    if (c.diskFull) limit = std::make_unique<FileSizeLimit>(64 * 1024);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      gdi::DriverResult result;
      switch (step.call) {
        case Call::StartDoc: result = driver->StartDoc("Lifecycle <test>", target); break;
        case Call::StartPage: result = driver->StartPage({4960, 7016, 600, 600}); break;
        case Call::DrawSmall: result = driver->Draw(Draw(small)); break;
        case Call::DrawHuge: result = driver->Draw(Draw(huge)); break;
        case Call::EndPage: result = driver->EndPage(); break;
        case Call::EndDoc: result = driver->EndDoc(); break;
        case Call::AbortDoc: result = driver->AbortDoc(); break;
        case Call::Destroy: driver.reset(); break;
      }
      // A mayBeLater step that succeeds is accepted. One that fails must fail with the expected
      // status, and every failed call must carry a message.
      if (!(step.mayBeLater && result.ok())) {
        EXPECT_EQ(StatusName(result.status), std::string(StatusName(step.expected))) << result.message;
      }
      if (!result.ok()) {
        EXPECT_FALSE(result.message.empty());
      }
    }
    // The limit is lifted before the driver is destroyed, so the destructor's cleanup runs without
    // hitting EFBIG.
    limit.reset();
    driver.reset();

    // Write permission goes back so the directory can be listed and TempDir can remove it.
    if (c.where == Where::UnwritableDirectory) chmod(dir.c_str(), 0755);
    switch (c.target) {
      case Target::Absent:
        EXPECT_NE(access(target.c_str(), F_OK), 0) << "no file expected";
        break;
      case Target::Earlier:
        EXPECT_EQ(testsupport::ReadWholeFile(target), EarlierPackage());
        break;
      case Target::Package: {
        EXPECT_TRUE(testsupport::CheckXps(target));
        std::string fdoc = testsupport::ReadXpsPart(target, "/Documents/1/FixedDocument.fdoc");
        size_t pages = 0;
        // Counts every "<PageContent" in the fixed document, one per page.
        for (size_t at = fdoc.find("<PageContent"); at != std::string::npos; at = fdoc.find("<PageContent", at + 1)) {
          ++pages;
        }
        EXPECT_EQ(pages, static_cast<size_t>(c.pages));
        break;
      }
    }
    // Only the Normal directory is listed. After success, abort, failure or destruction, it must
    // hold the target or nothing.
    if (c.where == Where::Normal) {
      std::set<std::string> expected;
      if (c.target != Target::Absent) expected.insert("doc.xps");
      EXPECT_EQ(ListDirectory(dir), expected) << "no temporary file may stay behind";
    }
  }
}

// What is under the output name decides whether a job may replace it: nothing, an empty file or an XPS
// package may be replaced; anything else is refused at StartDoc and left as it was.
TEST(XpsDriverTarget, OnlyNothingAnEmptyFileOrAPackageIsReplaced) {
  struct Row {
    const char* name;
    std::function<void(const std::string& target)> make;
    bool replaced;
    int systemError;  // of the refusal
  };
  // For example, "a FIFO" expects StartDoc to fail with Io and ENODEV, with the FIFO's inode still
  // under the name.
  const Row kRows[] = {
      {"nothing there", [](const std::string&) {}, true, 0},
      {"an empty file", [](const std::string& t) { testsupport::WriteWholeFile(t, ""); }, true, 0},
      {"a package", [](const std::string& t) { testsupport::WriteWholeFile(t, EarlierPackage()); }, true, 0},
      {"a picture", [](const std::string& t) { testsupport::WriteWholeFile(t, "\xFF\xD8\xFF\xE0 a JPEG"); }, false,
       EEXIST},
      {"a zip that is no package",
       [](const std::string& t) {
         // A stored entry "a.txt" and the directory naming it: a zip, but without the parts of a package.
         std::string zip = EarlierPackage();
         const size_t at = zip.find("[Content_Types].xml");
         ASSERT_NE(at, std::string::npos);
         // Renames every occurrence of the 19-character name, both in the entry headers and in the
         // central directory. The archive stays a valid zip of the same size but lacks the content
         // types part a package needs.
         for (size_t from = 0; (from = zip.find("[Content_Types].xml", from)) != std::string::npos;) {
           zip.replace(from, 19, "[Content_Typez].xml");
         }
         testsupport::WriteWholeFile(t, zip);
       },
       false, EEXIST},
      {"a FIFO", [](const std::string& t) { mkfifo(t.c_str(), 0600); }, false, ENODEV},
      {"a link to a picture",
       [](const std::string& t) {
         testsupport::WriteWholeFile(t + ".jpg", "\xFF\xD8 a JPEG");
         // The target itself is a symlink, so the lstat calls below see the link rather than the
         // picture.
         symlink((t + ".jpg").c_str(), t.c_str());
       },
       false, EEXIST},
      {"a folder", [](const std::string& t) { mkdir(t.c_str(), 0755); }, false, EISDIR},
  };
  const imaging::Dib small = gditest::MakeDib(24, 8, 8, {}, [](int, int) { return 0xFF0000u; });
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    testsupport::TempDir temp;
    const std::string target = temp.File("doc.xps");
    row.make(target);
    struct stat before {};
    // lstat does not follow links, so the inode compared later is the entry actually under the
    // target name.
    const bool existed = lstat(target.c_str(), &before) == 0;
    // A FIFO is never opened here: reading it would wait for a writer.
    const std::string bytes = existed && S_ISREG(before.st_mode) ? testsupport::ReadWholeFile(target) : "";
    xps::XpsDriver driver;
    const gdi::DriverResult started = driver.StartDoc("doc", target);
    if (row.replaced) {
      ASSERT_TRUE(started.ok()) << started.message;
      ASSERT_TRUE(driver.StartPage({4960, 7016, 600, 600}).ok());
      ASSERT_TRUE(driver.Draw(Draw(small)).ok());
      ASSERT_TRUE(driver.EndPage().ok());
      ASSERT_TRUE(driver.EndDoc().ok());
      EXPECT_TRUE(testsupport::CheckXps(target));
      continue;
    }
    // On refusal, StartDoc reports Io with the row's errno, and the same inode must still be under
    // the name.
    EXPECT_EQ(StatusName(started.status), std::string("Io")) << started.message;
    EXPECT_EQ(started.systemError, row.systemError);
    struct stat after {};
    ASSERT_TRUE(existed);
    ASSERT_EQ(lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (S_ISREG(after.st_mode)) {
      // A regular file must also keep its bytes.
      EXPECT_EQ(testsupport::ReadWholeFile(target), bytes);
    }
  }
}

// A file put under the target's name while the job prints is not replaced by the job's end either.
TEST(XpsDriverTarget, AFileThatAppearsDuringTheJobIsKept) {
  testsupport::TempDir temp;
  const std::string target = temp.File("doc.xps");
  const imaging::Dib small = gditest::MakeDib(24, 8, 8, {}, [](int, int) { return 0xFF0000u; });
  xps::XpsDriver driver;
  ASSERT_TRUE(driver.StartDoc("doc", target).ok());
  ASSERT_TRUE(driver.StartPage({4960, 7016, 600, 600}).ok());
  ASSERT_TRUE(driver.Draw(Draw(small)).ok());
  ASSERT_TRUE(driver.EndPage().ok());
  // Written after EndPage but before EndDoc, while the job is still open.
  ASSERT_TRUE(testsupport::WriteWholeFile(target, "someone's notes"));
  const gdi::DriverResult ended = driver.EndDoc();
  // EndDoc refuses with EEXIST instead of replacing the file. The directory then holds only that
  // file, so the job's temporary output is gone.
  EXPECT_EQ(StatusName(ended.status), std::string("Io"));
  EXPECT_EQ(ended.systemError, EEXIST);
  EXPECT_EQ(testsupport::ReadWholeFile(target), "someone's notes");
  EXPECT_EQ(ListDirectory(temp.path()), std::set<std::string>{"doc.xps"});
}

}  // namespace
