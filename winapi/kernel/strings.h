#pragma once
// ANSI string helpers of the kernel.
#include "platform_types/win_types.h"

// Characters before the terminator; 0 for null.
int lstrlenA(LPCSTR text);
