#pragma once
// Plays the records of an enhanced metafile onto a playback DC whose device units are the reference device's
// pixels. Unknown records (EMF+ comments included) are skipped. Playback stops at EMR_EOF, at the record limit
// or when the DC's work budget is spent, keeping what was drawn; a record chain that runs outside the
// metafile's declared size makes the playback fail, and the caller then refuses the file.
#include <cstddef>
#include <cstdint>

#include "imaging/metafile/dc.h"
#include "imaging/metafile/header.h"

namespace imaging::metafile {

// data/size hold at least header.totalBytes bytes (ReadMetafileHeader checked it).
bool PlayEmf(const uint8_t* data, size_t size, const EnhancedHeader& header, Dc& dc);

}  // namespace imaging::metafile
