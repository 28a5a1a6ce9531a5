// The worker pool: threads started once, woken for each ParallelFor, and
// sharing its items through one counter, chunk by chunk in increasing order.
#include "common/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/common.h"

namespace {

class Pool {
 public:
  ~Pool() { Stop(); }

  void Resize(int threads) {
    Stop();
    uint64_t now;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = false;
      now = generation_;
    }
    // A new worker waits for the next generation: the one the last Stop
    // announced is not work.
    for (int t = 1; t < threads; ++t) workers_.emplace_back([this, now] { Work(now); });
    size_ = threads;
  }
  int size() const { return size_; }

  ParallelOutcome Run(int64_t count, const std::function<void(int64_t)>& item) {
    // Small chunks keep the threads busy to the end when items differ in
    // cost (points that leave early); large enough that the counter is not
    // contended.
    const int64_t chunk = std::clamp<int64_t>(count / (int64_t{size_} * 64), 1, 4096);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      item_ = &item;
      count_ = count;
      chunk_ = chunk;
      next_.store(0);
      firstFailure_.store(count);
      failures_.clear();
      busy_ = static_cast<int>(workers_.size());
      ++generation_;
    }
    wake_.notify_all();
    Share();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return busy_ == 0; });
      item_ = nullptr;
    }
    ParallelOutcome outcome;
    for (const auto& [at, message] : failures_)
      if (!outcome.failed || at < outcome.failedItem) {
        outcome.failed = true;
        outcome.failedItem = at;
        outcome.message = message;
      }
    if (!outcome.failed) outcome.failedItem = count;
    return outcome;
  }

 private:
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      ++generation_;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    size_ = 1;
  }

  void Work(uint64_t seen) {
    fatal_detail::CaptureFailuresOnThisThread(true);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        if (stopping_) return;
      }
      Share();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
      }
      done_.notify_one();
    }
  }

  // Takes chunks until none is left, or until every chunk left lies beyond
  // a failure already found (those items a single thread would never reach).
  void Share() {
    const bool before = fatal_detail::CaptureFailuresOnThisThread(true);
    for (;;) {
      const int64_t begin = next_.fetch_add(chunk_);
      if (begin >= count_ || begin > firstFailure_.load()) break;
      const int64_t end = std::min(count_, begin + chunk_);
      for (int64_t i = begin; i < end; ++i) {
        try {
          (*item_)(i);
        } catch (const fatal_detail::WorkerFailure& f) {
          Fail(i, f.message);
          break;
        }
      }
    }
    fatal_detail::CaptureFailuresOnThisThread(before);
  }

  void Fail(int64_t at, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.emplace_back(at, message);
    int64_t first = firstFailure_.load();
    while (at < first && !firstFailure_.compare_exchange_weak(first, at)) {
    }
  }

  std::vector<std::thread> workers_;
  int size_ = 1;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint64_t generation_ = 0;
  bool stopping_ = false;
  int busy_ = 0;
  const std::function<void(int64_t)>* item_ = nullptr;
  int64_t count_ = 0, chunk_ = 1;
  std::atomic<int64_t> next_{0}, firstFailure_{0};
  std::vector<std::pair<int64_t, std::string>> failures_;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void SetThreadCount(int n) {
  ThePool().Resize(std::max(1, n));
}

int ThreadCount() {
  return ThePool().size();
}

int AvailableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

ParallelOutcome ParallelFor(int64_t count, const std::function<void(int64_t)>& item) {
  return ThePool().Run(count, item);
}

void RaiseFailure(const ParallelOutcome& outcome) {
  fatal_detail::Report(outcome.message);
}

namespace {
RunShare* sharedRun = nullptr;
}  // namespace

void ShareRunWith(RunShare* share) {
  sharedRun = share;
}

RunShare* SharedRun() {
  return sharedRun;
}

ParallelOutcome ParallelForShared(int64_t count, const std::vector<ItemBytes>& blocks,
                                  const std::function<void(int64_t)>& item) {
  if (sharedRun == nullptr) return ParallelFor(count, item);
  return sharedRun->For(count, blocks, item);
}

bool LeadingProcess() {
  return sharedRun == nullptr || sharedRun->Leads();
}

int LeaderDecides(int value) {
  if (sharedRun != nullptr) sharedRun->FromLeader(&value, sizeof value);
  return value;
}

bool LeaderDecides(bool value) {
  return LeaderDecides(value ? 1 : 0) != 0;
}
