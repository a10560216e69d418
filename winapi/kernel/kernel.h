#pragma once
// Every kernel service of the stand-in platform, for callers that want them all.
#include "winapi/kernel/broadcast.h"
#include "winapi/kernel/clock.h"
#include "winapi/kernel/files.h"
#include "winapi/kernel/global_memory.h"
#include "winapi/kernel/last_error.h"
#include "winapi/kernel/strings.h"
#include "winapi/kernel/version.h"
