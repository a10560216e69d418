#pragma once
// Recognition of page pictures on worker threads beside the PNG encoders, so page N is recognised while
// page N+1 is decoded and drawn. Results come back in the order the pictures were handed in. At most
// Capacity() pictures are held at once (queued, in work, or finished and not yet taken), which bounds memory
// by that many pictures; each worker keeps one recogniser, made when it first has work.
#include <cstddef>
#include <string>
#include <vector>

#include "imaging/dib.h"
#include "xps/ocr_engine.h"
#include "xps/ordered_workers.h"

namespace xps {

// What a page shows: its decoded pixels, or a whole JPEG, PNG or TIFF file that is decoded for recognition.
struct OcrSource {
  imaging::Dib dib;
  std::string encoded;
  int dpi = 300;  // the picture's own resolution, for the recogniser's size rules
};

// 8-bit grey rows (top first, no padding) of a DIB of any depth; a colour is weighed as luma, transparency
// over white.
std::vector<uint8_t> GreyPixels(const imaging::Dib& dib);

class OcrQueue {
public:
  // workers 0 means one per core. Pictures still queued when the queue goes are dropped; pictures in work
  // are finished and dropped.
  explicit OcrQueue(const std::string& languages, unsigned workers = 0);

  size_t Capacity() const { return workers_.Capacity(); }
  size_t Held() const { return workers_.Held(); }

  // The caller keeps Held() below Capacity().
  void Submit(OcrSource source);

  struct Result {
    OcrPage page;
    std::string error;  // recognition failed (or could not start): the page has no text layer
  };
  // The picture handed in first of those held, once recognised; with wait, waits for that. False when none
  // is held, or (without wait) the first is not done yet.
  bool TakeNext(bool wait, Result& out);

private:
  struct Job {
    OcrSource source;
    Result result;
  };
  OrderedWorkers<Job> workers_;
};

}  // namespace xps
