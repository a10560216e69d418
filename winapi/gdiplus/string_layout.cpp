/*
 * Lays a string out in lines from the face's design advances scaled to the em size. LayOutString
 * walks the text once, adding each code point's glyph and advance to the current line. It ends a
 * line at each line feed and, when wrapping, splits the line at its last space once BoxWidthOfLine
 * of the trimmed width exceeds the layout width. Each line then gets its pen origin and baseline,
 * and the bounds take the widest line's box width and the line count times the line spacing.
 */
#include "winapi/gdiplus/string_layout.h"

#include <algorithm>
#include <cmath>

#include "fonts/font_size.h"

namespace gdiplus {
namespace {

double TrimmedWidth(const std::u32string& chars, const std::vector<double>& advances) {
  size_t end = chars.size();
  while (end > 0 && chars[end - 1] == U' ') --end;
  double width = 0;
  for (size_t i = 0; i < end; ++i) width += advances[i];
  return width;
}

}  // namespace

// Adds em/6 of padding on each side. If the nearest float lies below the exact sum, the next float
// up is taken, so the box never falls short of the text.
REAL BoxWidthOfLine(double lineWidth, double emSize) {
  const double exact = lineWidth + 2 * (emSize / 6.0);
  REAL width = static_cast<REAL>(exact);
  if (static_cast<double>(width) < exact) width = std::nextafter(width, HUGE_VALF);
  return width;
}

StringLayout LayOutString(const fonts::FontFace& face, double emSize, std::u32string_view text, const RectF& layout,
                          bool wrap) {
  StringLayout out;
  const fonts::FontMetrics& m = face.metrics();
  const double padding = emSize / 6.0;
  const double lineHeight = fonts::Scale(m.LineSpacing(), m, emSize);
  const double ascent = fonts::Scale(m.winAscent, m, emSize);
  const bool wrapping = wrap && layout.Width > 0;

  LaidOutLine current;
  auto finish = [&]() {
    current.width = TrimmedWidth(current.chars, current.advances);
    out.lines.push_back(std::move(current));
    current = LaidOutLine();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    // Every code point is counted, line breaks included; a code point above 0xFFFF counts as two
    // UTF-16 units.
    out.codepointsFitted += c >= 0x10000 ? 2 : 1;
    // A CR directly before an LF is dropped so that CRLF ends a single line; a lone CR is laid out
    // as a glyph.
    if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') continue;
    if (c == U'\n') {
      finish();
      continue;
    }
    const uint16_t glyph = face.GlyphIndex(c);
    const double advance = fonts::Scale(face.AdvanceUnits(glyph), m, emSize);
    current.chars.push_back(c);
    current.glyphs.push_back(glyph);
    current.advances.push_back(advance);
    if (wrapping && c != U' ' && BoxWidthOfLine(TrimmedWidth(current.chars, current.advances), emSize) > layout.Width) {
      // Break after the last space, if the line has one before this word.
      size_t space = current.chars.find_last_of(U' ');
      // The space must come after a non-space, so leading spaces never leave an empty line, and a
      // word with no earlier space stays on its line, overflowing the width. Example: "ab cd"
      // found too wide at d splits into "ab " and "cd".
      if (space != std::u32string::npos && current.chars.find_first_not_of(U' ') < space) {
        LaidOutLine rest;
        rest.chars = current.chars.substr(space + 1);
        rest.glyphs.assign(current.glyphs.begin() + static_cast<std::ptrdiff_t>(space + 1), current.glyphs.end());
        rest.advances.assign(current.advances.begin() + static_cast<std::ptrdiff_t>(space + 1), current.advances.end());
        current.chars.resize(space + 1);
        current.glyphs.resize(space + 1);
        current.advances.resize(space + 1);
        finish();
        current = std::move(rest);
      }
    }
  }
  // An empty last line is added after a final line feed, so "a\n" gives two lines.
  if (!current.chars.empty() || out.lines.empty() || (!text.empty() && text.back() == U'\n')) finish();
  // Empty text has no lines, so the bounds keep a zero width and height.
  if (text.empty()) out.lines.clear();

  double widest = 0;
  for (size_t i = 0; i < out.lines.size(); ++i) {
    LaidOutLine& line = out.lines[i];
    line.originX = layout.X + padding;
    line.baselineY = layout.Y + static_cast<double>(i) * lineHeight + ascent;
    widest = std::max(widest, line.width);
  }
  out.bounds.X = layout.X;
  out.bounds.Y = layout.Y;
  if (!out.lines.empty()) {
    out.bounds.Width = BoxWidthOfLine(widest, emSize);
    out.bounds.Height = static_cast<REAL>(static_cast<double>(out.lines.size()) * lineHeight);
  }
  return out;
}

}  // namespace gdiplus
