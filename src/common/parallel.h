// parallel.h: the worker threads of a run, and the one way work is shared
// out among them. Results never depend on the number of threads: work is
// split into items that depend on nothing but themselves, and everything
// that depends on other items or touches shared state is done afterwards,
// by the calling thread, in item order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// piece(first, count) for the pieces [first, first + count) of [0, n), of
// `size` items but the last, on all threads: for work on a block of memory
// whose items are too small to share out one by one. A failure ends the run
// as it would on one thread.
void ParallelForPieces(int64_t n, int64_t size, const std::function<void(int64_t, int64_t)>& piece);

// ---- Runs shared among processes ----------------------------------------------------
// A run may be shared among processes that each hold the whole state: they
// run the same code on the same data, and split only the loops that go
// through ParallelForShared. One of them leads: it alone reads the velocity
// frames (the others get its bytes), prints and writes results and
// checkpoints. Alone, a process leads, and everything below is what it does
// without the sharing.

// The bytes item i of a shared loop writes: bytes [i * perItem, (i + 1) *
// perItem) of the block at base, cut at `total`. Every process gets every
// item's bytes from the process that ran it.
//
// Bytes `later` may reach a process only when it reads them: a loop over
// the same blocks cut into the same items takes in the bytes of each item
// it runs just before running it, and SettleSharedBytes brings in the rest.
// For items that read nothing but their own bytes, run loop after loop:
// each process then copies only the items it runs, not the whole block.
struct ItemBytes {
  void* base;
  size_t perItem;
  size_t total;
  bool later = false;
};

// How the processes of a shared run work together; installed once by the
// program's main, before anything else runs.
class RunShare {
 public:
  virtual ~RunShare() = default;
  virtual bool Leads() const = 0;
  // Runs this process's items through ParallelFor, hands every item's bytes
  // to every process, and returns the outcome of the whole loop: the first
  // failing item of any process, with its message.
  virtual ParallelOutcome For(int64_t count, const std::vector<ItemBytes>& blocks,
                              const std::function<void(int64_t)>& item) = 0;
  // The leader's bytes into every process's copy of them.
  virtual void FromLeader(void* data, size_t bytes) = 0;
  // Every process ends in a FatalError before it shares anything again: the
  // leader's bytes just shared say so. (A failed loop says so by itself.)
  virtual void FailureFollows() = 0;
  // Every byte a loop handed on `later` is in place on this process.
  virtual void Settle() {}
  // Where this process opens (writing: writes or removes) the file a run
  // alone would find at path; empty to drop what is written.
  virtual std::string LocalPath(const std::string& path, bool writing) = 0;
  // Ends this process after a FatalError: message is what the leader prints
  // for it (empty when it was printed some other way).
  [[noreturn]] virtual void Fail(const std::string& message) = 0;

  // ---- Frames a node's processes share --------------------------------------------
  // The processes on one node may hold one copy of the velocity frames among
  // them. Alone, or where they do not, every process holds its own and gets
  // the leader's bytes of every frame.

  // Memory for `slots` frame slots of `values` doubles each, zeroed, that
  // every process of this node reads; null when each process keeps its own.
  // Every process asks at the same point; the memory lasts to the end.
  virtual double* NodeFrames(size_t values, int slots) {
    (void)values;
    (void)slots;
    return nullptr;
  }
  // Whether this process writes the frames its node reads (always true
  // where every process keeps its own).
  virtual bool WritesFrames() const { return true; }
  // The leader's frame bytes into every copy of them that a process writes.
  virtual void FrameFromLeader(void* data, size_t bytes) { FromLeader(data, bytes); }
  // Every process of the node is through with writing the frame just
  // loaded, and may read it; every one is through with the interval before
  // too, so the memory of the frame that load left over may be written.
  // changed: the frame was written over after its bytes came from the
  // leader (the same on every process).
  virtual void FrameWritten(bool changed) { (void)changed; }
};

void ShareRunWith(RunShare* share);
RunShare* SharedRun();  // null when the process runs alone

// ParallelFor over items that write blocks of bytes of their own and
// nothing else that is read afterwards; in a shared run each process runs
// its share and then holds every item's bytes, and the outcome is the same
// on every process.
ParallelOutcome ParallelForShared(int64_t count, const std::vector<ItemBytes>& blocks,
                                  const std::function<void(int64_t)>& item);
// Every byte a shared loop handed on `later` is in place: called before
// anything but such a loop reads or writes those blocks (and before their
// memory goes). Alone, a process has nothing to do here.
void SettleSharedBytes();

// True but on the processes of a shared run that do not lead.
bool LeadingProcess();
// The leader's value, on every process.
int LeaderDecides(int value);
bool LeaderDecides(bool value);
