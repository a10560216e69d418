#pragma once
// A debug listing of the settings the command line produced.
#include "app/run_settings.h"

// Writes one "name = value" line per RunSettings field read from the command line, through LogDebug (so
// only when settings.debug is set).
void LogRunSettings(const RunSettings& settings);
