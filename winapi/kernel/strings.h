#pragma once
// ANSI string helpers of the kernel.
#include "winapi/win_types.h"

// Characters before the terminator; 0 for null.
int lstrlenA(LPCSTR text);
