// The geometry the velocity data is given on: the Cartesian grid descriptor
// or the three files of an unstructured mesh.
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "control/control.h"
#include "meshkit/meshkit.h"
#include "velocity/velocity.h"

namespace {

File OpenOrDie(const std::string& path) {
  File f = OpenFile(path, "rb");
  if (!f) FatalError("Could not open file %s", path.c_str());
  NoteInputFile(path);
  return f;
}

// One axis of the descriptor: too few nodes, or bounds that do not increase.
void CheckResolution(const char* axis, double min, double max, int res) {
  if (res < 2 || min >= max)
    FatalError("Insufficient resolution of velocity data in %s-direction", axis);
}

// A bound that is not a number passes the resolution test (a NaN compares
// false both ways), and a span too wide for a double gives an infinite
// spacing; both stop here, once every axis has passed that test.
void CheckFinite(const char* axis, double min, double max, const std::string& path) {
  if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(max - min))
    FatalError("Non-finite grid bounds of velocity data in %s-direction in file %s", axis,
               path.c_str());
}

// Reads one element table (connectivity or adjacency) after its count. Every
// record is read on its own, so a short file names the first element it lacks.
void ReadElementRecords(std::FILE* f, bool nodes, const std::string& path) {
  for (int e = 0; e < Vel_MeshNumElements; ++e) {
    MeshElement& el = Vel_MeshElementArray[static_cast<size_t>(e)];
    int32_t* dst = nodes ? el.Nodes : el.Neighbors;
    if (std::fread(dst, sizeof(int32_t), 4, f) != 4) {
      if (nodes) FatalError("Could not read connectivity for element %d from %s", e, path.c_str());
      FatalError("Could not read adjacency for element %d from %s", e, path.c_str());
    }
  }
}

// Reports an element count the connectivity file cannot hold as the short
// read that would follow, naming the first element it lacks, before anything
// is allocated for it.
void CheckElementCount(std::FILE* f, int32_t count, const std::string& path) {
  const int64_t record = 4 * sizeof(int32_t);
  if (FileHolds(f, count, record)) return;
  const int first = static_cast<int>(BytesLeft(f) / record);
  FatalError("Could not read connectivity for element %d from %s", first, path.c_str());
}

std::string MeshFileName(const char* suffix) {
  return Format("%s%s%s", Path_Data.c_str(), Data_InFilePrefix.c_str(), suffix);
}

void LoadCoordinates() {
  const std::string path = MeshFileName("_coordinates.bin");
  File f = OpenOrDie(path);
  int32_t n;
  if (!ReadInt32(f.get(), n))
    FatalError("Could not read number of mesh nodes from %s", path.c_str());
  Vel_MeshNumNodes = n;
  std::printf("Loading coordinate data for %d nodes...", n);
  std::fflush(stdout);
  if (n < 0) FatalError("Malloc failed for Vel_MeshNodeArray");
  if (!FileHolds(f.get(), n, 3 * sizeof(double)))
    FatalError("Could not read nodal coordinates completely from %s", path.c_str());
  const size_t values = 3 * static_cast<size_t>(n);
  ResizeOrDie(Vel_MeshNodeArray, values, "Malloc failed for Vel_MeshNodeArray");
  if (values > 0 && std::fread(Vel_MeshNodeArray.data(), sizeof(double), values, f.get()) != values)
    FatalError("Could not read nodal coordinates completely from %s", path.c_str());
  f.reset();
  std::printf("OK!\n");
  std::fflush(stdout);
}

void LoadElements() {
  const std::string connPath = MeshFileName("_connectivity.bin");
  File conn = OpenOrDie(connPath);
  int32_t m;
  if (!ReadInt32(conn.get(), m))
    FatalError("Could not read number of mesh elements from %s", connPath.c_str());
  Vel_MeshNumElements = m;
  std::printf("Loading connectivity and adjacency data for %d elements...", m);
  std::fflush(stdout);
  if (m < 0) FatalError("Malloc failed for Vel_MeshElementArray");
  CheckElementCount(conn.get(), m, connPath);
  ResizeOrDie(Vel_MeshElementArray, static_cast<size_t>(m),
              "Malloc failed for Vel_MeshElementArray");
  ReadElementRecords(conn.get(), true, connPath);
  conn.reset();

  const std::string adjPath = MeshFileName("_adjacency.bin");
  File adj = OpenOrDie(adjPath);
  int32_t count;
  if (!ReadInt32(adj.get(), count))
    FatalError("Could not read number of mesh elements from %s", adjPath.c_str());
  if (const meshkit::Status counts = meshkit::CheckElementCounts(m, count); !counts.ok())
    FatalError("%s", counts.message().c_str());
  ReadElementRecords(adj.get(), false, adjPath);
  adj.reset();
  // The files are read as they are, and only then is what they hold checked,
  // so that a defect of the files themselves is reported first.
  const meshkit::MeshView mesh{
      Dimensions, meshkit::Rows<double>::Flat<3>(Vel_MeshNodeArray),
      meshkit::Rows<int32_t>::Of<&MeshElement::Nodes>(Vel_MeshElementArray),
      meshkit::Rows<int32_t>::Of<&MeshElement::Neighbors>(Vel_MeshElementArray)};
  const meshkit::Status checked =
      meshkit::CheckMesh(mesh, {MeshFileName("_coordinates.bin"), connPath, adjPath});
  if (!checked.ok()) FatalError("%s", checked.message().c_str());
  std::printf("OK!\n");
  std::fflush(stdout);
}

}  // namespace

void LoadMeshData() {
  std::printf("Loading mesh data...");
  std::fflush(stdout);
  if (Data_MeshType == 0) {
    LoadCartesianMesh();
  } else {
    LoadUnstructuredMesh();
  }
  std::printf("OK!\n");
  std::fflush(stdout);
}

void LoadCartesianMesh() {
  const std::string path =
      Format("%s%s_Cartesian.bin", Path_Data.c_str(), Data_InFilePrefix.c_str());
  File f = OpenOrDie(path);
  CartMesh& g = Vel_CartMesh;
  std::FILE* in = f.get();
  if (!ReadDouble(in, g.XMin))
    FatalError("Could not read Vel_CartMesh.XMin from file %s", path.c_str());
  if (!ReadDouble(in, g.XMax))
    FatalError("Could not read Vel_CartMesh.XMax from file %s", path.c_str());
  if (!ReadInt32(in, g.XRes))
    FatalError("Could not read Vel_CartMesh.XRes from file %s", path.c_str());
  if (!ReadDouble(in, g.YMin))
    FatalError("Could not read Vel_CartMesh.YMin from file %s", path.c_str());
  if (!ReadDouble(in, g.YMax))
    FatalError("Could not read Vel_CartMesh.YMax from file %s", path.c_str());
  if (!ReadInt32(in, g.YRes))
    FatalError("Could not read Vel_CartMesh.YRes from file %s", path.c_str());
  if (!ReadDouble(in, g.ZMin))
    FatalError("Could not read Vel_CartMesh.ZMin from file %s", path.c_str());
  if (!ReadDouble(in, g.ZMax))
    FatalError("Could not read Vel_CartMesh.ZMax from file %s", path.c_str());
  if (!ReadInt32(in, g.ZRes))
    FatalError("Could not read Vel_CartMesh.ZRes from file %s", path.c_str());
  f.reset();

  CheckResolution("x", g.XMin, g.XMax, g.XRes);
  CheckResolution("y", g.YMin, g.YMax, g.YRes);
  if (Dimensions == 3) CheckResolution("z", g.ZMin, g.ZMax, g.ZRes);
  CheckFinite("x", g.XMin, g.XMax, path);
  CheckFinite("y", g.YMin, g.YMax, path);
  if (Dimensions == 3) CheckFinite("z", g.ZMin, g.ZMax, path);

  g.XDelta = (g.XMax - g.XMin) / (g.XRes - 1);
  g.YDelta = (g.YMax - g.YMin) / (g.YRes - 1);
  if (Dimensions == 3) {
    g.ZDelta = (g.ZMax - g.ZMin) / (g.ZRes - 1);
  } else {
    // A 2D grid is one layer k = 0 whatever the file says, so that every
    // [i][j][k] index works unchanged.
    g.ZRes = 1;
    g.ZMin = 0;
    g.ZMax = 0;
    g.ZDelta = 0;
  }
}

void LoadUnstructuredMesh() {
  LoadCoordinates();
  LoadElements();
}
