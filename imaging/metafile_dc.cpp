/*
 * Implements a GDI-style device context over a cairo context. Drawing calls take logical
 * coordinates and convert each point at once to output pixels through a cached world, page and
 * device matrix, collecting the result as a Path of output-space ops. Emit then either appends
 * that path to the open path bracket or fills and strokes it with the current brush, pen, ROP2 and
 * clip. Everything a record can change (selected objects, mapping, clip, current point) lives in
 * state_, which SaveDc and RestoreDc copy whole; the object table, the path bracket and the work
 * counter sit outside it. Each costly step first charges the work budget through Spend and skips
 * drawing once the budget is used up, and clip regions are held in output pixels so later mapping
 * changes leave them in place.
 */
#include "imaging/metafile_dc.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace imaging::metafile {
namespace {

// Used for arc angles; quarter turns of it bound the length of each Bézier segment.
constexpr double kPi = 3.14159265358979323846;

// True only when all six coefficients are finite; a NaN or infinity in any of them would carry
// into every transformed point.
bool Finite(const cairo_matrix_t& m) {
  return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) && std::isfinite(m.yy) &&
         std::isfinite(m.x0) && std::isfinite(m.y0);
}

// A matrix cairo accepts without entering its error state: finite, invertible and of sane magnitude.
bool UsableMatrix(const cairo_matrix_t& m) {
  if (!Finite(m)) return false;
  // The 1e9 bound keeps coefficients far from overflow once this matrix is composed with others.
  const double limit = 1e9;
  if (std::fabs(m.xx) > limit || std::fabs(m.yx) > limit || std::fabs(m.xy) > limit || std::fabs(m.yy) > limit ||
      std::fabs(m.x0) > limit || std::fabs(m.y0) > limit)
    return false;
  // Inversion is tried on a copy because cairo_matrix_invert overwrites its argument; it fails on
  // a singular matrix, such as a scale with a zero on the diagonal.
  cairo_matrix_t copy = m;
  return cairo_matrix_invert(&copy) == CAIRO_STATUS_SUCCESS;
}

// Maps NaN and infinities to 0 and pins finite values to ±kCoordinateLimit, so every coordinate
// handed to cairo stays within a fixed range.
double Clamp(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

// The standard stock objects, indexed by the stock number.
Object StockObject(uint32_t index) {
  // Brush colors are COLORREF values with red in the low byte, as SetColor reads them; any index
  // not listed gives std::monostate, which SelectStockObject ignores except for 15.
  switch (index) {
    case 0: return Brush{BS_SOLID, 0xFFFFFF, 0, nullptr, false};
    case 1: return Brush{BS_SOLID, 0xC0C0C0, 0, nullptr, false};
    case 2: return Brush{BS_SOLID, 0x808080, 0, nullptr, false};
    case 3: return Brush{BS_SOLID, 0x404040, 0, nullptr, false};
    case 4: return Brush{BS_SOLID, 0x000000, 0, nullptr, false};
    case 5: return Brush{BS_NULL, 0, 0, nullptr, false};
    case 6: return Pen{PS_SOLID, 0, 0xFFFFFF, {}};
    case 7: return Pen{PS_SOLID, 0, 0x000000, {}};
    case 8: return Pen{PS_NULL, 0, 0, {}};
    // The stock fonts differ only in face name; every other field keeps Font's defaults.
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

// Wraps a raw cairo surface in a shared reference that destroys it when the last owner lets go;
// the caller hands over its own reference.
SurfaceRef AdoptSurface(cairo_surface_t* surface) {
  return SurfaceRef(surface, [](cairo_surface_t* s) { cairo_surface_destroy(s); });
}

// Same ownership rule as AdoptSurface, for regions.
RegionRef AdoptRegion(cairo_region_t* region) {
  return RegionRef(region, [](cairo_region_t* r) { cairo_region_destroy(r); });
}

// A non-positive device resolution falls back to 96 units per inch (96 / 25.4 ≈ 3.78 per mm), the
// figure the metric and English map modes scale by. The default font is Arial, so text drawn
// before any font is selected still has a face.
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

// Adds the units to the running count even when the budget is already gone, then reports whether
// playback may go on; callers stop drawing on false.
bool Dc::Spend(uint64_t units) {
  work_ += units;
  return !Exhausted();
}

// Clears every slot and sizes the table to the requested count, capped at kMaxObjects; any objects
// held before are dropped.
void Dc::ResizeObjectTable(size_t count) { objects_.assign(std::min(count, kMaxObjects), std::monostate{}); }

// Puts the object in the lowest empty slot, so slots freed by DeleteObject are reused first;
// returns false when every slot is taken, and the object is then discarded.
bool Dc::CreateObject(Object object) {
  for (auto& slot : objects_) {
    if (std::holds_alternative<std::monostate>(slot)) {
      slot = std::move(object);
      return true;
    }
  }
  return false;
}

// Grows the table as needed, up to kMaxObjects, and overwrites whatever the slot held. Example:
// with 4 slots, index 9 resizes the table to 10 before storing.
bool Dc::CreateObjectAt(size_t index, Object object) {
  if (index >= kMaxObjects) return false;
  if (index >= objects_.size()) objects_.resize(index + 1);
  objects_[index] = std::move(object);
  return true;
}

// Returns null for an index past the table; an empty slot still yields a pointer, to its
// std::monostate.
const Object* Dc::ObjectAt(size_t index) const { return index < objects_.size() ? &objects_[index] : nullptr; }

// Copies the chosen object into state_, so deleting it later leaves the selection in force. A
// palette costs one work unit per entry and is copied into a fresh shared object; a region
// replaces the clip as RGN_COPY would. A missing or empty slot changes nothing.
void Dc::SelectObject(size_t index) {
  const Object* object = ObjectAt(index);
  if (object == nullptr) return;
  if (const Pen* pen = std::get_if<Pen>(object)) state_.pen = *pen;
  else if (const Brush* brush = std::get_if<Brush>(object)) state_.brush = *brush;
  else if (const Font* font = std::get_if<Font>(object)) state_.font = *font;
  else if (const Palette* palette = std::get_if<Palette>(object)) {
    if (Spend(palette->entries.size())) state_.palette = std::make_shared<Palette>(*palette);
  }
  else if (const RegionRef* region = std::get_if<RegionRef>(object)) SelectClipRegion(*region, RGN_COPY);
}

// Stock pens, brushes and fonts replace the current ones; 15 clears the selected palette, after
// which Resolve maps palette indices to black. Other numbers do nothing.
void Dc::SelectStockObject(uint32_t stockIndex) {
  Object stock = StockObject(stockIndex);
  if (const Pen* pen = std::get_if<Pen>(&stock)) state_.pen = *pen;
  else if (const Brush* brush = std::get_if<Brush>(&stock)) state_.brush = *brush;
  else if (const Font* font = std::get_if<Font>(&stock)) state_.font = *font;
  else if (stockIndex == 15) state_.palette.reset();
}

// Empties the slot so CreateObject can reuse it; an index past the table is ignored.
void Dc::DeleteObject(size_t index) {
  if (index < objects_.size()) objects_[index] = std::monostate{};
}

bool Dc::ReserveBitmapBytes(uint64_t bytes) {
  constexpr uint64_t kMaxObjectBitmapBytes = 64ull << 20;
  // Keeps the bitmap bytes held by objects at or below 64 MiB. The test subtracts instead of
  // adding, so a huge request cannot wrap bitmapBytes_ + bytes around; this holds because
  // bitmapBytes_ never passes the cap.
  if (bytes > kMaxObjectBitmapBytes - bitmapBytes_) return false;
  bitmapBytes_ += bytes;
  return true;
}

// Pushes a copy of the whole state; once kMaxSaveDepth levels are saved, further saves are dropped
// without notice.
void Dc::SaveDc() {
  if (saved_.size() >= kMaxSaveDepth) return;
  saved_.push_back(state_);
}

// A negative value counts back from the newest save and a positive one names a level from the
// bottom, 1 being the oldest; the chosen state and all newer ones are discarded. Example: with
// three saves, -1 and 3 both restore saved_[2] and leave two saves, while 1 restores saved_[0] and
// empties the stack. Zero, or a level that does not exist, is ignored.
void Dc::RestoreDc(int32_t which) {
  size_t target;
  if (which < 0) {
    // Negating through int64_t keeps INT32_MIN from overflowing.
    uint64_t back = static_cast<uint64_t>(-static_cast<int64_t>(which));
    if (back > saved_.size()) return;
    target = saved_.size() - static_cast<size_t>(back);
  } else if (which > 0) {
    if (static_cast<uint64_t>(which) > saved_.size()) return;
    target = static_cast<size_t>(which) - 1;
  } else {
    return;
  }
  state_ = std::move(saved_[target]);
  saved_.resize(target);
  // The restored state may hold a different mapping, so the cached matrix must be rebuilt on next
  // use.
  mappingValid_ = false;
}

// Modes outside MM_TEXT..MM_ANISOTROPIC are ignored; each accepted change invalidates the cached
// mapping.
void Dc::SetMapMode(int mode) {
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
  state_.mapMode = mode;
  mappingValid_ = false;
}

void Dc::SetWindowOrg(double x, double y) {
  state_.windowOrg = {x, y};
  mappingValid_ = false;
}

void Dc::SetWindowExt(double x, double y) {
  if (x == 0 || y == 0) return;  // GDI refuses a zero extent
  // Extents only matter in the two scalable modes, and a call made in any other mode is dropped
  // rather than stored for later.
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

// Scales the current extents by num/denom per axis through SetWindowExt, so its zero and mode
// checks apply to the result. Example: an extent of 1000 scaled by 1/2 becomes 500, and a zero
// numerator leaves the extent as it was.
void Dc::ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom) {
  if (xDenom == 0 || yDenom == 0) return;
  SetWindowExt(state_.windowExt.x * xNum / xDenom, state_.windowExt.y * yNum / yDenom);
}

// Same rules as ScaleWindowExt, applied to the viewport extents.
void Dc::ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom) {
  if (xDenom == 0 || yDenom == 0) return;
  SetViewportExt(state_.viewportExt.x * xNum / xDenom, state_.viewportExt.y * yNum / yDenom);
}

// A matrix that is not finite, too large or singular is ignored, and the previous world transform
// stays.
void Dc::SetWorldTransform(const cairo_matrix_t& m) {
  if (!UsableMatrix(m)) return;
  state_.world = m;
  mappingValid_ = false;
}

// Mode 1 resets to identity, 2 and 3 compose m with the current transform on either side, and 4
// replaces it; any other mode is ignored. cairo_matrix_multiply(r, a, b) applies a then b, so mode
// 3 applies the existing world transform first.
void Dc::ModifyWorldTransform(const cairo_matrix_t& m, uint32_t mode) {
  cairo_matrix_t result;
  switch (mode) {
    case 1: cairo_matrix_init_identity(&result); break;
    case 2: cairo_matrix_multiply(&result, &m, &state_.world); break;  // the new transform applies first
    case 3: cairo_matrix_multiply(&result, &state_.world, &m); break;
    case 4: result = m; break;
    default: return;
  }
  SetWorldTransform(result);
}

// Composes world, then page, then device-to-output, and caches the result until a setter clears
// mappingValid_. The fixed modes scale by physical size with y flipped: MM_LOMETRIC at the default
// 3.78 units per mm gives sx 0.378 and sy -0.378. MM_TEXT keeps a scale of 1.
const cairo_matrix_t& Dc::LogicalToOutput() {
  if (mappingValid_) return logicalToOutput_;
  double sx = 1, sy = 1;
  switch (state_.mapMode) {
    case MM_LOMETRIC: sx = 0.1 * unitsPerMmX_; sy = -0.1 * unitsPerMmY_; break;
    case MM_HIMETRIC: sx = 0.01 * unitsPerMmX_; sy = -0.01 * unitsPerMmY_; break;
    case MM_LOENGLISH: sx = 0.254 * unitsPerMmX_; sy = -0.254 * unitsPerMmY_; break;
    case MM_HIENGLISH: sx = 0.0254 * unitsPerMmX_; sy = -0.0254 * unitsPerMmY_; break;
    case MM_TWIPS: sx = 25.4 / 1440 * unitsPerMmX_; sy = -25.4 / 1440 * unitsPerMmY_; break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      sx = state_.viewportExt.x / state_.windowExt.x;
      sy = state_.viewportExt.y / state_.windowExt.y;
      // Isotropic mode uses the smaller magnitude on both axes but keeps each sign. Example:
      // viewport (100, -50) over window (200, 200) gives 0.5 and -0.25, which become 0.25 and
      // -0.25.
      if (state_.mapMode == MM_ISOTROPIC) {
        double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default: break;
  }
  cairo_matrix_t page;
  // The page transform sends windowOrg to viewportOrg: x' = viewportOrg.x + (x - windowOrg.x) *
  // sx, and likewise for y.
  cairo_matrix_init(&page, sx, 0, 0, sy, state_.viewportOrg.x - state_.windowOrg.x * sx,
                    state_.viewportOrg.y - state_.windowOrg.y * sy);
  cairo_matrix_t worldPage;
  cairo_matrix_multiply(&worldPage, &state_.world, &page);
  cairo_matrix_multiply(&logicalToOutput_, &worldPage, &deviceToOutput_);
  // A composition that overflowed falls back to identity so that drawing still gets finite
  // coordinates.
  if (!Finite(logicalToOutput_)) cairo_matrix_init_identity(&logicalToOutput_);
  mappingValid_ = true;
  return logicalToOutput_;
}

// Coordinates are clamped after mapping, so a far-off point is pinned at the limit rather than
// dropped.
PointD Dc::ToOutput(PointD p) {
  const cairo_matrix_t& m = LogicalToOutput();
  double x = p.x, y = p.y;
  cairo_matrix_transform_point(&m, &x, &y);
  return {Clamp(x), Clamp(y)};
}

// The square root of the absolute determinant is the geometric mean of the two axis scales and
// serves as one scale for pen widths and dash lengths. Example: scales 2 and -3 give sqrt(6) ≈
// 2.45.
double Dc::OutputScale() {
  const cairo_matrix_t& m = LogicalToOutput();
  double det = std::fabs(m.xx * m.yy - m.xy * m.yx);
  return std::isfinite(det) ? std::sqrt(det) : 1;
}

// A top byte of 1 marks a palette index in the low 16 bits; with no palette selected, or an index
// past its end, the color is black. Any other top byte is dropped and the RGB kept. Example:
// 0x01000002 with a four-entry palette yields entries[2] without its top byte.
COLORREF Dc::Resolve(COLORREF color) const {
  uint32_t kind = color >> 24;
  if (kind == 1) {  // PALETTEINDEX
    uint32_t index = color & 0xFFFF;
    if (state_.palette && index < state_.palette->entries.size()) return state_.palette->entries[index] & 0xFFFFFF;
    return 0;
  }
  return color & 0xFFFFFF;
}

// COLORREF holds red in the low byte, then green, then blue.
void Dc::SetColor(COLORREF color) {
  cairo_set_source_rgb(cr_, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
}

// Binary raster operations as cairo compositing: with 0/255 channels, multiply is AND, lighten is OR and
// difference is XOR, which covers the masks and highlights metafiles use them for.
bool Dc::SetRopOperator(int rop2, COLORREF& color) {
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  switch (rop2) {
    // R2_NOP returns false so callers draw nothing; unlisted modes, R2_COPYPEN among them, draw
    // the color unchanged with OVER.
    case R2_NOP: return false;
    case R2_BLACK: color = 0; break;
    case R2_WHITE: color = 0xFFFFFF; break;
    // The inverted-pen modes change the caller's color in place, and callers then paint with that
    // changed color.
    case R2_NOTCOPYPEN: color = ~color & 0xFFFFFF; break;
    // R2_NOT ignores the pen: difference against white inverts the destination.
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

// Installs state_.clip on cr_ in output pixels. No clip means the whole surface, and an empty
// region returns false so callers skip drawing. Setting identity here changes cr_'s matrix, which
// callers undo through their surrounding cairo_save and cairo_restore.
bool Dc::ApplyClip() {
  cairo_reset_clip(cr_);
  if (!state_.clip) return true;
  int count = cairo_region_num_rectangles(state_.clip.get());
  if (count == 0) return false;
  if (!Spend(static_cast<uint64_t>(count))) return false;
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(state_.clip.get(), i, &r);
    cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
  }
  cairo_clip(cr_);
  return true;
}

// Charges the box's pixel area, clamped to the surface, plus 16 of fixed cost. Example: a box from
// (0, 0) to (99, 49) costs 100 * 50 + 16 = 5016, and a box wholly off the picture still costs at
// least 17.
bool Dc::SpendArea(double x0, double y0, double x1, double y1) {
  double l = std::clamp(std::min(x0, x1), 0.0, static_cast<double>(widthPx_));
  double r = std::clamp(std::max(x0, x1), 0.0, static_cast<double>(widthPx_));
  double t = std::clamp(std::min(y0, y1), 0.0, static_cast<double>(heightPx_));
  double b = std::clamp(std::max(y0, y1), 0.0, static_cast<double>(heightPx_));
  return Spend(static_cast<uint64_t>((r - l + 1) * (b - t + 1)) + 16);
}

// An empty path returns false, which makes FillShape and StrokeShape draw nothing. The cost is
// eight units per op plus the area of the box bounding its points; curves add all three points and
// Close adds none.
bool Dc::SpendPath(const Path& path) {
  if (path.empty()) return false;
  double x0 = path[0].p[0].x, x1 = x0, y0 = path[0].p[0].y, y1 = y0;
  for (const PathOp& op : path) {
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

// Points are already in output pixels, so the path is laid out under the identity matrix, and cr_
// is left at identity afterwards.
void Dc::ReplayPath(const Path& path) {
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

// Sets cr_'s source for the brush and returns false for styles it cannot paint, BS_NULL among
// them, so callers skip the fill.
bool Dc::SetBrushSource(const Brush& brush) {
  switch (brush.style) {
    case BS_SOLID: SetColor(Resolve(brush.color)); return true;
    case BS_HATCHED: {
      // An 8x8 tile in output pixels, as GDI hatches are in device pixels.
      cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
      cairo_t* t = cairo_create(tile);
      // Only an OPAQUE background paints the gaps of the tile; otherwise they stay transparent.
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
      // Horizontal and vertical strokes run along row and column 3; diagonals are set pixel by
      // pixel so they meet up across repeated tiles.
      if (h == HS_HORIZONTAL || h == HS_CROSS) cairo_rectangle(t, 0, 3, 8, 1);
      if (h == HS_VERTICAL || h == HS_CROSS) cairo_rectangle(t, 3, 0, 1, 8);
      for (int i = 0; i < 8; ++i) {
        if (h == HS_FDIAGONAL || h == HS_DIAGCROSS) cairo_rectangle(t, i, i, 1, 1);
        if (h == HS_BDIAGONAL || h == HS_DIAGCROSS) cairo_rectangle(t, 7 - i, i, 1, 1);
      }
      cairo_fill(t);
      cairo_destroy(t);
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
      // The pattern holds its own reference to the tile, so this one can be released.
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
      // A pattern brush without a surface paints its color as a solid fill.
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
    default: return false;
  }
}

// Draws nothing for a null brush, an empty path or a spent budget. The ROP2 may change the color,
// so the brush is copied with that color before its source is set; Resolve inside SetBrushSource
// then leaves the resolved RGB as it is, since its top byte is clear.
void Dc::FillShape(const Path& path) {
  if (state_.brush.style == BS_NULL || Exhausted() || !SpendPath(path)) return;
  cairo_save(cr_);
  if (ApplyClip()) {
    COLORREF color = Resolve(state_.brush.color);
    if (SetRopOperator(state_.rop2, color)) {
      Brush brush = state_.brush;
      brush.color = color;
      if (SetBrushSource(brush)) {
        ReplayPath(path);
        // WINDING maps to cairo's nonzero rule and anything else to even-odd.
        cairo_set_fill_rule(cr_, state_.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr_);
      }
    }
  }
  // Restore drops the clip, operator and source; the path is not part of cairo's saved state, so
  // it is cleared on its own.
  cairo_restore(cr_);
  cairo_new_path(cr_);
}

// Pens become cairo strokes in output pixels. The width is scaled by OutputScale; a result of 1 or
// less, or NaN, makes a cosmetic pen exactly 1 pixel wide with butt caps and 1-pixel dash units,
// while wider pens keep their end cap, join and width-scaled dashes.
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
      // The miter limit is held within 1..100.
      cairo_set_miter_limit(cr_, std::clamp(state_.miterLimit, 1.0, 100.0));
      std::vector<double> dashes;
      double unit = cosmetic ? 1 : width;
      switch (style) {
        // Dash lengths are multiples of the unit. Example: a pen 3 units wide at scale 2 is 6
        // pixels wide, so PS_DASH gives 108 on and 36 off.
        case PS_DASH: dashes = {18 * unit, 6 * unit}; break;
        case PS_DOT: case PS_ALTERNATE: dashes = {3 * unit, 3 * unit}; break;
        case PS_DASHDOT: dashes = {9 * unit, 6 * unit, 3 * unit, 6 * unit}; break;
        case PS_DASHDOTDOT: dashes = {9 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit}; break;
        // User dashes are scaled by OutputScale and kept non-negative; cairo rejects a dash array
        // whose values are all zero, so such a list draws a solid line instead.
        case PS_USERSTYLE: {
          double scale = OutputScale();
          bool positive = false;
          for (double d : pen.userDashes) {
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

// Inside a path bracket the ops are appended to path_ and nothing is drawn; outside one, the shape
// is filled and then stroked as the flags ask.
void Dc::Emit(Path path, bool fill, bool stroke) {
  if (path.empty()) return;
  if (inPath_) {
    // A figure that starts where the open one ends continues it, so LineTo and PolyBezierTo chains stay one
    // figure that can be filled.
    if (!path_.empty() && path.front().kind == PathOp::Move && path_.back().kind != PathOp::Close) {
      const PathOp& last = path_.back();
      PointD end = last.kind == PathOp::Curve ? last.p[2] : last.p[0];
      // Example: with path_ ending at Line (10, 10), a new path Move (10, 10), Line (20, 0) keeps
      // only its Line.
      if (std::fabs(end.x - path.front().p[0].x) < 1e-6 && std::fabs(end.y - path.front().p[0].y) < 1e-6)
        path.erase(path.begin());
    }
    constexpr size_t kMaxPathOps = 1u << 20;
    // Past 2^20 ops, or once the budget runs out, the new ops are dropped and the bracket keeps
    // what it had.
    if (path_.size() + path.size() > kMaxPathOps || !Spend(path.size())) return;
    path_.insert(path_.end(), path.begin(), path.end());
    return;
  }
  if (fill) FillShape(path);
  if (stroke) StrokeShape(path);
}

// Points are mapped to output when added, so the path stays put even if the mapping changes before
// it is drawn. The first point moves, the rest draw lines, and close adds a Close only for a
// non-empty run.
void Dc::AddPolyline(Path& path, const std::vector<PointD>& points, size_t begin, size_t count, bool close) {
  for (size_t i = 0; i < count; ++i) {
    PathOp op{i == 0 ? PathOp::Move : PathOp::Line, {ToOutput(points[begin + i])}};
    path.push_back(op);
  }
  if (close && count > 0) path.push_back(PathOp{PathOp::Close, {}});
}

// Takes each group of three points as one cubic, after an optional Move to the first point;
// leftover points that do not fill a group are ignored. Example: seven points with a move give a
// Move and two curves.
void Dc::AddBezier(Path& path, const std::vector<PointD>& points, size_t begin, size_t count, bool startWithMove) {
  size_t i = begin;
  size_t end = begin + count;
  if (startWithMove) {
    if (count == 0) return;
    path.push_back(PathOp{PathOp::Move, {ToOutput(points[i])}});
    ++i;
  }
  for (; i + 3 <= end; i += 3) {
    path.push_back(PathOp{PathOp::Curve, {ToOutput(points[i]), ToOutput(points[i + 1]), ToOutput(points[i + 2])}});
  }
}

// Appends an elliptical arc as cubic Béziers, each spanning at most a quarter turn. Angles are in radians of
// the ellipse's parameter, in logical space (y down as stored).
void Dc::AddEllipseArc(Path& path, PointD c, double rx, double ry, double start, double sweep, bool connect) {
  auto at = [&](double a) { return PointD{c.x + rx * std::cos(a), c.y + ry * std::sin(a)}; };
  PointD first = ToOutput(at(start));
  // With connect set and a non-empty path, the arc's start is joined to the previous point by a
  // line, as round-rect corners and pies need.
  path.push_back(PathOp{connect && !path.empty() ? PathOp::Line : PathOp::Move, {first}});
  // The epsilon keeps an exact quarter turn at one segment instead of two from rounding; a full
  // turn gives four, and a zero sweep still makes one zero-length curve.
  int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
  double step = sweep / segments;
  // k is the usual cubic factor 4/3 tan(θ/4); the control points step along the tangent (-rx sin
  // a, ry cos a) at each end of the segment.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = start;
  for (int i = 0; i < segments; ++i) {
    double b = a + step;
    PointD p0 = at(a), p3 = at(b);
    PointD c1{p0.x - k * rx * std::sin(a), p0.y + k * ry * std::cos(a)};
    PointD c2{p3.x + k * rx * std::sin(b), p3.y - k * ry * std::cos(b)};
    path.push_back(PathOp{PathOp::Curve, {ToOutput(c1), ToOutput(c2), ToOutput(p3)}});
    a = b;
  }
}

// Outside a bracket only the current point moves; inside one, the Move is appended so the next
// figure starts here.
void Dc::MoveTo(PointD p) {
  state_.current = p;
  if (inPath_) Emit(Path{PathOp{PathOp::Move, {ToOutput(p)}}}, false, false);
}

// The current point is updated before Emit, so a dropped or unstroked line still advances it.
void Dc::LineTo(PointD p) {
  Path path{PathOp{PathOp::Move, {ToOutput(state_.current)}}, PathOp{PathOp::Line, {ToOutput(p)}}};
  state_.current = p;
  Emit(std::move(path), false, true);
}

// Needs two points; the points are stroked without closing.
void Dc::Polyline(const std::vector<PointD>& points) {
  if (points.size() < 2) return;
  Path path;
  AddPolyline(path, points, 0, points.size(), false);
  Emit(std::move(path), false, true);
}

// Draws from the current point through every point and leaves the current point at the last one.
void Dc::PolylineTo(const std::vector<PointD>& points) {
  if (points.empty()) return;
  Path path{PathOp{PathOp::Move, {ToOutput(state_.current)}}};
  for (const PointD& p : points) path.push_back(PathOp{PathOp::Line, {ToOutput(p)}});
  state_.current = points.back();
  Emit(std::move(path), false, true);
}

void Dc::PolyBezier(const std::vector<PointD>& points) {
  if (points.size() < 4) return;
  Path path;
  AddBezier(path, points, 0, points.size(), true);
  Emit(std::move(path), false, true);
}

// Only whole groups of three count, and the current point becomes the end of the last full curve.
// Example: five points give one curve and set the current point to points[2].
void Dc::PolyBezierTo(const std::vector<PointD>& points) {
  if (points.size() < 3) return;
  Path path{PathOp{PathOp::Move, {ToOutput(state_.current)}}};
  AddBezier(path, points, 0, points.size(), false);
  state_.current = points[(points.size() / 3) * 3 - 1];
  Emit(std::move(path), false, true);
}

// Needs two points; the outline closes back to the first point and is filled, then stroked.
void Dc::Polygon(const std::vector<PointD>& points) {
  if (points.size() < 2) return;
  Path path;
  AddPolyline(path, points, 0, points.size(), true);
  Emit(std::move(path), true, true);
}

void Dc::PolyPolygon(const std::vector<PointD>& points, const std::vector<uint32_t>& counts) {
  Path path;
  size_t at = 0;
  for (uint32_t n : counts) {
    // counts splits points into consecutive polygons; a count larger than the points left stops
    // the loop, and counts below 2 skip their points. All polygons share one path, so the fill
    // rule decides how overlaps fill.
    if (n > points.size() - at) break;
    if (n >= 2) AddPolyline(path, points, at, n, true);
    at += n;
  }
  Emit(std::move(path), true, true);
}

// Splits points by counts as PolyPolygon does, but strokes the runs open and never fills them.
void Dc::PolyPolyline(const std::vector<PointD>& points, const std::vector<uint32_t>& counts) {
  Path path;
  size_t at = 0;
  for (uint32_t n : counts) {
    if (n > points.size() - at) break;
    if (n >= 2) AddPolyline(path, points, at, n, false);
    at += n;
  }
  Emit(std::move(path), false, true);
}

// Each corner goes through the mapping, so under a rotating world transform the rectangle rotates
// with it.
void Dc::Rectangle(double left, double top, double right, double bottom) {
  std::vector<PointD> corners{{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  Path path;
  AddPolyline(path, corners, 0, 4, true);
  Emit(std::move(path), true, true);
}

// Corner radii are half the given width and height, capped at half the rectangle's sides; a zero
// radius falls back to a plain rectangle. Example: a 100 by 50 box with corners 20 by 10 gets
// radii 10 and 5.
void Dc::RoundRect(double left, double top, double right, double bottom, double cornerWidth,
                   double cornerHeight) {
  double l = std::min(left, right), r = std::max(left, right);
  double t = std::min(top, bottom), b = std::max(top, bottom);
  double rx = std::min(std::fabs(cornerWidth) / 2, (r - l) / 2);
  double ry = std::min(std::fabs(cornerHeight) / 2, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    Rectangle(left, top, right, bottom);
    return;
  }
  Path path;
  // Quarter arcs run top-right, bottom-right, bottom-left, top-left, each joined to the one before
  // by a line along a straight side.
  AddEllipseArc(path, {r - rx, t + ry}, rx, ry, -kPi / 2, kPi / 2, false);
  AddEllipseArc(path, {r - rx, b - ry}, rx, ry, 0, kPi / 2, true);
  AddEllipseArc(path, {l + rx, b - ry}, rx, ry, kPi / 2, kPi / 2, true);
  AddEllipseArc(path, {l + rx, t + ry}, rx, ry, kPi, kPi / 2, true);
  path.push_back(PathOp{PathOp::Close, {}});
  Emit(std::move(path), true, true);
}

// A full turn from angle 0 as four quarter curves; a zero width or height gives a flat shape
// rather than nothing.
void Dc::Ellipse(double left, double top, double right, double bottom) {
  double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
  Path path;
  AddEllipseArc(path, {(left + right) / 2, (top + bottom) / 2}, rx, ry, 0, 2 * kPi, false);
  path.push_back(PathOp{PathOp::Close, {}});
  Emit(std::move(path), true, true);
}

// Start and end points give only directions: each is divided by the radii before atan2, so they
// need not lie on the ellipse. The sweep is normalised to (0, 2π] or [-2π, 0), so equal start and
// end angles draw the full ellipse. Example: angles 0 and π/2 give a sweep of π/2 when increasing,
// or -3π/2 when decreasing.
void Dc::ArcShape(ArcKind kind, double left, double top, double right, double bottom, PointD start, PointD end) {
  PointD c{(left + right) / 2, (top + bottom) / 2};
  double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
  if (rx <= 0 || ry <= 0) return;
  double a0 = std::atan2((start.y - c.y) / ry, (start.x - c.x) / rx);
  double a1 = std::atan2((end.y - c.y) / ry, (end.x - c.x) / rx);
  // Counter-clockwise as seen on the output, so the parameter runs backwards unless the mapping mirrors.
  const cairo_matrix_t& m = LogicalToOutput();
  // A negative determinant means the mapping mirrors one axis, which flips the parameter direction
  // that appears counter-clockwise.
  bool mirrored = m.xx * m.yy - m.xy * m.yx < 0;
  bool decreasing = (state_.arcDirection == AD_COUNTERCLOCKWISE) != mirrored;
  double sweep = a1 - a0;
  if (decreasing) {
    while (sweep >= 0) sweep -= 2 * kPi;
    while (sweep < -2 * kPi) sweep += 2 * kPi;
  } else {
    while (sweep <= 0) sweep += 2 * kPi;
    while (sweep > 2 * kPi) sweep -= 2 * kPi;
  }
  Path path;
  switch (kind) {
    case ArcKind::Arc:
      AddEllipseArc(path, c, rx, ry, a0, sweep, false);
      Emit(std::move(path), false, true);
      break;
    // ArcTo draws a line from the current point to the arc's start and leaves the current point at
    // the arc's end.
    case ArcKind::ArcTo:
      path.push_back(PathOp{PathOp::Move, {ToOutput(state_.current)}});
      AddEllipseArc(path, c, rx, ry, a0, sweep, true);
      state_.current = {c.x + rx * std::cos(a0 + sweep), c.y + ry * std::sin(a0 + sweep)};
      Emit(std::move(path), false, true);
      break;
    case ArcKind::Chord:
      AddEllipseArc(path, c, rx, ry, a0, sweep, false);
      path.push_back(PathOp{PathOp::Close, {}});
      Emit(std::move(path), true, true);
      break;
    case ArcKind::Pie:
      // Starting at the centre and connecting the arc gives the first radial edge, and Close adds
      // the second.
      path.push_back(PathOp{PathOp::Move, {ToOutput(c)}});
      AddEllipseArc(path, c, rx, ry, a0, sweep, true);
      path.push_back(PathOp{PathOp::Close, {}});
      Emit(std::move(path), true, true);
      break;
  }
}

// The sweep is clamped to one turn either way and the start is reduced modulo 360. The arc is
// circular in logical space, so an anisotropic mapping stretches it.
void Dc::AngleArc(PointD center, double radius, double startDegrees, double sweepDegrees) {
  if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees) || radius <= 0) return;
  sweepDegrees = std::clamp(sweepDegrees, -360.0, 360.0);
  startDegrees = std::fmod(startDegrees, 360.0);
  // Angles count counter-clockwise with y up; the parameter here has y down.
  double a0 = -startDegrees * kPi / 180, sweep = -sweepDegrees * kPi / 180;
  Path path{PathOp{PathOp::Move, {ToOutput(state_.current)}}};
  // A zero sweep still draws the line from the current point to the arc's start.
  if (sweep != 0) AddEllipseArc(path, center, radius, radius, a0, sweep, true);
  state_.current = {center.x + radius * std::cos(a0 + sweep), center.y + radius * std::sin(a0 + sweep)};
  Emit(std::move(path), false, true);
}

// Fills the single output pixel whose cell holds the mapped point, at a cost of 16; inside a path
// bracket nothing is drawn.
void Dc::SetPixel(PointD p, COLORREF color) {
  if (inPath_ || Exhausted() || !Spend(16)) return;
  PointD o = ToOutput(p);
  cairo_save(cr_);
  if (ApplyClip()) {
    SetColor(Resolve(color));
    cairo_identity_matrix(cr_);
    cairo_rectangle(cr_, std::floor(o.x), std::floor(o.y), 1, 1);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

// Draws the source rectangle of a bitmap into a logical destination box. The full matrix carries
// source pixel units through placement and the logical mapping; translating by -srcX, -srcY then
// lands the source rectangle's corner at (x, y). A negative width or height mirrors the image.
void Dc::DrawBitmap(const BitmapDraw& bitmap, double x, double y, double width, double height, uint32_t rop) {
  if (inPath_ || !bitmap.surface || Exhausted()) return;
  if (bitmap.srcWidth == 0 || bitmap.srcHeight == 0 || width == 0 || height == 0) return;
  if (!std::isfinite(width) || !std::isfinite(height)) return;
  // Unit square of the source rectangle -> logical destination -> output.
  cairo_matrix_t placement;
  cairo_matrix_init(&placement, width / bitmap.srcWidth, 0, 0, height / bitmap.srcHeight, x, y);
  cairo_matrix_t full;
  cairo_matrix_multiply(&full, &placement, &LogicalToOutput());
  if (!UsableMatrix(full)) return;
  // The budget is charged for the output box bounding the four mapped destination corners.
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
    cairo_translate(cr_, -bitmap.srcX, -bitmap.srcY);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, bitmap.srcX, bitmap.srcY, bitmap.srcWidth, bitmap.srcHeight);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bitmap.surface.get());
    // PAD repeats edge pixels, so filtering at the rectangle's border does not fade to
    // transparent.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // A determinant above 1 means each source pixel covers more than one output pixel, and nearest
    // filtering then keeps the pixels sharp.
    bool enlarging = std::fabs(full.xx * full.yy - full.xy * full.yx) > 1.0;
    cairo_pattern_set_filter(pattern, enlarging ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_set_source(cr_, pattern);
    cairo_pattern_destroy(pattern);
    // SRCAND, SRCPAINT and SRCINVERT map to multiply, lighten and difference as in SetRopOperator;
    // every other ROP draws the image with OVER.
    switch (rop) {
      case SRCAND: cairo_set_operator(cr_, CAIRO_OPERATOR_MULTIPLY); break;
      case SRCPAINT: cairo_set_operator(cr_, CAIRO_OPERATOR_LIGHTEN); break;
      case SRCINVERT: cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE); break;
      default: cairo_set_operator(cr_, CAIRO_OPERATOR_OVER); break;
    }
    cairo_fill_preserve(cr_);
    // fill_preserve keeps the rectangle for these second passes: NOTSRCCOPY and NOTSRCERASE invert
    // what was just drawn, and MERGECOPY with a solid brush multiplies it by the brush color.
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

// Fills a logical rectangle with the brush, with black or white, or by inverting the destination,
// according to the ROP; unlisted ROPs draw nothing, and the DC's ROP2 plays no part.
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
      default: draw = false; break;
    }
    if (draw) {
      ReplayPath(path);
      cairo_fill(cr_);
    }
  }
  cairo_restore(cr_);
  cairo_new_path(cr_);
}

namespace {

// Rectangles (left, top, right, bottom in output pixels) to a region built in one pass: adding them one at a
// time costs quadratic time for the many-rectangle regions a hostile file can declare.
RegionRef RegionFromOutputRects(const std::vector<double>& rects) {
  // Edges are clamped and rounded to whole pixels, and rectangles that round to nothing are
  // dropped. Example: (10.4, 20, 3.6, 25) gives x 4 to 10 and y 20 to 25, so width 6 and height 5.
  std::vector<cairo_rectangle_int_t> ints;
  ints.reserve(rects.size() / 4);
  for (size_t i = 0; i + 4 <= rects.size(); i += 4) {
    double l = std::round(Clamp(std::min(rects[i], rects[i + 2]))), r = std::round(Clamp(std::max(rects[i], rects[i + 2])));
    double t = std::round(Clamp(std::min(rects[i + 1], rects[i + 3]))), b = std::round(Clamp(std::max(rects[i + 1], rects[i + 3])));
    if (r <= l || b <= t) continue;
    ints.push_back({static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)});
  }
  return AdoptRegion(cairo_region_create_rectangles(ints.data(), static_cast<int>(ints.size())));
}

}  // namespace

// Reads groups of four values as two opposite corners in logical units; only those two corners are
// mapped, so under a rotating world transform the result is the axis-aligned box of the two mapped
// corners.
RegionRef Dc::RegionFromLogicalRects(const std::vector<double>& rects) {
  std::vector<double> output;
  output.reserve(rects.size());
  for (size_t i = 0; i + 4 <= rects.size(); i += 4) {
    PointD a = ToOutput({rects[i], rects[i + 1]});
    PointD b = ToOutput({rects[i + 2], rects[i + 3]});
    output.insert(output.end(), {a.x, a.y, b.x, b.y});
  }
  Spend(output.size());
  return RegionFromOutputRects(output);
}

// Device units skip the world and page mapping and pass only through deviceToOutput_.
RegionRef Dc::RegionFromDeviceRects(const std::vector<double>& rects) {
  std::vector<double> output;
  output.reserve(rects.size());
  for (size_t i = 0; i + 4 <= rects.size(); i += 4) {
    double ax = rects[i], ay = rects[i + 1], bx = rects[i + 2], by = rects[i + 3];
    cairo_matrix_transform_point(&deviceToOutput_, &ax, &ay);
    cairo_matrix_transform_point(&deviceToOutput_, &bx, &by);
    output.insert(output.end(), {ax, ay, bx, by});
  }
  Spend(output.size());
  return RegionFromOutputRects(output);
}

// Paints the region's rectangles in output pixels with the given brush under the current clip,
// charging one unit per rectangle plus the area of the extents.
void Dc::FillRegion(const RegionRef& region, const Brush& brush) {
  if (!region || inPath_ || Exhausted()) return;
  cairo_rectangle_int_t extents;
  cairo_region_get_extents(region.get(), &extents);
  int count = cairo_region_num_rectangles(region.get());
  if (!Spend(static_cast<uint64_t>(count)) ||
      !SpendArea(extents.x, extents.y, extents.x + double(extents.width), extents.y + double(extents.height)))
    return;
  cairo_save(cr_);
  if (ApplyClip() && SetBrushSource(brush)) {
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    for (int i = 0; i < count; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region.get(), i, &r);
      cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    }
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

void Dc::FrameRegion(const RegionRef& region, const Brush& brush, double width, double height) {
  if (!region) return;
  double scale = OutputScale();
  // The frame size is converted from logical units to output pixels by OutputScale and held within
  // 1..1000.
  int w = std::clamp(static_cast<int>(std::lround(std::fabs(width) * scale)), 1, 1000);
  int h = std::clamp(static_cast<int>(std::lround(std::fabs(height) * scale)), 1, 1000);
  // The frame is the region minus the region shrunk by the frame's width and height.
  cairo_region_t* inner = cairo_region_copy(region.get());
  cairo_region_t* shifted = cairo_region_copy(region.get());
  // inner keeps the pixels whose neighbours w away horizontally and h away vertically all lie in
  // the region. Example: a 10 by 10 square with w = h = 2 leaves a 6 by 6 inner square, so the
  // frame is 100 - 36 = 64 pixels.
  int offsets[4][2] = {{w, 0}, {-w, 0}, {0, h}, {0, -h}};
  for (auto& o : offsets) {
    cairo_region_t* moved = cairo_region_copy(region.get());
    cairo_region_translate(moved, o[0], o[1]);
    cairo_region_intersect(inner, moved);
    cairo_region_destroy(moved);
  }
  cairo_region_subtract(shifted, inner);
  cairo_region_destroy(inner);
  // FillRegion applies the budget and path bracket checks, and the RegionRef owns the frame region
  // from here on.
  FillRegion(AdoptRegion(shifted), brush);
}

// Inverts the destination inside the region by difference with white; each rectangle costs 16
// units.
void Dc::InvertRegion(const RegionRef& region) {
  if (!region || inPath_ || Exhausted()) return;
  int count = cairo_region_num_rectangles(region.get());
  if (!Spend(static_cast<uint64_t>(count) * 16)) return;
  cairo_save(cr_);
  if (ApplyClip()) {
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    for (int i = 0; i < count; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region.get(), i, &r);
      cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    }
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

// Combines the clip with a region in output pixels. No clip stands for the whole picture and
// becomes the surface rectangle when an operation needs one; RGN_OR with no clip leaves everything
// visible, RGN_AND with a null region leaves the clip as it is, and RGN_COPY with a null region
// removes the clip.
void Dc::ClipToRegion(const RegionRef& region, int mode) {
  cairo_rectangle_int_t all{0, 0, widthPx_, heightPx_};
  uint64_t rects = (region ? cairo_region_num_rectangles(region.get()) : 0) +
                   (state_.clip ? cairo_region_num_rectangles(state_.clip.get()) : 0);
  // The cost is the rectangle count of both inputs plus one, charged before any work.
  if (!Spend(rects + 1)) return;
  cairo_region_t* result = nullptr;
  switch (mode) {
    case RGN_COPY:
      state_.clip = region ? AdoptRegion(cairo_region_copy(region.get())) : nullptr;
      return;
    case RGN_AND:
      if (!region) return;
      result = state_.clip ? cairo_region_copy(state_.clip.get()) : cairo_region_create_rectangle(&all);
      cairo_region_intersect(result, region.get());
      break;
    case RGN_OR:
      if (!state_.clip) return;  // everything is already visible
      result = cairo_region_copy(state_.clip.get());
      if (region) cairo_region_union(result, region.get());
      break;
    case RGN_XOR:
      result = state_.clip ? cairo_region_copy(state_.clip.get()) : cairo_region_create_rectangle(&all);
      if (region) cairo_region_xor(result, region.get());
      break;
    case RGN_DIFF:
      result = state_.clip ? cairo_region_copy(state_.clip.get()) : cairo_region_create_rectangle(&all);
      if (region) cairo_region_subtract(result, region.get());
      break;
    default: return;
  }
  state_.clip = AdoptRegion(result);
}

// Narrows the clip to a logical rectangle whose corners are mapped through RegionFromLogicalRects.
void Dc::IntersectClipRect(double left, double top, double right, double bottom) {
  ClipToRegion(RegionFromLogicalRects({left, top, right, bottom}), RGN_AND);
}

// Removes a logical rectangle from the clip, starting from the whole picture when there is no
// clip.
void Dc::ExcludeClipRect(double left, double top, double right, double bottom) {
  ClipToRegion(RegionFromLogicalRects({left, top, right, bottom}), RGN_DIFF);
}

void Dc::SelectClipRegion(const RegionRef& region, int mode) { ClipToRegion(region, mode); }

// Moves the clip by a logical offset. cairo_matrix_transform_distance ignores the translation
// part, so only scale, rotation and flips apply, and the result is rounded to whole pixels.
void Dc::OffsetClipRegion(double dx, double dy) {
  if (!state_.clip) return;
  const cairo_matrix_t& m = LogicalToOutput();
  double ox = dx, oy = dy;
  cairo_matrix_transform_distance(&m, &ox, &oy);
  cairo_rectangle_int_t extents;
  cairo_region_get_extents(state_.clip.get(), &extents);
  if (!Spend(static_cast<uint64_t>(cairo_region_num_rectangles(state_.clip.get())) + 1)) return;
  // Offsets add up record after record; a region pushed far outside the picture is simply empty.
  double limit = 2 * kCoordinateLimit;
  if (std::fabs(extents.x + ox) > limit || std::fabs(extents.y + oy) > limit ||
      std::fabs(extents.x + extents.width + ox) > limit || std::fabs(extents.y + extents.height + oy) > limit) {
    state_.clip = AdoptRegion(cairo_region_create());
    return;
  }
  cairo_region_t* moved = cairo_region_copy(state_.clip.get());
  cairo_region_translate(moved, static_cast<int>(std::lround(Clamp(ox))), static_cast<int>(std::lround(Clamp(oy))));
  state_.clip = AdoptRegion(moved);
}

// Starts a fresh bracket; drawing calls now append to path_ instead of painting.
void Dc::BeginPath() {
  inPath_ = true;
  pathClosedForUse_ = false;
  path_.clear();
}

// Closes the bracket and marks path_ ready for one fill, stroke or clip; with no open bracket it
// does nothing.
void Dc::EndPath() {
  if (!inPath_) return;
  inPath_ = false;
  pathClosedForUse_ = true;
}

// Drops the path in any state; each consumer calls it afterwards, so a path serves only once.
void Dc::AbortPath() {
  inPath_ = false;
  pathClosedForUse_ = false;
  path_.clear();
}

// Adds a Close only when the figure is not already closed, so repeated calls leave a single Close.
void Dc::CloseFigure() {
  if (inPath_ && !path_.empty() && path_.back().kind != PathOp::Close) path_.push_back(PathOp{PathOp::Close, {}});
}

// Ends an open bracket first, so FillPath straight after drawing works without EndPath; the path
// is discarded whether or not anything was drawn.
void Dc::FillPath() {
  if (inPath_) EndPath();
  if (pathClosedForUse_) FillShape(path_);
  AbortPath();
}

void Dc::StrokePath() {
  if (inPath_) EndPath();
  if (pathClosedForUse_) StrokeShape(path_);
  AbortPath();
}

// Fills before stroking so the outline stays on top.
void Dc::StrokeAndFillPath() {
  if (inPath_) EndPath();
  if (pathClosedForUse_) {
    FillShape(path_);
    StrokeShape(path_);
  }
  AbortPath();
}

// The path becomes a pixel region: rasterised into a mask, then one rectangle per run of covered pixels.
void Dc::SelectClipPath(int mode) {
  if (inPath_) EndPath();
  // Rasterising costs the path's own charge plus one unit per surface pixel; a missing, empty or
  // unaffordable path is discarded without changing the clip.
  if (!pathClosedForUse_ || path_.empty() || !SpendPath(path_) ||
      !Spend(static_cast<uint64_t>(widthPx_) * heightPx_)) {
    AbortPath();
    return;
  }
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, widthPx_, heightPx_);
  cairo_t* m = cairo_create(mask);
  // ReplayPath draws into cr_, so cr_ points at the mask context for that call and is put back
  // straight after.
  cairo_t* saved = cr_;
  cr_ = m;
  ReplayPath(path_);
  cr_ = saved;
  // Antialiasing is off, so every pixel is fully in or fully out and the 128 threshold below sorts
  // them exactly.
  cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(m, state_.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(m);
  cairo_destroy(m);
  // The surface is flushed before its pixel data is read directly.
  cairo_surface_flush(mask);
  const unsigned char* data = cairo_image_surface_get_data(mask);
  int stride = cairo_image_surface_get_stride(mask);
  // One rectangle per run, unless the shape is so ragged that the region would outgrow its use: then its
  // bounding box stands in for it.
  constexpr size_t kMaxRuns = 1u << 20;
  std::vector<cairo_rectangle_int_t> runs;
  int minX = widthPx_, minY = heightPx_, maxX = 0, maxY = 0;
  if (data != nullptr) {
    for (int y = 0; y < heightPx_; ++y) {
      // Rows are stride bytes apart, which can be more than the width.
      const unsigned char* row = data + static_cast<size_t>(y) * stride;
      int x = 0;
      while (x < widthPx_) {
        while (x < widthPx_ && row[x] < 128) ++x;
        int start = x;
        while (x < widthPx_ && row[x] >= 128) ++x;
        if (x > start) {
          // Runs are one pixel high; the bounding box keeps growing past the cap so it covers the
          // whole shape if it replaces the runs.
          if (runs.size() < kMaxRuns) runs.push_back({start, y, x - start, 1});
          minX = std::min(minX, start), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y + 1);
        }
      }
    }
  }
  if (runs.size() >= kMaxRuns) runs.assign(1, cairo_rectangle_int_t{minX, minY, maxX - minX, maxY - minY});
  cairo_surface_destroy(mask);
  // An empty runs list makes an empty region, so a path covering no pixels hides everything under
  // RGN_COPY or RGN_AND.
  RegionRef region = AdoptRegion(cairo_region_create_rectangles(runs.data(), static_cast<int>(runs.size())));
  ClipToRegion(region, mode);
  AbortPath();
}

}  // namespace imaging::metafile
