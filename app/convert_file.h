#pragma once
// Page conversion: prints every page of one input image onto the run's printer, so that the printer's driver
// writes them into the output file. The run driver calls it once per input file.
#include "app/run_settings.h"

namespace app {

// Prints every page of the image at inputPath into the document whose output file is outputPath: in
// single-document mode (run.singleDocument) into the shared document, started by the first call that gets a
// device context and kept in run.sharedDC for the run driver to end; otherwise into a document of its own,
// ended before returning. Each page is loaded afresh with its frame selected, given a paper of the image's
// size when run.paper is empty, placed by the size rule of settings, drawn, and watermarked.
//
// Returns 1 when every page of the file was printed, 0 when the file was not converted or not completely: an
// unknown extension, no device context, a page that cannot be loaded or whose pixels cannot be decoded when
// drawn, or a document or page the printer refused (a document that could not be started or written is not
// reported as converted). Each of these failures is told to the user on standard error, naming the input file
// (or, for a document that cannot be written, the output file).
int ConvertFile(const RunSettings& settings, RunState& run, const char* inputPath, const char* outputPath);

// Tells the user why the first page of the file at inputPath could not be loaded: the file is missing, a
// folder, unreadable or empty, or no decoder accepts its content.
void TellUnloadable(const char* inputPath);

// Ends the document on dc (EndDoc). False when it was not written; that is told to the user once per output
// (run.toldUnwritable), naming outputPath and the reason the printer gave (GetLastError), unless the document
// got no page, run.documentPages being 0 (its inputs have told why they gave none).
bool EndDocument(RunState& run, HDC dc, const char* outputPath);

}  // namespace app
