#include "options/shared_library.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace options {
namespace {

// A plug-in is opened only when a candidate exists, loads and has the entry point; otherwise the error says
// which of these failed, in words a user can act on.
TEST(OpenPluginEntry, OpensOnlyAPluginWithTheEntryPoint) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("not-a-library.so"), "plain text, not a shared object\n"));
  const std::string missing = dir.File("missing.so");
  const std::string garbage = dir.File("not-a-library.so");
  struct Case {
    const char* name;
    std::string buildPath;
    const char* entryPoint;
    bool opens;
    std::string errorHas;  // empty: the error is empty
  };
  const Case kCases[] = {
      {"no candidate exists", missing, "TessalyPlayMetafile_1", false, ""},
      {"a file that is no library", garbage, "TessalyPlayMetafile_1", false, garbage},
      {"a library without the entry point", TESSALY_METAFILE_PLUGIN, "TessalyNoSuchEntry_1", false,
       std::string(TESSALY_METAFILE_PLUGIN) + " is not this program's test plug-in"},
      {"the plug-in", TESSALY_METAFILE_PLUGIN, "TessalyPlayMetafile_1", true, ""},
  };
  for (const Case& c : kCases) {
    std::string error;
    // Nothing of that name beside the test program, so only the build path is a candidate.
    void* entry = OpenPluginEntry("no-such-folder/plugin.so", c.buildPath.c_str(), c.entryPoint, "test plug-in", error);
    EXPECT_EQ(entry != nullptr, c.opens) << c.name;
    if (c.errorHas.empty()) {
      EXPECT_EQ(error, "") << c.name;
    } else {
      EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
    }
  }
}

}  // namespace
}  // namespace options
