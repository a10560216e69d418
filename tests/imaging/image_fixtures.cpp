#include "tests/imaging/image_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace image_fixtures {

namespace {

uint16_t PaletteEntry(int i, int channel) {
  const int value = channel == 0 ? i : channel == 1 ? 255 - i : i / 2;
  return static_cast<uint16_t>(value * 257);
}

// One row of packed samples in the TIFF/PNG layout (most significant bits first).
std::vector<uint8_t> PackedRow(uint32_t width, int y, int samples, int bits) {
  std::vector<uint8_t> row((static_cast<size_t>(width) * samples * bits + 7) / 8, 0);
  size_t bit = 0;
  for (uint32_t x = 0; x < width; ++x) {
    for (int s = 0; s < samples; ++s) {
      const uint8_t v8 = Sample(static_cast<int>(x), y, s);
      if (bits == 16) {
        row[bit / 8] = v8;  // big-endian 16-bit in PNG; TIFF rows are converted below
        row[bit / 8 + 1] = v8;
      } else if (bits == 8) {
        row[bit / 8] = v8;
      } else {
        const unsigned value = v8 >> (8 - bits);
        row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (value << (8 - bits - bit % 8)));
      }
      bit += static_cast<size_t>(bits);
    }
  }
  return row;
}

}  // namespace

std::vector<uint8_t> TiffFile(const std::vector<TiffPage>& pages) {
  char path[] = "/tmp/tessaly-fixture-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  TIFF* tif = TIFFOpen(path, "w");
  if (tif == nullptr) return {};
  for (const TiffPage& page : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, page.orientation);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.rowsPerStrip == 0 ? page.height : page.rowsPerStrip);
    if (page.photometric == PHOTOMETRIC_YCBCR && page.compression == COMPRESSION_JPEG) {
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (page.samplesPerPixel == 2 || page.samplesPerPixel == 4) {
      if (page.photometric != PHOTOMETRIC_SEPARATED) {
        const uint16_t extra = page.extraSample;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
      }
    }
    if (page.xResolution) TIFFSetField(tif, TIFFTAG_XRESOLUTION, *page.xResolution);
    if (page.yResolution) TIFFSetField(tif, TIFFTAG_YRESOLUTION, *page.yResolution);
    if (page.resolutionUnit) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, *page.resolutionUnit);
    std::vector<uint16_t> map;
    if (page.photometric == PHOTOMETRIC_PALETTE) {
      const int entries = 1 << page.bitsPerSample;
      map.resize(static_cast<size_t>(entries) * 3);
      for (int i = 0; i < entries; ++i) {
        for (int c = 0; c < 3; ++c) map[static_cast<size_t>(c * entries + i)] = PaletteEntry(i, c);
      }
      TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
    }
    const int bits = page.bitsPerSample;
    for (uint32_t y = 0; y < page.height; ++y) {
      std::vector<uint8_t> row = PackedRow(page.width, static_cast<int>(y), page.samplesPerPixel, bits);
      if (bits == 16) {
        // Native byte order for TIFFWriteScanline.
        for (size_t i = 0; i + 1 < row.size(); i += 2) {
          const uint16_t v = static_cast<uint16_t>(row[i] * 257);
          std::memcpy(&row[i], &v, 2);
        }
      }
      if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
        TIFFClose(tif);
        return {};
      }
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path, "rb")) {
    unsigned char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  std::remove(path);
  return bytes;
}

namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void PngFlush(png_structp) {}

}  // namespace

std::vector<uint8_t> PngFile(const PngSpec& spec) {
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &bytes, PngWrite, PngFlush);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  if (spec.colourType == PNG_COLOR_TYPE_PALETTE) {
    const int entries = 1 << spec.bitDepth;
    for (int i = 0; i < entries; ++i) {
      palette[i] = png_color{static_cast<png_byte>(PaletteEntry(i, 0) >> 8),
                             static_cast<png_byte>(PaletteEntry(i, 1) >> 8),
                             static_cast<png_byte>(PaletteEntry(i, 2) >> 8)};
    }
    png_set_PLTE(png, info, palette, entries);
  }
  if (spec.phys) png_set_pHYs(png, info, spec.phys->x, spec.phys->y, spec.phys->unit);
  if (!spec.paletteAlpha.empty()) {
    png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
  } else if (!spec.transparentColour.empty()) {
    png_color_16 colour{};
    colour.gray = spec.transparentColour[0];
    if (spec.transparentColour.size() == 3) {
      colour.red = spec.transparentColour[0];
      colour.green = spec.transparentColour[1];
      colour.blue = spec.transparentColour[2];
    }
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_bytep> pointers;
  for (uint32_t y = 0; y < spec.height; ++y) {
    if (spec.samples.empty()) {
      rows.push_back(PackedRow(spec.width, static_cast<int>(y), channels, spec.bitDepth));
    } else {
      const size_t rowBytes = static_cast<size_t>(spec.width) * static_cast<size_t>(channels);
      const auto first = spec.samples.begin() + static_cast<std::ptrdiff_t>(rowBytes * y);
      rows.emplace_back(first, first + static_cast<std::ptrdiff_t>(rowBytes));
    }
  }
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

namespace {

void Put16(std::vector<uint8_t>& v, unsigned x) {
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// An APP1 payload: "Exif\0\0", a little-endian TIFF header and IFD0 with the resolution tags.
std::vector<uint8_t> ExifBlock(const ExifResolution& r) {
  std::vector<uint8_t> v = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  Put32(v, 8);
  const unsigned entries = r.unit ? 3 : 2;
  Put16(v, entries);
  const uint32_t values = 8 + 2 + entries * 12 + 4;  // offset of the rationals, from the TIFF header
  Put16(v, 0x011A);
  Put16(v, 5);
  Put32(v, 1);
  Put32(v, values);
  Put16(v, 0x011B);
  Put16(v, 5);
  Put32(v, 1);
  Put32(v, values + 8);
  if (r.unit) {
    Put16(v, 0x0128);
    Put16(v, 3);
    Put32(v, 1);
    Put16(v, *r.unit);
    Put16(v, 0);
  }
  Put32(v, 0);
  Put32(v, r.xNumerator);
  Put32(v, r.xDenominator);
  Put32(v, r.yNumerator);
  Put32(v, r.yDenominator);
  return v;
}

}  // namespace

std::vector<uint8_t> JpegFile(const JpegSpec& spec) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = spec.width;
  cinfo.image_height = spec.height;
  cinfo.input_components = spec.components;
  cinfo.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  cinfo.write_JFIF_header = spec.jfif ? TRUE : FALSE;
  cinfo.write_Adobe_marker = spec.components == 4 ? TRUE : FALSE;
  cinfo.density_unit = spec.densityUnit;
  cinfo.X_density = spec.xDensity;
  cinfo.Y_density = spec.yDensity;
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  if (spec.exif) {
    const std::vector<uint8_t> exif = ExifBlock(*spec.exif);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  std::vector<uint8_t> row(static_cast<size_t>(spec.width) * spec.components, spec.fill);
  while (cinfo.next_scanline < cinfo.image_height) {
    if (spec.pattern) row = PackedRow(spec.width, static_cast<int>(cinfo.next_scanline), spec.components, 8);
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&cinfo, &pointer, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return bytes;
}

namespace {

void PutTable(std::vector<uint8_t>& v, const std::vector<GifColour>& table) {
  for (const GifColour& c : table) {
    v.push_back(c.red);
    v.push_back(c.green);
    v.push_back(c.blue);
  }
}

int TableBits(size_t entries) {
  int bits = 1;
  while ((size_t{1} << bits) < entries) ++bits;
  return bits;
}

// Image data where every pixel is a literal code preceded by a clear code, so the code table never grows
// and the code width stays fixed.
void PutImageData(std::vector<uint8_t>& v, const std::vector<uint8_t>& indices, int minCodeSize) {
  v.push_back(static_cast<uint8_t>(minCodeSize));
  const unsigned clear = 1u << minCodeSize;
  const int width = minCodeSize + 1;
  std::vector<uint8_t> packed;
  uint32_t accumulator = 0;
  int filled = 0;
  auto emit = [&](unsigned code) {
    accumulator |= code << filled;
    filled += width;
    while (filled >= 8) {
      packed.push_back(static_cast<uint8_t>(accumulator & 0xFF));
      accumulator >>= 8;
      filled -= 8;
    }
  };
  for (uint8_t index : indices) {
    emit(clear);
    emit(index);
  }
  emit(clear + 1);
  if (filled > 0) packed.push_back(static_cast<uint8_t>(accumulator & 0xFF));
  for (size_t i = 0; i < packed.size(); i += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - i);
    v.push_back(static_cast<uint8_t>(n));
    v.insert(v.end(), packed.begin() + static_cast<long>(i), packed.begin() + static_cast<long>(i + n));
  }
  v.push_back(0);
}

}  // namespace

std::vector<uint8_t> GifFile(const GifSpec& spec) {
  std::vector<uint8_t> v = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(v, static_cast<unsigned>(spec.width));
  Put16(v, static_cast<unsigned>(spec.height));
  const bool global = !spec.globalTable.empty();
  v.push_back(static_cast<uint8_t>(global ? 0x80 | (TableBits(spec.globalTable.size()) - 1) : 0));
  v.push_back(static_cast<uint8_t>(spec.background));
  v.push_back(0);
  PutTable(v, spec.globalTable);
  for (const GifImage& image : spec.images) {
    v.insert(v.end(), {0x21, 0xF9, 4});
    v.push_back(static_cast<uint8_t>((image.disposal << 2) | (image.transparent >= 0 ? 1 : 0)));
    Put16(v, 10);
    v.push_back(static_cast<uint8_t>(image.transparent >= 0 ? image.transparent : 0));
    v.push_back(0);
    v.push_back(0x2C);
    Put16(v, static_cast<unsigned>(image.left));
    Put16(v, static_cast<unsigned>(image.top));
    Put16(v, static_cast<unsigned>(image.width));
    Put16(v, static_cast<unsigned>(image.height));
    const bool local = !image.localTable.empty();
    v.push_back(static_cast<uint8_t>(local ? 0x80 | (TableBits(image.localTable.size()) - 1) : 0));
    PutTable(v, image.localTable);
    const size_t entries = local ? image.localTable.size() : std::max<size_t>(spec.globalTable.size(), 4);
    PutImageData(v, image.indices, std::max(2, TableBits(entries)));
  }
  v.push_back(0x3B);
  return v;
}

std::vector<uint8_t> HasselbladDngOverflowingModel() {
  struct Entry {
    uint16_t tag;
    uint16_t type;  // 1 byte, 2 ASCII, 3 short, 4 long
    uint32_t count;
    std::vector<uint8_t> value;  // little-endian, as stored
  };
  const auto text = [](const std::string& s) { return std::vector<uint8_t>(s.c_str(), s.c_str() + s.size() + 1); };
  const auto le = [](uint32_t v, int bytes) {
    std::vector<uint8_t> out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
  };
  constexpr uint32_t kPixelBytes = 64;
  std::vector<Entry> entries = {
      {254, 4, 1, le(0, 4)},         {256, 4, 1, le(5568, 4)},     {257, 4, 1, le(3648, 4)},
      {258, 3, 1, le(8, 4)},         {259, 3, 1, le(1, 4)},        {262, 3, 1, le(32803, 4)},  // CFA
      {271, 2, 0, text("Hasselblad")}, {272, 2, 0, text("X")},     {273, 4, 1, {}},  // strip offset, below
      {277, 3, 1, le(1, 4)},         {278, 4, 1, le(3648, 4)},     {279, 4, 1, le(5568 * 3648, 4)},
      {33421, 3, 2, {2, 0, 2, 0}},   {33422, 1, 4, {0, 1, 1, 2}},  {50706, 1, 4, {1, 4, 0, 0}},  // DNG 1.4
      {50708, 2, 0, text(std::string(63, 'A'))},  // unique camera model
  };
  const uint32_t dataAt = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  std::vector<uint8_t> directory;
  std::vector<uint8_t> outside;
  Put16(directory, static_cast<uint16_t>(entries.size()));
  size_t stripField = 0;
  for (Entry& entry : entries) {
    if (entry.type == 2) entry.count = static_cast<uint32_t>(entry.value.size());
    Put16(directory, entry.tag);
    Put16(directory, entry.type);
    Put32(directory, entry.count);
    if (entry.tag == 273) stripField = directory.size();
    if (entry.value.size() <= 4) {
      entry.value.resize(4, 0);
      directory.insert(directory.end(), entry.value.begin(), entry.value.end());
    } else {
      Put32(directory, dataAt + static_cast<uint32_t>(outside.size()));
      outside.insert(outside.end(), entry.value.begin(), entry.value.end());
      if (outside.size() % 2 != 0) outside.push_back(0);
    }
  }
  Put32(directory, 0);  // no next directory
  const uint32_t stripAt = dataAt + static_cast<uint32_t>(outside.size());
  for (int i = 0; i < 4; ++i) directory[stripField + i] = static_cast<uint8_t>(stripAt >> (8 * i));
  std::vector<uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  file.insert(file.end(), directory.begin(), directory.end());
  file.insert(file.end(), outside.begin(), outside.end());
  file.resize(file.size() + kPixelBytes, 0);
  return file;
}

}  // namespace image_fixtures
