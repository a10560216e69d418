#pragma once
// Page conversion: prints every page of one input image onto the run's printer, so that the printer's driver
// writes them into the output file. The run driver calls it once per input file.
#include "app/run_settings.h"

// Prints every page of the image at inputPath into the document whose output file is outputPath: in
// single-document mode (settings.singleDocument) into the shared document, started by the first call that
// gets a device context and kept in settings.sharedDC for the run driver to end; otherwise into a document
// of its own, ended before returning. Each page is loaded afresh with its frame selected, given a paper of
// the image's size when settings.paper is empty, placed by the size rule, drawn, and watermarked.
//
// Returns 1 when every page of the file was printed, 0 when the file was not converted or not completely: an
// unknown extension, no device context, a page that cannot be loaded, or a document or page the printer
// refused (a document that could not be started or written is not reported as converted).
int ConvertFile(RunSettings& settings, const char* inputPath, const char* outputPath);
