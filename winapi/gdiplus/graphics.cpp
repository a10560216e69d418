// Graphics on a DC, page units, world transforms, and the small objects: fonts from a DC, solid brushes,
// string formats and matrices.
#include <cmath>
#include <new>

#include "winapi/gdi/transform.h"
#include "winapi/gdiplus/objects.h"

namespace gdiplus {

// Device pixels per page unit at dpi dots per inch: at 600 dpi UnitDisplay gives 6, UnitPoint
// about 8.33 and UnitMillimeter about 23.62. UnitWorld and any value outside the enum give 0,
// which GdipSetPageUnit uses to refuse them.
double PageUnitScale(GpUnit unit, double dpi) {
  switch (unit) {
    case UnitPixel: return 1.0;
    case UnitDisplay: return dpi / 100.0;
    case UnitPoint: return dpi / 72.0;
    case UnitInch: return dpi;
    case UnitDocument: return dpi / 300.0;
    case UnitMillimeter: return dpi / 25.4;
    case UnitWorld: return 0;
  }
  return 0;
}

// gdi::Multiply(a, b) applies a first, the same order Combine relies on, so a point goes through
// the world transform, then the page-unit scale, then the printable-area offset. Example: an
// identity world, UnitDisplay, 600 dpi and a 100-dot offset take world x = 100 to 600 dots, then
// to 700.
bool WorldToPage(const GpGraphics& graphics, gdi::Matrix& out) {
  const gdi::DeviceContext* dc = gdi::FindDC(graphics.hdc);
  if (dc == nullptr) return false;
  gdi::Matrix page;
  page.m11 = PageUnitScale(graphics.pageUnit, dc->setup.dpiX);
  page.m22 = PageUnitScale(graphics.pageUnit, dc->setup.dpiY);
  gdi::Matrix offset;
  offset.dx = dc->setup.offsetXDots;
  offset.dy = dc->setup.offsetYDots;
  out = gdi::Multiply(gdi::Multiply(graphics.world, page), offset);
  return true;
}

}  // namespace gdiplus

namespace {

// The out pointer is checked before the start-up state, so a null one is InvalidParameter even
// before start-up. When allocation fails, *out is null and the result is OutOfMemory.
template <typename T>
GpStatus Create(T** out) {
  if (out == nullptr) return InvalidParameter;
  if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
  *out = new (std::nothrow) T();
  return *out == nullptr ? OutOfMemory : Ok;
}

bool Finite(std::initializer_list<REAL> values) {
  for (REAL v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Points are row vectors, so Multiply(op, m) applies op first. Example: m translates by (10, 0); a
// prepended 90° rotation takes (1, 0) to (0, 1), then to (10, 1), while an appended one takes (1,
// 0) to (11, 0), then to (0, 11). A null matrix or an unknown order leaves the matrix unchanged.
GpStatus Combine(GpMatrix* matrix, const gdi::Matrix& op, GpMatrixOrder order) {
  if (matrix == nullptr || (order != MatrixOrderPrepend && order != MatrixOrderAppend)) return InvalidParameter;
  // Prepend: the new operation acts on points first.
  matrix->m = order == MatrixOrderPrepend ? gdi::Multiply(op, matrix->m) : gdi::Multiply(matrix->m, op);
  return Ok;
}

}  // namespace

// Only hdc is set; the page unit and world transform keep GpGraphics' defaults. WorldToPage looks
// the DC up again at each draw and fails once it is gone.
GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
  if (graphics == nullptr) return InvalidParameter;
  if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
  if (gdi::FindDC(hdc) == nullptr) return InvalidParameter;
  GpStatus status = Create(graphics);
  if (status == Ok) (*graphics)->hdc = hdc;
  return status;
}

// No start-up is required here, so graphics can still be deleted after the last shutdown.
GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
  if (graphics == nullptr) return InvalidParameter;
  delete graphics;
  return Ok;
}

GpStatus GdipSetPageUnit(GpGraphics* graphics, GpUnit unit) {
  // 600 is only a sample resolution: for any positive dpi the scale is zero exactly for UnitWorld
  // and for unknown units.
  if (graphics == nullptr || unit == UnitWorld || gdiplus::PageUnitScale(unit, 600) == 0) return InvalidParameter;
  graphics->pageUnit = unit;
  return Ok;
}

GpStatus GdipGetPageUnit(GpGraphics* graphics, GpUnit* unit) {
  if (graphics == nullptr || unit == nullptr) return InvalidParameter;
  *unit = graphics->pageUnit;
  return Ok;
}

GpStatus GdipGetWorldTransform(GpGraphics* graphics, GpMatrix* matrix) {
  if (graphics == nullptr || matrix == nullptr) return InvalidParameter;
  matrix->m = graphics->world;
  return Ok;
}

// The inverse is computed only to prove the matrix invertible and is then dropped. A singular
// matrix, such as one with a zero scale, is refused and the world transform is left as it was.
GpStatus GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix) {
  gdi::Matrix inverse;
  if (graphics == nullptr || matrix == nullptr || !gdi::Invert(matrix->m, &inverse)) return InvalidParameter;
  graphics->world = matrix->m;
  return Ok;
}

GpStatus GdipCreateFontFromDC(HDC hdc, GpFont** font) {
  if (font == nullptr) return InvalidParameter;
  if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
  const gdi::DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return InvalidParameter;
  gdi::ResolvedFont resolved;
  std::string error;
  // Any resolve failure becomes NotTrueTypeFont and its error text is dropped; nothing has been
  // allocated at this point.
  if (!gdi::ResolveSelectedFont(*dc, resolved, error)) return NotTrueTypeFont;
  GpStatus status = Create(font);
  if (status != Ok) return status;
  (*font)->font = resolved;
  (*font)->underline = resolved.logFont.lfUnderline != 0;
  (*font)->strikeout = resolved.logFont.lfStrikeOut != 0;
  return Ok;
}

GpStatus GdipDeleteFont(GpFont* font) {
  if (font == nullptr) return InvalidParameter;
  delete font;
  return Ok;
}

// The size is in device pixels of the font's DC, whatever page unit a graphics uses.
GpStatus GdipGetFontSize(GpFont* font, REAL* size) {
  if (font == nullptr || size == nullptr) return InvalidParameter;
  *size = static_cast<REAL>(font->font.emHeight);
  return Ok;
}

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
  GpStatus status = Create(brush);
  if (status == Ok) (*brush)->color = color;
  return status;
}

GpStatus GdipDeleteBrush(GpBrush* brush) {
  if (brush == nullptr) return InvalidParameter;
  delete static_cast<GpSolidFill*>(brush);  // solid fills are the only brushes
  return Ok;
}

GpStatus GdipDeleteBrush(GpSolidFill* brush) { return GdipDeleteBrush(static_cast<GpBrush*>(brush)); }

GpStatus GdipCreateStringFormat(INT formatAttributes, LANGID language, GpStringFormat** format) {
  GpStatus status = Create(format);
  if (status == Ok) {
    (*format)->flags = formatAttributes;
    (*format)->language = language;
  }
  return status;
}

GpStatus GdipDeleteStringFormat(GpStringFormat* format) {
  if (format == nullptr) return InvalidParameter;
  delete format;
  return Ok;
}

GpStatus GdipCreateMatrix(GpMatrix** matrix) { return Create(matrix); }

// Non-finite elements are refused, but a singular matrix is accepted here; only
// GdipSetWorldTransform refuses it.
GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix) {
  if (!Finite({m11, m12, m21, m22, dx, dy})) return InvalidParameter;
  GpStatus status = Create(matrix);
  if (status == Ok) (*matrix)->m = gdi::Matrix{m11, m12, m21, m22, dx, dy};
  return status;
}

GpStatus GdipDeleteMatrix(GpMatrix* matrix) {
  if (matrix == nullptr) return InvalidParameter;
  delete matrix;
  return Ok;
}

GpStatus GdipTranslateMatrix(GpMatrix* matrix, REAL offsetX, REAL offsetY, GpMatrixOrder order) {
  if (!Finite({offsetX, offsetY})) return InvalidParameter;
  gdi::Matrix t;
  t.dx = offsetX;
  t.dy = offsetY;
  return Combine(matrix, t, order);
}

GpStatus GdipRotateMatrix(GpMatrix* matrix, REAL angle, GpMatrixOrder order) {
  if (!Finite({angle})) return InvalidParameter;
  // The conversion runs in double. An angle of 90 gives c of about 6e-17 rather than exactly 0,
  // and s = 1, so (1, 0) maps to about (0, 1), which is clockwise with y down.
  const double radians = static_cast<double>(angle) * 3.14159265358979323846 / 180.0;
  const double c = std::cos(radians), s = std::sin(radians);
  return Combine(matrix, gdi::Matrix{c, s, -s, c, 0, 0}, order);
}

GpStatus GdipScaleMatrix(GpMatrix* matrix, REAL scaleX, REAL scaleY, GpMatrixOrder order) {
  if (!Finite({scaleX, scaleY})) return InvalidParameter;
  return Combine(matrix, gdi::Matrix{scaleX, 0, 0, scaleY, 0, 0}, order);
}

GpStatus GdipGetMatrixElements(const GpMatrix* matrix, REAL* elements) {
  if (matrix == nullptr || elements == nullptr) return InvalidParameter;
  const gdi::Matrix& m = matrix->m;
  // Values are read as doubles and narrowed to REAL, so precision beyond float is lost; elements
  // must have room for six values.
  const double values[6] = {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy};
  for (int i = 0; i < 6; ++i) elements[i] = static_cast<REAL>(values[i]);
  return Ok;
}
