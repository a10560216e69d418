#pragma once
// The watermark file: an INI file holding any number of watermarks, one per section "watermark1",
// "watermark2", ..., each with its own page range. DrawWatermarkFile locates and reads it for every page and
// draws the watermarks that apply to the page.
#include <vector>

#include "watermark/watermark_spec.h"
#include "platform_types/win_types.h"

// The path to read for the -watermarkfile path watermarkFile, written into located (MAX_PATH chars); 1 on
// success. 0 when watermarkFile is null or empty (silently), when it names nothing and cannot be made absolute
// within MAX_PATH chars (silently), or when its absolute form names nothing either: then
// "Can't locate \"<absolute path>\" file.\n" is printed on standard output, always, and flushed. A path that
// names an existing entry is used unchanged; otherwise its absolute form (against the current directory) is.
// located is left untouched on failure.
int LocateWatermarkFile(const char* watermarkFile, char* located);

// The watermarks of the file at path, in section order (which is also the drawing order): sections
// watermark1, watermark2, ... up to the first whose "text" is missing or empty. Keys missing from a section
// take the file's defaults (type 1, fontname "Times New Roman", opacity 100, the rest 0, color black);
// records are otherwise zero (colorText empty, autoFit 0). An unreadable file gives an empty list. The file
// is read once per call.
std::vector<WatermarkSpec> ReadWatermarkFile(const char* path);

// True when the watermark is drawn on page pageNumber (counted from 1): every page when firstPage and
// lastPage are both 0, else firstPage <= pageNumber <= lastPage (so lastPage 0 alone means no page).
bool AppliesToPage(const WatermarkSpec& spec, int pageNumber);
