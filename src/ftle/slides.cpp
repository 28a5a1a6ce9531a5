// FTLE slides: the schedule, the slide files and the per-interval step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/parallel.h"
#include "control/control.h"
#include "ftle/ftle.h"
#include "integrate/integrate.h"
#include "velocity/velocity.h"

namespace {

FTLEPoint& Point(int i, int j, int k) {
  return FTLE_MeshPt[static_cast<size_t>(i)][static_cast<size_t>(j)][static_cast<size_t>(k)];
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
  const CartMesh& m = FTLE_CartMesh;
  FTLE_NewArray.clear();
  ResizeOrDie(FTLE_NewArray, m.XRes, "Malloc failed for FTLE_NewArray");
  for (int i = 0; i < m.XRes; ++i) {
    auto& plane = FTLE_NewArray[static_cast<size_t>(i)];
    if (!TryGrow([&] { plane.assign(static_cast<size_t>(m.YRes), {}); }))
      FatalError("Malloc failed for FTLE_NewArray[%d]", i);
    for (int j = 0; j < m.YRes; ++j)
      if (!TryGrow([&] { plane[static_cast<size_t>(j)].assign(static_cast<size_t>(m.ZRes), {}); }))
        FatalError("Malloc failed for FTLE_NewArray[%d][%d]", i, j);
  }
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
  const bool atRest = Particle_Radius > TINY && Particle_ICflag == 0;
  const ParallelOutcome o = ParallelFor(GridCount(), [&](int64_t q) {
    const GridIndex g = IndexOf(q);
    LagrangianPoint& pt = Point(g.i, g.j, g.k).pt;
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
constexpr int64_t kSweepBlock = 1 << 16;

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

// What the sweep does with an advanced copy: a point still inside (or
// extrapolated) keeps its new velocity and element and its new position
// waits in FTLE_NewArray; a point that left is evaluated at its exit, with
// the neighbours whose difference quotients need it, and dropped.
void Commit(int n, const GridIndex& g, const LagrangianPoint& c, double t_from) {
  FTLEPoint& p = Point(g.i, g.j, g.k);
  if (c.LeftDomain == 0 || Int_Extrapolate == 1) {
    auto& to =
        FTLE_NewArray[static_cast<size_t>(g.i)][static_cast<size_t>(g.j)][static_cast<size_t>(g.k)];
    for (int r = 0; r < 3; ++r) {
      to[static_cast<size_t>(r)] = c.X[r];
      p.pt.V[r] = c.V[r];
    }
    if (Int_Extrapolate == 1) p.pt.LeftDomain = c.LeftDomain;
    if (Data_MeshType == 1) p.pt.Element_Index = c.Element_Index;
  } else {
    EvaluateAroundExit(n, g.i, g.j, g.k, t_from, c.LeftDomainTime);
    p.pt.LeftDomain = 1;
  }
}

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

// Advances every point of slide n that still moves from t_from to t_to;
// positions stay at t_from in the grid until UpdateFTLEPositions.
//
// A point's advection depends on its own record alone, so the copies are
// advanced on all threads, a few at a time in lock-step. Committing them is
// order-dependent only near an exit: the exit evaluation of a point reads
// its neighbours' velocities, elements and exit flags as the sweep has left
// them, and marks its neighbours' values. Those points are committed here in
// grid order, as one thread would; all others touch their own records only
// and are committed on all threads.
int SweepSlide(int n, double t_from, double t_to) {
  const bool extrapolate = Int_Extrapolate == 1;
  const int64_t count = GridCount();
  const size_t room = static_cast<size_t>(std::min(count, kSweepBlock));
  std::vector<LagrangianPoint> moved;
  std::vector<char> moves, near;
  ResizeOrDie(moved, room, "Malloc failed for the FTLE sweep");
  ResizeOrDie(moves, room, "Malloc failed for the FTLE sweep");
  ResizeOrDie(near, room, "Malloc failed for the FTLE sweep");
  int integrated = 0;
  for (int64_t first = 0; first < count; first += kSweepBlock) {
    const int64_t size = std::min(kSweepBlock, count - first);
    const int64_t groups = (size + kAdvectBatch - 1) / kAdvectBatch;
    const std::vector<ItemBytes> out = {{moved.data(), kAdvectBatch * sizeof(LagrangianPoint),
                                         static_cast<size_t>(size) * sizeof(LagrangianPoint)},
                                        {moves.data(), kAdvectBatch, static_cast<size_t>(size)}};
    const ParallelOutcome o = ParallelForShared(groups, out, [&](int64_t group) {
      LagrangianPoint* batch[kAdvectBatch] = {};
      int in = 0;
      const int64_t end = std::min(size, (group + 1) * kAdvectBatch);
      for (int64_t b = group * kAdvectBatch; b < end; ++b) {
        const GridIndex g = IndexOf(first + b);
        const LagrangianPoint& pt = Point(g.i, g.j, g.k).pt;
        moves[static_cast<size_t>(b)] = Moves(pt);
        if (!moves[static_cast<size_t>(b)]) continue;
        moved[static_cast<size_t>(b)] = SweepCopy(pt);
        batch[in++] = &moved[static_cast<size_t>(b)];
      }
      AdvectBatch(batch, in, t_from, t_to);
    });
    const int64_t done = std::min(size, o.failedItem * kAdvectBatch);

    bool exits = false;
    std::fill(near.begin(), near.end(), 0);
    for (int64_t b = 0; b < done; ++b) {
      if (!moves[static_cast<size_t>(b)]) continue;
      ++integrated;
      if (moved[static_cast<size_t>(b)].LeftDomain != 0 && !extrapolate) {
        exits = true;
        MarkNearExit(IndexOf(first + b), first, size, near);
      }
    }
    const ParallelOutcome c = ParallelFor(done, [&](int64_t b) {
      if (moves[static_cast<size_t>(b)] && !near[static_cast<size_t>(b)])
        Commit(n, IndexOf(first + b), moved[static_cast<size_t>(b)], t_from);
    });
    if (c.failed) RaiseFailure(c);  // a commit away from an exit cannot fail
    if (exits)
      for (int64_t b = 0; b < done; ++b)
        if (moves[static_cast<size_t>(b)] && near[static_cast<size_t>(b)])
          Commit(n, IndexOf(first + b), moved[static_cast<size_t>(b)], t_from);

    if (o.failed) {
      // The failing group again, one point after the other, as one thread
      // advances them: the first of them to fail ends the run with its
      // message, the ones before it committed.
      for (int64_t b = done; b < std::min(size, done + kAdvectBatch); ++b) {
        const GridIndex g = IndexOf(first + b);
        const LagrangianPoint& pt = Point(g.i, g.j, g.k).pt;
        if (!Moves(pt)) continue;
        LagrangianPoint copy = SweepCopy(pt);
        Advect(copy, t_from, t_to);
        ++integrated;
        Commit(n, g, copy, t_from);
      }
      RaiseFailure(o);
    }
  }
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
    ResizeOrDie(FTLE_SlideImages, static_cast<size_t>(Output_TRes), "Malloc failed for FTLE");
    // With one slide the first to start takes the grid as built: no copy.
    if (Output_TRes > 1 && !TryGrow([] { FTLE_InitialImage = FTLE_MeshPt; }))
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

const std::vector<std::vector<FTLERow>>& FTLESlideImage(int n) {
  if (FTLE_GridSlide == n && FTLE_GridSaved) return FTLE_MeshPt;
  return FTLE_SlideImages[static_cast<size_t>(n)];
}

void RestoreFTLESlideImages(const std::vector<const char*>& images) {
  const CartMesh& m = FTLE_CartMesh;
  const size_t row = static_cast<size_t>(m.ZRes) * sizeof(FTLEPoint);
  int first = -1;
  for (size_t n = 0; n < images.size(); ++n) {
    if (images[n] == nullptr) continue;
    auto& image = FTLE_SlideImages[n];
    if (!TryGrow([&] { image = FTLE_MeshPt; })) FatalError("Malloc failed for FTLE");
    const char* from = images[n];
    for (auto& plane : image)
      for (FTLERow& points : plane) {
        std::memcpy(static_cast<void*>(points.data()), from, row);
        from += row;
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

void KeepSavedSlide() {
  if (!FTLE_SlidesInMemory || FTLE_GridSlide < 0 || !FTLE_GridSaved) return;
  auto& image = FTLE_SlideImages[static_cast<size_t>(FTLE_GridSlide)];
  if (!TryGrow([&] { image = FTLE_MeshPt; })) FatalError("Malloc failed for FTLE");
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
    // Slides change places with the grid by swapping storage: no copy. The
    // storage a slide's image leaves behind while the grid holds the slide
    // means nothing; it is overwritten when the grid moves on.
    if (FTLE_GridSlide >= 0 && FTLE_GridSaved)
      FTLE_MeshPt.swap(FTLE_SlideImages[static_cast<size_t>(FTLE_GridSlide)]);
    auto& image = FTLE_SlideImages[static_cast<size_t>(n)];
    if (image.empty()) {
      // Not started: it begins as the grid was built.
      if (!TryGrow([] { FTLE_MeshPt = FTLE_InitialImage; })) FatalError("Malloc failed for FTLE");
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
  for (size_t i = 0; i < FTLE_MeshPt.size(); ++i)
    for (size_t j = 0; j < FTLE_MeshPt[i].size(); ++j) {
      FTLERow& row = FTLE_MeshPt[i][j];
      if (std::fread(row.data(), sizeof(FTLEPoint), row.size(), f.get()) != row.size())
        FatalError("Could not completely read FTLE_MeshPt[%d][%d] from %s", static_cast<int>(i),
                   static_cast<int>(j), path.c_str());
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

void UpdateFTLEPositions() {
  // The points the sweep stored a position for: those still moving. Each
  // point's own record only, so on all threads.
  const ParallelOutcome o = ParallelFor(GridCount(), [](int64_t q) {
    const GridIndex g = IndexOf(q);
    LagrangianPoint& pt = Point(g.i, g.j, g.k).pt;
    if (!Moves(pt)) return;
    const auto& to =
        FTLE_NewArray[static_cast<size_t>(g.i)][static_cast<size_t>(g.j)][static_cast<size_t>(g.k)];
    for (size_t r = 0; r < 3; ++r) pt.X[r] = to[r];
  });
  if (o.failed) RaiseFailure(o);
}

void AdvanceFTLESlides(int frame) {
  const double tmin = Data_LoadedTMin;
  const double tmax = Data_LoadedTMax;
  const int dir = Int_TimeDirection;
  for (int n = 0; n < Output_TRes; ++n) {
    Launch& s = FTLE_Launches[static_cast<size_t>(n)];
    if (s.Status == 2) continue;
    if (s.Status == 0 && !(tmin - TINY <= s.StartTime && s.StartTime <= tmax + TINY)) continue;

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
    Run_PointsAdvanced += integrated;
    UpdateFTLEPositions();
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
      OutputFTLE(n, length);
    }
  }
}
