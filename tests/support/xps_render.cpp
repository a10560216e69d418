/*
 * Renders one XPS page by running one of two external readers, then checks what the reader
 * printed, and loads the PNG it wrote into a packed RGB buffer through libpng's simplified API.
 * RenderXpsPage picks the output file name per reader and calls LoadPng. The RenderedPage methods
 * then read pixels and find bounding boxes of a colour or of non-white ink.
 */
#include "tests/support/xps_render.h"

#include <png.h>
#include <unistd.h>

#include <ostream>
#include <sstream>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

// Lines a reader writes that say nothing about the document.
bool IsHarmless(const std::string& line) {
  return line.empty() || line.find("ICC support is not available") != std::string::npos;
}

// Joins the lines that are not harmless, each ending in a newline; an empty result means the
// reader reported nothing.
std::string ErrorLines(const std::string& err) {
  std::istringstream in(err);
  std::string line, bad;
  while (std::getline(in, line)) {
    if (!IsHarmless(line)) bad += line + "\n";
  }
  return bad;
}

}  // namespace

const char* ReaderName(XpsReader reader) { return reader == XpsReader::MuPdf ? "mutool" : "xpstopng"; }

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")";
}

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Rgb RenderedPage::At(int x, int y) const {
  // Outside the page, black (all channels 0) comes back rather than an error.
  if (x < 0 || y < 0 || x >= width || y >= height) return Rgb();
  // Row-major, three bytes per pixel: for width 10, pixel (2,1) starts at (1*10+2)*3 = 36.
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return Rgb(rgb[i], rgb[i + 1], rgb[i + 2]);
}

PixelRect RenderedPage::BoundsOf(const Rgb& colour, int tolerance) const {
  // Starts inverted so the first match sets all four edges; with no match, right stays 0 <= left
  // and the empty rect comes back.
  PixelRect r{width, height, 0, 0};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (Near(At(x, y), colour, tolerance)) {
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        // Exclusive edges: a match at x=5 makes right at least 6.
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
      }
    }
  }
  if (r.right <= r.left) return PixelRect{};
  return r;
}

PixelRect RenderedPage::InkBounds(int tolerance) const {
  PixelRect r{width, height, 0, 0};
  const Rgb white(255, 255, 255);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!Near(At(x, y), white, tolerance)) {
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
      }
    }
  }
  if (r.right <= r.left) return PixelRect{};
  return r;
}

RenderedPage LoadPng(const std::string& path) {
  RenderedPage page;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    page.error = "cannot read " + path + ": " + image.message;
    return page;
  }
  // The format is set before PNG_IMAGE_SIZE, so the buffer is sized for 3 bytes per pixel.
  image.format = PNG_FORMAT_RGB;
  page.width = static_cast<int>(image.width);
  page.height = static_cast<int>(image.height);
  page.rgb.resize(PNG_IMAGE_SIZE(image));
  png_color white{255, 255, 255};
  // Row stride 0 means tightly packed rows; any alpha is composed over the white background.
  if (!png_image_finish_read(&image, &white, page.rgb.data(), 0, nullptr)) {
    page.error = "cannot decode " + path + ": " + image.message;
    png_image_free(&image);
    return page;
  }
  page.ok = true;
  return page;
}

RenderedPage RenderXpsPage(const std::string& xpsPath, int page, int dpi, XpsReader reader, bool exactPixels,
                           const std::string& workDir) {
  TempDir temp;
  // A TempDir is made even when workDir is given; it is only used when workDir is empty.
  const std::string dir = workDir.empty() ? temp.path() : workDir;
  const std::string number = std::to_string(page);
  std::string png;
  ProcessResult run;
  if (reader == XpsReader::MuPdf) {
    png = dir + "/mutool-" + number + ".png";
    std::vector<std::string> argv = {"mutool", "draw", "-q", "-r", std::to_string(dpi), "-F", "png", "-o", png};
    // Sets MuPDF's anti-aliasing level to zero.
    if (exactPixels) argv.insert(argv.end(), {"-A", "0"});
    argv.insert(argv.end(), {xpsPath, number});
    run = RunProcess(argv);
  } else {
    const std::string prefix = dir + "/xpstopng";
    run = RunProcess({"xpstopng", "-r", std::to_string(dpi), "-f", number, "-l", number, xpsPath, prefix});
    // xpstopng pads the page number to the width of the document's page count.
    for (std::string padded = number; padded.size() < 7; padded = "0" + padded) {
      png = prefix + "-" + padded + ".png";
      if (access(png.c_str(), F_OK) == 0) break;
    }
  }
  // Both streams are checked, since both readers exit 0 on page errors.
  const std::string bad = ErrorLines(run.err) + ErrorLines(run.out);
  if (run.exitCode != 0 || !bad.empty()) {
    RenderedPage failed;
    failed.error = std::string(ReaderName(reader)) + " exit " + std::to_string(run.exitCode) + ": " + bad;
    return failed;
  }
  RenderedPage result = LoadPng(png);
  if (!result.ok) result.error = std::string(ReaderName(reader)) + " wrote no page: " + result.error;
  return result;
}

}  // namespace testsupport
