#include "xps/encode_queue.h"

#include <memory>
#include <utility>

#include "xps/png_encoder.h"

namespace xps {

PngEncodeQueue::PngEncodeQueue(unsigned workers)
    : workers_(workers, [] {
        // Each worker keeps its filtered rows' buffer from one image to the next.
        return [filtered = std::make_shared<imaging::UnzeroedBytes>()](Job& job) {
          if (!EncodePng(job.dib, job.bytes, *filtered, &job.error) && job.error.empty()) {
            job.error = "the image could not be encoded";
          }
          if (!job.error.empty()) job.bytes = imaging::UnzeroedBytes();
          job.dib = imaging::Dib();  // the decoded pixels go as soon as they are encoded
        };
      }) {}

void PngEncodeQueue::Submit(std::string partName, imaging::Dib dib) {
  Job job;
  job.partName = std::move(partName);
  job.dib = std::move(dib);
  workers_.Submit(std::move(job));
}

bool PngEncodeQueue::TakeNext(bool wait, Encoded& out) {
  Job job;
  if (!workers_.TakeNext(wait, job)) return false;
  out = Encoded{std::move(job.partName), std::move(job.bytes), std::move(job.error)};
  return true;
}

}  // namespace xps
