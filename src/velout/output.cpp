// The velocity output files, and at the first output the files that say
// where the values stand: the grid descriptor, or the point coordinates with
// the cells of the point file.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "common/parallel.h"
#include "control/control.h"
#include "velocity/velocity.h"
#include "velout/velout.h"

namespace {

using Cell = std::array<int32_t, 4>;

template <typename T>
bool Put(std::FILE* f, const T& value) {
  return std::fwrite(&value, sizeof value, 1, f) == 1;
}

std::string OutputPath(const char* suffix) {
  return Format("%s%s%s", Path_Output.c_str(), VelOut_FilePrefix.c_str(), suffix);
}

void WriteGridFile() {
  const std::string path = OutputPath("_Cartesian.bin");
  File out = OpenFile(path, "wb");
  if (!out) FatalError("Could not open file %s", path.c_str());
  const CartMesh& m = VelOut_CartMesh;
  std::FILE* f = out.get();
  const bool ok = Put(f, m.XMin) && Put(f, m.XMax) && Put(f, m.XRes) && Put(f, m.YMin) &&
                  Put(f, m.YMax) && Put(f, m.YRes) && Put(f, m.ZMin) && Put(f, m.ZMax) &&
                  Put(f, m.ZRes);
  if (!ok || !FinishFile(out))
    FatalError("Could not write VelOut_CartMesh data to %s", path.c_str());
  NoteResultFile(path);
}

void WriteCoordinatesFile() {
  const std::string path = OutputPath("_coordinates.bin");
  File out = OpenFile(path, "wb");
  if (!out) FatalError("Could not open file %s", path.c_str());
  const int32_t count = VelOut_NumPts;
  if (!Put(out.get(), count)) FatalError("Could not write VelOut_NumPts to %s", path.c_str());
  for (int p = 0; p < VelOut_NumPts; ++p) {
    const LagrangianPoint& pt = VelOut_Mesh[static_cast<size_t>(p)];
    if (std::fwrite(pt.X, sizeof(double), 3, out.get()) != 3)
      FatalError("Could not completely write VelOut_Mesh[%d].X data to %s", p, path.c_str());
  }
  // What a failed flush lost cannot be told; the last record stands for it.
  if (!FinishFile(out)) {
    if (VelOut_NumPts == 0) FatalError("Could not write VelOut_NumPts to %s", path.c_str());
    FatalError("Could not completely write VelOut_Mesh[%d].X data to %s", VelOut_NumPts - 1,
               path.c_str());
  }
  NoteResultFile(path);
}

// The cells of the point file follow its points in a section of its own,
// found again by the line that opens it.
std::vector<Cell> ReadCells() {
  const std::string path = Path_Data + VelOut_InFile;
  File in = OpenFile(path, "r");
  if (!in) FatalError("Could not open %s", path.c_str());
  std::string line;
  bool found = false;
  while (ReadTextLine(in.get(), line)) {
    if (line.compare(0, 5, "CELLS") == 0) {
      found = true;
      break;
    }
  }
  if (!found) FatalError("Connectivity data not found in %s", path.c_str());

  int count = 0;
  if (std::sscanf(line.c_str(), "%*s %d %*d", &count) != 1)
    FatalError("Could not completely read connectivity data from %s", path.c_str());
  if (count < 0) FatalError("Malloc failed for ConnectivityArray");

  // A cell line holds five numbers, so at least ten characters but for the
  // last line feed: no more cells are reserved than the rest of the file backs.
  int64_t room = count;
  const int64_t left = BytesLeft(in.get());
  if (left < 0) {
    room = 0;
  } else if ((left + 1) / 10 < room) {
    room = (left + 1) / 10;
  }
  std::vector<Cell> cells;
  ReserveOrDie(cells, static_cast<size_t>(room), "Malloc failed for ConnectivityArray");
  for (int c = 0; c < count; ++c) {
    Cell cell{};
    if (std::fscanf(in.get(), "%*d %d %d %d %d\n", &cell[0], &cell[1], &cell[2], &cell[3]) != 4)
      FatalError("Could not completely read connectivity data from %s", path.c_str());
    PushBackOrDie(cells, cell, "Malloc failed for ConnectivityArray");
  }
  return cells;
}

void WriteConnectivityFile(const std::vector<Cell>& cells) {
  const std::string path = OutputPath("_connectivity.bin");
  File out = OpenFile(path, "wb");
  if (!out) FatalError("Could not open %s", path.c_str());
  const int32_t count = static_cast<int32_t>(cells.size());
  if (!Put(out.get(), count)) FatalError("Could not write NumElements to %s", path.c_str());
  for (int32_t c = 0; c < count; ++c) {
    if (std::fwrite(cells[static_cast<size_t>(c)].data(), sizeof(int32_t), 4, out.get()) != 4)
      FatalError("Could not write ConnectivityArray[%d] to %s", c, path.c_str());
  }
  if (!FinishFile(out)) {
    if (count == 0) FatalError("Could not write NumElements to %s", path.c_str());
    FatalError("Could not write ConnectivityArray[%d] to %s", count - 1, path.c_str());
  }
  NoteResultFile(path);
}

void WritePointSet() {
  if (VelOut_GenerateMesh) {
    WriteGridFile();
    return;
  }
  WriteCoordinatesFile();
  if (VelOut_InFileFormat != 3) return;
  if (Dimensions == 2)
    FatalError("The specified VelOut_InFileFormat is not currently supported for 2D analysis");
  WriteConnectivityFile(ReadCells());
}

void WriteVelocityFile(double t, int index) {
  const std::string path =
      Format("%s%s.%d.bin", Path_Output.c_str(), VelOut_FilePrefix.c_str(), index);
  File out = OpenFile(path, "wb");
  if (!out) FatalError("Could not open file %s", path.c_str());
  if (!Put(out.get(), t)) FatalError("Could not write time stamp to %s", path.c_str());
  // Each point's velocity depends on that point alone: they are found on
  // all threads, then written in point order.
  std::vector<double> velocities;
  ResizeOrDie(velocities, 3 * VelOut_Mesh.size(), "Malloc failed for the velocity output");
  // A point's search for its element starts where the last one ended, so
  // the points travel with their velocities.
  const std::vector<ItemBytes> written = {
      {VelOut_Mesh.data(), sizeof(LagrangianPoint), VelOut_Mesh.size() * sizeof(LagrangianPoint)},
      {velocities.data(), 3 * sizeof(double), velocities.size() * sizeof(double)}};
  const ParallelOutcome o =
      ParallelForShared(static_cast<int64_t>(VelOut_Mesh.size()), written, [&](int64_t q) {
        LagrangianPoint& pt = VelOut_Mesh[static_cast<size_t>(q)];
        if (!pt.LeftDomain) GetVelocity(t, pt, &velocities[3 * static_cast<size_t>(q)]);
      });
  for (int64_t q = 0; q < o.failedItem; ++q)
    if (std::fwrite(&velocities[3 * static_cast<size_t>(q)], sizeof(double), 3, out.get()) != 3)
      FatalError("Could not completely write interpolated velocity data to %s", path.c_str());
  if (o.failed) RaiseFailure(o);
  if (!FinishFile(out))
    FatalError("Could not completely write interpolated velocity data to %s", path.c_str());
  NoteResultFile(path);
}

}  // namespace

void InitializeVelocityOutput() {
  if (VelOut_GenerateMesh) {
    GenerateVelOutMesh();
  } else {
    ReadInVelOutMesh();
  }
  // The passes together cover the span from the first frame to the last.
  if (Data_FirstFrame != Data_LastFrame) {
    const FrameSpan a = FramePairSpan(Data_FirstFrame);
    const FrameSpan b = FramePairSpan(Data_LastFrame - Int_TimeDirection);
    const double tmin = std::fmin(a.tmin, b.tmin), tmax = std::fmax(a.tmax, b.tmax);
    for (const double t : VelOut_OutputTime)
      if (t - tmin > -TINY && t - tmax < TINY) return;
  }
  std::fprintf(stderr,
               "Warning: no velocity output time falls inside the data loaded by this run; no "
               "velocity output will be written\n");
}

void AdvanceVelocityOutput() {
  for (int i = 0; i < Output_TRes; ++i) {
    const double t = VelOut_OutputTime[static_cast<size_t>(i)];
    if (t - Data_LoadedTMin > -TINY && t - Data_LoadedTMax < TINY &&
        VelOut_Complete[static_cast<size_t>(i)] == 0) {
      OutputVelocityField(t, i);
      VelOut_Complete[static_cast<size_t>(i)] = 1;
    }
  }
}

void OutputVelocityField(double t, int index) {
  std::printf("Outputting velocity field at time %f...", t);
  std::fflush(stdout);
  if (index == 0) WritePointSet();
  WriteVelocityFile(t, index);
  Run_PointsAdvanced += VelOut_NumPts;
  std::printf("OK!\n");
  std::fflush(stdout);
}
