// parallel.h: the worker threads of a run, and the one way work is shared
// out among them. Results never depend on the number of threads: work is
// split into items that depend on nothing but themselves, and everything
// that depends on other items or touches shared state is done afterwards,
// by the calling thread, in item order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The number of threads work is shared among (the calling thread included).
// Set once at start-up, before any work is shared out; 1 runs everything on
// the calling thread.
void SetThreadCount(int n);
int ThreadCount();
// The CPUs this process may run on (its affinity mask), at least 1.
int AvailableCpus();

// What ParallelFor reports: every item below `failedItem` has been done;
// when `failed`, item `failedItem` ended in a FatalError whose message is
// `message`, and items above it may or may not have been done.
struct ParallelOutcome {
  bool failed = false;
  int64_t failedItem = 0;
  std::string message;
};

// Runs item(i) for every i in [0, count), shared among the threads in chunks
// taken in increasing order. A FatalError inside an item does not end the
// process from a worker: the item's message is kept, items after the first
// failing one are skipped where they have not started, and the caller, who
// alone may end the run, gets the first failure in item order.
ParallelOutcome ParallelFor(int64_t count, const std::function<void(int64_t)>& item);

// Ends the run with a failure ParallelFor reported, exactly as the item's
// FatalError would have ended it on one thread.
[[noreturn]] void RaiseFailure(const ParallelOutcome& outcome);
