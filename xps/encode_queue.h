#pragma once
// PNG encoding of decoded pages on worker threads, so a page is encoded while the next one is decoded and
// several pages encode at once on a machine with several cores. Results come back in the order the images
// were handed in, which keeps the package's bytes the same whatever the timing. At most `capacity` images
// are held at once, queued, in work or finished and not yet taken: the caller takes finished ones before
// handing in more, which bounds memory by that many decoded pages.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/dib.h"

namespace xps {

class PngEncodeQueue {
public:
  // workers 0 means one per core.
  explicit PngEncodeQueue(unsigned workers = 0);
  // Images still queued are dropped; images in work are finished and dropped.
  ~PngEncodeQueue();
  PngEncodeQueue(const PngEncodeQueue&) = delete;
  PngEncodeQueue& operator=(const PngEncodeQueue&) = delete;

  size_t Capacity() const { return workers_.size(); }
  size_t Held() const;

  // Hands in an image to encode as the part `partName`. The caller keeps Held() below Capacity().
  void Submit(std::string partName, imaging::Dib dib);

  struct Encoded {
    std::string partName;
    std::string bytes;  // the PNG, when error is empty
    std::string error;
  };
  // The image handed in first of those held, once it is encoded; with wait, waits for that. False when none
  // is held, or (without wait) the first is not done yet.
  bool TakeNext(bool wait, Encoded& out);

private:
  struct Job {
    std::string partName;
    imaging::Dib dib;
    bool started = false;
    bool done = false;
    std::string bytes;
    std::string error;
  };
  void Work();

  mutable std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable jobDone_;
  std::deque<Job> jobs_;  // in submission order
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace xps
