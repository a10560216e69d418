/*
 * Applies GDI's logical-font size rules to a face's metrics. Every conversion goes through Scale,
 * which multiplies font units by the em height over unitsPerEm, with a unitsPerEm below 1 treated
 * as 1. For a positive lfHeight the em is derived from the cell: with lfHeight 100, unitsPerEm
 * 2048 and cell height 2400, the em is 100 × 2048 / 2400 ≈ 85.33.
 */
#include "fonts/font_size.h"

#include <algorithm>
#include <cmath>

namespace fonts {

// A positive height is capped at four times kMaxEmHeight before conversion, and the rounded em is
// then clamped to 1..kMaxEmHeight, so a zero defaultEm still yields 1.
int EmHeight(const FontMetrics& m, int64_t lfHeight, int defaultEm) {
  int64_t em;
  if (lfHeight < 0) {
    em = -lfHeight;
  } else if (lfHeight > 0) {
    em = std::llround(EmForHeight(m, static_cast<double>(std::min<int64_t>(lfHeight, kMaxEmHeight * 4LL)), 0));
  } else {
    em = defaultEm;
  }
  return static_cast<int>(std::clamp<int64_t>(em, 1, kMaxEmHeight));
}

double EmForHeight(const FontMetrics& m, double lfHeight, double defaultEm) {
  if (lfHeight < 0) return -lfHeight;
  if (lfHeight > 0) return lfHeight * std::max(1, m.unitsPerEm) / std::max(1, m.CellHeight());
  return defaultEm;
}

double AverageCharWidth(const FontMetrics& m, double emHeight) {
  return Scale(std::max(1, m.avgCharWidth), m, emHeight);
}

double WidthScale(const FontMetrics& m, int emHeight, int64_t lfWidth) {
  if (lfWidth == 0) return 1.0;
  const double width = static_cast<double>(lfWidth < 0 ? -lfWidth : lfWidth);
  // The average is rounded to a whole unit and kept at least 1: lfWidth 10 against an average of
  // 8.4, rounded to 8, gives a scale of 1.25.
  const double average = std::max(1.0, std::round(AverageCharWidth(m, emHeight)));
  return std::min(width, static_cast<double>(kMaxEmHeight)) / average;
}

CellMetrics CellAt(const FontMetrics& m, int emHeight) {
  CellMetrics c;
  c.ascent = static_cast<int>(std::lround(Scale(m.winAscent, m, emHeight)));
  c.descent = static_cast<int>(std::lround(Scale(m.winDescent, m, emHeight)));
  c.height = c.ascent + c.descent;
  c.externalLeading = static_cast<int>(std::lround(Scale(m.ExternalLeading(), m, emHeight)));
  return c;
}

int ScaledAdvance(int advanceUnits, const FontMetrics& m, int emHeight, double widthScale) {
  return static_cast<int>(std::lround(Scale(advanceUnits, m, emHeight) * widthScale));
}

double Scale(int units, const FontMetrics& m, double emHeight) {
  return static_cast<double>(units) * emHeight / std::max(1, m.unitsPerEm);
}

}  // namespace fonts
