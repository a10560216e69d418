#include "xps/encode_queue.h"

#include <algorithm>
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

PngEncodeQueue::PngEncodeQueue(unsigned workers) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

PngEncodeQueue::~PngEncodeQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

size_t PngEncodeQueue::Held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size();
}

void PngEncodeQueue::Submit(std::string partName, imaging::Dib dib) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Job job;
    job.partName = std::move(partName);
    job.dib = std::move(dib);
    jobs_.push_back(std::move(job));
  }
  workAvailable_.notify_one();
}

bool PngEncodeQueue::TakeNext(bool wait, Encoded& out) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (jobs_.empty()) return false;
  if (!jobs_.front().done) {
    if (!wait) return false;
    jobDone_.wait(lock, [this] { return jobs_.front().done; });
  }
  Job& job = jobs_.front();
  out = Encoded{std::move(job.partName), std::move(job.bytes), std::move(job.error)};
  jobs_.pop_front();
  return true;
}

void PngEncodeQueue::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    auto next = jobs_.end();
    workAvailable_.wait(lock, [&] {
      next = std::find_if(jobs_.begin(), jobs_.end(), [](const Job& job) { return !job.started; });
      return stopping_ || next != jobs_.end();
    });
    if (stopping_) return;
    // A deque keeps its elements in place while others are added at the back or taken from the front, and
    // the front is taken only once done, so the job stays put while it is encoded without the lock.
    Job& job = *next;
    job.started = true;
    lock.unlock();
    std::string bytes, error;
    StringSink sink(bytes);
    if (!EncodePng(job.dib, sink, &error) && error.empty()) error = "the image could not be encoded";
    job.dib = imaging::Dib();  // the decoded pixels go as soon as they are encoded
    lock.lock();
    job.bytes = std::move(bytes);
    job.error = std::move(error);
    job.done = true;
    jobDone_.notify_all();
  }
}

}  // namespace xps
