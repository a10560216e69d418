#pragma once
// Conversions from the resolution fields of image files to the dots per inch a FrameInfo holds. Shared by the
// decoders so every format rounds the same way.
#include <cmath>
#include <cstdint>

namespace imaging {

// The resolution a frame reports when its file gives 0 or less.
constexpr int32_t kDefaultDpi = 96;

// Truncation toward zero as the processor's float-to-int conversion does it: values outside the 32-bit range,
// and NaN, give INT32_MIN (which the default rule then turns into 96) instead of undefined behaviour.
inline int32_t TruncateToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// A resolution of 0 or below stands for "unknown" and becomes the default.
inline int32_t DpiOrDefault(int32_t dpi) { return dpi > 0 ? dpi : kDefaultDpi; }

// Pixels per metre to dots per inch, rounded half up, for BMP headers (signed 32-bit fields) and PNG pHYs
// chunks (unsigned 32-bit fields) alike: both formats round the same way. The factor is one unit in the last
// place above 0.0254, the value the inch-per-metre product has always been computed with for these files. A
// result of 0 or below (a value of 0, a negative one, or one under 20 pixels per metre) gives the default.
inline int32_t DpiFromPixelsPerMetre(int64_t pixelsPerMetre) {
  return DpiOrDefault(TruncateToInt32(std::floor(static_cast<double>(pixelsPerMetre) * 0.025400000000000002 + 0.5)));
}

// Dots per centimetre to dots per inch, rounded half up (JFIF density unit 2).
inline int32_t DpiFromDotsPerCentimetre(int64_t dotsPerCentimetre) {
  return DpiOrDefault(TruncateToInt32(std::floor(static_cast<double>(dotsPerCentimetre) * 2.54 + 0.5)));
}

// A PNG pHYs chunk: per metre (unit 1) converted, unit 0 (aspect ratio only) taken as it stands; a file
// without the chunk reads as 0, 0 with unit 0, which gives the default. Other units leave both values.
inline void ApplyPngResolution(uint32_t perUnitX, uint32_t perUnitY, int unit, int32_t& dpiX, int32_t& dpiY) {
  if (unit == 1) {
    dpiX = DpiFromPixelsPerMetre(perUnitX);
    dpiY = DpiFromPixelsPerMetre(perUnitY);
  } else if (unit == 0) {
    dpiX = DpiOrDefault(static_cast<int32_t>(perUnitX));
    dpiY = DpiOrDefault(static_cast<int32_t>(perUnitY));
  }
}

}  // namespace imaging
