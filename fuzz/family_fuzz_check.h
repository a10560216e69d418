#pragma once
// Shared body of the fuzz targets that reach one reader of the JPEG 2000 family directly, so that mutations
// of its signature do not send the fuzzer elsewhere; the component rule and the DIB contract are checked as
// the family decoder applies them.
#include <utility>

#include "fuzz/readers_fuzz_check.h"
#include "imaging/jpeg2000_family.h"

namespace readers_fuzz {

template <typename Reader>
int RunFamilyReader(Reader read, const uint8_t* data, size_t size) {
  auto decode = [read](const uint8_t* bytes, size_t length, imaging::FrameInfo& info, imaging::Dib& out) {
    imaging::family::FamilyPicture picture;
    if (!read(bytes, length, info.selectedFrame, picture)) return false;
    out = std::move(picture.dib);
    if (!picture.colour) info.frameCount = picture.componentCount;
    return true;
  };
  return Run(decode, data, size);
}

}  // namespace readers_fuzz
