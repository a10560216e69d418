/*
 * Keeps a self-rewriting status line in step with the run through one mutex shared by the
 * reporting thread and a ticker thread. Each report updates a count under the lock and calls Draw,
 * and the ticker also calls Draw every 200 ms so the clock moves between reports. Draw shows
 * nothing for the first second, and once a line is shown it redraws at most once per 200 ms. End
 * stops and joins the ticker, then clears the line.
 */
#include "app/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "options/terminal_text.h"

namespace app {

namespace {

constexpr auto kShowAfter = std::chrono::milliseconds(1000);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

ProgressLine::ProgressLine(options::TerminalPrinter& printer, int totalFiles, bool debug)
    : printer_(printer), enabled_(!debug && isatty(STDERR_FILENO) == 1), totalFiles_(totalFiles),
      start_(Clock::now()) {
  if (!enabled_) return;
  ticker_ = std::thread([this] {
    std::unique_lock<std::mutex> ticking(lock_);
    while (!tick_.wait_for(ticking, kRedrawEvery, [this] { return ending_; })) Draw();
  });
}

ProgressLine::~ProgressLine() { End(); }

void ProgressLine::Draw() {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < kShowAfter) return;
  if (printer_.StatusShown() && now - lastDrawn_ < kRedrawEvery) return;
  lastDrawn_ = now;
  const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
  char head[160];
  std::snprintf(head, sizeof head, "%d/%d files, %ld page%s, %ld:%02ld  ", filesDone_, totalFiles_, pagesWritten_,
                pagesWritten_ == 1 ? "" : "s", seconds / 60, seconds % 60);
  std::string line = head;
  // The line must never wrap, or rewriting it would leave its first part behind: a long file name keeps its
  // end.
  const size_t room = static_cast<size_t>(TerminalColumns()) - 1;
  std::string file = currentFile_;
  if (line.size() + file.size() > room) {
    // For example, 80 columns give a room of 79; a head of 28 characters leaves keep at 48, so a
    // 60-character name shows as ... followed by its last 48 characters.
    const size_t keep = room > line.size() + 3 ? room - line.size() - 3 : 0;
    file = keep > 0 ? "..." + file.substr(file.size() - keep) : "";
  }
  line += file;
  if (line.size() > room) line.resize(room);
  printer_.DrawStatus(line);
}

void ProgressLine::FileStarted(const char* path) {
  std::lock_guard<std::mutex> hold(lock_);
  const char* slash = std::strrchr(path, '/');
  currentFile_ = options::TerminalSafe(slash ? slash + 1 : path);
  Draw();
}

void ProgressLine::PageWritten() {
  std::lock_guard<std::mutex> hold(lock_);
  ++pagesWritten_;
  Draw();
}

void ProgressLine::FileDone() {
  std::lock_guard<std::mutex> hold(lock_);
  ++filesDone_;
  Draw();
}

void ProgressLine::End() {
  if (ticker_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ending_ = true;
    }
    tick_.notify_all();
    ticker_.join();
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (enabled_) printer_.ClearStatus();
  enabled_ = false;
}

}  // namespace app
