/*
 * Completes every timed message send at once: success, with a zero result.
 */
#include "winapi/kernel/broadcast.h"

LRESULT SendMessageTimeoutA(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR result) {
  if (result) *result = 0;
  return 1;
}
