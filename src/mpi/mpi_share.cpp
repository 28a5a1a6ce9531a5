#include "mpi/mpi_share.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <thread>

#include "control/control.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFailureTag = 1;
// Each process's items come in this many chunks per loop, dealt round in
// turn, or on one node taken in turn: points that leave the domain early sit
// together in the grid, and small chunks spread them over every process.
constexpr int64_t kChunksPerProcess = 32;
// Bounds on what one gather moves, so that MPI's int counts always hold it
// and the buffers stay small beside the run's own arrays.
constexpr size_t kChunkBytes = size_t{64} << 20;
constexpr size_t kGatherBytes = size_t{256} << 20;
constexpr size_t kBroadcastBytes = size_t{1} << 30;
// The least node memory a loop's bytes are staged in, each of its two halves.
constexpr size_t kStagingBytes = size_t{4} << 20;
// A cache line: the counter of each half has one of its own.
constexpr size_t kLine = 64;
// The leader's bytes up to this size go to the other processes of its node
// through node memory.
constexpr size_t kSmallBytes = 4096;
// How often a process looks whether the others have come to a node barrier
// before it sleeps until they have.
constexpr int kBarrierSpins = 64;

// The words a node's processes synchronize on: sleeping in the kernel until
// another process changes one, they leave their cores to those still busy.
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4,
              "a barrier word is a plain 32-bit word in memory the processes share");
static_assert(std::atomic<int64_t>::is_always_lock_free,
              "a chunk counter is taken from by every process of the node");
void SleepWhile(std::atomic<uint32_t>& word, uint32_t value, long nanoseconds) {
  timespec limit{0, nanoseconds};
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, value, &limit, nullptr, 0);
}
void WakeAll(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

MpiShare* finishAtExit = nullptr;

// The paths a stop with status 3 or 128 + n takes go through exit().
void FinishAtExit() {
  if (finishAtExit) finishAtExit->Finish();
}

bool StartsWith(const std::string& text, const std::string& head) {
  return !head.empty() && text.compare(0, head.size(), head) == 0;
}

// Byte range [begin, end) of items [first, last) in a block.
struct Span {
  size_t begin, end;
};
Span SpanOf(const ItemBytes& b, int64_t first, int64_t last) {
  const size_t begin = std::min(b.total, static_cast<size_t>(first) * b.perItem);
  const size_t end = std::min(b.total, static_cast<size_t>(last) * b.perItem);
  return {begin, std::max(begin, end)};
}

// The bytes of items [first, last) of the blocks `which` picks, from their
// place in a staging half (block k at at[k]) into this process's blocks;
// returns how many.
template <class Which>
size_t CopyChunkIn(const std::vector<ItemBytes>& blocks, const std::vector<size_t>& at,
                   const char* stage, int64_t first, int64_t last, const Which& which) {
  size_t bytes = 0;
  for (size_t k = 0; k < blocks.size(); ++k) {
    if (!which(blocks[k])) continue;
    const Span s = SpanOf(blocks[k], first, last);
    if (s.end == s.begin) continue;
    std::memcpy(static_cast<char*>(blocks[k].base) + s.begin, stage + at[k] + s.begin,
                s.end - s.begin);
    bytes += s.end - s.begin;
  }
  return bytes;
}

}  // namespace

MpiShare::MpiShare(int& argc, char**& argv) {
  int provided = 0;
  // Only the calling thread of the loops talks to the other processes.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  MPI_Comm_dup(MPI_COMM_WORLD, &work_);
  MPI_Comm_dup(MPI_COMM_WORLD, &failures_);
  MPI_Comm_split_type(work_, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &node_);
  // For the tests: a machine's processes as several nodes of this many.
  if (const char* per = std::getenv("TARNWELL_MPI_TEST_NODE_SIZE"); per && std::atoi(per) > 0) {
    int at = 0;
    MPI_Comm_rank(node_, &at);
    MPI_Comm part;
    MPI_Comm_split(node_, at / std::atoi(per), at, &part);
    MPI_Comm_free(&node_);
    node_ = part;
  }
  MPI_Comm_set_errhandler(node_, MPI_ERRORS_RETURN);
  MPI_Comm_rank(node_, &nodeRank_);
  MPI_Comm_size(node_, &nodeSize_);
  MPI_Comm_split(work_, nodeRank_ == 0 ? 0 : MPI_UNDEFINED, rank_, &leaders_);
  MakeNodeControl();
  start_ = Clock::now();
  finishAtExit = this;
  std::atexit(FinishAtExit);
  if (rank_ == 0) return;

  // The leader's lines are the run's; the others' would be copies.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnwell-mpi-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    FatalError("Process %d could not make a temporary folder like %s", rank_, pattern.c_str());
  folder_ = pattern;
}

MpiShare::~MpiShare() {
  finishAtExit = nullptr;
}

void MpiShare::Collective() {
  failureFollows_ = false;
}

void MpiShare::CheckForFailures() {
  int flag = 0;
  MPI_Status status;
  MPI_Iprobe(MPI_ANY_SOURCE, kFailureTag, failures_, &flag, &status);
  if (!flag) return;
  int length = 0;
  MPI_Get_count(&status, MPI_CHAR, &length);
  std::string message(static_cast<size_t>(std::max(length, 0)), '\0');
  MPI_Recv(message.data(), length, MPI_CHAR, status.MPI_SOURCE, kFailureTag, failures_,
           MPI_STATUS_IGNORE);
  if (message.empty()) message = Format("Process %d of the run failed", status.MPI_SOURCE);
  std::fflush(stdout);
  std::fprintf(stderr, "\nERROR:\n%s\n", message.c_str());
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::_Exit(1);
}

void MpiShare::Await(MPI_Request& request) {
  const Clock::time_point t0 = Clock::now();
  // A process that waits lets the busy ones on its core go first (MPI's own
  // wait would keep it spinning).
  for (int spins = 0;; ++spins) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) break;
    if (rank_ == 0) CheckForFailures();
    if (spins > 64) sched_yield();
  }
  waiting_ += std::chrono::duration<double>(Clock::now() - t0).count();
}

void MpiShare::MakeNodeControl() {
  // A process alone on its node needs none, but takes part in the making.
  const size_t bytes = kLine * (2 + 2 * static_cast<size_t>(nodeSize_)) + 2 * kSmallBytes;
  char* at = MapNodeMemory(bytes, [](char* memory) {
    new (memory) std::atomic<uint32_t>(0);
    new (memory + kLine) std::atomic<uint32_t>(0);
  });
  if (at == nullptr) return;  // MPI's own barriers and broadcasts then
  if (nodeSize_ == 1) {
    munmap(at, bytes);
    return;
  }
  control_ = at;
}

namespace {

// A process's share of node memory, set aside through its own mapping: the
// pages are then made on every core at once (the file's own allocation
// makes them one process at a time). Either way a node short of room says so
// here, not with a signal at the first write.
bool SetAside(int fd, char* at, size_t from, size_t length) {
#ifdef MADV_POPULATE_WRITE
  if (madvise(at, length, MADV_POPULATE_WRITE) == 0) return true;
  if (errno != EINVAL) return false;
#else
  (void)at;
#endif
  // A kernel from before the advice.
  return posix_fallocate(fd, static_cast<off_t>(from), static_cast<off_t>(length)) == 0;
}

}  // namespace

char* MpiShare::MapNodeMemory(size_t bytes, const std::function<void(char*)>& prepare) {
  // The node's first process names a file of shared memory; every process
  // maps it whole and sets aside its share of it. Once all have it open, the name goes: the
  // memory lasts while a process maps it, to its end at the latest, so a
  // thread still at work while a process ends never writes to memory taken
  // from under it.
  char name[64] = {};
  int fd = -1;
  bool ok = bytes > 0;
  if (ok && nodeRank_ == 0) {
    std::snprintf(name, sizeof name, "/tarnwell-mpi-%ld-%d", static_cast<long>(getpid()),
                  nodeMemories_++);
    fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR, 0600);
    ok = fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    if (!ok) name[0] = '\0';
  }
  MPI_Request request;
  MPI_Ibcast(name, sizeof name, MPI_CHAR, 0, node_, &request);
  Await(request);
  ok = ok && name[0] != '\0';
  if (ok && nodeRank_ != 0) {
    fd = shm_open(name, O_RDWR, 0600);
    ok = fd >= 0;
  }
  char* memory = nullptr;
  if (ok) {
    const size_t share = (bytes / static_cast<size_t>(nodeSize_) + 4095) / 4096 * 4096;
    const size_t from = std::min(bytes, share * static_cast<size_t>(nodeRank_));
    const size_t length = std::min(bytes - from, share);
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped != MAP_FAILED) memory = static_cast<char*>(mapped);
    ok = memory != nullptr && (length == 0 || SetAside(fd, memory + from, from, length));
  }
  if (ok && nodeRank_ == 0) prepare(memory);
  ok = AllAgree(ok);
  if (fd >= 0) close(fd);
  if (nodeRank_ == 0 && name[0] != '\0') shm_unlink(name);
  if (!ok && memory != nullptr) {
    munmap(memory, bytes);
    memory = nullptr;
  }
  return memory;
}

std::atomic<uint32_t>& MpiShare::Arrived() {
  return *std::launder(reinterpret_cast<std::atomic<uint32_t>*>(control_));
}

std::atomic<uint32_t>& MpiShare::Generation() {
  return *std::launder(reinterpret_cast<std::atomic<uint32_t>*>(control_ + kLine));
}

char* MpiShare::NodeSlot(int parity, int process) {
  return control_ + kLine * (2 + static_cast<size_t>(parity * nodeSize_ + process));
}

char* MpiShare::NodeBuffer(int parity) {
  return control_ + kLine * (2 + 2 * static_cast<size_t>(nodeSize_)) +
         static_cast<size_t>(parity) * kSmallBytes;
}

void MpiShare::NodeBarrier() {
  if (nodeSize_ == 1) return;
  if (control_ == nullptr) {
    MPI_Request request;
    MPI_Ibarrier(node_, &request);
    Await(request);
    return;
  }
  // The barrier of a node's threads, between processes: the last to come
  // wakes the others. What each process wrote before it came is seen by
  // every process after it.
  const Clock::time_point t0 = Clock::now();
  std::atomic<uint32_t>& arrived = Arrived();
  std::atomic<uint32_t>& generation = Generation();
  const uint32_t now = generation.load(std::memory_order_acquire);
  if (arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == static_cast<uint32_t>(nodeSize_)) {
    arrived.store(0, std::memory_order_relaxed);
    generation.store(now + 1, std::memory_order_release);
    WakeAll(generation);
  } else {
    for (int spins = 0; generation.load(std::memory_order_acquire) == now; ++spins) {
      if (spins < kBarrierSpins) {
        sched_yield();
        continue;
      }
      // The leader still hears of a process that failed alone meanwhile.
      SleepWhile(generation, now, 1000000);
      if (rank_ == 0) CheckForFailures();
    }
  }
  ++barriers_;
  waiting_ += std::chrono::duration<double>(Clock::now() - t0).count();
}

int64_t MpiShare::NodeMinimum(int64_t value, int& owner) {
  if (control_ == nullptr) {
    struct {
      long item;
      int rank;
    } own{static_cast<long>(value), rank_}, agreed{0, 0};
    MPI_Request request;
    MPI_Iallreduce(&own, &agreed, 1, MPI_LONG_INT, MPI_MINLOC, work_, &request);
    Await(request);
    owner = agreed.rank;
    return agreed.item;
  }
  // Slots of the barrier's parity: a process writes a slot again only after
  // the next barrier, which every process meets after reading this one.
  const int parity = static_cast<int>(barriers_ & 1);
  std::memcpy(NodeSlot(parity, nodeRank_), &value, sizeof value);
  NodeBarrier();
  int64_t least = INT64_MAX;
  owner = 0;
  for (int p = 0; p < nodeSize_; ++p) {
    int64_t v;
    std::memcpy(&v, NodeSlot(parity, p), sizeof v);
    if (v < least) {
      least = v;
      owner = p;
    }
  }
  return least;
}

ParallelOutcome MpiShare::For(int64_t count, const std::vector<ItemBytes>& blocks,
                              const std::function<void(int64_t)>& item) {
  if (size_ == 1 || count <= 0) return ParallelFor(count, item);
  Collective();
  const int64_t processes = size_;
  size_t perItem = 0, loopBytes = 0;
  for (const ItemBytes& b : blocks) {
    perItem += b.perItem;
    loopBytes += b.total;
  }
  const int64_t most =
      std::max<int64_t>(1, static_cast<int64_t>(kChunkBytes / std::max<size_t>(perItem, 1)));
  const int64_t chunk = std::clamp<int64_t>(count / (processes * kChunksPerProcess), 1, most);
  const int64_t chunks = (count + chunk - 1) / chunk;
  const bool onNode = nodeSize_ == size_ && loopBytes <= kGatherBytes;
  // Staging that grows keeps nothing of what its halves held.
  if (!onNode || loopBytes > stagingBytes_) Settle();
  if (onNode && Staging(loopBytes)) return ForOnNode(count, chunk, chunks, blocks, item);

  const auto chunkEnd = [&](int64_t g) { return std::min(count, (g + 1) * chunk); };
  // This process's chunks are rank, rank + size, ...; its items in that order.
  int64_t mine = 0;
  for (int64_t g = rank_; g < chunks; g += processes) mine += chunkEnd(g) - g * chunk;
  const auto global = [&](int64_t local) {
    return (local / chunk * processes + rank_) * chunk + local % chunk;
  };
  const ParallelOutcome own = ParallelFor(mine, [&](int64_t local) { item(global(local)); });

  // The first failing item of the whole loop decides; every item below it
  // is done on the process that owns it.
  int64_t first = own.failed ? global(own.failedItem) : count;
  int64_t agreed = count;
  MPI_Request request;
  MPI_Iallreduce(&first, &agreed, 1, MPI_INT64_T, MPI_MIN, work_, &request);
  Await(request);
  ParallelOutcome outcome;
  outcome.failedItem = agreed;
  if (agreed < count) {
    outcome.failed = true;
    outcome.message = MessageFrom(static_cast<int>(agreed / chunk % processes), own.message);
  }

  // Every item's bytes to every process, a few rows of chunks at a time
  // (row k holds chunks k * size .. k * size + size - 1).
  const auto chunkBytes = [&](int64_t g) {
    if (g >= chunks) return size_t{0};
    size_t n = 0;
    for (const ItemBytes& b : blocks) {
      const Span s = SpanOf(b, g * chunk, chunkEnd(g));
      n += s.end - s.begin;
    }
    return n;
  };
  const int64_t rows = (chunks + processes - 1) / processes;
  std::vector<int> counts(static_cast<size_t>(size_)), displacements(static_cast<size_t>(size_));
  for (int64_t row = 0; row < rows;) {
    int64_t end = row;
    size_t total = 0;
    std::fill(counts.begin(), counts.end(), 0);
    while (end < rows) {
      size_t rowBytes = 0;
      for (int64_t p = 0; p < processes; ++p) rowBytes += chunkBytes(end * processes + p);
      if (end > row && total + rowBytes > kGatherBytes) break;
      for (int64_t p = 0; p < processes; ++p)
        counts[static_cast<size_t>(p)] += static_cast<int>(chunkBytes(end * processes + p));
      total += rowBytes;
      ++end;
    }
    for (size_t p = 0, at = 0; p < counts.size(); ++p) {
      displacements[p] = static_cast<int>(at);
      at += static_cast<size_t>(counts[p]);
    }
    const auto walk = [&](int64_t p, auto&& copy) {
      for (int64_t k = row; k < end; ++k) {
        const int64_t g = k * processes + p;
        if (g >= chunks) break;
        for (const ItemBytes& b : blocks) {
          const Span s = SpanOf(b, g * chunk, chunkEnd(g));
          copy(static_cast<char*>(b.base) + s.begin, s.end - s.begin);
        }
      }
    };
    send_.resize(static_cast<size_t>(counts[static_cast<size_t>(rank_)]));
    receive_.resize(total);
    size_t at = 0;
    walk(rank_, [&](const char* from, size_t n) {
      if (n) std::memcpy(send_.data() + at, from, n);
      at += n;
    });
    MPI_Iallgatherv(send_.data(), counts[static_cast<size_t>(rank_)], MPI_BYTE, receive_.data(),
                    counts.data(), displacements.data(), MPI_BYTE, work_, &request);
    Await(request);
    for (int64_t p = 0; p < processes; ++p) {
      if (p == rank_) continue;
      at = static_cast<size_t>(displacements[static_cast<size_t>(p)]);
      walk(p, [&](char* to, size_t n) {
        if (n) std::memcpy(to, receive_.data() + at, n);
        at += n;
      });
      received_ += counts[static_cast<size_t>(p)];
    }
    row = end;
  }
  // The callers end the run at the failing item, every process alike.
  if (outcome.failed) failureFollows_ = true;
  return outcome;
}

ParallelOutcome MpiShare::ForOnNode(int64_t count, int64_t chunk, int64_t chunks,
                                    const std::vector<ItemBytes>& blocks,
                                    const std::function<void(int64_t)>& item) {
  // Chunks are taken from a counter every process of the node sees, in
  // increasing order, as the threads of one process take theirs: a process
  // that runs slower for a while (a core shared with another program, the
  // leader's frame reader) takes fewer, and none waits for a share dealt to
  // it in advance. A chunk's bytes go, as soon as it is done, to their place
  // in node memory laid out as the blocks are; once all are done, every
  // process copies the chunks others did from there.
  const int half = NextStagingHalf();
  char* stage = StagingMemory(half);
  std::atomic<int64_t>& next = StagingCounter(half);
  const int64_t base = stagingTaken_[half];
  std::vector<size_t> at(blocks.size());
  for (size_t k = 1; k < blocks.size(); ++k) at[k] = at[k - 1] + blocks[k - 1].total;
  const auto chunkEnd = [&](int64_t g) { return std::min(count, (g + 1) * chunk); };
  const auto stageChunk = [&](int64_t g) {
    for (size_t k = 0; k < blocks.size(); ++k) {
      const Span s = SpanOf(blocks[k], g * chunk, chunkEnd(g));
      if (s.end != s.begin)
        std::memcpy(stage + at[k] + s.begin, static_cast<char*>(blocks[k].base) + s.begin,
                    s.end - s.begin);
    }
  };

  // The blocks handed on later, and the loop like this one whose bytes of
  // them are the newest: each process takes in from there the chunks it
  // runs and did not run then. Whatever else this half holds is written
  // over, and is taken in first.
  Later kept;
  kept.count = count;
  kept.chunk = chunk;
  for (size_t k = 0; k < blocks.size(); ++k)
    if (blocks[k].later) {
      kept.blocks.push_back(blocks[k]);
      kept.at.push_back(at[k]);
    }
  const auto sameLoop = [&](const Later& l) {
    if (!l.active || l.count != count || l.chunk != chunk || l.at != kept.at) return false;
    for (size_t k = 0; k < kept.blocks.size(); ++k)
      if (l.blocks[k].base != kept.blocks[k].base ||
          l.blocks[k].perItem != kept.blocks[k].perItem ||
          l.blocks[k].total != kept.blocks[k].total)
        return false;
    return true;
  };
  int from = -1;
  if (!kept.blocks.empty())
    for (const int h : {half, 1 - half})
      if (sameLoop(later_[h])) from = h;
  // A loop that hands nothing on later makes no promise of what its items
  // read: every byte is taken in first. One that does reads its own bytes:
  // those another loop left for later are taken in first, as is whatever
  // this loop's half holds.
  const auto overlaps = [&](const Later& l) {
    for (const ItemBytes& a : l.blocks)
      for (const ItemBytes& b : blocks) {
        const uintptr_t pa = reinterpret_cast<uintptr_t>(a.base);
        const uintptr_t pb = reinterpret_cast<uintptr_t>(b.base);
        if (pa < pb + b.total && pb < pa + a.total) return true;
      }
    return false;
  };
  if (kept.blocks.empty()) {
    Settle();
  } else {
    if (from != half) SettleHalf(half);
    if (from != 1 - half && later_[1 - half].active && overlaps(later_[1 - half]))
      SettleHalf(1 - half);
  }
  std::atomic<int64_t> copiedIn{0};
  // Bytes left for later are read at any time up to the loop that writes
  // their half again: that loop waits for every process to be through.
  if (readSinceAgreement_[half]) NodeBarrier();

  ownChunks_.assign(static_cast<size_t>(chunks), 0);
  std::mutex failing;
  int64_t firstFailure = count;
  std::string message;
  // Every chunk is taken and done, also after a failure: each item below the
  // first failing one is then done on some process.
  const ParallelOutcome workers = ParallelFor(ThreadCount(), [&](int64_t) {
    for (;;) {
      const int64_t g = next.fetch_add(1, std::memory_order_relaxed) - base;
      if (g >= chunks) return;
      ownChunks_[static_cast<size_t>(g)] = 1;
      if (from >= 0 && !later_[from].own[static_cast<size_t>(g)])
        copiedIn.fetch_add(static_cast<int64_t>(TakeInLater(later_[from], from, g)),
                           std::memory_order_relaxed);
      for (int64_t i = g * chunk; i < chunkEnd(g); ++i) {
        try {
          item(i);
        } catch (const fatal_detail::WorkerFailure& f) {
          std::lock_guard<std::mutex> lock(failing);
          if (i < firstFailure) {
            firstFailure = i;
            message = f.message;
          }
          break;
        }
      }
      stageChunk(g);
    }
  });
  if (workers.failed) RaiseFailure(workers);  // a copy of bytes cannot fail
  std::atomic_thread_fence(std::memory_order_seq_cst);

  // The first failing item decides, and the process that met it tells its
  // message. No process leaves the agreement before every process is in it,
  // so all chunks are done and in node memory by then.
  int owner = 0;
  const int64_t agreed = NodeMinimum(firstFailure, owner);
  readSinceAgreement_[0] = readSinceAgreement_[1] = false;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Nobody takes from this counter again before the next loop on the other
  // half is agreed: each process reads the same end of it.
  stagingTaken_[half] = next.load(std::memory_order_relaxed);

  ParallelOutcome outcome;
  outcome.failedItem = agreed;
  if (agreed < count) {
    outcome.failed = true;
    outcome.message = MessageFrom(owner, message);
  }
  // What this loop leaves for later stays in node memory, unless the loop
  // failed: the failing point is then replayed from bytes in place.
  const bool keep = !kept.blocks.empty() && !outcome.failed;
  const auto copied = [&](const ItemBytes& b) { return !keep || !b.later; };
  const ParallelOutcome back = ParallelFor(chunks, [&](int64_t g) {
    if (!ownChunks_[static_cast<size_t>(g)])
      copiedIn.fetch_add(
          static_cast<int64_t>(CopyChunkIn(blocks, at, stage, g * chunk, chunkEnd(g), copied)),
          std::memory_order_relaxed);
  });
  if (back.failed) RaiseFailure(back);
  staged_ += copiedIn.load(std::memory_order_relaxed);
  // The loop this one took from is behind it now.
  if (from >= 0) later_[from].active = false;
  if (keep) {
    kept.active = true;
    kept.own = ownChunks_;
    later_[half] = std::move(kept);
  }
  // The callers end the run at the failing item, every process alike.
  if (outcome.failed) failureFollows_ = true;
  return outcome;
}

size_t MpiShare::TakeInLater(const Later& later, int half, int64_t g) {
  return CopyChunkIn(later.blocks, later.at, StagingMemory(half), g * later.chunk,
                     std::min(later.count, (g + 1) * later.chunk),
                     [](const ItemBytes&) { return true; });
}

void MpiShare::SettleHalf(int half) {
  Later& later = later_[half];
  if (!later.active) return;
  later.active = false;
  readSinceAgreement_[half] = true;
  const int64_t chunks = (later.count + later.chunk - 1) / later.chunk;
  std::atomic<int64_t> bytes{0};
  const ParallelOutcome o = ParallelFor(chunks, [&](int64_t g) {
    if (!later.own[static_cast<size_t>(g)])
      bytes.fetch_add(static_cast<int64_t>(TakeInLater(later, half, g)), std::memory_order_relaxed);
  });
  if (o.failed) RaiseFailure(o);  // a copy of bytes cannot fail
  staged_ += bytes.load(std::memory_order_relaxed);
}

void MpiShare::Settle() {
  SettleHalf(0);
  SettleHalf(1);
}

std::string MpiShare::MessageFrom(int owner, const std::string& mine) {
  std::string message = rank_ == owner ? mine : std::string();
  int64_t length = static_cast<int64_t>(message.size());
  MPI_Request request;
  MPI_Ibcast(&length, 1, MPI_INT64_T, owner, work_, &request);
  Await(request);
  message.resize(static_cast<size_t>(length));
  if (length > 0) {
    MPI_Ibcast(message.data(), static_cast<int>(length), MPI_CHAR, owner, work_, &request);
    Await(request);
  }
  return message;
}

void MpiShare::Broadcast(void* data, size_t bytes, MPI_Comm comm) {
  for (size_t at = 0; at < bytes; at += kBroadcastBytes) {
    const size_t n = std::min(kBroadcastBytes, bytes - at);
    MPI_Request request;
    MPI_Ibcast(static_cast<char*>(data) + at, static_cast<int>(n), MPI_BYTE, 0, comm, &request);
    Await(request);
  }
  if (rank_ != 0) received_ += static_cast<int64_t>(bytes);
}

void MpiShare::FromLeader(void* data, size_t bytes) {
  if (size_ == 1) return;
  Collective();
  if (control_ == nullptr || nodeSize_ != size_ || bytes > kSmallBytes) {
    Broadcast(data, bytes, work_);
    return;
  }
  // As the slots of NodeMinimum: a buffer of the barrier's parity.
  char* buffer = NodeBuffer(static_cast<int>(barriers_ & 1));
  if (rank_ == 0) std::memcpy(buffer, data, bytes);
  NodeBarrier();
  if (rank_ == 0) return;
  std::memcpy(data, buffer, bytes);
  staged_ += static_cast<int64_t>(bytes);
}

bool MpiShare::AllAgree(bool ok) {
  int all = ok ? 1 : 0;
  MPI_Request request;
  MPI_Iallreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_MIN, work_, &request);
  Await(request);
  return all != 0;
}

double* MpiShare::NodeFrames(size_t values, int slots) {
  if (size_ == 1) return nullptr;
  Collective();
  // The memory of an earlier run's frames: its reader is done with it.
  if (frames_ != nullptr) munmap(frames_, framesBytes_);
  frames_ = nullptr;
  framesShared_ = false;
  // One node short of room, and every process keeps frames of its own: the
  // loads then go one way on all of them.
  size_t bytes = 0;
  if (__builtin_mul_overflow(values, static_cast<size_t>(slots) * sizeof(double), &bytes))
    bytes = 0;
  frames_ = MapNodeMemory(bytes, [](char*) {});
  if (frames_ == nullptr) return nullptr;
  framesBytes_ = bytes;
  framesShared_ = true;
  return reinterpret_cast<double*>(frames_);
}

void MpiShare::FrameFromLeader(void* data, size_t bytes) {
  if (!framesShared_) {
    FromLeader(data, bytes);
    return;
  }
  Collective();
  if (leaders_ == MPI_COMM_NULL) return;  // the node's first process writes its frames
  int nodes = 1;
  MPI_Comm_size(leaders_, &nodes);
  if (nodes > 1) Broadcast(data, bytes, leaders_);
}

bool MpiShare::Staging(size_t bytes) {
  if (staging_ != nullptr && bytes <= stagingBytes_) return true;
  if (stagingFailed_) return false;
  // Every process is through with the old memory before it goes.
  if (staging_ != nullptr) {
    NodeBarrier();
    munmap(staging_, 2 * (kLine + stagingBytes_));
    staging_ = nullptr;
  }
  stagingBytes_ = 0;
  size_t half = std::max(bytes, std::min(kGatherBytes, std::max(kStagingBytes, 2 * bytes)));
  half = (half + kLine - 1) / kLine * kLine;
  staging_ = MapNodeMemory(2 * (kLine + half), [half](char* memory) {
    for (int h = 0; h < 2; ++h) new (memory + h * (kLine + half)) std::atomic<int64_t>(0);
  });
  if (staging_ == nullptr) {
    // MPI's own copies then, for the rest of the run.
    stagingFailed_ = true;
    return false;
  }
  stagingBytes_ = half;
  stagingTaken_[0] = stagingTaken_[1] = 0;
  return true;
}

int MpiShare::NextStagingHalf() {
  // Halves in turn: a process writes one half only after every process has
  // met it at the agreement of the other half's loop, so after all are done
  // reading what the half held before.
  stagingRound_ ^= 1;
  return stagingRound_;
}

char* MpiShare::StagingMemory(int half) {
  return staging_ + static_cast<size_t>(half) * (kLine + stagingBytes_) + kLine;
}

std::atomic<int64_t>& MpiShare::StagingCounter(int half) {
  return *std::launder(reinterpret_cast<std::atomic<int64_t>*>(
      staging_ + static_cast<size_t>(half) * (kLine + stagingBytes_)));
}

void MpiShare::FrameWritten(bool changed) {
  if (!framesShared_ || nodeSize_ == 1) return;
  // On one node the outcome of the read came through node memory, with a
  // barrier after the leader had written the frame: that barrier did it all.
  if (!changed && control_ != nullptr && nodeSize_ == size_) return;
  // The writer's stores before the barrier, the readers' loads after it.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  NodeBarrier();
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

std::string MpiShare::LocalPath(const std::string& path, bool writing) {
  if (rank_ == 0) return path;
  std::lock_guard<std::mutex> lock(pathsMutex_);
  const auto at = paths_.find(path);
  if (at != paths_.end()) return at->second;
  if (!writing) return path;
  // Results are built on the output folder, temporary files on the data
  // folder (which may be the same). A grid the run makes is written for the
  // user alone, like a result: the run never reads it back.
  if (StartsWith(path, Path_Output) && !StartsWith(path, Path_Data)) return std::string();
  if (FTLE_GenerateMesh != 0 && path == Path_Data + FTLE_ICFile) return std::string();
  const std::string local = folder_ + "/" + std::to_string(paths_.size()) + "_" +
                            std::filesystem::path(path).filename().string();
  paths_.emplace(path, local);
  return local;
}

void MpiShare::RemoveOwnFolder() {
  if (folder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  folder_.clear();
}

bool MpiShare::EveryProcessFailsHere() {
  // Most failures come from the state every process holds, so every process
  // meets the same one at the same point; they may arrive a while apart on
  // a loaded machine. A failure this process meets alone leaves the barrier
  // open.
  MPI_Request request;
  MPI_Ibarrier(failures_, &request);
  const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) return true;
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void MpiShare::Fail(const std::string& message) {
  // Every file the run writes, not only the standard output, goes out
  // before any process can end: mpirun ends the others once one has.
  std::fflush(nullptr);
  RemoveOwnFolder();
  if (failureFollows_ || size_ == 1 || EveryProcessFailsHere()) {
    // Every process ends here; none leaves MPI_Finalize before all are in
    // it, so the leader's message and files are out before mpirun sees a
    // status 1, and no process is killed while its output is on its way.
    finished_ = true;
    MPI_Finalize();
    std::exit(1);
  }
  if (rank_ == 0) {
    // The others may be anywhere; the message has long been out.
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::_Exit(1);
  }
  // The leader ends the job at its next exchange with this one.
  MPI_Request request;
  MPI_Isend(message.data(), static_cast<int>(message.size()), MPI_CHAR, 0, kFailureTag, failures_,
            &request);
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void MpiShare::Finish() {
  if (finished_) return;
  finished_ = true;
  if (size_ > 1) {
    Collective();
    MPI_Request request;
    MPI_Ibarrier(work_, &request);
    Await(request);
  }
  RemoveOwnFolder();
  if (const char* stats = std::getenv("TARNWELL_MPI_STATS"); stats && *stats) {
    if (std::FILE* f = std::fopen(stats, "a")) {
      std::fprintf(f,
                   "rank %d of %d: %.6f s from start to end, %.6f s waiting, %lld bytes received, "
                   "%lld bytes read from node memory\n",
                   rank_, size_, std::chrono::duration<double>(Clock::now() - start_).count(),
                   waiting_, static_cast<long long>(received_), static_cast<long long>(staged_));
      std::fclose(f);
    }
  }
  if (leaders_ != MPI_COMM_NULL) MPI_Comm_free(&leaders_);
  MPI_Comm_free(&node_);
  MPI_Comm_free(&work_);
  MPI_Comm_free(&failures_);
  MPI_Finalize();
}
