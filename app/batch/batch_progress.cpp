/*
 * Keeps the counts of finished inputs behind one mutex and redraws a single standard-error status
 * line from them. FileDone and Tell may be called from any worker thread; each works under the
 * lock and calls Draw, which limits how often it redraws. Clear erases the line with a carriage
 * return and an erase-line escape before another line is written and at End.
 */
#include "app/batch/batch_progress.h"

#include <cstdio>

namespace batch {

BatchProgress::BatchProgress(long long totalFiles, bool show) : total_(totalFiles), show_(show) {}

std::string BatchProgress::Text(long long done, long long total, long long pages, double pagesPerSecond,
                                double secondsLeft) {
  char text[160];
  int length = std::snprintf(text, sizeof text, "%lld of %lld files, %lld pages, %.1f pages/s", done, total, pages,
                             pagesPerSecond);
  // The time is appended only when there is an estimate and the first part fitted; for example
  // 3725 seconds prints ", 1:02:05 left" and 62 prints ", 1:02 left".
  if (secondsLeft >= 0 && length > 0 && static_cast<size_t>(length) < sizeof text) {
    const long long left = static_cast<long long>(secondsLeft + 0.5);
    if (left >= 3600) {
      std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ", %lld:%02lld:%02lld left",
                    left / 3600, left / 60 % 60, left % 60);
    } else {
      std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ", %lld:%02lld left", left / 60,
                    left % 60);
    }
  }
  return text;
}

void BatchProgress::FileDone(int pages, bool skipped) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  if (!skipped) ++converted_;
  pages_ += pages;
  Draw(false);
}

void BatchProgress::Tell(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  Clear();
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  Draw(true);
}

void BatchProgress::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  Clear();
}

void BatchProgress::Draw(bool force) {
  if (!show_) return;
  const auto now = std::chrono::steady_clock::now();
  // Skipped unless forced, 200 ms have passed, or the last file is done, so the final count is
  // drawn.
  if (!force && now - lastDraw_ < std::chrono::milliseconds(200) && done_ < total_) return;
  lastDraw_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double rate = elapsed > 0 ? static_cast<double>(pages_) / elapsed : 0;
  // Time left from the inputs that took time so far; skipped ones cost nothing.
  const double left = converted_ > 0 ? elapsed / static_cast<double>(converted_) * static_cast<double>(total_ - done_)
                                     : -1;
  std::fprintf(stderr, "\r\033[K%s", Text(done_, total_, pages_, rate, left).c_str());
  std::fflush(stderr);
  shown_ = true;
}

void BatchProgress::Clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace batch
