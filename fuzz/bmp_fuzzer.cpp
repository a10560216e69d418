// DecodeBmp over arbitrary bytes, every frame size checked against the DIB contract.
// The decoder that keeps transparency gets the same bytes and may give 32-bit frames.
#include "fuzz/readers_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readers_fuzz::Run(imaging::DecodeBmp, data, size);
  return readers_fuzz::Run(imaging::DecodeBmpWithAlpha, data, size, true);
}
