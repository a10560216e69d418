#pragma once
// Removing user forms beside running conversions. A conversion registers a page's form and selects it a
// moment later, in separate calls; a form removed in between would leave that page without its paper. The
// spooler therefore remembers when each user form was last added, and this call leaves a form alone that is
// younger than the caller allows, deciding in the same transaction that removes it.
#include "winapi/spooler/spooler.h"

namespace spooler {

// DeleteFormA for a form added at least minAgeSeconds ago (forms added before the spooler kept the time
// count as old). A younger form: FALSE with ERROR_BUSY, nothing changed. Otherwise as DeleteFormA.
BOOL DeleteSettledForm(HANDLE printer, LPCSTR name, DWORD minAgeSeconds);

// How long ago the form was last added, in seconds (a form added before the spooler kept the time counts as
// added long ago: UINT32_MAX). FALSE with the last error set (ERROR_INVALID_FORM_NAME for no such form).
BOOL GetFormAge(HANDLE printer, LPCSTR name, DWORD* ageSeconds);

}  // namespace spooler
