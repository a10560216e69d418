// Shapes of the playback DC: GDI's lines, curves, rectangles, ellipses and arcs as output-space paths.
#include <algorithm>
#include <cmath>
#include <utility>

#include "imaging/metafile/dc.h"
#include "imaging/metafile/geometry.h"

namespace imaging::metafile {

using geometry::Clamp;
using geometry::kPi;
using geometry::UsableMatrix;

// Appends count points from begin, mapped to output: the first as Move and the rest as Line. Close
// is added only on request and when there is at least one point. The caller keeps begin + count
// within points.
void Dc::AddPolyline(Path& path, const std::vector<PointD>& points, size_t begin, size_t count, bool close) {
  for (size_t i = 0; i < count; ++i) {
    PathOp op{i == 0 ? PathOp::Move : PathOp::Line, {ToOutput(points[begin + i])}};
    path.push_back(op);
  }
  if (close && count > 0) path.push_back(PathOp{PathOp::Close, {}});
}

// With startWithMove the first point is a Move, and each following complete triple becomes one
// Curve; leftover points are dropped. For example, 6 points give Move p0 and Curve p1..p3, then p4
// and p5 are dropped.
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
  // The ellipse's parametric point, in logical units, before mapping to output.
  auto at = [&](double a) { return PointD{c.x + rx * std::cos(a), c.y + ry * std::sin(a)}; };
  PointD first = ToOutput(at(start));
  // When connect is set and the path already has content, a Line joins the arc to what came before
  // (RoundRect's edges, Pie's radius). Otherwise the arc starts a new figure.
  path.push_back(PathOp{connect && !path.empty() ? PathOp::Line : PathOp::Move, {first}});
  // The number of segments is the number of quarter turns rounded up, at least one. The 1e-9 keeps
  // an exact multiple from rounding up, so 2π gives 4 segments and 0.1 gives 1.
  int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
  double step = sweep / segments;
  // k is the control-point distance of a cubic matching an arc of angle step (about 0.5523 for a
  // quarter turn). The control points lie along the tangent (-rx sin a, ry cos a) at each end.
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

void Dc::MoveTo(PointD p) {
  state_.current = p;
  // Outside a path bracket this only moves the current position.
  if (inPath_) Emit(Path{PathOp{PathOp::Move, {ToOutput(p)}}}, false, false);
}

void Dc::LineTo(PointD p) {
  Path path{PathOp{PathOp::Move, {ToOutput(state_.current)}}, PathOp{PathOp::Line, {ToOutput(p)}}};
  state_.current = p;
  Emit(std::move(path), false, true);
}

void Dc::Polyline(const std::vector<PointD>& points) {
  if (points.size() < 2) return;
  Path path;
  AddPolyline(path, points, 0, points.size(), false);
  Emit(std::move(path), false, true);
}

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

void Dc::PolyBezierTo(const std::vector<PointD>& points) {
  if (points.size() < 3) return;
  Path path{PathOp{PathOp::Move, {ToOutput(state_.current)}}};
  AddBezier(path, points, 0, points.size(), false);
  // The current position becomes the end of the last complete curve. For example, 7 points give
  // index (7 / 3) * 3 - 1 = 5, and the seventh point, dropped by AddBezier, is ignored.
  state_.current = points[(points.size() / 3) * 3 - 1];
  Emit(std::move(path), false, true);
}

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
    // Compared against the remaining points so the sum cannot overflow. A count running past the
    // points ends the loop and keeps the figures already added. Figures under two points are
    // skipped but still consume their points.
    if (n > points.size() - at) break;
    if (n >= 2) AddPolyline(path, points, at, n, true);
    at += n;
  }
  Emit(std::move(path), true, true);
}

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

void Dc::Rectangle(double left, double top, double right, double bottom) {
  std::vector<PointD> corners{{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  Path path;
  AddPolyline(path, corners, 0, 4, true);
  Emit(std::move(path), true, true);
}

void Dc::RoundRect(double left, double top, double right, double bottom, double cornerWidth,
                   double cornerHeight) {
  // The box is normalised so swapped corners work. Each radius is half the corner size, capped at
  // half the box: a 100 x 40 box with a 60 x 60 corner gives rx 30 and ry 20.
  double l = std::min(left, right), r = std::max(left, right);
  double t = std::min(top, bottom), b = std::max(top, bottom);
  double rx = std::min(std::fabs(cornerWidth) / 2, (r - l) / 2);
  double ry = std::min(std::fabs(cornerHeight) / 2, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    Rectangle(left, top, right, bottom);
    return;
  }
  Path path;
  // Traces the corners clockwise in y-down logical space from the top right. Each connected arc's
  // leading Line draws the straight edge before it.
  AddEllipseArc(path, {r - rx, t + ry}, rx, ry, -kPi / 2, kPi / 2, false);
  AddEllipseArc(path, {r - rx, b - ry}, rx, ry, 0, kPi / 2, true);
  AddEllipseArc(path, {l + rx, b - ry}, rx, ry, kPi / 2, kPi / 2, true);
  AddEllipseArc(path, {l + rx, t + ry}, rx, ry, kPi, kPi / 2, true);
  path.push_back(PathOp{PathOp::Close, {}});
  Emit(std::move(path), true, true);
}

void Dc::Ellipse(double left, double top, double right, double bottom) {
  double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
  Path path;
  // One full turn from angle 0, which AddEllipseArc splits into four quarter curves.
  AddEllipseArc(path, {(left + right) / 2, (top + bottom) / 2}, rx, ry, 0, 2 * kPi, false);
  path.push_back(PathOp{PathOp::Close, {}});
  Emit(std::move(path), true, true);
}

void Dc::ArcShape(ArcKind kind, double left, double top, double right, double bottom, PointD start, PointD end) {
  PointD c{(left + right) / 2, (top + bottom) / 2};
  double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
  if (rx <= 0 || ry <= 0) return;
  // atan2 on the coordinates divided by the radii gives the parameter angle of the ray through
  // each point, so the start and end points need not lie on the ellipse.
  double a0 = std::atan2((start.y - c.y) / ry, (start.x - c.x) / rx);
  double a1 = std::atan2((end.y - c.y) / ry, (end.x - c.x) / rx);
  // Counter-clockwise as seen on the output, so the parameter runs backwards unless the mapping mirrors.
  const cairo_matrix_t& m = LogicalToOutput();
  // A negative determinant means the logical-to-output mapping mirrors, which flips which way the
  // parameter must run.
  bool mirrored = m.xx * m.yy - m.xy * m.yx < 0;
  bool decreasing = (state_.arcDirection == AD_COUNTERCLOCKWISE) != mirrored;
  double sweep = a1 - a0;
  // a1 - a0 lies in (-2π, 2π). A decreasing sweep is brought into [-2π, 0) and an increasing one
  // into (0, 2π], so equal start and end points give a full turn. For example, a0 = 0 and a1 = π/2
  // give π/2 increasing, or -3π/2 decreasing.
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
    case ArcKind::ArcTo:
      path.push_back(PathOp{PathOp::Move, {ToOutput(state_.current)}});
      AddEllipseArc(path, c, rx, ry, a0, sweep, true);
      // The current position moves to the arc's end, computed in logical units.
      state_.current = {c.x + rx * std::cos(a0 + sweep), c.y + ry * std::sin(a0 + sweep)};
      Emit(std::move(path), false, true);
      break;
    case ArcKind::Chord:
      AddEllipseArc(path, c, rx, ry, a0, sweep, false);
      path.push_back(PathOp{PathOp::Close, {}});
      Emit(std::move(path), true, true);
      break;
    case ArcKind::Pie:
      // A pie starts at the centre; the connected arc adds the first radius and Close the second.
      path.push_back(PathOp{PathOp::Move, {ToOutput(c)}});
      AddEllipseArc(path, c, rx, ry, a0, sweep, true);
      path.push_back(PathOp{PathOp::Close, {}});
      Emit(std::move(path), true, true);
      break;
  }
}

void Dc::AngleArc(PointD center, double radius, double startDegrees, double sweepDegrees) {
  // Non-finite angles or a radius that is not positive draw nothing and leave the current position
  // unchanged.
  if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees) || radius <= 0) return;
  sweepDegrees = std::clamp(sweepDegrees, -360.0, 360.0);
  // fmod keeps the start's sign, so -450 becomes -90.
  startDegrees = std::fmod(startDegrees, 360.0);
  // Angles count counter-clockwise with y up; the parameter here has y down.
  double a0 = -startDegrees * kPi / 180, sweep = -sweepDegrees * kPi / 180;
  Path path{PathOp{PathOp::Move, {ToOutput(state_.current)}}};
  // With zero sweep the path holds only its Move, yet the current position still moves to the
  // point at a0.
  if (sweep != 0) AddEllipseArc(path, center, radius, radius, a0, sweep, true);
  state_.current = {center.x + radius * std::cos(a0 + sweep), center.y + radius * std::sin(a0 + sweep)};
  Emit(std::move(path), false, true);
}

void Dc::SetPixel(PointD p, COLORREF color) {
  // Nothing is drawn inside a path bracket or once the budget is spent. The 1 x 1 fill runs under
  // the identity matrix, so it covers the output pixel holding the point whatever the mapping's
  // scale: (10.7, 3.2) fills pixel (10, 3).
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

}  // namespace imaging::metafile
