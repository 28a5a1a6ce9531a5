// The FTLE grid: generated from the settings or read back from the grid file.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/parallel.h"
#include "control/control.h"
#include "ftle/ftle.h"
#include "velocity/velocity.h"

namespace {

std::string GridFilePath() {
  return Path_Data + FTLE_ICFile;
}

// The grid's storage, with the array named as the caller's messages name it.
void AllocateGrid(const char* name) {
  const CartMesh& m = FTLE_CartMesh;
  if (!FTLE_MeshPt.Allocate(m.XRes, m.YRes, m.ZRes)) FatalError("Malloc failed for %s", name);
}

FTLEPoint& Point(int i, int j, int k) {
  return FTLE_MeshPt(i, j, k);
}

// What marking a point outside does to the point itself; its neighbours
// get their values as final too (MarkFTLEPointOutside).
void MarkOutside(FTLEPoint& p) {
  p.pt.LeftDomain = 1;
  p.pt.LeftDomainTime = -1;
  p.FTLEwT = -1;
  p.FTLEwoT = -1;
  p.HaveFTLE = 1;
}

// File records pass through a buffer a block at a time, turned from the
// grid's order to the file's on all threads: one at a time, every record
// of a block would be a cache miss of its own.
constexpr int64_t kRecordsAtOnce = 1 << 15;
constexpr int64_t kRecordsPerItem = 512;
// Points cleared or copied by one item of the work.
constexpr int64_t kPointsAtOnce = 8192;

// Left as it comes: every record is written before it is read, and its
// pages are then taken by the threads that turn the records.
std::unique_ptr<FTLEPoint[]> RecordBuffer() {
  std::unique_ptr<FTLEPoint[]> buffer;
  if (!TryGrow([&] {
        buffer = std::make_unique_for_overwrite<FTLEPoint[]>(
            static_cast<size_t>(std::min(kRecordsAtOnce, FTLE_MeshPt.size())));
      }))
    FatalError("Malloc failed for FTLE");
  return buffer;
}

void GenerateGrid() {
  const CartMesh& m = FTLE_CartMesh;
  std::printf("\nGenerating FTLE mesh...\n");
  std::fflush(stdout);
  AllocateGrid("FTLE");

  // A point is set and tested on its own, so both passes go on all threads,
  // in the order the grid lies in memory. The mark a point outside leaves
  // on its neighbours is taken by each neighbour in the second pass, once
  // every point has been tested.
  const int64_t xres = m.XRes, xy = xres * m.YRes, count = FTLE_MeshPt.size();
  std::atomic<int64_t> inside{0};
  ParallelForPieces(count, kPointsAtOnce, [&](int64_t first, int64_t n) {
    int64_t within = 0;
    for (int64_t q = first; q < first + n; ++q) {
      FTLEPoint& p = FTLE_MeshPt[q];
      p.pt.X[0] = static_cast<double>(q % xres) * m.XDelta + m.XMin;
      p.pt.X[1] = static_cast<double>(q / xres % m.YRes) * m.YDelta + m.YMin;
      p.pt.X[2] = static_cast<double>(q / xy) * m.ZDelta + m.ZMin;
      p.FTLEwT = 0;
      p.FTLEwoT = 0;
      p.HaveFTLE = 0;
      p.pt.LeftDomain = 0;
      p.pt.LeftDomainTime = 0;
      p.pt.Element_Index = -1;  // no element until one is found
      if (TestOutsideDomain(p.pt)) {
        MarkOutside(p);
      } else {
        ++within;
      }
    }
    inside.fetch_add(within, std::memory_order_relaxed);
  });
  ParallelForPieces(count, kPointsAtOnce, [&](int64_t first, int64_t n) {
    for (int64_t q = first; q < first + n; ++q) {
      const int64_t i = q % xres, j = q / xres % m.YRes, k = q / xy;
      const auto outside = [&](int64_t r) { return FTLE_MeshPt[r].pt.LeftDomain != 0; };
      if ((i > 0 && outside(q - 1)) || (i < m.XRes - 1 && outside(q + 1)) ||
          (j > 0 && outside(q - xres)) || (j < m.YRes - 1 && outside(q + xres)) ||
          (k > 0 && outside(q - xy)) || (k < m.ZRes - 1 && outside(q + xy)))
        FTLE_MeshPt[q].HaveFTLE = 1;
    }
  });
  int located = static_cast<int>(inside.load(std::memory_order_relaxed));

  int caught = 0;
  if (Data_MeshType == 1) {
    // The points that passed the bounds are the ones to locate; one the
    // search does not reach keeps element -1, whatever else the search
    // records in it, so the misses are found afterwards.
    std::vector<char> inBounds;
    for (int i = 0; i < m.XRes; ++i)
      for (int j = 0; j < m.YRes; ++j)
        for (int k = 0; k < m.ZRes; ++k) inBounds.push_back(Point(i, j, k).pt.LeftDomain == 0);
    const GridLocation found =
        LocateGridPoints(GridMember::FTLE, m,
                         [](int i, int j, int k) -> LagrangianPoint& { return Point(i, j, k).pt; });
    located = found.located;
    caught = found.caught;
    size_t n = 0;
    for (int i = 0; i < m.XRes; ++i)
      for (int j = 0; j < m.YRes; ++j)
        for (int k = 0; k < m.ZRes; ++k, ++n) {
          const LagrangianPoint& pt = Point(i, j, k).pt;
          if (inBounds[n] && (pt.LeftDomain != 0 || pt.Element_Index < 0))
            MarkFTLEPointOutside(i, j, k);
        }
  }

  PrintLocatedCount(located, static_cast<int>(int64_t{m.XRes} * m.YRes * m.ZRes), caught);

  const std::string path = GridFilePath();
  File f = OpenFile(path, "wb");
  if (!f) FatalError("Could not open file %s", path.c_str());
  for (const int32_t res : {m.XRes, m.YRes, m.ZRes})
    if (std::fwrite(&res, sizeof res, 1, f.get()) != 1)
      FatalError("Could not completely write FTLE grid resolution data to %s", path.c_str());
  if (!WriteFTLERows(f.get()) || !FinishFile(f))
    FatalError("Could not completely write FTLE_MeshPt data to %s", path.c_str());
}

// The finite differences need two points along every axis they use, and
// every count derived from the resolution must fit in an int.
bool UsableResolution(const CartMesh& m) {
  const int zMin = (Dimensions == 3) ? 2 : 1;
  if (m.XRes < 2 || m.YRes < 2 || m.ZRes < zMin) return false;
  // Two int32 factors cannot overflow 64 bits, and when they alone pass
  // INT_MAX the third (at least 1) cannot bring the count back.
  const int64_t plane = int64_t{m.XRes} * m.YRes;
  return plane <= INT_MAX && plane * m.ZRes <= INT_MAX;
}

void LoadGrid() {
  std::printf("\nLoading FTLE array data...");
  std::fflush(stdout);
  const std::string path = GridFilePath();
  File f = OpenFile(path, "rb");
  if (!f) {
    std::fprintf(stderr,
                 "Error: Could not open file %s (file must be generated by tarnwell with "
                 "FTLE_GenerateMesh = 0)\n",
                 path.c_str());
    FatalExit();
  }
  NoteInputFile(path);
  CartMesh& m = FTLE_CartMesh;
  if (!ReadInt32(f.get(), m.XRes) || !ReadInt32(f.get(), m.YRes) || !ReadInt32(f.get(), m.ZRes))
    FatalError("Could not completely read FTLE grid resolution from %s", path.c_str());
  if (!UsableResolution(m))
    FatalError("FTLE grid file %s has the unusable resolution %d x %d x %d", path.c_str(), m.XRes,
               m.YRes, m.ZRes);
  if (!FileHolds(f.get(), int64_t{m.XRes} * m.YRes * m.ZRes, sizeof(FTLEPoint)))
    FatalError("Could not completely read FTLE_MeshPt data from %s", path.c_str());

  AllocateGrid("FTLE_MeshPt");
  if (ReadFTLERecords(f.get()) != FTLE_MeshPt.size())
    FatalError("Could not completely read FTLE_MeshPt data from %s", path.c_str());

  // The interpolation trusts the element it is handed, so an element the
  // mesh does not have must not get that far.
  if (Data_MeshType == 1)
    for (int i = 0; i < m.XRes; ++i)
      for (int j = 0; j < m.YRes; ++j)
        for (int k = 0; k < m.ZRes; ++k) {
          const LagrangianPoint& pt = Point(i, j, k).pt;
          if (pt.LeftDomain == 0 &&
              (pt.Element_Index < 0 || pt.Element_Index >= Vel_MeshNumElements))
            FatalError("FTLE_MeshPt[%d][%d][%d] in %s lies in element %d, which is not in the mesh",
                       i, j, k, path.c_str(), pt.Element_Index);
        }
}

}  // namespace

bool WriteFTLERows(std::FILE* f) {
  SettleSharedBytes();
  const std::unique_ptr<FTLEPoint[]> buffer = RecordBuffer();
  const int64_t count = FTLE_MeshPt.size();
  for (int64_t first = 0; first < count; first += kRecordsAtOnce) {
    const int64_t n = std::min(kRecordsAtOnce, count - first);
    ParallelForPieces(n, kRecordsPerItem, [&](int64_t at, int64_t records) {
      FTLE_MeshPt.ToFileOrder(first + at, records, buffer.get() + at);
    });
    if (std::fwrite(buffer.get(), sizeof(FTLEPoint), static_cast<size_t>(n), f) !=
        static_cast<size_t>(n))
      return false;
  }
  return true;
}

int64_t ReadFTLERecords(std::FILE* f) {
  SettleSharedBytes();
  const std::unique_ptr<FTLEPoint[]> buffer = RecordBuffer();
  const int64_t count = FTLE_MeshPt.size();
  for (int64_t first = 0; first < count; first += kRecordsAtOnce) {
    const int64_t n = std::min(kRecordsAtOnce, count - first);
    const int64_t got = static_cast<int64_t>(
        std::fread(buffer.get(), sizeof(FTLEPoint), static_cast<size_t>(n), f));
    ParallelForPieces(got, kRecordsPerItem, [&](int64_t at, int64_t records) {
      FTLE_MeshPt.FromFileOrder(first + at, records, buffer.get() + at);
    });
    if (got != n) return first + got;
  }
  return count;
}

void MarkFTLEPointOutside(int i, int j, int k) {
  MarkOutside(Point(i, j, k));
  const CartMesh& m = FTLE_CartMesh;
  if (i > 0) Point(i - 1, j, k).HaveFTLE = 1;
  if (i < m.XRes - 1) Point(i + 1, j, k).HaveFTLE = 1;
  if (j > 0) Point(i, j - 1, k).HaveFTLE = 1;
  if (j < m.YRes - 1) Point(i, j + 1, k).HaveFTLE = 1;
  if (k > 0) Point(i, j, k - 1).HaveFTLE = 1;
  if (k < m.ZRes - 1) Point(i, j, k + 1).HaveFTLE = 1;
}

void BuildFTLEGrid() {
  if (FTLE_GenerateMesh != 0) {
    GenerateGrid();
  } else {
    LoadGrid();
  }
}

bool FTLEGrid::Reserve(int64_t count) {
  if (count == count_ && points_) return true;
  points_.reset();
  count_ = 0;
  if (!TryGrow([&] {
        points_ = std::make_unique_for_overwrite<FTLEPoint[]>(static_cast<size_t>(count));
      }))
    return false;
  count_ = count;
  return true;
}

bool FTLEGrid::Allocate(int xres, int yres, int zres) {
  const int64_t count = int64_t{xres} * yres * zres;
  if (!Reserve(count)) {
    *this = FTLEGrid{};
    return false;
  }
  xres_ = xres;
  yres_ = yres;
  zres_ = zres;
  xy_ = int64_t{xres} * yres;
  FTLEPoint* points = points_.get();
  ParallelForPieces(count, kPointsAtOnce,
                    [&](int64_t first, int64_t n) { std::fill_n(points + first, n, FTLEPoint{}); });
  return true;
}

bool FTLEGrid::CopyFrom(const FTLEGrid& other) {
  if (!Reserve(other.count_)) return false;
  xres_ = other.xres_;
  yres_ = other.yres_;
  zres_ = other.zres_;
  xy_ = other.xy_;
  const int64_t count = size();
  const FTLEPoint* from = other.points_.get();
  FTLEPoint* to = points_.get();
  ParallelForPieces(count, kPointsAtOnce,
                    [&](int64_t first, int64_t n) { std::copy_n(from + first, n, to + first); });
  return true;
}

template <class Move>
void FTLEGrid::WalkFileOrder(int64_t first, int64_t count, const Move& move) const {
  // Record r is (i, j, k) with r = (i YRes + j) ZRes + k.
  int64_t k = first % zres_, row = first / zres_;
  int64_t j = row % yres_, i = row / yres_;
  for (int64_t r = 0; r < count; ++r) {
    move(r, static_cast<size_t>(i + xres_ * j + xy_ * k));
    if (++k == zres_) {
      k = 0;
      if (++j == yres_) {
        j = 0;
        ++i;
      }
    }
  }
}

void FTLEGrid::ToFileOrder(int64_t first, int64_t count, FTLEPoint* to) const {
  WalkFileOrder(first, count, [&](int64_t r, size_t at) { to[r] = points_[at]; });
}

void FTLEGrid::FromFileOrder(int64_t first, int64_t count, const FTLEPoint* from) {
  WalkFileOrder(first, count, [&](int64_t r, size_t at) { points_[at] = from[r]; });
}
