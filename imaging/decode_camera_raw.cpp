// Camera raw images through LibRaw, processed with its dcraw-compatible defaults (daylight white balance,
// AHD interpolation, sRGB, BT.709 gamma) to 8-bit RGB, stored as a 24-bit DIB.
//
// This decoder is the last one detection tries, so it sees every file nothing else accepted. Only files that
// open the way raw files do (a TIFF header, or one of the raw containers' own signatures) reach LibRaw; the
// rest are refused without work, so a damaged file fails fast.
#include <libraw/libraw.h>

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "imaging/decoders.h"

namespace imaging {

namespace {

bool StartsWith(const uint8_t* data, size_t size, size_t offset, std::string_view magic) {
  return size >= offset + magic.size() && std::memcmp(data + offset, magic.data(), magic.size()) == 0;
}

bool LooksLikeCameraRaw(const uint8_t* data, size_t size) {
  if (size < 16) return false;
  const bool tiffLittle = data[0] == 'I' && data[1] == 'I';  // TIFF, CR2, NEF, DNG, ARW, ORF ("IIRO"), RW2 ("IIU")
  const bool tiffBig = data[0] == 'M' && data[1] == 'M';     // TIFF big-endian, ORF ("MMOR")
  return tiffLittle || tiffBig || StartsWith(data, size, 6, "HEAPCCDR") ||  // Canon CRW
         StartsWith(data, size, 0, "FUJIFILM") ||                           // Fujifilm RAF
         StartsWith(data, size, 0, std::string_view("\0MRM", 4)) ||  // Minolta MRW
         StartsWith(data, size, 0, "FOVb") ||                               // Sigma X3F
         StartsWith(data, size, 0, "ARRI") ||                               // ARRI
         StartsWith(data, size, 4, "ftypcrx");                              // Canon CR3
}

struct ImageReleaser {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

}  // namespace

bool DecodeCameraRaw(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  if (data == nullptr || !LooksLikeCameraRaw(data, size)) return false;
  std::unique_ptr<LibRaw> raw(new (std::nothrow) LibRaw(LIBRAW_OPTIONS_NONE));
  if (!raw) return false;
  raw->imgdata.params.output_bps = 8;
  raw->imgdata.params.max_raw_memory_mb = static_cast<unsigned>((2 * kMaxFrameBytes) >> 20);
  // LibRaw reads the buffer only; the cast is its interface's, not a write.
  if (raw->open_buffer(const_cast<uint8_t*>(data), size) != LIBRAW_SUCCESS) return false;
  if (!CheckFrameSize(raw->imgdata.sizes.width, raw->imgdata.sizes.height, 24)) return false;
  if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS) return false;
  int error = 0;
  std::unique_ptr<libraw_processed_image_t, ImageReleaser> image(raw->dcraw_make_mem_image(&error));
  if (!image || error != LIBRAW_SUCCESS || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8) return false;
  if (image->colors != 3 && image->colors != 1) return false;
  const size_t pixels = static_cast<size_t>(image->width) * image->height;
  if (image->data_size < pixels * image->colors) return false;

  Dib dib;
  if (!AllocateDib(dib, image->width, image->height, 24)) return false;
  for (int y = 0; y < dib.Height(); ++y) {
    const uint8_t* src = image->data + static_cast<size_t>(y) * image->width * image->colors;
    uint8_t* dst = dib.TopRow(y);
    for (int x = 0; x < dib.Width(); ++x, src += image->colors, dst += 3) {
      const uint8_t r = src[0];
      const uint8_t g = image->colors == 3 ? src[1] : src[0];
      const uint8_t b = image->colors == 3 ? src[2] : src[0];
      dst[0] = b;
      dst[1] = g;
      dst[2] = r;
    }
  }
  // Raw files carry no print resolution: the frame count and resolutions stay as they were.
  static_cast<void>(info);
  out = std::move(dib);
  return true;
}

}  // namespace imaging
