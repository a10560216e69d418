#pragma once
// The progress of a long run on a terminal: one line on standard error that rewrites itself with the files
// done of the total, the pages written, the elapsed time and the current file, and is cleared at the end.
// It shows only when standard error is a terminal, -debug is off, and the run has lasted about a second, so
// short runs, pipes, log files and debug output never see it; the elapsed time moves on during a long page
// too. While a run is in progress, any line the program prints on standard output or error clears the
// progress line first, so it is never written after it; the bytes written on either stream are the same as
// without the progress line.

namespace app {

// Begins a run of totalFiles input files. Shows nothing when standard error is not a terminal or debug is set.
void StartProgress(int totalFiles, bool debug);

// The file now being converted (its last path component is shown).
void ProgressFileStarted(const char* path);

// One more page written into a document.
void ProgressPageWritten();

// The current file is finished (converted or not).
void ProgressFileDone();

// Clears the line, if one was shown, and ends the progress of the run; the streams are the program's own again.
void EndProgress();

}  // namespace app
