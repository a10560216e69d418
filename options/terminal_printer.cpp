#include "options/terminal_printer.h"

#include <unistd.h>

#include <cerrno>

#include "options/terminal_text.h"

namespace options {

namespace {

constexpr char kClearLine[] = "\r\033[K";

// Writes straight to the descriptor, past the stream, for the status line alone (its stream holds nothing:
// every write through the printer is flushed).
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

}  // namespace

void TerminalPrinter::Out(std::string_view text) {
  static const bool shared = IsTerminal(STDOUT_FILENO);
  Write(stdout, shared, text);
}

void TerminalPrinter::OutShown(std::string_view text) {
  static const bool terminal = IsTerminal(STDOUT_FILENO);
  if (!terminal) {
    Write(stdout, false, text);
    return;
  }
  const std::string shown = TerminalSafe(text, true);
  Write(stdout, true, shown);
}

void TerminalPrinter::Err(std::string_view text) { Write(stderr, true, text); }

void TerminalPrinter::Write(std::FILE* stream, bool sharesStatusTerminal, std::string_view text) {
  std::lock_guard<std::mutex> hold(lock_);
  // Standard output makes way for the status only when it shows on the same terminal.
  if (sharesStatusTerminal) ClearLocked();
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  if (sharesStatusTerminal && !text.empty()) atLineStart_ = text.back() == '\n';
}

void TerminalPrinter::DrawStatus(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!atLineStart_ || (statusShown_ && line == statusLine_)) return;
  const std::string drawn = "\r" + line + "\033[K";
  WriteAll(STDERR_FILENO, drawn.data(), drawn.size());
  statusLine_ = line;
  statusShown_ = true;
}

void TerminalPrinter::ClearStatus() {
  std::lock_guard<std::mutex> hold(lock_);
  ClearLocked();
}

bool TerminalPrinter::StatusShown() {
  std::lock_guard<std::mutex> hold(lock_);
  return statusShown_;
}

void TerminalPrinter::ClearLocked() {
  if (!statusShown_) return;
  WriteAll(STDERR_FILENO, kClearLine, sizeof kClearLine - 1);
  statusShown_ = false;
}

TerminalPrinter& Terminal() {
  static TerminalPrinter printer;
  return printer;
}

}  // namespace options
