// The DC state calls: stretch mode, graphics mode, world transform, mapping mode and point conversion.
#include <cmath>
#include <limits>

#include "winapi/gdi/dc.h"
#include "winapi/gdi/transform.h"
#include "winapi/kernel/last_error.h"

using gdi::DeviceContext;

namespace {

// Out-of-range values saturate: 3e9 becomes LONG's maximum. NaN fails both comparisons, so it
// enters the branch and, not being > 0, becomes LONG's minimum. lround rounds halves away from
// zero: 2.5 gives 3, -2.5 gives -3.
LONG RoundToLong(double v) {
  if (!(v > std::numeric_limits<LONG>::min() && v < std::numeric_limits<LONG>::max())) {
    return v > 0 ? std::numeric_limits<LONG>::max() : std::numeric_limits<LONG>::min();
  }
  return static_cast<LONG>(std::lround(v));
}

// Only the world transform is applied; MM_TEXT is the only mapping mode, so device and logical
// units otherwise coincide. A count of 0 succeeds without reading points.
BOOL TransformPoints(HDC hdc, POINT* points, int count, bool toLogical) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return FALSE;
  if (points == nullptr || count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  gdi::Matrix m = gdi::WorldMatrix(dc->state);
  // Inverts in place, once for all points. SetWorldTransform and ModifyWorldTransform store only
  // transforms that pass Invert.
  if (toLogical && !gdi::Invert(m, &m)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (int i = 0; i < count; ++i) {
    gdi::PointD p = gdi::Apply(m, {static_cast<double>(points[i].x), static_cast<double>(points[i].y)});
    points[i] = {RoundToLong(p.x), RoundToLong(p.y)};
  }
  return TRUE;
}

}  // namespace

int SetStretchBltMode(HDC hdc, int mode) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return 0;
  // Accepts only 1 through 4, BLACKONWHITE to HALFTONE.
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int previous = dc->state.stretchMode;
  dc->state.stretchMode = mode;
  return previous;
}

int GetStretchBltMode(HDC hdc) {
  DeviceContext* dc = gdi::FindDC(hdc);
  return dc == nullptr ? 0 : dc->state.stretchMode;
}

int SetGraphicsMode(HDC hdc, int mode) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return 0;
  if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A transform left in place would silently stop applying; the caller must reset it first.
  if (mode == GM_COMPATIBLE && !gdi::IsIdentity(dc->state.worldTransform)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int previous = dc->state.graphicsMode;
  dc->state.graphicsMode = mode;
  return previous;
}

int GetGraphicsMode(HDC hdc) {
  DeviceContext* dc = gdi::FindDC(hdc);
  return dc == nullptr ? 0 : dc->state.graphicsMode;
}

BOOL SetWorldTransform(HDC hdc, const XFORM* xform) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return FALSE;
  gdi::Matrix inverse;
  // Invert is only a check here; the inverse is discarded. Refusing a singular matrix keeps DPtoLP
  // able to invert whatever is stored.
  if (xform == nullptr || dc->state.graphicsMode != GM_ADVANCED || !gdi::Invert(gdi::FromXform(*xform), &inverse)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dc->state.worldTransform = *xform;
  return TRUE;
}

BOOL GetWorldTransform(HDC hdc, XFORM* xform) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return FALSE;
  if (xform == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *xform = dc->state.worldTransform;
  return TRUE;
}

BOOL ModifyWorldTransform(HDC hdc, const XFORM* xform, DWORD mode) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return FALSE;
  if (dc->state.graphicsMode != GM_ADVANCED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // xform is not read in this case, so it may be null.
  if (mode == MWT_IDENTITY) {
    dc->state.worldTransform = {1, 0, 0, 1, 0, 0};
    return TRUE;
  }
  if (xform == nullptr || (mode != MWT_LEFTMULTIPLY && mode != MWT_RIGHTMULTIPLY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  gdi::Matrix current = gdi::FromXform(dc->state.worldTransform);
  gdi::Matrix given = gdi::FromXform(*xform);
  // MWT_LEFTMULTIPLY puts the given matrix first (given * current); MWT_RIGHTMULTIPLY puts it
  // last.
  gdi::Matrix result = mode == MWT_LEFTMULTIPLY ? gdi::Multiply(given, current) : gdi::Multiply(current, given);
  gdi::Matrix inverse;
  // The product is checked before it is stored; a singular result fails and leaves the current
  // transform untouched.
  if (!gdi::Invert(result, &inverse)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dc->state.worldTransform = gdi::ToXform(result);
  return TRUE;
}

int SetMapMode(HDC hdc, int mode) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return 0;
  // Any mode but MM_TEXT fails with ERROR_NOT_SUPPORTED, so a successful call always returns
  // MM_TEXT as the previous mode.
  if (mode != MM_TEXT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  int previous = dc->state.mapMode;
  dc->state.mapMode = mode;
  return previous;
}

int GetMapMode(HDC hdc) {
  DeviceContext* dc = gdi::FindDC(hdc);
  return dc == nullptr ? 0 : dc->state.mapMode;
}

// DPtoLP inverts the world transform; LPtoDP below applies it as it stands.
BOOL DPtoLP(HDC hdc, POINT* points, int count) { return TransformPoints(hdc, points, count, true); }

BOOL LPtoDP(HDC hdc, POINT* points, int count) { return TransformPoints(hdc, points, count, false); }
