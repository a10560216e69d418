#pragma once
// One watermark: a text (centred and rotated, on the header line or on the footer line) or an image file
// drawn into a rectangle. The command line fills one record inside RunSettings; the watermark file gives any
// number of them, each with a page range.
#include <cstdint>
#include <optional>

#include "winapi/gdi/gdi.h"
#include "platform_types/win_types.h"

// Values of WatermarkSpec::placement. The field is a plain int32 because any number may arrive from the
// command line or the file; a value outside these four draws nothing.
namespace WatermarkPlacement {
constexpr int32_t Normal = 0;  // centred on the page, rotated, blended by opacity
constexpr int32_t Header = 1;  // top-left corner at the page's top-left corner, moved by offsetX/offsetY
constexpr int32_t Footer = 2;  // bottom-left corner at the page's bottom-left corner, moved right by offsetX
constexpr int32_t Image = 3;   // the image file named by text, drawn into (offsetX, offsetY, lfWidth, lfHeight)
}  // namespace WatermarkPlacement

// opacity and angle hold this when the value was not given; drawing resolves it.
constexpr int32_t kWatermarkNotGiven = -1;
// color holds this (-1, all bits set) when no colour was given; drawn black.
constexpr COLORREF kColorNotGiven = 0xFFFFFFFFu;

constexpr int kWatermarkTextCapacity = 200;       // chars, terminator included
constexpr int kWatermarkColorTextCapacity = 100;  // chars, terminator included

struct WatermarkSpec {
  char text[kWatermarkTextCapacity];  // UTF-8, NUL-terminated; empty: no watermark; placement Image: a path
  int32_t placement;                  // WatermarkPlacement value
  // Text font. lfHeight in points (0: fitted for Normal, 12 for Header/Footer); lfWidth average character width
  // handed to the font mapper unscaled; lfWeight 1 means bold (700), other non-zero values are the weight.
  // For placement Image, lfWidth and lfHeight are the image's size on the page in printer dots.
  LOGFONTA font;
  int32_t opacity;                    // percent 0..100; kWatermarkNotGiven or out of range draws 50
  int32_t angle;                      // degrees; kWatermarkNotGiven draws 45 (Normal) or 0 (Header/Footer)
  COLORREF color;                     // 0x00BBGGRR; kColorNotGiven draws black
  char colorText[kWatermarkColorTextCapacity];  // RRGGBB as typed after -wc; empty in file records
  int32_t autoFit;                    // non-zero: a Normal watermark's size is fitted to the page
  int32_t offsetX;                    // printer dots
  int32_t offsetY;                    // printer dots
  int32_t firstPage;                  // file watermarks: first page drawn on, counting from 1, inclusive
  int32_t lastPage;                   // inclusive; firstPage 0 with lastPage 0 means every page
};

// Reads text as one hexadecimal number the way scanf's "%x" does (leading white space, an optional sign, an
// optional 0x or 0X, then hexadecimal digits up to the first other character) and turns its low 24 bits,
// RRGGBB, into a COLORREF with red in the low byte: FF0000 gives 0x000000FF, 0000FF gives 0x00FF0000. The
// top byte is always 0, so the result never equals kColorNotGiven. Gives nothing when the text holds no
// hexadecimal number (null, empty, "red"). Digits beyond the 32-bit range wrap; only the low 24 bits count.
std::optional<COLORREF> ToColorRef(const char* text);
