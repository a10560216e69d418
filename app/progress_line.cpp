#include "app/progress_line.h"

#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "options/terminal_text.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kShowAfter = std::chrono::milliseconds(1000);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr char kClearLine[] = "\r\033[K";

struct Progress {
  bool enabled = false;
  bool shown = false;
  // Whether the terminal's cursor is at the start of a line: a line without its end yet (a prompt-like text
  // flushed without a line break) is never drawn over.
  bool atLineStart = true;
  int totalFiles = 0;
  int filesDone = 0;
  long pagesWritten = 0;
  std::string currentFile;
  std::string lastLine;  // as last drawn, so an unchanged line is not written again
  Clock::time_point start;
  Clock::time_point lastDrawn;
  // The streams the program had before the run; stdout and stderr point at line-clearing copies meanwhile.
  std::FILE* plainOut = nullptr;
  std::FILE* plainErr = nullptr;
};

Progress& State() {
  static Progress progress;
  return progress;
}

// The state, the drawing and every write to the terminal go one at a time: the run's own thread reports and
// prints, a ticker redraws so that the elapsed time moves during a long page.
std::mutex g_lock;
std::condition_variable g_tick;
bool g_ending = false;
std::thread g_ticker;

// Writes straight to the descriptor, past any stream.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void Clear() {
  Progress& p = State();
  if (!p.shown) return;
  WriteAll(STDERR_FILENO, kClearLine, sizeof kClearLine - 1);
  p.shown = false;
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void Draw() {
  Progress& p = State();
  if (!p.enabled) return;
  const Clock::time_point now = Clock::now();
  if (now - p.start < kShowAfter || !p.atLineStart) return;
  if (p.shown && now - p.lastDrawn < kRedrawEvery) return;
  p.lastDrawn = now;
  const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - p.start).count());
  char head[160];
  std::snprintf(head, sizeof head, "%d/%d files, %ld page%s, %ld:%02ld  ", p.filesDone, p.totalFiles,
                p.pagesWritten, p.pagesWritten == 1 ? "" : "s", seconds / 60, seconds % 60);
  std::string line = head;
  // The line must never wrap, or rewriting it would leave its first part behind: a long file name keeps its
  // end.
  const size_t room = static_cast<size_t>(TerminalColumns()) - 1;
  std::string file = p.currentFile;
  if (line.size() + file.size() > room) {
    const size_t keep = room > line.size() + 3 ? room - line.size() - 3 : 0;
    file = keep > 0 ? "..." + file.substr(file.size() - keep) : "";
  }
  line += file;
  if (line.size() > room) line.resize(room);
  line = "\r" + line + "\033[K";
  if (p.shown && line == p.lastLine) return;
  WriteAll(STDERR_FILENO, line.data(), line.size());
  p.lastLine = line;
  p.shown = true;
}

// Whatever any part of the program prints while the line shows, on standard output or error, clears the line
// first and so begins at the left margin; the next update draws the line again below it.
ssize_t WriteAfterClearing(void* cookie, const char* data, size_t size) {
  std::lock_guard<std::mutex> hold(g_lock);
  Clear();
  WriteAll(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), data, size);
  if (size > 0) State().atLineStart = data[size - 1] == '\n';
  return static_cast<ssize_t>(size);
}

std::FILE* ClearingStream(int fd, int buffering) {
  cookie_io_functions_t functions{nullptr, WriteAfterClearing, nullptr, nullptr};
  std::FILE* stream = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", functions);
  if (stream) setvbuf(stream, nullptr, buffering, BUFSIZ);
  return stream;
}

}  // namespace

void StartProgress(int totalFiles, bool debug) {
  std::unique_lock<std::mutex> hold(g_lock);
  Progress& p = State();
  p = Progress{};
  p.enabled = !debug && isatty(STDERR_FILENO) == 1;
  p.totalFiles = totalFiles;
  p.start = Clock::now();
  if (!p.enabled) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // Standard output needs clearing only when it shares the terminal.
  std::FILE* out = isatty(STDOUT_FILENO) == 1 ? ClearingStream(STDOUT_FILENO, _IOLBF) : stdout;
  std::FILE* err = ClearingStream(STDERR_FILENO, _IONBF);
  if (!out || !err) {
    if (out && out != stdout) std::fclose(out);
    if (err) std::fclose(err);
    p.enabled = false;
    return;
  }
  p.plainOut = stdout;
  p.plainErr = stderr;
  stdout = out;
  stderr = err;
  g_ending = false;
  g_ticker = std::thread([] {
    std::unique_lock<std::mutex> ticking(g_lock);
    while (!g_tick.wait_for(ticking, kRedrawEvery, [] { return g_ending; })) Draw();
  });
}

void ProgressFileStarted(const char* path) {
  std::lock_guard<std::mutex> hold(g_lock);
  Progress& p = State();
  const char* slash = std::strrchr(path, '/');
  p.currentFile = options::TerminalSafe(slash ? slash + 1 : path);
  Draw();
}

void ProgressPageWritten() {
  std::lock_guard<std::mutex> hold(g_lock);
  ++State().pagesWritten;
  Draw();
}

void ProgressFileDone() {
  std::lock_guard<std::mutex> hold(g_lock);
  ++State().filesDone;
  Draw();
}

void EndProgress() {
  if (g_ticker.joinable()) {
    {
      std::lock_guard<std::mutex> hold(g_lock);
      g_ending = true;
    }
    g_tick.notify_all();
    g_ticker.join();
  }
  Progress& p = State();
  if (p.plainOut) {
    if (stdout != p.plainOut) std::fclose(stdout);  // writes what it still holds
    std::fclose(stderr);
    stdout = p.plainOut;
    stderr = p.plainErr;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  Clear();
  p = Progress{};
}

}  // namespace app
