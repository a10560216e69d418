// DecodePng: PNG through libpng, over arbitrary bytes; every decoded frame is checked against the DIB contract.
// Some inputs go to the decoder that keeps transparency instead, which may give 32-bit frames; others are
// streamed a band at a time, as frames beyond the size limit are.
#include "fuzz/readers_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && (data[size - 1] & 2) != 0) return readers_fuzz::RunStream(imaging::StreamPng, data, size);
  return readers_fuzz::RunPlainOrWithAlpha(imaging::DecodePng, imaging::DecodePngWithAlpha, data, size);
}
