// The Sun raster reader of the JPEG 2000 family over arbitrary bytes, reached directly so that mutations of its
// signature do not send the fuzzer elsewhere; the component rule and the DIB contract are checked as the
// family decoder applies them.
#include "fuzz/readers_fuzz_check.h"
#include "imaging/jpeg2000_family.h"

namespace {

bool Decode(const uint8_t* data, size_t size, imaging::FrameInfo& info, imaging::Dib& out) {
  imaging::family::FamilyPicture picture;
  if (!imaging::family::ReadSunRaster(data, size, info.selectedFrame, picture)) return false;
  out = std::move(picture.dib);
  if (!picture.colour) info.frameCount = picture.componentCount;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return readers_fuzz::Run(Decode, data, size);
}
