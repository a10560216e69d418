/*
 * Checks the GDI sizing arithmetic against one set of Times-like metrics: EmHeight turns an
 * lfHeight into an em height, WidthScale sets a horizontal scale against the average character
 * width, and CellAt and ScaledAdvance round scaled metrics to whole units.
 */
#include "fonts/font_size.h"

#include <gtest/gtest.h>

namespace fonts {
namespace {

// Values are in 2048-unit font units; win and hhea agree, so the cell is 1825 + 443 = 2268 units.
FontMetrics TimesLike() {
  FontMetrics m;
  m.unitsPerEm = 2048;
  m.winAscent = 1825;
  m.winDescent = 443;
  m.hheaAscender = 1825;
  m.hheaDescender = 443;
  m.hheaLineGap = 87;
  m.avgCharWidth = 821;
  return m;
}

// A positive lfHeight names the cell: 2268 gives em 2048, and 100 gives 100 * 2048 / 2268 = 90.3,
// rounded to 90.
TEST(FontSize, EmHeightFollowsGdiHeightRules) {
  // name, lfHeight, default em, expected em
  struct Case {
    const char* name;
    int64_t lfHeight;
    int defaultEm;
    int em;
  };
  const Case kCases[] = {
      {"negative is the em height", -1667, 100, 1667},
      {"positive is the cell height", 2268, 100, 2048},
      {"positive rounds to nearest", 100, 50, 90},
      {"zero takes the default", 0, 100, 100},
      {"tiny cell height is at least 1", 1, 100, 1},
      {"huge negative is clamped", -5000000000LL, 100, kMaxEmHeight},
      {"huge positive is clamped", 5000000000LL, 100, kMaxEmHeight},
  };
  const FontMetrics m = TimesLike();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EmHeight(m, c.lfHeight, c.defaultEm), c.em);
  }
}

TEST(FontSize, WidthScaleIsAgainstTheAverageCharacterWidth) {
  const FontMetrics m = TimesLike();
  EXPECT_DOUBLE_EQ(WidthScale(m, 2048, 0), 1.0);
  EXPECT_DOUBLE_EQ(WidthScale(m, 2048, 821), 1.0);
  EXPECT_DOUBLE_EQ(WidthScale(m, 2048, 1642), 2.0);
  EXPECT_DOUBLE_EQ(WidthScale(m, 2048, -1642), 2.0);
  EXPECT_NEAR(WidthScale(m, 1000, 50), 50.0 / 401.0, 1e-12);  // 821 * 1000 / 2048 = 400.9 -> 401
}

TEST(FontSize, CellAndAdvancesAreWholeUnits) {
  const FontMetrics m = TimesLike();
  const CellMetrics c = CellAt(m, 1667);
  EXPECT_EQ(c.ascent, 1485);   // 1825 * 1667 / 2048 = 1485.47
  EXPECT_EQ(c.descent, 361);   // 360.6
  EXPECT_EQ(c.height, 1846);
  // The hhea line gap scales as 87 * 1667 / 2048 = 70.8, rounded to 71.
  EXPECT_EQ(c.externalLeading, 71);
  EXPECT_EQ(ScaledAdvance(1479, m, 1667, 1.0), 1204);  // 1203.8
  EXPECT_EQ(ScaledAdvance(1479, m, 1667, 0.5), 602);
}

}  // namespace
}  // namespace fonts
