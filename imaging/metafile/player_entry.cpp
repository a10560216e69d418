// The plug-in's side of player_entry.h: placeable WMF and EMF pictures played by the record players onto a
// cairo image surface of the picture's size over white (the window colour), and handed over as 24-bit pixels
// (the screen's colour depth).
#include "imaging/metafile/player_entry.h"

#include <cairo.h>

#include <cmath>
#include <type_traits>

#include "imaging/metafile/dc.h"
#include "imaging/metafile/emf_player.h"
#include "imaging/metafile/header.h"
#include "imaging/metafile/wmf_player.h"

namespace imaging::metafile {
namespace {

// The mapping from the metafile's device units to output pixels. WMF: the bounding box fills the picture.
// EMF: the picture frame (0.01 mm, converted to reference-device pixels) fills it, as playing an enhanced
// metafile into a rectangle does; a file with an unusable frame maps its bounds instead.
cairo_matrix_t DeviceToOutput(const MetafileHeader& h, double& unitsPerMmX, double& unitsPerMmY) {
  cairo_matrix_t m;
  double w = static_cast<double>(h.widthPx), ht = static_cast<double>(h.heightPx);
  if (!h.enhanced) {
    const PlaceableHeader& p = h.wmf;
    unitsPerMmX = unitsPerMmY = p.unitsPerInch / 25.4;
    double sx = w / (static_cast<double>(p.right) - p.left), sy = ht / (static_cast<double>(p.bottom) - p.top);
    cairo_matrix_init(&m, sx, 0, 0, sy, -p.left * sx, -p.top * sy);
    return m;
  }
  const EnhancedHeader& e = h.emf;
  unitsPerMmX = e.deviceMm[0] > 0 && e.devicePx[0] > 0 ? double(e.devicePx[0]) / e.deviceMm[0] : 96 / 25.4;
  unitsPerMmY = e.deviceMm[1] > 0 && e.devicePx[1] > 0 ? double(e.devicePx[1]) / e.deviceMm[1] : 96 / 25.4;
  double left = e.frame[0] / 100.0 * unitsPerMmX, top = e.frame[1] / 100.0 * unitsPerMmY;
  double frameW = (double(e.frame[2]) - e.frame[0]) / 100.0 * unitsPerMmX;
  double frameH = (double(e.frame[3]) - e.frame[1]) / 100.0 * unitsPerMmY;
  if (!(frameW >= 1) || !(frameH >= 1) || !std::isfinite(frameW) || !std::isfinite(frameH)) {
    left = e.bounds[0];
    top = e.bounds[1];
    frameW = double(e.bounds[2]) - e.bounds[0];
    frameH = double(e.bounds[3]) - e.bounds[1];
  }
  double sx = w / frameW, sy = ht / frameH;
  cairo_matrix_init(&m, sx, 0, 0, sy, -left * sx, -top * sy);
  return m;
}

int Play(const uint8_t* data, size_t size, int width, int height, uint8_t* topRow, ptrdiff_t rowStride) {
  MetafileHeader header;
  if (data == nullptr || topRow == nullptr || !ReadMetafileHeader(data, size, header)) return 0;
  if (header.widthPx != width || header.heightPx != height) return 0;

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return 0;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  double unitsPerMmX = 0, unitsPerMmY = 0;
  cairo_matrix_t deviceToOutput = DeviceToOutput(header, unitsPerMmX, unitsPerMmY);
  // Enough for every pixel to be painted many times over, not enough for a hostile file to spin for hours.
  // The record-driven part grows with the file, the pixel-driven part with the picture.
  uint64_t budget = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 64 +
                    static_cast<uint64_t>(size) * 256 + (1ull << 22);
  bool played = true;
  {
    Dc dc(cr, width, height, deviceToOutput, unitsPerMmX, unitsPerMmY, budget);
    if (header.enhanced) played = PlayEmf(data, size, header.emf, dc);
    else PlayWmf(data, size, header.wmf, dc);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  if (played) {
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
      const uint32_t* src = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
      uint8_t* dst = topRow + static_cast<ptrdiff_t>(y) * rowStride;
      for (int x = 0; x < width; ++x) {
        dst[3 * x] = static_cast<uint8_t>(src[x]);
        dst[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
        dst[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
      }
    }
  }
  cairo_surface_destroy(surface);
  return played ? 1 : 0;
}

}  // namespace
}  // namespace imaging::metafile

extern "C" __attribute__((visibility("default"))) int TessalyPlayMetafile_1(const uint8_t* data, size_t size,
                                                                           int width, int height,
                                                                           uint8_t* topRow, ptrdiff_t rowStride) {
  // The entry's type is the one the program calls through.
  static_assert(std::is_same_v<decltype(&TessalyPlayMetafile_1), imaging::metafile::PlayMetafileFunction>);
  return imaging::metafile::Play(data, size, width, height, topRow, rowStride);
}
