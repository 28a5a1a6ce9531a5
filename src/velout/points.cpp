// The output points: a generated grid or a point file, tested against the
// velocity domain and placed in the elements of an unstructured mesh.
#include <cstdint>
#include <cstdio>
#include <new>

#include "control/control.h"
#include "velocity/velocity.h"
#include "velout/velout.h"

namespace {

LagrangianPoint NewPoint(double x, double y, double z) {
  LagrangianPoint pt{};
  pt.X[0] = x;
  pt.X[1] = y;
  pt.X[2] = z;
  pt.Element_Index = -1;
  return pt;
}

// The output times run from Output_TStart in the direction of integration.
void SetOutputTimes(const char* flagsFailure) {
  const size_t n = Output_TRes > 0 ? static_cast<size_t>(Output_TRes) : 0;
  ResizeOrDie(VelOut_OutputTime, n, "Malloc failed for VelOut_OutputTime");
  ResizeOrDie(VelOut_Complete, n, flagsFailure);
  for (size_t k = 0; k < n; ++k) {
    const int d = static_cast<int>(k) * Int_TimeDirection;
    VelOut_OutputTime[k] = Output_TStart + static_cast<double>(d) * Output_TDelta;
  }
}

// Read-in points have no grid to sweep: each search starts from the element
// of the point before it in the file, with the global search to find the
// first one and, when asked for, to catch what the walk misses.
GridLocation LocateReadInPoints() {
  GridLocation found{0, 0};
  int last = -1;
  for (LagrangianPoint& pt : VelOut_Mesh) {
    pt.LeftDomain = TestOutsideDomain(pt);
    if (pt.LeftDomain) continue;
    if (Data_MeshType != 1) {
      ++found.located;
      continue;
    }
    int e;
    if (found.located == 0) {
      e = Get_Element_Global_Search(pt);
    } else {
      e = Get_Element_Local_Search(pt, last);
      if (e < 0 && LocalSearchChecking == 1) {
        e = Get_Element_Global_Search(pt);
        if (e >= 0) ++found.caught;
      }
    }
    if (e >= 0) {
      pt.Element_Index = e;
      last = e;
      ++found.located;
    } else {
      pt.LeftDomain = 1;
      pt.Element_Index = -1;
    }
  }
  return found;
}

// A text file of n bytes holds at most (n + 1) / 2 numbers, each at least one
// character with one separator between two. Room is reserved for no more
// points than that, so a count the file cannot back costs no memory; the
// read then stops at the first point that is missing.
void ReservePoints(std::FILE* in, int count, int numbersPerPoint) {
  int64_t room = count;
  const int64_t left = BytesLeft(in);
  if (left >= 0) {
    const int64_t most = (left + 1) / (2 * numbersPerPoint);
    if (most < room) room = most;
  } else {
    room = 0;  // not seekable: grow as points arrive
  }
  VelOut_Mesh.clear();
  ReserveOrDie(VelOut_Mesh, static_cast<size_t>(room), "Malloc failed for VelOut_Mesh");
}

void AddPoint(const LagrangianPoint& pt) {
  PushBackOrDie(VelOut_Mesh, pt, "Malloc failed for VelOut_Mesh");
}

}  // namespace

bool ReadTextLine(std::FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::getc(f)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  return any;
}

void GenerateVelOutMesh() {
  std::printf("\nGenerating velocity output mesh...\n");
  std::fflush(stdout);

  CartMesh& m = VelOut_CartMesh;
  m.XDelta = (m.XRes == 1) ? 0.0 : (m.XMax - m.XMin) / (m.XRes - 1.0);
  m.YDelta = (m.YRes == 1) ? 0.0 : (m.YMax - m.YMin) / (m.YRes - 1.0);
  if (m.ZRes == 1) {
    m.ZDelta = 0.0;
  } else if (Dimensions == 3) {
    m.ZDelta = (m.ZMax - m.ZMin) / (m.ZRes - 1.0);
  } else {
    std::fprintf(stderr,
                 "Warning: VelOut_CartMesh.ZRes being set to 1 since velocity data is 2D\n");
    m.ZRes = 1;
    m.ZDelta = 0.0;
  }

  const int64_t count = static_cast<int64_t>(m.XRes) * m.YRes * m.ZRes;
  if (m.XRes < 1 || m.YRes < 1 || m.ZRes < 1 || count > INT32_MAX)
    FatalError("Malloc failed for VelOut_Mesh");
  VelOut_NumPts = static_cast<int>(count);
  ResizeOrDie(VelOut_Mesh, static_cast<size_t>(count), "Malloc failed for VelOut_Mesh");

  // x fastest, z slowest: the order of the output files and of the grid
  // file's node data.
  auto at = [&](int i, int j, int k) -> LagrangianPoint& {
    const size_t n = (static_cast<size_t>(k) * m.YRes + j) * m.XRes + i;
    return VelOut_Mesh[n];
  };
  for (int k = 0; k < m.ZRes; ++k) {
    for (int j = 0; j < m.YRes; ++j) {
      for (int i = 0; i < m.XRes; ++i) {
        LagrangianPoint& pt = at(i, j, k);
        pt = NewPoint(m.XMin + i * m.XDelta, m.YMin + j * m.YDelta, m.ZMin + k * m.ZDelta);
        pt.LeftDomain = TestOutsideDomain(pt);
      }
    }
  }

  GridLocation found{0, 0};
  if (Data_MeshType == 1) {
    found = LocateGridPoints(GridMember::VelOut, m, at);
  } else {
    for (const LagrangianPoint& pt : VelOut_Mesh) {
      if (!pt.LeftDomain) ++found.located;
    }
  }
  PrintLocatedCount(found.located, VelOut_NumPts, found.caught);

  SetOutputTimes("Malloc failed for VelOut_Complete");
  std::printf("OK!\n");
  std::fflush(stdout);
}

void ReadInVelOutMesh() {
  const std::string path = Path_Data + VelOut_InFile;
  File in = OpenFile(path, "r");
  if (!in) FatalError("Could not open file %s", path.c_str());
  NoteInputFile(path);

  int count = 0;
  int converted;
  if (VelOut_InFileFormat == 1) {
    converted = std::fscanf(in.get(), "%d\n", &count);
  } else {
    std::string header;
    for (int n = 0; n < 4; ++n) ReadTextLine(in.get(), header);
    converted = std::fscanf(in.get(), "%*s %d %*s\n", &count);
  }
  if (converted != 1)
    FatalError("Could not read number of velocity output points from %s", path.c_str());
  std::printf("\nReading and initializing data for %d velocity interpolation nodes...", count);
  std::fflush(stdout);
  // A negative count in a point list is unreadable; in a VTK file it asks
  // for an array that cannot be allocated.
  if (count < 0 && VelOut_InFileFormat == 1)
    FatalError("Could not read number of velocity output points from %s", path.c_str());
  if (count < 0) FatalError("Malloc failed for VelOut_Mesh");
  VelOut_NumPts = count;

  if (VelOut_InFileFormat == 1) {
    // The point list of a 2D run has no z.
    ReservePoints(in.get(), count, Dimensions);
    for (int p = 0; p < count; ++p) {
      double x = 0.0, y = 0.0, z = 0.0;
      const bool ok = (Dimensions == 3) ? std::fscanf(in.get(), "%lf %lf %lf\n", &x, &y, &z) == 3
                                        : std::fscanf(in.get(), "%lf %lf\n", &x, &y) == 2;
      if (!ok) FatalError("Failed to read coordinates for point %d from %s", p, path.c_str());
      AddPoint(NewPoint(x, y, z));
    }
  } else {
    ReservePoints(in.get(), count, 3);
    for (int p = 0; p < count; ++p) {
      double x = 0.0, y = 0.0, z = 0.0;
      if (std::fscanf(in.get(), "%lf %lf %lf", &x, &y, &z) != 3)
        FatalError("Failed to read coordinates for point %d", p);
      AddPoint(NewPoint(x, y, z));
    }
  }
  in.reset();

  const GridLocation found = LocateReadInPoints();
  PrintLocatedCount(found.located, VelOut_NumPts, found.caught);
  SetOutputTimes("Calloc failed for VelOut_Complete");
}
