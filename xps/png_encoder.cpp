#include "xps/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace xps {
namespace {

struct WriteContext {
  ByteSink* sink = nullptr;
  bool sinkFailed = false;
  char message[200] = {0};
};

void WriteBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
  if (!context->sink->Write(data, size)) {
    context->sinkFailed = true;
    png_error(png, "output refused");
  }
}

void FlushBytes(png_structp) {}

void OnError(png_structp png, png_const_charp message) {
  auto* context = static_cast<WriteContext*>(png_get_error_ptr(png));
  snprintf(context->message, sizeof context->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

bool IsGreyRamp(const std::vector<RGBQUAD>& palette, int bitCount) {
  const int count = 1 << bitCount;
  if (static_cast<int>(palette.size()) < count) return false;
  for (int i = 0; i < count; ++i) {
    const int level = i * 255 / (count - 1);
    const RGBQUAD& q = palette[static_cast<size_t>(i)];
    if (q.rgbRed != level || q.rgbGreen != level || q.rgbBlue != level) return false;
  }
  return true;
}

// Only plain data lives in this frame: libpng leaves it with longjmp on error.
bool WritePng(const imaging::Dib& dib, const png_color* palette, int paletteCount, bool grey, WriteContext* context) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, context, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, context, WriteBytes, FlushBytes);
  png_set_compression_level(png, 1);
  const int bitCount = dib.BitCount();
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  if (bitCount <= 8) {
    colorType = grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
    depth = bitCount;
  }
  // Filters pay off on continuous-tone rows only; packed and indexed rows compress as well without them.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, bitCount >= 8 && colorType != PNG_COLOR_TYPE_PALETTE ? PNG_FILTER_SUB
                                                                                                : PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(dib.Width()), static_cast<png_uint_32>(dib.Height()), depth,
               colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, paletteCount);
  png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  if (bitCount == 24) png_set_bgr(png);
  for (int y = 0; y < dib.Height(); ++y) {
    png_write_row(png, const_cast<png_bytep>(dib.TopRow(y)));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string CheckDib(const imaging::Dib& dib) {
  const BITMAPINFOHEADER& h = dib.header;
  if (h.biWidth <= 0 || h.biHeight <= 0) return "the image has no pixels";
  if (h.biCompression != BI_RGB) return "the image is not BI_RGB";
  const int bitCount = h.biBitCount;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) return "unsupported bits per pixel";
  if (bitCount <= 8 && dib.palette.size() != (size_t{1} << bitCount)) return "the palette size does not match";
  if (dib.bits.size() < dib.Stride() * static_cast<size_t>(h.biHeight)) return "the pixel rows are short";
  return "";
}

bool EncodePng(const imaging::Dib& dib, ByteSink& sink, std::string* error) {
  std::string problem = CheckDib(dib);
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  png_color palette[256] = {};
  int paletteCount = 0;
  bool grey = false;
  if (dib.BitCount() <= 8) {
    paletteCount = 1 << dib.BitCount();
    for (int i = 0; i < paletteCount; ++i) {
      const RGBQUAD& q = dib.palette[static_cast<size_t>(i)];
      palette[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
    grey = IsGreyRamp(dib.palette, dib.BitCount());
  }
  WriteContext context;
  context.sink = &sink;
  if (!WritePng(dib, palette, paletteCount, grey, &context)) {
    *error = context.sinkFailed ? "the output refused the image" : std::string("PNG encoder: ") + context.message;
    return false;
  }
  return true;
}

}  // namespace xps
