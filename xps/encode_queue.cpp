#include "xps/encode_queue.h"

#include <utility>

#include "xps/png_encoder.h"

namespace xps {
namespace {

class StringSink : public ByteSink {
public:
  explicit StringSink(std::string& out) : out_(out) {}
  bool Write(const uint8_t* data, size_t size) override {
    out_.append(reinterpret_cast<const char*>(data), size);
    return true;
  }

private:
  std::string& out_;
};

}  // namespace

PngEncodeQueue::PngEncodeQueue(unsigned workers)
    : workers_(workers, [] {
        return [](Job& job) {
          StringSink sink(job.bytes);
          if (!EncodePng(job.dib, sink, &job.error) && job.error.empty()) job.error = "the image could not be encoded";
          if (!job.error.empty()) job.bytes.clear();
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
