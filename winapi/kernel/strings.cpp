/*
 * Counts the bytes before the terminator, treating a null pointer as empty.
 */
#include "winapi/kernel/strings.h"

#include <cstring>

int lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }
