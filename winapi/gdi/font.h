#pragma once
// GDI fonts: the logical font record, its constants, and the font calls. A logical font is created from a
// LOGFONTA and matched to a real font file when it is created; it lives until DeleteObject, and selecting it
// into a device context makes it the font TextOutA and GetTextExtentPoint32A use there.
#include "winapi/win_types.h"

constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
  LONG lfHeight;       // logical units; < 0: em height, > 0: cell height (ascent + descent), 0: default size
  LONG lfWidth;        // average character width in logical units; 0: the face's own proportions
  LONG lfEscapement;   // tenths of a degree, counter-clockwise, of the text's baseline
  LONG lfOrientation;  // tenths of a degree of each character (follows lfEscapement here)
  LONG lfWeight;       // 0 (don't care) or 1..1000; 400 normal, 700 bold
  BYTE lfItalic;       // non-zero: italic
  BYTE lfUnderline;    // non-zero: underlined
  BYTE lfStrikeOut;    // non-zero: struck out
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];  // NUL-terminated; empty: the mapper's default face
};

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_HEAVY = 900;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE DEFAULT_PITCH = 0;

// Creates a logical font. Null when lf is null or no font file can be found at all; the caller owns the
// handle and releases it with DeleteObject.
HFONT CreateFontIndirectA(const LOGFONTA* lf);
