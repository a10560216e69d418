#pragma once
// What the opaque GDI+ handles hold. Internal to winapi/gdiplus.
#include <memory>
#include <string>

#include "imaging/dib.h"
#include "winapi/gdi/font.h"
#include "winapi/gdi/print_driver.h"
#include "winapi/gdiplus/gdiplus.h"

struct GpGraphics {
  HDC hdc = nullptr;
  GpUnit pageUnit = UnitDisplay;
  gdi::Matrix world;
};

struct GpFont {
  gdi::ResolvedFont font;  // emHeight in device pixels of the DC it came from
  bool underline = false;
  bool strikeout = false;
};

struct GpBrush {
  ARGB color = 0xFF000000;
};
struct GpSolidFill : GpBrush {};

struct GpStringFormat {
  INT flags = 0;
  LANGID language = LANG_NEUTRAL;
};

struct GpMatrix {
  gdi::Matrix m;
};

struct GpImage {
  std::shared_ptr<const imaging::Dib> dib;
};

struct GpImageAttributes {
  bool colorMatrixEnabled = false;
  ColorMatrix colorMatrix{};
};

namespace gdiplus {

// False when GDI+ has not been started.
bool IsStarted();

// Empties the cache of the image GdipLoadImageFromFile loaded last; the session's last shutdown calls it.
void ForgetLoadedImage();

// Page units to device pixels for a DC of the given resolution; 0 for UnitWorld or an unknown unit.
double PageUnitScale(GpUnit unit, double dpi);

// World coordinates of `graphics` to page dots (the driver's space): world transform, page unit, then the
// printable area's offset. False when the graphics' DC is gone.
bool WorldToPage(const GpGraphics& graphics, gdi::Matrix& out);

}  // namespace gdiplus
