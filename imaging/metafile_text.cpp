// Text output of the playback DC: the logical font sized through the current mapping, aligned by the DC's text
// alignment, with per-character advances when the record carries them.
#include <algorithm>
#include <cmath>

#include "imaging/metafile_dc.h"
#include "imaging/metafile_font.h"
#include "imaging/metafile_geometry.h"

namespace imaging::metafile {
namespace {

using geometry::kPi;

// Byte length of the UTF-8 sequence starting with lead byte c (the text was produced by our own encoders).
size_t Utf8Length(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c >> 5) == 0x6) return 2;
  if ((c >> 4) == 0xE) return 3;
  return 4;
}

}  // namespace

void Dc::TextOut(PointD reference, const std::string& text, const std::vector<double>& dx, uint32_t options,
                 const double* rect) {
  if (inPath_ || Exhausted()) return;
  const Font& font = state_.font;
  const cairo_matrix_t& m = LogicalToOutput();
  double scaleX = std::hypot(m.xx, m.yx);
  double scaleY = std::hypot(m.xy, m.yy);
  if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX <= 0 || scaleY <= 0) return;
  bool updateCp = (state_.textAlign & TA_UPDATECP) != 0;
  PointD origin = updateCp ? state_.current : reference;
  PointD at = ToOutput(origin);

  cairo_save(cr_);
  bool visible = ApplyClip();
  if (visible && rect != nullptr && (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0) {
    PointD a = ToOutput({rect[0], rect[1]}), b = ToOutput({rect[2], rect[3]});
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    if (options & ETO_OPAQUE) {
      SetColor(Resolve(state_.bkColor));
      SpendArea(a.x, a.y, b.x, b.y);
      cairo_fill_preserve(cr_);
    }
    if (options & ETO_CLIPPED) cairo_clip(cr_);
    cairo_new_path(cr_);
  }
  cairo_font_face_t* face = text.empty() || !visible ? nullptr : FindFontFace(font);
  if (face == nullptr) {
    cairo_restore(cr_);
    return;
  }
  cairo_identity_matrix(cr_);
  cairo_set_font_face(cr_, face);
  cairo_font_face_destroy(face);

  // Sizes in output pixels: a negative height is the em, a positive one the cell (ascent + descent).
  cairo_set_font_size(cr_, 1);
  cairo_font_extents_t unit;
  cairo_font_extents(cr_, &unit);
  double cellPerEm = unit.ascent + unit.descent > 0 ? unit.ascent + unit.descent : 1.2;
  double em;
  if (font.height < 0) em = -static_cast<double>(font.height) * scaleY;
  else if (font.height > 0) em = font.height * scaleY / cellPerEm;
  else em = 12 * std::sqrt(std::fabs(deviceToOutput_.xx * deviceToOutput_.yy));
  em = std::min(em, 2.0 * (widthPx_ + heightPx_));
  if (!(em >= 0.05)) {
    cairo_restore(cr_);
    return;
  }
  double emX = em;
  if (font.width > 0) {
    // lfWidth is the average character width; the face's own average comes from its lower-case letters.
    cairo_text_extents_t sample;
    cairo_text_extents(cr_, "abcdefghijklmnopqrstuvwxyz", &sample);
    double average = sample.x_advance / 26;
    if (average > 0) emX = std::min(font.width * scaleX / average, 4.0 * em);
  }
  cairo_matrix_t fontMatrix;
  cairo_matrix_init_scale(&fontMatrix, emX, em);
  cairo_set_font_matrix(cr_, &fontMatrix);
  cairo_font_extents_t extents;
  cairo_font_extents(cr_, &extents);

  // Advances along the baseline, output pixels.
  std::vector<std::pair<size_t, size_t>> chars;  // byte offset and length of each code point
  for (size_t i = 0; i < text.size();) {
    size_t n = std::min(Utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
    chars.emplace_back(i, n);
    i += n;
  }
  std::vector<double> advances;
  double total = 0;
  if (!dx.empty()) {
    for (size_t i = 0; i < chars.size(); ++i) {
      double a = i < dx.size() ? dx[i] * scaleX : 0;
      if (!std::isfinite(a)) a = 0;
      a = std::clamp(a, -kCoordinateLimit, kCoordinateLimit);
      advances.push_back(a);
      total += a;
    }
  } else {
    cairo_text_extents_t te;
    cairo_text_extents(cr_, text.c_str(), &te);
    total = te.x_advance + state_.textCharExtra * scaleX * static_cast<double>(chars.size());
  }
  if (!SpendArea(at.x - std::fabs(total) - em, at.y - 2 * em, at.x + std::fabs(total) + em, at.y + 2 * em) ||
      !Spend(chars.size() * 16)) {
    cairo_restore(cr_);
    return;
  }

  double offsetX = 0;
  switch (state_.textAlign & TA_HORIZONTAL_MASK) {
    case TA_RIGHT: offsetX = -total; break;
    case TA_CENTER: offsetX = -total / 2; break;
    default: break;
  }
  double offsetY = 0;
  switch (state_.textAlign & TA_VERTICAL_MASK) {
    case TA_BASELINE: break;
    case TA_BOTTOM: offsetY = -extents.descent; break;
    default: offsetY = extents.ascent; break;
  }

  // Escapement turns the baseline counter-clockwise as seen on the page.
  double angle = -font.escapement / 10.0 * kPi / 180;
  if (!std::isfinite(angle)) angle = 0;
  cairo_translate(cr_, at.x, at.y);
  cairo_rotate(cr_, angle);
  if (state_.bkMode == OPAQUE && (options & ETO_OPAQUE) == 0) {
    SetColor(Resolve(state_.bkColor));
    cairo_rectangle(cr_, offsetX, offsetY - extents.ascent, total, extents.ascent + extents.descent);
    cairo_fill(cr_);
  }
  COLORREF color = Resolve(state_.textColor);
  if (SetRopOperator(R2_COPYPEN, color)) SetColor(color);
  // Large glyphs are filled as outlines: a glyph image the size of the picture is memory spent for nothing.
  bool outlines = em > 256;
  auto show = [&](const char* utf8) {
    if (outlines) {
      cairo_text_path(cr_, utf8);
      cairo_fill(cr_);
    } else {
      cairo_show_text(cr_, utf8);
    }
  };
  if (advances.empty() && state_.textCharExtra == 0) {
    cairo_move_to(cr_, offsetX, offsetY);
    show(text.c_str());
  } else {
    double x = offsetX;
    double extra = state_.textCharExtra * scaleX;
    for (size_t i = 0; i < chars.size(); ++i) {
      std::string one = text.substr(chars[i].first, chars[i].second);
      cairo_move_to(cr_, x, offsetY);
      show(one.c_str());
      if (i < advances.size()) {
        x += advances[i];
      } else {
        cairo_text_extents_t te;
        cairo_text_extents(cr_, one.c_str(), &te);
        x += te.x_advance + extra;
      }
    }
  }
  double thickness = std::max(1.0, em / 18);
  if (font.underline) {
    cairo_rectangle(cr_, offsetX, offsetY + extents.descent / 2 - thickness / 2, total, thickness);
    cairo_fill(cr_);
  }
  if (font.strikeOut) {
    cairo_rectangle(cr_, offsetX, offsetY - extents.ascent * 0.3 - thickness / 2, total, thickness);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);

  if (updateCp) {
    // The current position moves by the advance, taken back to logical units along x.
    double logicalAdvance = total / scaleX;
    if (m.xx < 0) logicalAdvance = -logicalAdvance;
    if ((state_.textAlign & TA_HORIZONTAL_MASK) == 0) state_.current.x += logicalAdvance;
    else if ((state_.textAlign & TA_HORIZONTAL_MASK) == TA_RIGHT) state_.current.x -= logicalAdvance;
  }
}

}  // namespace imaging::metafile
