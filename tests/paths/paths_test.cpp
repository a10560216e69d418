/*
 * Checks the path helpers on a POSIX system. _splitpath takes either slash as a separator and
 * never reports a drive. _makepath joins with a forward slash and refuses an overlong result
 * rather than cutting it. _fullpath resolves dot and dot-dot against the current directory by text
 * alone.
 */
#include "winapi/paths/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

TEST(SplitPath, SeparatesDirectoryNameAndExtension) {
  // Columns: row name, path, dir, fname, ext.
  struct Case {
    const char* name;
    const char* path;
    const char* dir;
    const char* fname;
    const char* ext;
  };
  const Case kCases[] = {
      {"absolute", "/scans/p1.tif", "/scans/", "p1", ".tif"},
      {"relative without dir", "in.tif", "", "in", ".tif"},
      {"backslash separates too", "C:\\scans\\p*.tif", "C:\\scans\\", "p*", ".tif"},
      {"mixed separators", "a/b\\c.d", "a/b\\", "c", ".d"},
      {"last dot wins", "/x/archive.tar.gz", "/x/", "archive.tar", ".gz"},
      {"dot in directory only", "/x.y/name", "/x.y/", "name", ""},
      {"trailing separator", "/dir/", "/dir/", "", ""},
      {"leading dot name is all extension", "/home/.profile", "/home/", "", ".profile"},
      {"trailing dot", "name.", "", "name", "."},
      {"empty", "", "", "", ""},
      {"list file", "/jobs/files.txt", "/jobs/", "files", ".txt"},
      {"utf-8 name", "/d/\xC3\xA9t\xC3\xA9.png", "/d/", "\xC3\xA9t\xC3\xA9", ".png"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // drive starts non-empty, so the check shows it is written as an empty string.
    char drive[_MAX_DRIVE] = "x";
    char dir[_MAX_DIR];
    char fname[_MAX_FNAME];
    char ext[_MAX_EXT];
    _splitpath(c.path, drive, dir, fname, ext);
    EXPECT_STREQ(drive, "");
    EXPECT_STREQ(dir, c.dir);
    EXPECT_STREQ(fname, c.fname);
    EXPECT_STREQ(ext, c.ext);
  }
  char onlyExt[_MAX_EXT];
  // Null outputs are skipped, so a caller may ask for the extension alone.
  _splitpath("/a/b.c", nullptr, nullptr, nullptr, onlyExt);
  EXPECT_STREQ(onlyExt, ".c");
}

TEST(MakePath, JoinsWithSlashAndNeverCuts) {
  // Columns: row name, drive, dir, fname, ext, result.
  struct Case {
    const char* name;
    const char* drive;
    const char* dir;
    const char* fname;
    const char* ext;
    const char* path;
  };
  const Case kCases[] = {
      {"all parts", "", "/scans/", "p1", ".xps", "/scans/p1.xps"},
      {"separator added", nullptr, "/scans", "p1", ".xps", "/scans/p1.xps"},
      {"backslash dir kept", "", "C:\\scans\\", "p*", ".xps", "C:\\scans\\p*.xps"},
      {"dot added to ext", "", "", "in", "xps", "in.xps"},
      {"drive ignored", "C", "/d/", "f", ".e", "/d/f.e"},
      {"no dir", "", nullptr, "f", nullptr, "f"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char path[_MAX_PATH];
    _makepath(path, c.drive, c.dir, c.fname, c.ext);
    EXPECT_STREQ(path, c.path);
  }

  std::string longName(_MAX_PATH - 5, 'n');  // 255 chars + ".xps" is 259: fits
  char path[_MAX_PATH];
  // _makepath_s returns 0 when the joined path and its terminator fit the buffer size.
  EXPECT_EQ(_makepath_s(path, sizeof path, "", "", longName.c_str(), ".xps"), 0);
  EXPECT_EQ(std::string(path), longName + ".xps");
  longName += 'n';  // 260 chars: does not fit, and is not cut
  // 256 name bytes plus .xps need 261 bytes with the terminator. The call returns ERANGE and
  // leaves an empty string rather than a cut path.
  EXPECT_EQ(_makepath_s(path, sizeof path, "", "", longName.c_str(), ".xps"), ERANGE);
  EXPECT_STREQ(path, "");
}

TEST(FullPath, AbsoluteAgainstCurrentDirectoryWithoutTouchingTheDisk) {
  char cwdBuffer[4096];
  ASSERT_NE(getcwd(cwdBuffer, sizeof cwdBuffer), nullptr);
  std::string cwd = cwdBuffer;
  // The parent is cwd up to its last slash. For a directory right under the root that prefix is
  // empty, so it becomes /.
  std::string parent = cwd.substr(0, cwd.find_last_of('/'));
  if (parent.empty()) parent = "/";
  // Columns: row name, input, expected result.
  struct Case {
    std::string name;
    std::string input;
    std::string expected;
  };
  const Case kCases[] = {
      {"relative file", "in.tif", cwd + "/in.tif"},
      {"relative pattern, missing", "*.xps", cwd + "/*.xps"},
      {"dot folded", "./a/./b.tif", cwd + "/a/b.tif"},
      {"dot-dot folded", "a/../b.tif", cwd + "/b.tif"},
      {"dot-dot above cwd", "../x.tif", (parent == "/" ? "" : parent) + "/x.tif"},
      {"absolute folded", "/a//b/../c/.", "/a/c"},
      {"above root stays at root", "/../../x", "/x"},
      {"root", "/", "/"},
      {"empty is the current directory", "", cwd},
      {"backslash is a name character", "a\\b.tif", cwd + "/a\\b.tif"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char out[_MAX_PATH];
    // On success _fullpath returns the buffer it was given.
    ASSERT_EQ(_fullpath(out, c.input.c_str(), sizeof out), out);
    EXPECT_EQ(std::string(out), c.expected);
  }

  // With a null buffer _fullpath allocates the result, which the caller releases with std::free.
  char* allocated = _fullpath(nullptr, "/x/y/../z", 0);
  ASSERT_NE(allocated, nullptr);
  EXPECT_STREQ(allocated, "/x/z");
  std::free(allocated);

  char small[8];
  // /abcdefgh needs 10 bytes with its terminator and does not fit in 8, so null is returned;
  // /abcdef needs exactly 8 and fits.
  EXPECT_EQ(_fullpath(small, "/abcdefgh", sizeof small), nullptr);
  EXPECT_NE(_fullpath(small, "/abcdef", sizeof small), nullptr);
}

}  // namespace
