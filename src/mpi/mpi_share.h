// mpi_share.h: a run shared among the processes of an MPI job. Every process
// holds the whole state and runs the whole program; the shared loops are
// split among them and their items' bytes gathered on every process. Process
// 0 leads: it reads the frames and passes them on, prints, and writes the
// results and checkpoints; the others write their temporary files in a
// folder of their own and their results nowhere.
#pragma once

#include <mpi.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/parallel.h"

class MpiShare final : public RunShare {
 public:
  // MPI_Init_thread and the process's own folder and output; call first.
  MpiShare(int& argc, char**& argv);
  ~MpiShare() override;
  MpiShare(const MpiShare&) = delete;
  MpiShare& operator=(const MpiShare&) = delete;

  int rank() const { return rank_; }
  int size() const { return size_; }

  bool Leads() const override { return rank_ == 0; }
  ParallelOutcome For(int64_t count, const std::vector<ItemBytes>& blocks,
                      const std::function<void(int64_t)>& item) override;
  void FromLeader(void* data, size_t bytes) override;
  void FailureFollows() override { failureFollows_ = true; }
  std::string LocalPath(const std::string& path, bool writing) override;
  [[noreturn]] void Fail(const std::string& message) override;

  // The end of a run that did not fail: waits for every process (the leader
  // still hears of a failure elsewhere) and finalizes. Safe to call twice.
  void Finish();

 private:
  // Completes a request. The leader checks meanwhile whether another
  // process has failed: that one waits for the leader to end the job.
  void Await(MPI_Request& request);
  void CheckForFailures();
  // True when every process reaches a failure too, within a while.
  bool EveryProcessFailsHere();
  void Collective();
  void RemoveOwnFolder();

  int rank_ = 0, size_ = 1;
  MPI_Comm work_ = MPI_COMM_NULL;      // the collectives of the run
  MPI_Comm failures_ = MPI_COMM_NULL;  // failure messages to the leader
  bool finished_ = false;
  bool failureFollows_ = false;
  std::string folder_;  // a process that does not lead writes here
  std::mutex pathsMutex_;
  std::unordered_map<std::string, std::string> paths_;
  std::vector<char> send_, receive_;
  int64_t received_ = 0;
  double waiting_ = 0;
  std::chrono::steady_clock::time_point start_;
};
