/*
 * Writes solid-colour PNG and TIFF test images with libpng and libtiff, runs the tessaly binary
 * with a test's arguments, and reads page parts of the resulting XPS package by their fixed part
 * names. PageCount and PageSizeOf both read pages through PageMarkup, so they see the same page
 * parts that a test's markup checks see.
 */
#include "tests/e2e/e2e_fixtures.h"

#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "tests/support/xps_check.h"

namespace e2e {

bool WritePng(const std::string& path, int width, int height, Colour colour, int dpi) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this point, where the structs and the file are
  // released and false is returned. It must be set before any libpng call below that can fail.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (dpi > 0) {
    // pHYs holds pixels per metre, so 300 dpi / 0.0254 = 11811.02, and the added 0.5 rounds it to
    // 11811 when truncated.
    const png_uint_32 perMetre = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
    png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  // Every row is the same colour, so one buffer is filled once and written height times.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[x * 3] = static_cast<png_byte>(colour.r);
    row[x * 3 + 1] = static_cast<png_byte>(colour.g);
    row[x * 3 + 2] = static_cast<png_byte>(colour.b);
  }
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

bool WriteTiff(const std::string& path, int width, int height, const std::vector<Colour>& pages, int dpi) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (const Colour& colour : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE);
    // All rows of a page go in one strip, and TIFFWriteDirectory closes each page as its own
    // directory so the next colour starts a new page.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<uint8_t>(colour.r);
      row[x * 3 + 1] = static_cast<uint8_t>(colour.g);
      row[x * 3 + 2] = static_cast<uint8_t>(colour.b);
    }
    for (int y = 0; y < height; ++y) {
      if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0) {
        TIFFClose(tiff);
        return false;
      }
    }
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  return true;
}

// The binary is argv[0] and no environment variables are passed here, so the run takes
// TESSALY_HOME from the test process's own environment.
testsupport::ProcessResult RunTessaly(const std::vector<std::string>& args, const std::string& workingDir) {
  std::vector<std::string> argv{testsupport::TessalyBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunProcess(argv, {}, workingDir);
}

std::string PageMarkup(const std::string& xpsPath, int page) {
  return testsupport::ReadXpsPart(xpsPath, "Documents/1/Pages/" + std::to_string(page) + ".fpage");
}

int PageCount(const std::string& xpsPath) {
  int pages = 0;
  while (!PageMarkup(xpsPath, pages + 1).empty()) ++pages;
  return pages;
}

PageSize PageSizeOf(const std::string& xpsPath, int page) {
  // Width must come before Height inside the FixedPage start tag; when the markup doesn't match,
  // both stay 0.
  static const std::regex kSize("<FixedPage[^>]*\\sWidth=\"([0-9.]+)\"[^>]*\\sHeight=\"([0-9.]+)\"");
  std::smatch match;
  std::string markup = PageMarkup(xpsPath, page);
  PageSize size;
  if (std::regex_search(markup, match, kSize)) {
    size.width = std::strtod(match[1].str().c_str(), nullptr);
    size.height = std::strtod(match[2].str().c_str(), nullptr);
  }
  return size;
}

}  // namespace e2e
