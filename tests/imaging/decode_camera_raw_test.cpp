// Camera raw files go through LibRaw in a child process, so a file that brings LibRaw down costs its own
// page only.
#include <gtest/gtest.h>

#include "imaging/decoders.h"
#include "tests/imaging/image_fixtures.h"

namespace {

TEST(DecodeCameraRaw, AFileThatAbortsTheRawLibraryIsRefusedAndThisProcessGoesOn) {
  const std::vector<uint8_t> dng = image_fixtures::HasselbladDngOverflowingModel();
  imaging::FrameInfo info;
  info.frameCount = 7;
  imaging::Dib out;
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(imaging::DecodeCameraRaw(dng.data(), dng.size(), info, out));
  }
  EXPECT_EQ(info.frameCount, 7);
  EXPECT_EQ(out.Width(), 0);
}

}  // namespace
