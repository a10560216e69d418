#pragma once
// RunSettings: the one record that describes a run. The command-line front end fills it once; the run
// driver owns the single instance for the whole run and hands it to every other part by reference (nothing
// copies it). Text fields are UTF-8, NUL-terminated within their capacity.
#include <cstdint>

#include "printing/paper_request.h"
#include "watermark/watermark_spec.h"
#include "winapi/win_types.h"

namespace app {

constexpr int kPathCapacity = MAX_PATH;      // 260 chars, terminator included
constexpr int kPrinterNameCapacity = 200;

struct RunSettings {
  char inputPath[kPathCapacity];   // an image file, a wildcard pattern, or a ".txt" list file
  char outputPath[kPathCapacity];  // the target .xps, or an output pattern when its file name holds a "*"
  char printerName[kPrinterNameCapacity];  // empty after the command line: the run driver puts the default
  int32_t singleDocument;  // written during the run: 1 when every input goes into one document
  HDC sharedDC;            // written during the run: the single document's printer DC, null otherwise
  HGLOBAL devModeHandle;   // written during the run: DEVMODEA block of the current printer snapshot
  HGLOBAL devNamesHandle;  // written during the run: DEVNAMES block of the same snapshot
  char paper[printing::kPaperCapacity];  // paper request text; rewritten in place when the request is applied
  int32_t imageLeft;    // image placement on the page, printer dots
  int32_t imageTop;
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t debug;         // non-zero: debug lines are written (printing/debug_log.h)
  int32_t getPageCount;  // non-zero: only report the input's page count
  char watermarkFile[kPathCapacity];  // path of the watermark INI file; empty: none
  WatermarkSpec watermark;            // the command-line watermark, drawn on every page
};

}  // namespace app
