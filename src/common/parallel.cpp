// The worker pool: threads started once, woken for each ParallelFor, and
// sharing its items through one counter, chunk by chunk in increasing order.
#include "common/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
    stopping_.store(false);
    // A new worker waits for the next generation: the one the last Stop
    // announced is not work.
    const uint32_t now = generation_.load();
    for (int t = 1; t < threads; ++t) workers_.emplace_back([this, now] { Work(now); });
    size_ = threads;
  }
  int size() const { return size_; }

  ParallelOutcome Run(int64_t count, const std::function<void(int64_t)>& item) {
    // Small chunks keep the threads busy to the end when items differ in
    // cost (points that leave early); large enough that the counter is not
    // contended.
    const int64_t chunk = std::clamp<int64_t>(count / (int64_t{size_} * 64), 1, 4096);
    item_ = &item;
    count_ = count;
    chunk_ = chunk;
    next_.store(0, std::memory_order_relaxed);
    firstFailure_.store(count, std::memory_order_relaxed);
    failures_.clear();
    // One item or none is not worth waking anyone for.
    const bool alone = workers_.empty() || count <= 1;
    busy_.store(alone ? 0 : static_cast<int>(workers_.size()), std::memory_order_relaxed);
    if (!alone) Start();
    Share();
    for (SpinWait spin; busy_.load(std::memory_order_acquire) != 0;)
      if (!spin.Again()) {
        for (int busy; (busy = busy_.load(std::memory_order_acquire)) != 0;) busy_.wait(busy);
        break;
      }
    item_ = nullptr;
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
  // Loops come in quick succession (a sweep's blocks, their commits, the
  // next interval), so a thread that has finished one watches for the next
  // a little while before it sleeps: waking a sleeping thread costs tens of
  // microseconds, and fifteen of them one after another most of a loop.
  class SpinWait {
   public:
    bool Again() {
      if ((++spins_ & 63) == 0 &&
          std::chrono::steady_clock::now() - start_ > std::chrono::microseconds(kSpinMicros))
        return false;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      return true;
    }

   private:
    static constexpr int kSpinMicros = 200;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    uint32_t spins_ = 0;
  };

  // The new generation publishes the loop to the workers. It and the count
  // of sleepers are ordered against the workers' own two steps (count up,
  // then look again), so no sleeper is left asleep.
  void Start() {
    generation_.fetch_add(1);
    if (sleepers_.load() > 0) generation_.notify_all();
  }

  void Stop() {
    stopping_.store(true);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    size_ = 1;
  }

  void Work(uint32_t seen) {
    fatal_detail::CaptureFailuresOnThisThread(true);
    for (;;) {
      uint32_t now;
      for (SpinWait spin; (now = generation_.load(std::memory_order_acquire)) == seen;)
        if (!spin.Again()) {
          sleepers_.fetch_add(1);
          while ((now = generation_.load()) == seen) generation_.wait(seen);
          sleepers_.fetch_sub(1);
          break;
        }
      seen = now;
      if (stopping_.load()) return;
      Share();
      if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) busy_.notify_one();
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
    std::lock_guard<std::mutex> lock(failuresMutex_);
    failures_.emplace_back(at, message);
    int64_t first = firstFailure_.load();
    while (at < first && !firstFailure_.compare_exchange_weak(first, at)) {
    }
  }

  std::vector<std::thread> workers_;
  int size_ = 1;
  std::atomic<uint32_t> generation_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<int> busy_{0};
  const std::function<void(int64_t)>* item_ = nullptr;
  int64_t count_ = 0, chunk_ = 1;
  std::atomic<int64_t> next_{0}, firstFailure_{0};
  std::mutex failuresMutex_;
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

void ParallelForPieces(int64_t n, int64_t size,
                       const std::function<void(int64_t, int64_t)>& piece) {
  const ParallelOutcome o = ParallelFor((n + size - 1) / size, [&](int64_t item) {
    const int64_t first = item * size;
    piece(first, std::min(size, n - first));
  });
  if (o.failed) RaiseFailure(o);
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

void SettleSharedBytes() {
  if (sharedRun != nullptr) sharedRun->Settle();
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
