#pragma once
// The GDI+ flat API subset the watermarks draw through: start-up, graphics on a printer device context, page
// units and world transforms, fonts taken from a DC, solid brushes, string formats, string measuring and
// drawing with GDI+'s layout, matrices, images loaded through the imaging layer, and image attributes whose
// colour matrix sets an image's opacity.
//
// Every call returns a GpStatus and never throws. Objects are created by Gdip*Create* / GdipLoad* and belong
// to the caller until the matching Delete / Dispose. Drawing calls resolve everything into primitives for the
// DC's printer driver at once; nothing is kept between calls. A graphics borrows its DC, which must outlive it.
//
// Units: a graphics maps world coordinates through its world transform to page units (GdipSetPageUnit; the
// default is UnitDisplay, 1/100 inch on a printer), and page units to the DC's device pixels (printer dots,
// origin at the printable area's corner, as GDI has it).
#include "platform_types/win_types.h"

enum GpStatus : int {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};
using Status = GpStatus;

using REAL = float;
using ARGB = DWORD;  // 0xAARRGGBB
using LANGID = WORD;
constexpr LANGID LANG_NEUTRAL = 0;

enum GpUnit : int {
  UnitWorld = 0,
  UnitDisplay = 1,  // 1/100 inch on a printer
  UnitPixel = 2,    // device pixels (printer dots)
  UnitPoint = 3,    // 1/72 inch
  UnitInch = 4,
  UnitDocument = 5,  // 1/300 inch
  UnitMillimeter = 6,
};
using Unit = GpUnit;

enum GpMatrixOrder : int { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
using MatrixOrder = GpMatrixOrder;

enum ColorAdjustType : int {
  ColorAdjustTypeDefault = 0,
  ColorAdjustTypeBitmap = 1,
  ColorAdjustTypeBrush = 2,
  ColorAdjustTypePen = 3,
  ColorAdjustTypeText = 4,
  ColorAdjustTypeCount = 5,
  ColorAdjustTypeAny = 6,
};

enum ColorMatrixFlags : int { ColorMatrixFlagsDefault = 0, ColorMatrixFlagsSkipGrays = 1, ColorMatrixFlagsAltGray = 2 };

// Row vector [r g b a 1] times m: row 3, column 3 (from 0) scales alpha.
struct ColorMatrix {
  REAL m[5][5];
};

struct RectF {
  REAL X;
  REAL Y;
  REAL Width;
  REAL Height;
};

using DebugEventProc = void (*)(int level, CHAR* message);
using DrawImageAbort = BOOL (*)(void* data);

struct GdiplusStartupInput {
  UINT GdiplusVersion = 1;     // must be 1
  DebugEventProc DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
  void* NotificationHook;
  void* NotificationUnhook;
};

// Opaque objects. A solid fill is a brush, as in GDI+, so it is passed where a brush is taken.
struct GpGraphics;
struct GpFont;
struct GpBrush;
struct GpSolidFill;
struct GpStringFormat;
struct GpMatrix;
struct GpImage;
struct GpImageAttributes;

// Start-up: Ok with a non-zero token; UnsupportedGdiplusVersion for a version other than 1; InvalidParameter
// for null arguments or an output record asked with SuppressBackgroundThread FALSE (as the platform has it).
// Calls made before start-up (or after the last shutdown) return GdiplusNotInitialized.
GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// Graphics on a printer DC. Page unit UnitDisplay, identity world transform. InvalidParameter for a DC that
// is not live.
GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
// Any unit but UnitWorld.
GpStatus GdipSetPageUnit(GpGraphics* graphics, GpUnit unit);
GpStatus GdipGetPageUnit(GpGraphics* graphics, GpUnit* unit);
// Copies the graphics' world transform into matrix / sets it from matrix (which must be invertible).
GpStatus GdipGetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);
GpStatus GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);

// The font selected in the DC: its face, em height (in device pixels), weight, italic, underline and
// strikeout. Its escapement and width are not carried over.
GpStatus GdipCreateFontFromDC(HDC hdc, GpFont** font);
GpStatus GdipDeleteFont(GpFont* font);
// Em size in the font's unit (UnitPixel for fonts made from a DC).
GpStatus GdipGetFontSize(GpFont* font, REAL* size);

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
GpStatus GdipDeleteBrush(GpBrush* brush);
GpStatus GdipDeleteBrush(GpSolidFill* brush);

constexpr INT StringFormatFlagsNoWrap = 0x00001000;
constexpr INT StringFormatFlagsNoClip = 0x00004000;
GpStatus GdipCreateStringFormat(INT formatAttributes, LANGID language, GpStringFormat** format);
GpStatus GdipDeleteStringFormat(GpStringFormat* format);

// GDI+'s layout: each line starts 1/6 em in from the layout rectangle's left edge and ends 1/6 em before the
// measured right edge; lines are the family's line spacing apart, the first baseline one cell ascent below
// the top. Lines break at line feeds, and at spaces when a line would be wider than a non-zero layout width
// (unless StringFormatFlagsNoWrap); a zero width or height never wraps or clips. length -1: up to the NUL.
// format may be null. boundingBox receives the text's box (x, y of the layout rectangle; its width rounded up,
// so that the string drawn into that box breaks exactly where it was measured); codepointsFitted and
// linesFilled may be null.
GpStatus GdipMeasureString(GpGraphics* graphics, const WCHAR* string, INT length, const GpFont* font,
                           const RectF* layoutRect, const GpStringFormat* format, RectF* boundingBox,
                           INT* codepointsFitted, INT* linesFilled);
// Draws the string laid out as GdipMeasureString measures it, in the brush's ARGB colour (alpha blends), under
// the world transform. WrongState when the DC has no open page.
GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* string, INT length, const GpFont* font,
                        const RectF* layoutRect, const GpStringFormat* format, const GpBrush* brush);
GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* string, INT length, const GpFont* font,
                        const RectF* layoutRect, const GpStringFormat* format, const GpSolidFill* brush);

// Matrices map x' = x*m11 + y*m21 + dx, y' = x*m12 + y*m22 + dy. Prepend applies the new operation before
// the matrix, Append after it. A positive rotation angle (degrees) turns clockwise on the page (y down).
GpStatus GdipCreateMatrix(GpMatrix** matrix);
GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix);
GpStatus GdipDeleteMatrix(GpMatrix* matrix);
GpStatus GdipTranslateMatrix(GpMatrix* matrix, REAL offsetX, REAL offsetY, GpMatrixOrder order);
GpStatus GdipRotateMatrix(GpMatrix* matrix, REAL angle, GpMatrixOrder order);
GpStatus GdipScaleMatrix(GpMatrix* matrix, REAL scaleX, REAL scaleY, GpMatrixOrder order);
// The six elements m11, m12, m21, m22, dx, dy.
GpStatus GdipGetMatrixElements(const GpMatrix* matrix, REAL* elements);

// Loads a BMP, GIF, JPEG, PNG, TIFF, ICO, WMF or EMF file (chosen by its content) through the imaging layer.
// FileNotFound for a missing or unreadable file, UnknownImageFormat for any other content.
GpStatus GdipLoadImageFromFile(const WCHAR* filename, GpImage** image);
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
GpStatus GdipDisposeImage(GpImage* image);

GpStatus GdipCreateImageAttributes(GpImageAttributes** attributes);
// Only the alpha scale of the colour matrix takes effect (it becomes the image's opacity, clamped to 0..1);
// the other colour adjustments are kept but not applied.
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* attributes, ColorAdjustType type, BOOL enableFlag,
                                           const ColorMatrix* colorMatrix, const ColorMatrix* grayMatrix,
                                           ColorMatrixFlags flags);
GpStatus GdipDisposeImageAttributes(GpImageAttributes* attributes);

// Draws the source rectangle of the image (in srcUnit, which must be UnitPixel, covering the whole image)
// stretched into the destination rectangle, under the world transform, at the attributes' opacity. A zero
// destination width or height draws nothing. WrongState when the DC has no open page.
GpStatus GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL dstx, REAL dsty, REAL dstwidth,
                               REAL dstheight, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight, GpUnit srcUnit,
                               const GpImageAttributes* imageAttributes, DrawImageAbort callback,
                               void* callbackData);
