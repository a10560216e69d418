// DecodeJpeg: JPEG through libjpeg-turbo, with the EXIF block through libexif, over arbitrary bytes; every decoded frame is checked against the DIB contract.
#include "fuzz/readers_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return readers_fuzz::Run(imaging::DecodeJpeg, data, size);
}
