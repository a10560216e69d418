#pragma once
// The platform version. The value is laid out as the platform lays it out: major version in the low byte,
// minor version in the next byte, build number in the high word; the top bit clear means the NT family.
#include "platform_types/win_types.h"

// This system always reports the NT family (version 10.0).
DWORD GetVersion();

namespace kernel {
// Replaces the reported value (0 restores the real one) and returns the one in force before, so tests can
// reach code paths of the other platform family.
DWORD SetReportedVersion(DWORD version);
}  // namespace kernel
