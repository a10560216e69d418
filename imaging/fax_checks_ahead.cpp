#include "imaging/fax_checks_ahead.h"

#include <algorithm>

#include "imaging/fax_check.h"
#include "imaging/tiff_memory.h"

namespace imaging {
namespace {

// Asked once: the library reads it from the system each time.
size_t WorkerCount() {
  static const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  return workers;
}

bool SamePage(const FaxPage& a, const FaxPage& b) {
  if (a.width != b.width || a.height != b.height || a.compression != b.compression || a.t4Options != b.t4Options ||
      a.t6Options != b.t6Options || a.photometric != b.photometric || a.rowsPerStrip != b.rowsPerStrip ||
      a.strips.size() != b.strips.size()) {
    return false;
  }
  for (size_t i = 0; i < a.strips.size(); ++i) {
    if (a.strips[i].offset != b.strips[i].offset || a.strips[i].size != b.strips[i].size) return false;
  }
  return true;
}

}  // namespace

size_t FaxChecksAheadDepth() { return WorkerCount(); }

FaxChecksAhead::FaxChecksAhead(const uint8_t* data, size_t size) : data_(data), size_(size) {}

FaxChecksAhead::~FaxChecksAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void FaxChecksAhead::Queue(int64_t frame, uint64_t directory) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Pages asked for out of order leave at most a few checks nobody takes.
    if (jobs_.size() >= 2 * WorkerCount() + 2) return;
    if (std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& job) { return job.frame == frame; })) return;
    Job job;
    job.frame = frame;
    job.directory = directory;
    jobs_.push_back(std::move(job));
    if (threads_.empty()) {
      for (size_t i = 0; i < WorkerCount(); ++i) threads_.emplace_back([this] { Run(); });
    }
  }
  workAvailable_.notify_one();
}

void FaxChecksAhead::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    auto next = jobs_.end();
    workAvailable_.wait(lock, [&] {
      next = std::find_if(jobs_.begin(), jobs_.end(), [](const Job& job) { return !job.started; });
      return stopping_ || next != jobs_.end();
    });
    if (stopping_) return;
    next->started = true;
    const int64_t frame = next->frame;
    MemoryStream stream{data_, size_, 0};
    stream.firstDirectory = next->directory;
    lock.unlock();
    // Its own handle on the file: libtiff keeps no state between handles, and this one's messages are
    // silenced like every other.
    FaxPage page;
    bool isFax = false, decodes = false;
    if (TiffHandle handle = OpenMemoryTiff(stream)) {
      isFax = ReadFaxPage(handle.get(), data_, size_, page);
      decodes = isFax && FaxDataDecodes(page, data_);
    }
    lock.lock();
    // A job in work is never taken away, so it is still there.
    auto job = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.frame == frame; });
    job->isFax = isFax;
    job->page = std::move(page);
    job->decodes = decodes;
    job->done = true;
    jobDone_.notify_all();
  }
}

bool FaxChecksAhead::Decodes(int64_t frame, const FaxPage& page) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Checks of earlier pages that were never asked for are of no more use, unless one is in work.
  std::erase_if(jobs_, [&](const Job& job) { return job.frame < frame && (job.done || !job.started); });
  auto job = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.frame == frame; });
  if (job != jobs_.end() && job->started) {
    jobDone_.wait(lock, [&] {
      job = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.frame == frame; });
      return job->done;
    });
    const bool known = job->isFax && SamePage(job->page, page);
    const bool decodes = job->decodes;
    jobs_.erase(job);
    if (known) return decodes;
  } else if (job != jobs_.end()) {
    jobs_.erase(job);  // not started yet: checked here rather than waited for
  }
  lock.unlock();
  return FaxDataDecodes(page, data_);
}

}  // namespace imaging
