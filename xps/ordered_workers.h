#pragma once
// Jobs done on worker threads and handed back in the order they were handed in, whatever the order they
// finish in, so what is made from them (a package's bytes) does not depend on timing. At most Capacity() jobs
// (one per worker) are held at once, queued, in work or done and not yet taken: the caller takes finished
// ones before handing in more, which bounds memory by that many jobs.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace xps {

template <typename Job>
class OrderedWorkers {
public:
  // What a worker does to a job, without the lock; it may keep state of its own between jobs.
  using Work = std::function<void(Job&)>;

  // makeWork is called once per worker, on that worker's thread. workers 0 means one per core.
  OrderedWorkers(unsigned workers, std::function<Work()> makeWork) {
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this, makeWork] { Run(makeWork()); });
  }
  // Jobs still queued are dropped; jobs in work are finished and dropped.
  ~OrderedWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    workAvailable_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  size_t Capacity() const { return threads_.size(); }
  size_t Held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
  }

  // The caller keeps Held() below Capacity().
  void Submit(Job job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slots_.push_back(Slot{std::move(job)});
    }
    workAvailable_.notify_one();
  }

  // The job handed in first of those held, once done; with wait, waits for that. False when none is held,
  // or (without wait) the first is not done yet.
  bool TakeNext(bool wait, Job& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (slots_.empty()) return false;
    if (!slots_.front().done) {
      if (!wait) return false;
      jobDone_.wait(lock, [this] { return slots_.front().done; });
    }
    out = std::move(slots_.front().job);
    slots_.pop_front();
    return true;
  }

private:
  struct Slot {
    Job job;
    bool started = false;
    bool done = false;
  };

  void Run(Work work) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      auto next = slots_.end();
      workAvailable_.wait(lock, [&] {
        next = std::find_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return !slot.started; });
        return stopping_ || next != slots_.end();
      });
      if (stopping_) return;
      // A deque keeps its elements in place while others are added at the back or taken from the front, and
      // the front is taken only once done, so the job stays put while it is worked on without the lock.
      Slot& slot = *next;
      slot.started = true;
      lock.unlock();
      work(slot.job);
      lock.lock();
      slot.done = true;
      jobDone_.notify_all();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable jobDone_;
  std::deque<Slot> slots_;  // in submission order
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace xps
