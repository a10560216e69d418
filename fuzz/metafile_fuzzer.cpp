// Feeds arbitrary bytes to the metafile decoder (placeable WMF and EMF record players).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/metafile/header.h"

namespace {

constexpr int64_t kMaxFuzzSide = 256;

void Put16(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  d[at] = static_cast<uint8_t>(v);
  d[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  Put16(d, at, v & 0xFFFF);
  Put16(d, at + 2, v >> 16);
}

// Per-pixel work dominates large pictures and teaches the fuzzer nothing about the records, so a large
// picture is shrunk in its header (the records still map onto the whole picture) before it is played.
void Shrink(std::vector<uint8_t>& d, const imaging::metafile::MetafileHeader& h) {
  if (h.widthPx <= kMaxFuzzSide && h.heightPx <= kMaxFuzzSide) return;
  if (!h.enhanced) {
    int64_t extent = std::max<int64_t>(int64_t(h.wmf.right) - h.wmf.left, int64_t(h.wmf.bottom) - h.wmf.top);
    int64_t inch = std::min<int64_t>(2540, extent * imaging::metafile::kScreenDpi / kMaxFuzzSide + 1);
    Put16(d, 14, static_cast<uint32_t>(inch));
    // Past the largest units per inch, the box itself is cut down.
    int64_t maxExtent = kMaxFuzzSide * inch / imaging::metafile::kScreenDpi;
    Put16(d, 10, static_cast<uint32_t>(h.wmf.left + std::min<int64_t>(int64_t(h.wmf.right) - h.wmf.left, maxExtent)));
    Put16(d, 12, static_cast<uint32_t>(h.wmf.top + std::min<int64_t>(int64_t(h.wmf.bottom) - h.wmf.top, maxExtent)));
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(d[i] | (d[i + 1] << 8));
    Put16(d, 20, sum);
  } else {
    Put32(d, 16, static_cast<uint32_t>(h.emf.bounds[0] + std::min(h.widthPx, kMaxFuzzSide)));
    Put32(d, 20, static_cast<uint32_t>(h.emf.bounds[1] + std::min(h.heightPx, kMaxFuzzSide)));
  }
}

}  // namespace

// fontconfig drops pieces of the configuration it parses once per process, which is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  imaging::metafile::MetafileHeader header;
  if (imaging::metafile::ReadMetafileHeader(bytes.data(), bytes.size(), header) && header.widthPx > 0 &&
      header.heightPx > 0)
    Shrink(bytes, header);
  imaging::FrameInfo info;
  imaging::Dib dib;
  imaging::DecodeMetafile(bytes.data(), bytes.size(), info, dib);
  return 0;
}
