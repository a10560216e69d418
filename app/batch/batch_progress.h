#pragma once
// The progress of a shard on a terminal: one line on standard error, rewritten at most five times a second,
// with the files done of the shard's total, the pages written, the rate and the time left. Shown only when
// standard error is a terminal; a scheduler's log file never sees it.
#include <chrono>
#include <mutex>
#include <string>

namespace batch {

class BatchProgress {
public:
  BatchProgress(long long totalFiles, bool show);
  // An input is finished; pages were written for it (0 for a failure), skipped ones take no time.
  void FileDone(int pages, bool skipped);
  // Writes a line of its own (a failure notice) on standard error, the progress line cleared first.
  void Tell(const std::string& line);
  // Clears the line for good.
  void End();

  // "12 of 200 files, 48 pages, 3.1 pages/s, 1:02 left", from the counts; exposed for the tests.
  static std::string Text(long long done, long long total, long long pages, double pagesPerSecond,
                          double secondsLeft);

private:
  void Draw(bool force);
  void Clear();

  std::mutex mutex_;
  const long long total_;
  const bool show_;
  long long done_ = 0;
  long long converted_ = 0;  // finished inputs that took time (converted or failed)
  long long pages_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace batch
