#pragma once
// Numeric guards shared by the playback DC's source files: what may be handed to cairo.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "imaging/metafile/dc.h"

namespace imaging::metafile::geometry {

constexpr double kPi = 3.14159265358979323846;

inline bool Finite(const cairo_matrix_t& m) {
  return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) && std::isfinite(m.yy) &&
         std::isfinite(m.x0) && std::isfinite(m.y0);
}

// A matrix cairo accepts without entering its error state: finite, invertible and of sane magnitude.
inline bool UsableMatrix(const cairo_matrix_t& m) {
  if (!Finite(m)) return false;
  const double limit = 1e9;
  if (std::fabs(m.xx) > limit || std::fabs(m.yx) > limit || std::fabs(m.xy) > limit || std::fabs(m.yy) > limit ||
      std::fabs(m.x0) > limit || std::fabs(m.y0) > limit)
    return false;
  cairo_matrix_t copy = m;
  return cairo_matrix_invert(&copy) == CAIRO_STATUS_SUCCESS;
}

inline double Clamp(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

// The standard stock objects, indexed by the stock number.
}  // namespace imaging::metafile::geometry
