#include "render/page_layout.h"

namespace render {

int32_t EffectiveResolution(int32_t dotsPerInch) { return dotsPerInch < 1 ? 300 : dotsPerInch; }

PaperMm PagePaperSize(int32_t pixelWidth, int32_t pixelHeight, int32_t resolutionX, int32_t resolutionY) {
  const double mmPerInch = static_cast<double>(25.4f);  // 25.399999618530273
  PaperMm paper;
  paper.width = static_cast<int32_t>(static_cast<double>(pixelWidth) / resolutionX * mmPerInch);
  paper.height = static_cast<int32_t>(static_cast<double>(pixelHeight) / resolutionY * mmPerInch);
  return paper;
}

Placement PlacePageImage(int32_t imageLeft, int32_t imageTop, int32_t imageWidth, int32_t imageHeight,
                         int32_t pixelWidth, int32_t pixelHeight, int32_t pageWidth, int32_t pageHeight) {
  Placement place{imageLeft, imageTop, imageWidth, imageHeight};
  if (imageWidth == 0 && imageHeight == 0) {
    if (pixelWidth <= 0 || pixelHeight <= 0) return place;  // nothing loaded: draw nothing
    // The vertical ratio is held in single precision, which is why 3 x 7 pixels on a 7016-unit page come
    // out one unit short; existing output depends on that, so it stays.
    const double rx = static_cast<double>(pageWidth) / pixelWidth;
    const double ry = static_cast<double>(static_cast<float>(static_cast<double>(pageHeight) / pixelHeight));
    const double scale = rx < ry ? rx : ry;
    place.width = static_cast<int32_t>(pixelWidth * scale);
    place.height = static_cast<int32_t>(pixelHeight * scale);
  } else if (imageWidth == -1 && imageHeight == -1) {
    place.width = pageWidth;
    place.height = pageHeight;
  } else if (imageWidth == -2 && imageHeight == -2) {
    place.width = pixelWidth;
    place.height = pixelHeight;
  }
  return place;
}

}  // namespace render
