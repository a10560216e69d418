#pragma once
// Reads the CCITT data of a fax page the way the strictest reader of passed-through pages does (by the
// letter of T.4 and T.6), without making pixels: every code must be one the standards define, every row
// must end exactly at the page's width, no run may run past it, and no code may mark a colour change where
// the colour does not change (a zero-length run inside a row). libtiff forgives such data and draws it;
// a reader that does not forgive it draws a broken page. A page that passes here is drawn alike by both,
// so only such pages go into a document as they are; every other page is decoded.
#include <cstdint>

#include "imaging/fax_page.h"

namespace imaging {

// Whether every strip of the page, in data (the file the strips lie in), decodes cleanly to its rows.
bool FaxDataDecodes(const FaxPage& page, const uint8_t* data);

}  // namespace imaging
