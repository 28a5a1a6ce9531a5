// ftle.h: the FTLE grid, its slides, the evaluation and the result files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/common.h"

// ---- Grid ---------------------------------------------------------------------------

// One grid point. Its memory image is also its record in the grid file and
// in the slide files, so the layout is fixed.
struct FTLEPoint {
  LagrangianPoint pt;  // the grid particle
  int32_t HaveFTLE;    // 1: the two values are final and written as they stand
  int32_t Padding;     // carried through files as it stands
  double FTLEwT;       // exponent divided by the integration time
  double FTLEwoT;      // exponent not divided
};
static_assert(sizeof(FTLEPoint) == 104, "FTLEPoint is a file record");
static_assert(offsetof(FTLEPoint, HaveFTLE) == 80 && offsetof(FTLEPoint, FTLEwT) == 88 &&
                  offsetof(FTLEPoint, FTLEwoT) == 96,
              "FTLEPoint fields sit where the files have them");

// The grid's points in one block, x fastest, then y, then z: the order the
// sweeps and the result files visit them, so that a sweep reads memory in
// the order it lies. The grid and slide files keep their own order (i
// outer, k inner); WriteFTLERows and the readers turn it around.
class FTLEGrid {
 public:
  // All points zeroed; false when the memory is not there.
  [[nodiscard]] bool Allocate(int xres, int yres, int zres);
  FTLEPoint& operator()(int i, int j, int k) { return points_[Index(i, j, k)]; }
  const FTLEPoint& operator()(int i, int j, int k) const { return points_[Index(i, j, k)]; }
  // Point q in sweep order: q = i + XRes (j + YRes k).
  FTLEPoint& operator[](int64_t q) { return points_[static_cast<size_t>(q)]; }
  const FTLEPoint& operator[](int64_t q) const { return points_[static_cast<size_t>(q)]; }
  int64_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() { *this = FTLEGrid{}; }
  void swap(FTLEGrid& other) noexcept {
    points_.swap(other.points_);
    std::swap(count_, other.count_);
    std::swap(xres_, other.xres_);
    std::swap(yres_, other.yres_);
    std::swap(zres_, other.zres_);
    std::swap(xy_, other.xy_);
  }
  // Becomes a copy of other, copied on all threads; false when the memory
  // is not there.
  [[nodiscard]] bool CopyFrom(const FTLEGrid& other);
  // Copies the points of file records [first, first + count) to `to`, and
  // back; a record is (i, j, k) with k fastest, then j, then i.
  void ToFileOrder(int64_t first, int64_t count, FTLEPoint* to) const;
  void FromFileOrder(int64_t first, int64_t count, const FTLEPoint* from);

 private:
  // move(r, index in points_) for records [first, first + count).
  template <class Move>
  void WalkFileOrder(int64_t first, int64_t count, const Move& move) const;
  size_t Index(int i, int j, int k) const { return static_cast<size_t>(i + xres_ * j + xy_ * k); }
  // Storage that is first written on all threads, so that its pages are
  // taken by all of them (one thread alone spends most of the time in page
  // faults): it comes uninitialised and is filled by Allocate or CopyFrom.
  [[nodiscard]] bool Reserve(int64_t count);
  std::unique_ptr<FTLEPoint[]> points_;
  int64_t count_ = 0;
  int64_t xres_ = 0, yres_ = 0, zres_ = 0, xy_ = 0;
};

extern FTLEGrid FTLE_MeshPt;  // the grid
// Positions reached at the end of the interval being integrated, in sweep
// order.
extern std::vector<std::array<double, 3>> FTLE_NewArray;
extern std::vector<Launch> FTLE_Launches;  // one per slide
extern int FTLE_NumOutput;                 // fields written so far (variation mode)
// Path and name stem of the slide files; set up with the schedule.
extern std::string FTLE_SlideFilePrefix;
// The slides kept in memory (see FTLE_SlidesInMemory); slides.cpp only.
extern FTLEGrid FTLE_InitialImage;
extern std::vector<FTLEGrid> FTLE_SlideImages;
extern int FTLE_GridSlide;
extern bool FTLE_GridSaved;

// Every global of the FTLE subsystem back to its state before a run.
void ResetFTLE();

// Generates the grid from FTLE_CartMesh (and writes the grid file) or reads
// it back from the grid file, as FTLE_GenerateMesh says.
void BuildFTLEGrid();
// Writes the whole grid in file order; false when it was not completely
// written.
bool WriteFTLERows(std::FILE* f);
// Reads the grid's records from f in file order; the number read whole.
int64_t ReadFTLERecords(std::FILE* f);
// Marks a point as outside the domain: never integrated, written as -1, and
// its neighbours keep the value they hold.
void MarkFTLEPointOutside(int i, int j, int k);

// ---- Slides -------------------------------------------------------------------------

// The slides are kept in memory while (slides + 1) grid images fit in
// FTLE_SlideMemoryBudget bytes; otherwise each lives in its slide file
// between the intervals it is advanced through. The driver sets the budget
// before set-up; 0 (the reset value) keeps them in files.
extern int64_t FTLE_SlideMemoryBudget;
extern bool FTLE_SlidesInMemory;  // decided by InitializeFTLEArray
// The points a sweep advances before it commits them (the copies in flight):
// the driver may set it before the frame loop; 0 (the reset value) is the
// default.
inline constexpr int64_t kDefaultSweepBlock = int64_t{1} << 16;
extern int64_t FTLE_SweepBlock;

// Builds the grid (generated or read back), the slide schedule and, for
// slides kept in files, one slide file per slide. Called once before the
// frame loop.
void InitializeFTLEArray();
// For a resumed run, in place of InitializeFTLEArray: the grid and schedule
// as it builds them, the slides kept in memory or in files as the
// interrupted run kept them, with the statuses its checkpoint recorded. The
// files of the slides not yet started are written; the slides that have
// moved come back from the checkpoint: RestoreFTLESlideImages in memory,
// their files otherwise.
void ResumeFTLEArray(bool inMemory, const std::vector<int32_t>& status);
// Slides kept in memory: the image of slide n (started), as SaveFTLESlide
// left it; and the images of the started slides put back, each in the
// slide-file layout (images[n] null for a slide that has none).
const FTLEGrid& FTLESlideImage(int n);
void RestoreFTLESlideImages(const std::vector<const char*>& images);
// Advances every slide whose window overlaps the loaded interval; frame is
// the index of the current frame of the loop.
void AdvanceFTLESlides(int frame);
// Put slide n in the grid, and keep the grid as slide n; in memory both
// copy only what must be copied.
void LoadFTLESlide(int n);
void SaveFTLESlide(int n);
// The grid is about to change after SaveFTLESlide (its values are computed
// for the results): in memory, the saved slide is copied out first.
void KeepSavedSlide();
// The sweep's working storage back to the system.
void FreeFTLESweep();
// Deletes slide n's file, if the slides are kept in files.
void DeleteFTLESlideFile(int n);
// The slide file of slide n. When the data and output folders are the same
// folder the slide files take a name of their own, so that no result file
// replaces a slide still in use (or is deleted in its place).
std::string FTLESlideFileName(int n);

// ---- Evaluation (per point, no allocation, no I/O; the exit form advects copies) -------

// Exponents of point (i, j, k) from the positions held in the grid.
void ComputeFTLE(int i, int j, int k, double T);
// Exponents of point (i, j, k) once it or a point next to it left the domain
// at t_exit while slide s was integrated from t_from: taken at the first exit,
// in the direction of integration, among the point and its neighbours, all
// advected on copies.
void ComputeExitFTLE(int s, int i, int j, int k, double t_from, double t_exit);
// Largest eigenvalue of a symmetric 3 x 3 matrix; C is overwritten.
double MaxEigenvalue(double C[3][3]);
// C = F^T F, summed row by row from 0.
void CauchyGreenTensor(const double F[3][3], double C[3][3]);
// The exponents from the largest eigenvalue and the integration length.
void ApplyExponentRule(double lambda, double T, double& wT, double& woT);

// ---- Output -------------------------------------------------------------------------

// Writes the field of slide n, with the integration length T, into the
// output folder (the settings summary and grid description with the first).
void OutputFTLE(int n, double T);
void FreeFTLEArrays();
