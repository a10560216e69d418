#pragma once
// Renders an XPS page with the independent readers and gives the pixels. Both readers exit 0 on page errors,
// so a render fails on a non-zero exit, on any line either reader writes to standard error (except MuPDF's
// note that it was built without ICC support), or on a missing PNG.
// Usage:
//   testsupport::RenderedPage page = testsupport::RenderXpsPage(xps, 1, 96, testsupport::XpsReader::MuPdf);
//   ASSERT_TRUE(page.ok) << page.error;
//   EXPECT_EQ(page.At(10, 10), testsupport::Rgb(255, 0, 0));
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum class XpsReader { MuPdf, Gxps };
inline constexpr XpsReader kXpsReaders[] = {XpsReader::MuPdf, XpsReader::Gxps};
const char* ReaderName(XpsReader reader);  // "mutool" / "xpstopng"

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  Rgb() = default;
  Rgb(int red, int green, int blue)
      : r(static_cast<uint8_t>(red)), g(static_cast<uint8_t>(green)), b(static_cast<uint8_t>(blue)) {}
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& out, const Rgb& c);
// Every channel within tolerance.
bool Near(const Rgb& a, const Rgb& b, int tolerance);

struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive; empty when right <= left
  bool Empty() const { return right <= left || bottom <= top; }
};

struct RenderedPage {
  bool ok = false;
  std::string error;  // why the render failed: exit code, the reader's error lines, no image
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3, top row first
  Rgb At(int x, int y) const;
  // Bounding box of the pixels within tolerance of colour.
  PixelRect BoundsOf(const Rgb& colour, int tolerance) const;
  // Bounding box of the pixels that are not white (within tolerance).
  PixelRect InkBounds(int tolerance = 8) const;
};

// Renders 1-based page `page` at dpi dots per inch. With exactPixels MuPDF draws without anti-aliasing, which
// also stops it smoothing scaled images, so an image's pixels keep their exact colours (libgxps keeps them
// anyway). workDir (optional) keeps the PNG; a temporary directory is used and removed otherwise.
RenderedPage RenderXpsPage(const std::string& xpsPath, int page, int dpi, XpsReader reader,
                           bool exactPixels = false, const std::string& workDir = "");

// Loads an 8-bit RGB(A) PNG file into a RenderedPage (alpha composed over white); ok false when it cannot.
RenderedPage LoadPng(const std::string& path);

}  // namespace testsupport
