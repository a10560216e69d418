#pragma once
// Affine matrix arithmetic for the world transform and the driver's device matrices. Pure functions.
#include "winapi/gdi/print_driver.h"
#include "platform_types/win_types.h"

namespace gdi {

// first, then second: (p * first) * second.
Matrix Multiply(const Matrix& first, const Matrix& second);
// False (out untouched) when the matrix is singular or not finite.
bool Invert(const Matrix& m, Matrix* out);
bool IsFinite(const Matrix& m);
PointD Apply(const Matrix& m, PointD p);
Matrix FromXform(const XFORM& x);
XFORM ToXform(const Matrix& m);
bool IsIdentity(const XFORM& x);

}  // namespace gdi
