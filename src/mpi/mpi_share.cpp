#include "mpi/mpi_share.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "control/control.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFailureTag = 1;
// Each process's items come in this many chunks per loop, dealt round in
// turn: points that leave the domain early sit together in the grid, and
// small chunks spread them over every process.
constexpr int64_t kChunksPerProcess = 32;
// Bounds on what one gather moves, so that MPI's int counts always hold it
// and the buffers stay small beside the run's own arrays.
constexpr size_t kChunkBytes = size_t{64} << 20;
constexpr size_t kGatherBytes = size_t{256} << 20;
constexpr size_t kBroadcastBytes = size_t{1} << 30;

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

}  // namespace

MpiShare::MpiShare(int& argc, char**& argv) {
  int provided = 0;
  // Only the calling thread of the loops talks to the other processes.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  MPI_Comm_dup(MPI_COMM_WORLD, &work_);
  MPI_Comm_dup(MPI_COMM_WORLD, &failures_);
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
  if (rank_ != 0) {
    MPI_Wait(&request, MPI_STATUS_IGNORE);
  } else {
    for (int spins = 0;; ++spins) {
      int done = 0;
      MPI_Test(&request, &done, MPI_STATUS_IGNORE);
      if (done) break;
      CheckForFailures();
      if (spins > 64) sched_yield();
    }
  }
  waiting_ += std::chrono::duration<double>(Clock::now() - t0).count();
}

ParallelOutcome MpiShare::For(int64_t count, const std::vector<ItemBytes>& blocks,
                              const std::function<void(int64_t)>& item) {
  if (size_ == 1 || count <= 0) return ParallelFor(count, item);
  Collective();
  const int64_t processes = size_;
  size_t perItem = 0;
  for (const ItemBytes& b : blocks) perItem += b.perItem;
  const int64_t most =
      std::max<int64_t>(1, static_cast<int64_t>(kChunkBytes / std::max<size_t>(perItem, 1)));
  const int64_t chunk = std::clamp<int64_t>(count / (processes * kChunksPerProcess), 1, most);
  const int64_t chunks = (count + chunk - 1) / chunk;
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
    const int owner = static_cast<int>(agreed / chunk % processes);
    std::string message = rank_ == owner ? own.message : std::string();
    int64_t length = static_cast<int64_t>(message.size());
    MPI_Ibcast(&length, 1, MPI_INT64_T, owner, work_, &request);
    Await(request);
    message.resize(static_cast<size_t>(length));
    if (length > 0) {
      MPI_Ibcast(message.data(), static_cast<int>(length), MPI_CHAR, owner, work_, &request);
      Await(request);
    }
    outcome.message = message;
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

void MpiShare::FromLeader(void* data, size_t bytes) {
  if (size_ == 1) return;
  Collective();
  for (size_t at = 0; at < bytes; at += kBroadcastBytes) {
    const size_t n = std::min(kBroadcastBytes, bytes - at);
    MPI_Request request;
    MPI_Ibcast(static_cast<char*>(data) + at, static_cast<int>(n), MPI_BYTE, 0, work_, &request);
    Await(request);
  }
  if (rank_ != 0) received_ += static_cast<int64_t>(bytes);
}

std::string MpiShare::LocalPath(const std::string& path, bool writing) {
  if (rank_ == 0) return path;
  std::lock_guard<std::mutex> lock(pathsMutex_);
  const auto at = paths_.find(path);
  if (at != paths_.end()) return at->second;
  if (!writing) return path;
  // Results are built on the output folder, temporary files on the data
  // folder (which may be the same).
  if (StartsWith(path, Path_Output) && !StartsWith(path, Path_Data)) return std::string();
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
  std::fflush(stdout);
  RemoveOwnFolder();
  if (failureFollows_ || size_ == 1 || EveryProcessFailsHere()) {
    // Every process ends here; none leaves MPI_Finalize before all are in
    // it, so the leader's message is out before mpirun sees a status 1, and
    // no process is killed while its output is on its way.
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
                   "rank %d of %d: %.6f s from start to end, %.6f s waiting, %lld bytes received\n",
                   rank_, size_, std::chrono::duration<double>(Clock::now() - start_).count(),
                   waiting_, static_cast<long long>(received_));
      std::fclose(f);
    }
  }
  MPI_Comm_free(&work_);
  MPI_Comm_free(&failures_);
  MPI_Finalize();
}
