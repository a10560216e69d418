#pragma once
// The two records of a run, kept apart so a reader can tell what was asked from what is going on:
//   RunSettings  what the command line said. The command-line front end fills it once; after that every part
//                reads it through a const reference and nothing changes it.
//   RunState     what the run holds while it goes: the printer it prints to, the paper request as applied,
//                the shared document's device context, the printer setting handles and what has been told
//                once. The run driver owns it and hands it to page conversion.
// Text fields are UTF-8, NUL-terminated within their capacity.
#include <cstdint>
#include <string>

#include "printing/custom_form.h"
#include "printing/paper_request.h"
#include "watermark/watermark_spec.h"
#include "platform_types/win_types.h"

namespace app {

class ProgressLine;

constexpr int kPathCapacity = MAX_PATH;      // 260 chars, terminator included
constexpr int kPrinterNameCapacity = 200;

struct RunSettings {
  char inputPath[kPathCapacity];   // an image file, a wildcard pattern, or a ".txt" list file
  char outputPath[kPathCapacity];  // the target .xps, or an output pattern when its file name holds a "*"
  char printerName[kPrinterNameCapacity];  // empty: the default printer (RunState::printerName has the one used)
  char paper[printing::kPaperCapacity];    // the paper request as typed; empty: none
  int32_t imageLeft;    // image placement on the page, printer dots
  int32_t imageTop;
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t debug;         // non-zero: debug lines are written (printing/debug_log.h)
  int32_t getPageCount;  // non-zero: only report the input's page count
  char watermarkFile[kPathCapacity];  // path of the watermark INI file; empty: none
  WatermarkSpec watermark;            // the command-line watermark, drawn on every page
};

struct RunState {
  char printerName[kPrinterNameCapacity] = {};  // the printer the run prints to: the one asked for, or the default
  // The paper request as applied (printing::ParsePaperSpec's reading of the typed text); empty: every page
  // gets a paper of its image's size.
  char paper[printing::kPaperCapacity] = {};
  bool singleDocument = false;      // every input goes into one document (the output name has no "*")
  HDC sharedDC = nullptr;           // the single document's printer DC, from its first file until the end
  int documentPages = 0;            // pages the printer took into the document now open
  bool documentWritten = false;     // per-file mode: the last file's document was written
  HGLOBAL devModeHandle = nullptr;  // DEVMODEA block of the current printer snapshot
  HGLOBAL devNamesHandle = nullptr;  // DEVNAMES block of the same snapshot
  printing::RegisteredForm registeredForm;  // the paper form the run's pages registered last
  ProgressLine* progress = nullptr;  // the progress line of the files being converted; null before and after
  // The output file last told to be unwritable: each failing page of the same document would tell it again.
  std::string toldUnwritable;
};

}  // namespace app
