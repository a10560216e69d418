// TIFF pages through libtiff, read straight from the caller's memory map. Bilevel pages (CCITT G3/G4 included)
// become 1-bit DIBs, 2-, 4- and 8-bit grey and palette pages keep their indices at 4 or 8 bits with a grey or
// the file's colour table, and everything else (RGB, YCbCr, CMYK, Lab, 16-bit samples, extra samples) goes
// through libtiff's RGBA reader to 24 bits. Pages the RGBA reader refuses (other depths, signed and floating
// point samples, separate planes it does not take) are unpacked by the sample reader in tiff_samples.cpp.
// DecodeTiffWithAlpha reads pages with an alpha sample (associated or unassociated) that the RGBA reader takes
// at 32 bits with that alpha instead.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/tiff_memory.h"
#include "imaging/tiff_samples.h"

namespace imaging {

namespace {

// Where file row y lands (counted from the top of the picture), and whether rows run right to left, by the
// Orientation tag as libtiff's own RGBA reader interprets it.
bool FlipsVertically(uint16_t orientation) {
  return orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
         orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
}
bool FlipsHorizontally(uint16_t orientation) {
  return orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
         orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
}

void MirrorRows(Dib& dib) {
  const uint32_t width = static_cast<uint32_t>(dib.Width());
  for (int y = 0; y < dib.Height(); ++y) {
    uint8_t* row = dib.TopRow(y);
    if (dib.BitCount() >= 24) {
      const uint32_t n = static_cast<uint32_t>(dib.BitCount()) / 8;
      for (uint32_t a = 0, b = width - 1; a < b; ++a, --b) std::swap_ranges(row + n * a, row + n * a + n, row + n * b);
    } else {
      for (uint32_t a = 0, b = width - 1; a < b; ++a, --b) {
        const unsigned left = PixelIndex(row, a, dib.BitCount());
        SetPixelIndex(row, a, dib.BitCount(), PixelIndex(row, b, dib.BitCount()));
        SetPixelIndex(row, b, dib.BitCount(), left);
      }
    }
  }
}

// Copies `count` samples of `bitsPerSample` (1, 2, 4 or 8) starting at column x0 into a DIB row of
// `bitCount` bits. 2-bit samples widen to 4-bit indices; the other depths are stored as they are packed.
void StoreSamples(uint8_t* dibRow, int bitCount, const uint8_t* src, uint32_t x0, uint32_t count, int bitsPerSample) {
  if (bitsPerSample == bitCount) {
    // x0 is 0 or a tile column, a multiple of 16, so the copy starts on a byte boundary.
    const size_t offset = static_cast<size_t>(x0) * bitCount / 8;
    const size_t bytes = (static_cast<size_t>(count) * bitCount + 7) / 8;
    std::memcpy(dibRow + offset, src, bytes);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) SetPixelIndex(dibRow, x0 + i, bitCount, PixelIndex(src, i, 2));
}

// Reads a one-sample-per-pixel page (bilevel, grey, palette) into out's rows, strips or tiles alike.
bool ReadIndexedPage(TIFF* tif, uint32_t width, uint32_t height, int bitsPerSample, bool flipV, Dib& out) {
  const int bitCount = out.BitCount();
  auto rowFor = [&](uint32_t fileRow) { return out.TopRow(static_cast<int>(flipV ? height - 1 - fileRow : fileRow)); };
  std::vector<uint8_t> buffer;
  if (TIFFIsTiled(tif)) {
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileSize = TIFFTileSize(tif);
    const tmsize_t tileRowSize = TIFFTileRowSize(tif);
    if (tileWidth == 0 || tileHeight == 0 || tileSize <= 0 || tileRowSize <= 0) return false;
    buffer.resize(static_cast<size_t>(tileSize));
    for (uint32_t y = 0; y < height; y += tileHeight) {
      for (uint32_t x = 0; x < width; x += tileWidth) {
        if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, 0), buffer.data(), tileSize) < 0) return false;
        const uint32_t rows = std::min(tileHeight, height - y);
        const uint32_t columns = std::min(tileWidth, width - x);
        for (uint32_t r = 0; r < rows; ++r) {
          StoreSamples(rowFor(y + r), bitCount, buffer.data() + static_cast<size_t>(r) * tileRowSize, x, columns,
                       bitsPerSample);
        }
      }
    }
    return true;
  }
  uint32_t rowsPerStrip = height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
  const tmsize_t scanline = TIFFScanlineSize(tif);
  if (scanline <= 0) return false;
  buffer.resize(static_cast<size_t>(scanline) * rowsPerStrip);
  for (uint32_t y = 0; y < height; y += rowsPerStrip) {
    const uint32_t rows = std::min(rowsPerStrip, height - y);
    const tmsize_t wanted = static_cast<tmsize_t>(rows) * scanline;
    if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), buffer.data(), wanted) < wanted) return false;
    for (uint32_t r = 0; r < rows; ++r) {
      StoreSamples(rowFor(y + r), bitCount, buffer.data() + static_cast<size_t>(r) * scanline, 0, width,
                   bitsPerSample);
    }
  }
  return true;
}

// The kind of alpha the page's first extra sample is: EXTRASAMPLE_ASSOCALPHA (colours premultiplied),
// EXTRASAMPLE_UNASSALPHA, or EXTRASAMPLE_UNSPECIFIED when it has none.
uint16_t AlphaSample(TIFF* tif) {
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) || extraCount == 0) {
    return EXTRASAMPLE_UNSPECIFIED;
  }
  const uint16_t kind = extraTypes[0];
  return kind == EXTRASAMPLE_ASSOCALPHA || kind == EXTRASAMPLE_UNASSALPHA ? kind : EXTRASAMPLE_UNSPECIFIED;
}

// One pixel of libtiff's raster into a 32-bit row, its colours no longer premultiplied when they were.
void PutBgra(uint8_t* dst, uint32_t pixel, bool premultiplied) {
  const uint32_t alpha = TIFFGetA(pixel);
  const uint32_t colour[3] = {TIFFGetB(pixel), TIFFGetG(pixel), TIFFGetR(pixel)};
  for (int c = 0; c < 3; ++c) {
    uint32_t v = colour[c];
    if (premultiplied) v = alpha == 0 ? 0 : std::min<uint32_t>(255, (v * 255 + alpha / 2) / alpha);
    dst[c] = static_cast<uint8_t>(v);
  }
  dst[3] = static_cast<uint8_t>(alpha);
}

// Everything libtiff's RGBA reader understands, read in bands of whole strips or tiles so its raster never
// holds more than a band. A 32-bit `out` gets the page's alpha of kind `alpha` (see AlphaSample).
bool ReadRgbPage(TIFF* tif, uint32_t width, uint32_t height, bool flipV, Dib& out,
                 uint16_t alpha = EXTRASAMPLE_UNSPECIFIED) {
  // Extra samples are read as they are stored: an alpha channel must not darken the colours it covers.
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0) {
    std::vector<uint16_t> unspecified(extraCount, EXTRASAMPLE_UNSPECIFIED);
    // A kept alpha comes through raw as well: libtiff passes associated alpha on without touching the colours.
    if (alpha != EXTRASAMPLE_UNSPECIFIED) unspecified[0] = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, extraCount, unspecified.data());
  }
  char message[1024];
  if (!TIFFRGBAImageOK(tif, message)) return false;
  TIFFRGBAImage image;
  if (!TIFFRGBAImageBegin(&image, tif, 0, message)) return false;
  // Rows come back in file order; placing them is done here, by the tag, for every kind of page alike.
  image.req_orientation = ORIENTATION_TOPLEFT;
  image.orientation = ORIENTATION_TOPLEFT;

  uint32_t band = height;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
  }
  constexpr uint64_t kBandBytes = 64u << 20;
  const uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
  band = static_cast<uint32_t>(std::clamp<uint64_t>(band, 1, std::max<uint64_t>(1, kBandBytes / rowBytes)));
  band = std::min(band, height);
  std::vector<uint32_t> raster;
  try {
    raster.resize(static_cast<size_t>(width) * band);
  } catch (const std::bad_alloc&) {
    TIFFRGBAImageEnd(&image);
    return false;
  }
  bool ok = true;
  for (uint32_t y = 0; ok && y < height; y += band) {
    const uint32_t rows = std::min(band, height - y);
    image.row_offset = static_cast<int>(y);
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, raster.data(), width, rows)) {
      ok = false;
      break;
    }
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t fileRow = y + r;
      uint8_t* dst = out.TopRow(static_cast<int>(flipV ? height - 1 - fileRow : fileRow));
      const uint32_t* src = raster.data() + static_cast<size_t>(r) * width;
      if (out.BitCount() == 32) {
        for (uint32_t x = 0; x < width; ++x) PutBgra(dst + 4 * x, src[x], alpha == EXTRASAMPLE_ASSOCALPHA);
        continue;
      }
      for (uint32_t x = 0; x < width; ++x) {
        dst[3 * x] = static_cast<uint8_t>(TIFFGetB(src[x]));
        dst[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(src[x]));
        dst[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(src[x]));
      }
    }
  }
  TIFFRGBAImageEnd(&image);
  return ok;
}

void SetGreyPalette(Dib& dib, int levels, bool whiteIsZero) {
  for (int i = 0; i < levels; ++i) {
    const int value = levels > 1 ? i * 255 / (levels - 1) : 0;
    const auto v = static_cast<BYTE>(whiteIsZero ? 255 - value : value);
    dib.palette[static_cast<size_t>(i)] = RGBQUAD{v, v, v, 0};
  }
}

// Decodes the current directory. On failure `reason` tells why; libraryError holds libtiff's last message, which
// a retry by the sample reader makes stale, so it is cleared first.
bool DecodePage(TIFF* tif, bool keepAlpha, Dib& out, std::string& reason, std::string& libraryError) {
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
    reason = "the page has no size";
    return false;
  }
  uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = 0, orientation = ORIENTATION_TOPLEFT;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
    photometric = samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  const bool flipV = FlipsVertically(orientation);
  const bool grey = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  const bool indexedDepth = bitsPerSample == 1 || bitsPerSample == 2 || bitsPerSample == 4 || bitsPerSample == 8;
  Dib dib;
  const bool unsignedSamples = sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID;
  // Camera sensor data (CFA, linear raw) is not a picture; the camera raw decoder takes such files.
  if (photometric == 32803 || photometric == 34892) {
    reason = "camera sensor data is not a picture";
    return false;
  }
  std::vector<RGBQUAD> colourMap;
  if (samplesPerPixel == 1 && indexedDepth && unsignedSamples && (grey || photometric == PHOTOMETRIC_PALETTE)) {
    const int bitCount = bitsPerSample == 2 ? 4 : bitsPerSample;
    if (!AllocateDib(dib, width, height, bitCount)) {
      reason = "the page is larger than the frame size limit";
      return false;
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
      if (!tiff::ColourMap(tif, bitsPerSample, colourMap)) {
        reason = "the palette page has no colour map";
        return false;
      }
      std::copy(colourMap.begin(), colourMap.end(), dib.palette.begin());
    } else {
      SetGreyPalette(dib, 1 << bitsPerSample, photometric == PHOTOMETRIC_MINISWHITE);
    }
    if (!ReadIndexedPage(tif, width, height, bitsPerSample, flipV, dib)) {
      reason = "the page's data cannot be read";
      return false;
    }
  } else {
    char message[1024] = "";
    // libtiff's RGBA reader misplaces the partial tiles of 16-bit grey pages, so grey and palette pages deeper
    // than 8 bits are left to the sample reader, which reads them to the same colours.
    const bool deepIndexed = bitsPerSample > 8 && (grey || photometric == PHOTOMETRIC_PALETTE);
    const uint16_t alpha = keepAlpha ? AlphaSample(tif) : EXTRASAMPLE_UNSPECIFIED;
    const bool rgba = unsignedSamples && !deepIndexed && TIFFRGBAImageOK(tif, message) &&
                      (alpha != EXTRASAMPLE_UNSPECIFIED ? AllocateBgraDib(dib, width, height)
                                                        : AllocateDib(dib, width, height, 24)) &&
                      ReadRgbPage(tif, width, height, flipV, dib, alpha);
    if (!rgba) {
      libraryError.clear();
      if (!tiff::ReadSamples(tif, flipV, dib, reason)) return false;
    }
  }
  if (FlipsHorizontally(orientation)) MirrorRows(dib);
  out = std::move(dib);
  return true;
}

bool Decode(const uint8_t* data, size_t size, bool keepAlpha, FrameInfo& info, Dib& out) {
  if (data == nullptr || !HasTiffSignature(data, size)) return false;
  MemoryStream stream{data, size, 0};
  std::string libraryError;
  auto fail = [&](const std::string& reason) {
    SetLastDecodeError(libraryError.empty() ? reason : reason + ": " + libraryError);
    return false;
  };
  // A page whose directory the caller found is opened there; otherwise libtiff counts and walks.
  const bool listed = info.tiff.directory != 0 && info.tiff.pages > info.selectedFrame;
  if (listed) stream.firstDirectory = info.tiff.directory;
  TiffHandle tif = OpenMemoryTiff(stream, &libraryError);
  if (!tif) return fail("libtiff cannot open the file");
  const int64_t count = listed ? info.tiff.count : static_cast<int64_t>(TIFFNumberOfDirectories(tif.get()));
  const int64_t pages = listed ? info.tiff.pages : count;
  if (info.selectedFrame < 0 || info.selectedFrame >= pages) {
    return fail("page " + std::to_string(info.selectedFrame + 1) + " is not among the file's " +
                std::to_string(count) + " pages");
  }
  if (!listed && info.selectedFrame != 0 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(info.selectedFrame))) {
    return fail("page " + std::to_string(info.selectedFrame + 1) + " cannot be read");
  }

  Dib dib;
  std::string reason;
  if (!DecodePage(tif.get(), keepAlpha, dib, reason, libraryError)) {
    return fail("page " + std::to_string(info.selectedFrame + 1) + ": " + reason);
  }
  SetLastDecodeError({});

  FrameInfo result = info;
  // The page count has always been a 16-bit value; every page is still there to be read.
  result.frameCount = static_cast<uint16_t>(count);
  result.framesInFile = pages;
  ApplyTiffResolution(tif.get(), result);
  info = result;
  out = std::move(dib);
  return true;
}

}  // namespace

bool DecodeTiff(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  return Decode(data, size, false, info, out);
}

bool DecodeTiffWithAlpha(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  return Decode(data, size, true, info, out);
}

}  // namespace imaging
