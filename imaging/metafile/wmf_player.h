#pragma once
// Plays the records of a placeable Windows metafile onto a playback DC. The DC's device units are the
// placeable header's units; the window starts as the bounding box, so a file that never sets its window still
// fills the picture. Unknown records are skipped; playback stops at META_EOF, at a record that does not fit
// in the data, or when the DC's work budget or the record limit is reached, keeping what was drawn.
#include <cstddef>
#include <cstdint>

#include "imaging/metafile/dc.h"
#include "imaging/metafile/header.h"

namespace imaging::metafile {

void PlayWmf(const uint8_t* data, size_t size, const PlaceableHeader& header, Dc& dc);

}  // namespace imaging::metafile
