// The optional wall files: inward normals at wall nodes, for the flow pushed
// into the fluid, and the flags of wall elements, for finite-size particles.
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "control/control.h"
#include "velocity/velocity.h"

namespace {

// fread of nothing, without handing it the null pointer of an empty vector.
size_t ReadValues(std::FILE* f, void* dst, size_t size, size_t count) {
  return count == 0 ? 0 : std::fread(dst, size, count, f);
}

File OpenUnderDataPath(const std::string& name) {
  const std::string path = Path_Data + name;
  File f = OpenFile(path, "rb");
  if (!f) FatalError("Could not open file %s", path.c_str());
  NoteInputFile(path);
  return f;
}

}  // namespace

void LoadSurfaceNormals() {
  const std::string name = Data_InFilePrefix + "_normals.bin";
  File f = OpenUnderDataPath(name);
  int32_t k;
  if (!ReadInt32(f.get(), k))
    FatalError("Could not read value for Vel_SurfaceMeshNumNodes from %s", name.c_str());
  Vel_SurfaceMeshNumNodes = k;
  std::printf("\nReading normal vectors for %d surface nodes from %s...", k, name.c_str());
  std::fflush(stdout);

  if (k < 0) FatalError("Malloc failed for Vel_SurfaceMeshNodeIDs");
  if (!FileHolds(f.get(), k, sizeof(int32_t)))
    FatalError("Could not completely read Vel_SurfaceMeshNodeIDs array from %s", name.c_str());
  const size_t count = static_cast<size_t>(k);
  ResizeOrDie(Vel_SurfaceMeshNodeIDs, count, "Malloc failed for Vel_SurfaceMeshNodeIDs");
  if (ReadValues(f.get(), Vel_SurfaceMeshNodeIDs.data(), sizeof(int32_t), count) != count)
    FatalError("Could not completely read Vel_SurfaceMeshNodeIDs array from %s", name.c_str());

  // The node numbers are all in the file, so the normals' table is at most
  // six times its size: no count check is needed before allocating it.
  ResizeOrDie(Vel_SurfaceMeshInwardNormals, 3 * count,
              "Malloc failed for Vel_SurfaceMeshInwardNormals");
  const size_t got =
      ReadValues(f.get(), Vel_SurfaceMeshInwardNormals.data(), sizeof(double), 3 * count);
  if (got != 3 * count)
    FatalError("Could not completely read inward normal vector data at surface node %d from %s",
               static_cast<int>(got / 3), name.c_str());
  f.reset();

  // Every frame load writes the wall flow at these node numbers, so one out
  // of range would write outside the frame.
  for (int m = 0; m < k; ++m) {
    const int32_t node = Vel_SurfaceMeshNodeIDs[static_cast<size_t>(m)];
    if (node < 0 || node >= Vel_MeshNumNodes)
      FatalError("Node number %d of surface node %d in %s is outside 0 to %d", node, m,
                 name.c_str(), Vel_MeshNumNodes - 1);
  }
  std::printf("OK!\n");
  std::fflush(stdout);
}

void LoadBoundaryFlags() {
  const std::string name = Data_InFilePrefix + "_bflags.bin";
  File f = OpenUnderDataPath(name);
  std::printf("\nReading boundary element flags from %s...", name.c_str());
  std::fflush(stdout);
  int32_t m;
  if (!ReadInt32(f.get(), m))
    FatalError("Could not read value for Vel_SurfaceMeshNumNodes from %s", name.c_str());
  // The count must match the mesh already in memory, so it cannot ask for
  // more than that mesh's elements.
  if (m != Vel_MeshNumElements) FatalError("Incompatable number of elements in %s", name.c_str());
  const size_t count = static_cast<size_t>(m);
  ResizeOrDie(Vel_MeshElementFlagArray, count, "Malloc failed for Vel_MeshElementFlagArray");
  if (ReadValues(f.get(), Vel_MeshElementFlagArray.data(), sizeof(int32_t), count) != count)
    FatalError("Could not completely read Vel_MeshNumElements from %s", name.c_str());
  f.reset();
  std::printf("OK!\n");
  std::fflush(stdout);
}
