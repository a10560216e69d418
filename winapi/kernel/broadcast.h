#pragma once
// Window messages. There are no windows here: a broadcast reaches nobody and succeeds at once.
#include "platform_types/win_types.h"

using DWORD_PTR = uintptr_t;
using PDWORD_PTR = DWORD_PTR*;

inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xffff));
constexpr UINT WM_WININICHANGE = 0x001A;
constexpr UINT WM_SETTINGCHANGE = WM_WININICHANGE;
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// Returns non-zero (success) without waiting; *result, when given, is set to 0.
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result);
