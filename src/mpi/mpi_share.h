// mpi_share.h: a run shared among the processes of an MPI job. Every process
// holds the whole state and runs the whole program; the shared loops are
// split among them and their items' bytes gathered on every process. The
// processes of a node hold one copy of the frames in memory they all map,
// and, when the whole job is on one node, exchange the loops' bytes and
// synchronize through such memory too. Process 0 leads: it reads the frames
// and passes them on, prints, and writes the results and checkpoints; the
// others write their temporary files in a folder of their own and their
// results nowhere.
#pragma once

#include <mpi.h>

#include <atomic>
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
  double* NodeFrames(size_t values, int slots) override;
  bool WritesFrames() const override { return !framesShared_ || nodeRank_ == 0; }
  void FrameFromLeader(void* data, size_t bytes) override;
  void FrameWritten(bool changed) override;
  void Settle() override;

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
  // The leader's bytes into every process's copy, through comm.
  void Broadcast(void* data, size_t bytes, MPI_Comm comm);
  // Every process of the run has a true `ok`, or all get false.
  bool AllAgree(bool ok);
  // `bytes` of zeroed memory every process of the node maps, made on every
  // process of the run alike (prepare runs on the node's first process
  // before any other sees it); null on all of them when one cannot have it.
  char* MapNodeMemory(size_t bytes, const std::function<void(char*)>& prepare);
  // Node memory for a loop's bytes on every process of the run, there or
  // made (all processes alike); false when it cannot be had.
  bool Staging(size_t bytes);
  int NextStagingHalf();
  char* StagingMemory(int half);
  std::atomic<int64_t>& StagingCounter(int half);
  // A shared loop when every process is on this node.
  ParallelOutcome ForOnNode(int64_t count, int64_t chunk, int64_t chunks,
                            const std::vector<ItemBytes>& blocks,
                            const std::function<void(int64_t)>& item);
  // The bytes handed on `later` by a loop on node memory, in the staging
  // half it wrote, that this process has not taken in yet.
  struct Later {
    bool active = false;
    int64_t count = 0, chunk = 0;
    std::vector<ItemBytes> blocks;  // the loop's blocks handed on later
    std::vector<size_t> at;         // where each lies in the half
    std::vector<char> own;          // the chunks this process ran
  };
  // Chunk g of what `later` left in staging half `half`, into this process's blocks.
  size_t TakeInLater(const Later& later, int half, int64_t g);
  void SettleHalf(int half);
  // The node's own synchronization, in node memory, when it can be had.
  void MakeNodeControl();
  std::atomic<uint32_t>& Arrived();
  std::atomic<uint32_t>& Generation();
  char* NodeSlot(int parity, int process);
  char* NodeBuffer(int parity);
  // Every process of the node is here.
  void NodeBarrier();
  // The least value of every process of the node, and the first process
  // that has it.
  int64_t NodeMinimum(int64_t value, int& owner);
  // The message of owner's failure, on every process.
  std::string MessageFrom(int owner, const std::string& mine);

  int rank_ = 0, size_ = 1;
  MPI_Comm work_ = MPI_COMM_NULL;      // the collectives of the run
  MPI_Comm failures_ = MPI_COMM_NULL;  // failure messages to the leader
  MPI_Comm node_ = MPI_COMM_NULL;      // the processes of this node
  MPI_Comm leaders_ = MPI_COMM_NULL;   // the first process of each node; null on the others
  int nodeRank_ = 0, nodeSize_ = 1;
  int nodeMemories_ = 0;  // made by this process, for their names
  // The node's frame slots, when its processes share them.
  char* frames_ = nullptr;
  size_t framesBytes_ = 0;
  bool framesShared_ = false;
  // Two halves, each a counter of the chunks taken and stagingBytes_ for
  // their bytes, when every process is on one node.
  char* staging_ = nullptr;
  size_t stagingBytes_ = 0;
  int stagingRound_ = 0;
  int64_t stagingTaken_[2] = {0, 0};  // each counter where its last loop left it
  std::vector<char> ownChunks_;       // the chunks of the last loop this process did
  Later later_[2];                    // by staging half
  // A half read from since the last agreement, other than by the loop that
  // wrote it: no process writes it again before all are through.
  bool readSinceAgreement_[2] = {false, false};
  // Barrier words, then for each parity of the barriers met a slot a
  // process, then a buffer for each parity.
  char* control_ = nullptr;
  int64_t barriers_ = 0;  // node barriers met
  bool stagingFailed_ = false;
  bool finished_ = false;
  bool failureFollows_ = false;
  std::string folder_;  // a process that does not lead writes here
  std::mutex pathsMutex_;
  std::unordered_map<std::string, std::string> paths_;
  std::vector<char> send_, receive_;
  int64_t received_ = 0;  // through MPI
  int64_t staged_ = 0;    // copied from node memory
  double waiting_ = 0;
  std::chrono::steady_clock::time_point start_;
};
