// StretchDIBits: resolves the source rectangle, the destination rectangle and the world transform into one
// ImageDraw whose matrix maps the (cropped) image's unit square to page dots.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "imaging/dib.h"
#include "winapi/gdi/dc.h"
#include "winapi/gdi/encoded_bits.h"
#include "winapi/gdi/transform.h"
#include "winapi/kernel/last_error.h"

namespace {

// Bigger DIBs are refused rather than copied: the copy handed to the driver must stay a sane allocation.
constexpr uint64_t kMaxDibBytes = uint64_t{1} << 31;

// The rectangle is in top-down rows even for a bottom-up DIB, because StretchDIBits converts the
// coordinates before filling it in. CropDib expects left < right and top < bottom, both inside the
// DIB.
struct SourceRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // pixels, top-down rows, right/bottom exclusive
};

// Copies the rectangle out of the caller's DIB into a bottom-up Dib of its own.
imaging::Dib CropDib(const BITMAPINFOHEADER& header, const RGBQUAD* palette, int paletteCount, const uint8_t* bits,
                     const SourceRect& r) {
  // The crop keeps the caller's bit depth but gets a fresh BI_RGB header. Its height is positive,
  // so the copy is bottom-up whatever order the source rows were stored in.
  const int bitCount = header.biBitCount;
  const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const bool topDown = header.biHeight < 0;
  const size_t srcStride = imaging::Dib::DibStride(header.biWidth, bitCount);

  imaging::Dib dib;
  dib.header = header;
  dib.header.biSize = sizeof(BITMAPINFOHEADER);
  dib.header.biWidth = r.right - r.left;
  dib.header.biHeight = r.bottom - r.top;
  dib.header.biCompression = BI_RGB;
  dib.header.biSizeImage = 0;
  dib.header.biClrUsed = 0;
  dib.header.biClrImportant = 0;
  // The palette is padded to the full 2^bitCount entries, zero-filled past paletteCount, so every
  // index in the bits reads a defined colour. The reserved byte of each entry is cleared.
  if (bitCount <= 8) {
    dib.palette.assign(size_t{1} << bitCount, RGBQUAD{0, 0, 0, 0});
    std::copy(palette, palette + paletteCount, dib.palette.begin());
    for (RGBQUAD& q : dib.palette) q.rgbReserved = 0;
  }
  dib.bits.assign(dib.Stride() * static_cast<size_t>(dib.Height()), 0);
  for (int y = r.top; y < r.bottom; ++y) {
    // This maps a top-down row to its stored row. With a bottom-up source of height 10, top row 0
    // is stored at row 9 and row 9 at row 0.
    int stored = topDown ? y : height - 1 - y;
    const uint8_t* in = bits + srcStride * static_cast<size_t>(stored);
    uint8_t* out = dib.TopRow(y - r.top);
    // 24 bpp and 8 bpp pixels start on byte boundaries, so a slice of the row copies directly. 1
    // bpp and 4 bpp rows can be copied as bytes only from pixel 0 and when the width ends on a
    // byte, such as 1 bpp with width 16 giving 2 bytes. Otherwise each index is moved one by one.
    if (bitCount == 24) {
      memcpy(out, in + static_cast<size_t>(r.left) * 3, static_cast<size_t>(dib.Width()) * 3);
    } else if (bitCount == 8) {
      memcpy(out, in + r.left, static_cast<size_t>(dib.Width()));
    } else if (r.left == 0 && (dib.Width() * bitCount) % 8 == 0) {
      memcpy(out, in, static_cast<size_t>(dib.Width()) * bitCount / 8);
    } else {
      for (int x = 0; x < dib.Width(); ++x) {
        imaging::SetPixelIndex(out, x, bitCount, imaging::PixelIndex(in, r.left + x, bitCount));
      }
    }
  }
  return dib;
}

// The unit square of the whole image -> the logical destination rectangle, mirrored where an extent is
// negative.
gdi::Matrix DestinationMatrix(int xDest, int yDest, int destWidth, int destHeight, double u0, double u1, double v0,
                              double v1, bool mirrorX, bool mirrorY) {
  // [u0,u1] and [v0,v1] are the part of the whole image that was kept. Mirroring starts that part
  // at 1-u0 and negates its extent. Example: destWidth 200, u0 0.25, u1 0.75 gives m11 100 and dx
  // xDest+50. Mirrored, it gives m11 -100 and dx xDest+150.
  const double ax = mirrorX ? 1 - u0 : u0, bx = mirrorX ? -(u1 - u0) : u1 - u0;
  const double ay = mirrorY ? 1 - v0 : v0, by = mirrorY ? -(v1 - v0) : v1 - v0;
  gdi::Matrix toLogical;
  toLogical.m11 = destWidth * bx;
  toLogical.m22 = destHeight * by;
  toLogical.dx = xDest + destWidth * ax;
  toLogical.dy = yDest + destHeight * ay;
  return toLogical;
}

// A compressed image goes to the driver as it is, whole: cutting a rectangle out of it would mean decoding.
int StretchEncoded(gdi::DeviceContext& dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                   int srcWidth, int srcHeight, const void* bits, const BITMAPINFOHEADER& h) {
  // Only a whole-image draw is accepted: the source origin must be 0,0 and each source extent must
  // equal the image size or its negation. A negative extent then mirrors the image.
  const int width = h.biWidth;
  const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  gdi::EncodedImage image;
  if (xSrc != 0 || ySrc != 0 || (srcWidth != width && srcWidth != -width) ||
      (srcHeight != height && srcHeight != -height) ||
      !gdi::DescribeEncodedBits(h.biCompression, static_cast<const uint8_t*>(bits), h.biSizeImage, width, height,
                                image)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  // An empty destination succeeds with 0 rows and is checked before the page state.
  if (destWidth == 0 || destHeight == 0) return 0;
  if (!gdi::PageOpen(dc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  // The wrapped driver must both exist and accept this encoding. There is no decoding fallback, so
  // a refusal is ERROR_NOT_SUPPORTED.
  if (!dc.driver || !dc.driver->TakesEncoded(image)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return GDI_ERROR;
  }
  gdi::ImageDraw draw;
  draw.encoded = &image;
  // The full unit square is used because the image is never cropped.
  draw.deviceMatrix = gdi::Multiply(
      DestinationMatrix(xDest, yDest, destWidth, destHeight, 0, 1, 0, 1, srcWidth < 0, srcHeight < 0),
      gdi::LogicalToPageMatrix(dc));
  if (!gdi::SendPageOp(dc, draw)) return GDI_ERROR;
  return height;
}

}  // namespace

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* bitsInfo, UINT usage, DWORD rop) {
  gdi::DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return GDI_ERROR;
  if (bits == nullptr || bitsInfo == nullptr || usage != DIB_RGB_COLORS || rop != SRCCOPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  const BITMAPINFOHEADER& h = bitsInfo->bmiHeader;
  const int bitCount = h.biBitCount;
  // The colour table follows the header, so only the header sizes the platform defines are believed.
  const bool knownHeader = h.biSize == 40 || h.biSize == 52 || h.biSize == 56 || h.biSize == 108 || h.biSize == 124;
  // Compressed formats branch off before the BI_RGB checks below. biSizeImage must be nonzero
  // because it is the byte length handed on with the compressed data.
  if (h.biCompression == BI_JPEG || h.biCompression == BI_PNG || h.biCompression == BI_CCITTFAX) {
    if (!knownHeader || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT_MIN ||
        h.biSizeImage == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return GDI_ERROR;
    }
    return StretchEncoded(*dc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, bits, h);
  }
  // INT_MIN is refused because negating it for a top-down height would overflow.
  if (!knownHeader || h.biPlanes != 1 || h.biCompression != BI_RGB || h.biWidth <= 0 ||
      h.biHeight == 0 || h.biHeight == INT_MIN || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  const int width = h.biWidth;
  const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // The size is computed in 64 bits. Width 100000 at 24 bpp gives at least 300000 bytes per row,
  // and with 8000 rows that exceeds 2^31, so the DIB is refused.
  if (static_cast<uint64_t>(imaging::Dib::DibStride(width, bitCount)) * static_cast<uint64_t>(height) > kMaxDibBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return GDI_ERROR;
  }
  // Zero extents on either side are not errors; they draw nothing and report 0 rows.
  if (destWidth == 0 || destHeight == 0 || srcWidth == 0 || srcHeight == 0) return 0;
  if (!gdi::PageOpen(*dc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }

  // The source rectangle, normalised to positive extents in top-down rows; a negative source extent mirrors.
  const bool mirrorX = srcWidth < 0;
  const bool mirrorY = srcHeight < 0;
  // The ends are computed in 64 bits because xSrc + srcWidth can overflow an int.
  int64_t x0 = xSrc, x1 = int64_t{xSrc} + srcWidth;
  int64_t y0 = ySrc, y1 = int64_t{ySrc} + srcHeight;  // bottom-up rows for bottom-up DIBs
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // For a bottom-up DIB, ySrc counts from the bottom row. With height 100, ySrc 10 and srcHeight
  // 20, y0 is 10 and y1 is 30, giving top 70 and bottom 90.
  int64_t top = h.biHeight > 0 ? height - y1 : y0;
  int64_t bottom = h.biHeight > 0 ? height - y0 : y1;
  int64_t left = x0, right = x1;
  // Only the part of the rectangle inside the DIB is drawn, at the place it would have had.
  SourceRect clip;
  // The clamp keeps only the overlap with the image. The untouched left/top/right/bottom are still
  // needed below to place that overlap.
  clip.left = static_cast<int>(std::clamp<int64_t>(left, 0, width));
  clip.right = static_cast<int>(std::clamp<int64_t>(right, 0, width));
  clip.top = static_cast<int>(std::clamp<int64_t>(top, 0, height));
  clip.bottom = static_cast<int>(std::clamp<int64_t>(bottom, 0, height));
  if (clip.left >= clip.right || clip.top >= clip.bottom) return 0;
  // These are the fractions of the requested rectangle that the overlap covers. left -10, right 90
  // and width 50 give a clip of 0..50, so u0 is 10/100 = 0.1 and u1 is 60/100 = 0.6.
  const double u0 = static_cast<double>(clip.left - left) / static_cast<double>(right - left);
  const double u1 = static_cast<double>(clip.right - left) / static_cast<double>(right - left);
  const double v0 = static_cast<double>(clip.top - top) / static_cast<double>(bottom - top);
  const double v1 = static_cast<double>(clip.bottom - top) / static_cast<double>(bottom - top);

  int paletteCount = 0;
  // The table has 2^bitCount entries, or fewer when biClrUsed says so. A biClrUsed larger than
  // 2^bitCount is ignored.
  if (bitCount <= 8) {
    paletteCount = 1 << bitCount;
    if (h.biClrUsed != 0 && h.biClrUsed < static_cast<DWORD>(paletteCount)) paletteCount = static_cast<int>(h.biClrUsed);
  }
  // The colour table starts right after a header of biSize bytes.
  const auto* palette = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(bitsInfo) + h.biSize);
  imaging::Dib dib = CropDib(h, palette, paletteCount, static_cast<const uint8_t*>(bits), clip);

  // Unit square of the cropped image -> logical destination rectangle -> page dots.
  gdi::ImageDraw draw;
  // dib is a local, so both pointers are valid only while SendPageOp runs.
  draw.dib = &dib;
  draw.disposable = &dib;
  draw.deviceMatrix =
      gdi::Multiply(DestinationMatrix(xDest, yDest, destWidth, destHeight, u0, u1, v0, v1, mirrorX, mirrorY),
                    gdi::LogicalToPageMatrix(*dc));
  draw.opacity = 1.0f;
  if (!gdi::SendPageOp(*dc, draw)) return GDI_ERROR;
  // The result is the number of rows actually drawn after clipping, not srcHeight.
  return clip.bottom - clip.top;
}

// A streamed image is drawn whole, with no cropping or mirroring, and the result is its declared
// height.
int StretchDIBStream(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, const gdi::StreamedImage& image,
                     DWORD rop) {
  gdi::DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return GDI_ERROR;
  if (rop != SRCCOPY || image.width <= 0 || image.height <= 0 || !image.stream) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  if (destWidth == 0 || destHeight == 0) return 0;
  if (!gdi::PageOpen(*dc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  gdi::ImageDraw draw;
  draw.streamed = &image;
  draw.deviceMatrix = gdi::Multiply(
      DestinationMatrix(xDest, yDest, destWidth, destHeight, 0, 1, 0, 1, false, false), gdi::LogicalToPageMatrix(*dc));
  if (!gdi::SendPageOp(*dc, draw)) return GDI_ERROR;
  return image.height;
}
