#include "imaging/tiff_samples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/row_stream.h"

namespace imaging::tiff {

namespace {

enum class Colour { Grey, Palette, Rgb, Cmyk, YCbCr, Lab };

struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 1;       // per sample
  uint16_t samples = 1;    // per pixel, extra samples included
  uint16_t format = SAMPLEFORMAT_UINT;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  bool separate = false;   // one plane per sample
  Colour colour = Colour::Grey;
  int channels = 1;        // colour samples used; the rest are extra samples, skipped
};

// Band buffers are padded so that reading a sample of up to 16 bits through a 3-byte window never passes
// their end.
constexpr size_t kPadding = 8;

// The decoded rows of one strip or one row of tiles for every plane in use; row r of plane p starts at
// Row(p, r) and holds the whole width, samples packed as the file stores them.
class BandReader {
 public:
  bool Init(TIFF* tif, const Layout& layout, std::string& reason) {
    tif_ = tif;
    layout_ = layout;
    planes_ = layout.separate ? layout.channels : 1;
    const uint64_t samplesInPlane = layout.separate ? 1 : layout.samples;
    rowBytes_ = (static_cast<uint64_t>(layout.width) * samplesInPlane * layout.bits + 7) / 8;
    tiled_ = TIFFIsTiled(tif) != 0;
    if (tiled_) {
      if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth_) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &band_) ||
          tileWidth_ == 0 || band_ == 0) {
        reason = "the page's tile size is missing";
        return false;
      }
      const uint64_t tileRowBits = static_cast<uint64_t>(tileWidth_) * samplesInPlane * layout.bits;
      tileRowBytes_ = tileRowBits / 8;
      const tmsize_t tileSize = TIFFTileSize(tif);
      if (tileRowBits % 8 != 0 || TIFFTileRowSize(tif) != static_cast<tmsize_t>(tileRowBytes_) || tileSize <= 0 ||
          static_cast<uint64_t>(tileSize) > 2 * kMaxFrameBytes) {
        reason = "the page's tiles have an unsupported size";
        return false;
      }
      tileSize_ = static_cast<size_t>(tileSize);
    } else {
      band_ = layout.height;
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band_);
      if (TIFFScanlineSize64(tif) != rowBytes_) {
        reason = "the page's rows have an unexpected size";
        return false;
      }
    }
    band_ = std::clamp<uint32_t>(band_, 1, layout.height);
    const uint64_t bandBytes = rowBytes_ * band_ + kPadding;
    if (bandBytes * planes_ > 2 * kMaxFrameBytes) {
      reason = "the page's strips or tiles are too large";
      return false;
    }
    try {
      buffer_.assign(static_cast<size_t>(bandBytes * planes_), 0);
      if (tiled_) tile_.assign(tileSize_, 0);
    } catch (const std::bad_alloc&) {
      reason = "out of memory";
      return false;
    }
    return true;
  }

  uint32_t BandHeight() const { return band_; }

  // Reads the band whose first row is y, a multiple of BandHeight().
  bool Read(uint32_t y, std::string& reason) {
    const uint32_t rows = std::min(band_, layout_.height - y);
    for (int plane = 0; plane < planes_; ++plane) {
      uint8_t* band = PlaneStart(plane);
      if (!tiled_) {
        const tmsize_t wanted = static_cast<tmsize_t>(rows * rowBytes_);
        const uint32_t strip = TIFFComputeStrip(tif_, y, static_cast<uint16_t>(plane));
        if (TIFFReadEncodedStrip(tif_, strip, band, wanted) < wanted) {
          reason = "strip " + std::to_string(strip) + " cannot be read";
          return false;
        }
        continue;
      }
      for (uint32_t x = 0; x < layout_.width; x += tileWidth_) {
        const uint32_t tile = TIFFComputeTile(tif_, x, y, 0, static_cast<uint16_t>(plane));
        if (TIFFReadEncodedTile(tif_, tile, tile_.data(), static_cast<tmsize_t>(tileSize_)) < 0) {
          reason = "tile " + std::to_string(tile) + " cannot be read";
          return false;
        }
        const uint64_t offset = static_cast<uint64_t>(x / tileWidth_) * tileRowBytes_;
        const uint64_t bytes = std::min<uint64_t>(tileRowBytes_, rowBytes_ - offset);
        for (uint32_t r = 0; r < rows && static_cast<uint64_t>(r) * tileRowBytes_ + bytes <= tileSize_; ++r) {
          std::memcpy(band + r * rowBytes_ + offset, tile_.data() + r * tileRowBytes_, static_cast<size_t>(bytes));
        }
      }
    }
    return true;
  }

  const uint8_t* Row(int plane, uint32_t r) const {
    return buffer_.data() + static_cast<size_t>(plane) * (rowBytes_ * band_ + kPadding) + r * rowBytes_;
  }

 private:
  uint8_t* PlaneStart(int plane) { return buffer_.data() + static_cast<size_t>(plane) * (rowBytes_ * band_ + kPadding); }

  TIFF* tif_ = nullptr;
  Layout layout_;
  int planes_ = 1;
  bool tiled_ = false;
  uint32_t band_ = 1;
  uint32_t tileWidth_ = 0;
  uint64_t rowBytes_ = 0;
  uint64_t tileRowBytes_ = 0;
  size_t tileSize_ = 0;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> tile_;
};

// Sample `index` of a row as stored: whole-byte samples of 16, 24, 32 and 64 bits come in the machine's byte
// order (libtiff swaps them), everything else is packed from the most significant bit down.
uint64_t RawSample(const uint8_t* row, uint64_t index, int bits) {
  switch (bits) {
    case 8:
      return row[index];
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * index, 2);
      return v;
    }
    case 24: {
      const uint8_t* p = row + 3 * index;
      if constexpr (std::endian::native == std::endian::little) return p[0] | (p[1] << 8) | (p[2] << 16);
      return (p[0] << 16) | (p[1] << 8) | p[2];
    }
    case 32: {
      uint32_t v;
      std::memcpy(&v, row + 4 * index, 4);
      return v;
    }
    case 64: {
      uint64_t v;
      std::memcpy(&v, row + 8 * index, 8);
      return v;
    }
    default: {
      // At most 16 bits starting anywhere in a byte fit a 3-byte window.
      const uint64_t bit = index * static_cast<uint64_t>(bits);
      const uint8_t* p = row + bit / 8;
      const uint32_t window = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
      return (window >> (24 - bits - bit % 8)) & ((1u << bits) - 1);
    }
  }
}

double FromParts(uint64_t raw, int exponentBits, int mantissaBits) {
  const bool negative = (raw >> (exponentBits + mantissaBits)) & 1;
  const int maxExponent = (1 << exponentBits) - 1;
  const int exponent = static_cast<int>((raw >> mantissaBits) & static_cast<uint64_t>(maxExponent));
  const uint64_t mantissa = raw & ((uint64_t{1} << mantissaBits) - 1);
  const int bias = maxExponent / 2;
  double value = 0;
  if (exponent == maxExponent) {
    value = mantissa != 0 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  } else if (exponent == 0) {
    value = std::ldexp(static_cast<double>(mantissa), 1 - bias - mantissaBits);
  } else {
    value = std::ldexp(static_cast<double>(mantissa | (uint64_t{1} << mantissaBits)), exponent - bias - mantissaBits);
  }
  return negative ? -value : value;
}

// A floating point sample: IEEE half, single and double precision, and libtiff's 24-bit format (7-bit exponent,
// 16-bit mantissa).
double FloatSample(uint64_t raw, int bits) {
  switch (bits) {
    case 16:
      return FromParts(raw, 5, 10);
    case 24:
      return FromParts(raw, 7, 16);
    case 32: {
      float f;
      const auto v = static_cast<uint32_t>(raw);
      std::memcpy(&f, &v, 4);
      return f;
    }
    default: {
      double d;
      std::memcpy(&d, &raw, 8);
      return d;
    }
  }
}

// Maps samples of any format to 0-255.
struct Scale {
  int bits = 8;
  uint16_t format = SAMPLEFORMAT_UINT;
  double low = 0;   // floating point range
  double high = 1;

  // An integer sample as unsigned: signed samples are offset by half their range (flipping the sign bit does
  // that in two's complement).
  uint64_t Unsigned(uint64_t raw) const {
    return format == SAMPLEFORMAT_INT ? raw ^ (uint64_t{1} << (bits - 1)) : raw;
  }

  uint8_t To8(uint64_t raw) const {
    if (format == SAMPLEFORMAT_IEEEFP) {
      const double v = FloatSample(raw, bits);
      if (std::isnan(v)) return 0;
      const double scaled = (v - low) / (high - low) * 255.0 + 0.5;
      return static_cast<uint8_t>(std::clamp(scaled, 0.0, 255.0));
    }
    // Deeper samples keep their top 8 bits and shallower ones spread over 0-255, as libtiff's RGBA reader does.
    const uint64_t v = Unsigned(raw);
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    return static_cast<uint8_t>(v * 255 / ((uint64_t{1} << bits) - 1));
  }

  // The top 8 bits of an integer sample of 8 bits or more, as libtiff's colour conversions want them; signed
  // ones kept signed.
  int32_t Top8Signed(uint64_t raw) const {
    const int shift = 64 - bits;
    return static_cast<int32_t>(static_cast<int64_t>(raw << shift) >> (shift + bits - 8));
  }
  uint32_t Top8(uint64_t raw) const { return static_cast<uint32_t>(raw >> (bits - 8)); }
};

bool DescribePage(TIFF* tif, Layout& layout, std::string& reason) {
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &layout.format);
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  layout.separate = planar == PLANARCONFIG_SEPARATE && layout.samples > 1;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric)) {
    layout.photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  const bool floating = layout.format == SAMPLEFORMAT_IEEEFP;
  if (floating ? !(layout.bits == 16 || layout.bits == 24 || layout.bits == 32 || layout.bits == 64)
               : !((layout.bits >= 1 && layout.bits <= 16) || layout.bits == 24 || layout.bits == 32 ||
                   layout.bits == 64)) {
    reason = "samples of " + std::to_string(layout.bits) + " bits in this format are not supported";
    return false;
  }
  if (layout.format != SAMPLEFORMAT_UINT && layout.format != SAMPLEFORMAT_INT && !floating &&
      layout.format != SAMPLEFORMAT_VOID) {
    reason = "complex samples are not supported";
    return false;
  }
  if (layout.format == SAMPLEFORMAT_VOID) layout.format = SAMPLEFORMAT_UINT;

  switch (layout.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      layout.colour = Colour::Grey;
      layout.channels = 1;
      break;
    case PHOTOMETRIC_PALETTE:
      layout.colour = Colour::Palette;
      layout.channels = 1;
      if (layout.bits > 16 || layout.format != SAMPLEFORMAT_UINT) {
        reason = "palette indices must be unsigned and of at most 16 bits";
        return false;
      }
      break;
    case PHOTOMETRIC_RGB:
      layout.colour = Colour::Rgb;
      layout.channels = 3;
      break;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inkSet = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
      if (layout.samples == 1) {
        // One ink on white paper reads as grey.
        layout.colour = Colour::Grey;
        layout.channels = 1;
        layout.photometric = PHOTOMETRIC_MINISWHITE;
      } else if (inkSet == INKSET_CMYK && layout.samples >= 4) {
        layout.colour = Colour::Cmyk;
        layout.channels = 4;
      } else {
        reason = "separated pages other than CMYK are not supported";
        return false;
      }
      break;
    }
    case PHOTOMETRIC_YCBCR: {
      uint16_t compression = COMPRESSION_NONE;
      TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
      layout.channels = 3;
      if (compression == COMPRESSION_JPEG) {
        // libjpeg turns JPEG-compressed YCbCr into RGB, upsampled.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        layout.colour = Colour::Rgb;
        break;
      }
      uint16_t h = 2, v = 2;
      TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
      if (h != 1 || v != 1 || layout.bits < 8 || layout.format != SAMPLEFORMAT_UINT) {
        reason = "subsampled YCbCr of this depth is not supported";
        return false;
      }
      layout.colour = Colour::YCbCr;
      break;
    }
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
      layout.colour = Colour::Lab;
      layout.channels = 3;
      if (layout.bits < 8 || layout.format == SAMPLEFORMAT_IEEEFP) {
        reason = "L*a*b* samples of this depth are not supported";
        return false;
      }
      break;
    default:
      reason = "photometric interpretation " + std::to_string(layout.photometric) + " is not supported";
      return false;
  }
  if (layout.samples < layout.channels) {
    reason = "the page has fewer samples than its colours need";
    return false;
  }
  return true;
}

// libtiff's sRGB display, as its own RGBA reader uses it for L*a*b* pages.
const TIFFDisplay kSrgbDisplay = {
    {{3.2410F, -1.5374F, -0.4986F}, {-0.9692F, 1.8760F, 0.0416F}, {0.0556F, -0.2040F, 1.0570F}},
    100.0F, 100.0F, 100.0F, 255, 255, 255, 1.0F, 1.0F, 1.0F, 2.4F, 2.4F, 2.4F,
};

// Colour conversion state for YCbCr and L*a*b* pages, set up from the page's tags the way libtiff's RGBA
// reader does it.
struct Conversions {
  std::unique_ptr<uint8_t[]> ycbcrBlock;
  TIFFYCbCrToRGB* ycbcr = nullptr;
  std::unique_ptr<TIFFCIELabToRGB> lab;

  bool Init(TIFF* tif, Colour colour) {
    if (colour == Colour::YCbCr) {
      // The conversion tables follow the structure in one block, as libtiff lays them out.
      const size_t size = sizeof(TIFFYCbCrToRGB) + 4 * 256 * sizeof(TIFFRGBValue) + 2 * 256 * sizeof(int) +
                          3 * 256 * sizeof(int32_t);
      ycbcrBlock.reset(new (std::nothrow) uint8_t[size]);
      if (!ycbcrBlock) return false;
      ycbcr = reinterpret_cast<TIFFYCbCrToRGB*>(ycbcrBlock.get());
      float* luma = nullptr;
      float* refBlackWhite = nullptr;
      TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRCOEFFICIENTS, &luma);
      TIFFGetFieldDefaulted(tif, TIFFTAG_REFERENCEBLACKWHITE, &refBlackWhite);
      return luma != nullptr && refBlackWhite != nullptr && TIFFYCbCrToRGBInit(ycbcr, luma, refBlackWhite) >= 0;
    }
    if (colour == Colour::Lab) {
      lab.reset(new (std::nothrow) TIFFCIELabToRGB);
      if (!lab) return false;
      float* whitePoint = nullptr;
      float d65[2] = {0.3127F, 0.3290F};
      if (!TIFFGetField(tif, TIFFTAG_WHITEPOINT, &whitePoint) || whitePoint == nullptr || whitePoint[1] == 0) {
        whitePoint = d65;
      }
      float refWhite[3];
      refWhite[1] = 100.0F;
      refWhite[0] = whitePoint[0] / whitePoint[1] * refWhite[1];
      refWhite[2] = (1.0F - whitePoint[0] - whitePoint[1]) / whitePoint[1] * refWhite[1];
      return TIFFCIELabToRGBInit(lab.get(), &kSrgbDisplay, refWhite) >= 0;
    }
    return true;
  }
};

// One page's samples as they are walked: the band reader and the raw colour samples of the pixel last gathered.
struct PixelSamples {
  const Layout& layout;
  BandReader& bands;
  uint64_t raw[4] = {0, 0, 0, 0};

  // Gathers the colour samples of pixel x of row r of the band read last.
  void Gather(uint32_t r, uint32_t x) {
    for (int c = 0; c < layout.channels; ++c) {
      const int plane = layout.separate ? c : 0;
      const uint64_t index = layout.separate ? x : static_cast<uint64_t>(x) * layout.samples + static_cast<uint64_t>(c);
      raw[c] = RawSample(bands.Row(plane, r), index, layout.bits);
    }
  }
};

// The page's DIB: 8 bits with a grey ramp or the file's colour map for indexed pages, 24 bits for the rest.
bool AllocatePageDib(const Layout& layout, bool indexed, const std::vector<RGBQUAD>& colourMap, Dib& dib,
                     std::string& reason) {
  if (!AllocateDib(dib, layout.width, layout.height, indexed ? 8 : 24)) {
    reason = FrameSizeReason(layout.width, layout.height, indexed ? 8 : 24, kMaxFrameBytes);
    return false;
  }
  if (layout.colour == Colour::Palette && indexed) {
    std::copy(colourMap.begin(), colourMap.end(), dib.palette.begin());
  } else if (indexed) {
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<BYTE>(i);
      dib.palette[static_cast<size_t>(i)] = RGBQUAD{v, v, v, 0};
    }
  }
  return true;
}

// Floating point pages are read twice: this first pass sets the scale to their range, 0 to 1 when every value
// lies there.
bool ScaleToFloatRange(PixelSamples& pixel, Scale& scale, std::string& reason) {
  const Layout& layout = pixel.layout;
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (uint32_t y = 0; y < layout.height; y += pixel.bands.BandHeight()) {
    if (!pixel.bands.Read(y, reason)) return false;
    const uint32_t rows = std::min(pixel.bands.BandHeight(), layout.height - y);
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t x = 0; x < layout.width; ++x) {
        pixel.Gather(r, x);
        for (int c = 0; c < layout.channels; ++c) {
          const double v = FloatSample(pixel.raw[c], layout.bits);
          if (!std::isfinite(v)) continue;
          low = std::min(low, v);
          high = std::max(high, v);
        }
      }
    }
  }
  if (low >= 0 && high <= 1) {
    low = 0;
    high = 1;
  } else if (!(high > low)) {
    low = std::isfinite(low) ? low - 1 : 0;
    high = std::isfinite(high) ? high : 1;
  }
  scale.low = low;
  scale.high = high;
  return true;
}

// The 8-bit index of a pixel of an indexed page: its grey level, or its colour map entry.
uint8_t IndexOf(const Layout& layout, const Scale& scale, const uint64_t raw[4]) {
  if (layout.colour == Colour::Palette) return static_cast<uint8_t>(raw[0]);
  const bool invert = layout.photometric == PHOTOMETRIC_MINISWHITE;
  return invert ? static_cast<uint8_t>(255 - scale.To8(raw[0])) : scale.To8(raw[0]);
}

// The 24-bit colour of a pixel of any other page.
void ColourOf(const Layout& layout, const Scale& scale, const Conversions& conversions,
              const std::vector<RGBQUAD>& colourMap, const uint64_t raw[4], uint32_t& red, uint32_t& green,
              uint32_t& blue) {
  switch (layout.colour) {
    case Colour::Grey:
      red = green = blue = IndexOf(layout, scale, raw);
      break;
    case Colour::Palette: {
      const RGBQUAD& entry = colourMap[static_cast<size_t>(raw[0])];
      red = entry.rgbRed;
      green = entry.rgbGreen;
      blue = entry.rgbBlue;
      break;
    }
    case Colour::Rgb:
      red = scale.To8(raw[0]);
      green = scale.To8(raw[1]);
      blue = scale.To8(raw[2]);
      break;
    case Colour::Cmyk: {
      // Ink on white paper: each colour is what its ink and the black ink leave of the paper.
      const uint32_t k = 255u - scale.To8(raw[3]);
      red = k * (255u - scale.To8(raw[0])) / 255u;
      green = k * (255u - scale.To8(raw[1])) / 255u;
      blue = k * (255u - scale.To8(raw[2])) / 255u;
      break;
    }
    case Colour::YCbCr:
      TIFFYCbCrtoRGB(conversions.ycbcr, scale.Top8(raw[0]), static_cast<int32_t>(scale.Top8(raw[1])),
                     static_cast<int32_t>(scale.Top8(raw[2])), &red, &green, &blue);
      break;
    case Colour::Lab: {
      // CIE L*a*b* stores a* and b* signed, ICC L*a*b* offset by half their range.
      const bool icc = layout.photometric == PHOTOMETRIC_ICCLAB;
      const int32_t a = icc ? static_cast<int32_t>(scale.Top8(raw[1])) - 128 : scale.Top8Signed(raw[1]);
      const int32_t b = icc ? static_cast<int32_t>(scale.Top8(raw[2])) - 128 : scale.Top8Signed(raw[2]);
      float X = 0, Y = 0, Z = 0;
      TIFFCIELabToXYZ(conversions.lab.get(), scale.Top8(raw[0]), a, b, &X, &Y, &Z);
      TIFFXYZToRGB(conversions.lab.get(), X, Y, Z, &red, &green, &blue);
      break;
    }
  }
}

}  // namespace

bool ColourMap(TIFF* tif, int bits, std::vector<RGBQUAD>& table) {
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  if (bits < 1 || bits > 16 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return false;
  const size_t entries = size_t{1} << bits;
  // Some writers store 8-bit values in the 16-bit map; when no entry exceeds 255 the map is taken as 8-bit.
  bool eightBit = true;
  for (size_t i = 0; i < entries && eightBit; ++i) eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
  const int shift = eightBit ? 0 : 8;
  table.resize(entries);
  for (size_t i = 0; i < entries; ++i) {
    table[i] = RGBQUAD{static_cast<BYTE>(blue[i] >> shift), static_cast<BYTE>(green[i] >> shift),
                       static_cast<BYTE>(red[i] >> shift), 0};
  }
  return true;
}

bool ReadSamples(TIFF* tif, bool flipV, Dib& out, std::string& reason) {
  Layout layout;
  if (!DescribePage(tif, layout, reason)) return false;
  std::vector<RGBQUAD> colourMap;
  if (layout.colour == Colour::Palette && !ColourMap(tif, layout.bits, colourMap)) {
    reason = "the palette page has no colour map";
    return false;
  }
  const bool indexed = (layout.colour == Colour::Grey || layout.colour == Colour::Palette) && layout.bits <= 8;
  Dib dib;
  if (!AllocatePageDib(layout, indexed, colourMap, dib, reason)) return false;
  Conversions conversions;
  if (!conversions.Init(tif, layout.colour)) {
    reason = "the page's colour conversion cannot be set up";
    return false;
  }
  BandReader bands;
  if (!bands.Init(tif, layout, reason)) return false;
  Scale scale{layout.bits, layout.format};
  PixelSamples pixel{layout, bands};
  if (layout.format == SAMPLEFORMAT_IEEEFP && !ScaleToFloatRange(pixel, scale, reason)) return false;

  for (uint32_t y = 0; y < layout.height; y += bands.BandHeight()) {
    if (!bands.Read(y, reason)) return false;
    const uint32_t rows = std::min(bands.BandHeight(), layout.height - y);
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t fileRow = y + r;
      uint8_t* dst = dib.TopRow(static_cast<int>(flipV ? layout.height - 1 - fileRow : fileRow));
      for (uint32_t x = 0; x < layout.width; ++x) {
        pixel.Gather(r, x);
        if (indexed) {
          dst[x] = IndexOf(layout, scale, pixel.raw);
          continue;
        }
        uint32_t red = 0, green = 0, blue = 0;
        ColourOf(layout, scale, conversions, colourMap, pixel.raw, red, green, blue);
        dst[3 * x] = static_cast<uint8_t>(blue);
        dst[3 * x + 1] = static_cast<uint8_t>(green);
        dst[3 * x + 2] = static_cast<uint8_t>(red);
      }
    }
  }
  out = std::move(dib);
  return true;
}

}  // namespace imaging::tiff
