#pragma once
// Image files and runs of the tessaly binary for the end-to-end tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/xps_render.h"

namespace e2e {

struct Colour {
  int r = 0, g = 0, b = 0;
};

// A solid-colour RGB PNG; dpi 0 writes no resolution.
bool WritePng(const std::string& path, int width, int height, Colour colour, int dpi);
// A TIFF with one solid-colour RGB page per colour, each stating dpi.
bool WriteTiff(const std::string& path, int width, int height, const std::vector<Colour>& pages, int dpi);

// Runs tessaly in workingDir (empty: the current directory) with TESSALY_HOME as the test set it.
testsupport::ProcessResult RunTessaly(const std::vector<std::string>& args, const std::string& workingDir = "");

// The page parts of a package, in page order.
int PageCount(const std::string& xpsPath);
struct PageSize {
  double width = 0, height = 0;  // XPS units (1/96 inch)
};
PageSize PageSizeOf(const std::string& xpsPath, int page);
// The markup of a page.
std::string PageMarkup(const std::string& xpsPath, int page);

// Renders page `page` with both readers at dpi and hands each picture to check.
template <typename Check>
void ForBothReaders(const std::string& xps, int page, int dpi, Check check) {
  for (testsupport::XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    testsupport::RenderedPage rendered = testsupport::RenderXpsPage(xps, page, dpi, reader);
    ASSERT_TRUE(rendered.ok) << rendered.error;
    check(rendered);
  }
}

// 1/96-inch units for a length in millimetres or inches.
inline double FromMm(double mm) { return mm / 25.4 * 96.0; }
inline double FromInches(double inches) { return inches * 96.0; }

}  // namespace e2e
