/*
 * Plays the records of a placeable WMF onto the playback DC. PlayWmf first maps the header's
 * bounding box onto itself through an anisotropic mapping. It then walks the records from
 * recordsOffset, each headed by a 32-bit size in 16-bit words and a 16-bit function, and hands
 * each to PlayRecord. PlayRecord offers the record to the family players in turn until one claims
 * it. Objects that records create go into the DC's object table, where later records select, use
 * or delete them by index. Work and bitmap memory are charged to the DC, and playback stops once
 * the DC reports exhaustion.
 */
#include "imaging/metafile/wmf_player.h"

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/metafile/bytes.h"
#include "imaging/metafile/dib.h"
#include "imaging/metafile/font.h"
#include "options/utf8.h"

namespace imaging::metafile {
namespace {

// Record function numbers. The bitmap records rely on the high byte being the record's parameter
// word count, as in META_BITBLT 0x0922 with its nine.
enum : uint16_t {
  META_EOF = 0x0000, META_REALIZEPALETTE = 0x0035, META_SETPALENTRIES = 0x0037, META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103, META_SETROP2 = 0x0104, META_SETPOLYFILLMODE = 0x0106,
  META_SETTEXTCHAREXTRA = 0x0108, META_SAVEDC = 0x001E, META_RESTOREDC = 0x0127,
  META_DIBCREATEPATTERNBRUSH = 0x0142, META_SETBKCOLOR = 0x0201, META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B, META_SETWINDOWEXT = 0x020C, META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E, META_OFFSETWINDOWORG = 0x020F, META_OFFSETVIEWPORTORG = 0x0211,
  META_LINETO = 0x0213, META_MOVETO = 0x0214, META_OFFSETCLIPRGN = 0x0220, META_FILLREGION = 0x0228,
  META_SELECTPALETTE = 0x0234, META_POLYGON = 0x0324, META_POLYLINE = 0x0325, META_SCALEWINDOWEXT = 0x0410,
  META_SCALEVIEWPORTEXT = 0x0412, META_EXCLUDECLIPRECT = 0x0415, META_INTERSECTCLIPRECT = 0x0416,
  META_ELLIPSE = 0x0418, META_RECTANGLE = 0x041B, META_SETPIXEL = 0x041F, META_FRAMEREGION = 0x0429,
  META_TEXTOUT = 0x0521, META_POLYPOLYGON = 0x0538, META_ROUNDRECT = 0x061C, META_PATBLT = 0x061D,
  META_PIE = 0x081A, META_ARC = 0x0817, META_CHORD = 0x0830, META_BITBLT = 0x0922, META_STRETCHBLT = 0x0B23,
  META_EXTTEXTOUT = 0x0A32, META_SETDIBTODEV = 0x0D33, META_DIBBITBLT = 0x0940, META_DIBSTRETCHBLT = 0x0B41,
  META_STRETCHDIB = 0x0F43, META_INVERTREGION = 0x012A, META_PAINTREGION = 0x012B,
  META_SELECTCLIPREGION = 0x012C, META_SELECTOBJECT = 0x012D, META_SETTEXTALIGN = 0x012E,
  META_DELETEOBJECT = 0x01F0, META_CREATEPALETTE = 0x00F7, META_CREATEPATTERNBRUSH = 0x01F9,
  META_CREATEPENINDIRECT = 0x02FA, META_CREATEFONTINDIRECT = 0x02FB, META_CREATEBRUSHINDIRECT = 0x02FC,
  META_CREATEREGION = 0x06FF,
};

constexpr size_t kParams = 6;  // record size (4) and function (2) come first

// Holds the bytes of one record. W, U and D read the i-th parameter word as signed 16-bit,
// unsigned 16-bit or 32-bit starting at that word. Words counts the whole record, its three-word
// head included. Parameters are stored last argument first, so a point reads as x = W(1), y = W(0)
// throughout this file.
class WmfRecord {
public:
  explicit WmfRecord(Bytes bytes) : b_(bytes) {}
  const Bytes& bytes() const { return b_; }
  int16_t W(size_t i) const { return b_.I16(kParams + 2 * i); }
  uint16_t U(size_t i) const { return b_.U16(kParams + 2 * i); }
  uint32_t D(size_t i) const { return b_.U32(kParams + 2 * i); }
  size_t Words() const { return b_.Size() / 2; }
  bool Overrun() const { return b_.Overrun(); }

private:
  Bytes b_;
};

// Returns no points at all unless the record holds count * 4 bytes at offset; the count is widened
// to 64 bits so the product cannot wrap. Each point is a signed 16-bit x followed by y.
std::vector<PointD> ReadPoints(const Bytes& b, size_t offset, size_t count) {
  std::vector<PointD> points;
  if (!b.Has(offset, static_cast<uint64_t>(count) * 4)) return points;
  points.reserve(count);
  for (size_t i = 0; i < count; ++i) points.push_back({double(b.I16(offset + 4 * i)), double(b.I16(offset + 4 * i + 2))});
  return points;
}

// Regions are stored as scans of rectangles in logical units.
RegionRef ReadRegion(const Bytes& b, Dc& dc) {
  // The scan count sits at parameter byte 10, the bounding box at bytes 14 to 20, and the scans
  // from byte 22. A scan is a count word, top, bottom, count / 2 left-right pairs and a trailing
  // count word. For example, count 4 gives 2 pairs and a scan of 6 + 8 + 2 = 16 bytes.
  size_t at = kParams + 22;
  uint16_t scanCount = b.U16(kParams + 10);
  std::vector<double> rects;
  for (uint16_t s = 0; s < scanCount && b.Has(at, 6); ++s) {
    uint16_t count = b.U16(at);
    double top = b.I16(at + 2), bottom = b.I16(at + 4);
    size_t pairs = count / 2;
    // A truncated scan ends reading; the rectangles of the earlier scans are kept.
    if (!b.Has(at + 6, pairs * 4 + 2)) break;
    for (size_t i = 0; i < pairs; ++i) {
      double left = b.I16(at + 6 + 4 * i), right = b.I16(at + 8 + 4 * i);
      rects.insert(rects.end(), {left, top, right, bottom});
    }
    at += 6 + pairs * 4 + 2;
  }
  if (rects.empty()) {
    // A region without scans is its bounding box (empty when the box is).
    double l = b.I16(kParams + 14), t = b.I16(kParams + 16), r = b.I16(kParams + 18), bt = b.I16(kParams + 20);
    // The box is used only when the header claims zero scans. Scans that were present but
    // unreadable or empty leave the region empty.
    if (scanCount == 0 && r > l && bt > t) rects = {l, t, r, bt};
  }
  return dc.RegionFromLogicalRects(rects);
}

// Yields null when the slot is empty or holds something other than a brush; RegionAt does the same
// for regions.
const Brush* BrushAt(const Dc& dc, size_t index) {
  const Object* o = dc.ObjectAt(index);
  return o != nullptr ? std::get_if<Brush>(o) : nullptr;
}

RegionRef RegionAt(const Dc& dc, size_t index) {
  const Object* o = dc.ObjectAt(index);
  const RegionRef* r = o != nullptr ? std::get_if<RegionRef>(o) : nullptr;
  return r != nullptr ? *r : nullptr;
}

// Draws a DIB that starts at `offset` in the record. srcY counts from the top unless bottomOrigin.
void Blit(Dc& dc, const Bytes& b, size_t offset, uint32_t usage, double srcX, double srcY, double srcW, double srcH,
          bool bottomOrigin, double x, double y, double w, double h, uint32_t rop) {
  // The DIB runs from offset to the end of the record, and an offset past the end draws nothing.
  if (offset > b.Size()) return;
  EmbeddedBitmap bitmap;
  const Palette* palette = dc.State().palette.get();
  if (!ReadPackedDib(b.Sub(offset, b.Size() - offset), usage, palette, bitmap)) return;
  // The bitmap is charged one unit per pixel before anything is drawn.
  if (!dc.Spend(static_cast<uint64_t>(bitmap.width) * bitmap.height)) return;
  // For bottom-origin sources the row is flipped: height 100, srcY 10 and srcH 20 give a top-based
  // y of 70.
  BitmapDraw draw{bitmap.surface, srcX, bottomOrigin ? bitmap.height - srcY - srcH : srcY, srcW, srcH};
  dc.DrawBitmap(draw, x, y, w, h, rop);
}

// META_CREATEFONTINDIRECT: a LOGFONT of 16-bit fields whose face name is up to 32 ANSI bytes.
void CreateFontRecord(Dc& dc, const WmfRecord& r) {
  const Bytes& b = r.bytes();
  Font font;
  font.height = r.W(0);
  // A negative width is taken as its magnitude. The byte fields at parameter bytes 10 to 17 follow
  // the five words; bytes 14 to 16 are not read.
  font.width = r.W(1) < 0 ? -r.W(1) : r.W(1);
  font.escapement = r.W(2);
  font.orientation = r.W(3);
  font.weight = r.W(4);
  font.italic = b.U8(kParams + 10) != 0;
  font.underline = b.U8(kParams + 11) != 0;
  font.strikeOut = b.U8(kParams + 12) != 0;
  font.charSet = b.U8(kParams + 13);
  font.pitchAndFamily = b.U8(kParams + 17);
  size_t at = kParams + 18, end = std::min(b.Size(), at + 32);
  // The face name ends at the first NUL, after 32 bytes or at the record's end. A record too short
  // to reach it keeps an empty face name.
  size_t length = 0;
  while (at + length < end && b.Data()[at + length] != 0) ++length;
  if (at <= b.Size()) font.faceName = options::EncodeUtf8(AnsiToText(b.Data() + at, length, 0));
  dc.CreateObject(font);
}

// Each family's player takes the records of its family and says whether the record was one of them.

// Mapping modes, window and viewport, drawing-state fields, SaveDC and RestoreDC, and the clip rectangle records.
bool PlayStateRecord(Dc& dc, uint16_t function, const WmfRecord& r) {
  DcState& s = dc.State();
  switch (function) {
    case META_SETBKCOLOR: s.bkColor = r.D(0); break;
    case META_SETBKMODE: s.bkMode = r.U(0); break;
    case META_SETMAPMODE: dc.SetMapMode(r.U(0)); break;
    case META_SETROP2: s.rop2 = r.U(0); break;
    case META_SETPOLYFILLMODE: s.polyFillMode = r.U(0); break;
    case META_SETTEXTALIGN: s.textAlign = r.U(0); break;
    case META_SETTEXTCOLOR: s.textColor = r.D(0); break;
    case META_SETTEXTCHAREXTRA: s.textCharExtra = r.W(0); break;
    // Coordinate pairs are stored y first, hence W(1) for x and W(0) for y.
    case META_SETWINDOWORG: dc.SetWindowOrg(r.W(1), r.W(0)); break;
    case META_SETWINDOWEXT: dc.SetWindowExt(r.W(1), r.W(0)); break;
    case META_SETVIEWPORTORG: dc.SetViewportOrg(r.W(1), r.W(0)); break;
    case META_SETVIEWPORTEXT: dc.SetViewportExt(r.W(1), r.W(0)); break;
    // Offset records add to the origin currently held in the DC state.
    case META_OFFSETWINDOWORG: dc.SetWindowOrg(s.windowOrg.x + r.W(1), s.windowOrg.y + r.W(0)); break;
    case META_OFFSETVIEWPORTORG: dc.SetViewportOrg(s.viewportOrg.x + r.W(1), s.viewportOrg.y + r.W(0)); break;
    case META_SCALEWINDOWEXT: dc.ScaleWindowExt(r.W(3), r.W(2), r.W(1), r.W(0)); break;
    case META_SCALEVIEWPORTEXT: dc.ScaleViewportExt(r.W(3), r.W(2), r.W(1), r.W(0)); break;
    case META_SAVEDC: dc.SaveDc(); break;
    case META_RESTOREDC: dc.RestoreDc(r.W(0)); break;
    case META_INTERSECTCLIPRECT: dc.IntersectClipRect(r.W(3), r.W(2), r.W(1), r.W(0)); break;
    case META_EXCLUDECLIPRECT: dc.ExcludeClipRect(r.W(3), r.W(2), r.W(1), r.W(0)); break;
    case META_OFFSETCLIPRGN: dc.OffsetClipRegion(r.W(1), r.W(0)); break;
    default: return false;
  }
  return true;
}

// Lines, closed shapes, arcs, pixels and poly records.
bool PlayShapeRecord(Dc& dc, uint16_t function, const WmfRecord& r) {
  const Bytes& b = r.bytes();
  switch (function) {
    case META_MOVETO: dc.MoveTo({double(r.W(1)), double(r.W(0))}); break;
    case META_LINETO: dc.LineTo({double(r.W(1)), double(r.W(0))}); break;
    case META_RECTANGLE: dc.Rectangle(r.W(3), r.W(2), r.W(1), r.W(0)); break;
    case META_ELLIPSE: dc.Ellipse(r.W(3), r.W(2), r.W(1), r.W(0)); break;
    case META_ROUNDRECT: dc.RoundRect(r.W(5), r.W(4), r.W(3), r.W(2), r.W(1), r.W(0)); break;
    case META_ARC:
    case META_PIE:
    case META_CHORD: {
      Dc::ArcKind kind = function == META_ARC ? Dc::ArcKind::Arc
                                              : (function == META_PIE ? Dc::ArcKind::Pie : Dc::ArcKind::Chord);
      dc.ArcShape(kind, r.W(7), r.W(6), r.W(5), r.W(4), {double(r.W(3)), double(r.W(2))},
                  {double(r.W(1)), double(r.W(0))});
      break;
    }
    case META_SETPIXEL: dc.SetPixel({double(r.W(3)), double(r.W(2))}, r.D(0)); break;
    case META_POLYGON:
    case META_POLYLINE: {
      // A count larger than the record's points yields an empty list, which Polygon and Polyline
      // ignore as having fewer than two points.
      std::vector<PointD> points = ReadPoints(b, kParams + 2, r.U(0));
      if (function == META_POLYGON) dc.Polygon(points);
      else dc.Polyline(points);
      break;
    }
    case META_POLYPOLYGON: {
      uint16_t polygons = r.U(0);
      // All polygon counts must be present. Their sum is taken in 64 bits, and the record is
      // dropped unless every point it names is present.
      if (!b.Has(kParams + 2, polygons * 2ull)) break;
      std::vector<uint32_t> counts;
      uint64_t total = 0;
      for (uint16_t i = 0; i < polygons; ++i) {
        counts.push_back(r.U(1 + i));
        total += counts.back();
      }
      std::vector<PointD> points = ReadPoints(b, kParams + 2 + polygons * 2ull, total);
      if (points.size() == total) dc.PolyPolygon(points, counts);
      break;
    }
    default: return false;
  }
  return true;
}

// TextOut and ExtTextOut.
bool PlayTextRecord(Dc& dc, uint16_t function, const WmfRecord& r) {
  const Bytes& b = r.bytes();
  const DcState& s = dc.State();
  switch (function) {
    case META_TEXTOUT: {
      uint16_t count = r.U(0);
      // The string is padded to an even byte count, and y and x follow it. For example, count 5
      // pads to 6, so y sits at parameter byte 8 and x at byte 10.
      size_t padded = (count + 1u) & ~1u;
      if (!b.Has(kParams + 2, padded + 4)) break;
      std::u32string text = AnsiToText(b.Data() + kParams + 2, count, s.font.charSet);
      double y = b.I16(kParams + 2 + padded), x = b.I16(kParams + 4 + padded);
      dc.TextOut({x, y}, text, {}, 0, nullptr);
      break;
    }
    case META_EXTTEXTOUT: {
      double y = r.W(0), x = r.W(1);
      int16_t signedCount = r.W(2);
      uint16_t options = r.U(3);
      // A negative character count drops the record.
      if (signedCount < 0) break;
      size_t count = static_cast<size_t>(signedCount);
      size_t at = kParams + 8;
      // The rectangle is only taken when the record has room for both it and the string; otherwise
      // the string is read where the rectangle would be.
      double rect[4] = {0, 0, 0, 0};
      bool hasRect = false;
      // The rectangle is present for the opaque and clipped options, when the record has room for it.
      if ((options & (ETO_OPAQUE | ETO_CLIPPED)) != 0 && b.Has(at, 8 + count)) {
        for (int i = 0; i < 4; ++i) rect[i] = b.I16(at + 2 * i);
        hasRect = true;
        at += 8;
      }
      if (!b.Has(at, count)) break;
      std::u32string text = AnsiToText(b.Data() + at, count, s.font.charSet);
      // Skips the string's pad byte when the count is odd, so the advances start on a word
      // boundary.
      at += (count + 1) & ~static_cast<size_t>(1);
      std::vector<double> dx;
      // Advances are used only when the whole array is present; otherwise TextOut gets none and
      // spaces the glyphs itself.
      if (count > 0 && b.Has(at, count * 2)) {
        for (size_t i = 0; i < count; ++i) dx.push_back(b.I16(at + 2 * i));
      }
      dc.TextOut({x, y}, text, dx, options, hasRect ? rect : nullptr);
      break;
    }
    default: return false;
  }
  return true;
}

// Pens, brushes, fonts, palettes and regions: made into the object table, selected and deleted.
bool PlayObjectRecord(Dc& dc, uint16_t function, const WmfRecord& r) {
  const Bytes& b = r.bytes();
  const DcState& s = dc.State();
  switch (function) {
    case META_CREATEPENINDIRECT: {
      Pen pen;
      pen.style = r.U(0);
      // The pen width comes from the x of a point at words 1 and 2, and its y is not read. The
      // colour is the 32-bit value at word 3.
      pen.width = r.W(1) < 0 ? -r.W(1) : r.W(1);
      pen.color = r.D(3);
      dc.CreateObject(pen);
      break;
    }
    case META_CREATEBRUSHINDIRECT: {
      Brush brush;
      brush.style = r.U(0);
      brush.color = r.D(1);
      brush.hatch = r.U(3);
      // Any style but solid, null or hatched becomes solid in the record's colour.
      if (brush.style != BS_SOLID && brush.style != BS_NULL && brush.style != BS_HATCHED) brush.style = BS_SOLID;
      dc.CreateObject(brush);
      break;
    }
    case META_CREATEFONTINDIRECT: CreateFontRecord(dc, r); break;
    case META_CREATEPALETTE: {
      Palette palette;
      uint16_t count = r.U(1);
      for (uint16_t i = 0; i < count && b.Has(kParams + 4 + 4 * i, 4); ++i) {
        size_t at = kParams + 4 + 4 * i;
        // The count is word 1, and entries start at parameter byte 4. Each entry packs its first
        // three bytes into the low 24 bits, and its fourth byte is dropped. Reading stops at the
        // record's end.
        palette.entries.push_back(b.U8(at) | (b.U8(at + 1) << 8) | (b.U8(at + 2) << 16));
      }
      dc.CreateObject(palette);
      break;
    }
    case META_CREATEREGION: dc.CreateObject(ReadRegion(b, dc)); break;
    case META_DIBCREATEPATTERNBRUSH: {
      Brush brush;
      brush.style = BS_DIBPATTERN;
      EmbeddedBitmap bitmap;
      // When the DIB cannot be read or its memory cannot be reserved, a mid-grey solid brush is
      // made instead, so the object still takes its table slot.
      if (b.Size() > kParams + 4 &&
          ReadPackedDib(b.Sub(kParams + 4, b.Size() - kParams - 4), r.U(1), s.palette.get(), bitmap) &&
          dc.ReserveBitmapBytes(bitmap.bytes)) {
        brush.pattern = bitmap.surface;
      } else {
        brush.style = BS_SOLID;
        brush.color = 0x808080;
      }
      dc.CreateObject(brush);
      break;
    }
    case META_CREATEPATTERNBRUSH: {
      // The old device-dependent bitmap form; it still takes a slot in the object table.
      dc.CreateObject(Brush{BS_SOLID, 0x808080, 0, nullptr});
      break;
    }
    case META_SELECTOBJECT: dc.SelectObject(r.U(0)); break;
    // A palette is selected through the same object selection as pens and brushes.
    case META_SELECTPALETTE: dc.SelectObject(r.U(0)); break;
    case META_DELETEOBJECT: dc.DeleteObject(r.U(0)); break;
    default: return false;
  }
  return true;
}

// Regions: selected as the clip region, filled, painted, inverted and framed.
bool PlayRegionRecord(Dc& dc, uint16_t function, const WmfRecord& r) {
  const DcState& s = dc.State();
  switch (function) {
    case META_SELECTCLIPREGION: {
      const Object* o = dc.ObjectAt(r.U(0));
      // An index that holds no region selects a null clip region with RGN_COPY.
      dc.SelectClipRegion(o != nullptr && std::holds_alternative<RegionRef>(*o) ? std::get<RegionRef>(*o) : nullptr,
                          RGN_COPY);
      break;
    }
    case META_FILLREGION: {
      const Brush* brush = BrushAt(dc, r.U(1));
      if (brush != nullptr) dc.FillRegion(RegionAt(dc, r.U(0)), *brush);
      break;
    }
    // PaintRegion fills with the brush currently selected in the DC, not one named by the record.
    case META_PAINTREGION: dc.FillRegion(RegionAt(dc, r.U(0)), s.brush); break;
    case META_INVERTREGION: dc.InvertRegion(RegionAt(dc, r.U(0))); break;
    case META_FRAMEREGION: {
      const Brush* brush = BrushAt(dc, r.U(1));
      // The frame's width and height are words 3 and 2.
      if (brush != nullptr) dc.FrameRegion(RegionAt(dc, r.U(0)), *brush, r.W(3), r.W(2));
      break;
    }
    default: return false;
  }
  return true;
}

// Pattern fills and bitmaps: PatBlt, the block transfers and the DIB records.
bool PlayBitmapRecord(Dc& dc, uint16_t function, const WmfRecord& r) {
  const Bytes& b = r.bytes();
  switch (function) {
    case META_PATBLT: dc.PatBlt(r.W(5), r.W(4), r.W(3), r.W(2), r.D(0)); break;
    case META_BITBLT:
    case META_DIBBITBLT: {
      // Without a bitmap the record is three words shorter than its function's parameter count says.
      if (r.Words() == 3u + (function >> 8)) {
        // A record of 3 + (function >> 8) words is the bitmap-less form, for example 3 + 9 = 12
        // words for META_BITBLT; it is played as a pattern fill with the destination at W(8) to
        // W(5). A record with a bitmap draws only for the DIB function; META_BITBLT with a bitmap
        // draws nothing.
        dc.PatBlt(r.W(8), r.W(7), r.W(6), r.W(5), r.D(0));
      } else if (function == META_DIBBITBLT) {
        double w = r.W(5), h = r.W(4);
        // The DIB follows eight parameter words (16 bytes), and the source size doubles as the
        // destination size, so nothing stretches.
        Blit(dc, b, kParams + 16, DIB_RGB_COLORS, r.W(3), r.W(2), w, h, false, r.W(7), r.W(6), w, h, r.D(0));
      }
      break;
    }
    case META_STRETCHBLT:
    case META_DIBSTRETCHBLT: {
      if (r.Words() == 3u + (function >> 8)) {
        dc.PatBlt(r.W(10), r.W(9), r.W(8), r.W(7), r.D(0));
      } else if (function == META_DIBSTRETCHBLT) {
        Blit(dc, b, kParams + 20, DIB_RGB_COLORS, r.W(5), r.W(4), r.W(3), r.W(2), false, r.W(9), r.W(8), r.W(7),
             r.W(6), r.D(0));
      }
      break;
    }
    case META_STRETCHDIB:
      // The colour usage is word 2, and the source y counts from the DIB's bottom row.
      Blit(dc, b, kParams + 22, r.U(2), r.W(6), r.W(5), r.W(4), r.W(3), true, r.W(10), r.W(9), r.W(8), r.W(7),
           r.D(0));
      break;
    case META_SETDIBTODEV: {
      double w = r.W(6), h = r.W(5);
      // This record has no raster operation of its own and always copies.
      Blit(dc, b, kParams + 18, r.U(0), r.W(4), r.W(3), w, h, true, r.W(8), r.W(7), w, h, SRCCOPY);
      break;
    }
    default: return false;
  }
  return true;
}

// The || chain stops at the first family that claims the record, and unclaimed functions are
// ignored.
void PlayRecord(Dc& dc, uint16_t function, const WmfRecord& r) {
  // Escapes, palette animation and the rest belong to no family and change nothing on the picture.
  PlayStateRecord(dc, function, r) || PlayShapeRecord(dc, function, r) || PlayTextRecord(dc, function, r) ||
      PlayObjectRecord(dc, function, r) || PlayRegionRecord(dc, function, r) || PlayBitmapRecord(dc, function, r);
}

}  // namespace

void PlayWmf(const uint8_t* data, size_t size, const PlaceableHeader& header, Dc& dc) {
  // The object table is sized from the header's object count before any record can create into it.
  dc.ResizeObjectTable(header.objectCount);
  // The window starts as the bounding box over a viewport of the same units, so the picture fills the output
  // until the file sets its own window.
  dc.SetMapMode(MM_ANISOTROPIC);
  double width = static_cast<double>(header.right) - header.left;
  double height = static_cast<double>(header.bottom) - header.top;
  dc.SetWindowOrg(header.left, header.top);
  dc.SetViewportOrg(header.left, header.top);
  dc.SetWindowExt(width, height);
  dc.SetViewportExt(width, height);

  size_t pos = header.recordsOffset;
  // Playback runs for at most kMaxRecords records and needs six bytes for each head. Sizes are in
  // words and are doubled to bytes. A record shorter than its head, running past the data, or EOF
  // ends playback. Each record is charged before it is played, so a 20-byte record costs 20 / 4 +
  // 1 = 6.
  for (uint64_t count = 0; count < kMaxRecords && pos <= size && size - pos >= 6; ++count) {
    Bytes head(data + pos, size - pos);
    uint64_t bytes = static_cast<uint64_t>(head.U32(0)) * 2;
    uint16_t function = head.U16(4);
    if (bytes < 6 || bytes > size - pos || function == META_EOF) break;
    if (!dc.Spend(bytes / 4 + 1)) break;
    PlayRecord(dc, function, WmfRecord(Bytes(data + pos, static_cast<size_t>(bytes))));
    if (dc.Exhausted()) break;
    pos += static_cast<size_t>(bytes);
  }
}

}  // namespace imaging::metafile
