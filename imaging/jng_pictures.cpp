#include "imaging/jng_pictures.h"

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// The platform types come first: jpeglib.h defines TRUE and FALSE as macros only where they are not yet taken.
#include "imaging/decoders.h"
#include "imaging/reader_support.h"

#include "imaging/jpeg12_stream.h"
#include "imaging/jpeg_errors.h"
#include <zlib.h>

namespace imaging {

namespace {

// Everything that outlives a longjmp lives here, on the heap.
struct JpegState {
  jpeg_decompress_struct cinfo{};
  JpegError error{};
};

// Decodes a JPEG stream of exactly width x height into `pixels`, `components` (3: RGB, 1: grey) bytes a pixel,
// rows top down. Only trivially destructible locals live in this frame, which the longjmp may leave.
bool ReadJpegInto(const std::vector<uint8_t>& stream, uint32_t width, uint32_t height, int components,
                  JpegState& state, std::vector<uint8_t>& pixels) {
  jpeg_decompress_struct& cinfo = state.cinfo;
  RouteJpegErrors(cinfo, state.error);
  if (setjmp(state.error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.image_width != width ||
      cinfo.image_height != height) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool DecodeJpegStream(const std::vector<uint8_t>& stream, uint32_t width, uint32_t height, int components,
                      std::vector<uint8_t>& pixels) {
  std::unique_ptr<JpegState> state(new (std::nothrow) JpegState);
  if (!state) return false;
  try {
    pixels.assign(static_cast<size_t>(width) * height * static_cast<size_t>(components), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return ReadJpegInto(stream, width, height, components, *state, pixels);
}

// Alpha over the white background, rounded the way libmng composes its canvas, so a picture shows alike on
// either path.
uint8_t OverWhite(uint8_t colour, uint8_t alpha) {
  const unsigned mixed = colour * alpha + 255u * (255u - alpha) + 128u;
  return static_cast<uint8_t>((mixed + (mixed >> 8)) >> 8);
}

}  // namespace

bool DecodeJngPicture(const uint8_t* data, size_t size, Dib& out, std::string& reason) {
  static const uint8_t kJng[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  reason = "not a JNG file";
  if (data == nullptr || size < 8 || std::memcmp(data, kJng, 8) != 0) return false;
  uint32_t width = 0, height = 0;
  uint8_t colourType = 0, sampleDepth = 0, alphaDepth = 0, alphaCompression = 0;
  bool header = false, ended = false, separated = false;
  std::vector<uint8_t> colour, alpha;
  reader::ByteCursor in(data, size);
  in.Skip(8);
  reason = "damaged JNG file (a chunk is cut short or fails its checksum)";
  while (!ended) {
    const uint8_t* head = in.Take(8);
    if (head == nullptr) return false;
    const uint32_t length = reader::Be32(head);
    const uint8_t* body = in.Take(length);
    const uint8_t* crc = in.Take(4);
    if (body == nullptr || crc == nullptr) return false;
    uLong sum = crc32(crc32(0L, Z_NULL, 0), head + 4, 4);
    sum = crc32(sum, body, length);
    if (sum != reader::Be32(crc)) return false;
    const char* type = reinterpret_cast<const char*>(head + 4);
    try {
      if (std::memcmp(type, "JHDR", 4) == 0 && length == 16) {
        header = true;
        width = reader::Be32(body);
        height = reader::Be32(body + 4);
        colourType = body[8];
        sampleDepth = body[9];
        alphaDepth = body[12];
        alphaCompression = body[13];
      } else if (std::memcmp(type, "JSEP", 4) == 0) {
        separated = true;
      } else if (std::memcmp(type, "JDAT", 4) == 0 && !separated) {
        // With sample depth 20 the 8-bit image comes first and the 12-bit one follows JSEP; the first will do.
        colour.insert(colour.end(), body, body + length);
      } else if (std::memcmp(type, "JDAA", 4) == 0) {
        alpha.insert(alpha.end(), body, body + length);
      } else if (std::memcmp(type, "IEND", 4) == 0) {
        ended = true;
      }
    } catch (const std::bad_alloc&) {
      reason = "out of memory";
      return false;
    }
  }
  // Alpha in IDAT chunks is left to libmng, which reads it.
  const bool withAlpha = colourType == 12 || colourType == 14;
  reason = "unsupported JNG header";
  if (!header || colour.empty() || (sampleDepth != 8 && sampleDepth != 12 && sampleDepth != 20)) return false;
  if (withAlpha && (alphaCompression != 8 || alphaDepth != 8 || alpha.empty())) {
    reason = "unsupported JNG alpha channel";
    return false;
  }
  if (!CheckFrameSize(width, height, 24)) {
    reason = "JNG image too large";
    return false;
  }

  std::vector<uint8_t> rgb, coverage;
  reason = "the JPEG image data cannot be decoded";
  if (JpegSamplePrecision(colour) == 12) {
    if (!DecodeJpeg12Stream(colour, width, height, 3, rgb, reason)) return false;
  } else if (!DecodeJpegStream(colour, width, height, 3, rgb)) {
    return false;
  }
  reason = "the JPEG alpha channel cannot be decoded";
  if (withAlpha && !DecodeJpegStream(alpha, width, height, 1, coverage)) return false;
  Dib dib;
  if (!AllocateDib(dib, width, height, 24)) return false;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* dst = dib.TopRow(static_cast<int>(y));
    const uint8_t* src = rgb.data() + static_cast<size_t>(y) * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t red = src[3 * x], green = src[3 * x + 1], blue = src[3 * x + 2];
      if (withAlpha) {
        const uint8_t a = coverage[static_cast<size_t>(y) * width + x];
        red = OverWhite(red, a);
        green = OverWhite(green, a);
        blue = OverWhite(blue, a);
      }
      reader::PutBgr(dst, x, red, green, blue);
    }
  }
  out = std::move(dib);
  reason.clear();
  return true;
}

}  // namespace imaging
