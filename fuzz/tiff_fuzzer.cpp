// DecodeTiff: TIFF pages through libtiff, over arbitrary bytes; every decoded frame is checked against the DIB contract.
// The decoder that keeps transparency gets the same bytes and may give 32-bit frames.
#include "fuzz/readers_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readers_fuzz::Run(imaging::DecodeTiff, data, size);
  return readers_fuzz::Run(imaging::DecodeTiffWithAlpha, data, size, true);
}
