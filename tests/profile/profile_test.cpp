/*
 * Checks the private profile lookups against one INI file that holds every syntax case they rely
 * on. It then checks files that cannot be read, the scoped cache and the UTF-8 fitting helper. The
 * string and integer tests are tables: each row gives a section, a key and a default, plus the
 * expected text or number. Buffers are filled with # first, so a write past the stated capacity
 * shows up.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "winapi/profile/profile.h"
#include "winapi/profile/profile_parse.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteWholeFile;

// A file with the syntax cases the lookups below rely on.
constexpr char kProfile[] =
    "\xEF\xBB\xBF"
    "loose=before any section\n"
    "; a comment line\n"
    "  ;indented comment=not a key\n"
    "[Alpha]\r\n"
    "Name =  Value with blanks  \r\n"
    "name=second occurrence\n"
    "quoted=\"  kept inside  \"\n"
    "single='x'\n"
    "half=\"open\n"
    "empty=\n"
    "equals=a=b\n"
    "no equals sign\n"
    "=nameless\n"
    "  [  beta  ]  \n"
    "int=  -30px\n"
    "plus=+17\n"
    "word=abc\n"
    "big=99999999999\n"
    "small=-99999999999\n"
    "blank=   \n"
    "[ALPHA]\n"
    "name=repeated section\n"
    "extra=from the repeated section\n"
    "[gamma\n"
    "k=v\n"
    "[utf]\n"
    "euro=\xE2\x82\xAC\xE2\x82\xAC\n";

// Each test writes kProfile into its own temporary directory. path_ is declared after dir_, so the
// directory exists when the path is built.
class ProfileTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(WriteWholeFile(path_, kProfile)); }
  TempDir dir_;
  std::string path_ = dir_.File("test.ini");
};

TEST_F(ProfileTest, StringLookups) {
  // name: row; section, key, default: the call's arguments; size: buffer capacity; want: text; result: count.
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* defaultText;
    DWORD size;
    const char* want;
    DWORD result;
  };
  // Capacity counts the terminating NUL: capacity 6 leaves five bytes, "Value"; capacity 4 cuts
  // "fallback" to "fal"; capacity 1 leaves only the NUL. The result is the number of bytes copied,
  // not counting the NUL. The later [ALPHA] header repeats Alpha, so its keys, such as extra, are
  // not found.
  const Case kCases[] = {
      {"blanks trimmed", "Alpha", "Name", "d", 100, "Value with blanks", 17},
      {"names ignore case", "aLpHa", "NAME", "d", 100, "Value with blanks", 17},
      {"first key occurrence wins", "alpha", "name", "d", 100, "Value with blanks", 17},
      {"repeated section ignored", "alpha", "extra", "d", 100, "d", 1},
      {"section name trimmed", "beta", "int", "", 100, "-30px", 5},
      {"matching quotes removed", "alpha", "quoted", "", 100, "  kept inside  ", 15},
      {"single quotes removed", "alpha", "single", "", 100, "x", 1},
      {"unmatched quote kept", "alpha", "half", "", 100, "\"open", 5},
      {"empty value is found", "alpha", "empty", "d", 100, "", 0},
      {"value keeps later equals", "alpha", "equals", "", 100, "a=b", 3},
      {"comment is no key", "alpha", ";indented comment", "d", 100, "d", 1},
      {"line without equals is no key", "alpha", "no equals sign", "d", 100, "d", 1},
      {"key before sections unseen", "", "loose", "d", 100, "d", 1},
      {"section without bracket", "gamma", "k", "", 100, "v", 1},
      {"missing key gives default", "alpha", "nothing", "fallback", 100, "fallback", 8},
      {"missing section gives default", "delta", "name", "fallback", 100, "fallback", 8},
      {"default loses trailing blanks", "delta", "name", " pad  \t ", 100, " pad", 4},
      {"null default is empty", "delta", "name", nullptr, 100, "", 0},
      {"value cut to capacity", "alpha", "name", "", 6, "Value", 5},
      {"default cut to capacity", "delta", "name", "fallback", 4, "fal", 3},
      {"capacity one gives empty", "alpha", "name", "", 1, "", 0},
      {"cut keeps whole characters", "utf", "euro", "", 6, "\xE2\x82\xAC", 3},
      {"whole characters fit exactly", "utf", "euro", "", 7, "\xE2\x82\xAC\xE2\x82\xAC", 6},
  };
  // The utf value is two three-byte sequences, six bytes in all. Capacity 6 leaves room for five
  // bytes, so only the first sequence, 3 bytes, is kept. Capacity 7 fits all six.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char buffer[128];
    std::memset(buffer, '#', sizeof buffer);
    DWORD got = GetPrivateProfileStringA(c.section, c.key, c.defaultText, buffer, c.size, path_.c_str());
    EXPECT_EQ(got, c.result);
    EXPECT_STREQ(buffer, c.want);
    // c.size is at most 100, so buffer[c.size] is the first byte past the capacity and still lies
    // inside the 128-byte array.
    EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
  }
}

TEST_F(ProfileTest, IntLookups) {
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    INT defaultValue;
    INT want;
  };
  // The number comes from the leading sign and digits, so "-30px" gives -30 and "abc" gives 0. An
  // empty or blank value gives the default. Values outside the INT range clamp to its largest or
  // smallest value.
  const Case kCases[] = {
      {"leading signed digits", "beta", "int", 5, -30},
      {"plus sign", "beta", "plus", 5, 17},
      {"not a number reads 0", "beta", "word", 5, 0},
      {"empty value gives default", "alpha", "empty", 5, 5},
      {"blank value gives default", "beta", "blank", 5, 5},
      {"missing key gives default", "beta", "nothing", -7, -7},
      {"missing section gives default", "delta", "int", 9, 9},
      {"large value saturates", "beta", "big", 0, 2147483647},
      {"small value saturates", "beta", "small", 0, -2147483647 - 1},
      {"text value reads 0", "alpha", "name", 3, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The API result is unsigned, so it is cast to INT to compare the negative rows as signed
    // numbers.
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA(c.section, c.key, c.defaultValue, path_.c_str())), c.want);
  }
}

TEST_F(ProfileTest, NameLists) {
  char buffer[64];
  // A null section and key list the section names, each ending in NUL, with one more NUL after the
  // last; the count leaves that final NUL out. Alpha appears once even though [ALPHA] repeats it,
  // beta is trimmed, gamma lacks its closing bracket, and the loose key before any section adds
  // nothing.
  DWORD got = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, path_.c_str());
  const char kSections[] = "Alpha\0beta\0gamma\0utf\0";
  ASSERT_EQ(got, sizeof kSections - 1);
  // got + 1 bytes include the closing NUL. sizeof kSections covers the explicit and the implicit
  // NUL, so both sides are 22 bytes long.
  EXPECT_EQ(std::string(buffer, got + 1), std::string(kSections, sizeof kSections));

  got = GetPrivateProfileStringA("beta", nullptr, "", buffer, sizeof buffer, path_.c_str());
  const char kKeys[] = "int\0plus\0word\0big\0small\0blank\0";
  ASSERT_EQ(got, sizeof kKeys - 1);
  EXPECT_EQ(std::string(buffer, got + 1), std::string(kKeys, sizeof kKeys));

  // A list that does not fit ends with two NULs and gives size - 2.
  std::memset(buffer, '#', sizeof buffer);
  // With capacity 9 the list is cut to 7 bytes ("Alpha", NUL, "b") and closed with two NULs, so
  // the count is 9 - 2 = 7 and byte 9 stays untouched.
  got = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 9, path_.c_str());
  EXPECT_EQ(got, 7u);
  EXPECT_EQ(std::string(buffer, 9), std::string("Alpha\0be\0", 9).substr(0, 7) + std::string(2, '\0'));
  EXPECT_EQ(buffer[9], '#');

  // An unknown section lists nothing: the count is 0 and the buffer holds just the two closing
  // NULs.
  got = GetPrivateProfileStringA("delta", nullptr, "", buffer, sizeof buffer, path_.c_str());
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(std::string(buffer, 2), std::string(2, '\0'));
}

TEST(ProfileFileAccess, UnreadableFilesGiveDefaults) {
  TempDir dir;
  std::string fifo = dir.File("pipe.ini");
  // Opening a FIFO that has no writer would normally block, so this row shows that the lookup
  // gives the default without waiting.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // name: row; path: what is named as the profile.
  struct Case {
    const char* name;
    std::string path;
  };
  const Case kCases[] = {
      {"missing file", dir.File("absent.ini")},
      {"directory", dir.path()},
      {"fifo does not block", fifo},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char buffer[16];
    // "dflt" fits the 16-byte buffer whole, so the count is 4.
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "dflt", buffer, sizeof buffer, c.path.c_str()), 4u);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("s", "k", -4, c.path.c_str())), -4);
  }
  char buffer[4] = "xx";
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "dflt", buffer, 0, dir.File("absent.ini").c_str()), 0u);
  EXPECT_STREQ(buffer, "xx") << "a zero-sized buffer is not written";
  // A null file name still gives the default, cut to the 4-byte buffer: "dfl", count 3.
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "dflt", buffer, sizeof buffer, nullptr), 3u);
}

TEST(ProfileCache, ReadsEachFileOnceWhileAlive) {
  TempDir dir;
  std::string path = dir.File("cached.ini");
  ASSERT_TRUE(WriteWholeFile(path, "[s]\nk=first\n"));
  char buffer[16];
  {
    // While this scope lives, the first reading of the file answers later lookups, even after the
    // file changes on disk.
    winapi::profile::ScopedProfileCache cache;
    GetPrivateProfileStringA("s", "k", "", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "first");
    ASSERT_TRUE(WriteWholeFile(path, "[s]\nk=second\n"));
    GetPrivateProfileStringA("s", "k", "", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "first") << "answered from the reading made inside the scope";
    {
      winapi::profile::ScopedProfileCache inner;
      GetPrivateProfileStringA("s", "k", "", buffer, sizeof buffer, path.c_str());
      EXPECT_STREQ(buffer, "second") << "a nested scope reads afresh";
    }
  }
  GetPrivateProfileStringA("s", "k", "", buffer, sizeof buffer, path.c_str());
  EXPECT_STREQ(buffer, "second") << "without a scope every lookup reads the file";
}

TEST(ProfileParse, FittingLengthNeverSplitsASequence) {
  // name: row; text; capacity in bytes; want: bytes kept.
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t capacity;
    std::size_t want;
  };
  // At most capacity - 1 bytes are kept, and a multi-byte sequence is kept whole or dropped.
  // Capacity 3 leaves two bytes: one for "a", too few for the two-byte sequence, so 1. Capacity 4
  // leaves three, too few for the four-byte sequence, so 0. Capacity 5 leaves four, which fit it.
  const Case kCases[] = {
      {"fits", "abc", 4, 3},
      {"ascii cut", "abcdef", 4, 3},
      {"capacity zero", "abc", 0, 0},
      {"two-byte sequence left out", "a\xC3\xA9", 3, 1},
      {"three-byte sequence left out", "ab\xE2\x82\xAC", 5, 2},
      {"four-byte sequence left out", "\xF0\x9F\x98\x80x", 4, 0},
      {"four-byte sequence kept", "\xF0\x9F\x98\x80x", 5, 4},
      {"stray continuation bytes", "\x80\x80\x80\x80\x80\x80", 6, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(winapi::profile::FittingLength(c.text, c.capacity), c.want);
  }
}

}  // namespace
