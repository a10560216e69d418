// The check of a PNG frame too big to inflate whole, against zlib, which the readers inflate PNG data with:
// over arbitrary image data, cut into chunks as the input says, the check must pass exactly the streams zlib
// reads to their end, filling every row with a known filter and leaving nothing after.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/pass_through.h"
#include "imaging/png_layout.h"

namespace {

// 8-bit grey rows just past what the check inflates whole.
constexpr uint32_t kWidth = 8191, kHeight = 8193;
constexpr uint64_t kRowBytes = 1 + kWidth;

void PutBe32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void Chunk(std::string& png, const char* type, const uint8_t* body, size_t size) {
  PutBe32(png, static_cast<uint32_t>(size));
  const size_t at = png.size();
  png.append(type, 4);
  png.append(reinterpret_cast<const char*>(body), size);
  PutBe32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + at), static_cast<uInt>(size + 4))));
}

bool ZlibReadsExactly(const uint8_t* data, size_t size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::vector<uint8_t> window(1 << 18);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  uint64_t total = 0;
  bool filtersKnown = true;
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = window.data();
    z.avail_out = static_cast<uInt>(window.size());
    status = inflate(&z, Z_NO_FLUSH);
    const uint64_t produced = window.size() - z.avail_out;
    for (uint64_t at = (kRowBytes - total % kRowBytes) % kRowBytes; at < produced; at += kRowBytes) {
      filtersKnown = filtersKnown && window[at] <= 4;
    }
    total += produced;
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return status == Z_STREAM_END && z.avail_in == 0 && total == kRowBytes * kHeight && filtersKnown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte says into how many chunks the stream is cut, at even steps.
  const size_t pieces = 1 + data[0] % 4;
  const uint8_t* stream = data + 1;
  const size_t streamSize = size - 1;

  std::string png("\x89PNG\r\n\x1A\n", 8);
  uint8_t header[13] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<uint8_t>(kWidth >> (8 * (3 - i)));
    header[4 + i] = static_cast<uint8_t>(kHeight >> (8 * (3 - i)));
  }
  Chunk(png, "IHDR", header, sizeof header);
  for (size_t k = 0; k < pieces; ++k) {
    const size_t from = streamSize * k / pieces, to = streamSize * (k + 1) / pieces;
    Chunk(png, "IDAT", stream + from, to - from);
  }
  Chunk(png, "IEND", nullptr, 0);

  const auto* bytes = reinterpret_cast<const uint8_t*>(png.data());
  imaging::PngLayout layout;
  if (!imaging::ReadPngLayout(bytes, png.size(), layout)) std::abort();
  if (imaging::PngDataInflates(bytes, png.size(), layout) != ZlibReadsExactly(stream, streamSize)) std::abort();
  return 0;
}
