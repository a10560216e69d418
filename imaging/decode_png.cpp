// PNG through libpng. Palette images keep their colour table at 1, 4 or 8 bits (2-bit indices widen to 4),
// grey images get a grey table at the same depths, 16-bit samples are cut to 8 and alpha is dropped, so colour
// images come out at 24 bits. DecodePngWithAlpha keeps the alpha of a frame that has any (an alpha channel or a
// tRNS chunk) in a 32-bit frame instead.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/resolution.h"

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

// Everything that outlives a longjmp lives here, on the heap, so the jump skips no destructor and leaves no
// automatic variable indeterminate.
struct PngState {
  PngInput input{};
  Dib dib;
  std::vector<uint8_t> packed;  // 2-bit samples before they widen to 4-bit indices
  std::vector<png_bytep> rows;
  bool keepAlpha = false;
};

void ReadData(png_structp png, png_bytep out, png_size_t count) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (count > input->size - input->pos) png_error(png, "file ends early");
  std::memcpy(out, input->data + input->pos, count);
  input->pos += count;
}

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

void SetGreyPalette(Dib& dib, int levels) {
  for (int i = 0; i < levels; ++i) {
    const auto v = static_cast<BYTE>(i * 255 / (levels - 1));
    dib.palette[static_cast<size_t>(i)] = RGBQUAD{v, v, v, 0};
  }
}

void WidenTwoBitRows(const std::vector<uint8_t>& packed, size_t packedStride, Dib& dib) {
  for (int y = 0; y < dib.Height(); ++y) {
    const uint8_t* src = packed.data() + packedStride * static_cast<size_t>(y);
    uint8_t* dst = dib.TopRow(y);
    for (int x = 0; x < dib.Width(); ++x) SetPixelIndex(dst, x, 4, PixelIndex(src, x, 2));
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

// Runs libpng; every libpng error lands back here through the longjmp and makes the result false.
bool ReadPng(png_structp png, png_infop pngInfo, PngState& state, FrameInfo& result) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &state.input, ReadData);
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

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, pngInfo, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
  const bool transparent =
      (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, pngInfo, PNG_INFO_tRNS) != 0;
  if (state.keepAlpha && transparent) return ReadBgra(png, pngInfo, width, height, colourType, state, result);

  int bitCount = 24;
  switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_GRAY:
      bitCount = bitDepth == 16 ? 8 : bitDepth == 2 ? 4 : bitDepth;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      bitCount = 8;
      break;
    default:
      bitCount = 24;
      break;
  }
  if (!AllocateDib(state.dib, width, height, bitCount)) return false;

  if (bitDepth == 16) png_set_strip_16(png);
  if (colourType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  if (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA) png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, pngInfo);

  const size_t rowBytes = png_get_rowbytes(png, pngInfo);
  state.rows.resize(height);
  if (bitDepth == 2) {
    state.packed.assign(rowBytes * height, 0);
    for (png_uint_32 y = 0; y < height; ++y) state.rows[y] = state.packed.data() + rowBytes * y;
  } else {
    if (rowBytes > state.dib.Stride()) return false;
    for (png_uint_32 y = 0; y < height; ++y) state.rows[y] = state.dib.TopRow(static_cast<int>(y));
  }

  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colours = nullptr;
    int count = 0;
    if (!png_get_PLTE(png, pngInfo, &colours, &count)) return false;
    for (int i = 0; i < count && static_cast<size_t>(i) < state.dib.palette.size(); ++i) {
      state.dib.palette[static_cast<size_t>(i)] = RGBQUAD{colours[i].blue, colours[i].green, colours[i].red, 0};
    }
  } else if (bitCount <= 8) {
    SetGreyPalette(state.dib, 1 << (bitDepth == 16 ? 8 : bitDepth));
  }

  png_read_image(png, state.rows.data());
  if (bitDepth == 2) WidenTwoBitRows(state.packed, rowBytes, state.dib);
  ReadResolution(png, pngInfo, result);
  return true;
}

bool Decode(const uint8_t* data, size_t size, bool keepAlpha, FrameInfo& info, Dib& out) {
  if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  std::unique_ptr<PngState> state(new (std::nothrow) PngState);
  if (!state) return false;
  state->input = PngInput{data, size, 0};
  state->keepAlpha = keepAlpha;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop pngInfo = png_create_info_struct(png);
  if (pngInfo == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  FrameInfo result = info;
  const bool ok = ReadPng(png, pngInfo, *state, result);
  png_destroy_read_struct(&png, &pngInfo, nullptr);
  if (!ok) return false;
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

}  // namespace imaging
