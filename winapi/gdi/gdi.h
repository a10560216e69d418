#pragma once
// The GDI subset the system calls, for printer device contexts only: device contexts, documents and pages,
// printer escapes and device capabilities, bitmap drawing, the world transform, and the font and text calls.
// Names, types, constants and results follow the platform's documented behaviour; nothing here throws.
//
// Units: device units are printer dots. A printer device context's device origin is the top-left corner of
// the printable area, which lies (PHYSICALOFFSETX, PHYSICALOFFSETY) dots from the paper's top-left corner.
// The only mapping mode is MM_TEXT, so logical units equal device units unless a world transform is set
// (GM_ADVANCED).
//
// Failures set the thread's last error (winapi/kernel GetLastError) where the platform does:
// ERROR_INVALID_HANDLE for a handle that is not a live device context or object, ERROR_INVALID_PARAMETER for
// bad arguments, the spooler's codes from CreateDCA/ResetDCA. Printing calls that fail return SP_ERROR
// (StartDocA) or a value <= 0 (StartPage, EndPage, EndDoc, AbortDoc).
#include "platform_types/print_types.h"
#include "platform_types/win_types.h"

namespace gdi {
struct StreamedImage;
}

// ---- Device contexts ----------------------------------------------------------------------------------

// Makes a printer device context for printer `device` with the paper and orientation of initData (null: the
// printer's current defaults). driver and port are accepted as the platform passes them and not needed: the
// printer's own driver, resolution and margins come from the spooler. The driver is chosen by the printer's
// driver name. NULL on failure with the last error set (ERROR_INVALID_PRINTER_NAME for an unknown printer,
// ERROR_INVALID_PARAMETER when the paper cannot be resolved or device is null). The DC does not keep
// initData. End it with DeleteDC.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* initData);

// Takes the paper and orientation of initData for the pages started after it; a page already started keeps
// its paper. Returns hdc on success; NULL (and the DC unchanged) when hdc is not a DC, initData is null, the
// paper cannot be resolved, or a page is open.
HDC ResetDCA(HDC hdc, const DEVMODEA* initData);

// Ends the DC and everything it owns. A document still open is aborted: its output file is not written and
// an earlier file of that name stays as it was. Objects selected into the DC are not deleted.
BOOL DeleteDC(HDC hdc);

// ---- Printer escapes and device capabilities ----------------------------------------------------------------

constexpr int QUERYESCSUPPORT = 8;     // in: int escape number; result > 0 when supported
constexpr int GETPHYSPAGESIZE = 12;    // out: POINT, the paper's width and height in dots
constexpr int GETPRINTINGOFFSET = 13;  // out: POINT, the printable area's offset from the paper's corner, dots

// Whether the printer takes a compressed image as it is, for StretchDIBits with BI_JPEG, BI_PNG or
// BI_CCITTFAX: in, the image's bytes (for fax data, the CCITTFAXINFO and its strips); out, a DWORD that is 1
// when the printer draws that image exactly as its decoded pixels would be drawn, 0 otherwise. Ask
// QUERYESCSUPPORT first: a printer without the escape takes only BI_RGB.
constexpr int CHECKJPEGFORMAT = 4119;
constexpr int CHECKPNGFORMAT = 4120;
constexpr int CHECKCCITTFAXFORMAT = 0x5446;  // Tessaly's own, beside the two above

// The header of BI_CCITTFAX bits: the coding as a TIFF page states it, and the byte count of each strip.
// cStrips DWORD byte counts follow this header, then the strips themselves, back to back. Each strip codes
// dwRowsPerStrip rows (the last one the rest), starting afresh as TIFF strips do.
struct CCITTFAXINFO {
  DWORD cbSize;          // sizeof(CCITTFAXINFO)
  DWORD dwCompression;   // TIFF's code: 2 modified Huffman, 3 Group 3 (T.4), 4 Group 4 (T.6)
  DWORD dwT4Options;     // TIFF's Group 3 options (2-D coding, fill bits)
  DWORD dwT6Options;     // TIFF's Group 4 options
  DWORD dwPhotometric;   // 0: a 0 bit is white, 1: a 0 bit is black
  DWORD dwRowsPerStrip;
  DWORD cStrips;
};

// Result > 0 on success, 0 when the escape is not supported, < 0 on error (null output, bad DC).
int Escape(HDC hdc, int escape, int cbInput, LPCSTR inData, LPVOID outData);

constexpr int HORZSIZE = 4;          // printable width, millimetres
constexpr int VERTSIZE = 6;          // printable height, millimetres
constexpr int HORZRES = 8;           // printable width, dots
constexpr int VERTRES = 10;          // printable height, dots
constexpr int BITSPIXEL = 12;        // 24
constexpr int PLANES = 14;           // 1
constexpr int LOGPIXELSX = 88;       // dots per inch
constexpr int LOGPIXELSY = 90;       // dots per inch
constexpr int PHYSICALWIDTH = 110;   // paper width, dots
constexpr int PHYSICALHEIGHT = 111;  // paper height, dots
constexpr int PHYSICALOFFSETX = 112; // printable area's left offset, dots
constexpr int PHYSICALOFFSETY = 113; // printable area's top offset, dots
constexpr int TECHNOLOGY = 2;        // DT_RASPRINTER
constexpr int RASTERCAPS = 38;       // RC_STRETCHDIB | RC_DIBTODEV ...
constexpr int DT_RASPRINTER = 2;
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHDIB = 0x2000;

// The capability's value; 0 for an unknown index or a bad DC.
int GetDeviceCaps(HDC hdc, int index);

// ---- Documents and pages --------------------------------------------------------------------------------

struct DOCINFOA {
  int cbSize;           // sizeof(DOCINFOA)
  LPCSTR lpszDocName;   // the document's title (the package's title); may be null
  LPCSTR lpszOutput;    // the output file the printer driver writes; required here (there is no port to print to)
  LPCSTR lpszDatatype;  // ignored
  DWORD fwType;         // ignored
};

constexpr int SP_ERROR = -1;

// Starts a print job writing lpszOutput. Returns a job number > 0, or SP_ERROR: no output path, a document
// already open, or the driver could not start (for example the output's directory is missing or not
// writable; the last error then says why).
int StartDocA(HDC hdc, const DOCINFOA* docInfo);
// Starts a page with the paper the DC has now. > 0 on success, <= 0 when no document is open, a page is
// already open, or the job has failed.
int StartPage(HDC hdc);
// Ends the page; the driver writes it out. > 0 on success, <= 0 on failure.
int EndPage(HDC hdc);
// Ends the document: the driver commits the output file. <= 0 when the job failed or printed no page; the
// output file is then not written and an earlier file of that name stays as it was.
int EndDoc(HDC hdc);
// Abandons the document; nothing is written. > 0 on success.
int AbortDoc(HDC hdc);

// ---- Bitmap drawing -------------------------------------------------------------------------------------

constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
constexpr int STRETCH_ORSCANS = WHITEONBLACK;
constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
constexpr int STRETCH_HALFTONE = HALFTONE;

// Returns the previous stretch mode, 0 on failure. The mode is kept in the DC; images reach the driver
// unscaled, so it does not change the output.
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);

constexpr UINT DIB_PAL_COLORS = 1;
constexpr int GDI_ERROR = -1;  // as the int results of bitmap calls report it

// Draws the source rectangle of a BI_RGB DIB (1, 4, 8 or 24 bits per pixel, bottom-up or, with a negative
// biHeight, top-down) into the destination rectangle, through the world transform. Source coordinates are
// pixels with the origin at the DIB's lower-left corner for bottom-up DIBs, as the platform has it. A
// negative extent mirrors along that axis, the rectangle then running from its corner towards smaller
// coordinates; a zero extent draws nothing and returns 0. Only SRCCOPY and DIB_RGB_COLORS. Returns the
// number of source scan lines drawn, or GDI_ERROR (bad DC, no open page, malformed DIB, unsupported
// operation, or the driver failed). bits and bitsInfo are only read during the call.
// A BI_JPEG, BI_PNG or BI_CCITTFAX image (biSizeImage bytes at bits, its size in biWidth and biHeight, stored
// top-down whatever the sign of biHeight) is handed to the printer as it is, when the printer said through
// the CHECK...FORMAT escape that it takes it; only its whole rectangle can be drawn. GDI_ERROR otherwise.
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* bitsInfo, UINT usage, DWORD rop);

// Not a platform call: this system's way to draw a picture too large to hold decoded. Draws the whole of it,
// as StretchDIBits draws a whole DIB of the same rows, its rows read a band at a time while the printer takes
// them. Only SRCCOPY. The number of rows drawn, 0 for a zero extent, or GDI_ERROR (bad DC, no open page, or
// the rows could not all be read or written: the last error and the driver's message then say why).
int StretchDIBStream(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, const gdi::StreamedImage& image,
                     DWORD rop);

// ---- Coordinate spaces ----------------------------------------------------------------------------------

constexpr int GM_COMPATIBLE = 1;
constexpr int GM_ADVANCED = 2;
constexpr int MM_TEXT = 1;
constexpr DWORD MWT_IDENTITY = 1;
constexpr DWORD MWT_LEFTMULTIPLY = 2;
constexpr DWORD MWT_RIGHTMULTIPLY = 3;

// Returns the previous mode, 0 on failure. Going back to GM_COMPATIBLE fails while the world transform is
// not the identity.
int SetGraphicsMode(HDC hdc, int mode);
int GetGraphicsMode(HDC hdc);
// Only in GM_ADVANCED; the matrix must be invertible and finite.
BOOL SetWorldTransform(HDC hdc, const XFORM* xform);
BOOL GetWorldTransform(HDC hdc, XFORM* xform);
// MWT_IDENTITY resets; MWT_LEFTMULTIPLY makes xform * current, MWT_RIGHTMULTIPLY current * xform.
BOOL ModifyWorldTransform(HDC hdc, const XFORM* xform, DWORD mode);
// Only MM_TEXT exists; returns the previous mode (MM_TEXT), 0 for any other mode.
int SetMapMode(HDC hdc, int mode);
int GetMapMode(HDC hdc);
// Device to logical points in place (the inverse world transform), rounded to the nearest unit.
BOOL DPtoLP(HDC hdc, POINT* points, int count);
// Logical to device points in place (the world transform), rounded to the nearest unit.
BOOL LPtoDP(HDC hdc, POINT* points, int count);

// ---- Objects (fonts) --------------------------------------------------------------------------------------

constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
  LONG lfHeight;       // < 0: em height; > 0: cell height (ascent + descent); 0: default; logical units
  LONG lfWidth;        // average character width, 0 for the font's own
  LONG lfEscapement;   // tenths of a degree, counter-clockwise
  LONG lfOrientation;  // tenths of a degree
  LONG lfWeight;       // FW_*
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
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
constexpr BYTE FF_DONTCARE = 0;

// A handle to a new font object; NULL when logFont is null. Delete it with DeleteObject when it is no longer
// selected into any DC.
HFONT CreateFontIndirectA(const LOGFONTA* logFont);

// Selects the object into the DC and returns the object it replaces (a DC starts with the stock font), or
// NULL on failure (bad DC or object).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// Deletes a GDI object. FALSE for an unknown handle or an object still selected into a DC; deleting a stock
// object does nothing and succeeds.
BOOL DeleteObject(HGDIOBJ object);
// Font handles are GDI objects; these let a font be passed as the platform allows.
inline HGDIOBJ ToGdiObject(HFONT font) { return reinterpret_cast<HGDIOBJ>(font); }
inline HGDIOBJ SelectObject(HDC hdc, HFONT font) { return SelectObject(hdc, ToGdiObject(font)); }
inline BOOL DeleteObject(HFONT font) { return DeleteObject(ToGdiObject(font)); }

constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
// A stock object (never deleted); NULL for an unknown index.
HGDIOBJ GetStockObject(int index);

// ---- Text -----------------------------------------------------------------------------------------------

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT GDI_ERROR_UINT = 0xFFFFFFFF;  // SetTextAlign's failure value

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// Return the previous value; CLR_INVALID / 0 / GDI_ERROR_UINT on failure.
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);

// Width and cell height of count characters of text in the selected font, in logical units.
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size);
// Draws count characters of text at (x, y) per the text alignment, in the text colour, with the selected
// font (its escapement turns the line). Needs an open page.
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count);
