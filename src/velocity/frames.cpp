// The two velocity frames in memory: which file holds a frame, which slot it
// goes to, and the wall flow written over a fresh unstructured frame.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "common/parallel.h"
#include "control/control.h"
#include "velocity/velocity.h"

namespace {

// Doubles in one frame slot (u, v, w per node), or -1 when the count does not
// even fit in 64 bits.
int64_t FrameValues() {
  int64_t nodes;
  if (Data_MeshType == 0) {
    const CartMesh& g = Vel_CartMesh;
    if (__builtin_mul_overflow(static_cast<int64_t>(g.XRes), static_cast<int64_t>(g.YRes),
                               &nodes) ||
        __builtin_mul_overflow(nodes, static_cast<int64_t>(g.ZRes), &nodes))
      return -1;
  } else {
    nodes = Vel_MeshNumNodes;
  }
  int64_t values;
  if (nodes < 0 || __builtin_mul_overflow(nodes, int64_t{3}, &values)) return -1;
  return values;
}

bool SlotsReady(const FrameSlot (&slots)[2]) {
  const int64_t n = FrameValues();
  return Vel_SlotsAllocated && n >= 0 && slots[0].size() == static_cast<size_t>(n) &&
         slots[1].size() == static_cast<size_t>(n);
}

// The file number of a frame. Periodic data maps the frame onto 0 .. TRes-2,
// the last file being the same point of the cycle as the first. The number is
// formed in 64 bits: one that a 32-bit file number cannot hold names no file
// the data could have, so it stops the run instead of wrapping round to some
// other file.
bool FitsFileNumber(int frame, int& out) {
  int index = frame;
  if (Data_TPeriodic == 1) {
    const int period = Data_TRes - 1;
    index = frame % period;
    if (index < 0) index += period;
  }
  const int64_t number = static_cast<int64_t>(index) * Data_SuffixTDelta + Data_SuffixTMin;
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int>(number);
  return true;
}

int FileNumber(int frame) {
  int number;
  if (!FitsFileNumber(frame, number))
    FatalError("File number of velocity data frame %d is outside the range of a 32-bit integer",
               frame);
  return number;
}

// The slot a new frame goes to; the other one keeps the frame loaded last.
// Either way slot 0 ends up with the earlier time.
int ReceivingSlot() {
  return Int_TimeDirection > 0 ? 1 : 0;
}

File OpenFrame(const std::string& path, double& stamp) {
  File f = OpenFile(path, "rb");
  if (!f) FatalError("Could not open file %s", path.c_str());
  if (!ReadDouble(f.get(), stamp))
    FatalError("Could not read time stamp from file %s", path.c_str());
  return f;
}

// A frame's values read in pieces, each piece by whichever thread claims it
// next: copying 12 MB out of the page cache takes one thread about as long
// as the advection of an interval takes all of them. The values start
// after the time stamp.
class FramePieces {
 public:
  void Begin(std::FILE* f, FrameSlot& slot) {
    fd_ = fileno(f);
    to_ = reinterpret_cast<char*>(slot.data());
    bytes_ = slot.size() * sizeof(double);
    count_ = static_cast<int64_t>((bytes_ + kPieceBytes - 1) / kPieceBytes);
    next_.store(0, std::memory_order_relaxed);
    end_.store(static_cast<int64_t>(bytes_), std::memory_order_relaxed);
  }

  // Reads pieces until none is left. A piece that comes short (the file
  // ends, or fails) marks where the whole values end, and stops the rest.
  void Read() {
    for (;;) {
      const int64_t piece = next_.fetch_add(1, std::memory_order_relaxed);
      if (piece >= count_) return;
      const size_t first = static_cast<size_t>(piece) * kPieceBytes;
      const size_t n = std::min(kPieceBytes, bytes_ - first);
      size_t got = 0;
      while (got < n) {
        const ssize_t r = pread(fd_, to_ + first + got, n - got,
                                static_cast<off_t>(sizeof(double) + first + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      if (got < n) {
        const int64_t end = static_cast<int64_t>(first + got);
        int64_t seen = end_.load(std::memory_order_relaxed);
        while (end < seen && !end_.compare_exchange_weak(seen, end, std::memory_order_relaxed)) {
        }
        Stop();
        return;
      }
    }
  }

  // Every piece claimed is read: then the whole values from the start, as
  // one bulk read would count them.
  size_t ValuesRead() const {
    return static_cast<size_t>(end_.load(std::memory_order_relaxed)) / sizeof(double);
  }

  // No piece is claimed after this (a Begin still to come starts afresh).
  void Stop() { next_.store(kStopped, std::memory_order_relaxed); }

 private:
  static constexpr size_t kPieceBytes = size_t{1} << 17;
  static constexpr int64_t kStopped = std::numeric_limits<int64_t>::max() / 2;
  int fd_ = -1;
  char* to_ = nullptr;
  size_t bytes_ = 0;
  int64_t count_ = 0;
  std::atomic<int64_t> next_{0};
  std::atomic<int64_t> end_{0};
};

// Claims pieces on every thread of the run.
void ReadPiecesOnAllThreads(FramePieces& pieces) {
  const ParallelOutcome o = ParallelFor(ThreadCount(), [&](int64_t) { pieces.Read(); });
  if (o.failed) RaiseFailure(o);
}

bool RegularFile(std::FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

// One read of a whole frame, on all threads; returns how many doubles arrived.
size_t ReadFrame(std::FILE* f, FrameSlot& slot) {
  if (slot.empty()) return 0;
  // A pipe has no offsets to read at: it is read in one stream.
  if (!RegularFile(f)) return std::fread(slot.data(), sizeof(double), slot.size(), f);
  FramePieces pieces;
  pieces.Begin(f, slot);
  ReadPiecesOnAllThreads(pieces);
  return pieces.ValuesRead();
}

// In a shared run the processes of a node may read one copy of the frames:
// one of them writes it, and all wait until it is written.
bool WritesFrames() {
  const RunShare* share = SharedRun();
  return share == nullptr || share->WritesFrames();
}

void FrameWritten(bool changed) {
  if (RunShare* share = SharedRun()) share->FrameWritten(changed);
}

// ---- Read-ahead ----------------------------------------------------------------------
// While an interval is advected, a reader thread reads the frame the next
// pass will load into a third slot. The load then takes that slot in place
// of reading, and prints what it always prints. Anything short of a whole
// frame (a file missing, cut short, or still being written by a solver) is
// dropped and the load reads the file itself when it is due, as it always
// did, so its messages and failures are those of a run without read-ahead.
//
// Where a node's processes share their frames, the third slot is node memory
// too, and every load on every process turns the three round alike (the new
// frame goes to the third slot's memory, the oldest frame's memory becomes
// the third slot), whether the frame was read ahead or not: so every
// process of the node sees the same memory in each slot, and memory is
// written only where no process of the node can still be reading it (the
// frame left over by a load was last read before that load, and the memory
// a load writes was left over by the load before).

class ReadAhead {
 public:
  ~ReadAhead() { Cancel(); }

  void Start(int frame, const std::string& path, size_t values) {
    Cancel();
    frame_ = frame;
    path_ = path;
    opened_.store(false, std::memory_order_relaxed);
    reader_ = std::thread([this, values] {
      // The storage the last frame taken left behind is a frame's size: the
      // reader overwrites it all (a frame it does not read whole is never
      // taken), so it is never cleared. A first one is set aside here, off
      // the run's own thread; without the memory there is no read-ahead, and
      // the load reads the frame when it is due.
      if (buffer_.size() != values && (turns_ || !TryGrow([&] { buffer_.Reserve(values); })))
        return;
      file_ = OpenFile(path_, "rb");
      if (!file_ || !ReadDouble(file_.get(), stamp_) || !RegularFile(file_.get())) return;
      pieces_.Begin(file_.get(), buffer_);
      opened_.store(true, std::memory_order_release);
      pieces_.Read();
    });
  }

  // The frame's values into slot (their storage swapped), if the reader read
  // that very file whole; what it has not read yet is read on all threads.
  // Where the slots turn round, they turn whether or not the frame is there,
  // and the load reads it into the slot's new memory.
  bool Take(int frame, const std::string& path, FrameSlot& slot, double& stamp) {
    const bool same = frame == frame_ && path == path_;
    if (!same) Cancel();
    if (reader_.joinable() && opened_.load(std::memory_order_acquire))
      ReadPiecesOnAllThreads(pieces_);
    Wait();
    const bool whole = same && opened_.load(std::memory_order_relaxed) &&
                       pieces_.ValuesRead() == buffer_.size() && buffer_.size() == slot.size();
    file_.reset();
    frame_ = kNone;
    if (!whole && !turns_) return false;
    slot.swap(buffer_);
    if (whole) stamp = stamp_;
    return whole;
  }

  // What Take does to the slots, on a process that does not read the frame.
  void Turn(FrameSlot& slot) {
    if (turns_) slot.swap(buffer_);
  }

  // The third slot in node memory: the slots turn round at every load.
  void Share(double* values, size_t n) {
    Cancel();
    buffer_.attach(values, n);
    turns_ = true;
  }

  // No more reading ahead; the slot's memory goes to the caller.
  void Stop(FrameSlot& memory) {
    Cancel();
    memory.swap(buffer_);
    buffer_.release();
    turns_ = false;
  }

 private:
  void Wait() {
    if (reader_.joinable()) reader_.join();
  }

  // The reader stops after the piece it is reading; what it read is dropped.
  void Cancel() {
    pieces_.Stop();
    Wait();
    file_.reset();
    frame_ = kNone;
    opened_.store(false, std::memory_order_relaxed);
  }

  static constexpr int kNone = std::numeric_limits<int>::min();
  std::thread reader_;
  FrameSlot buffer_;
  bool turns_ = false;
  int frame_ = kNone;
  std::string path_;
  File file_;
  double stamp_ = 0;
  FramePieces pieces_;
  std::atomic<bool> opened_{false};
};

ReadAhead readAhead;  // the reader thread and its slot; used by the loads only

// Frame memory given back on a thread of its own: a frame slot's pages take
// about as long to give back as to read a frame into.
class Releaser {
 public:
  ~Releaser() { Wait(); }

  void Start(std::array<FrameSlot, 5>& slots) {
    Wait();
    // Memory held elsewhere (a node's) is not this process's to give back.
    if (std::all_of(slots.begin(), slots.end(),
                    [](const FrameSlot& s) { return s.capacity() == 0; }))
      return;
    held_ = std::move(slots);
    thread_ = std::thread([this] {
      for (FrameSlot& s : held_) s.release();
    });
  }

  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::array<FrameSlot, 5> held_;
  std::thread thread_;
};

Releaser releaser;  // used by the set-aside and the release of the slots

std::string FramePath(int number) {
  return Format("%s%s_vel.%d.bin", Path_Data.c_str(), Data_InFilePrefix.c_str(), number);
}

// Reads ahead the frame after `frame` in the direction of integration, when
// a later pass will load it.
void ReadAheadAfter(int frame) {
  // In a shared run only the leader reads frame files.
  if (!Vel_ReadAhead || !LeadingProcess() || frame == Data_LastFrame) return;
  const int next = frame + Int_TimeDirection;
  int number;
  if (!FitsFileNumber(next, number)) return;  // the load will say why when it is due
  const int64_t values = FrameValues();
  if (values < 0) return;
  readAhead.Start(next, FramePath(number), static_cast<size_t>(values));
}

// What a frame file gave: the file could not be opened, held no time stamp,
// or gave `got` of the slot's values.
struct FrameRead {
  int32_t state;  // 0 not opened, 1 no time stamp, 2 values read
  int32_t unused;
  double stamp;
  int64_t got;
};

// Fills slot from the frame's file, or from the read-ahead when it has that
// very file whole. In a shared run the leader alone reads, and the others
// take its bytes, failures included, so that they fail where it fails.
FrameRead ReadFrameFile(int frame, const std::string& path, FrameSlot& slot) {
  FrameRead r{2, 0, 0, static_cast<int64_t>(slot.size())};
  if (!LeadingProcess()) {
    readAhead.Turn(slot);
  } else if (!readAhead.Take(frame, path, slot, r.stamp)) {
    File f = OpenFile(path, "rb");
    if (!f) {
      r.state = 0;
    } else if (!ReadDouble(f.get(), r.stamp)) {
      r.state = 1;
    } else {
      r.got = static_cast<int64_t>(ReadFrame(f.get(), slot));
    }
  }
  if (RunShare* share = SharedRun()) {
    share->FromLeader(&r, sizeof r);
    if (r.state == 2 && r.got > 0)
      share->FrameFromLeader(slot.data(), static_cast<size_t>(r.got) * sizeof(double));
    if (r.state != 2 || r.got != static_cast<int64_t>(slot.size())) share->FailureFollows();
  }
  return r;
}

void StopOnMissingFrame(const FrameRead& r, const std::string& path) {
  if (r.state == 0) FatalError("Could not open file %s", path.c_str());
  if (r.state == 1) FatalError("Could not read time stamp from file %s", path.c_str());
}

// Names the node of the first value that is missing, x fastest.
[[noreturn]] void CartesianFrameShort(int64_t got, const std::string& path) {
  const int64_t node = got / 3;
  const int64_t xres = Vel_CartMesh.XRes, yres = Vel_CartMesh.YRes;
  FatalError("Could not load velocity data for index [%d][%d][%d] from %s",
             static_cast<int>(node % xres), static_cast<int>(node / xres % yres),
             static_cast<int>(node / (xres * yres)), path.c_str());
}

// The resolution in a 60-byte grid descriptor is a count like any other, so
// the first frame file is measured against it before the two slots are set
// aside. True when the file is there and holds the whole frame (or when the
// frame is beyond any memory, which the allocation then reports).
bool FirstCartesianFrameFits(const std::string& path) {
  const int64_t values = FrameValues();
  if (values < 0) return true;
  bool fits = true;
  if (LeadingProcess()) {
    File f = OpenFile(path, "rb");
    double stamp;
    fits = f && ReadDouble(f.get(), stamp) && FileHolds(f.get(), values, sizeof(double));
  }
  fits = LeaderDecides(fits);
  if (!fits && SharedRun()) SharedRun()->FailureFollows();
  return fits;
}

// A first frame that cannot fill its slot ends the run as the load would
// end it, with the same lines before the message, but without asking for
// the memory the descriptor claims.
[[noreturn]] void FailFirstCartesianFrame(const std::string& path) {
  std::printf("\n  Allocating memory for velocity data...OK!\n");
  std::fflush(stdout);
  double stamp;
  File f = OpenFrame(path, stamp);
  std::printf("\nLoading velocity data from %s (time stamp = %g)...", path.c_str(), stamp);
  std::fflush(stdout);
  const int64_t left = BytesLeft(f.get());
  CartesianFrameShort(left < 0 ? 0 : left / static_cast<int64_t>(sizeof(double)), path);
}

}  // namespace

void AllocateVelocityData() {
  releaser.Wait();
  std::printf("\n  Allocating memory for velocity data...");
  std::fflush(stdout);
  const bool cartesian = Data_MeshType == 0;
  FrameSlot* slots = cartesian ? CartVelArray : UnstructVelArray;
  const int64_t n = FrameValues();
  const char* failed =
      cartesian ? "Calloc failed in function Calloc4D" : "Calloc failed in function Calloc2D";
  if (n < 0) FatalError("%s", failed);
  const size_t values = static_cast<size_t>(n);
  RunShare* share = SharedRun();
  if (double* node = share && values > 0 ? share->NodeFrames(values, 3) : nullptr) {
    for (int s = 0; s < 2; ++s) slots[s].attach(node + s * values, values);
    readAhead.Share(node + 2 * values, values);
  } else {
    for (int s = 0; s < 2; ++s) {
      if (!TryGrow([&] { slots[s].Reserve(values); })) FatalError("%s", failed);
      // Cleared on all threads, whose page faults then go on side by side:
      // on one they take about as long as reading the frame.
      double* to = slots[s].data();
      ParallelForPieces(static_cast<int64_t>(values), int64_t{1} << 16,
                        [&](int64_t first, int64_t count) { std::fill_n(to + first, count, 0.0); });
    }
  }
  Vel_SlotsAllocated = true;
  std::printf("OK!\n");
  std::fflush(stdout);
}

void LoadVelocity_Cartesian(int frame) {
  const int number = FileNumber(frame);
  const std::string path = FramePath(number);
  if (!SlotsReady(CartVelArray)) {
    if (!FirstCartesianFrameFits(path)) FailFirstCartesianFrame(path);
    AllocateVelocityData();
  }
  // The frame loaded last moves to the keeping slot and the older frame's
  // storage is read over: a load never copies a frame.
  std::swap(CartVelArray[0], CartVelArray[1]);
  FrameSlot& slot = CartVelArray[ReceivingSlot()];

  NoteInputFile(path);
  const FrameRead r = ReadFrameFile(frame, path, slot);
  StopOnMissingFrame(r, path);
  std::printf("\nLoading velocity data from %s (time stamp = %g)...", path.c_str(), r.stamp);
  if (r.got != static_cast<int64_t>(slot.size())) {
    std::fflush(stdout);
    CartesianFrameShort(r.got, path);
  }
  FrameWritten(false);
  std::printf("OK!\n");
  std::fflush(stdout);
}

void LoadVelocity_Unstructured(int frame) {
  const int number = FileNumber(frame);
  if (!SlotsReady(UnstructVelArray)) AllocateVelocityData();

  const std::string path = FramePath(number);
  NoteInputFile(path);
  std::swap(UnstructVelArray[0], UnstructVelArray[1]);
  FrameSlot& slot = UnstructVelArray[ReceivingSlot()];
  const FrameRead r = ReadFrameFile(frame, path, slot);
  StopOnMissingFrame(r, path);
  std::printf("\nLoading velocity data from %s_vel.%d.bin (time stamp = %g)...",
              Data_InFilePrefix.c_str(), number, r.stamp);
  if (r.got != static_cast<int64_t>(slot.size())) {
    std::fflush(stdout);
    FatalError("Could not read UnstructVelArray data from file %s", path.c_str());
  }

  // Wall nodes get a small flow into the fluid in the direction of
  // integration, so a point near a wall is pushed off it, not through it.
  const bool wallFlow = Int_NormalFlow && Vel_SurfaceMeshNumNodes > 0;
  if (wallFlow && WritesFrames()) {
    const double scale = static_cast<double>(Int_TimeDirection) * Int_NormalFlowScaling;
    for (size_t m = 0; m < Vel_SurfaceMeshNodeIDs.size(); ++m) {
      const size_t node = static_cast<size_t>(Vel_SurfaceMeshNodeIDs[m]);
      for (size_t c = 0; c < 3; ++c)
        slot[3 * node + c] = scale * Vel_SurfaceMeshInwardNormals[3 * m + c];
    }
  }
  FrameWritten(wallFlow);
  std::printf("OK!\n");
  std::fflush(stdout);
}

namespace {

void LoadFrame(int frame) {
  if (Data_MeshType == 0) {
    LoadVelocity_Cartesian(frame);
  } else {
    LoadVelocity_Unstructured(frame);
  }
}

}  // namespace

void LoadFirstFrame() {
  LoadFrameToStartFrom(Data_FirstFrame);
}

void LoadFrameToStartFrom(int frame) {
  LoadFrame(frame);
  ReadAheadAfter(frame);
}

FrameSpan FramePairSpan(int frame) {
  const double first = (Int_TimeDirection > 0) ? frame : frame - 1.0;
  const double tmin = first * Data_TDelta + Data_TMin;
  return {tmin, tmin + Data_TDelta};
}

void LoadNextFrame(int frame) {
  LoadFrame(frame + Int_TimeDirection);
  const FrameSpan span = FramePairSpan(frame);
  Data_LoadedTMin = span.tmin;
  Data_LoadedTMax = span.tmax;
  ReadAheadAfter(frame + Int_TimeDirection);
  std::printf("Data loaded in memory spans t = %g to %g\n", Data_LoadedTMin, Data_LoadedTMax);
  std::fflush(stdout);
}

namespace {

// Every frame slot's memory, read-ahead's included, out of the slots: the
// velocity data is gone, and its memory with these.
std::array<FrameSlot, 5> TakeSlots() {
  std::array<FrameSlot, 5> slots;
  readAhead.Stop(slots[4]);
  for (int s = 0; s < 2; ++s) {
    slots[s].swap(CartVelArray[s]);
    slots[2 + s].swap(UnstructVelArray[s]);
  }
  Vel_SlotsAllocated = false;
  return slots;
}

}  // namespace

void ReleaseFramesInBackground() {
  std::array<FrameSlot, 5> slots = TakeSlots();
  releaser.Start(slots);
}

void FreeVelocityData() {
  releaser.Wait();
  TakeSlots();  // given back here, as they go
}
