// The zip layer on its own: streamed and whole entries, and ZIP64 records when the entry count needs them.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "xps/zip_writer.h"

namespace {

// Writes one whole entry, then a streamed entry of 3 x 300000 = 900000 bytes through BeginEntry,
// Write and EndEntry, then an empty whole entry. They must read back in the order written.
TEST(ZipWriter, StreamedAndWholeEntriesReadBack) {
  testsupport::TempDir temp;
  const std::string path = temp.File("a.zip");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    xps::ZipWriter zip(fd);
    ASSERT_TRUE(zip.AddEntry("a/markup.xml", std::string(5000, 'x'), true));
    ASSERT_TRUE(zip.BeginEntry("b/stream.bin"));
    std::string block(300000, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7919 >> 3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(zip.Write(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
    ASSERT_TRUE(zip.EndEntry());
    ASSERT_TRUE(zip.AddEntry("c/empty", "", true));
    ASSERT_TRUE(zip.Finish());
    // Once Finish has written the central directory, AddEntry must refuse.
    EXPECT_FALSE(zip.AddEntry("late", "x", false)) << "nothing may follow the directory";
  }
  // The writer's block ends before this, so it is destroyed before the descriptor it was given is
  // closed.
  close(fd);
  std::vector<testsupport::XpsPart> parts;
  std::string error;
  ASSERT_TRUE(testsupport::ReadXpsParts(path, &parts, &error)) << error;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].bytes, std::string(5000, 'x'));
  EXPECT_EQ(parts[1].bytes.size(), 900000u);
  EXPECT_EQ(parts[2].bytes, "");
  // unzip -t checks every CRC against the local headers too.
  EXPECT_EQ(system(("unzip -tqq " + path + " >/dev/null 2>&1").c_str()), 0);
}

// 66000 entries exceed 65535, the most the classic end-of-central-directory record's 16-bit count
// can hold, so the writer must add the ZIP64 end record and its locator.
TEST(ZipWriter, MoreThan65535EntriesUseZip64Records) {
  testsupport::TempDir temp;
  const std::string path = temp.File("many.zip");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const int count = 66000;
  {
    xps::ZipWriter zip(fd);
    for (int i = 0; i < count; ++i) ASSERT_TRUE(zip.AddEntry("e/" + std::to_string(i), std::to_string(i), false));
    ASSERT_TRUE(zip.Finish());
  }
  close(fd);
  std::vector<testsupport::XpsPart> parts;
  std::string error;
  ASSERT_TRUE(testsupport::ReadXpsParts(path, &parts, &error)) << error;
  ASSERT_EQ(parts.size(), static_cast<size_t>(count));
  EXPECT_EQ(parts.back().bytes, std::to_string(count - 1));
  const std::string bytes = testsupport::ReadWholeFile(path);
  // PK\x06\x06 and PK\x06\x07 are the ZIP64 end record and locator signatures; finding each
  // anywhere in the file is enough here.
  EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos) << "ZIP64 end of central directory";
  EXPECT_NE(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos) << "ZIP64 locator";
}

}  // namespace
