/*
 * Plays an enhanced metafile's record stream onto a Dc. PlayEmf walks the records from the end of
 * the header up to the header's total size, rejects broken framing, charges each record against
 * the DC's work budget, and stops at EMR_EOF, at the record cap or at exhaustion. PlayRecord sends
 * text records to PlayText and offers every other record to the family players in turn. Each
 * family player reads its fields at fixed record offsets through Bytes and returns false for types
 * it does not own. Malformed fields inside a record make that record draw nothing instead of
 * ending playback.
 */
#include "imaging/metafile/emf_player.h"

#include <string>
#include <vector>

#include "imaging/metafile/bytes.h"
#include "imaging/metafile/dib.h"
#include "imaging/metafile/font.h"
#include "options/utf8.h"

namespace imaging::metafile {
namespace {

enum : uint32_t {
  EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5, EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_SETWINDOWEXTEX = 9, EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_EOF = 14, EMR_SETPIXELV = 15, EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18, EMR_SETPOLYFILLMODE = 19, EMR_SETROP2 = 20, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25, EMR_OFFSETCLIPRGN = 26, EMR_MOVETOEX = 27, EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30, EMR_SCALEVIEWPORTEXTEX = 31, EMR_SCALEWINDOWEXTEX = 32, EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34, EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36, EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_ANGLEARC = 41, EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43, EMR_ROUNDRECT = 44, EMR_ARC = 45, EMR_CHORD = 46, EMR_PIE = 47, EMR_SELECTPALETTE = 48,
  EMR_CREATEPALETTE = 49, EMR_LINETO = 54, EMR_ARCTO = 55, EMR_POLYDRAW = 56, EMR_SETARCDIRECTION = 57,
  EMR_SETMITERLIMIT = 58, EMR_BEGINPATH = 59, EMR_ENDPATH = 60, EMR_CLOSEFIGURE = 61, EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64, EMR_SELECTCLIPPATH = 67, EMR_ABORTPATH = 68,
  EMR_FILLRGN = 71, EMR_FRAMERGN = 72, EMR_INVERTRGN = 73, EMR_PAINTRGN = 74, EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76, EMR_STRETCHBLT = 77, EMR_MASKBLT = 78, EMR_SETDIBITSTODEVICE = 80, EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTA = 83, EMR_EXTTEXTOUTW = 84, EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87, EMR_POLYBEZIERTO16 = 88, EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90, EMR_POLYPOLYGON16 = 91, EMR_POLYDRAW16 = 92, EMR_CREATEMONOBRUSH = 93,
  EMR_CREATEDIBPATTERNBRUSHPT = 94, EMR_EXTCREATEPEN = 95, EMR_ALPHABLEND = 114, EMR_GRADIENTFILL = 118,
};

// Set in an object index when the index names a stock object; the remaining bits are the stock
// number.
constexpr uint32_t kStockBit = 0x80000000u;

// Points of a poly record: 32-bit pairs, or 16-bit pairs for the ...16 records. Empty when the record does not
// hold `count` of them.
std::vector<PointD> ReadPoints(const Bytes& b, size_t offset, uint64_t count, bool small) {
  std::vector<PointD> points;
  uint64_t size = small ? 4 : 8;
  // Comparing count to Size()/size first keeps count*size from overflowing and caps the reserve
  // below at what the record could hold.
  if (count > b.Size() / size || !b.Has(offset, count * size)) return points;
  points.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    size_t at = offset + static_cast<size_t>(i * size);
    if (small) points.push_back({double(b.I16(at)), double(b.I16(at + 2))});
    else points.push_back({double(b.I32(at)), double(b.I32(at + 4))});
  }
  return points;
}

void PlayPoly(Dc& dc, uint32_t type, const Bytes& b) {
  // The 16-bit types are in the same order as their 32-bit counterparts, so EMR_POLYLINETO16 (89)
  // maps to 89-85+2 = 6, EMR_POLYLINETO. A count the record cannot hold yields an empty point
  // list.
  bool small = type >= EMR_POLYBEZIER16;
  uint32_t kind = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
  std::vector<PointD> points = ReadPoints(b, 28, b.U32(24), small);
  switch (kind) {
    case EMR_POLYBEZIER: dc.PolyBezier(points); break;
    case EMR_POLYGON: dc.Polygon(points); break;
    case EMR_POLYLINE: dc.Polyline(points); break;
    case EMR_POLYBEZIERTO: dc.PolyBezierTo(points); break;
    case EMR_POLYLINETO: dc.PolylineTo(points); break;
    default: break;
  }
}

void PlayPolyPoly(Dc& dc, uint32_t type, const Bytes& b) {
  bool small = type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16;
  uint32_t polys = b.U32(24);
  uint32_t total = b.U32(28);
  // The per-polygon counts follow at 32. Bounding polys by Size()/4 first keeps the byte count
  // from overflowing.
  if (polys > b.Size() / 4 || !b.Has(32, uint64_t(polys) * 4)) return;
  std::vector<uint32_t> counts;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < polys; ++i) {
    counts.push_back(b.U32(32 + 4 * size_t(i)));
    sum += counts.back();
  }
  // The counts must add up to the stated total (summed in 64 bits, so they cannot wrap), and every
  // point after the counts must be present.
  if (sum != total) return;
  std::vector<PointD> points = ReadPoints(b, 32 + 4 * size_t(polys), total, small);
  if (points.size() != total) return;
  if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16) dc.PolyPolygon(points, counts);
  else dc.PolyPolyline(points, counts);
}

void PlayPolyDraw(Dc& dc, uint32_t type, const Bytes& b) {
  bool small = type == EMR_POLYDRAW16;
  uint32_t count = b.U32(24);
  std::vector<PointD> points = ReadPoints(b, 28, count, small);
  // The one-byte point types follow right after the points.
  size_t typesAt = 28 + points.size() * (small ? 4 : 8);
  if (points.size() != count || !b.Has(typesAt, count)) return;
  // figureStart tracks the last move so that a close flag can draw back to it; before any move it
  // is the current position.
  PointD figureStart = dc.State().current;
  for (size_t i = 0; i < points.size(); ++i) {
    uint8_t t = b.U8(typesAt + i);
    // With bit 0 masked off, 6 moves, 2 draws a line, and 4 starts a Bézier that uses this point
    // and the next two; other values draw nothing.
    switch (t & ~1u) {
      case 6: dc.MoveTo(points[i]); figureStart = points[i]; break;
      case 2: dc.LineTo(points[i]); break;
      case 4:
        if (i + 2 < points.size()) {
          dc.PolyBezierTo({points[i], points[i + 1], points[i + 2]});
          i += 2;
          // After a Bézier, the close flag is taken from the type of its last point. A Bézier with
          // fewer than three points left is dropped, but its close flag still applies.
          t = b.U8(typesAt + i);
        }
        break;
      default: break;
    }
    if (t & 1) dc.LineTo(figureStart);
  }
}

// RGNDATA: a 32-byte header (nCount at 8) and nCount rectangles in device units.
RegionRef ReadRegionData(Dc& dc, const Bytes& b, size_t offset, uint32_t size) {
  // count is bounded by what the data after the 32-byte header can hold, at 16 bytes (four 32-bit
  // edges) per rectangle.
  Bytes data = b.Sub(offset, size);
  if (data.Size() < 32) return nullptr;
  uint32_t count = data.U32(8);
  if (count > (data.Size() - 32) / 16) return nullptr;
  std::vector<double> rects;
  rects.reserve(size_t(count) * 4);
  for (uint32_t i = 0; i < count; ++i)
    for (int k = 0; k < 4; ++k) rects.push_back(data.I32(32 + 16 * size_t(i) + 4 * k));
  return dc.RegionFromDeviceRects(rects);
}

bool ReadBitmap(Dc& dc, const Bytes& b, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                uint32_t usage, EmbeddedBitmap& out, bool keepAlpha = false) {
  if (!b.Has(offBmi, cbBmi) || !b.Has(offBits, cbBits) || cbBmi == 0) return false;
  if (!ReadDib(b.Sub(offBmi, cbBmi), b.Sub(offBits, cbBits), usage, dc.State().palette.get(), out, keepAlpha))
    return false;
  // The decoded pixel count is charged to the work budget. Once the budget is spent, the bitmap
  // counts as unreadable and the record draws nothing.
  return dc.Spend(static_cast<uint64_t>(out.width) * out.height);
}

void PlayText(Dc& dc, uint32_t type, const Bytes& b) {
  double x = b.I32(36), y = b.I32(40);
  uint32_t chars = b.U32(44);
  uint32_t offString = b.U32(48);
  uint32_t options = b.U32(52);
  double rect[4] = {double(b.I32(56)), double(b.I32(60)), double(b.I32(64)), double(b.I32(68))};
  uint32_t offDx = b.U32(72);
  // Any fixed field read past the record end drops the whole record.
  if (b.Overrun()) return;
  bool wide = type == EMR_EXTTEXTOUTW;
  uint64_t unitBytes = wide ? 2 : 1;
  // chars is bounded by the record size first, so chars*unitBytes cannot overflow.
  if (chars > b.Size() || !b.Has(offString, chars * unitBytes)) return;
  // Glyph indices name glyphs of the original font, which a substitute face numbers differently.
  if (options & ETO_GLYPH_INDEX) return;
  std::vector<int> unitsPerPoint;
  // unitsPerPoint gives, for each character of text, how many string units it was decoded from.
  // Advances are stored one per unit, so the loop below sums them per character: units 2 and 1
  // with advances 5, 0, 7 give 5 and 7.
  std::u32string text = wide ? Utf16ToText(b.Data() + offString, chars, &unitsPerPoint)
                             : AnsiToText(b.Data() + offString, chars, dc.State().font.charSet);
  if (!wide) unitsPerPoint.assign(chars, 1);
  std::vector<double> dx;
  // Under ETO_PDY each advance is an 8-byte x,y pair, and only the x of each pair is read.
  uint64_t step = (options & ETO_PDY) ? 8 : 4;
  // Advances are used only when every unit has one; otherwise dx stays empty.
  if (offDx != 0 && chars > 0 && b.Has(offDx, chars * step)) {
    size_t unit = 0;
    for (int n : unitsPerPoint) {
      double advance = 0;
      for (int k = 0; k < n; ++k, ++unit) advance += b.I32(offDx + unit * step);
      dx.push_back(advance);
    }
  }
  // The rectangle is passed only when an option needs it and it has positive width and height.
  bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0 && rect[2] > rect[0] && rect[3] > rect[1];
  constexpr uint32_t kGmAdvanced = 2;
  // The graphics-mode field at 24 decides whether TextOut works in the advanced mode.
  dc.TextOut({x, y}, text, dx, options, hasRect ? rect : nullptr, b.U32(24) == kGmAdvanced);
}

// Vertices of 16 bytes (x, y, then 16-bit red, green, blue, alpha), then rectangles or triangles of vertex
// indices.
void PlayGradientFill(Dc& dc, const Bytes& b) {
  uint32_t vertices = b.U32(24), shapes = b.U32(28), mode = b.U32(32);
  // The vertex count is bounded by Size()/16 before the multiply, and the shape count likewise
  // below, so neither product can wrap.
  if (b.Overrun() || vertices > b.Size() / 16 || !b.Has(36, vertices * 16ull)) return;
  size_t indexAt = 36 + vertices * 16ull;
  // Mode 2 shapes are three 32-bit vertex indices and the others are two; a mode above 2 drops the
  // record.
  uint64_t perShape = mode == 2 ? 12 : 8;
  if (mode > 2 || shapes > b.Size() / perShape || !b.Has(indexAt, shapes * perShape)) return;
  auto vertex = [&](uint32_t i, PointD& p, COLORREF& c) {
    if (i >= vertices) return false;
    size_t at = 36 + 16 * size_t(i);
    p = {double(b.I32(at)), double(b.I32(at + 4))};
    // Each 16-bit channel keeps its high byte, so 0xFF00 becomes 0xFF, packed as 0x00BBGGRR; the
    // alpha channel at 14 is not read.
    c = (b.U16(at + 8) >> 8) | ((b.U16(at + 10) >> 8) << 8) | ((b.U16(at + 12) >> 8) << 16);
    return true;
  };
  // A shape with an index past the vertex list is skipped on its own, and the loop stops once the
  // budget is spent.
  for (uint32_t k = 0; k < shapes && !dc.Exhausted(); ++k) {
    size_t at = indexAt + k * perShape;
    if (mode == 2) {
      PointD p[3];
      COLORREF c[3];
      bool ok = true;
      for (int i = 0; i < 3; ++i) ok = ok && vertex(b.U32(at + 4 * i), p[i], c[i]);
      if (ok) dc.GradientTriangle(p, c);
    } else {
      PointD p0, p1;
      COLORREF c0, c1;
      // Mode 1 is passed as vertical, and mode 0 shades horizontally.
      if (vertex(b.U32(at), p0, c0) && vertex(b.U32(at + 4), p1, c1)) dc.GradientRect(p0, p1, c0, c1, mode == 1);
    }
  }
}

// EMR_EXTCREATEFONTINDIRECTW: a LOGFONTW at 12 whose face name is up to 32 UTF-16 units.
void CreateFontRecord(Dc& dc, const Bytes& b) {
  Font font;
  font.height = b.I32(12);
  int32_t width = b.I32(16);
  // Negating INT32_MIN would overflow, so that value becomes INT32_MAX.
  font.width = width == INT32_MIN ? INT32_MAX : (width < 0 ? -width : width);  // the magnitude, as in WMF
  font.escapement = b.I32(20);
  font.orientation = b.I32(24);
  font.weight = b.I32(28);
  font.italic = b.U8(32) != 0;
  font.underline = b.U8(33) != 0;
  font.strikeOut = b.U8(34) != 0;
  font.charSet = b.U8(35);
  font.pitchAndFamily = b.U8(39);
  size_t length = 0;
  while (length < 32 && b.Has(40 + 2 * length, 2) && b.U16(40 + 2 * length) != 0) ++length;
  if (b.Has(40, length * 2)) font.faceName = options::EncodeUtf8(Utf16ToText(b.Data() + 40, length, nullptr));
  // The font is created only if no field read ran past the record; its slot number is at 8.
  if (!b.Overrun()) dc.CreateObjectAt(b.U32(8), font);
}

// Each family's player takes the records of its family and says whether the record was one of them.

// Mapping modes, window and viewport, drawing-state fields, the world transform, SaveDC and RestoreDC, and the
// clip rectangle records.
bool PlayStateRecord(Dc& dc, uint32_t type, const Bytes& b) {
  DcState& s = dc.State();
  switch (type) {
    case EMR_SETWINDOWEXTEX: dc.SetWindowExt(b.I32(8), b.I32(12)); break;
    case EMR_SETWINDOWORGEX: dc.SetWindowOrg(b.I32(8), b.I32(12)); break;
    case EMR_SETVIEWPORTEXTEX: dc.SetViewportExt(b.I32(8), b.I32(12)); break;
    case EMR_SETVIEWPORTORGEX: dc.SetViewportOrg(b.I32(8), b.I32(12)); break;
    case EMR_SCALEVIEWPORTEXTEX: dc.ScaleViewportExt(b.I32(8), b.I32(12), b.I32(16), b.I32(20)); break;
    case EMR_SCALEWINDOWEXTEX: dc.ScaleWindowExt(b.I32(8), b.I32(12), b.I32(16), b.I32(20)); break;
    case EMR_SETMAPMODE: dc.SetMapMode(static_cast<int>(b.U32(8))); break;
    case EMR_SETBKMODE: s.bkMode = static_cast<int>(b.U32(8)); break;
    case EMR_SETPOLYFILLMODE: s.polyFillMode = static_cast<int>(b.U32(8)); break;
    case EMR_SETROP2: s.rop2 = static_cast<int>(b.U32(8)); break;
    case EMR_SETTEXTALIGN: s.textAlign = b.U32(8); break;
    case EMR_SETTEXTCOLOR: s.textColor = b.U32(8); break;
    case EMR_SETBKCOLOR: s.bkColor = b.U32(8); break;
    case EMR_SETARCDIRECTION: s.arcDirection = static_cast<int>(b.U32(8)); break;
    case EMR_SETMITERLIMIT: s.miterLimit = b.U32(8); break;
    case EMR_OFFSETCLIPRGN: dc.OffsetClipRegion(b.I32(8), b.I32(12)); break;
    case EMR_EXCLUDECLIPRECT: dc.ExcludeClipRect(b.I32(8), b.I32(12), b.I32(16), b.I32(20)); break;
    case EMR_INTERSECTCLIPRECT: dc.IntersectClipRect(b.I32(8), b.I32(12), b.I32(16), b.I32(20)); break;
    case EMR_SAVEDC: dc.SaveDc(); break;
    case EMR_RESTOREDC: dc.RestoreDc(b.I32(8)); break;
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
      cairo_matrix_t m;
      // The six floats go in record order into cairo's xx, yx, xy, yy, x0, y0, which lines up with
      // an XFORM's eM11, eM12, eM21, eM22, eDx, eDy.
      cairo_matrix_init(&m, b.F32(8), b.F32(12), b.F32(16), b.F32(20), b.F32(24), b.F32(28));
      if (b.Overrun()) break;
      if (type == EMR_SETWORLDTRANSFORM) dc.SetWorldTransform(m);
      else dc.ModifyWorldTransform(m, b.U32(32));
      break;
    }
    default: return false;
  }
  return true;
}

// Pens, brushes, fonts and palettes: made into the object table, selected and deleted.
bool PlayObjectRecord(Dc& dc, uint32_t type, const Bytes& b) {
  switch (type) {
    case EMR_SELECTOBJECT:
    case EMR_SELECTPALETTE: {
      uint32_t index = b.U32(8);
      // A stock index goes to SelectStockObject with the flag bit cleared. Palettes are selected
      // through the same path as other objects.
      if (index & kStockBit) dc.SelectStockObject(index & ~kStockBit);
      else dc.SelectObject(index);
      break;
    }
    case EMR_DELETEOBJECT: dc.DeleteObject(b.U32(8)); break;
    case EMR_CREATEPEN: {
      Pen pen;
      pen.style = b.U32(12);
      int32_t width = b.I32(16);
      // A negative width is taken as its magnitude.
      pen.width = width < 0 ? -static_cast<double>(width) : width;
      pen.color = b.U32(24);
      if (!b.Overrun()) dc.CreateObjectAt(b.U32(8), pen);
      break;
    }
    case EMR_EXTCREATEPEN: {
      Pen pen;
      pen.style = b.U32(28);
      // A cosmetic pen is one pixel wide whatever its width field says.
      pen.width = (pen.style & PS_GEOMETRIC) ? b.U32(32) : 0;
      uint32_t brushStyle = b.U32(36);
      pen.color = b.U32(40);
      // A pen whose brush style is BS_NULL draws nothing, so its style becomes PS_NULL while its
      // cap, join and geometric bits stay.
      if (brushStyle == BS_NULL) pen.style = (pen.style & ~PS_STYLE_MASK) | PS_NULL;
      uint32_t entries = b.U32(48);
      // User dashes are read only for PS_USERSTYLE, at most 64 of them, and only when the record
      // holds all of them.
      if ((pen.style & PS_STYLE_MASK) == PS_USERSTYLE && entries <= 64 && b.Has(52, entries * 4ull))
        for (uint32_t i = 0; i < entries; ++i) pen.userDashes.push_back(b.U32(52 + 4 * i));
      if (!b.Overrun()) dc.CreateObjectAt(b.U32(8), pen);
      break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      Brush brush;
      brush.style = b.U32(12);
      brush.color = b.U32(16);
      brush.hatch = b.U32(20);
      // Any other style becomes solid, so the brush never claims a pattern it has no bitmap for.
      if (brush.style != BS_SOLID && brush.style != BS_NULL && brush.style != BS_HATCHED) brush.style = BS_SOLID;
      if (!b.Overrun()) dc.CreateObjectAt(b.U32(8), brush);
      break;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
      Brush brush;
      brush.style = BS_DIBPATTERNPT;
      EmbeddedBitmap bitmap;
      // The usage field is at 12 and the bitmap offsets and sizes are at 16 to 28. The pattern is
      // kept only if the DC's bitmap cap still has room for its bytes.
      if (ReadBitmap(dc, b, b.U32(16), b.U32(20), b.U32(24), b.U32(28), b.U32(12), bitmap) &&
          dc.ReserveBitmapBytes(bitmap.bytes)) {
        brush.pattern = bitmap.surface;
      } else {
        // An unreadable or unaffordable pattern leaves a mid-grey solid brush in the slot, so
        // later selections of that index still find a brush.
        brush.style = BS_SOLID;
        brush.color = 0x808080;
      }
      dc.CreateObjectAt(b.U32(8), brush);
      break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: CreateFontRecord(dc, b); break;
    case EMR_CREATEPALETTE: {
      Palette palette;
      // The entry count is at 14. Entries are 4 bytes each, their fourth byte is ignored, and
      // reading stops at the record end.
      uint16_t count = b.U16(14);
      for (uint16_t i = 0; i < count && b.Has(16 + 4 * size_t(i), 4); ++i) {
        size_t at = 16 + 4 * size_t(i);
        palette.entries.push_back(b.U8(at) | (b.U8(at + 1) << 8) | (b.U8(at + 2) << 16));
      }
      dc.CreateObjectAt(b.U32(8), palette);
      break;
    }
    default: return false;
  }
  return true;
}

// Points, lines, poly records, closed shapes, arcs and paths.
bool PlayShapeRecord(Dc& dc, uint32_t type, const Bytes& b) {
  switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
      PlayPoly(dc, type, b);
      break;
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
      PlayPolyPoly(dc, type, b);
      break;
    case EMR_POLYDRAW: case EMR_POLYDRAW16: PlayPolyDraw(dc, type, b); break;
    case EMR_SETPIXELV: dc.SetPixel({double(b.I32(8)), double(b.I32(12))}, b.U32(16)); break;
    case EMR_MOVETOEX: dc.MoveTo({double(b.I32(8)), double(b.I32(12))}); break;
    case EMR_LINETO: dc.LineTo({double(b.I32(8)), double(b.I32(12))}); break;
    case EMR_ANGLEARC:
      // The radius is read unsigned and the two angles as floats in degrees.
      dc.AngleArc({double(b.I32(8)), double(b.I32(12))}, b.U32(16), b.F32(20), b.F32(24));
      break;
    case EMR_ELLIPSE: dc.Ellipse(b.I32(8), b.I32(12), b.I32(16), b.I32(20)); break;
    case EMR_RECTANGLE: dc.Rectangle(b.I32(8), b.I32(12), b.I32(16), b.I32(20)); break;
    case EMR_ROUNDRECT: dc.RoundRect(b.I32(8), b.I32(12), b.I32(16), b.I32(20), b.I32(24), b.I32(28)); break;
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO: {
      Dc::ArcKind kind = type == EMR_ARC ? Dc::ArcKind::Arc
                         : type == EMR_CHORD ? Dc::ArcKind::Chord
                         : type == EMR_PIE   ? Dc::ArcKind::Pie
                                             : Dc::ArcKind::ArcTo;
      dc.ArcShape(kind, b.I32(8), b.I32(12), b.I32(16), b.I32(20), {double(b.I32(24)), double(b.I32(28))},
                  {double(b.I32(32)), double(b.I32(36))});
      break;
    }
    case EMR_BEGINPATH: dc.BeginPath(); break;
    case EMR_ENDPATH: dc.EndPath(); break;
    case EMR_CLOSEFIGURE: dc.CloseFigure(); break;
    case EMR_FILLPATH: dc.FillPath(); break;
    case EMR_STROKEPATH: dc.StrokePath(); break;
    case EMR_STROKEANDFILLPATH: dc.StrokeAndFillPath(); break;
    case EMR_ABORTPATH: dc.AbortPath(); break;
    case EMR_SELECTCLIPPATH: dc.SelectClipPath(static_cast<int>(b.U32(8))); break;
    default: return false;
  }
  return true;
}

// Regions: selected as the clip region, filled, painted, inverted and framed.
bool PlayRegionRecord(Dc& dc, uint32_t type, const Bytes& b) {
  const DcState& s = dc.State();
  switch (type) {
    case EMR_EXTSELECTCLIPRGN: {
      uint32_t size = b.U32(8);
      int mode = static_cast<int>(b.U32(12));
      if (size == 0) {
        // A zero-size region matters only with RGN_COPY, where it removes clipping; with any other
        // mode the record does nothing.
        if (mode == RGN_COPY) dc.SelectClipRegion(nullptr, RGN_COPY);
        break;
      }
      RegionRef region = ReadRegionData(dc, b, 16, size);
      // Unreadable region data leaves the clip unchanged.
      if (region) dc.SelectClipRegion(region, mode);
      break;
    }
    case EMR_FILLRGN:
    case EMR_PAINTRGN:
    case EMR_INVERTRGN:
    case EMR_FRAMERGN: {
      uint32_t size = b.U32(24);
      // The region data follows each type's extra fields: FILLRGN has a brush index at 28,
      // FRAMERGN has a brush index, width and height at 28 to 36, and the other two types have
      // none.
      size_t dataAt = type == EMR_FILLRGN ? 32 : (type == EMR_FRAMERGN ? 40 : 28);
      RegionRef region = ReadRegionData(dc, b, dataAt, size);
      if (!region) break;
      if (type == EMR_INVERTRGN) {
        dc.InvertRegion(region);
      } else if (type == EMR_PAINTRGN) {
        dc.FillRegion(region, s.brush);
      } else {
        uint32_t index = b.U32(28);
        Brush brush = s.brush;
        // A stock index, or a slot that does not hold a brush, falls back to the selected brush.
        const Object* o = (index & kStockBit) ? nullptr : dc.ObjectAt(index);
        if (o != nullptr && std::holds_alternative<Brush>(*o)) brush = std::get<Brush>(*o);
        if (type == EMR_FILLRGN) dc.FillRegion(region, brush);
        else dc.FrameRegion(region, brush, b.I32(32), b.I32(36));
      }
      break;
    }
    default: return false;
  }
  return true;
}

// Bitmaps and gradients: the block transfers, AlphaBlend, the DIB records and GradientFill.
bool PlayBitmapRecord(Dc& dc, uint32_t type, const Bytes& b) {
  switch (type) {
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_MASKBLT: {
      double x = b.I32(24), y = b.I32(28), w = b.I32(32), h = b.I32(36);
      uint32_t rop = b.U32(40);
      double srcX = b.I32(44), srcY = b.I32(48);
      uint32_t usage = b.U32(80), offBmi = b.U32(84), cbBmi = b.U32(88), offBits = b.U32(92), cbBits = b.U32(96);
      if (b.Overrun()) break;
      // MASKBLT is drawn as a plain copy; its mask fields are not read.
      if (type == EMR_MASKBLT) rop = SRCCOPY;
      // With no bitmap header the transfer has no source, so it is drawn as a pattern blit.
      if (cbBmi == 0) {
        dc.PatBlt(x, y, w, h, rop);
        break;
      }
      // BITBLT and MASKBLT copy a source the same size as the destination; STRETCHBLT reads its
      // own source size at 100 and 104.
      double srcW = w, srcH = h;
      if (type == EMR_STRETCHBLT) {
        srcW = b.I32(100);
        srcH = b.I32(104);
        if (b.Overrun()) break;
      }
      EmbeddedBitmap bitmap;
      if (!ReadBitmap(dc, b, offBmi, cbBmi, offBits, cbBits, usage, bitmap)) break;
      dc.DrawBitmap(BitmapDraw{bitmap.surface, srcX, srcY, srcW, srcH}, x, y, w, h, rop);
      break;
    }
    case EMR_GRADIENTFILL: PlayGradientFill(dc, b); break;
    case EMR_ALPHABLEND: {
      double x = b.I32(24), y = b.I32(28), w = b.I32(32), h = b.I32(36);
      // The constant alpha at 42 scales the whole bitmap, and bit 0 of the byte at 43 decides
      // whether the bitmap's per-pixel alpha is kept.
      uint8_t constantAlpha = b.U8(42);
      bool perPixel = (b.U8(43) & 1) != 0;  // AC_SRC_ALPHA
      double srcX = b.I32(44), srcY = b.I32(48);
      uint32_t usage = b.U32(80), offBmi = b.U32(84), cbBmi = b.U32(88), offBits = b.U32(92), cbBits = b.U32(96);
      double srcW = b.I32(100), srcH = b.I32(104);
      if (b.Overrun()) break;
      EmbeddedBitmap bitmap;
      if (!ReadBitmap(dc, b, offBmi, cbBmi, offBits, cbBits, usage, bitmap, perPixel)) break;
      dc.DrawBitmap(BitmapDraw{bitmap.surface, srcX, srcY, srcW, srcH}, x, y, w, h, SRCCOPY,
                    constantAlpha / 255.0);
      break;
    }
    case EMR_STRETCHDIBITS:
    case EMR_SETDIBITSTODEVICE: {
      double x = b.I32(24), y = b.I32(28), srcX = b.I32(32), srcY = b.I32(36), srcW = b.I32(40), srcH = b.I32(44);
      uint32_t offBmi = b.U32(48), cbBmi = b.U32(52), offBits = b.U32(56), cbBits = b.U32(60), usage = b.U32(64);
      uint32_t rop = SRCCOPY;
      // SETDIBITSTODEVICE does not stretch, so its destination size is the source size and its
      // operation is a plain copy.
      double w = srcW, h = srcH;
      if (type == EMR_STRETCHDIBITS) {
        rop = b.U32(68);
        w = b.I32(72);
        h = b.I32(76);
      }
      if (b.Overrun()) break;
      EmbeddedBitmap bitmap;
      if (!ReadBitmap(dc, b, offBmi, cbBmi, offBits, cbBits, usage, bitmap)) break;
      // The source origin of these calls is the bitmap's lower-left corner.
      BitmapDraw draw{bitmap.surface, srcX, bitmap.height - srcY - srcH, srcW, srcH};
      dc.DrawBitmap(draw, x, y, w, h, rop);
      break;
    }
    default: return false;
  }
  return true;
}

void PlayRecord(Dc& dc, uint32_t type, const Bytes& b) {
  if (type == EMR_EXTTEXTOUTA || type == EMR_EXTTEXTOUTW) {
    PlayText(dc, type, b);
    return;
  }
  // Comments (EMF+ included), colour management and the rest belong to no family and do not draw.
  PlayStateRecord(dc, type, b) || PlayObjectRecord(dc, type, b) || PlayShapeRecord(dc, type, b) ||
      PlayRegionRecord(dc, type, b) || PlayBitmapRecord(dc, type, b);
}

}  // namespace

bool PlayEmf(const uint8_t* data, size_t size, const EnhancedHeader& header, Dc& dc) {
  // A header that claims more bytes than were supplied fails the load.
  if (header.totalBytes > size) return false;
  size_t end = header.totalBytes;
  // The table is sized from the header's handle count, and EMF records then name slots directly.
  dc.ResizeObjectTable(header.handleCount);
  size_t pos = header.headerBytes;
  for (uint64_t count = 0; pos < end; ++count) {
    // Reaching the record cap ends playback as a success, keeping what has been drawn.
    if (count >= kMaxRecords) return true;
    if (end - pos < 8) return false;
    Bytes head(data + pos, end - pos);
    uint32_t type = head.U32(0);
    uint32_t bytes = head.U32(4);
    // A record size under 8, not a multiple of 4, or past the end breaks the framing and fails the
    // load, unlike bad fields inside a record.
    if (bytes < 8 || bytes % 4 != 0 || bytes > end - pos) return false;
    if (type == 14) return true;  // EMR_EOF
    // Each record costs one unit per 8 bytes plus one, so a 40-byte record costs 6. Once the
    // budget is gone, playback stops as a success.
    if (!dc.Spend(bytes / 8 + 1)) return true;
    // Each record is read through its own Bytes view of exactly its declared size.
    PlayRecord(dc, type, Bytes(data + pos, bytes));
    if (dc.Exhausted()) return true;
    pos += bytes;
  }
  return true;
}

}  // namespace imaging::metafile
