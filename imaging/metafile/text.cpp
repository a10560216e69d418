// Text output of the playback DC: the logical font sized through the current mapping, aligned by the DC's text
// alignment, with per-character advances when the record carries them.
#include <algorithm>
#include <cmath>

#include "fonts/font_size.h"
#include "imaging/metafile/dc.h"
#include "imaging/metafile/font.h"
#include "imaging/metafile/geometry.h"

namespace imaging::metafile {
namespace {

using geometry::kPi;

// A zero lfHeight is twelve points at the resolution drawn to, as the GDI of the printer path realises it.
constexpr double kDefaultEmPoints = 12;

// Shows glyphs[begin, end), all of one face, at their pen positions; large glyphs are filled as outlines, as a
// glyph image the size of the picture is memory spent for nothing.
// `turn` turns each glyph about its origin against the baseline, in radians.
void ShowRun(cairo_t* cr, const RealizedFont& font, double turn, const std::vector<TextGlyph>& glyphs,
             const std::vector<double>& x, double y, size_t begin, size_t end) {
  cairo_font_face_t* face = CairoFace(glyphs[begin].face);
  if (face == nullptr) return;
  cairo_set_font_face(cr, face);
  cairo_font_face_destroy(face);
  cairo_matrix_t fontMatrix;
  cairo_matrix_init_rotate(&fontMatrix, turn);
  cairo_matrix_scale(&fontMatrix, font.em * font.widthScale, font.em);
  cairo_set_font_matrix(cr, &fontMatrix);
  std::vector<cairo_glyph_t> run;
  for (size_t i = begin; i < end; ++i) run.push_back({glyphs[i].glyph, x[i], y});
  if (font.em > 256) {
    cairo_new_path(cr);
    cairo_glyph_path(cr, run.data(), static_cast<int>(run.size()));
    cairo_fill(cr);
  } else {
    cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
  }
}

}  // namespace

void Dc::TextOut(PointD reference, const std::u32string& text, const std::vector<double>& dx, uint32_t options,
                 const double* rect, bool advanced) {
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
  RealizedFont realized;
  double outputPerInch = 25.4 * unitsPerMmY_ * std::fabs(deviceToOutput_.yy);
  double defaultEm = kDefaultEmPoints / 72 * outputPerInch;
  if (text.empty() || !visible || !RealizeFont(font, scaleX, scaleY, defaultEm, realized)) {
    cairo_restore(cr_);
    return;
  }
  // A font far larger than the picture or stretched without measure draws nothing more of use; it is bounded
  // so glyph rendering stays cheap.
  double limit = 2.0 * (widthPx_ + heightPx_);
  if (realized.em > limit) {
    double k = limit / realized.em;
    realized.em *= k;
    realized.ascent *= k;
    realized.descent *= k;
  }
  // The advanced mode stretches text with the world transform; the compatible mode keeps the face's shape.
  if (advanced && font.width == 0) realized.widthScale = scaleX / scaleY;
  realized.widthScale = std::min(realized.widthScale, 64.0);
  const double em = realized.em;
  if (!(em >= 0.05) || !(realized.widthScale > 0)) {
    cairo_restore(cr_);
    return;
  }
  if (!Spend(text.size() * 16)) {
    cairo_restore(cr_);
    return;
  }
  std::vector<TextGlyph> glyphs = LayOutText(realized, text);

  // Pen positions along the baseline, output pixels: the record's advances when it has them, else the glyphs'
  // own with the DC's character spacing.
  std::vector<double> x(glyphs.size());
  double total = 0;
  double extra = state_.textCharExtra * scaleX;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    x[i] = total;
    double a = dx.empty() ? glyphs[i].advance + extra : (i < dx.size() ? dx[i] * scaleX : 0);
    if (!std::isfinite(a)) a = 0;
    total += std::clamp(a, -kCoordinateLimit, kCoordinateLimit);
  }
  if (!SpendArea(at.x - std::fabs(total) - em, at.y - 2 * em, at.x + std::fabs(total) + em, at.y + 2 * em)) {
    cairo_restore(cr_);
    return;
  }

  double offsetX = 0;
  switch (state_.textAlign & TA_HORIZONTAL_MASK) {
    case TA_RIGHT: offsetX = -total; break;
    case TA_CENTER: offsetX = -total / 2; break;
    default: break;
  }
  for (double& p : x) p += offsetX;
  double baseline = 0;
  switch (state_.textAlign & TA_VERTICAL_MASK) {
    case TA_BASELINE: break;
    case TA_BOTTOM: baseline = -realized.descent; break;
    default: baseline = realized.ascent; break;
  }

  // Escapement turns the baseline counter-clockwise as seen on the page; the glyphs turn with it, except in the
  // advanced mode, where they turn by the orientation, and the world transform's own turn comes on top (a
  // mirroring transform leaves text unturned and unmirrored).
  auto toRadians = [](int32_t tenths) { return -tenths / 10.0 * kPi / 180; };
  double worldAngle = advanced && m.xx * m.yy - m.xy * m.yx > 0 ? std::atan2(m.yx, m.xx) : 0;
  double angle = worldAngle + toRadians(font.escapement);
  double turn = advanced ? toRadians(font.orientation) - toRadians(font.escapement) : 0;
  cairo_identity_matrix(cr_);
  cairo_translate(cr_, at.x, at.y);
  cairo_rotate(cr_, angle);
  if (state_.bkMode == OPAQUE && (options & ETO_OPAQUE) == 0) {
    SetColor(Resolve(state_.bkColor));
    cairo_rectangle(cr_, offsetX, baseline - realized.ascent, total, realized.ascent + realized.descent);
    cairo_fill(cr_);
  }
  COLORREF color = Resolve(state_.textColor);
  if (SetRopOperator(R2_COPYPEN, color)) SetColor(color);
  cairo_font_options_t* fontOptions = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr_, fontOptions);
  cairo_font_options_destroy(fontOptions);
  for (size_t begin = 0; begin < glyphs.size();) {
    size_t end = begin + 1;
    while (end < glyphs.size() && glyphs[end].face.face == glyphs[begin].face.face &&
           glyphs[end].face.simulateBold == glyphs[begin].face.simulateBold &&
           glyphs[end].face.simulateItalic == glyphs[begin].face.simulateItalic)
      ++end;
    ShowRun(cr_, realized, turn, glyphs, x, baseline, begin, end);
    begin = end;
  }
  // Underline and strikeout where the face puts them, never thinner than a pixel.
  const fonts::FontMetrics& fm = realized.match.face->metrics();
  auto stroke = [&](int topUnits, int thicknessUnits) {
    double thickness = std::max(1.0, fonts::Scale(thicknessUnits, fm, em));
    cairo_rectangle(cr_, offsetX, baseline - fonts::Scale(topUnits, fm, em), total, thickness);
    cairo_fill(cr_);
  };
  if (font.underline) stroke(fm.underlinePosition, fm.underlineThickness);
  if (font.strikeOut) stroke(fm.strikeoutPosition, fm.strikeoutSize);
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
