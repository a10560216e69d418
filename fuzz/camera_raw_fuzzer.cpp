// DecodeCameraRaw: camera raw files through LibRaw, over arbitrary bytes; every decoded frame is checked
// against the DIB contract. Raw files are large, so inputs up to a few megabytes are let through.
#include "fuzz/readers_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return readers_fuzz::Run(imaging::DecodeCameraRaw, data, size, false, size_t{8} << 20);
}
