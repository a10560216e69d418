#pragma once
// The basic Win32 types, declared for Linux with the platform's names and sizes (LONG and DWORD are 32-bit,
// WCHAR is UTF-16). Everything under winapi/ and the system's own code uses these.
#include <cstdint>

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using SHORT = int16_t;
using CHAR = char;
using WCHAR = char16_t;
using FLOAT = float;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using SIZE_T = uintptr_t;
using ULONG_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using COLORREF = DWORD;  // 0x00BBGGRR

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr int MAX_PATH = 260;

// Opaque handles: distinct pointer types, so a printer handle cannot be passed where a DC is expected.
#define TESSALY_DECLARE_HANDLE(name) \
  struct name##__;                   \
  using name = name##__*
using HANDLE = void*;
using HGLOBAL = HANDLE;
TESSALY_DECLARE_HANDLE(HDC);
TESSALY_DECLARE_HANDLE(HWND);
TESSALY_DECLARE_HANDLE(HGDIOBJ);
TESSALY_DECLARE_HANDLE(HFONT);
TESSALY_DECLARE_HANDLE(SC_HANDLE);
#undef TESSALY_DECLARE_HANDLE

struct POINT {
  LONG x;
  LONG y;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// World transform: x' = x*eM11 + y*eM21 + eDx, y' = x*eM12 + y*eM22 + eDy.
struct XFORM {
  FLOAT eM11;
  FLOAT eM12;
  FLOAT eM21;
  FLOAT eM22;
  FLOAT eDx;
  FLOAT eDy;
};

#pragma pack(push, 2)
// The 14-byte file header in front of a .bmp file's BITMAPINFO.
struct BITMAPFILEHEADER {
  WORD bfType;  // "BM"
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
  DWORD biSize;  // 40
  LONG biWidth;
  LONG biHeight;  // positive: rows stored bottom-up
  WORD biPlanes;  // 1
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];  // colour table of biClrUsed (or 1 << biBitCount) entries follows the header
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;
// The bits are a whole JPEG or PNG file of biSizeImage bytes, for printers that take such data as it is.
constexpr DWORD BI_JPEG = 4;
constexpr DWORD BI_PNG = 5;
// Tessaly's own code: the bits are a CCITTFAXINFO (gdi.h) followed by bilevel CCITT strips, biSizeImage bytes
// in all, for printers that take fax data as it is.
constexpr DWORD BI_CCITTFAX = 0x58414654;  // "TFAX"
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
