// The image source's detection path: bytes of unknown format go through every decoder in the detection
// order (camera raw last), the way page-count mode opens a file. A loaded frame must keep the DIB contract,
// and a second frame is asked for as page conversion would. Page frames never keep transparency.
#include "fuzz/readers_fuzz_check.h"
#include "render/image_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > readers_fuzz::kMaxInput) return 0;
  render::ImageSource source;
  if (!source.LoadMemory(data, size, render::ImageFormat::Unknown)) {
    if (source.Frame() != nullptr || source.FrameCount() != 0 || source.ResolutionX() != 96) std::abort();
    return 0;
  }
  readers_fuzz::CheckFrame(*source.Frame(), false);
  source.SelectFrame(1);
  if (source.LoadMemory(data, size, render::ImageFormat::Unknown)) readers_fuzz::CheckFrame(*source.Frame(), false);
  return 0;
}
