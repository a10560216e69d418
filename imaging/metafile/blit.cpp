// Blits of the playback DC: embedded bitmaps placed by the logical destination rectangle, and pattern blits.
#include <algorithm>
#include <cmath>
#include <utility>

#include "imaging/metafile/dc.h"
#include "imaging/metafile/geometry.h"

namespace imaging::metafile {

using geometry::Clamp;
using geometry::kPi;
using geometry::UsableMatrix;

// Draws the source rectangle of a bitmap into the logical rectangle (x, y, width, height). The
// area spent is the output bounding box of its four corners, and the raster operation picks the
// cairo operator plus an optional second fill pass.
void Dc::DrawBitmap(const BitmapDraw& bitmap, double x, double y, double width, double height, uint32_t rop,
                    double opacity) {
  if (inPath_ || !bitmap.surface || Exhausted()) return;
  // An empty source or destination has nothing to scale, and a zero size would divide by zero
  // below.
  if (bitmap.srcWidth == 0 || bitmap.srcHeight == 0 || width == 0 || height == 0) return;
  if (!std::isfinite(width) || !std::isfinite(height)) return;
  // Unit square of the source rectangle -> logical destination -> output.
  cairo_matrix_t placement;
  // Scales one source pixel to the destination size: a 100-pixel-wide source drawn 50 units wide
  // gets a factor of 0.5.
  cairo_matrix_init(&placement, width / bitmap.srcWidth, 0, 0, height / bitmap.srcHeight, x, y);
  cairo_matrix_t full;
  cairo_matrix_multiply(&full, &placement, &LogicalToOutput());
  if (!UsableMatrix(full)) return;
  PointD corners[4] = {{x, y}, {x + width, y}, {x, y + height}, {x + width, y + height}};
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (PointD& p : corners) {
    PointD o = ToOutput(p);
    x0 = std::min(x0, o.x), x1 = std::max(x1, o.x), y0 = std::min(y0, o.y), y1 = std::max(y1, o.y);
  }
  if (!SpendArea(x0, y0, x1, y1)) return;
  cairo_save(cr_);
  if (ApplyClip()) {
    cairo_set_matrix(cr_, &full);
    // Source point (srcX, srcY) lands on the destination origin, so the rectangle below is given
    // in source pixels.
    cairo_translate(cr_, -bitmap.srcX, -bitmap.srcY);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, bitmap.srcX, bitmap.srcY, bitmap.srcWidth, bitmap.srcHeight);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bitmap.surface.get());
    // PAD repeats the edge pixels beyond the surface, so filtering at the rectangle's border does
    // not blend in transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // The determinant is the area factor from source pixels to output: 100x100 source pixels drawn
    // onto 200x200 output pixels give 4, which selects nearest-neighbour sampling and keeps
    // enlarged pixels sharp.
    bool enlarging = std::fabs(full.xx * full.yy - full.xy * full.yx) > 1.0;
    cairo_pattern_set_filter(pattern, enlarging ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_set_source(cr_, pattern);
    cairo_pattern_destroy(pattern);
    switch (rop) {
      case SRCAND: cairo_set_operator(cr_, CAIRO_OPERATOR_MULTIPLY); break;
      case SRCPAINT: cairo_set_operator(cr_, CAIRO_OPERATOR_LIGHTEN); break;
      case SRCINVERT: cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE); break;
      default: cairo_set_operator(cr_, CAIRO_OPERATOR_OVER); break;
    }
    // Below full opacity, the clip limits the alpha paint to the rectangle. The outer path is
    // preserved for the ROP passes that follow.
    if (opacity >= 1) {
      cairo_fill_preserve(cr_);
    } else {
      cairo_save(cr_);
      cairo_clip_preserve(cr_);
      cairo_paint_with_alpha(cr_, std::clamp(opacity, 0.0, 1.0));
      cairo_restore(cr_);
    }
    // Inversion runs after the bitmap is drawn: a DIFFERENCE with white turns each channel c into
    // 1 - c.
    if (rop == NOTSRCCOPY || rop == NOTSRCERASE) {
      cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
      cairo_set_source_rgb(cr_, 1, 1, 1);
      cairo_fill_preserve(cr_);
    } else if (rop == MERGECOPY && state_.brush.style == BS_SOLID) {
      cairo_set_operator(cr_, CAIRO_OPERATOR_MULTIPLY);
      SetColor(Resolve(state_.brush.color));
      cairo_fill_preserve(cr_);
    }
    cairo_new_path(cr_);
  }
  cairo_restore(cr_);
}

// Fills the logical rectangle with the brush, its inverse, black or white, depending on the raster
// operation.
void Dc::PatBlt(double x, double y, double width, double height, uint32_t rop) {
  if (inPath_ || Exhausted()) return;
  std::vector<PointD> corners{{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
  Path path;
  AddPolyline(path, corners, 0, 4, true);
  if (!SpendPath(path)) return;
  cairo_save(cr_);
  if (ApplyClip()) {
    bool draw = true;
    switch (rop) {
      case PATCOPY: draw = SetBrushSource(state_.brush); break;
      case PATINVERT:
        draw = SetBrushSource(state_.brush);
        cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
        break;
      case DSTINVERT:
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
        break;
      case BLACKNESS: cairo_set_source_rgb(cr_, 0, 0, 0); break;
      case WHITENESS: cairo_set_source_rgb(cr_, 1, 1, 1); break;
      // Any other raster operation still spends the path but draws nothing.
      default: draw = false; break;
    }
    if (draw) {
      ReplayPath(path);
      cairo_fill(cr_);
    }
  }
  cairo_restore(cr_);
  // The current path is not part of the state cairo_save keeps, so restoring does not clear it.
  cairo_new_path(cr_);
}

namespace {

void AddStop(cairo_pattern_t* pattern, double offset, COLORREF c) {
  // A COLORREF holds red in its low byte, then green, then blue.
  cairo_pattern_add_color_stop_rgb(pattern, offset, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                   ((c >> 16) & 0xFF) / 255.0);
}

}  // namespace

void Dc::GradientRect(PointD a, PointD b, COLORREF colorA, COLORREF colorB, bool vertical) {
  if (inPath_ || Exhausted()) return;
  PointD oa = ToOutput(a), ob = ToOutput(b);
  if (!SpendArea(oa.x, oa.y, ob.x, ob.y)) return;
  cairo_save(cr_);
  if (ApplyClip()) {
    // The corners are already in output coordinates, so the gradient and the rectangle are built
    // without the logical transform.
    cairo_identity_matrix(cr_);
    cairo_pattern_t* pattern = vertical ? cairo_pattern_create_linear(0, oa.y, 0, ob.y)
                                        : cairo_pattern_create_linear(oa.x, 0, ob.x, 0);
    AddStop(pattern, 0, colorA);
    AddStop(pattern, 1, colorB);
    cairo_set_source(cr_, pattern);
    cairo_pattern_destroy(pattern);
    cairo_new_path(cr_);
    // The corners may come in any order, so the rectangle is normalised to a positive width and
    // height.
    cairo_rectangle(cr_, std::min(oa.x, ob.x), std::min(oa.y, ob.y), std::fabs(ob.x - oa.x), std::fabs(ob.y - oa.y));
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

void Dc::GradientTriangle(const PointD (&p)[3], const COLORREF (&colors)[3]) {
  if (inPath_ || Exhausted()) return;
  PointD o[3] = {ToOutput(p[0]), ToOutput(p[1]), ToOutput(p[2])};
  double x0 = std::min({o[0].x, o[1].x, o[2].x}), x1 = std::max({o[0].x, o[1].x, o[2].x});
  double y0 = std::min({o[0].y, o[1].y, o[2].y}), y1 = std::max({o[0].y, o[1].y, o[2].y});
  if (!SpendArea(x0, y0, x1, y1)) return;
  cairo_save(cr_);
  if (ApplyClip()) {
    cairo_identity_matrix(cr_);
    // A mesh patch with one corner repeated is a triangle shaded between its corners' colours.
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    cairo_mesh_pattern_begin_patch(mesh);
    cairo_mesh_pattern_move_to(mesh, o[0].x, o[0].y);
    cairo_mesh_pattern_line_to(mesh, o[1].x, o[1].y);
    cairo_mesh_pattern_line_to(mesh, o[2].x, o[2].y);
    for (unsigned i = 0; i < 3; ++i) {
      COLORREF c = colors[i];
      cairo_mesh_pattern_set_corner_color_rgb(mesh, i, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                              ((c >> 16) & 0xFF) / 255.0);
    }
    cairo_mesh_pattern_end_patch(mesh);
    cairo_set_source(cr_, mesh);
    cairo_pattern_destroy(mesh);
    cairo_new_path(cr_);
    // The mesh alone would paint only the patch, but this path also keeps the fill inside the
    // triangle, in output coordinates.
    cairo_move_to(cr_, o[0].x, o[0].y);
    cairo_line_to(cr_, o[1].x, o[1].y);
    cairo_line_to(cr_, o[2].x, o[2].y);
    cairo_close_path(cr_);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

}  // namespace imaging::metafile
