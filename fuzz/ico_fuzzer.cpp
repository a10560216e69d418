// DecodeIco over arbitrary bytes, every frame size checked against the DIB contract.
// Some inputs go to the decoder that keeps transparency instead, which may give 32-bit frames.
#include "fuzz/readers_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return readers_fuzz::RunPlainOrWithAlpha(imaging::DecodeIco, imaging::DecodeIcoWithAlpha, data, size);
}
