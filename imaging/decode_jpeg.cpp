// JPEG through libjpeg-turbo: greyscale becomes an 8-bit DIB with a grey table, YCbCr and RGB come out as
// 24-bit BGR straight from the library, CMYK and YCCK are converted to 24 bits here. The resolution comes from
// the EXIF block (read with libexif) when the file has one, else from the JFIF density. A frame too large to
// hold decoded is read a band of rows at a time (StreamJpeg), unless it is progressive: the library then keeps
// every coefficient of the whole picture.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

// The platform types come first: jpeglib.h defines TRUE and FALSE as macros only where they are not yet taken.
#include "imaging/decoders.h"
#include "imaging/encoded_frame.h"
#include "imaging/resolution.h"
#include "imaging/row_stream.h"

#include "imaging/jpeg_errors.h"
#include <libexif/exif-data.h>

namespace imaging {

namespace {

// Everything that outlives a longjmp lives here, on the heap.
struct JpegState {
  jpeg_decompress_struct cinfo{};
  JpegError error{};
  Dib dib;
  std::vector<uint8_t> cmykRow;
  std::vector<uint8_t> exif;  // the APP1 payload that starts with "Exif\0\0"
  // When the rows are streamed: where they go, and the band they are gathered in.
  RowConsumer* stream = nullptr;
  std::string* streamReason = nullptr;
  std::unique_ptr<uint8_t[]> band;
  size_t bandStride = 0;
  uint32_t bandRows = 0;
};

// Sets up the band a streamed frame's rows are gathered in and tells the consumer the frame's form.
bool StartBand(JpegState& state, uint32_t width, uint32_t height, int bitCount) {
  if (!CheckStreamedFrameSize(width, height, bitCount)) {
    if (state.streamReason != nullptr) *state.streamReason = FrameSizeReason(width, height, bitCount, kMaxStreamedFrameBytes);
    return false;
  }
  if (state.cinfo.progressive_mode) {
    // Only a frame past the size limit needs its bands; one within it that got here failed to decode, and
    // that is its story, not this.
    if (state.streamReason != nullptr && !CheckFrameSize(width, height, bitCount)) {
      *state.streamReason = "a progressive JPEG cannot be read a band at a time";
    }
    return false;
  }
  RowFormat format{static_cast<int32_t>(width), static_cast<int32_t>(height), bitCount, {}};
  if (bitCount == 8) {
    for (int i = 0; i < 256; ++i) format.palette.push_back(RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
  }
  state.bandStride = format.Stride();
  state.bandRows = static_cast<uint32_t>(std::clamp<uint64_t>(kMaxBandBytes / state.bandStride, 1, height));
  const size_t bytes = state.bandStride * state.bandRows;
  state.band.reset(new (std::nothrow) uint8_t[bytes]);
  if (!state.band) return false;
  std::fill_n(state.band.get(), bytes, uint8_t{0});  // the rows' padding, never written
  return state.stream->Start(format);
}

bool ReadExifRational(ExifData* exif, ExifTag tag, double& value) {
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], tag);
  if (entry == nullptr || entry->format != EXIF_FORMAT_RATIONAL || entry->components < 1 || entry->size < 8) {
    return false;
  }
  const ExifRational r = exif_get_rational(entry->data, exif_data_get_byte_order(exif));
  value = r.denominator == 0 ? 0.0 : static_cast<double>(r.numerator) / r.denominator;
  return true;
}

bool ReadExifShort(ExifData* exif, ExifTag tag, unsigned& value) {
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], tag);
  if (entry == nullptr || entry->components < 1) return false;
  const ExifByteOrder order = exif_data_get_byte_order(exif);
  if (entry->format == EXIF_FORMAT_SHORT && entry->size >= 2) {
    value = exif_get_short(entry->data, order);
    return true;
  }
  if (entry->format == EXIF_FORMAT_LONG && entry->size >= 4) {
    value = exif_get_long(entry->data, order);
    return true;
  }
  return false;
}

// EXIF resolution: the value divided by the unit's size in inches, both in single precision, truncated. An
// axis without a usable value or unit keeps what it had.
void ApplyExifResolution(const std::vector<uint8_t>& block, FrameInfo& result) {
  ExifData* exif = exif_data_new();
  if (exif == nullptr) return;
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif, block.data(), static_cast<unsigned>(block.size()));
  unsigned unit = 0;
  float inchesPerUnit = 0;
  if (ReadExifShort(exif, EXIF_TAG_RESOLUTION_UNIT, unit)) {
    switch (unit) {
      case 1:
      case 2:
        inchesPerUnit = 1.0f;
        break;
      case 3:
        inchesPerUnit = static_cast<float>(1 / 2.54);
        break;
      case 4:
        inchesPerUnit = static_cast<float>(1 / 25.4);
        break;
      case 5:
        inchesPerUnit = static_cast<float>(1 / 25400.0);
        break;
      default:
        break;
    }
  }
  if (inchesPerUnit > 0) {
    double value = 0;
    if (ReadExifRational(exif, EXIF_TAG_X_RESOLUTION, value) && value != 0) {
      result.dpiX = DpiOrDefault(TruncateToInt32(static_cast<float>(value) / inchesPerUnit));
    }
    if (ReadExifRational(exif, EXIF_TAG_Y_RESOLUTION, value) && value != 0) {
      result.dpiY = DpiOrDefault(TruncateToInt32(static_cast<float>(value) / inchesPerUnit));
    }
  }
  exif_data_unref(exif);
}

void ApplyJfifResolution(const jpeg_decompress_struct& cinfo, FrameInfo& result) {
  switch (cinfo.density_unit) {
    case 0:
      // Aspect ratio only: the vertical resolution follows the horizontal one in that ratio.
      if (cinfo.X_density > 0 && cinfo.Y_density > 0) {
        result.dpiY = DpiOrDefault(
            TruncateToInt32(result.dpiX * (static_cast<double>(cinfo.Y_density) / cinfo.X_density)));
      }
      break;
    case 2:
      result.dpiX = DpiFromDotsPerCentimetre(cinfo.X_density);
      result.dpiY = DpiFromDotsPerCentimetre(cinfo.Y_density);
      break;
    default:
      result.dpiX = DpiOrDefault(cinfo.X_density);
      result.dpiY = DpiOrDefault(cinfo.Y_density);
      break;
  }
}

bool HasExifHeader(const jpeg_saved_marker_ptr marker) {
  static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  return marker->data_length >= 6 && std::equal(kExif, kExif + 6, marker->data);
}

// The resolution by the first EXIF block when the file has one, else by the JFIF density.
void ApplyHeaderResolution(JpegState& state, FrameInfo& result) {
  for (jpeg_saved_marker_ptr marker = state.cinfo.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker == JPEG_APP0 + 1 && HasExifHeader(marker)) {
      state.exif.assign(marker->data, marker->data + marker->data_length);
      break;
    }
  }
  if (!state.exif.empty()) {
    ApplyExifResolution(state.exif, result);
  } else {
    ApplyJfifResolution(state.cinfo, result);
  }
}

// Runs libjpeg; every library error lands back here through the longjmp and makes the result false. Only
// trivially destructible locals live in this frame.
bool ReadJpeg(const uint8_t* data, size_t size, JpegState& state, FrameInfo& result) {
  jpeg_decompress_struct& cinfo = state.cinfo;
  if (setjmp(state.error.jump)) return false;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;

  int bitCount = 24;
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    bitCount = 8;
  } else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    cinfo.out_color_space = JCS_CMYK;
  } else {
    cinfo.out_color_space = JCS_EXT_BGR;
  }
  if (state.stream != nullptr ? !StartBand(state, cinfo.image_width, cinfo.image_height, bitCount)
                              : !AllocateDib(state.dib, cinfo.image_width, cinfo.image_height, bitCount)) {
    return false;
  }
  // The library's working memory (a progressive file keeps every coefficient) is capped as well.
  cinfo.mem->max_memory_to_use = static_cast<long>(2 * kMaxFrameBytes);
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height) return false;
  const bool cmyk = cinfo.out_color_space == JCS_CMYK;
  if (cmyk) {
    if (cinfo.output_components != 4) return false;
    state.cmykRow.resize(static_cast<size_t>(cinfo.output_width) * 4);
  } else if (cinfo.output_components != bitCount / 8) {
    return false;
  }
  // Adobe writes CMYK inverted (0 = full ink); without its marker the values are plain ink amounts.
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION line = cinfo.output_scanline;
    uint8_t* dst = state.stream != nullptr ? state.band.get() + state.bandStride * (line % state.bandRows)
                                           : state.dib.TopRow(static_cast<int>(line));
    JSAMPROW row = cmyk ? state.cmykRow.data() : dst;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
    if (cmyk) {
      const uint8_t* src = state.cmykRow.data();
      for (JDIMENSION x = 0; x < cinfo.output_width; ++x, src += 4) {
        const unsigned c = inverted ? src[0] : 255u - src[0];
        const unsigned m = inverted ? src[1] : 255u - src[1];
        const unsigned y = inverted ? src[2] : 255u - src[2];
        const unsigned k = inverted ? src[3] : 255u - src[3];
        dst[3 * x] = static_cast<uint8_t>(y * k / 255);
        dst[3 * x + 1] = static_cast<uint8_t>(m * k / 255);
        dst[3 * x + 2] = static_cast<uint8_t>(c * k / 255);
      }
    }
    if (state.stream != nullptr) {
      const JDIMENSION inBand = line % state.bandRows + 1;
      const bool bandFull = inBand == state.bandRows || line + 1 == cinfo.output_height;
      if (bandFull && !state.stream->Rows(state.band.get(), state.bandStride, inBand)) return false;
    }
  }
  if (bitCount == 8 && state.stream == nullptr) {
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<BYTE>(i);
      state.dib.palette[static_cast<size_t>(i)] = RGBQUAD{v, v, v, 0};
    }
  }

  // The saved markers go with the decompressor's image memory, so they are read before it is released.
  ApplyHeaderResolution(state, result);
  jpeg_abort_decompress(&cinfo);
  return true;
}

// Only the header: what ReadJpeg reports without decoding a scan.
bool ReadHeader(const uint8_t* data, size_t size, JpegState& state, FrameInfo& result) {
  jpeg_decompress_struct& cinfo = state.cinfo;
  if (setjmp(state.error.jump)) return false;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  ApplyHeaderResolution(state, result);
  return true;
}

// Creates libjpeg's state with errors routed to `state`, runs `read`, and destroys the state again.
template <typename Read>
bool RunLibjpeg(JpegState& state, Read read) {
  RouteJpegErrors(state.cinfo, state.error);
  // jpeg_create_decompress can fail only by running out of memory, which also arrives through the jump.
  if (setjmp(state.error.jump)) {
    jpeg_destroy_decompress(&state.cinfo);
    return false;
  }
  jpeg_create_decompress(&state.cinfo);
  const bool ok = read();
  jpeg_destroy_decompress(&state.cinfo);
  return ok;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return false;
  std::unique_ptr<JpegState> state(new (std::nothrow) JpegState);
  if (!state) return false;
  FrameInfo result = info;
  if (!RunLibjpeg(*state, [&] { return ReadJpeg(data, size, *state, result); })) return false;
  info = result;
  out = std::move(state->dib);
  return true;
}

bool StreamJpeg(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason) {
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return false;
  std::unique_ptr<JpegState> state(new (std::nothrow) JpegState);
  if (!state) return false;
  state->stream = &out;
  state->streamReason = reason;
  FrameInfo result = info;
  if (!RunLibjpeg(*state, [&] { return ReadJpeg(data, size, *state, result); })) return false;
  info = result;
  return true;
}

bool ReadJpegResolution(const uint8_t* data, size_t size, FrameInfo& info) {
  if (data == nullptr || size < 4) return false;
  std::unique_ptr<JpegState> state(new (std::nothrow) JpegState);
  if (!state) return false;
  FrameInfo result = info;
  if (!RunLibjpeg(*state, [&] { return ReadHeader(data, size, *state, result); })) return false;
  info = result;
  return true;
}

}  // namespace imaging
