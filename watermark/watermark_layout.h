#pragma once
// Pure placement maths of the watermarks: page rectangles, colours, font fitting, rotation matrices and image
// rectangles. No device context and no I/O, so every rule is table-tested. Coordinates are the page device
// context's logical units (printer dots unless a world transform is set); angles are degrees, positive
// counter-clockwise for text and clockwise for images, as the drawing operations use them.
#include <cstdint>
#include <functional>
#include <optional>

#include "watermark/watermark_spec.h"
#include "platform_types/win_types.h"

namespace watermark {

// What DrawWatermark does to a record before drawing it, in place: a height of 0 turns autoFit on; weight 1
// becomes 700 (bold); a colour not given becomes black; an opacity outside 0..100 becomes 50; escapement and
// orientation become 0; an empty face name becomes "Times New Roman". Applying it twice changes nothing more.
void NormaliseWatermark(WatermarkSpec& spec);

// The angle a text placement is drawn at: a not-given angle (-1) is 45 degrees for Normal and 0 for Header
// and Footer; every other angle, and every angle of other placements, stays as it is.
int32_t ResolvedAngle(int32_t placement, int32_t angle);

// 3.1415926535 / 180, the factor the drawing uses to turn degrees into radians.
constexpr double kRadiansPerDegree = 0.017453292519444445;

// Opacity in percent to an alpha byte, opacity x 255 / 100 rounded down: 100 -> 255, 50 -> 127, 0 -> 0. The
// opacity must already be within 0..100.
BYTE AlphaFromOpacity(int32_t opacityPercent);

// The GDI+ ARGB colour of blended text: alpha in the top byte, then red, green, blue from the COLORREF's low,
// second and third bytes. A blue COLORREF 0x00FF0000 at 80 percent gives 0xCC0000FF.
uint32_t BlendedArgb(COLORREF color, int32_t opacityPercent);

// The physical page in device coordinates, whose origin is the printable area's top-left corner: the
// corners (-offset.x, -offset.y) and (size.x - offset.x, size.y - offset.y). A printing offset whose query
// gave 0 or less is passed as (0, 0) by the caller.
struct PageCorners {
  POINT topLeft;
  POINT bottomRight;
};
PageCorners PhysicalPageCorners(POINT physicalSize, POINT printingOffset);

// The page rectangle a watermark is placed in: the page whose left and top edges are moved by the offsets;
// the right and bottom edges stay, so a centre moves by half of each offset.
RECT OffsetPageRect(RECT page, int32_t offsetX, int32_t offsetY);

// The centre the rotated text is placed on: left + (right - left) / 2, top + (bottom - top) / 2, integer
// division truncating toward zero.
POINT RectCentre(const RECT& rect);

// The length FitFontHeight grows the text towards: the rectangle's width when it is less than its height,
// else its height.
int32_t ShorterSide(const RECT& rect);

// Font heights tried while fitting: 10, 20, 30, ... cell-height units.
constexpr int32_t kFitHeightStep = 10;

// The largest cell height tried while fitting a text to a limit: kFitBoundFactor times the limit (at least
// one step). A single narrow character such as "." is about a fifth of its cell height wide, so five times
// the limit would do; eight leaves room for narrower faces. Fitting never tries beyond it, so a face whose
// text never grows, or fonts that cannot be created, end the search instead of looping forever.
constexpr int32_t kFitBoundFactor = 8;
int32_t FitHeightBound(int32_t limit);

// One trial of the fitting: the text's extent with a font of the given cell height and face, or nothing when
// that font cannot be created.
using MeasureAtHeight = std::function<std::optional<SIZE>(int32_t cellHeight, const char* faceName)>;

// The fitting loop: tries cell heights 10, 20, 30, ... and gives the last height whose text was still
// narrower than the limit (0 when 10 already reaches it, which lets the font mapper choose). A face that
// cannot be created, or whose extent does not grow from one height to the next, is replaced by
// "Times New Roman" (faceName, a LF_FACESIZE buffer, is rewritten) and the same height is tried again. When
// "Times New Roman" cannot be created either the search ends at the last good height; when the height would
// pass FitHeightBound(limit) it ends with the last height tried.
int32_t FitCellHeight(int32_t limit, char* faceName, const MeasureAtHeight& measure);

// A point size to the negative logical height of GDI (an em height): -(points x dotsPerInch / 72), rounded
// to nearest as MulDiv rounds; a size whose height does not fit an int gives 1, as -MulDiv does.
LONG PointsToLogicalHeight(int32_t points, int32_t dotsPerInch);

// A 2-D affine matrix in GDI+ element order: (u, v) maps to (u m11 + v m21 + dx, u m12 + v m22 + dy).
struct Matrix2D {
  float m11, m12, m21, m22, dx, dy;
};

// The matrix that draws a text box of size (boxWidth, boxHeight) turned counter-clockwise by angleDegrees
// about its own centre, which lands on centre: (cos, -sin, sin, cos, cx - (W cos + H sin) / 2,
// cy + (W sin - H cos) / 2), computed in double and passed on in single precision.
Matrix2D RotatedTextMatrix(int32_t angleDegrees, float boxWidth, float boxHeight, POINT centre);

// The angle an image watermark is turned by: a not-given angle (-1) turns it by 0, not by -1 degree.
int32_t ImageAngle(int32_t angle);

// The image watermark's destination rectangle (x, y, width, height) and centre of rotation, in device
// pixels from the device context's origin. The drawing turns the image about that centre by ImageAngle
// degrees clockwise with GDI+'s own matrix calls, so the matrix keeps GDI+'s double precision.
struct ImagePlacement {
  float x, y, width, height;
  float centreX, centreY;
};
ImagePlacement PlaceImageWatermark(int32_t offsetX, int32_t offsetY, int32_t width, int32_t height);

}  // namespace watermark
