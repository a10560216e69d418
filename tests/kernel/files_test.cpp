/*
 * Exercises the directory search and wildcard matching: FindAll drives FindFirstFileA and
 * FindNextFileA to the end and reports the last error the search left. The tests check which names
 * a pattern yields and in what order, the error that ends each search, the size and attribute
 * data, and the matching rule on its own.
 */
#include "winapi/kernel/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "winapi/kernel/last_error.h"

namespace {

// Returns names in the order the search gives them; when the first call fails the list stays empty
// and error holds why.
std::vector<std::string> FindAll(const std::string& pattern, DWORD* error) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return names;
  }
  do {
    names.emplace_back(data.cFileName);
  } while (FindNextFileA(search, &data));
  *error = GetLastError();
  FindClose(search);
  return names;
}

}  // namespace

TEST(FindFile, MatchesInThePatternsDirectorySortedWithoutRegardToCase) {
  testsupport::TempDir dir;
  for (const char* name : {"b.tif", "A.tif", "a.tif", "c.TIF", "page10.tif", "page2.tif", "x.png", "ab.tif"}) {
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.File(name), "data"));
  }
  struct Case {
    const char* name;
    std::string pattern;
    std::vector<std::string> expected;
    DWORD error;  // last error after the search ends
  };
  // Expected lists are sorted without regard to case, with A.tif before a.tif. Characters compare
  // one by one, so page10 comes before page2, and c.TIF never matches *.tif.
  const Case kCases[] = {
      {"star suffix is case-sensitive", dir.File("*.tif"),
       {"A.tif", "a.tif", "ab.tif", "b.tif", "page10.tif", "page2.tif"}, ERROR_NO_MORE_FILES},
      {"question mark is one character", dir.File("?.tif"), {"A.tif", "a.tif", "b.tif"}, ERROR_NO_MORE_FILES},
      {"backslash separates too", dir.path() + "\\page*", {"page10.tif", "page2.tif"}, ERROR_NO_MORE_FILES},
      {"exact name", dir.File("x.png"), {"x.png"}, ERROR_NO_MORE_FILES},
      {"no match", dir.File("*.jpg"), {}, ERROR_FILE_NOT_FOUND},
      {"missing directory", dir.File("none/*.tif"), {}, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DWORD error = 0;
    EXPECT_EQ(FindAll(c.pattern, &error), c.expected);
    EXPECT_EQ(error, c.error);
  }
}

TEST(FindFile, ReportsSizeAndDirectories) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("f.bin"), std::string(1234, 'x')));
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(dir.File("f.bin").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 1234u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(search);

  EXPECT_EQ(GetFileAttributesA(dir.path().c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  // A plain file reports FILE_ATTRIBUTE_NORMAL alone, with no other bit set.
  EXPECT_EQ(GetFileAttributesA(dir.File("f.bin").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesA(dir.File("missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FindFile, WildcardRule) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* text;
    bool matches;
  };
  // The many-stars case fails because no z ends the text, however the stars could split it.
  const Case kCases[] = {
      {"star matches empty", "*", "", true},
      {"star in middle", "a*c", "abbbc", true},
      {"backtracking", "*ab*ab", "xabyab", true},
      {"question needs a char", "a?", "a", false},
      {"case-sensitive", "*.TIF", "a.tif", false},
      {"many stars", "**********z", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kernel::MatchesWildcard(c.pattern, c.text), c.matches);
  }
}
