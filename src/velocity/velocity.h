// velocity.h: what the rest of the program may know about the flow and the
// mesh it is given on: the mesh tables, the two frames in memory, the wall
// data, element location and interpolation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/common.h"

// ---- Mesh (read-only after LoadMeshData) -----------------------------------------

struct MeshElement {
  int32_t Nodes[4];      // corners; a triangle uses the first three
  int32_t Neighbors[4];  // across the face opposite each corner, -1 on the wall
};

extern CartMesh Vel_CartMesh;                          // Cartesian velocity grid
extern int Vel_MeshNumNodes;                           // nodes of the unstructured mesh
extern std::vector<double> Vel_MeshNodeArray;          // x, y, z of node n at 3n
extern int Vel_MeshNumElements;                        // elements of the unstructured mesh
extern std::vector<MeshElement> Vel_MeshElementArray;  // by element number

// ---- Wall data ------------------------------------------------------------------------

extern int Vel_SurfaceMeshNumNodes;                       // wall nodes with a normal
extern std::vector<int32_t> Vel_SurfaceMeshNodeIDs;       // their node numbers
extern std::vector<double> Vel_SurfaceMeshInwardNormals;  // normal of wall node m at 3m
extern std::vector<int32_t> Vel_MeshElementFlagArray;     // nonzero: boundary element

// ---- The two frames in memory ------------------------------------------------------------
// Each slot is one contiguous block in the file's layout: u, v, w of node n
// at 3n, 3n+1, 3n+2 (Cartesian nodes x fastest, then y, then z). Slot 0 holds
// the frame at Data_LoadedTMin, slot 1 the one at Data_LoadedTMax. A load
// swaps the slots' storage and reads the new frame into the receiving slot.

// A slot's memory is its own, or, in a run shared among processes, memory
// every process of a machine reads (one copy of a frame a machine instead of
// one a process); either way it is read through data(), so interpolation
// sees a plain block of doubles.
class FrameSlot {
 public:
  FrameSlot() = default;
  // A move swaps: what is moved from holds what was moved onto.
  FrameSlot(FrameSlot&& other) noexcept { swap(other); }
  FrameSlot& operator=(FrameSlot&& other) noexcept {
    swap(other);
    return *this;
  }
  FrameSlot(const FrameSlot&) = delete;
  FrameSlot& operator=(const FrameSlot&) = delete;
  // A copy of values, in memory of the slot's own.
  FrameSlot& operator=(const std::vector<double>& values) {
    Reserve(values.size());
    std::copy(values.begin(), values.end(), data_);
    return *this;
  }

  double* data() { return data_; }
  const double* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  double& operator[](size_t i) { return data_[i]; }
  const double& operator[](size_t i) const { return data_[i]; }
  double* begin() { return data_; }
  double* end() { return data_ + size_; }
  const double* begin() const { return data_; }
  const double* end() const { return data_ + size_; }
  // Of the slot's own memory.
  size_t capacity() const { return ownSize_; }

  // n values in memory of the slot's own, as they come: for a slot that is
  // written whole before it is read (may throw std::bad_alloc).
  void Reserve(size_t n) {
    if (n != ownSize_) {
      release();
      own_ = std::make_unique_for_overwrite<double[]>(n);
      ownSize_ = n;
    }
    data_ = own_.get();
    size_ = n;
  }
  // n values in memory of the slot's own (may throw std::bad_alloc).
  void assign(size_t n, double value) {
    Reserve(n);
    std::fill_n(data_, n, value);
  }
  void clear() {
    data_ = own_.get();
    size_ = 0;
  }
  // The slot's own memory given back.
  void release() {
    own_.reset();
    ownSize_ = 0;
    data_ = nullptr;
    size_ = 0;
  }
  // n values at memory someone else holds (and frees); the slot's own is
  // given back.
  void attach(double* values, size_t n) {
    release();
    data_ = values;
    size_ = n;
  }
  void swap(FrameSlot& other) noexcept {
    own_.swap(other.own_);
    std::swap(ownSize_, other.ownSize_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }
  friend void swap(FrameSlot& a, FrameSlot& b) noexcept { a.swap(b); }

 private:
  std::unique_ptr<double[]> own_;
  size_t ownSize_ = 0;
  double* data_ = nullptr;
  size_t size_ = 0;
};

extern FrameSlot CartVelArray[2];      // Cartesian frames
extern FrameSlot UnstructVelArray[2];  // unstructured frames
extern bool Vel_SlotsAllocated;        // both slots of the mesh type allocated
// Read the frame of the next pass while the current one is advected (a
// third slot of memory). Set by the driver before set-up; off after a reset.
extern bool Vel_ReadAhead;

// Every global of the velocity subsystem back to its state before a run:
// for a new run in the same process (tests, fuzzing).
void ResetVelocityData();

void LoadMeshData();
void LoadCartesianMesh();
void LoadUnstructuredMesh();
void LoadSurfaceNormals();
void LoadBoundaryFlags();
void AllocateVelocityData();
void LoadVelocity_Cartesian(int frame);
void LoadVelocity_Unstructured(int frame);
void FreeVelocityData();
// What FreeVelocityData does, with the memory given back on a thread of its
// own while the run goes on: for when no frame is read again, and the run
// has results to write.
void ReleaseFramesInBackground();

// The frame window as the run moves it, between intervals only: set-up loads
// Data_FirstFrame (a resumed run the frame it goes on from); each pass loads
// the next frame in the direction of integration and sets Data_LoadedTMin and
// Data_LoadedTMax to the pair's span, which it prints. These routines are the
// only writers of the window and its span while a run goes on.
void LoadFirstFrame();
void LoadNextFrame(int frame);
// What LoadFirstFrame does for Data_FirstFrame, for another frame: a resumed
// run starts from the frame its checkpoint's last interval ended on.
void LoadFrameToStartFrom(int frame);
// The span of the pair loaded by the pass from `frame`.
struct FrameSpan {
  double tmin, tmax;
};
FrameSpan FramePairSpan(int frame);

// ---- Element location ---------------------------------------------------------------------

int Get_Element_Global_Search(const LagrangianPoint& pt);
int Get_Element_Local_Search(const LagrangianPoint& pt, int start);

// ---- Interpolation (hot path: no allocation, no I/O, no hidden state) -------------------------

void GetVelocity(double t, LagrangianPoint& pt, double out[3]);
void GetVelocity_Cartesian(double t, LagrangianPoint& pt, double out[3]);
void GetVelocity_Unstructured(double t, LagrangianPoint& pt, double out[3]);
int TestOutsideCartesianDomain(const LagrangianPoint& pt);
int TestOutsideDomain(const LagrangianPoint& pt);

// ---- Seeded location of generated grids -----------------------------------------------------

// The three grids that place their points in the mesh; they differ in sweep
// order, messages, progress figures, restarts and how a miss is marked.
enum class GridMember { FTLE, Tracer, VelOut };

struct GridLocation {
  int located;  // points given an element
  int caught;   // of those, found only by the global fallback search
};

// Locates every in-bounds point of a member's grid. point(i, j, k) gives the
// member's record at grid indices (i, j, k); the member has already set X
// and marked out-of-bounds points (LeftDomain 1), which are skipped. A point
// that is not located gets LeftDomain = 1, and LeftDomainTime = -1 (FTLE,
// tracer) and Element_Index = -1 (tracer, velocity output); the FTLE grid
// completes its own marking from LeftDomain. For unstructured data only.
GridLocation LocateGridPoints(GridMember member, const CartMesh& grid,
                              const std::function<LagrangianPoint&(int i, int j, int k)>& point);

// The count line every member prints after placing its points: located of
// total, and, with LocalSearchChecking 1, how many only the global search
// found. Flushed.
void PrintLocatedCount(int located, int total, int caught);
