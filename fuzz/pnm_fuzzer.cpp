// The PNM reader of the JPEG 2000 family over arbitrary bytes.
#include "fuzz/family_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return readers_fuzz::RunFamilyReader(imaging::family::ReadPnm, data, size);
}
