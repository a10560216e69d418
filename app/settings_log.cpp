/*
 * Writes the settings the command line produced as a debug listing, one line per field or field
 * group, each passed to LogDebug together with the settings, which decides from them whether
 * anything is printed.
 */
#include "app/settings_log.h"

#include "app/log_debug.h"

void LogRunSettings(const RunSettings& s) {
  const WatermarkSpec& w = s.watermark;
  LogDebug(s, "inputPath = '%s'\n", s.inputPath);
  LogDebug(s, "outputPath = '%s'\n", s.outputPath);
  LogDebug(s, "printerName = '%s'\n", s.printerName);
  LogDebug(s, "paper = '%s'\n", s.paper);
  // The four placement values share one line; the debug flag gets no line of its own, since the
  // listing is written only when it is set.
  LogDebug(s, "imageLeft = %d, imageTop = %d, imageWidth = %d, imageHeight = %d\n", s.imageLeft, s.imageTop,
           s.imageWidth, s.imageHeight);
  LogDebug(s, "getPageCount = %d\n", s.getPageCount);
  LogDebug(s, "watermarkFile = '%s'\n", s.watermarkFile);
  LogDebug(s, "watermark.text = '%s', placement = %d\n", w.text, w.placement);
  LogDebug(s, "watermark.font: face = '%s', height = %d, width = %d, weight = %d, italic = %d, underline = %d, "
              "strikeout = %d\n",
           w.font.lfFaceName, w.font.lfHeight, w.font.lfWidth, w.font.lfWeight, w.font.lfItalic,
           w.font.lfUnderline, w.font.lfStrikeOut);
  // The colour is shown twice: as its stored value in eight hex digits, and as the text it was
  // read from.
  LogDebug(s, "watermark.opacity = %d, angle = %d, color = 0x%08X ('%s'), offsetX = %d, offsetY = %d\n", w.opacity,
           w.angle, w.color, w.colorText, w.offsetX, w.offsetY);
}
