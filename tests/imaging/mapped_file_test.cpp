/*
 * Checks that MappedFile::Open accepts regular files, empty ones included, and refuses missing
 * paths, directories, FIFOs, unreadable files and a null path, with IsOpen, Data and Size agreeing
 * with Open's result in each case.
 */
#include "imaging/mapped_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace imaging {
namespace {

TEST(MappedFile, MapsRegularFilesAndRefusesEverythingElse) {
  testsupport::TempDir dir;
  const std::string data = dir.File("data.bin");
  ASSERT_TRUE(testsupport::WriteWholeFile(data, std::string("\x01\x02\x03", 3)));
  const std::string empty = dir.File("empty.bin");
  ASSERT_TRUE(testsupport::WriteWholeFile(empty, ""));
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string locked = dir.File("locked.bin");
  ASSERT_TRUE(testsupport::WriteWholeFile(locked, "x"));
  // Mode 0 clears every permission bit, so only a process that ignores permissions can open this
  // one-byte file.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const bool root = geteuid() == 0;  // root reads a file without permissions

  // name, path, opens, size
  struct Case {
    const char* name;
    std::string path;
    bool opens;
    size_t size;
  };
  // For the unreadable file, opens is root and size is 1: run as root, the one-byte file still
  // maps.
  const Case kCases[] = {
      {"regular file", data, true, 3},
      {"empty file opens with nothing in it", empty, true, 0},
      {"missing file", dir.File("missing.bin"), false, 0},
      {"directory", dir.path(), false, 0},
      {"FIFO is never waited on", fifo, false, 0},
      {"unreadable file", locked, root, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MappedFile file;
    EXPECT_EQ(file.Open(c.path.c_str()), c.opens);
    EXPECT_EQ(file.IsOpen(), c.opens);
    // A non-null Data is required even for the empty file, where Size is 0.
    if (c.opens) {
      ASSERT_NE(file.Data(), nullptr);
      EXPECT_EQ(file.Size(), c.size);
    } else {
      EXPECT_EQ(file.Data(), nullptr);
      EXPECT_EQ(file.Size(), 0u);
    }
  }
  // One object is reused after the table: a null path fails, a later good Open on the same object
  // succeeds, and the third byte reads back as written.
  MappedFile file;
  EXPECT_FALSE(file.Open(nullptr));
  ASSERT_TRUE(file.Open(data.c_str()));
  EXPECT_EQ(file.Data()[2], 3);
  // Reopening on a failure leaves the object closed, not holding the earlier file.
  EXPECT_FALSE(file.Open(dir.File("missing.bin").c_str()));
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
}  // namespace imaging
