// GdipMeasureString and GdipDrawString: GDI+'s layout (string_layout.h), drawn as glyph runs through the DC.
#include <cmath>

#include "options/utf8.h"
#include "winapi/gdi/transform.h"
#include "winapi/gdiplus/objects.h"
#include "winapi/gdiplus/string_layout.h"

namespace {

// The font's em in the graphics' world units: fonts made from a DC are sized in device pixels.
bool EmInWorldUnits(const GpGraphics& graphics, const GpFont& font, double& em) {
  // Without a DC there is no resolution to convert with, so the caller reports InvalidParameter.
  const gdi::DeviceContext* dc = gdi::FindDC(graphics.hdc);
  if (dc == nullptr) return false;
  // The emHeight is divided by this scale. The negated test rejects zero, negative and NaN scales.
  // For example, a scale of 2 with emHeight 50 gives an em of 25.
  const double scale = gdiplus::PageUnitScale(graphics.pageUnit, dc->setup.dpiY);
  if (!(scale > 0)) return false;
  em = font.font.emHeight / scale;
  return true;
}

GpStatus Prepare(GpGraphics* graphics, const WCHAR* string, INT length, const GpFont* font, const RectF* layoutRect,
                 const GpStringFormat* format, gdiplus::StringLayout& layout, double& em) {
  // length -1 means the string runs up to its NUL. Any other negative length is refused.
  if (graphics == nullptr || string == nullptr || font == nullptr || layoutRect == nullptr || length < -1)
    return InvalidParameter;
  if (!EmInWorldUnits(*graphics, *font, em)) return InvalidParameter;
  size_t count = 0;
  if (length == -1) {
    while (string[count] != 0) ++count;
  } else {
    count = static_cast<size_t>(length);
  }
  const std::u32string text = options::DecodeUtf16(std::u16string_view(string, count));
  // Wrapping is on unless a format sets NoWrap, so a null format wraps.
  const bool wrap = format == nullptr || (format->flags & StringFormatFlagsNoWrap) == 0;
  layout = gdiplus::LayOutString(*font->font.match.face, em, text, *layoutRect, wrap);
  return Ok;
}

gdi::Path Rectangle(double left, double top, double right, double bottom) {
  gdi::Path path;
  path.figures.push_back({{left, top}, {right, top}, {right, bottom}, {left, bottom}});
  return path;
}

}  // namespace

GpStatus GdipMeasureString(GpGraphics* graphics, const WCHAR* string, INT length, const GpFont* font,
                           const RectF* layoutRect, const GpStringFormat* format, RectF* boundingBox,
                           INT* codepointsFitted, INT* linesFilled) {
  // boundingBox is required, but the two counters are filled in only when they are given.
  if (boundingBox == nullptr) return InvalidParameter;
  gdiplus::StringLayout layout;
  double em = 0;
  GpStatus status = Prepare(graphics, string, length, font, layoutRect, format, layout, em);
  if (status != Ok) return status;
  *boundingBox = layout.bounds;
  if (codepointsFitted != nullptr) *codepointsFitted = layout.codepointsFitted;
  if (linesFilled != nullptr) *linesFilled = static_cast<INT>(layout.lines.size());
  return Ok;
}

GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* string, INT length, const GpFont* font,
                        const RectF* layoutRect, const GpStringFormat* format, const GpBrush* brush) {
  if (brush == nullptr) return InvalidParameter;
  gdiplus::StringLayout layout;
  double em = 0;
  GpStatus status = Prepare(graphics, string, length, font, layoutRect, format, layout, em);
  if (status != Ok) return status;
  gdi::DeviceContext* dc = gdi::FindDC(graphics->hdc);
  gdi::Matrix toPage;
  // Measuring needs no page, but drawing needs both a world-to-page matrix and an open page. Those
  // failures give InvalidParameter and WrongState respectively.
  if (dc == nullptr || !gdiplus::WorldToPage(*graphics, toPage)) return InvalidParameter;
  if (!gdi::PageOpen(*dc)) return WrongState;

  const fonts::FontFace& face = *font->font.match.face;
  const fonts::FontMetrics& m = face.metrics();
  for (const gdiplus::LaidOutLine& line : layout.lines) {
    // A line without glyphs is skipped, including its underline and strikeout.
    if (line.glyphs.empty()) continue;
    gdi::GlyphRun run;
    run.fontPath = face.path();
    run.faceIndex = face.faceIndex();
    run.emSize = em;
    run.glyphIndices = line.glyphs;
    run.advances = line.advances;
    run.text = options::EncodeUtf8(line.chars);
    run.origin = {line.originX, line.baselineY};
    // The run stays in world units with the em from Prepare, and toPage takes it to page dots.
    run.deviceMatrix = toPage;
    run.argb = brush->color;
    run.simulateBold = font->font.match.simulateBold;
    run.simulateItalic = font->font.match.simulateItalic;
    // A driver failure stops the loop and returns Win32Error. Lines already sent stay on the page.
    if (!gdi::SendPageOp(*dc, gdi::GlyphsDraw{run})) return Win32Error;
    auto bar = [&](int positionUnits, int thicknessUnits) {
      const double top = line.baselineY - fonts::Scale(positionUnits, m, em);
      // Unlike TextOutA, the bar thickness is neither rounded nor held to a minimum.
      const double thickness = fonts::Scale(thicknessUnits, m, em);
      return gdi::PathFill{Rectangle(line.originX, top, line.originX + line.width, top + thickness), brush->color,
                           toPage};
    };
    if (font->underline && !gdi::SendPageOp(*dc, bar(m.underlinePosition, m.underlineThickness))) return Win32Error;
    if (font->strikeout && !gdi::SendPageOp(*dc, bar(m.strikeoutPosition, m.strikeoutSize))) return Win32Error;
  }
  return Ok;
}

GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* string, INT length, const GpFont* font,
                        const RectF* layoutRect, const GpStringFormat* format, const GpSolidFill* brush) {
  // The solid-fill overload only forwards, since the drawing reads nothing from the brush but its
  // colour.
  return GdipDrawString(graphics, string, length, font, layoutRect, format, static_cast<const GpBrush*>(brush));
}
