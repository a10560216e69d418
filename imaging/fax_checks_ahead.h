#pragma once
// The strict check of a fax TIFF's next pages (imaging/fax_check.h), run on background threads while the
// current page is printed, so a long fax file costs the check's time on the spare cores instead of on the
// page path. The verdict is still taken when the page is loaded, and only for the very page that was checked
// ahead (same size, coding and strips); anything else is checked there and then, as without it. A page that
// fails is decoded exactly as before: only when the answer is known changes, never what it is.
//
// It reads the bytes of one file, which must outlive it. Not for use from two threads at once.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/fax_page.h"

namespace imaging {

class FaxChecksAhead {
public:
  // data[0, size): the whole TIFF file.
  FaxChecksAhead(const uint8_t* data, size_t size);
  // Waits for the checks in work; drops the others.
  ~FaxChecksAhead();
  FaxChecksAhead(const FaxChecksAhead&) = delete;
  FaxChecksAhead& operator=(const FaxChecksAhead&) = delete;

  // Whether it reads these bytes.
  bool Reads(const uint8_t* data, size_t size) const { return data == data_ && size == size_; }
  // Starts checking frame `frame`, whose directory lies at `directory`, unless it is started already.
  void Queue(int64_t frame, uint64_t directory);
  // Whether `page`, frame `frame` of the file, decodes strictly to its rows: the verdict found ahead when it
  // was found for this very page (waiting for it if it is in work), else checked now.
  bool Decodes(int64_t frame, const FaxPage& page);

private:
  struct Job {
    int64_t frame = 0;
    uint64_t directory = 0;
    bool started = false;
    bool done = false;
    bool isFax = false;  // the directory is a fax page, `page`
    FaxPage page;
    bool decodes = false;
  };
  void Run();

  const uint8_t* data_;
  size_t size_;
  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable jobDone_;
  std::deque<Job> jobs_;  // in frame order
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // started with the first job
};

// How many pages ahead of the one being loaded are worth checking: one per spare thread.
size_t FaxChecksAheadDepth();

}  // namespace imaging
