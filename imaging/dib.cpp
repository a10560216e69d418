/*
 * Holds the shared frame-size rule and the DIB allocators the decoders call. CheckFrameSize rounds
 * the depth with StoredBitCount, then applies the 32-bit overflow limits and the kMaxFrameBytes
 * limit on padded rows. AllocateDib and AllocateBgraDib run that check before building a bottom-up
 * BI_RGB header and zeroed rows. ExpandToBgra builds its 32-bit copy through AllocateBgraDib. Each
 * function fills a local Dib and moves it into `out` only at the end, so a failure leaves `out` as
 * it was.
 */
#include <cstdint>
#include <new>

#include "imaging/decoders.h"
#include "imaging/dib.h"

namespace imaging {

// Rounds up to the next stored depth: 2 gives 4, 16 and 32 give 24, and 0 or less gives 1.
int StoredBitCount(int bitCount) {
  if (bitCount <= 1) return 1;
  if (bitCount <= 4) return 4;
  if (bitCount <= 8) return 8;
  return 24;
}

bool CheckFrameSize(int64_t width, int64_t height, int bitCount) {
  if (width <= 0 || height <= 0 || bitCount <= 0) return false;
  // Both sides under 2^32 keep width * height inside 64 bits; anything larger fails the 32-bit rule anyway.
  if (width > UINT32_MAX || height > UINT32_MAX) return false;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels > UINT32_MAX) return false;
  const uint64_t bits = pixels * static_cast<uint64_t>(StoredBitCount(bitCount));
  if (bits > UINT32_MAX) return false;
  if (bits / 8 > kMaxFrameBytes) return false;
  // The stored rows are padded to 4 bytes; a very narrow, very tall frame would otherwise allocate many times
  // the limit (1 pixel wide at 1 bit per pixel takes 32 bits per row).
  const uint64_t stored = Dib::DibStride(width, StoredBitCount(bitCount)) * static_cast<uint64_t>(height);
  return stored <= kMaxFrameBytes;
}

bool AllocateDib(Dib& out, int64_t width, int64_t height, int bitCount) {
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) return false;
  if (!CheckFrameSize(width, height, bitCount)) return false;
  Dib dib;
  dib.header.biSize = sizeof(BITMAPINFOHEADER);
  dib.header.biWidth = static_cast<LONG>(width);
  dib.header.biHeight = static_cast<LONG>(height);
  dib.header.biPlanes = 1;
  dib.header.biBitCount = static_cast<WORD>(bitCount);
  dib.header.biCompression = BI_RGB;
  // The stride is already padded to 4 bytes. For example, a width of 10 at 4 bits gives (40 + 31)
  // / 32 * 4 = 8 bytes per row. The size check above keeps the product within kMaxFrameBytes.
  const size_t bytes = dib.Stride() * static_cast<size_t>(height);
  dib.header.biSizeImage = static_cast<DWORD>(bytes);
  try {
    if (bitCount <= 8) {
      // Every entry starts as black. A decoder sets only the colours it needs; WBMP, for instance,
      // sets entry 1 to white and leaves entry 0 black.
      dib.palette.assign(size_t{1} << bitCount, RGBQUAD{0, 0, 0, 0});
      dib.header.biClrUsed = static_cast<DWORD>(dib.palette.size());
    }
    dib.bits.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  out = std::move(dib);
  return true;
}

bool AllocateBgraDib(Dib& out, int64_t width, int64_t height) {
  if (!CheckFrameSize(width, height, 24)) return false;
  // A 24-bit frame at the limit takes a third more as 32 bits; the limit holds for what is stored.
  if (Dib::DibStride(width, 32) * static_cast<uint64_t>(height) > kMaxFrameBytes) return false;
  Dib dib;
  dib.header.biSize = sizeof(BITMAPINFOHEADER);
  dib.header.biWidth = static_cast<LONG>(width);
  dib.header.biHeight = static_cast<LONG>(height);
  dib.header.biPlanes = 1;
  dib.header.biBitCount = 32;
  dib.header.biCompression = BI_RGB;
  const size_t bytes = dib.Stride() * static_cast<size_t>(height);
  dib.header.biSizeImage = static_cast<DWORD>(bytes);
  try {
    dib.bits.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  out = std::move(dib);
  return true;
}

bool ExpandToBgra(const Dib& in, Dib& out) {
  const int bitCount = in.BitCount();
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) return false;
  // These checks refuse a DIB whose colour table or pixel buffer is shorter than its header
  // implies, so the reads below stay inside both.
  if (bitCount <= 8 && in.palette.size() < (size_t{1} << bitCount)) return false;
  if (in.bits.size() < in.Stride() * static_cast<size_t>(in.Height())) return false;
  Dib dib;
  if (!AllocateBgraDib(dib, in.Width(), in.Height())) return false;
  for (int y = 0; y < in.Height(); ++y) {
    const uint8_t* row = in.TopRow(y);
    uint8_t* bgra = dib.TopRow(y);
    for (int x = 0; x < in.Width(); ++x, bgra += 4) {
      if (bitCount == 24) {
        bgra[0] = row[3 * x];
        bgra[1] = row[3 * x + 1];
        bgra[2] = row[3 * x + 2];
      } else {
        const int perByte = 8 / bitCount;
        // Leftmost pixel in the high bits: at 4 bits with x = 3, perByte is 2 and shift is 8 - 4 *
        // 2 = 0, which selects the low nibble of row[1].
        const int shift = 8 - bitCount * (x % perByte + 1);
        const int index = (row[x / perByte] >> shift) & ((1 << bitCount) - 1);
        const RGBQUAD& q = in.palette[static_cast<size_t>(index)];
        bgra[0] = q.rgbBlue;
        bgra[1] = q.rgbGreen;
        bgra[2] = q.rgbRed;
      }
      // The 1-, 4-, 8- and 24-bit sources carry no alpha, so every pixel is made opaque.
      bgra[3] = 255;
    }
  }
  out = std::move(dib);
  return true;
}

}  // namespace imaging
