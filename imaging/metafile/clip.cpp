// Regions, clipping and GDI paths of the playback DC. Regions are kept in output pixels, as GDI keeps them in
// device space.
#include <algorithm>
#include <cmath>
#include <utility>

#include "imaging/metafile/dc.h"
#include "imaging/metafile/geometry.h"

namespace imaging::metafile {

using geometry::Clamp;
using geometry::kPi;
using geometry::UsableMatrix;

namespace {

// Rectangles (left, top, right, bottom in output pixels) to a region built in one pass: adding them one at a
// time costs quadratic time for the many-rectangle regions a hostile file can declare.
RegionRef RegionFromOutputRects(const std::vector<double>& rects) {
  // Each group of four values is normalised so that left is at most right and top at most bottom,
  // then clamped and rounded to whole pixels; rectangles that end up empty are dropped, and one to
  // three trailing values are ignored. Example: (10.4, 5, 2.6, 9) gives l = 3, r = 10, t = 5, b =
  // 9, so the rectangle is {3, 5, 7, 4}.
  std::vector<cairo_rectangle_int_t> ints;
  ints.reserve(rects.size() / 4);
  for (size_t i = 0; i + 4 <= rects.size(); i += 4) {
    double l = std::round(Clamp(std::min(rects[i], rects[i + 2]))), r = std::round(Clamp(std::max(rects[i], rects[i + 2])));
    double t = std::round(Clamp(std::min(rects[i + 1], rects[i + 3]))), b = std::round(Clamp(std::max(rects[i + 1], rects[i + 3])));
    if (r <= l || b <= t) continue;
    ints.push_back({static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)});
  }
  // With no rectangles left, this builds an empty region, which clips away everything rather than
  // nothing.
  return AdoptRegion(cairo_region_create_rectangles(ints.data(), static_cast<int>(ints.size())));
}

}  // namespace

// Only the two given corners are mapped through ToOutput, which already clamps them, and the pixel
// rectangle is the box they span.
RegionRef Dc::RegionFromLogicalRects(const std::vector<double>& rects) {
  std::vector<double> output;
  output.reserve(rects.size());
  for (size_t i = 0; i + 4 <= rects.size(); i += 4) {
    PointD a = ToOutput({rects[i], rects[i + 1]});
    PointD b = ToOutput({rects[i + 2], rects[i + 3]});
    output.insert(output.end(), {a.x, a.y, b.x, b.y});
  }
  // Charges one unit per output coordinate before the region is built.
  Spend(output.size());
  return RegionFromOutputRects(output);
}

// Device rectangles pass only through deviceToOutput_, so the world transform and the window and
// viewport mapping do not affect them; the clamping happens in RegionFromOutputRects.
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

void Dc::FillRegion(const RegionRef& region, const Brush& brush) {
  // Regions are never recorded into an open path, so filling one while a path is open draws
  // nothing.
  if (!region || inPath_ || Exhausted()) return;
  cairo_rectangle_int_t extents;
  cairo_region_get_extents(region.get(), &extents);
  int count = cairo_region_num_rectangles(region.get());
  // The cost is one unit per rectangle plus the pixel area of the region's extents, so a region
  // with few rectangles but a large extent still costs its size.
  if (!Spend(static_cast<uint64_t>(count)) ||
      !SpendArea(extents.x, extents.y, extents.x + double(extents.width), extents.y + double(extents.height)))
    return;
  // Save and restore keep the clip, source and operator set here from reaching later drawing.
  cairo_save(cr_);
  if (ApplyClip() && SetBrushSource(brush)) {
    SetPathToRegion(cr_, region.get());
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

void Dc::FrameRegion(const RegionRef& region, const Brush& brush, double width, double height) {
  if (!region) return;
  double scale = OutputScale();
  // The frame size is converted to pixels, clamped to 1..1000 and rounded. Example: width 2 at
  // output scale 1.5 gives 3.0 + 0.5, which truncates to 3 pixels.
  int w = static_cast<int>(std::clamp(std::fabs(width) * scale, 1.0, 1000.0) + 0.5);
  int h = static_cast<int>(std::clamp(std::fabs(height) * scale, 1.0, 1000.0) + 0.5);
  // The frame is the region minus the region shrunk by the frame's width and height.
  cairo_region_t* inner = cairo_region_copy(region.get());
  cairo_region_t* shifted = cairo_region_copy(region.get());
  // A pixel stays in inner only if the pixels w to its left and right and h above and below are
  // also in the region, so inner is the region eroded by the frame size.
  int offsets[4][2] = {{w, 0}, {-w, 0}, {0, h}, {0, -h}};
  for (auto& o : offsets) {
    cairo_region_t* moved = cairo_region_copy(region.get());
    cairo_region_translate(moved, o[0], o[1]);
    cairo_region_intersect(inner, moved);
    cairo_region_destroy(moved);
  }
  // Subtracting that eroded interior from the copy leaves the band along the region's edges.
  cairo_region_subtract(shifted, inner);
  cairo_region_destroy(inner);
  // FillRegion takes ownership of the band and makes its own checks for an open path and the
  // budget.
  FillRegion(AdoptRegion(shifted), brush);
}

void Dc::InvertRegion(const RegionRef& region) {
  if (!region || inPath_ || Exhausted()) return;
  int count = cairo_region_num_rectangles(region.get());
  // Inverting costs sixteen units per rectangle, a flat charge that does not depend on area.
  if (!Spend(static_cast<uint64_t>(count) * 16)) return;
  cairo_save(cr_);
  if (ApplyClip()) {
    SetPathToRegion(cr_, region.get());
    cairo_set_source_rgb(cr_, 1, 1, 1);
    // White drawn with DIFFERENCE turns each channel c into 1 - c, which inverts the pixels under
    // the region.
    cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

void Dc::ClipToRegion(const RegionRef& region, int mode) {
  // A null clip means the whole picture is visible; all stands in for it when a mode needs a
  // starting set.
  cairo_rectangle_int_t all{0, 0, widthPx_, heightPx_};
  uint64_t rects = (region ? cairo_region_num_rectangles(region.get()) : 0) +
                   (state_.clip ? cairo_region_num_rectangles(state_.clip.get()) : 0);
  // Both regions' rectangle counts are charged before the mode is looked at, so even an unknown
  // mode costs work.
  if (!Spend(rects + 1)) return;
  cairo_region_t* result = nullptr;
  switch (mode) {
    case RGN_COPY:
      // Copying a null region removes clipping entirely.
      state_.clip = region ? AdoptRegion(cairo_region_copy(region.get())) : nullptr;
      return;
    case RGN_AND:
      // Intersecting with no region leaves the clip unchanged.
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

void Dc::IntersectClipRect(double left, double top, double right, double bottom) {
  ClipToRegion(RegionFromLogicalRects({left, top, right, bottom}), RGN_AND);
}

void Dc::ExcludeClipRect(double left, double top, double right, double bottom) {
  ClipToRegion(RegionFromLogicalRects({left, top, right, bottom}), RGN_DIFF);
}

void Dc::SelectClipRegion(const RegionRef& region, int mode) { ClipToRegion(region, mode); }

void Dc::OffsetClipRegion(double dx, double dy) {
  if (!state_.clip) return;
  // The offset is in logical units, so it is mapped to pixels with transform_distance, which
  // applies scale and rotation but not translation.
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
  // The region is moved by whole pixels, so sub-pixel offsets round away.
  cairo_region_translate(moved, static_cast<int>(std::lround(Clamp(ox))), static_cast<int>(std::lround(Clamp(oy))));
  state_.clip = AdoptRegion(moved);
}

void Dc::BeginPath() {
  // inPath_ means figures are being recorded; pathClosedForUse_ means a finished path waits to be
  // filled, stroked or made a clip.
  inPath_ = true;
  pathClosedForUse_ = false;
  path_.clear();
}

void Dc::EndPath() {
  if (!inPath_) return;
  inPath_ = false;
  pathClosedForUse_ = true;
}

void Dc::AbortPath() {
  inPath_ = false;
  pathClosedForUse_ = false;
  path_.clear();
}

void Dc::CloseFigure() {
  // A second Close in a row is not added, and Close is ignored on an empty path.
  if (inPath_ && !path_.empty() && path_.back().kind != PathOp::Close) path_.push_back(PathOp{PathOp::Close, {}});
}

void Dc::FillPath() {
  // A path still open is ended implicitly, and it is discarded afterwards whether or not anything
  // was drawn.
  if (inPath_) EndPath();
  if (pathClosedForUse_) FillShape(path_);
  AbortPath();
}

void Dc::StrokePath() {
  if (inPath_) EndPath();
  if (pathClosedForUse_) StrokeShape(path_);
  AbortPath();
}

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
  if (!pathClosedForUse_ || path_.empty() || !SpendPath(path_) ||
      !Spend(static_cast<uint64_t>(widthPx_) * heightPx_)) {
    AbortPath();
    return;
  }
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, widthPx_, heightPx_);
  cairo_t* m = cairo_create(mask);
  // cr_ is swapped so that ReplayPath builds the path on the mask's context; it must be put back
  // before anything else draws.
  cairo_t* saved = cr_;
  cr_ = m;
  ReplayPath(path_);
  cr_ = saved;
  // With antialiasing off, coverage is 0 or 255, so the test against 128 below marks exactly the
  // filled pixels.
  cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(m, state_.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(m);
  cairo_destroy(m);
  // The surface is flushed before its pixel memory is read directly.
  cairo_surface_flush(mask);
  const unsigned char* data = cairo_image_surface_get_data(mask);
  int stride = cairo_image_surface_get_stride(mask);
  // One rectangle per run, unless the shape is so ragged that the region would outgrow its use: then its
  // bounding box stands in for it.
  constexpr size_t kMaxRuns = 1u << 20;
  std::vector<cairo_rectangle_int_t> runs;
  // The bounds start inverted so that the first run sets them.
  int minX = widthPx_, minY = heightPx_, maxX = 0, maxY = 0;
  if (data != nullptr) {
    for (int y = 0; y < heightPx_; ++y) {
      const unsigned char* row = data + static_cast<size_t>(y) * stride;
      int x = 0;
      while (x < widthPx_) {
        while (x < widthPx_ && row[x] < 128) ++x;
        int start = x;
        while (x < widthPx_ && row[x] >= 128) ++x;
        if (x > start) {
          if (runs.size() < kMaxRuns) runs.push_back({start, y, x - start, 1});
          // The bounding box keeps growing after the run cap is reached, so it covers every
          // covered pixel.
          minX = std::min(minX, start), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y + 1);
        }
      }
    }
  }
  // Once the cap is hit, all collected runs are replaced by that one bounding rectangle.
  if (runs.size() >= kMaxRuns) runs.assign(1, cairo_rectangle_int_t{minX, minY, maxX - minX, maxY - minY});
  cairo_surface_destroy(mask);
  // An empty mask yields an empty region, which under most modes hides everything.
  RegionRef region = AdoptRegion(cairo_region_create_rectangles(runs.data(), static_cast<int>(runs.size())));
  ClipToRegion(region, mode);
  AbortPath();
}

}  // namespace imaging::metafile
