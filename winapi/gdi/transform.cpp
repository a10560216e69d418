/*
 * Affine matrices act on row vectors: a point maps as p * M, with dx and dy as the translation
 * row. Multiply therefore composes its first argument before its second. Invert leaves its output
 * alone on failure. The XFORM conversions narrow each entry to float.
 */
#include "winapi/gdi/transform.h"

#include <cmath>

namespace gdi {

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  r.m11 = a.m11 * b.m11 + a.m12 * b.m21;
  r.m12 = a.m11 * b.m12 + a.m12 * b.m22;
  r.m21 = a.m21 * b.m11 + a.m22 * b.m21;
  r.m22 = a.m21 * b.m12 + a.m22 * b.m22;
  // The first matrix's translation passes through the second's linear part before the second's own
  // translation is added.
  r.dx = a.dx * b.m11 + a.dy * b.m21 + b.dx;
  r.dy = a.dx * b.m12 + a.dy * b.m22 + b.dy;
  return r;
}

bool IsFinite(const Matrix& m) {
  return std::isfinite(m.m11) && std::isfinite(m.m12) && std::isfinite(m.m21) && std::isfinite(m.m22) &&
         std::isfinite(m.dx) && std::isfinite(m.dy);
}

bool Invert(const Matrix& m, Matrix* out) {
  double det = m.m11 * m.m22 - m.m12 * m.m21;
  // A determinant that is zero or so small that its reciprocal overflows is treated as singular.
  if (!IsFinite(m) || det == 0 || !std::isfinite(1 / det)) return false;
  Matrix r;
  r.m11 = m.m22 / det;
  r.m12 = -m.m12 / det;
  r.m21 = -m.m21 / det;
  r.m22 = m.m11 / det;
  // The inverse translation is minus the old translation carried through the new linear part.
  r.dx = -(m.dx * r.m11 + m.dy * r.m21);
  r.dy = -(m.dx * r.m12 + m.dy * r.m22);
  if (!IsFinite(r)) return false;
  *out = r;
  return true;
}

PointD Apply(const Matrix& m, PointD p) {
  return {p.x * m.m11 + p.y * m.m21 + m.dx, p.x * m.m12 + p.y * m.m22 + m.dy};
}

Matrix FromXform(const XFORM& x) { return {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}; }

XFORM ToXform(const Matrix& m) {
  return {static_cast<FLOAT>(m.m11), static_cast<FLOAT>(m.m12), static_cast<FLOAT>(m.m21),
          static_cast<FLOAT>(m.m22), static_cast<FLOAT>(m.dx),  static_cast<FLOAT>(m.dy)};
}

bool IsIdentity(const XFORM& x) {
  return x.eM11 == 1 && x.eM12 == 0 && x.eM21 == 0 && x.eM22 == 1 && x.eDx == 0 && x.eDy == 0;
}

}  // namespace gdi
