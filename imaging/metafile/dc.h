#pragma once
// The playback device context shared by the WMF and EMF players: the graphics objects and their table, the DC
// state with its save stack, the mapping from logical units to output pixels, GDI paths and clipping, and the
// drawing operations that turn GDI calls into cairo drawing on one image surface.
//
// Coordinates: the players pass logical coordinates. Logical units go through the world transform (EMF only),
// the page transform (mapping mode, window and viewport), and `deviceToOutput`, which takes the metafile's own
// device units (the placeable header's units for WMF, the reference device's pixels for EMF) to pixels of the
// output surface. Every output coordinate is clamped to +-kCoordinateLimit before it reaches cairo.
//
// Hostile input: every operation is bounded. The DC counts work (points and pixels touched) and refuses further
// drawing once the budget is spent (`Exhausted()`); the save stack, the object table and the bitmaps held by
// objects have fixed caps. Nothing here throws or fails the load; a call it cannot honour draws nothing.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform_types/win_types.h"

namespace imaging::metafile {

constexpr double kCoordinateLimit = 4.0e6;
constexpr size_t kMaxSaveDepth = 1024;
constexpr size_t kMaxObjects = 65536;
constexpr uint64_t kMaxRecords = 1u << 22;  // records played from one file

// GDI constants, values as the platform documents them.
enum : int {
  MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
  MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8,
};
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { ALTERNATE = 1, WINDING = 2 };
enum : int {
  R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5, R2_NOT = 6,
  R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12,
  R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16,
};
enum : uint32_t {
  TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_HORIZONTAL_MASK = 6, TA_BOTTOM = 8, TA_BASELINE = 24,
  TA_VERTICAL_MASK = 24,
};
enum : uint32_t { ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10, ETO_PDY = 0x2000 };
enum : uint32_t {
  PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5, PS_INSIDEFRAME = 6,
  PS_USERSTYLE = 7, PS_ALTERNATE = 8, PS_STYLE_MASK = 0xF, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200,
  PS_ENDCAP_MASK = 0xF00, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_JOIN_MASK = 0xF000,
  PS_GEOMETRIC = 0x10000,
};
enum : uint32_t {
  BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6,
};
enum : uint32_t {
  HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4, HS_DIAGCROSS = 5,
};
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum : int { AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2 };
enum : uint32_t {
  BLACKNESS = 0x00000042, NOTSRCERASE = 0x001100A6, NOTSRCCOPY = 0x00330008, SRCERASE = 0x00440328,
  DSTINVERT = 0x00550009, PATINVERT = 0x005A0049, SRCINVERT = 0x00660046, SRCAND = 0x008800C6,
  MERGEPAINT = 0x00BB0226, MERGECOPY = 0x00C000CA, SRCPAINT = 0x00EE0086, PATCOPY = 0x00F00021,
  PATPAINT = 0x00FB0A09, WHITENESS = 0x00FF0062,
};

struct PointD {
  double x = 0;
  double y = 0;
};

struct Pen {
  uint32_t style = PS_SOLID;  // PS_* style, end cap, join and PS_GEOMETRIC bits
  double width = 0;           // logical units; 0 is one output pixel
  COLORREF color = 0;
  std::vector<double> userDashes;  // PS_USERSTYLE lengths, logical units
};

// A decoded bitmap ready for cairo, shared between the objects and DC states that hold it.
using SurfaceRef = std::shared_ptr<cairo_surface_t>;
SurfaceRef AdoptSurface(cairo_surface_t* surface);

struct Brush {
  uint32_t style = BS_SOLID;
  COLORREF color = 0xFFFFFF;
  uint32_t hatch = 0;
  SurfaceRef pattern;  // BS_PATTERN / BS_DIBPATTERN bitmap in its own colour table's colours
};

struct Font {
  int32_t height = 0;  // logical units: < 0 em height, > 0 cell height, 0 default
  int32_t width = 0;
  int32_t escapement = 0;   // tenths of a degree, counter-clockwise: the baseline's direction
  int32_t orientation = 0;  // the same for each glyph, in the advanced graphics mode
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  uint8_t charSet = 0;
  uint8_t pitchAndFamily = 0;
  std::string faceName;  // UTF-8
};

struct Palette {
  std::vector<COLORREF> entries;
};

// A region in output pixels, as GDI keeps regions in device space.
using RegionRef = std::shared_ptr<cairo_region_t>;
RegionRef AdoptRegion(cairo_region_t* region);
// Makes cr's path the region's rectangles, in output pixels (cr's matrix is reset to identity for it).
void SetPathToRegion(cairo_t* cr, const cairo_region_t* region);

using Object = std::variant<std::monostate, Pen, Brush, Font, Palette, RegionRef>;

struct DcState {
  Pen pen;
  Brush brush;
  Font font;
  std::shared_ptr<const Palette> palette;
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  uint32_t textAlign = 0;
  int polyFillMode = ALTERNATE;
  int rop2 = R2_COPYPEN;
  int arcDirection = AD_COUNTERCLOCKWISE;
  double textCharExtra = 0;
  double miterLimit = 10;
  int mapMode = MM_TEXT;
  PointD windowOrg{0, 0};
  PointD windowExt{1, 1};
  PointD viewportOrg{0, 0};
  PointD viewportExt{1, 1};
  cairo_matrix_t world{1, 0, 0, 1, 0, 0};
  RegionRef clip;  // null: no clipping
  PointD current;  // logical current position
};

// An embedded bitmap and the part of it to draw: `source` in bitmap pixels counted from the top-left.
struct BitmapDraw {
  SurfaceRef surface;
  double srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
};

class Dc {
public:
  // cr draws on an image surface of widthPx x heightPx. deviceUnitsPerMm gives the metafile device's
  // resolution, used by the fixed mapping modes. workBudget bounds the total work of the playback.
  Dc(cairo_t* cr, int widthPx, int heightPx, const cairo_matrix_t& deviceToOutput, double deviceUnitsPerMmX,
     double deviceUnitsPerMmY, uint64_t workBudget);
  ~Dc();
  Dc(const Dc&) = delete;
  Dc& operator=(const Dc&) = delete;

  DcState& State() { return state_; }
  // Call after changing the mapping fields or the world transform of State().
  void MappingChanged() { mappingValid_ = false; }
  bool Exhausted() const { return work_ > workBudget_; }
  // Adds work done outside the DC (records read); true while the budget lasts.
  bool Spend(uint64_t units);

  // Objects: a fixed-size table; Create puts the object in the lowest free slot (WMF) or a given slot (EMF).
  void ResizeObjectTable(size_t count);
  bool CreateObject(Object object);
  bool CreateObjectAt(size_t index, Object object);
  void SelectObject(size_t index);
  void DeleteObject(size_t index);
  const Object* ObjectAt(size_t index) const;
  void SelectStockObject(uint32_t stockIndex);
  // Bytes of bitmap memory objects may still hold; a player refuses a pattern brush over it.
  bool ReserveBitmapBytes(uint64_t bytes);

  void SaveDc();
  void RestoreDc(int32_t which);  // < 0: relative to the top; > 0: absolute level

  void SetMapMode(int mode);
  void SetWindowOrg(double x, double y);
  void SetWindowExt(double x, double y);
  void SetViewportOrg(double x, double y);
  void SetViewportExt(double x, double y);
  void ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
  void ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
  void SetWorldTransform(const cairo_matrix_t& m);
  void ModifyWorldTransform(const cairo_matrix_t& m, uint32_t mode);

  // Colours: resolves PALETTEINDEX references against the selected palette.
  COLORREF Resolve(COLORREF color) const;

  // Shapes, in logical coordinates.
  void MoveTo(PointD p);
  void LineTo(PointD p);
  void Polyline(const std::vector<PointD>& points);
  void PolylineTo(const std::vector<PointD>& points);
  void PolyBezier(const std::vector<PointD>& points);
  void PolyBezierTo(const std::vector<PointD>& points);
  void Polygon(const std::vector<PointD>& points);
  void PolyPolygon(const std::vector<PointD>& points, const std::vector<uint32_t>& counts);
  void PolyPolyline(const std::vector<PointD>& points, const std::vector<uint32_t>& counts);
  void Rectangle(double left, double top, double right, double bottom);
  void RoundRect(double left, double top, double right, double bottom, double cornerWidth, double cornerHeight);
  void Ellipse(double left, double top, double right, double bottom);
  enum class ArcKind { Arc, ArcTo, Chord, Pie };
  void ArcShape(ArcKind kind, double left, double top, double right, double bottom, PointD start, PointD end);
  void AngleArc(PointD center, double radius, double startDegrees, double sweepDegrees);
  void SetPixel(PointD p, COLORREF color);

  // Text: `dx` (may be empty) holds per-character advances in logical units, one per character of `text`.
  // `rect` is the ETO_OPAQUE / ETO_CLIPPED rectangle when those options are set. `advanced`: the record was made
  // in the advanced graphics mode, where the world transform turns and stretches text as everything else and
  // glyphs turn by the font's orientation.
  void TextOut(PointD reference, const std::u32string& text, const std::vector<double>& dx, uint32_t options,
               const double* rect, bool advanced = false);

  // Bitmaps: destination rectangle in logical units (a negative extent mirrors), raster operation.
  // opacity (0-1) scales the bitmap's own alpha, as alpha blending does.
  void DrawBitmap(const BitmapDraw& bitmap, double x, double y, double width, double height, uint32_t rop,
                  double opacity = 1);
  // Gradient fills: vertices in logical units, colours as 0x00BBGGRR. A rectangle shades from its first
  // corner's colour to its second's, across (horizontal) or down (vertical); a triangle shades between its three.
  void GradientRect(PointD a, PointD b, COLORREF colorA, COLORREF colorB, bool vertical);
  void GradientTriangle(const PointD (&p)[3], const COLORREF (&colors)[3]);
  // A blit without a source: fills the rectangle by the raster operation (pattern, black, white, invert).
  void PatBlt(double x, double y, double width, double height, uint32_t rop);

  // Regions (output pixels) and clipping.
  RegionRef RegionFromLogicalRects(const std::vector<double>& rects);  // left, top, right, bottom, ...
  RegionRef RegionFromDeviceRects(const std::vector<double>& rects);   // metafile device units
  void FillRegion(const RegionRef& region, const Brush& brush);
  void FrameRegion(const RegionRef& region, const Brush& brush, double width, double height);
  void InvertRegion(const RegionRef& region);
  void IntersectClipRect(double left, double top, double right, double bottom);
  void ExcludeClipRect(double left, double top, double right, double bottom);
  void SelectClipRegion(const RegionRef& region, int mode);  // null region with RGN_COPY: no clipping
  void OffsetClipRegion(double dx, double dy);

  // Paths.
  void BeginPath();
  void EndPath();
  void AbortPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void SelectClipPath(int mode);

private:
  struct PathOp {
    enum Kind : uint8_t { Move, Line, Curve, Close } kind;
    PointD p[3];
  };
  using Path = std::vector<PathOp>;

  const cairo_matrix_t& LogicalToOutput();
  PointD ToOutput(PointD p);
  double OutputScale();  // mean scale of a logical length
  void AddPolyline(Path& path, const std::vector<PointD>& points, size_t begin, size_t count, bool close);
  void AddBezier(Path& path, const std::vector<PointD>& points, size_t begin, size_t count, bool startWithMove);
  void AddEllipseArc(Path& path, PointD center, double rx, double ry, double startAngle, double sweep,
                     bool connect);
  // Draws the shape with the brush (when fill) and the pen (when stroke), or appends it to the open path.
  void Emit(Path path, bool fill, bool stroke);
  void FillShape(const Path& path);
  void StrokeShape(const Path& path);
  void ReplayPath(const Path& path);
  bool ApplyClip();
  bool SpendArea(double x0, double y0, double x1, double y1);
  bool SpendPath(const Path& path);
  bool SetBrushSource(const Brush& brush);
  void SetColor(COLORREF color);
  bool SetRopOperator(int rop2, COLORREF& color);
  void ClipToRegion(const RegionRef& region, int mode);

  cairo_t* cr_;
  int widthPx_, heightPx_;
  cairo_matrix_t deviceToOutput_;
  double unitsPerMmX_, unitsPerMmY_;
  uint64_t workBudget_;
  uint64_t work_ = 0;
  uint64_t bitmapBytes_ = 0;

  DcState state_;
  std::vector<DcState> saved_;
  std::vector<Object> objects_;
  bool mappingValid_ = false;
  cairo_matrix_t logicalToOutput_{};

  bool inPath_ = false;
  Path path_;
  bool pathClosedForUse_ = false;  // EndPath ran: the path is ready for Fill/Stroke/SelectClipPath
};

}  // namespace imaging::metafile
