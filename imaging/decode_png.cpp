// PNG through libpng. Palette images keep their colour table at 1, 4 or 8 bits (2-bit indices widen to 4),
// grey images get a grey table at the same depths, 16-bit samples are cut to 8 and alpha is dropped, so colour
// images come out at 24 bits. DecodePngWithAlpha keeps the alpha of a frame that has any (an alpha channel or a
// tRNS chunk) in a 32-bit frame instead.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <new>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/resolution.h"
#include "imaging/row_stream.h"

namespace imaging {

namespace {

// Ancillary chunks are read into memory whole and compressed ones inflated there, so a small hostile file could
// ask for gigabytes. None of them changes the picture, so no chunk other than the image data may cost more.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

constexpr png_byte kPhysChunk[] = {'p', 'H', 'Y', 's'};

struct PngInput {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// The frame without its alpha as libpng is then told to deliver it: the DIB depth, the colour table and the
// bytes of one row as libpng writes it (2-bit samples stay packed; they widen to 4-bit indices afterwards).
struct PlainFrame {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int interlace = 0;
  RowFormat format;
  size_t rowBytes = 0;
};

// Everything that outlives a longjmp lives here, on the heap, so the jump skips no destructor and leaves no
// automatic variable indeterminate.
struct PngState {
  PngInput input{};
  Dib dib;
  std::vector<uint8_t> packed;  // 2-bit samples before they widen to 4-bit indices
  std::vector<png_bytep> rows;
  bool keepAlpha = false;
  // Streaming in bands: the rows in hand, and why a frame could not be streamed.
  std::vector<uint8_t> band;
  std::string reason;
  PlainFrame plain;  // the frame being read, whose palette an error jump must not leak
};

void ReadData(png_structp png, png_bytep out, png_size_t count) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (count > input->size - input->pos) png_error(png, "file ends early");
  std::memcpy(out, input->data + input->pos, count);
  input->pos += count;
}

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

void SetGreyPalette(std::vector<RGBQUAD>& palette, int levels) {
  for (int i = 0; i < levels; ++i) {
    const auto v = static_cast<BYTE>(i * 255 / (levels - 1));
    palette[static_cast<size_t>(i)] = RGBQUAD{v, v, v, 0};
  }
}

void WidenTwoBitRow(const uint8_t* packed, int width, uint8_t* dst) {
  for (int x = 0; x < width; ++x) SetPixelIndex(dst, x, 4, PixelIndex(packed, x, 2));
}

// The depth of the frame without alpha: palette and grey indices at 1, 4 (2-bit widened) or 8 bits, 16-bit
// grey cut to 8, colour at 24.
int PlainBitCount(int colourType, int bitDepth) {
  switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_GRAY:
      return bitDepth == 16 ? 8 : bitDepth == 2 ? 4 : bitDepth;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 8;
    default:
      return 24;
  }
}

void ReadResolution(png_structp png, png_infop pngInfo, FrameInfo& result) {
  // Without a pHYs chunk both values read as 0, which stands for the default.
  png_uint_32 perUnitX = 0, perUnitY = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  png_get_pHYs(png, pngInfo, &perUnitX, &perUnitY, &unit);
  ApplyPngResolution(perUnitX, perUnitY, unit, result.dpiX, result.dpiY);
}

// Every colour type expanded to 8-bit blue, green, red, alpha: palette entries and a tRNS colour become alpha.
// Called from ReadPng, under its error jump.
bool ReadBgra(png_structp png, png_infop pngInfo, png_uint_32 width, png_uint_32 height, int colourType,
              PngState& state, FrameInfo& result) {
  if (!AllocateBgraDib(state.dib, width, height)) return false;
  png_set_expand(png);
  png_set_strip_16(png);
  if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, pngInfo);
  if (png_get_rowbytes(png, pngInfo) != static_cast<size_t>(width) * 4) return false;
  state.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) state.rows[y] = state.dib.TopRow(static_cast<int>(y));
  png_read_image(png, state.rows.data());
  ReadResolution(png, pngInfo, result);
  return true;
}

// Reads everything before the image data, with the chunk rules every read shares. Under the caller's jump.
void ReadHeaders(png_structp png, png_infop pngInfo, PngInput& input) {
  png_set_read_fn(png, &input, ReadData);
  // Only the frame size rule limits the picture; libpng's own default of a million pixels per side would refuse
  // some long, narrow images that the rule accepts.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, 64);
  // Of the ancillary chunks only the resolution is used; all others (text, profiles, unknown chunks) are skipped
  // unread. The image chunks (IHDR, PLTE, tRNS, IDAT, IEND) are always read.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kPhysChunk, 1);
  png_read_info(png, pngInfo);
}


// Sets libpng's transforms for the frame without alpha. False when the palette is missing. Under the caller's
// jump.
bool SetUpPlainRead(png_structp png, png_infop pngInfo, PlainFrame& frame) {
  int colourType = 0;
  png_get_IHDR(png, pngInfo, &frame.width, &frame.height, &frame.bitDepth, &colourType, &frame.interlace, nullptr,
               nullptr);
  const int bitDepth = frame.bitDepth;
  const int bitCount = PlainBitCount(colourType, bitDepth);
  frame.format.width = static_cast<int32_t>(std::min<png_uint_32>(frame.width, INT32_MAX));
  frame.format.height = static_cast<int32_t>(std::min<png_uint_32>(frame.height, INT32_MAX));
  frame.format.bitCount = bitCount;
  frame.format.palette.assign(bitCount <= 8 ? size_t{1} << bitCount : 0, RGBQUAD{0, 0, 0, 0});

  if (bitDepth == 16) png_set_strip_16(png);
  if (colourType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  if (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA) png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, pngInfo);
  frame.rowBytes = png_get_rowbytes(png, pngInfo);

  std::vector<RGBQUAD>& palette = frame.format.palette;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colours = nullptr;
    int count = 0;
    if (!png_get_PLTE(png, pngInfo, &colours, &count)) return false;
    for (int i = 0; i < count && static_cast<size_t>(i) < palette.size(); ++i) {
      palette[static_cast<size_t>(i)] = RGBQUAD{colours[i].blue, colours[i].green, colours[i].red, 0};
    }
  } else if (bitCount <= 8) {
    SetGreyPalette(palette, 1 << (bitDepth == 16 ? 8 : bitDepth));
  }
  return true;
}

// Runs libpng; every libpng error lands back here through the longjmp and makes the result false.
bool ReadPng(png_structp png, png_infop pngInfo, PngState& state, FrameInfo& result) {
  if (setjmp(png_jmpbuf(png))) return false;
  ReadHeaders(png, pngInfo, state.input);

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  png_get_IHDR(png, pngInfo, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
  const bool transparent =
      (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, pngInfo, PNG_INFO_tRNS) != 0;
  if (state.keepAlpha && transparent) return ReadBgra(png, pngInfo, width, height, colourType, state, result);

  PlainFrame& frame = state.plain;
  // The size is checked before anything is allocated for the rows.
  if (!CheckFrameSize(width, height, PlainBitCount(colourType, bitDepth))) return false;
  if (!SetUpPlainRead(png, pngInfo, frame)) return false;
  if (!AllocateDib(state.dib, width, height, frame.format.bitCount)) return false;
  state.dib.palette = frame.format.palette;

  const size_t rowBytes = frame.rowBytes;
  state.rows.resize(height);
  if (bitDepth == 2) {
    state.packed.assign(rowBytes * height, 0);
    for (png_uint_32 y = 0; y < height; ++y) state.rows[y] = state.packed.data() + rowBytes * y;
  } else {
    if (rowBytes > state.dib.Stride()) return false;
    for (png_uint_32 y = 0; y < height; ++y) state.rows[y] = state.dib.TopRow(static_cast<int>(y));
  }

  png_read_image(png, state.rows.data());
  if (bitDepth == 2) {
    for (png_uint_32 y = 0; y < height; ++y) WidenTwoBitRow(state.rows[y], state.dib.Width(), state.dib.TopRow(static_cast<int>(y)));
  }
  ReadResolution(png, pngInfo, result);
  return true;
}

// Streams the frame without alpha to `out`, a band of rows at a time. Under the jump like ReadPng.
bool StreamRows(png_structp png, png_infop pngInfo, PngState& state, RowConsumer& out, FrameInfo& result) {
  if (setjmp(png_jmpbuf(png))) return false;
  ReadHeaders(png, pngInfo, state.input);
  PlainFrame& frame = state.plain;
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, pngInfo, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
  const int bitCount = PlainBitCount(colourType, bitDepth);
  if (!CheckStreamedFrameSize(width, height, bitCount)) {
    state.reason = FrameSizeReason(width, height, bitCount, kMaxStreamedFrameBytes);
    return false;
  }
  if (!SetUpPlainRead(png, pngInfo, frame)) return false;
  const size_t stride = frame.format.Stride();
  if (bitDepth != 2 && frame.rowBytes > stride) return false;
  if (!out.Start(frame.format)) return false;
  if (interlace != PNG_INTERLACE_NONE) {
    // Each pass of an interlaced image covers the whole picture, so no row is final before the last pass.
    state.reason = "an interlaced PNG this large cannot be decoded a band at a time";
    return false;
  }
  const uint32_t bandRows = static_cast<uint32_t>(std::clamp<uint64_t>(kMaxBandBytes / 4 / stride, 1, height));
  state.band.assign(stride * bandRows, 0);
  if (bitDepth == 2) state.packed.assign(frame.rowBytes, 0);
  for (png_uint_32 y = 0; y < height; y += bandRows) {
    const uint32_t rows = std::min<png_uint_32>(bandRows, height - y);
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* row = state.band.data() + stride * r;
      if (bitDepth == 2) {
        png_read_row(png, state.packed.data(), nullptr);
        WidenTwoBitRow(state.packed.data(), frame.format.width, row);
      } else {
        png_read_row(png, row, nullptr);
      }
    }
    if (!out.Rows(state.band.data(), stride, rows)) return false;
  }
  ReadResolution(png, pngInfo, result);
  return true;
}

// Runs `read` on a fresh libpng reader over data/size; false when libpng cannot be set up or `read` fails.
template <typename Read>
bool WithReader(const uint8_t* data, size_t size, PngState& state, Read read) {
  state.input = PngInput{data, size, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop pngInfo = png_create_info_struct(png);
  if (pngInfo == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  const bool ok = read(png, pngInfo);
  png_destroy_read_struct(&png, &pngInfo, nullptr);
  return ok;
}

bool Decode(const uint8_t* data, size_t size, bool keepAlpha, FrameInfo& info, Dib& out) {
  if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  std::unique_ptr<PngState> state(new (std::nothrow) PngState);
  if (!state) return false;
  state->keepAlpha = keepAlpha;
  FrameInfo result = info;
  if (!WithReader(data, size, *state, [&](png_structp png, png_infop pngInfo) {
        return ReadPng(png, pngInfo, *state, result);
      })) {
    return false;
  }
  info = result;
  out = std::move(state->dib);
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  return Decode(data, size, false, info, out);
}

bool DecodePngWithAlpha(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  return Decode(data, size, true, info, out);
}

bool StreamPng(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason) {
  if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  std::unique_ptr<PngState> state(new (std::nothrow) PngState);
  if (!state) return false;
  FrameInfo result = info;
  const bool ok = WithReader(data, size, *state, [&](png_structp png, png_infop pngInfo) {
    return StreamRows(png, pngInfo, *state, out, result);
  });
  if (!ok) {
    if (reason != nullptr) *reason = state->reason;
    return false;
  }
  info = result;
  return true;
}

}  // namespace imaging
