#include "xps/ocr_text_layer.h"

#include <algorithm>

#include "options/utf8.h"

namespace xps {

gdi::Matrix PixelsToDots(const gdi::Matrix& placement, int width, int height) {
  gdi::Matrix m = placement;
  m.m11 /= width;
  m.m12 /= width;
  m.m21 /= height;
  m.m22 /= height;
  return m;
}

std::vector<gdi::GlyphRun> MakeOcrGlyphRuns(const OcrPage& page, const gdi::Matrix& pixelsToDots,
                                            const fonts::FontFace& face) {
  std::vector<gdi::GlyphRun> runs;
  const fonts::FontMetrics& metrics = face.metrics();
  const double cellEms = static_cast<double>(std::max(1, metrics.CellHeight())) / std::max(1, metrics.unitsPerEm);
  for (const OcrLine& line : page.lines) {
    const double emSize = std::max(1, line.box.Height()) / cellEms;
    for (const OcrWord& word : line.words) {
      const std::u32string chars = options::DecodeUtf8(word.text);
      if (chars.empty() || word.box.Width() <= 0) continue;
      gdi::GlyphRun run;
      run.fontPath = face.path();
      run.faceIndex = face.faceIndex();
      run.emSize = emSize;
      run.text = word.text;
      run.argb = 0x00000000;  // fully transparent: found, selected and copied, never seen
      run.origin.x = word.box.left;
      run.origin.y = line.baselineY0 + line.baselineSlope * word.box.left;
      double natural = 0;
      for (char32_t c : chars) {
        const uint16_t glyph = face.GlyphIndex(c);
        run.glyphIndices.push_back(glyph);
        run.advances.push_back(face.AdvanceUnits(glyph) * emSize / std::max(1, metrics.unitsPerEm));
        natural += run.advances.back();
      }
      // The word is stretched to its box by the run's matrix, not by its advances: glyphs spaced wider than
      // the font spaces them read as separate words to a text extractor.
      const double width = word.box.Width();
      const double stretch = natural > 0 ? width / natural : 1;
      if (natural <= 0) {
        for (double& advance : run.advances) advance = width / static_cast<double>(chars.size());
      }
      const gdi::Matrix& p = pixelsToDots;
      const double shift = run.origin.x * (1 - stretch);  // keeps the word's left edge where it is
      run.deviceMatrix = gdi::Matrix{stretch * p.m11, stretch * p.m12, p.m21, p.m22, shift * p.m11 + p.dx,
                                     shift * p.m12 + p.dy};
      runs.push_back(std::move(run));
    }
  }
  return runs;
}

}  // namespace xps
