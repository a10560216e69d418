/*
 * Draws watermarks onto a GDI device context: centred rotated text, header or footer text, or an
 * image, using GDI+ for translucent text and images. DrawWatermarkFile reads specs from a file and
 * passes those that apply to the page to DrawWatermark. That routine normalises the spec, finds
 * the physical page rectangle in logical units, shifts it by the spec's offsets and dispatches on
 * placement. The text routines select a rotated HFONT before building GDI+ objects from the DC, so
 * the GDI+ font is that one, and they put back the colour, font, background mode and transform
 * they change.
 */
#include "watermark/draw_watermark.h"

#include <cstring>
#include <vector>

#include "watermark/watermark_file.h"
#include "watermark/watermark_layout.h"
#include "winapi/gdi/gdi.h"
#include "winapi/gdi/text.h"
#include "winapi/gdiplus/gdiplus.h"

// Started before main and kept for the life of the process; the result is not examined (every later GDI+
// call reports GdiplusNotInitialized if start-up failed, and the watermark is then not drawn).
ULONG_PTR gdiplusToken = [] {
  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  input.GdiplusVersion = 1;
  input.DebugEventCallback = nullptr;
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  GdiplusStartup(&token, &input, nullptr);
  return token;
}();

namespace {

// Conversions of watermark texts are bounded: a text is at most 199 bytes, so this never cuts one.
constexpr int kWideCapacity = 1024;

struct WideText {
  WCHAR units[kWideCapacity];
};

// The text in UTF-16 through the ANSI code page, NUL-terminated; empty when it cannot be converted.
void ToWide(const char* text, WideText& out) {
  // Emptied first, and again when conversion fails, as when the text needs more than 1024 units; a
  // length of -1 converts up to and including the terminator.
  out.units[0] = 0;
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, out.units, kWideCapacity) == 0) out.units[0] = 0;
  out.units[kWideCapacity - 1] = 0;
}

int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }

// The GDI+ objects blended text is drawn with, made from the DC's selected font, deleted together.
struct BlendedTextObjects {
  GpGraphics* graphics = nullptr;
  GpFont* font = nullptr;
  GpSolidFill* brush = nullptr;
  GpStringFormat* format = nullptr;
  WideText text;

  // Takes whatever font the DC has selected at construction, so callers select their rotated HFONT
  // first. A creation that fails leaves its pointer null, and the destructor skips it.
  BlendedTextObjects(HDC hdc, const WatermarkSpec& spec) {
    GdipCreateFromHDC(hdc, &graphics);
    GdipCreateFontFromDC(hdc, &font);
    GdipCreateSolidFill(watermark::BlendedArgb(spec.color, spec.opacity), &brush);
    GdipCreateStringFormat(0, LANG_NEUTRAL, &format);
    ToWide(spec.text, text);
    GdipSetPageUnit(graphics, UnitPixel);
  }
  // Deletes in reverse order of creation.
  ~BlendedTextObjects() {
    if (format) GdipDeleteStringFormat(format);
    if (brush) GdipDeleteBrush(brush);
    if (font) GdipDeleteFont(font);
    if (graphics) GdipDeleteGraphics(graphics);
  }
  BlendedTextObjects(const BlendedTextObjects&) = delete;
  BlendedTextObjects& operator=(const BlendedTextObjects&) = delete;

  // Measured with the format it is drawn with, so that drawing into the measured box lays the text out again
  // exactly as measured.
  RectF Measure(RectF layout) {
    RectF box{0, 0, 0, 0};
    GdipMeasureString(graphics, text.units, -1, font, &layout, format, &box, nullptr, nullptr);
    return box;
  }
  void Draw(const RectF& layout) { GdipDrawString(graphics, text.units, -1, font, &layout, format, brush); }
};

RECT PhysicalPageRect(HDC hdc) {
  POINT size = PhysicalPageSize(hdc);
  POINT offset{0, 0};
  // The printable area's offset from the physical corner, in device units; where the escape fails,
  // no offset is applied.
  if (Escape(hdc, GETPRINTINGOFFSET, 0, nullptr, &offset) <= 0) offset = {0, 0};
  watermark::PageCorners corners = watermark::PhysicalPageCorners(size, offset);
  // One point per call, as the corners are converted independently.
  DPtoLP(hdc, &corners.topLeft, 1);
  DPtoLP(hdc, &corners.bottomRight, 1);
  return {corners.topLeft.x, corners.topLeft.y, corners.bottomRight.x, corners.bottomRight.y};
}

LONG PointHeight(HDC hdc, LONG points) {
  // LOGPIXELSY is the device's vertical dots per inch, which PointsToLogicalHeight turns a point
  // size against.
  return watermark::PointsToLogicalHeight(points, GetDeviceCaps(hdc, LOGPIXELSY));
}

}  // namespace

// Tries three sources in turn: the GETPHYSPAGESIZE escape, then the PHYSICALWIDTH and
// PHYSICALHEIGHT capabilities, then the HORZRES by VERTRES drawable area. It returns {0,0} only
// when all fail.
POINT PhysicalPageSize(HDC hdc) {
  POINT size{0, 0};
  if (Escape(hdc, GETPHYSPAGESIZE, 0, nullptr, &size) > 0) return size;
  size = {GetDeviceCaps(hdc, PHYSICALWIDTH), GetDeviceCaps(hdc, PHYSICALHEIGHT)};
  if (size.x > 0 && size.y > 0) return size;
  size = {GetDeviceCaps(hdc, HORZRES), GetDeviceCaps(hdc, VERTRES)};
  if (size.x > 0 && size.y > 0) return size;
  return {0, 0};
}

int DrawWatermark(HDC hdc, WatermarkSpec* spec) {
  // Returns 0 without drawing for a null spec or empty text, and 1 otherwise, even for a placement
  // that draws nothing. The spec is changed in place by normalising and by the resolved angle.
  if (spec == nullptr || spec->text[0] == '\0') return 0;
  RECT pageRect = PhysicalPageRect(hdc);
  watermark::NormaliseWatermark(*spec);
  if (spec->offsetX != 0 || spec->offsetY != 0)
    pageRect = watermark::OffsetPageRect(pageRect, spec->offsetX, spec->offsetY);
  switch (spec->placement) {
    case WatermarkPlacement::Normal:
      spec->angle = watermark::ResolvedAngle(spec->placement, spec->angle);
      DrawCentredText(hdc, *spec, pageRect);
      break;
    case WatermarkPlacement::Header:
      spec->angle = watermark::ResolvedAngle(spec->placement, spec->angle);
      // Top alignment makes the reference point the top-left corner of the text at the page's
      // top-left.
      SetTextAlign(hdc, TA_LEFT | TA_TOP);
      DrawEdgeText(hdc, *spec, {pageRect.left, pageRect.top});
      break;
    case WatermarkPlacement::Footer:
      spec->angle = watermark::ResolvedAngle(spec->placement, spec->angle);
      // Bottom alignment sets the bottom of the text's cell on the page's bottom edge.
      SetTextAlign(hdc, TA_LEFT | TA_BOTTOM);
      DrawEdgeText(hdc, *spec, {pageRect.left, pageRect.bottom});
      break;
    case WatermarkPlacement::Image:
      // The image path comes from spec.text, and its position from the spec's offsets and sizes
      // rather than from pageRect.
      DrawImageWatermark(hdc, *spec);
      break;
    default:
      break;
  }
  return 1;
}

int DrawWatermarkFile(HDC hdc, int pageNumber, const char* path) {
  // Returns 0 for a null DC, a page below 1 or a missing path, and also when the file cannot be
  // located or yields no specs. Once specs are read it returns 1, whatever each draw does.
  if (hdc == nullptr || pageNumber < 1 || path == nullptr || *path == '\0') return 0;
  char located[MAX_PATH];
  if (!LocateWatermarkFile(path, located)) return 0;
  std::vector<WatermarkSpec> list = ReadWatermarkFile(located);
  if (list.empty()) return 0;
  for (WatermarkSpec& spec : list)
    if (AppliesToPage(spec, pageNumber)) DrawWatermark(hdc, &spec);
  return 1;
}

LONG FitFontHeight(HDC hdc, const char* text, LOGFONTA& workingFont, const RECT& pageRect) {
  // Each trial creates a font at the given cell height and measures text with it selected. It then
  // puts back the previous font and deletes the trial one, giving nullopt when creation or
  // measuring fails. The second argument, the face name passed by FitCellHeight, is ignored.
  watermark::MeasureAtHeight measure = [&](int32_t cellHeight, const char*) -> std::optional<SIZE> {
    workingFont.lfHeight = cellHeight;
    HFONT font = CreateFontIndirectA(&workingFont);
    if (font == nullptr) return std::nullopt;
    HGDIOBJ previous = SelectObject(hdc, font);
    SIZE extent{0, 0};
    BOOL measured = GetTextExtentPoint32A(hdc, text, TextLength(text), &extent);
    SelectObject(hdc, previous);
    DeleteObject(font);
    if (!measured) return std::nullopt;
    return extent;
  };
  // The fitted height is bounded by the shorter side of the page rectangle.
  int32_t limit = watermark::ShorterSide(pageRect);
  workingFont.lfHeight = watermark::FitCellHeight(limit, workingFont.lfFaceName, measure);
  return workingFont.lfHeight;
}

void DrawCentredText(HDC hdc, const WatermarkSpec& spec, const RECT& pageRect) {
  LOGFONTA workingFont = spec.font;
  // Auto-fit ignores the spec's size; otherwise lfHeight is read as points and converted.
  if (spec.autoFit)
    FitFontHeight(hdc, spec.text, workingFont, pageRect);
  else
    workingFont.lfHeight = PointHeight(hdc, spec.font.lfHeight);
  // Escapement and orientation are in tenths of a degree, so 45 becomes 450.
  workingFont.lfEscapement = spec.angle * 10;
  workingFont.lfOrientation = spec.angle * 10;
  HFONT font = CreateFontIndirectA(&workingFont);
  if (font == nullptr) return;
  COLORREF previousColor = SetTextColor(hdc, spec.color);
  // Selected before DrawRotatedBlendedText so that the GDI+ font it builds from the DC is this
  // one.
  HGDIOBJ previousFont = SelectObject(hdc, font);
  int previousBkMode = SetBkMode(hdc, TRANSPARENT);

  DrawRotatedBlendedText(hdc, spec, pageRect);

  SetBkMode(hdc, previousBkMode);
  SelectObject(hdc, previousFont);
  SetTextColor(hdc, previousColor);
  DeleteObject(font);
}

void DrawRotatedBlendedText(HDC hdc, const WatermarkSpec& spec, const RECT& rect) {
  COLORREF previousColor = SetTextColor(hdc, spec.color);
  int previousMode = SetGraphicsMode(hdc, GM_ADVANCED);
  XFORM previousTransform{1, 0, 0, 1, 0, 0};
  GetWorldTransform(hdc, &previousTransform);
  SIZE extent{0, 0};
  // GDI's extent of the text in the selected font; a layout box twice that size leaves GDI+'s own
  // measurement room beyond GDI's.
  GetTextExtentPoint32A(hdc, spec.text, TextLength(spec.text), &extent);

  {
    BlendedTextObjects objects(hdc, spec);
    RectF layout{0, 0, 2.0f * static_cast<REAL>(extent.cx), 2.0f * static_cast<REAL>(extent.cy)};
    RectF box = objects.Measure(layout);
    POINT centre = watermark::RectCentre(rect);
    // Built from the angle, the measured box size and the rectangle's centre; GDI+'s own transform
    // is saved and put back around the single draw.
    watermark::Matrix2D m = watermark::RotatedTextMatrix(spec.angle, box.Width, box.Height, centre);
    GpMatrix* rotation = nullptr;
    GpMatrix* saved = nullptr;
    GdipCreateMatrix2(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy, &rotation);
    GdipCreateMatrix(&saved);
    GdipGetWorldTransform(objects.graphics, saved);
    GdipSetWorldTransform(objects.graphics, rotation);
    objects.Draw(box);
    GdipSetWorldTransform(objects.graphics, saved);
    if (rotation) GdipDeleteMatrix(rotation);
    if (saved) GdipDeleteMatrix(saved);
  }

  SetWorldTransform(hdc, &previousTransform);
  // SetGraphicsMode returns 0 on failure, and then there is no earlier mode to restore.
  if (previousMode != 0) SetGraphicsMode(hdc, previousMode);
  SetTextColor(hdc, previousColor);
}

void DrawEdgeText(HDC hdc, const WatermarkSpec& spec, POINT reference) {
  LOGFONTA workingFont = spec.font;
  // A point size of zero becomes 12 points.
  workingFont.lfHeight = PointHeight(hdc, spec.font.lfHeight == 0 ? 12 : spec.font.lfHeight);
  workingFont.lfEscapement = spec.angle * 10;
  workingFont.lfOrientation = spec.angle * 10;
  HFONT font = CreateFontIndirectA(&workingFont);
  if (font == nullptr) return;
  COLORREF previousColor = SetTextColor(hdc, spec.color);
  HGDIOBJ previousFont = SelectObject(hdc, font);
  int previousBkMode = SetBkMode(hdc, TRANSPARENT);

  // Opacity outside 1 to 99 is drawn with plain GDI TextOutA, using the DC's text colour and
  // alignment. Only values strictly between go through GDI+ blending.
  if (spec.opacity <= 0 || spec.opacity >= 100) {
    TextOutA(hdc, reference.x, reference.y, spec.text, TextLength(spec.text));
  } else {
    BlendedTextObjects objects(hdc, spec);
    REAL x = static_cast<REAL>(reference.x);
    REAL y = static_cast<REAL>(reference.y);
    // GDI+ places text by its top-left corner, so for a footer the measured height is subtracted
    // to keep the bottom on the reference point, as TA_BOTTOM does on the GDI path.
    if (spec.placement == WatermarkPlacement::Footer) y -= objects.Measure({0, 0, 0, 0}).Height;
    // A zero-size layout rectangle leaves the text unbounded, laid out from that point.
    objects.Draw({x, y, 0, 0});
  }

  SetBkMode(hdc, previousBkMode);
  SelectObject(hdc, previousFont);
  SetTextColor(hdc, previousColor);
  DeleteObject(font);
}

void DrawImageWatermark(HDC hdc, const WatermarkSpec& spec) {
  WideText path;
  ToWide(spec.text, path);
  // MM_TEXT makes one logical unit one device pixel, matching the pixel page unit set on the
  // Graphics.
  SetMapMode(hdc, MM_TEXT);
  GpGraphics* graphics = nullptr;
  GdipCreateFromHDC(hdc, &graphics);
  GdipSetPageUnit(graphics, UnitPixel);

  watermark::ImagePlacement place =
      watermark::PlaceImageWatermark(spec.offsetX, spec.offsetY, spec.font.lfWidth, spec.font.lfHeight);
  GpMatrix* transform = nullptr;
  GdipCreateMatrix(&transform);
  // Each step is prepended, so the last applies first: points move by minus the centre, are
  // rotated, then move back, turning the image about its placement centre.
  GdipTranslateMatrix(transform, place.centreX, place.centreY, MatrixOrderPrepend);
  GdipRotateMatrix(transform, static_cast<REAL>(watermark::ImageAngle(spec.angle)), MatrixOrderPrepend);
  GdipTranslateMatrix(transform, -place.centreX, -place.centreY, MatrixOrderPrepend);
  GpMatrix* saved = nullptr;
  GdipCreateMatrix(&saved);
  GdipGetWorldTransform(graphics, saved);
  GdipSetWorldTransform(graphics, transform);

  GpImage* image = nullptr;
  GdipLoadImageFromFile(path.units, &image);
  ColorMatrix colors{};
  // An identity colour matrix except for the alpha scale; opacity 50 multiplies every pixel's
  // alpha by 0.5.
  for (int i = 0; i < 5; ++i) colors.m[i][i] = 1.0f;
  colors.m[3][3] = static_cast<REAL>(spec.opacity) * 0.01f;
  GpImageAttributes* attributes = nullptr;
  GdipCreateImageAttributes(&attributes);
  GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeBitmap, TRUE, &colors, nullptr,
                                    ColorMatrixFlagsDefault);
  UINT imageWidth = 0;
  UINT imageHeight = 0;
  GdipGetImageWidth(image, &imageWidth);
  GdipGetImageHeight(image, &imageHeight);
  // The whole source image, from 0,0 to its own width and height, is scaled into the placement's
  // rectangle.
  GdipDrawImageRectRect(graphics, image, place.x, place.y, place.width, place.height, 0, 0,
                        static_cast<REAL>(imageWidth), static_cast<REAL>(imageHeight), UnitPixel, attributes,
                        nullptr, nullptr);

  if (image) GdipDisposeImage(image);
  if (attributes) GdipDisposeImageAttributes(attributes);
  GdipSetWorldTransform(graphics, saved);
  if (transform) GdipDeleteMatrix(transform);
  if (saved) GdipDeleteMatrix(saved);
  if (graphics) GdipDeleteGraphics(graphics);
}
