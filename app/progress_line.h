#pragma once
// The progress of a long run on a terminal: one line on standard error that rewrites itself with the files
// done of the total, the pages written, the elapsed time and the current file, and is cleared at the end.
// It shows only when standard error is a terminal, -debug is off, and the run has lasted about a second, so
// short runs, pipes, log files and debug output never see it; the elapsed time moves on during a long page
// too. The line is the terminal printer's status line (options/terminal_printer.h): every other line the
// program prints goes through the same printer and clears it first, so it is never written after it, and the
// bytes written on either stream are the same as without the progress line.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "options/terminal_printer.h"

namespace app {

class ProgressLine {
 public:
  // Begins a run of totalFiles input files. Shows nothing when standard error is not a terminal or debug is set.
  ProgressLine(options::TerminalPrinter& printer, int totalFiles, bool debug);
  // Ends the progress (End) if it has not been ended.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The file now being converted (its last path component is shown).
  void FileStarted(const char* path);
  // One more page written into a document.
  void PageWritten();
  // The current file is finished (converted or not).
  void FileDone();
  // Clears the line, if one was shown, and stops redrawing it.
  void End();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw();  // with lock_ held

  options::TerminalPrinter& printer_;
  // The counts and the drawing go one at a time: the run's own thread reports, a ticker redraws so that the
  // elapsed time moves during a long page.
  std::mutex lock_;
  std::condition_variable tick_;
  bool ending_ = false;
  std::thread ticker_;
  bool enabled_ = false;
  int totalFiles_ = 0;
  int filesDone_ = 0;
  long pagesWritten_ = 0;
  std::string currentFile_;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
};

}  // namespace app
