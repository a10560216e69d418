// Images through the imaging layer, image attributes, and GdipDrawImageRectRect.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "imaging/decoders.h"
#include "imaging/mapped_file.h"
#include "options/utf8.h"
#include "winapi/gdi/transform.h"
#include "winapi/gdiplus/objects.h"

namespace {

using Decoder = bool (*)(const uint8_t*, size_t, imaging::FrameInfo&, imaging::Dib&);

// The formats GDI+ itself reads, told apart by their first bytes. Unlike page images, these keep their
// transparency: they are drawn over the page.
Decoder DecoderFor(const uint8_t* d, size_t n) {
  auto starts = [&](const char* magic, size_t length) { return n >= length && std::memcmp(d, magic, length) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return imaging::DecodePngWithAlpha;
  if (starts("\xFF\xD8\xFF", 3)) return imaging::DecodeJpeg;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return imaging::DecodeGifWithAlpha;
  if (starts("BM", 2)) return imaging::DecodeBmpWithAlpha;
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return imaging::DecodeTiffWithAlpha;
  if (starts("\0\0\1\0", 4)) return imaging::DecodeIcoWithAlpha;
  if (starts("\xD7\xCD\xC6\x9A", 4)) return imaging::DecodeMetafile;
  if (n >= 44 && d[0] == 1 && d[1] == 0 && d[2] == 0 && d[3] == 0 && std::memcmp(d + 40, " EMF", 4) == 0)
    return imaging::DecodeMetafile;
  return nullptr;
}

// The image loaded last, kept while its file is unchanged: a watermark image is loaded again for every page,
// and decoding it once serves them all (the pixels are never changed once loaded). GdipLoadImageFromFile's
// signature has no room for a cache of the caller's, so the cache belongs to the GDI+ session: the shutdown
// that ends the session empties it (ForgetLoadedImage), and a later start-up decodes afresh.
struct LoadedImage {
  std::string path;
  struct stat status {};
  std::shared_ptr<const imaging::Dib> dib;
};
LoadedImage& LastLoaded() {
  static LoadedImage last;
  return last;
}
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

namespace gdiplus {

void ForgetLoadedImage() { LastLoaded() = LoadedImage{}; }

}  // namespace gdiplus

GpStatus GdipLoadImageFromFile(const WCHAR* filename, GpImage** image) {
  if (filename == nullptr || image == nullptr) return InvalidParameter;
  if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
  size_t length = 0;
  while (filename[length] != 0) ++length;
  const std::u32string name = options::DecodeUtf16(std::u16string_view(filename, length));
  const std::string path = options::EncodeUtf8(name);
  struct stat status {};
  if (path.empty() || stat(path.c_str(), &status) != 0) return FileNotFound;
  LoadedImage& last = LastLoaded();
  std::shared_ptr<const imaging::Dib> dib;
  if (last.dib && last.path == path && SameFile(last.status, status)) {
    dib = last.dib;
  } else {
    imaging::MappedFile file;
    if (!file.Open(path.c_str())) return FileNotFound;
    Decoder decode = DecoderFor(file.Data(), file.Size());
    if (decode == nullptr) return UnknownImageFormat;
    auto decoded = std::make_shared<imaging::Dib>();
    imaging::FrameInfo info;
    if (!decode(file.Data(), file.Size(), info, *decoded)) return UnknownImageFormat;
    dib = std::move(decoded);
    last = LoadedImage{path, status, dib};
  }
  *image = new (std::nothrow) GpImage();
  if (*image == nullptr) return OutOfMemory;
  (*image)->dib = std::move(dib);
  return Ok;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
  if (image == nullptr || width == nullptr || !image->dib) return InvalidParameter;
  *width = static_cast<UINT>(image->dib->Width());
  return Ok;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
  if (image == nullptr || height == nullptr || !image->dib) return InvalidParameter;
  *height = static_cast<UINT>(image->dib->Height());
  return Ok;
}

GpStatus GdipDisposeImage(GpImage* image) {
  if (image == nullptr) return InvalidParameter;
  delete image;
  return Ok;
}

GpStatus GdipCreateImageAttributes(GpImageAttributes** attributes) {
  if (attributes == nullptr) return InvalidParameter;
  if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
  *attributes = new (std::nothrow) GpImageAttributes();
  return *attributes == nullptr ? OutOfMemory : Ok;
}

GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* attributes, ColorAdjustType type, BOOL enableFlag,
                                           const ColorMatrix* colorMatrix, const ColorMatrix* /*grayMatrix*/,
                                           ColorMatrixFlags flags) {
  if (attributes == nullptr || type < ColorAdjustTypeDefault || type >= ColorAdjustTypeCount) return InvalidParameter;
  if (flags != ColorMatrixFlagsDefault && flags != ColorMatrixFlagsSkipGrays && flags != ColorMatrixFlagsAltGray)
    return InvalidParameter;
  // Images are drawn with the bitmap adjustments, or the default ones when no bitmap-specific ones are set.
  if (type != ColorAdjustTypeDefault && type != ColorAdjustTypeBitmap) return Ok;
  if (!enableFlag) {
    attributes->colorMatrixEnabled = false;
    return Ok;
  }
  if (colorMatrix == nullptr) return InvalidParameter;
  attributes->colorMatrixEnabled = true;
  attributes->colorMatrix = *colorMatrix;
  return Ok;
}

GpStatus GdipDisposeImageAttributes(GpImageAttributes* attributes) {
  if (attributes == nullptr) return InvalidParameter;
  delete attributes;
  return Ok;
}

GpStatus GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL dstx, REAL dsty, REAL dstwidth,
                               REAL dstheight, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight, GpUnit srcUnit,
                               const GpImageAttributes* imageAttributes, DrawImageAbort callback,
                               void* callbackData) {
  if (graphics == nullptr || image == nullptr || !image->dib) return InvalidParameter;
  for (REAL v : {dstx, dsty, dstwidth, dstheight, srcx, srcy, srcwidth, srcheight}) {
    if (!std::isfinite(v)) return InvalidParameter;
  }
  if (srcUnit != UnitPixel) return NotImplemented;
  // Only the whole image: the driver boundary has no clip to cut a part of it out.
  const double w = image->dib->Width(), h = image->dib->Height();
  if (std::fabs(srcx) > 0.5 || std::fabs(srcy) > 0.5 || std::fabs(srcwidth - w) > 0.5 || std::fabs(srcheight - h) > 0.5)
    return NotImplemented;
  gdi::DeviceContext* dc = gdi::FindDC(graphics->hdc);
  gdi::Matrix toPage;
  if (dc == nullptr || !gdiplus::WorldToPage(*graphics, toPage)) return InvalidParameter;
  if (!gdi::PageOpen(*dc)) return WrongState;
  if (callback != nullptr && callback(callbackData)) return Aborted;
  if (dstwidth == 0 || dstheight == 0) return Ok;

  float opacity = 1.0f;
  if (imageAttributes != nullptr && imageAttributes->colorMatrixEnabled) {
    const REAL alpha = imageAttributes->colorMatrix.m[3][3];
    opacity = alpha < 0 ? 0.0f : (alpha > 1 ? 1.0f : alpha);
  }
  gdi::Matrix unitToWorld{dstwidth, 0, 0, dstheight, dstx, dsty};
  gdi::ImageDraw draw;
  draw.dib = image->dib.get();
  draw.deviceMatrix = gdi::Multiply(unitToWorld, toPage);
  draw.opacity = opacity;
  draw.overlay = true;
  gdi::Matrix check;
  if (!gdi::Invert(draw.deviceMatrix, &check)) return Ok;  // degenerate: nothing to see
  return gdi::SendPageOp(*dc, draw) ? Ok : Win32Error;
}
