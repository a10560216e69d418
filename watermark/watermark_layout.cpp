/*
 * Holds the placement arithmetic the drawing code calls: normalising a record, turning angles and
 * colours into drawing values, building page rectangles, searching for a font height, and working
 * out the rotation and image geometry. The functions keep no state. FitCellHeight reaches GDI only
 * through the measure callback it is given, and it rewrites the caller's face buffer when it falls
 * back to Times New Roman. Differences of 32-bit coordinates and limits are computed in 64 bits
 * and clamped where they could overflow.
 */
#include "watermark/watermark_layout.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace watermark {

namespace {
constexpr char kFallbackFace[] = "Times New Roman";
constexpr int64_t kLargestFitHeight = 1 << 20;  // keeps the bound's arithmetic far from overflow
}  // namespace

void NormaliseWatermark(WatermarkSpec& spec) {
  if (spec.font.lfHeight == 0) spec.autoFit = 1;
  if (spec.font.lfWeight == 1) spec.font.lfWeight = FW_BOLD;
  if (spec.color == kColorNotGiven) spec.color = 0;
  // Both kWatermarkNotGiven (-1) and values such as 150 fall here and become 50.
  if (spec.opacity < 0 || spec.opacity > 100) spec.opacity = 50;
  spec.font.lfEscapement = 0;
  spec.font.lfOrientation = 0;
  // sizeof includes the terminator, so 16 bytes are copied, well within LF_FACESIZE.
  if (spec.font.lfFaceName[0] == '\0') std::memcpy(spec.font.lfFaceName, kFallbackFace, sizeof kFallbackFace);
}

int32_t ResolvedAngle(int32_t placement, int32_t angle) {
  if (angle != kWatermarkNotGiven) return angle;
  switch (placement) {
    case WatermarkPlacement::Normal:
      return 45;
    case WatermarkPlacement::Header:
    case WatermarkPlacement::Footer:
      return 0;
    default:
      // Image and unknown placements keep -1 here; for images, ImageAngle later turns it into 0.
      return angle;
  }
}

// Integer division truncates: 33 gives 8415 / 100 = 84.
BYTE AlphaFromOpacity(int32_t opacityPercent) { return static_cast<BYTE>(opacityPercent * 255 / 100); }

uint32_t BlendedArgb(COLORREF color, int32_t opacityPercent) {
  uint32_t alpha = AlphaFromOpacity(opacityPercent);
  uint32_t red = color & 0xFF;
  uint32_t green = (color >> 8) & 0xFF;
  uint32_t blue = (color >> 16) & 0xFF;
  // COLORREF keeps red in its low byte, so the bytes are reordered: 0x000080FF (red FF, green 80)
  // at 100 percent gives 0xFFFF8000.
  return alpha << 24 | red << 16 | green << 8 | blue;
}

PageCorners PhysicalPageCorners(POINT physicalSize, POINT printingOffset) {
  // Example: size (5100, 6600) with offset (150, 150) gives the corners (-150, -150) and (4950,
  // 6450).
  return {{-printingOffset.x, -printingOffset.y},
          {physicalSize.x - printingOffset.x, physicalSize.y - printingOffset.y}};
}

RECT OffsetPageRect(RECT page, int32_t offsetX, int32_t offsetY) {
  page.left += offsetX;
  page.top += offsetY;
  return page;
}

POINT RectCentre(const RECT& rect) {
  // In 64 bits: a rectangle spanning the whole 32-bit range must not overflow its width.
  int64_t cx = rect.left + (static_cast<int64_t>(rect.right) - rect.left) / 2;
  int64_t cy = rect.top + (static_cast<int64_t>(rect.bottom) - rect.top) / 2;
  return {static_cast<LONG>(cx), static_cast<LONG>(cy)};
}

int32_t ShorterSide(const RECT& rect) {
  int64_t width = static_cast<int64_t>(rect.right) - rect.left;
  int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
  int64_t side = width < height ? width : height;
  return static_cast<int32_t>(std::clamp<int64_t>(side, INT32_MIN, INT32_MAX));
}

int32_t FitHeightBound(int32_t limit) {
  int64_t bound = static_cast<int64_t>(limit) * kFitBoundFactor;
  // Example: a limit of 600 gives 4800. A limit of 0 or less still allows one step (10), and very
  // large limits stop at 1 << 20.
  return static_cast<int32_t>(std::clamp<int64_t>(bound, kFitHeightStep, kLargestFitHeight));
}

int32_t FitCellHeight(int32_t limit, char* faceName, const MeasureAtHeight& measure) {
  auto useFallbackFace = [faceName] {
    std::memcpy(faceName, kFallbackFace, sizeof kFallbackFace);
  };
  const int32_t bound = FitHeightBound(limit);
  SIZE previous{0, 0};
  int32_t height = kFitHeightStep;
  while (height <= bound) {
    // Rechecked on each pass because useFallbackFace may have rewritten faceName; the comparison
    // ignores case.
    bool fallback = strcasecmp(faceName, kFallbackFace) == 0;
    std::optional<SIZE> extent = measure(height, faceName);
    if (!extent) {
      if (fallback) break;  // nothing left to try: keep the last height that worked
      useFallbackFace();
      continue;
    }
    // If the fallback face is already in use, an unchanged extent does not update previous, and
    // the height simply advances.
    if (extent->cx == previous.cx && extent->cy == previous.cy) {
      // The text did not grow with the height: this face cannot be fitted, try the fallback one.
      if (!fallback) {
        useFallbackFace();
        continue;
      }
    } else {
      previous = *extent;
      // Stops at the first height whose width reaches the limit, and the subtraction below drops
      // that height. Example: with limit 500 and widths 120, 240, 360, 480 and 600 at heights 10
      // to 50, the result is 40.
      if (extent->cx >= limit) break;
    }
    height += kFitHeightStep;
  }
  // After a failed fallback measurement, this is the last height that worked. When the loop runs
  // past the bound, it is the last height tried, even if that text was narrower than the limit.
  return height - kFitHeightStep;
}

LONG PointsToLogicalHeight(int32_t points, int32_t dotsPerInch) {
  // -MulDiv(points, dpi, 72): the exact quotient rounded half away from zero, negated. A quotient beyond the
  // int range is MulDiv's failure value -1, so the height is 1, as the drawing has always asked GDI for.
  int64_t product = static_cast<int64_t>(points) * dotsPerInch;
  // Adding half of 72 before truncating rounds halves away from zero. Example: 12 points at 600
  // dpi gives 7200 / 72 = 100, so -100; 1 point at 100 dpi gives (100 + 36) / 72 = 1, so -1.
  int64_t quotient = (product >= 0 ? product + 36 : product - 36) / 72;
  if (quotient > INT32_MAX || quotient < INT32_MIN) return 1;
  return static_cast<LONG>(-quotient);
}

Matrix2D RotatedTextMatrix(int32_t angleDegrees, float boxWidth, float boxHeight, POINT centre) {
  double theta = angleDegrees * kRadiansPerDegree;
  double c = std::cos(theta);
  double s = std::sin(theta);
  // dx and dy bring the rotated box centre (W/2, H/2) onto centre. Example: angle 0, W 200, H 50
  // and centre (1000, 800) give dx 900 and dy 775.
  double dx = centre.x - (boxWidth * c + boxHeight * s) / 2;
  double dy = centre.y + (boxWidth * s - boxHeight * c) / 2;
  return {static_cast<float>(c), static_cast<float>(-s), static_cast<float>(s),
          static_cast<float>(c), static_cast<float>(dx), static_cast<float>(dy)};
}

int32_t ImageAngle(int32_t angle) { return angle == -1 ? 0 : angle; }

ImagePlacement PlaceImageWatermark(int32_t offsetX, int32_t offsetY, int32_t width, int32_t height) {
  float x = static_cast<float>(offsetX);
  float y = static_cast<float>(offsetY);
  float w = static_cast<float>(width);
  float h = static_cast<float>(height);
  // Example: (100, 200, 400, 300) is turned about (300, 350).
  return {x, y, w, h, x + w / 2, y + h / 2};
}

}  // namespace watermark
