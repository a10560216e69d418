#pragma once
// Where and how large a page's image is drawn, and how large a paper a page gets when it is sized to its
// image. Pure arithmetic, kept apart from printing so it can be checked case by case.
#include <cstdint>

namespace render {

// Resolution actually used for a page: a file that states none (0 or less, as some PCX files do) is
// taken as 300 dots per inch on that axis.
int32_t EffectiveResolution(int32_t dotsPerInch);

struct PaperMm {
  int32_t width = 0;
  int32_t height = 0;
};

// The paper of a page sized to its image, in whole millimetres: pixels / dpi * 25.4, truncated. The factor
// is the single-precision 25.4 the converter has always used, so 3000 pixels at 254 dpi give 299 mm.
// Resolutions must already be effective (at least 1).
PaperMm PagePaperSize(int32_t pixelWidth, int32_t pixelHeight, int32_t resolutionX, int32_t resolutionY);

struct Placement {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;  // device units; may be 0 (nothing drawn) or negative (mirrored)
  int32_t height = 0;
};

// The drawn rectangle of a page's image on a physical page of pageWidth x pageHeight device units.
// imageWidth/imageHeight: both 0 fit the image to the whole page keeping its aspect ratio, both -1 fill
// the page, both -2 draw one device unit per pixel; any other pair is used as it stands. The top-left
// corner is always (imageLeft, imageTop): the image is never centred, so an offset can push a fitted
// image past the page edge.
Placement PlacePageImage(int32_t imageLeft, int32_t imageTop, int32_t imageWidth, int32_t imageHeight,
                         int32_t pixelWidth, int32_t pixelHeight, int32_t pageWidth, int32_t pageHeight);

}  // namespace render
