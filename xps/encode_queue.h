#pragma once
// PNG encoding of decoded pages on worker threads, so a page is encoded while the next one is decoded and
// several pages encode at once on a machine with several cores. Results come back in the order the images
// were handed in, which keeps the package's bytes the same whatever the timing. At most `capacity` images
// are held at once, queued, in work or finished and not yet taken: the caller takes finished ones before
// handing in more, which bounds memory by that many decoded pages.
#include <cstddef>
#include <string>

#include "imaging/dib.h"
#include "imaging/pixel_memory.h"
#include "xps/ordered_workers.h"

namespace xps {

class PngEncodeQueue {
public:
  // workers 0 means one per core. Images still queued when the queue goes are dropped; images in work are
  // finished and dropped.
  explicit PngEncodeQueue(unsigned workers = 0);

  size_t Capacity() const { return workers_.Capacity(); }
  size_t Held() const { return workers_.Held(); }

  // Hands in an image to encode as the part `partName`. The caller keeps Held() below Capacity().
  void Submit(std::string partName, imaging::Dib dib);

  struct Encoded {
    std::string partName;
    imaging::UnzeroedBytes bytes;  // the PNG, when error is empty
    std::string error;
  };
  // The image handed in first of those held, once it is encoded; with wait, waits for that. False when none
  // is held, or (without wait) the first is not done yet.
  bool TakeNext(bool wait, Encoded& out);

private:
  struct Job {
    std::string partName;
    imaging::Dib dib;
    imaging::UnzeroedBytes bytes;
    std::string error;
  };
  OrderedWorkers<Job> workers_;
};

}  // namespace xps
