// Text state, measuring and drawing: SetTextColor, SetBkMode, SetTextAlign, GetTextExtentPoint32A, TextOutA,
// and the UTF-8 helpers MulDiv and MultiByteToWideChar.
#include "winapi/gdi/text.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "options/utf8.h"
#include "winapi/gdi/font.h"
#include "winapi/gdi/transform.h"
#include "winapi/kernel/last_error.h"

namespace {

constexpr DWORD kErrorNoUnicodeTranslation = 1113;

// A negative count is refused, and so is a null text with a positive count. A null text with count
// 0 passes.
bool ValidText(LPCSTR text, int count) {
  if (count < 0 || (text == nullptr && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// The DC's font, realised; false with the last error set when no face can be found.
bool SelectedFont(const gdi::DeviceContext& dc, gdi::ResolvedFont& font) {
  // The resolver's message is dropped, so every failure to realise the font reads as
  // ERROR_INVALID_PARAMETER.
  std::string error;
  if (gdi::ResolveSelectedFont(dc, font, error)) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// The whole-unit layout of count bytes of UTF-8 text.
gdi::TextLine LayOutBytes(const gdi::ResolvedFont& font, LPCSTR text, int count) {
  // A null text can only reach here with count 0 and becomes an empty view.
  return gdi::LayOutLine(font, options::DecodeUtf8(std::string_view(text ? text : "", static_cast<size_t>(count))));
}

// The rectangle is one closed figure of four corners in y-down order.
gdi::Path Rectangle(double left, double top, double right, double bottom) {
  gdi::Path path;
  path.figures.push_back({{left, top}, {right, top}, {right, bottom}, {left, bottom}});
  return path;
}

}  // namespace

// Example: MulDiv(5,3,2) has product 15, quotient 7 and remainder 1. Since 2*1 >= 2, it rounds to
// 8. MulDiv(-5,3,2) truncates to -7 with remainder -1 and rounds to -8.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  int64_t quotient = product / denominator;
  const int64_t remainder = product % denominator;
  // Round half away from zero: compare twice the remainder with the divisor, both as magnitudes.
  if (2 * std::llabs(remainder) >= std::llabs(static_cast<int64_t>(denominator))) {
    quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
  }
  // The range is checked after rounding, since rounding can push the quotient one past the int
  // limit.
  if (quotient > std::numeric_limits<int>::max() || quotient < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(quotient);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wideChar,
                        int cchWideChar) {
  if ((codePage != CP_ACP && codePage != CP_UTF8) || multiByte == nullptr || cbMultiByte == 0 ||
      cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && wideChar == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the NUL is counted, so the output ends with a 0 unit and the returned count includes
  // it.
  const size_t length = cbMultiByte == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(cbMultiByte);
  const std::string_view bytes(multiByte, length);
  const std::u16string units = options::Utf8ToUtf16(bytes);
  if (flags & MB_ERR_INVALID_CHARS) {
    // A U+FFFD in the result that was not spelled in the input marks a malformed sequence.
    size_t spelled = 0;
    // These bytes are the UTF-8 spelling of U+FFFD. If the input holds "a" then byte 0xFF, one
    // U+FFFD is produced and none is spelled, so the call fails.
    for (size_t at = bytes.find("\xEF\xBF\xBD"); at != std::string_view::npos; at = bytes.find("\xEF\xBF\xBD", at + 3))
      ++spelled;
    size_t produced = 0;
    for (char16_t u : units) produced += u == 0xFFFD;
    if (produced != spelled) {
      SetLastError(kErrorNoUnicodeTranslation);
      return 0;
    }
  }
  if (units.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A size query writes nothing and skips the buffer checks below.
  if (cchWideChar == 0) return static_cast<int>(units.size());
  // When the buffer is too small, nothing is copied at all.
  if (units.size() > static_cast<size_t>(cchWideChar)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(units.begin(), units.end(), wideChar);
  return static_cast<int>(units.size());
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  gdi::DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return CLR_INVALID;
  COLORREF previous = dc->state.textColor;
  // Only the low 24 bits are kept, so 0x01FF0000 is stored as 0x00FF0000. The value returned is
  // the previously stored colour.
  dc->state.textColor = color & 0x00FFFFFF;
  return previous;
}

COLORREF GetTextColor(HDC hdc) {
  gdi::DeviceContext* dc = gdi::FindDC(hdc);
  return dc == nullptr ? CLR_INVALID : dc->state.textColor;
}

int SetBkMode(HDC hdc, int mode) {
  gdi::DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return 0;
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int previous = dc->state.bkMode;
  dc->state.bkMode = mode;
  return previous;
}

int GetBkMode(HDC hdc) {
  gdi::DeviceContext* dc = gdi::FindDC(hdc);
  return dc == nullptr ? 0 : dc->state.bkMode;
}

UINT SetTextAlign(HDC hdc, UINT align) {
  gdi::DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return GDI_ERROR_UINT;
  UINT previous = dc->state.textAlign;
  // The alignment flags are stored as given, without validation.
  dc->state.textAlign = align;
  return previous;
}

UINT GetTextAlign(HDC hdc) {
  gdi::DeviceContext* dc = gdi::FindDC(hdc);
  return dc == nullptr ? GDI_ERROR_UINT : dc->state.textAlign;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size) {
  gdi::DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return FALSE;
  if (!ValidText(text, count) || size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  gdi::ResolvedFont font;
  if (!SelectedFont(*dc, font)) return FALSE;
  const gdi::TextLine line = LayOutBytes(font, text, count);
  // The width is clamped to LONG. The height is the font's cell height whatever the text.
  size->cx = static_cast<LONG>(std::min<int64_t>(line.width, std::numeric_limits<LONG>::max()));
  size->cy = font.cell.height;
  return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
  gdi::DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return FALSE;
  if (!ValidText(text, count)) return FALSE;
  if (!gdi::PageOpen(*dc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  gdi::ResolvedFont font;
  if (!SelectedFont(*dc, font)) return FALSE;
  // An empty string succeeds only after the page and font checks, and it draws nothing, not even
  // the background.
  if (count == 0) return TRUE;
  const gdi::TextLine line = LayOutBytes(font, text, count);
  const double width = static_cast<double>(line.width);

  // The line's own frame: origin at the reference point, x along the baseline, y down. The alignment puts
  // the line in it; the escapement turns the frame counter-clockwise about the reference point.
  const UINT align = dc->state.textAlign;
  double startX = 0;
  // The whole mask is tested first because TA_CENTER (6) contains the TA_RIGHT bit (2); the same
  // holds for TA_BASELINE (24) and TA_BOTTOM (8). A width of 120 centred gives startX -60.
  if ((align & TA_CENTER) == TA_CENTER) startX = -width / 2;
  else if (align & TA_RIGHT) startX = -width;
  // With the default top alignment, the baseline lies one ascent below the reference point. With
  // bottom alignment, the reference point sits one descent below the baseline.
  double baseline = font.cell.ascent;
  if ((align & TA_BASELINE) == TA_BASELINE) baseline = 0;
  else if (align & TA_BOTTOM) baseline = -font.cell.descent;

  // lfEscapement is in tenths of a degree. At 900, (1,0) maps to (0,-1), which points up the page
  // because y grows downward.
  const double theta = font.logFont.lfEscapement / 10.0 * 3.14159265358979323846 / 180.0;
  gdi::Matrix frame;
  frame.m11 = std::cos(theta);
  frame.m12 = -std::sin(theta);
  frame.m21 = std::sin(theta);
  frame.m22 = std::cos(theta);
  frame.dx = x;
  frame.dy = y;
  const gdi::Matrix frameToPage = gdi::Multiply(frame, gdi::LogicalToPageMatrix(*dc));

  const double top = baseline - font.cell.ascent;
  const double bottom = baseline + font.cell.descent;
  // The opaque background goes first so the glyphs and bars land on top of it.
  if (dc->state.bkMode == OPAQUE) {
    gdi::PathFill fill{Rectangle(startX, top, startX + width, bottom), gdi::ArgbOf(dc->state.bkColor), frameToPage};
    if (!gdi::SendPageOp(*dc, fill)) return FALSE;
  }

  const uint32_t argb = gdi::ArgbOf(dc->state.textColor);
  gdi::GlyphRun run;
  run.fontPath = font.match.face->path();
  run.faceIndex = font.match.face->faceIndex();
  run.emSize = font.emHeight;
  run.glyphIndices = line.glyphs;
  run.advances.reserve(line.advances.size());
  // The width scale lives in the run's matrix, so the run's own units stay those of the em.
  for (int a : line.advances) run.advances.push_back(a / font.widthScale);
  run.text = options::EncodeUtf8(line.chars);
  // The start is divided by the same scale so it lands at startX after stretching.
  run.origin = {startX / font.widthScale, baseline};
  gdi::Matrix stretch;
  stretch.m11 = font.widthScale;
  // The stretch applies in the line's frame, before the rotation and the page mapping.
  run.deviceMatrix = gdi::Multiply(stretch, frameToPage);
  run.argb = argb;
  run.simulateBold = font.match.simulateBold;
  run.simulateItalic = font.match.simulateItalic;
  if (!gdi::SendPageOp(*dc, gdi::GlyphsDraw{run})) return FALSE;

  // Underline and strikeout are rectangles the face's own metrics place, as long as the line.
  const fonts::FontMetrics& m = font.match.face->metrics();
  auto bar = [&](int positionUnits, int thicknessUnits) {
    // Positions are in font units and measured upward from the baseline, so a positive position
    // moves the bar above it.
    const double barTop = baseline - fonts::Scale(positionUnits, m, font.emHeight);
    // The thickness is rounded to whole units with a minimum of 1, so a thin bar never disappears.
    const double thickness = std::max(1.0, std::round(fonts::Scale(thicknessUnits, m, font.emHeight)));
    return gdi::PathFill{Rectangle(startX, barTop, startX + width, barTop + thickness), argb, frameToPage};
  };
  if (font.logFont.lfUnderline && !gdi::SendPageOp(*dc, bar(m.underlinePosition, m.underlineThickness))) return FALSE;
  if (font.logFont.lfStrikeOut && !gdi::SendPageOp(*dc, bar(m.strikeoutPosition, m.strikeoutSize))) return FALSE;
  return TRUE;
}
