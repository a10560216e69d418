/*
 * Carries the GDI drawing state for metafile playback onto a cairo context: an object table, a
 * stack of saved states, the mapping from logical coordinates to output pixels, and the calls that
 * fill and stroke paths. All drawing is charged to a work budget: Spend adds units, and callers
 * stop once Exhausted reports the budget used up. Setters of origins, extents, map mode and world
 * transform only clear mappingValid_, and LogicalToOutput rebuilds the cached matrix the next time
 * it is needed. Drawing saves the cairo state, applies the clip, sets operator and source from the
 * raster operation and the brush or pen, replays the path in output pixels, then restores. While a
 * path is open, Emit appends figures to path_ instead of drawing them.
 */
#include "imaging/metafile/dc.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "imaging/metafile/geometry.h"

namespace imaging::metafile {

using geometry::Clamp;
using geometry::Finite;
using geometry::UsableMatrix;

namespace {

Object StockObject(uint32_t index) {
  switch (index) {
    // The stock objects are copied by value, so selecting one never refers to the object table;
    // indices with no case here become monostate and select nothing.
    case 0: return Brush{BS_SOLID, 0xFFFFFF, 0, nullptr};
    case 1: return Brush{BS_SOLID, 0xC0C0C0, 0, nullptr};
    case 2: return Brush{BS_SOLID, 0x808080, 0, nullptr};
    case 3: return Brush{BS_SOLID, 0x404040, 0, nullptr};
    case 4: return Brush{BS_SOLID, 0x000000, 0, nullptr};
    case 5: return Brush{BS_NULL, 0, 0, nullptr};
    case 6: return Pen{PS_SOLID, 0, 0xFFFFFF, {}};
    case 7: return Pen{PS_SOLID, 0, 0x000000, {}};
    case 8: return Pen{PS_NULL, 0, 0, {}};
    case 10: case 11: case 16: {
      Font f;
      f.faceName = "Courier New";
      return f;
    }
    case 12: case 13: case 14: case 17: {
      Font f;
      f.faceName = "Arial";
      return f;
    }
    default: return std::monostate{};
  }
}

}  // namespace

SurfaceRef AdoptSurface(cairo_surface_t* surface) {
  return SurfaceRef(surface, [](cairo_surface_t* s) { cairo_surface_destroy(s); });
}

RegionRef AdoptRegion(cairo_region_t* region) {
  return RegionRef(region, [](cairo_region_t* r) { cairo_region_destroy(r); });
}

void SetPathToRegion(cairo_t* cr, const cairo_region_t* region) {
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  int count = cairo_region_num_rectangles(region);
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
}

// A non-positive resolution falls back to 96 units per inch, about 3.78 per millimetre.
Dc::Dc(cairo_t* cr, int widthPx, int heightPx, const cairo_matrix_t& deviceToOutput, double deviceUnitsPerMmX,
       double deviceUnitsPerMmY, uint64_t workBudget)
    : cr_(cr),
      widthPx_(widthPx),
      heightPx_(heightPx),
      deviceToOutput_(deviceToOutput),
      unitsPerMmX_(deviceUnitsPerMmX > 0 ? deviceUnitsPerMmX : 96 / 25.4),
      unitsPerMmY_(deviceUnitsPerMmY > 0 ? deviceUnitsPerMmY : 96 / 25.4),
      workBudget_(workBudget) {
  Font defaultFont;
  defaultFont.faceName = "Arial";
  state_.font = defaultFont;
}

Dc::~Dc() = default;

bool Dc::Spend(uint64_t units) {
  // Work keeps adding up even after the budget is spent, so once Exhausted is true every later
  // Spend also fails.
  work_ += units;
  return !Exhausted();
}

// Resizing empties every slot, and the table never holds more than kMaxObjects entries.
void Dc::ResizeObjectTable(size_t count) { objects_.assign(std::min(count, kMaxObjects), std::monostate{}); }

bool Dc::CreateObject(Object object) {
  // A new object takes the lowest empty slot; when none is free the object is dropped and the
  // table does not grow.
  for (auto& slot : objects_) {
    if (std::holds_alternative<std::monostate>(slot)) {
      slot = std::move(object);
      return true;
    }
  }
  return false;
}

bool Dc::CreateObjectAt(size_t index, Object object) {
  if (index >= kMaxObjects) return false;
  // Creating at an index grows the table up to kMaxObjects and replaces whatever that slot held.
  if (index >= objects_.size()) objects_.resize(index + 1);
  objects_[index] = std::move(object);
  return true;
}

const Object* Dc::ObjectAt(size_t index) const { return index < objects_.size() ? &objects_[index] : nullptr; }

void Dc::SelectObject(size_t index) {
  const Object* object = ObjectAt(index);
  if (object == nullptr) return;
  // Pens, brushes and fonts are copied into the state, so deleting the slot later does not change
  // what is selected.
  if (const Pen* pen = std::get_if<Pen>(object)) state_.pen = *pen;
  else if (const Brush* brush = std::get_if<Brush>(object)) state_.brush = *brush;
  else if (const Font* font = std::get_if<Font>(object)) state_.font = *font;
  else if (const Palette* palette = std::get_if<Palette>(object)) {
    // The palette is copied into its own shared object, and that copy is charged one unit per
    // entry.
    if (Spend(palette->entries.size())) state_.palette = std::make_shared<Palette>(*palette);
  }
  else if (const RegionRef* region = std::get_if<RegionRef>(object)) SelectClipRegion(*region, RGN_COPY);
}

void Dc::SelectStockObject(uint32_t stockIndex) {
  Object stock = StockObject(stockIndex);
  if (const Pen* pen = std::get_if<Pen>(&stock)) state_.pen = *pen;
  else if (const Brush* brush = std::get_if<Brush>(&stock)) state_.brush = *brush;
  else if (const Font* font = std::get_if<Font>(&stock)) state_.font = *font;
  else if (stockIndex == 15) state_.palette.reset();
}

void Dc::DeleteObject(size_t index) {
  if (index < objects_.size()) objects_[index] = std::monostate{};
}

bool Dc::ReserveBitmapBytes(uint64_t bytes) {
  constexpr uint64_t kMaxObjectBitmapBytes = 64ull << 20;
  // Subtracting from the limit instead of adding to the total keeps the test free of overflow,
  // since bitmapBytes_ never exceeds the 64 MiB limit.
  if (bytes > kMaxObjectBitmapBytes - bitmapBytes_) return false;
  bitmapBytes_ += bytes;
  return true;
}

void Dc::SaveDc() {
  // Saves beyond kMaxSaveDepth are ignored.
  if (saved_.size() >= kMaxSaveDepth) return;
  saved_.push_back(state_);
}

void Dc::RestoreDc(int32_t which) {
  size_t target;
  if (which < 0) {
    // Widening to int64 before negating keeps INT32_MIN from overflowing. A negative value counts
    // back from the newest save: with three saved states, -1 gives target 2.
    uint64_t back = static_cast<uint64_t>(-static_cast<int64_t>(which));
    if (back > saved_.size()) return;
    target = saved_.size() - static_cast<size_t>(back);
  } else if (which > 0) {
    if (static_cast<uint64_t>(which) > saved_.size()) return;
    // A positive value is 1-based from the oldest save: 1 restores saved_[0] and drops every saved
    // state.
    target = static_cast<size_t>(which) - 1;
  } else {
    return;
  }
  state_ = std::move(saved_[target]);
  saved_.resize(target);
  mappingValid_ = false;
}

void Dc::SetMapMode(int mode) {
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
  // A fixed mode sets the extents to its own scale, and a later switch to MM_ISOTROPIC or MM_ANISOTROPIC
  // starts from them, as GDI does.
  double mmPerUnit = 0;
  switch (mode) {
    case MM_LOMETRIC: mmPerUnit = 0.1; break;
    case MM_HIMETRIC: mmPerUnit = 0.01; break;
    case MM_LOENGLISH: mmPerUnit = 0.254; break;
    case MM_HIENGLISH: mmPerUnit = 0.0254; break;
    case MM_TWIPS: mmPerUnit = 25.4 / 1440; break;
    default: break;
  }
  if (mmPerUnit > 0) {
    state_.windowExt = {1, 1};
    // The y extent is negative, so these fixed modes have y increasing upward. Example:
    // MM_LOMETRIC at 96 DPI gives a viewport extent of about (0.378, -0.378).
    state_.viewportExt = {mmPerUnit * unitsPerMmX_, -mmPerUnit * unitsPerMmY_};
  }
  state_.mapMode = mode;
  mappingValid_ = false;
}

void Dc::SetWindowOrg(double x, double y) {
  state_.windowOrg = {x, y};
  mappingValid_ = false;
}

void Dc::SetWindowExt(double x, double y) {
  if (x == 0 || y == 0) return;  // GDI refuses a zero extent
  // Extents can only be set in the two scalable modes; elsewhere the call is ignored.
  if (state_.mapMode != MM_ISOTROPIC && state_.mapMode != MM_ANISOTROPIC) return;
  state_.windowExt = {x, y};
  mappingValid_ = false;
}

void Dc::SetViewportOrg(double x, double y) {
  state_.viewportOrg = {x, y};
  mappingValid_ = false;
}

void Dc::SetViewportExt(double x, double y) {
  if (x == 0 || y == 0) return;
  if (state_.mapMode != MM_ISOTROPIC && state_.mapMode != MM_ANISOTROPIC) return;
  state_.viewportExt = {x, y};
  mappingValid_ = false;
}

void Dc::ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom) {
  if (xDenom == 0 || yDenom == 0) return;
  // The scaled extent goes through SetWindowExt, so a zero result or a fixed map mode still leaves
  // the extent unchanged.
  SetWindowExt(state_.windowExt.x * xNum / xDenom, state_.windowExt.y * yNum / yDenom);
}

void Dc::ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom) {
  if (xDenom == 0 || yDenom == 0) return;
  SetViewportExt(state_.viewportExt.x * xNum / xDenom, state_.viewportExt.y * yNum / yDenom);
}

void Dc::SetWorldTransform(const cairo_matrix_t& m) {
  if (!UsableMatrix(m)) return;
  state_.world = m;
  mappingValid_ = false;
}

void Dc::ModifyWorldTransform(const cairo_matrix_t& m, uint32_t mode) {
  cairo_matrix_t result;
  switch (mode) {
    case 1: cairo_matrix_init_identity(&result); break;
    // cairo_matrix_multiply applies its second argument after its first, so mode 3 applies the
    // world transform first and m after it.
    case 2: cairo_matrix_multiply(&result, &m, &state_.world); break;  // the new transform applies first
    case 3: cairo_matrix_multiply(&result, &state_.world, &m); break;
    case 4: result = m; break;
    default: return;
  }
  // A result that UsableMatrix rejects leaves the world transform unchanged.
  SetWorldTransform(result);
}

const cairo_matrix_t& Dc::LogicalToOutput() {
  if (mappingValid_) return logicalToOutput_;
  double sx = 1, sy = 1;
  switch (state_.mapMode) {
    // The fixed modes take their scale from these constants and not from the stored extents.
    case MM_LOMETRIC: sx = 0.1 * unitsPerMmX_; sy = -0.1 * unitsPerMmY_; break;
    case MM_HIMETRIC: sx = 0.01 * unitsPerMmX_; sy = -0.01 * unitsPerMmY_; break;
    case MM_LOENGLISH: sx = 0.254 * unitsPerMmX_; sy = -0.254 * unitsPerMmY_; break;
    case MM_HIENGLISH: sx = 0.0254 * unitsPerMmX_; sy = -0.0254 * unitsPerMmY_; break;
    case MM_TWIPS: sx = 25.4 / 1440 * unitsPerMmX_; sy = -25.4 / 1440 * unitsPerMmY_; break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      sx = state_.viewportExt.x / state_.windowExt.x;
      sy = state_.viewportExt.y / state_.windowExt.y;
      if (state_.mapMode == MM_ISOTROPIC) {
        // Isotropic mode uses the smaller magnitude on both axes and keeps each sign. Example:
        // viewport (100, -200) over window (10, 10) gives sx = 10 and sy = -20, then 10 and -10.
        double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default: break;
  }
  cairo_matrix_t page;
  // This page matrix maps the window origin onto the viewport origin.
  cairo_matrix_init(&page, sx, 0, 0, sy, state_.viewportOrg.x - state_.windowOrg.x * sx,
                    state_.viewportOrg.y - state_.windowOrg.y * sy);
  cairo_matrix_t worldPage;
  cairo_matrix_multiply(&worldPage, &state_.world, &page);
  // Points pass through the world transform first, then the page mapping, then deviceToOutput_.
  cairo_matrix_multiply(&logicalToOutput_, &worldPage, &deviceToOutput_);
  // A non-finite matrix falls back to the identity, so coordinates stay finite.
  if (!Finite(logicalToOutput_)) cairo_matrix_init_identity(&logicalToOutput_);
  mappingValid_ = true;
  return logicalToOutput_;
}

PointD Dc::ToOutput(PointD p) {
  const cairo_matrix_t& m = LogicalToOutput();
  double x = p.x, y = p.y;
  cairo_matrix_transform_point(&m, &x, &y);
  return {Clamp(x), Clamp(y)};
}

double Dc::OutputScale() {
  const cairo_matrix_t& m = LogicalToOutput();
  // The square root of the absolute determinant is the geometric mean of the two axis scales.
  // Example: scales 2 and 8 give 4; a non-finite result gives 1.
  double det = std::fabs(m.xx * m.yy - m.xy * m.yx);
  return std::isfinite(det) ? std::sqrt(det) : 1;
}

COLORREF Dc::Resolve(COLORREF color) const {
  uint32_t kind = color >> 24;
  // When the high byte is 1, the low 16 bits index the selected palette; a missing palette or an
  // index out of range gives black.
  if (kind == 1) {  // PALETTEINDEX
    uint32_t index = color & 0xFFFF;
    if (state_.palette && index < state_.palette->entries.size()) return state_.palette->entries[index] & 0xFFFFFF;
    return 0;
  }
  return color & 0xFFFFFF;
}

void Dc::SetColor(COLORREF color) {
  // A COLORREF keeps red in its low byte, green in the next byte and blue in the third.
  cairo_set_source_rgb(cr_, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
}

// Binary raster operations as cairo compositing: with 0/255 channels, multiply is AND, lighten is OR and
// difference is XOR, which covers the masks and highlights metafiles use them for.
bool Dc::SetRopOperator(int rop2, COLORREF& color) {
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  switch (rop2) {
    // R2_NOP returns false, and callers skip the drawing. The color is changed in place. Example:
    // R2_NOTCOPYPEN turns 0x0000FF into 0xFFFF00.
    case R2_NOP: return false;
    case R2_BLACK: color = 0; break;
    case R2_WHITE: color = 0xFFFFFF; break;
    case R2_NOTCOPYPEN: color = ~color & 0xFFFFFF; break;
    // R2_NOT ignores the pen color: white under DIFFERENCE inverts the destination.
    case R2_NOT: color = 0xFFFFFF; op = CAIRO_OPERATOR_DIFFERENCE; break;
    case R2_XORPEN: op = CAIRO_OPERATOR_DIFFERENCE; break;
    case R2_NOTXORPEN: color = ~color & 0xFFFFFF; op = CAIRO_OPERATOR_DIFFERENCE; break;
    case R2_MASKPEN: op = CAIRO_OPERATOR_MULTIPLY; break;
    case R2_MASKNOTPEN: color = ~color & 0xFFFFFF; op = CAIRO_OPERATOR_MULTIPLY; break;
    case R2_MERGEPEN: op = CAIRO_OPERATOR_LIGHTEN; break;
    case R2_MERGENOTPEN: color = ~color & 0xFFFFFF; op = CAIRO_OPERATOR_LIGHTEN; break;
    default: break;
  }
  cairo_set_operator(cr_, op);
  return true;
}

bool Dc::ApplyClip() {
  // Any previous clip is dropped first, because the clip region may differ from one drawing to the
  // next.
  cairo_reset_clip(cr_);
  if (!state_.clip) return true;
  int count = cairo_region_num_rectangles(state_.clip.get());
  // An empty clip region hides everything, so false tells callers to draw nothing.
  if (count == 0) return false;
  if (!Spend(static_cast<uint64_t>(count))) return false;
  // SetPathToRegion resets the matrix to identity, since the region is already in pixels.
  SetPathToRegion(cr_, state_.clip.get());
  cairo_clip(cr_);
  return true;
}

bool Dc::SpendArea(double x0, double y0, double x1, double y1) {
  // The box is clamped to the surface, and the +1 on each side means even a zero-size box costs
  // work. Example: x 0..10 and y 0..5 cost 11 * 6 + 16 = 82 units.
  double l = std::clamp(std::min(x0, x1), 0.0, static_cast<double>(widthPx_));
  double r = std::clamp(std::max(x0, x1), 0.0, static_cast<double>(widthPx_));
  double t = std::clamp(std::min(y0, y1), 0.0, static_cast<double>(heightPx_));
  double b = std::clamp(std::max(y0, y1), 0.0, static_cast<double>(heightPx_));
  return Spend(static_cast<uint64_t>((r - l + 1) * (b - t + 1)) + 16);
}

bool Dc::SpendPath(const Path& path) {
  // An empty path costs nothing and returns false, so filling or stroking it draws nothing.
  if (path.empty()) return false;
  double x0 = path[0].p[0].x, x1 = x0, y0 = path[0].p[0].y, y1 = y0;
  for (const PathOp& op : path) {
    // Close carries no points, and a curve has three.
    int n = op.kind == PathOp::Curve ? 3 : (op.kind == PathOp::Close ? 0 : 1);
    for (int i = 0; i < n; ++i) {
      x0 = std::min(x0, op.p[i].x);
      x1 = std::max(x1, op.p[i].x);
      y0 = std::min(y0, op.p[i].y);
      y1 = std::max(y1, op.p[i].y);
    }
  }
  if (!Spend(path.size() * 8)) return false;
  return SpendArea(x0, y0, x1, y1);
}

void Dc::ReplayPath(const Path& path) {
  // Paths are stored in output pixels, so the path is replayed under the identity matrix.
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  for (const PathOp& op : path) {
    switch (op.kind) {
      case PathOp::Move: cairo_move_to(cr_, op.p[0].x, op.p[0].y); break;
      case PathOp::Line: cairo_line_to(cr_, op.p[0].x, op.p[0].y); break;
      case PathOp::Curve:
        cairo_curve_to(cr_, op.p[0].x, op.p[0].y, op.p[1].x, op.p[1].y, op.p[2].x, op.p[2].y);
        break;
      case PathOp::Close: cairo_close_path(cr_); break;
    }
  }
}

bool Dc::SetBrushSource(const Brush& brush) {
  switch (brush.style) {
    case BS_SOLID: SetColor(Resolve(brush.color)); return true;
    case BS_HATCHED: {
      // An 8x8 tile in output pixels, as GDI hatches are in device pixels.
      cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
      cairo_t* t = cairo_create(tile);
      // The background color is painted into the tile only in OPAQUE mode; otherwise the gaps
      // between hatch lines stay transparent.
      if (state_.bkMode == OPAQUE) {
        COLORREF bk = Resolve(state_.bkColor);
        cairo_set_source_rgb(t, (bk & 0xFF) / 255.0, ((bk >> 8) & 0xFF) / 255.0, ((bk >> 16) & 0xFF) / 255.0);
        cairo_paint(t);
      }
      COLORREF c = Resolve(brush.color);
      cairo_set_source_rgb(t, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
      cairo_set_antialias(t, CAIRO_ANTIALIAS_NONE);
      cairo_set_line_width(t, 1);
      uint32_t h = brush.hatch;
      // Horizontal and vertical lines sit on row and column 3, and diagonals are drawn one pixel
      // at a time.
      if (h == HS_HORIZONTAL || h == HS_CROSS) cairo_rectangle(t, 0, 3, 8, 1);
      if (h == HS_VERTICAL || h == HS_CROSS) cairo_rectangle(t, 3, 0, 1, 8);
      for (int i = 0; i < 8; ++i) {
        if (h == HS_FDIAGONAL || h == HS_DIAGCROSS) cairo_rectangle(t, i, i, 1, 1);
        if (h == HS_BDIAGONAL || h == HS_DIAGCROSS) cairo_rectangle(t, 7 - i, i, 1, 1);
      }
      cairo_fill(t);
      cairo_destroy(t);
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
      // The pattern holds its own reference to the tile, so the surface can be released here.
      cairo_surface_destroy(tile);
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
      cairo_set_source(cr_, pattern);
      cairo_pattern_destroy(pattern);
      return true;
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT: {
      // A pattern brush without a bitmap falls back to its solid color.
      if (!brush.pattern) {
        SetColor(Resolve(brush.color));
        return true;
      }
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(brush.pattern.get());
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
      cairo_set_source(cr_, pattern);
      cairo_pattern_destroy(pattern);
      return true;
    }
    // Styles not handled here, such as BS_NULL, return false, and nothing is drawn.
    default: return false;
  }
}

void Dc::FillShape(const Path& path) {
  if (state_.brush.style == BS_NULL || Exhausted() || !SpendPath(path)) return;
  cairo_save(cr_);
  if (ApplyClip()) {
    COLORREF color = Resolve(state_.brush.color);
    if (SetRopOperator(state_.rop2, color)) {
      // The brush is copied so that the color changed by the raster operation is used without
      // altering the selected brush.
      Brush brush = state_.brush;
      brush.color = color;
      if (SetBrushSource(brush)) {
        ReplayPath(path);
        cairo_set_fill_rule(cr_, state_.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr_);
      }
    }
  }
  cairo_restore(cr_);
  // Clearing the path after restore means nothing drawn here is left on the context.
  cairo_new_path(cr_);
}

void Dc::StrokeShape(const Path& path) {
  const Pen& pen = state_.pen;
  uint32_t style = pen.style & PS_STYLE_MASK;
  if (style == PS_NULL || Exhausted() || !SpendPath(path)) return;
  cairo_save(cr_);
  if (ApplyClip()) {
    COLORREF color = Resolve(pen.color);
    if (SetRopOperator(state_.rop2, color)) {
      SetColor(color);
      double width = pen.width * OutputScale();
      // Widths of at most one pixel, and NaN, count as cosmetic: drawn one pixel wide with butt
      // caps.
      bool cosmetic = !(width > 1);
      if (cosmetic) width = 1;
      width = std::min(width, 2.0 * kCoordinateLimit);
      cairo_set_line_width(cr_, width);
      uint32_t cap = pen.style & PS_ENDCAP_MASK;
      cairo_set_line_cap(cr_, cosmetic || cap == PS_ENDCAP_FLAT
                                  ? CAIRO_LINE_CAP_BUTT
                                  : (cap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_ROUND));
      uint32_t join = pen.style & PS_JOIN_MASK;
      cairo_set_line_join(cr_, join == PS_JOIN_MITER
                                   ? CAIRO_LINE_JOIN_MITER
                                   : (join == PS_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_ROUND));
      cairo_set_miter_limit(cr_, std::clamp(state_.miterLimit, 1.0, 100.0));
      std::vector<double> dashes;
      // Built-in dash lengths scale with the line width unless the pen is cosmetic.
      double unit = cosmetic ? 1 : width;
      switch (style) {
        case PS_DASH: dashes = {18 * unit, 6 * unit}; break;
        case PS_DOT: case PS_ALTERNATE: dashes = {3 * unit, 3 * unit}; break;
        case PS_DASHDOT: dashes = {9 * unit, 6 * unit, 3 * unit, 6 * unit}; break;
        case PS_DASHDOTDOT: dashes = {9 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit}; break;
        case PS_USERSTYLE: {
          double scale = OutputScale();
          bool positive = false;
          for (double d : pen.userDashes) {
            // User dashes are scaled to pixels and clamped to 0..kCoordinateLimit; when none is
            // positive the list is cleared and the line is drawn solid.
            double v = std::clamp(d * scale, 0.0, kCoordinateLimit);
            positive = positive || v > 0;
            dashes.push_back(v);
          }
          if (!positive) dashes.clear();
          break;
        }
        default: break;
      }
      if (!dashes.empty()) cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
      ReplayPath(path);
      cairo_stroke(cr_);
    }
  }
  cairo_restore(cr_);
  cairo_new_path(cr_);
}

void Dc::Emit(Path path, bool fill, bool stroke) {
  if (path.empty()) return;
  if (inPath_) {
    // A figure that starts where the open one ends continues it, so LineTo and PolyBezierTo chains stay one
    // figure that can be filled.
    if (!path_.empty() && path.front().kind == PathOp::Move && path_.back().kind != PathOp::Close) {
      const PathOp& last = path_.back();
      PointD end = last.kind == PathOp::Curve ? last.p[2] : last.p[0];
      if (std::fabs(end.x - path.front().p[0].x) < 1e-6 && std::fabs(end.y - path.front().p[0].y) < 1e-6)
        path.erase(path.begin());
    }
    constexpr size_t kMaxPathOps = 1u << 20;
    // Figures that would push the path past kMaxPathOps operations, or that exceed the budget, are
    // dropped whole.
    if (path_.size() + path.size() > kMaxPathOps || !Spend(path.size())) return;
    path_.insert(path_.end(), path.begin(), path.end());
    return;
  }
  // Outside a path, the fill is drawn before the stroke, so the outline lies on top.
  if (fill) FillShape(path);
  if (stroke) StrokeShape(path);
}

}  // namespace imaging::metafile
