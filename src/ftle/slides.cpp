// FTLE slides: the schedule, the slide files and the per-interval step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/parallel.h"
#include "control/control.h"
#include "ftle/ftle.h"
#include "integrate/integrate.h"
#include "velocity/velocity.h"

namespace {

FTLEPoint& Point(int i, int j, int k) {
  return FTLE_MeshPt(i, j, k);
}

bool SameFolder(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  if (!ec) return same;
  // One of them does not exist (yet): compare what the names resolve to.
  const fs::path ca = fs::weakly_canonical(a, ec);
  if (ec) return a == b;
  const fs::path cb = fs::weakly_canonical(b, ec);
  if (ec) return a == b;
  return ca.lexically_normal() == cb.lexically_normal();
}

void AllocateNewArray() {
  FTLE_NewArray.clear();
  ResizeOrDie(FTLE_NewArray, static_cast<size_t>(FTLE_MeshPt.size()),
              "Malloc failed for FTLE_NewArray");
}

// Grid points in the order a sweep visits them: x fastest, then y, then z.
struct GridIndex {
  int i, j, k;
};
GridIndex IndexOf(int64_t q) {
  const CartMesh& m = FTLE_CartMesh;
  const int64_t xy = int64_t{m.XRes} * m.YRes;
  return {static_cast<int>(q % m.XRes), static_cast<int>(q / m.XRes % m.YRes),
          static_cast<int>(q / xy)};
}
int64_t GridCount() {
  const CartMesh& m = FTLE_CartMesh;
  return int64_t{m.XRes} * m.YRes * m.ZRes;
}

// Each point's start velocity depends on that point alone.
void SetInitialVelocities(double t) {
  SettleSharedBytes();
  const bool atRest = Particle_Radius > TINY && Particle_ICflag == 0;
  const ParallelOutcome o = ParallelFor(GridCount(), [&](int64_t q) {
    LagrangianPoint& pt = FTLE_MeshPt[q].pt;
    if (pt.LeftDomain != 0) return;
    if (atRest) {
      pt.V[0] = pt.V[1] = pt.V[2] = 0;
    } else {
      GetVelocity(t, pt, pt.V);
    }
  });
  if (o.failed) RaiseFailure(o);
}

// Evaluates a point that left while this interval was integrated, and the
// neighbours whose difference quotients would need it, before it is
// dropped from the slide.
void EvaluateAroundExit(int n, int i, int j, int k, double t_from, double t_exit) {
  const CartMesh& m = FTLE_CartMesh;
  const auto evaluate = [&](int a, int b, int c) {
    if (Point(a, b, c).HaveFTLE == 0) ComputeExitFTLE(n, a, b, c, t_from, t_exit);
  };
  evaluate(i, j, k);
  if (i > 0) evaluate(i - 1, j, k);
  if (i < m.XRes - 1) evaluate(i + 1, j, k);
  if (j > 0) evaluate(i, j - 1, k);
  if (j < m.YRes - 1) evaluate(i, j + 1, k);
  if (k > 0) evaluate(i, j, k - 1);
  if (k < m.ZRes - 1) evaluate(i, j, k + 1);
}

// Only the value 1 keeps a point that left in the slide; Advect carries a
// copy on for any nonzero value, but the slide then drops the point after
// evaluating it at its exit.
bool Moves(const LagrangianPoint& pt) {
  return pt.LeftDomainTime > -TINY && (pt.LeftDomain == 0 || Int_Extrapolate == 1);
}

// Points are advanced a block at a time, so the copies in flight stay a
// bounded number whatever the grid's size.
int64_t SweepBlock() {
  return FTLE_SweepBlock > 0 ? FTLE_SweepBlock : kDefaultSweepBlock;
}

// A copy of a grid point for the sweep to advance.
LagrangianPoint SweepCopy(const LagrangianPoint& pt) {
  LagrangianPoint c{};
  for (int r = 0; r < 3; ++r) {
    c.X[r] = pt.X[r];
    c.V[r] = pt.V[r];
  }
  c.LeftDomain = pt.LeftDomain;
  c.LeftDomainTime = pt.LeftDomainTime;
  if (Data_MeshType == 1) c.Element_Index = pt.Element_Index;
  return c;
}

// Exchanges what a commit writes of a point that stays: its record then
// holds the advanced state and the copy the state the record had. Done
// twice, it undoes itself.
void SwapCommitted(LagrangianPoint& record, LagrangianPoint& copy) {
  for (int r = 0; r < 3; ++r) {
    std::swap(record.X[r], copy.X[r]);
    std::swap(record.V[r], copy.V[r]);
  }
  if (Int_Extrapolate == 1) std::swap(record.LeftDomain, copy.LeftDomain);
  if (Data_MeshType == 1) std::swap(record.Element_Index, copy.Element_Index);
}

// What the sweep does with an advanced copy: a point still inside (or
// extrapolated) keeps its new velocity and element, and its new position
// goes into its record (inPlace) or waits in FTLE_NewArray; a point that
// left is evaluated at its exit, with the neighbours whose difference
// quotients need it, and dropped.
void Commit(int n, int64_t q, const LagrangianPoint& c, double t_from, bool inPlace) {
  FTLEPoint& p = FTLE_MeshPt[q];
  if (c.LeftDomain == 0 || Int_Extrapolate == 1) {
    double* to = inPlace ? p.pt.X : FTLE_NewArray[static_cast<size_t>(q)].data();
    for (int r = 0; r < 3; ++r) {
      to[r] = c.X[r];
      p.pt.V[r] = c.V[r];
    }
    if (Int_Extrapolate == 1) p.pt.LeftDomain = c.LeftDomain;
    if (Data_MeshType == 1) p.pt.Element_Index = c.Element_Index;
  } else {
    const GridIndex g = IndexOf(q);
    EvaluateAroundExit(n, g.i, g.j, g.k, t_from, c.LeftDomainTime);
    p.pt.LeftDomain = 1;
  }
}

// The sweep's working storage, kept from one sweep to the next: a sweep
// writes every entry before it reads it, so it is set up once, not cleared
// each time.
struct SweepScratch {
  std::vector<LagrangianPoint> moved;  // the copies advanced
  std::vector<char> moves;             // whether the point moves at all
  std::vector<char> near;              // near an exit: committed in grid order
  std::vector<char> swapped;           // committed by its advection item
  std::vector<char> exits;             // per group: one of its points left
  std::vector<int> advanced;           // per group: points advanced
};
SweepScratch scratch;

void ReserveScratch(size_t room, size_t groupRoom, bool copies) {
  const size_t copyRoom = copies ? room : 0;
  if (scratch.moves.size() >= room && scratch.moved.size() >= copyRoom &&
      scratch.exits.size() >= groupRoom)
    return;
  scratch = {};
  ResizeOrDie(scratch.moved, copyRoom, "Malloc failed for the FTLE sweep");
  ResizeOrDie(scratch.moves, room, "Malloc failed for the FTLE sweep");
  ResizeOrDie(scratch.near, room, "Malloc failed for the FTLE sweep");
  ResizeOrDie(scratch.swapped, room, "Malloc failed for the FTLE sweep");
  ResizeOrDie(scratch.exits, groupRoom, "Malloc failed for the FTLE sweep");
  ResizeOrDie(scratch.advanced, groupRoom, "Malloc failed for the FTLE sweep");
}

// How far apart in sweep order two points can be when the exit evaluation
// at one reads the other: two steps along every axis the grid has.
int64_t ExitReach() {
  const CartMesh& m = FTLE_CartMesh;
  int64_t reach = 2;
  if (m.YRes > 1) reach += 2 * int64_t{m.XRes};
  if (m.ZRes > 1) reach += 2 * int64_t{m.XRes} * m.YRes;
  return reach;
}

// The points whose new positions wait in FTLE_NewArray, as runs of sweep
// indices, and their move into the records once the sweep is over.
class PendingPositions {
 public:
  void Add(int64_t begin, int64_t end) {
    if (begin >= end) return;
    if (!runs_.empty() && runs_.back().second == begin && end - runs_.back().first <= kRun) {
      runs_.back().second = end;
      return;
    }
    for (; begin < end; begin += kRun)
      PushBackOrDie(runs_, std::pair{begin, std::min(end, begin + kRun)},
                    "Malloc failed for the FTLE sweep");
  }
  void Apply() const {
    const auto apply = [&](int64_t r) {
      const auto [begin, end] = runs_[static_cast<size_t>(r)];
      for (int64_t q = begin; q < end; ++q) {
        LagrangianPoint& pt = FTLE_MeshPt[q].pt;
        if (!Moves(pt)) continue;
        const auto& to = FTLE_NewArray[static_cast<size_t>(q)];
        for (size_t c = 0; c < 3; ++c) pt.X[c] = to[c];
      }
    };
    // A few runs (a band or two and the points near exits) are not worth
    // waking the threads for.
    const int64_t runs = static_cast<int64_t>(runs_.size());
    if (runs <= 4) {
      for (int64_t r = 0; r < runs; ++r) apply(r);
      return;
    }
    const ParallelOutcome o = ParallelFor(runs, apply);
    if (o.failed) RaiseFailure(o);
  }

 private:
  static constexpr int64_t kRun = 4096;
  std::vector<std::pair<int64_t, int64_t>> runs_;
};

// Marks, within the block from `first`, every point the exit evaluation of
// an exit at g reads or writes: its neighbours and theirs.
void MarkNearExit(const GridIndex& g, int64_t first, int64_t size, std::vector<char>& near) {
  const CartMesh& m = FTLE_CartMesh;
  for (int k = std::max(0, g.k - 2); k <= std::min(m.ZRes - 1, g.k + 2); ++k)
    for (int j = std::max(0, g.j - 2); j <= std::min(m.YRes - 1, g.j + 2); ++j)
      for (int i = std::max(0, g.i - 2); i <= std::min(m.XRes - 1, g.i + 2); ++i) {
        const int64_t q = i + int64_t{m.XRes} * (j + int64_t{m.YRes} * k) - first;
        if (q >= 0 && q < size) near[static_cast<size_t>(q)] = 1;
      }
}

// Advances every point of slide n that still moves from t_from to t_to.
//
// A point's advection depends on its own record alone, so the copies are
// advanced on all threads, a few at a time in lock-step. Committing them is
// order-dependent only near an exit: the exit evaluation of a point reads
// its neighbours' velocities, elements and exit flags as the sweep has left
// them, and marks its neighbours' values. Those points are committed here in
// grid order, as one thread would; all others touch their own records only
// and are committed on all threads.
//
// Every exit evaluation reads its neighbours' positions at t_from, so a new
// position goes straight into its record only where no evaluation still to
// come can read it: away from this block's exits and further than their
// reach from the next block. The others wait in FTLE_NewArray until the
// sweep is over.
int SweepSlide(int n, double t_from, double t_to) {
  const bool extrapolate = Int_Extrapolate == 1;
  // With extrapolation on, what an item commits is all there is to commit,
  // so it advances the records where they lie and needs no copies, but for
  // the replay of a failing group (which then gets its records back as they
  // were). In a run shared among processes the records are then the bytes
  // its items hand on.
  const bool inPlaceItems = extrapolate;
  // Otherwise items of a run shared among processes write their own bytes
  // only, and leave every commit to the sweep.
  const bool swapInItems = !inPlaceItems && SharedRun() == nullptr;
  const int64_t count = GridCount();
  const int64_t block = SweepBlock();
  const size_t room = static_cast<size_t>(std::min(count, block));
  const size_t groupRoom = (room + kAdvectBatch - 1) / kAdvectBatch;
  ReserveScratch(room, groupRoom, !inPlaceItems);
  std::vector<LagrangianPoint>& moved = scratch.moved;
  std::vector<char>&moves = scratch.moves, &near = scratch.near, &exits = scratch.exits,
  &swapped = scratch.swapped;
  std::vector<int>& advanced = scratch.advanced;
  const int64_t reach = ExitReach();
  PendingPositions pending;
  int integrated = 0;
  for (int64_t first = 0; first < count; first += block) {
    const int64_t size = std::min(block, count - first);
    const int64_t groups = (size + kAdvectBatch - 1) / kAdvectBatch;
    // Each group also counts its points and notes whether one of them left,
    // so that the commit looks for exits only where there are some.
    const std::vector<ItemBytes> out = {
        inPlaceItems ? ItemBytes{&FTLE_MeshPt[first], kAdvectBatch * sizeof(FTLEPoint),
                                 static_cast<size_t>(size) * sizeof(FTLEPoint), true}
                     : ItemBytes{moved.data(), kAdvectBatch * sizeof(LagrangianPoint),
                                 static_cast<size_t>(size) * sizeof(LagrangianPoint)},
        {moves.data(), kAdvectBatch, static_cast<size_t>(size)},
        {exits.data(), 1, static_cast<size_t>(groups)},
        {advanced.data(), sizeof(int), static_cast<size_t>(groups) * sizeof(int)}};
    // Where a point that stays may take its new state at once (see above),
    // its item commits it while the record is at hand: a swap, so that the
    // copy keeps the old state for a point that turns out to be near an
    // exit, or for a block that fails.
    const int64_t inPlaceLimit = first + size == count ? size : std::max<int64_t>(0, size - reach);
    if (swapInItems) std::fill_n(swapped.begin(), size, 0);
    const ParallelOutcome o = ParallelForShared(groups, out, [&](int64_t group) {
      LagrangianPoint* batch[kAdvectBatch] = {};
      int in = 0;
      const int64_t end = std::min(size, (group + 1) * kAdvectBatch);
      LagrangianPoint before[kAdvectBatch];  // in place: the batch as it was
      for (int64_t b = group * kAdvectBatch; b < end; ++b) {
        LagrangianPoint& pt = FTLE_MeshPt[first + b].pt;
        moves[static_cast<size_t>(b)] = Moves(pt);
        if (!moves[static_cast<size_t>(b)]) continue;
        if (inPlaceItems) {
          before[in] = pt;
          batch[in++] = &pt;
        } else {
          moved[static_cast<size_t>(b)] = SweepCopy(pt);
          batch[in++] = &moved[static_cast<size_t>(b)];
        }
      }
      try {
        AdvectBatch(batch, in, t_from, t_to);
      } catch (const fatal_detail::WorkerFailure&) {
        if (inPlaceItems)
          for (int a = 0; a < in; ++a) *batch[a] = before[a];
        throw;
      }
      // What a commit takes of an advanced point: position, velocity, exit
      // flag and element; the exit time stays the record's own.
      if (inPlaceItems)
        for (int a = 0; a < in; ++a) batch[a]->LeftDomainTime = before[a].LeftDomainTime;
      bool left = false;
      if (!extrapolate)
        for (int a = 0; a < in; ++a) left = left || batch[a]->LeftDomain != 0;
      exits[static_cast<size_t>(group)] = left;
      advanced[static_cast<size_t>(group)] = in;
      if (!swapInItems) return;
      for (int64_t b = group * kAdvectBatch; b < std::min(end, inPlaceLimit); ++b) {
        LagrangianPoint& c = moved[static_cast<size_t>(b)];
        if (!moves[static_cast<size_t>(b)] || (c.LeftDomain != 0 && !extrapolate)) continue;
        SwapCommitted(FTLE_MeshPt[first + b].pt, c);
        swapped[static_cast<size_t>(b)] = 1;
      }
    });
    const int64_t doneGroups = std::min(groups, o.failedItem);
    const int64_t done = std::min(size, doneGroups * kAdvectBatch);

    bool anyExit = false;
    for (int64_t group = 0; group < doneGroups; ++group) {
      integrated += advanced[static_cast<size_t>(group)];
      anyExit = anyExit || exits[static_cast<size_t>(group)];
    }
    if (anyExit) {
      std::fill(near.begin(), near.end(), 0);
      for (int64_t group = 0; group < doneGroups; ++group) {
        if (!exits[static_cast<size_t>(group)]) continue;
        const int64_t end = std::min(size, (group + 1) * kAdvectBatch);
        for (int64_t b = group * kAdvectBatch; b < end; ++b)
          if (moves[static_cast<size_t>(b)] && moved[static_cast<size_t>(b)].LeftDomain != 0)
            MarkNearExit(IndexOf(first + b), first, size, near);
      }
    }
    // A failing group is replayed with exit evaluations of its own, which
    // may read any point of the block: the block commits as if none could
    // take its new state at once. Points near an exit are committed below,
    // in grid order, from their old state.
    const int64_t inPlaceEnd = inPlaceItems ? done : o.failed ? 0 : inPlaceLimit;
    if (swapInItems && (o.failed || anyExit)) {
      const ParallelOutcome undo = ParallelFor(groups, [&](int64_t group) {
        const int64_t end = std::min(size, (group + 1) * kAdvectBatch);
        for (int64_t b = group * kAdvectBatch; b < end; ++b)
          if (swapped[static_cast<size_t>(b)] && (o.failed || near[static_cast<size_t>(b)])) {
            SwapCommitted(FTLE_MeshPt[first + b].pt, moved[static_cast<size_t>(b)]);
            swapped[static_cast<size_t>(b)] = 0;
          }
      });
      if (undo.failed) RaiseFailure(undo);
    }
    // What the items did not commit: the band before the next block, and
    // every point of a block that failed or of a shared run.
    const int64_t fromGroup = inPlaceItems               ? doneGroups
                              : swapInItems && !o.failed ? inPlaceLimit / kAdvectBatch
                                                         : 0;
    const ParallelOutcome c = ParallelFor(doneGroups - fromGroup, [&](int64_t item) {
      const int64_t group = fromGroup + item;
      const int64_t end = std::min(size, (group + 1) * kAdvectBatch);
      for (int64_t b = group * kAdvectBatch; b < end; ++b)
        if (moves[static_cast<size_t>(b)] && !(anyExit && near[static_cast<size_t>(b)]) &&
            !(swapInItems && swapped[static_cast<size_t>(b)]))
          Commit(n, first + b, moved[static_cast<size_t>(b)], t_from, b < inPlaceEnd);
    });
    if (c.failed) RaiseFailure(c);  // a commit away from an exit cannot fail
    pending.Add(first + inPlaceEnd, first + done);
    if (anyExit)
      for (int64_t b = 0; b < done; ++b)
        if (moves[static_cast<size_t>(b)] && near[static_cast<size_t>(b)]) {
          Commit(n, first + b, moved[static_cast<size_t>(b)], t_from, false);
          if (b < inPlaceEnd) pending.Add(first + b, first + b + 1);
        }

    if (o.failed) {
      // The failing group again, one point after the other, as one thread
      // advances them: the first of them to fail ends the run with its
      // message, the ones before it committed.
      for (int64_t b = done; b < std::min(size, done + kAdvectBatch); ++b) {
        const LagrangianPoint& pt = FTLE_MeshPt[first + b].pt;
        if (!Moves(pt)) continue;
        LagrangianPoint copy = SweepCopy(pt);
        Advect(copy, t_from, t_to);
        ++integrated;
        Commit(n, first + b, copy, t_from, false);
      }
      RaiseFailure(o);
    }
  }
  pending.Apply();
  return integrated;
}

}  // namespace

std::string FTLESlideFileName(int n) {
  return Format("%s.%d.bin", FTLE_SlideFilePrefix.c_str(), n);
}

namespace {

// The slide schedule and the slides' storage for the grid just built. A
// fresh run starts every slide as the grid is; a resumed run (status given)
// takes each slide's status from its checkpoint and writes the file of a
// slide kept in a file only while the slide has not started: the others come
// back from the checkpoint.
void SetUpSlides(bool inMemory, const std::vector<int32_t>* status) {
  FTLE_Launches.clear();
  ResizeOrDie(FTLE_Launches, Output_TRes, "Malloc failed for FTLE");
  FTLE_NumOutput = 0;
  // In one folder the slide files would carry the names of the results.
  FTLE_SlideFilePrefix = Path_Data + FTLE_OutFilePrefix;
  if (SameFolder(Path_Data, Path_Output)) FTLE_SlideFilePrefix += "_slide";

  // Every slide starts as the grid now is; in memory that is one image.
  FTLE_SlidesInMemory = inMemory;
  FTLE_SlideImages.clear();
  FTLE_InitialImage.clear();
  FTLE_GridSlide = -1;
  FTLE_GridSaved = false;
  if (FTLE_SlidesInMemory) {
    if (!TryGrow([] { FTLE_SlideImages.resize(static_cast<size_t>(Output_TRes)); }))
      FatalError("Malloc failed for FTLE");
    // With one slide the first to start takes the grid as built: no copy.
    if (Output_TRes > 1 && !FTLE_InitialImage.CopyFrom(FTLE_MeshPt))
      FatalError("Malloc failed for FTLE");
  }

  const int dir = Int_TimeDirection;
  for (int n = 0; n < Output_TRes; ++n) {
    Launch& s = FTLE_Launches[static_cast<size_t>(n)];
    s.Status = status ? (*status)[static_cast<size_t>(n)] : 0;
    s.StartTime = static_cast<double>(dir * n) * Output_TDelta + Output_TStart;
    s.EndTime = s.StartTime + dir * FTLE_IntTLength;
    if (Data_TPeriodic == 0) {
      s.EndTime = std::fmax(std::fmin(s.EndTime, Data_TMax), Data_TMin);
      const double length = std::fabs(s.EndTime - s.StartTime);
      if (FTLE_IntTLength - TINY > length)
        std::fprintf(stderr,
                     "Warning: FTLE at time %f will have a maximum integration length of %f\n",
                     s.StartTime, length);
    }
    if (FTLE_SlidesInMemory || s.Status != 0) continue;
    const std::string path = FTLESlideFileName(n);
    File f = OpenFileForRewrite(path, "wb");
    if (!f) FatalError("Could not open file %s", path.c_str());
    if (!WriteFTLERows(f.get()) || !FinishFile(f))
      FatalError("Could not completely write FTLE_MeshPt to file %s", path.c_str());
  }

  AllocateNewArray();
  std::printf("OK!\n");
  std::fflush(stdout);
}

}  // namespace

void InitializeFTLEArray() {
  BuildFTLEGrid();
  const int64_t image = GridCount() * static_cast<int64_t>(sizeof(FTLEPoint));
  SetUpSlides(image > 0 && FTLE_SlideMemoryBudget / image > static_cast<int64_t>(Output_TRes),
              nullptr);
}

void ResumeFTLEArray(bool inMemory, const std::vector<int32_t>& status) {
  BuildFTLEGrid();
  SetUpSlides(inMemory, &status);
}

const FTLEGrid& FTLESlideImage(int n) {
  SettleSharedBytes();
  if (FTLE_GridSlide == n && FTLE_GridSaved) return FTLE_MeshPt;
  return FTLE_SlideImages[static_cast<size_t>(n)];
}

void RestoreFTLESlideImages(const std::vector<const char*>& images) {
  SettleSharedBytes();
  constexpr int64_t kRecordsAtOnce = 512;
  FTLEPoint buffer[kRecordsAtOnce];
  const int64_t count = FTLE_MeshPt.size();
  int first = -1;
  for (size_t n = 0; n < images.size(); ++n) {
    if (images[n] == nullptr) continue;
    FTLEGrid& image = FTLE_SlideImages[n];
    if (!image.CopyFrom(FTLE_MeshPt)) FatalError("Malloc failed for FTLE");
    const char* from = images[n];
    for (int64_t r = 0; r < count; r += kRecordsAtOnce) {
      const int64_t records = std::min(kRecordsAtOnce, count - r);
      std::memcpy(static_cast<void*>(buffer), from,
                  static_cast<size_t>(records) * sizeof(FTLEPoint));
      from += static_cast<size_t>(records) * sizeof(FTLEPoint);
      image.FromFileOrder(r, records, buffer);
    }
    if (first < 0) first = static_cast<int>(n);
  }
  // The grid holds one of the slides that have moved, as it would after
  // saving it; the storage the slide's image leaves behind means nothing.
  if (first < 0) return;
  FTLE_MeshPt.swap(FTLE_SlideImages[static_cast<size_t>(first)]);
  FTLE_GridSlide = first;
  FTLE_GridSaved = true;
}

void FreeFTLESweep() {
  scratch = {};
}

void KeepSavedSlide() {
  if (!FTLE_SlidesInMemory || FTLE_GridSlide < 0 || !FTLE_GridSaved) return;
  SettleSharedBytes();
  auto& image = FTLE_SlideImages[static_cast<size_t>(FTLE_GridSlide)];
  if (!image.CopyFrom(FTLE_MeshPt)) FatalError("Malloc failed for FTLE");
  FTLE_GridSaved = false;
}

void DeleteFTLESlideFile(int n) {
  if (FTLE_SlidesInMemory) return;
  const std::string slide = FTLESlideFileName(n);
  if (!RemoveFile(slide))
    std::fprintf(stderr, "Warning: Could not delete file %s\n", slide.c_str());
}

void LoadFTLESlide(int n) {
  if (FTLE_SlidesInMemory) {
    // The grid already is slide n as it was saved: nothing to move. The
    // first slide to start takes the grid as it was built.
    if (FTLE_GridSlide == n && FTLE_GridSaved) return;
    if (FTLE_GridSlide < 0 && !FTLE_GridSaved) {
      FTLE_GridSlide = n;
      FTLE_GridSaved = true;
      return;
    }
    SettleSharedBytes();
    // Slides change places with the grid by swapping storage: no copy. The
    // storage a slide's image leaves behind while the grid holds the slide
    // means nothing; it is overwritten when the grid moves on.
    if (FTLE_GridSlide >= 0 && FTLE_GridSaved)
      FTLE_MeshPt.swap(FTLE_SlideImages[static_cast<size_t>(FTLE_GridSlide)]);
    auto& image = FTLE_SlideImages[static_cast<size_t>(n)];
    if (image.empty()) {
      // Not started: it begins as the grid was built.
      if (!FTLE_MeshPt.CopyFrom(FTLE_InitialImage)) FatalError("Malloc failed for FTLE");
    } else {
      FTLE_MeshPt.swap(image);
    }
    FTLE_GridSlide = n;
    FTLE_GridSaved = true;
    return;
  }
  const std::string path = FTLESlideFileName(n);
  File f = OpenFile(path, "rb");
  if (!f) FatalError("Could not open file %s", path.c_str());
  const int64_t got = ReadFTLERecords(f.get());
  if (got != FTLE_MeshPt.size()) {
    // Named by the first row of ZRes points that did not come whole.
    const CartMesh& m = FTLE_CartMesh;
    const int64_t row = got / m.ZRes;
    FatalError("Could not completely read FTLE_MeshPt[%d][%d] from %s",
               static_cast<int>(row / m.YRes), static_cast<int>(row % m.YRes), path.c_str());
  }
}

void SaveFTLESlide(int n) {
  if (FTLE_SlidesInMemory) {
    FTLE_GridSlide = n;
    FTLE_GridSaved = true;
    return;
  }
  const std::string path = FTLESlideFileName(n);
  File f = OpenFileForRewrite(path, "wb");
  if (!f) FatalError("Could not open file %s", path.c_str());
  if (!WriteFTLERows(f.get()) || !FinishFile(f))
    FatalError("Could not completely write FTLE_MeshPt data to %s", path.c_str());
}

void AdvanceFTLESlides(int frame) {
  const double tmin = Data_LoadedTMin;
  const double tmax = Data_LoadedTMax;
  const int dir = Int_TimeDirection;
  const auto swept = [&](const Launch& s) {
    if (s.Status == 2) return false;
    return s.Status != 0 || (tmin - TINY <= s.StartTime && s.StartTime <= tmax + TINY);
  };
  // No frame is read after the run's last sweep: their memory goes back
  // while the results are written.
  int lastSweep = -1;
  if (frame + dir == Data_LastFrame)
    for (int n = 0; n < Output_TRes; ++n)
      if (swept(FTLE_Launches[static_cast<size_t>(n)])) lastSweep = n;
  for (int n = 0; n < Output_TRes; ++n) {
    Launch& s = FTLE_Launches[static_cast<size_t>(n)];
    if (!swept(s)) continue;

    LoadFTLESlide(n);
    double t_from;
    if (s.Status == 0) {
      t_from = s.StartTime;
      s.Status = 1;
      SetInitialVelocities(s.StartTime);
      std::printf("Initiated FTLE output %d at time %g\n", n, s.StartTime);
      std::fflush(stdout);
    } else {
      t_from = (dir > 0) ? tmin : tmax;
    }
    const double t_to = (dir > 0) ? std::fmin(s.EndTime, tmax) : std::fmax(s.EndTime, tmin);
    std::printf("Integrating FTLE grid initiated at %g from %g to %g...\n", s.StartTime, t_from,
                t_to);
    std::fflush(stdout);

    const int integrated = SweepSlide(n, t_from, t_to);
    if (n == lastSweep) ReleaseFramesInBackground();
    Run_PointsAdvanced += integrated;
    SaveFTLESlide(n);
    std::printf(" %d points integrated.\n", integrated);
    std::fflush(stdout);

    const double left = (dir > 0) ? s.EndTime - tmax : tmin - s.EndTime;
    if (left < TINY) {
      std::printf("Stopping FTLE output slide %d and writing to output file.\n", n);
      std::fflush(stdout);
      OutputFTLE(n, FTLE_IntTLength);
      s.Status = 2;
    } else if (FTLE_ComputeVariation == 1 &&
               std::fmod(static_cast<double>(frame) - static_cast<double>(Data_FirstFrame),
                         static_cast<double>(FTLE_VariationOutFreq)) == 0) {
      const double length = std::fabs(t_to - s.StartTime);
      std::printf("Exporting FTLE values at integration length %f.\n", length);
      std::fflush(stdout);
      // The slide goes on from the grid as it was saved; the field of a
      // slide that has ended needs no such copy.
      KeepSavedSlide();
      OutputFTLE(n, length);
    }
  }
}
