#pragma once
// The string and arithmetic helpers the text path uses beside gdi.h: MulDiv and MultiByteToWideChar. The
// ANSI code page is UTF-8 here, so CP_ACP and CP_UTF8 convert the same way.
#include "platform_types/win_types.h"

// number * numerator / denominator with a 64-bit intermediate, rounded half away from zero. -1 when the
// denominator is 0 or the result does not fit in an int.
int MulDiv(int number, int numerator, int denominator);

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;

// Converts cbMultiByte bytes of multiByte (-1: up to and including its NUL) to UTF-16. With cchWideChar 0 it
// returns the number of units needed; otherwise it writes them and returns how many it wrote. 0 on failure
// with the last error set: ERROR_INVALID_PARAMETER (unknown code page, null text, bad sizes),
// ERROR_INSUFFICIENT_BUFFER (the result does not fit; nothing useful is written), ERROR_NO_UNICODE_TRANSLATION
// (invalid UTF-8 with MB_ERR_INVALID_CHARS; without it each bad sequence becomes U+FFFD).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wideChar,
                        int cchWideChar);
