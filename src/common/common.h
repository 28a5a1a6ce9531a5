// common.h: the records both programs share, the one way they fail, and the
// small file and array helpers every reader and writer goes through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

// The one tolerance of the system: positivity checks, time comparisons with
// interval ends, domain bounds, element tests, and the inertial radius limit.
inline constexpr double TINY = 1e-10;

// One point followed through the flow; also the 80-byte record of the grid,
// slide, seed and launch files, so its layout is fixed.
struct LagrangianPoint {
  double X[3];
  double V[3];
  int32_t Element_Index;
  int32_t AuxElement_Index;
  int32_t LeftDomain;
  int32_t Padding;  // carried through files as it stands
  double LeftDomainTime;
  double Scalar;
};
static_assert(sizeof(LagrangianPoint) == 80, "LagrangianPoint is a file record");

// A Cartesian grid. In memory only; its file form is the 60-byte descriptor.
struct CartMesh {
  double XMin, XMax;
  int32_t XRes;
  double XDelta;
  double YMin, YMax;
  int32_t YRes;
  double YDelta;
  double ZMin, ZMax;
  int32_t ZRes;
  double ZDelta;
};

struct MeshBounds {
  double XMin, XMax, YMin, YMax, ZMin, ZMax;
};

// One FTLE slide or tracer launch.
struct Launch {
  double StartTime;
  double EndTime;
  int32_t Status;  // 0 not started, 1 started, 2 complete
};

// Prints the banner and the message on standard error and ends the process
// with status 1. The message knows only %d (int), %f (double) and %s (text);
// any other letter after % is printed alone.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the process with status 1 once the message is out. It sits alone in
// its own file so that the fuzz harnesses can link one that throws instead:
// there, one input's failure must not end the whole fuzzing run.
[[noreturn]] void FatalExit();

// Arrays of the two velocity frame slots: every row and pointer table is its
// own zero-filled allocation.
double** Calloc2D(int dim1, int dim2);
double**** Calloc4D(int dim1, int dim2, int dim3, int dim4);
void Free4D(double**** array, int dim1, int dim2, int dim3);

// Gives a vector n fresh elements, or ends the run with the message (the
// array's own "Malloc failed for ..." line) when the memory is not there,
// rather than with an exception nobody catches.
template <typename T>
void ResizeOrDie(std::vector<T>& v, size_t n, const std::string& message) {
  try {
    v.assign(n, T{});
  } catch (const std::bad_alloc&) {
    FatalError("%s", message.c_str());
  } catch (const std::length_error&) {
    FatalError("%s", message.c_str());
  }
}

// ---- Files ------------------------------------------------------------------

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file; returns an empty holder on failure so the caller can report
// the failure in its own words.
File OpenFile(const std::string& path, const char* mode);

// Flushes and closes a file that was written, so that a full disk, which
// often shows only here, is reported. Returns false on any failure.
[[nodiscard]] bool FinishFile(File& file);

// Bytes left between the current position and the end of a seekable file,
// or -1 when that cannot be told.
int64_t BytesLeft(std::FILE* f);

// True when the file still holds count records of size bytes each. A count
// read from an untrusted file is checked with this before anything is
// allocated for it; negative counts never fit.
bool FileHolds(std::FILE* f, int64_t count, int64_t size);

// Reads one little-endian value; false on a short read.
bool ReadInt32(std::FILE* f, int32_t& value);
bool ReadDouble(std::FILE* f, double& value);

// A double becomes an int only through here: false when the value is not a
// number or does not fit in 32 bits, so a cast never overflows.
[[nodiscard]] bool DoubleToInt(double value, int& out);

// printf into a std::string, for file names and messages built from parts.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
