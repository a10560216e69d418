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
#include "imaging/row_stream.h"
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

void MirrorRow(uint8_t* row, uint32_t width, int bitCount) {
  if (bitCount >= 24) {
    const uint32_t n = static_cast<uint32_t>(bitCount) / 8;
    for (uint32_t a = 0, b = width - 1; a < b; ++a, --b) std::swap_ranges(row + n * a, row + n * a + n, row + n * b);
  } else {
    for (uint32_t a = 0, b = width - 1; a < b; ++a, --b) {
      const unsigned left = PixelIndex(row, a, bitCount);
      SetPixelIndex(row, a, bitCount, PixelIndex(row, b, bitCount));
      SetPixelIndex(row, b, bitCount, left);
    }
  }
}

void MirrorRows(Dib& dib) {
  for (int y = 0; y < dib.Height(); ++y) MirrorRow(dib.TopRow(y), static_cast<uint32_t>(dib.Width()), dib.BitCount());
}

// Where a page reader puts the rows it reads, in file order and a band at a time: the whole frame's DIB, or
// one band's rows that go on to a row consumer when the band is done.
class RowTarget {
public:
  virtual ~RowTarget() = default;
  virtual int BitCount() const = 0;
  // The rows firstRow to firstRow + count - 1 (file rows, top first) come next. False when they cannot be held.
  virtual bool BeginBand(uint32_t firstRow, uint32_t count) = 0;
  // File row `fileRow` of the current band.
  virtual uint8_t* Row(uint32_t fileRow) = 0;
  // The current band is complete. False stops the reader.
  virtual bool EndBand() = 0;
};

// The whole frame, rows placed by the Orientation tag.
class DibTarget final : public RowTarget {
public:
  DibTarget(Dib& dib, bool flipV) : dib_(dib), flipV_(flipV) {}
  int BitCount() const override { return dib_.BitCount(); }
  bool BeginBand(uint32_t, uint32_t) override { return true; }
  uint8_t* Row(uint32_t fileRow) override {
    return dib_.TopRow(flipV_ ? dib_.Height() - 1 - static_cast<int>(fileRow) : static_cast<int>(fileRow));
  }
  bool EndBand() override { return true; }

private:
  Dib& dib_;
  bool flipV_;
};

// One band at a time, handed on to a consumer, each row mirrored first when the page says so.
class BandTarget final : public RowTarget {
public:
  BandTarget(const RowFormat& format, bool flipH, RowConsumer& out) : format_(format), flipH_(flipH), out_(out) {}
  int BitCount() const override { return format_.bitCount; }
  bool BeginBand(uint32_t firstRow, uint32_t count) override {
    const size_t bytes = format_.Stride() * count;
    if (bytes > kMaxBandBytes) return false;
    first_ = firstRow;
    count_ = count;
    try {
      band_.assign(bytes, 0);  // rows start blank, as a new DIB's do
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  uint8_t* Row(uint32_t fileRow) override { return band_.data() + format_.Stride() * (fileRow - first_); }
  bool EndBand() override {
    if (flipH_) {
      for (uint32_t r = 0; r < count_; ++r) MirrorRow(Row(first_ + r), static_cast<uint32_t>(format_.width), format_.bitCount);
    }
    return out_.Rows(band_.data(), format_.Stride(), count_);
  }

private:
  const RowFormat& format_;
  bool flipH_;
  RowConsumer& out_;
  std::vector<uint8_t> band_;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
};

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

// Reads a one-sample-per-pixel page (bilevel, grey, palette) into out's rows, strips or tiles alike, a strip or
// a row of tiles at a time.
bool ReadIndexedPage(TIFF* tif, uint32_t width, uint32_t height, int bitsPerSample, RowTarget& out) {
  const int bitCount = out.BitCount();
  auto rowFor = [&](uint32_t fileRow) { return out.Row(fileRow); };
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
      if (!out.BeginBand(y, std::min(tileHeight, height - y))) return false;
      for (uint32_t x = 0; x < width; x += tileWidth) {
        if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, 0), buffer.data(), tileSize) < 0) return false;
        const uint32_t rows = std::min(tileHeight, height - y);
        const uint32_t columns = std::min(tileWidth, width - x);
        for (uint32_t r = 0; r < rows; ++r) {
          StoreSamples(rowFor(y + r), bitCount, buffer.data() + static_cast<size_t>(r) * tileRowSize, x, columns,
                       bitsPerSample);
        }
      }
      if (!out.EndBand()) return false;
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
    if (!out.BeginBand(y, rows)) return false;
    for (uint32_t r = 0; r < rows; ++r) {
      StoreSamples(rowFor(y + r), bitCount, buffer.data() + static_cast<size_t>(r) * scanline, 0, width,
                   bitsPerSample);
    }
    if (!out.EndBand()) return false;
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

// Whether the page is 8-bit red, green, blue samples, interleaved in strips with nothing else, compressed
// losslessly: samples the RGBA reader only packs into its raster as they are.
bool IsPlainRgb(TIFF* tif) {
  uint16_t photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  uint16_t format = SAMPLEFORMAT_UINT;
  uint32_t width = 0;
  if (TIFFIsTiled(tif) || !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) ||
      !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width)) {
    return false;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const bool lossless = compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
                        compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
                        compression == COMPRESSION_PACKBITS;
  return photometric == PHOTOMETRIC_RGB && bits == 8 && samples == 3 && planar == PLANARCONFIG_CONTIG && lossless &&
         format == SAMPLEFORMAT_UINT && TIFFScanlineSize(tif) == static_cast<tmsize_t>(width) * 3;
}

// Everything libtiff's RGBA reader understands, read in bands of whole strips or tiles so its raster never
// holds more than a band of at most bandBytes. A 32-bit `out` gets the page's alpha of kind `alpha` (see
// AlphaSample).
bool ReadRgbPage(TIFF* tif, uint32_t width, uint32_t height, uint64_t bandBytes, RowTarget& out,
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
  const uint32_t stripRows = std::clamp<uint32_t>(band, 1, height);
  const uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
  band = static_cast<uint32_t>(std::clamp<uint64_t>(band, 1, std::max<uint64_t>(1, bandBytes / rowBytes)));
  band = std::min(band, height);
  // Plain RGB strips, a band a strip, are copied as they decode instead of through the RGBA raster.
  const bool plain = band == stripRows && out.BitCount() == 24 && IsPlainRgb(tif);
  std::vector<uint32_t> raster;
  std::vector<uint8_t> strip;
  const tmsize_t scanline = plain ? TIFFScanlineSize(tif) : 0;
  try {
    if (plain) {
      strip.resize(static_cast<size_t>(scanline) * band);
    } else {
      raster.resize(static_cast<size_t>(width) * band);
    }
  } catch (const std::bad_alloc&) {
    TIFFRGBAImageEnd(&image);
    return false;
  }
  bool ok = true;
  for (uint32_t y = 0; ok && y < height; y += band) {
    const uint32_t rows = std::min(band, height - y);
    if (plain) {
      const tmsize_t wanted = static_cast<tmsize_t>(rows) * scanline;
      if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), strip.data(), wanted) == wanted) {
        if (!out.BeginBand(y, rows)) {
          ok = false;
          break;
        }
        for (uint32_t r = 0; r < rows; ++r) {
          uint8_t* dst = out.Row(y + r);
          const uint8_t* src = strip.data() + static_cast<size_t>(r) * static_cast<size_t>(scanline);
          for (uint32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
          }
        }
        if (!out.EndBand()) ok = false;
        continue;
      }
      // A strip that does not decode whole is read as the RGBA reader reads it, whatever that makes of it.
      try {
        if (raster.empty()) raster.resize(static_cast<size_t>(width) * band);
      } catch (const std::bad_alloc&) {
        ok = false;
        break;
      }
    }
    image.row_offset = static_cast<int>(y);
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, raster.data(), width, rows) || !out.BeginBand(y, rows)) {
      ok = false;
      break;
    }
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* dst = out.Row(y + r);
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
    if (!out.EndBand()) ok = false;
  }
  TIFFRGBAImageEnd(&image);
  return ok;
}

void SetGreyPalette(std::vector<RGBQUAD>& palette, int levels, bool whiteIsZero) {
  for (int i = 0; i < levels; ++i) {
    const int value = levels > 1 ? i * 255 / (levels - 1) : 0;
    const auto v = static_cast<BYTE>(whiteIsZero ? 255 - value : value);
    palette[static_cast<size_t>(i)] = RGBQUAD{v, v, v, 0};
  }
}

// What the current directory's tags say about reading it.
struct PageLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 1;
  uint16_t photometric = 0;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  bool unsignedSamples = true;
  bool indexed = false;  // one sample of 1, 2, 4 or 8 bits, grey or palette: read into indices
  int bitCount = 24;     // of the indexed frame; 24 for the others (unless they keep alpha)
  bool grey = false;
};

bool ReadPageLayout(TIFF* tif, PageLayout& page, std::string& reason) {
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height)) {
    reason = "the page has no size";
    return false;
  }
  uint16_t samplesPerPixel = 1, sampleFormat = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &page.orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric)) {
    page.photometric = samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  // Camera sensor data (CFA, linear raw) is not a picture; the camera raw decoder takes such files.
  if (page.photometric == 32803 || page.photometric == 34892) {
    reason = "camera sensor data is not a picture";
    return false;
  }
  const uint16_t bits = page.bitsPerSample;
  page.grey = page.photometric == PHOTOMETRIC_MINISWHITE || page.photometric == PHOTOMETRIC_MINISBLACK;
  page.unsignedSamples = sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID;
  page.indexed = samplesPerPixel == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8) && page.unsignedSamples &&
                 (page.grey || page.photometric == PHOTOMETRIC_PALETTE);
  page.bitCount = page.indexed ? (bits == 2 ? 4 : bits) : 24;
  return true;
}

// The colour table of an indexed page (1 << bitCount entries).
bool IndexedPalette(TIFF* tif, const PageLayout& page, std::vector<RGBQUAD>& palette, std::string& reason) {
  palette.assign(size_t{1} << page.bitCount, RGBQUAD{0, 0, 0, 0});
  if (page.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<RGBQUAD> colourMap;
    if (!tiff::ColourMap(tif, page.bitsPerSample, colourMap)) {
      reason = "the palette page has no colour map";
      return false;
    }
    std::copy_n(colourMap.begin(), std::min(colourMap.size(), palette.size()), palette.begin());
  } else {
    SetGreyPalette(palette, 1 << page.bitsPerSample, page.photometric == PHOTOMETRIC_MINISWHITE);
  }
  return true;
}

// Whether libtiff's RGBA reader reads the page. libtiff's RGBA reader misplaces the partial tiles of 16-bit grey
// pages, so grey and palette pages deeper than 8 bits are left to the sample reader, which reads them to the
// same colours.
bool ReadByRgbaReader(TIFF* tif, const PageLayout& page) {
  const bool deepIndexed = page.bitsPerSample > 8 && (page.grey || page.photometric == PHOTOMETRIC_PALETTE);
  char message[1024] = "";
  return page.unsignedSamples && !deepIndexed && TIFFRGBAImageOK(tif, message);
}

// The raster libtiff's RGBA reader fills for a page decoded whole.
constexpr uint64_t kRgbaBandBytes = 64u << 20;

// Decodes the current directory. On failure `reason` tells why; libraryError holds libtiff's last message, which
// a retry by the sample reader makes stale, so it is cleared first.
bool DecodePage(TIFF* tif, bool keepAlpha, Dib& out, std::string& reason, std::string& libraryError) {
  PageLayout page;
  if (!ReadPageLayout(tif, page, reason)) return false;
  const uint32_t width = page.width, height = page.height;
  const bool flipV = FlipsVertically(page.orientation);
  Dib dib;
  if (page.indexed) {
    if (!AllocateDib(dib, width, height, page.bitCount)) {
      reason = FrameSizeReason(width, height, page.bitCount, kMaxFrameBytes);
      return false;
    }
    if (!IndexedPalette(tif, page, dib.palette, reason)) return false;
    DibTarget target(dib, flipV);
    if (!ReadIndexedPage(tif, width, height, page.bitsPerSample, target)) {
      reason = "the page's data cannot be read";
      return false;
    }
  } else {
    const uint16_t alpha = keepAlpha ? AlphaSample(tif) : EXTRASAMPLE_UNSPECIFIED;
    bool rgba = ReadByRgbaReader(tif, page);
    if (rgba && !(alpha != EXTRASAMPLE_UNSPECIFIED ? AllocateBgraDib(dib, width, height)
                                                   : AllocateDib(dib, width, height, 24))) {
      reason = FrameSizeReason(width, height, 24, kMaxFrameBytes);
      return false;
    }
    if (rgba) {
      DibTarget target(dib, flipV);
      rgba = ReadRgbPage(tif, width, height, kRgbaBandBytes, target, alpha);
    }
    if (!rgba) {
      libraryError.clear();
      if (!tiff::ReadSamples(tif, flipV, dib, reason)) return false;
    }
  }
  if (FlipsHorizontally(page.orientation)) MirrorRows(dib);
  out = std::move(dib);
  return true;
}

// Streams the current directory a band at a time. Pages that only the sample reader reads, and pages stored
// bottom row first, are decoded whole or not at all.
bool StreamPage(TIFF* tif, RowConsumer& out, std::string& reason) {
  PageLayout page;
  if (!ReadPageLayout(tif, page, reason)) return false;
  if (!CheckStreamedFrameSize(page.width, page.height, page.bitCount)) {
    reason = FrameSizeReason(page.width, page.height, page.bitCount, kMaxStreamedFrameBytes);
    return false;
  }
  RowFormat format;
  format.width = static_cast<int32_t>(page.width);
  format.height = static_cast<int32_t>(page.height);
  format.bitCount = page.bitCount;
  if (page.indexed && !IndexedPalette(tif, page, format.palette, reason)) return false;
  if (!out.Start(format)) return false;
  if (FlipsVertically(page.orientation)) {
    reason = "a page this large stored bottom row first cannot be decoded a band at a time";
    return false;
  }
  // A strip or tile is decoded whole; one larger than a band is more than a band's memory.
  const tmsize_t unit = TIFFIsTiled(tif) ? TIFFTileSize(tif) : TIFFStripSize(tif);
  if (unit <= 0 || static_cast<uint64_t>(unit) > kMaxBandBytes) {
    reason = "a page this large stored in strips or tiles of more than " + std::to_string(kMaxBandBytes) +
             " bytes cannot be decoded a band at a time";
    return false;
  }
  if (!page.indexed && !ReadByRgbaReader(tif, page)) {
    reason = "a page of this kind this large cannot be decoded a band at a time";
    return false;
  }
  BandTarget target(format, FlipsHorizontally(page.orientation), out);
  const bool read = page.indexed ? ReadIndexedPage(tif, page.width, page.height, page.bitsPerSample, target)
                                 : ReadRgbPage(tif, page.width, page.height, kMaxBandBytes / 2, target);
  if (!read && reason.empty()) reason = "the page's data cannot be read";
  return read;
}

// Opens the file at the selected page and runs `read` on it with the file's page count and its pages. With
// `record`, every failure is recorded as the last decode error, with libtiff's message where it gave one, and a
// success clears it.
template <typename Read>
bool WithPage(const uint8_t* data, size_t size, const FrameInfo& info, bool record, Read read) {
  if (data == nullptr || !HasTiffSignature(data, size)) return false;
  MemoryStream stream{data, size, 0};
  std::string libraryError;
  auto fail = [&](const std::string& reason) {
    if (record) SetLastDecodeError(libraryError.empty() ? reason : reason + ": " + libraryError);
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
  std::string reason;
  if (!read(tif.get(), count, pages, reason, libraryError)) {
    return fail("page " + std::to_string(info.selectedFrame + 1) + ": " + reason);
  }
  if (record) SetLastDecodeError({});
  return true;
}

// What the decoder reports of a page it read: the page count as the 16-bit value it has always been (every
// page is still there to be read), the pages in the file, and the resolution.
void ReportPage(TIFF* tif, int64_t count, int64_t pages, FrameInfo& result) {
  result.frameCount = static_cast<uint16_t>(count);
  result.framesInFile = pages;
  ApplyTiffResolution(tif, result);
}

bool Decode(const uint8_t* data, size_t size, bool keepAlpha, FrameInfo& info, Dib& out) {
  Dib dib;
  FrameInfo result = info;
  const bool read = WithPage(data, size, info, true, [&](TIFF* tif, int64_t count, int64_t pages,
                                                         std::string& reason, std::string& libraryError) {
    if (!DecodePage(tif, keepAlpha, dib, reason, libraryError)) return false;
    ReportPage(tif, count, pages, result);
    return true;
  });
  if (!read) return false;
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

bool StreamTiff(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason) {
  std::string why;
  FrameInfo result = info;
  const bool streamed =
      WithPage(data, size, info, false,
               [&](TIFF* tif, int64_t count, int64_t pages, std::string& pageReason, std::string&) {
                 const bool ok = StreamPage(tif, out, pageReason);
                 why = pageReason;
                 ReportPage(tif, count, pages, result);
                 return ok;
               });
  if (!streamed) {
    if (reason != nullptr) *reason = why;
    return false;
  }
  info = result;
  return true;
}

}  // namespace imaging
