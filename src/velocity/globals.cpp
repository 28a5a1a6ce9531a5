// The velocity field's state: the mesh, the wall data and the two frames.
// Who writes it, and when:
// - the mesh: LoadMeshData, at set-up;
// - the wall normals: LoadSurfaceNormals, and the boundary flags:
//   LoadBoundaryFlags, both at set-up;
// - the frame slots: LoadFirstFrame at set-up, LoadNextFrame between
//   intervals (through the two LoadVelocity_ routines);
// - everything: FreeVelocityData and ResetVelocityData at the end of a run.
// Interpolation and element location only read it, so it is read-only while
// points are advanced.
#include "velocity/velocity.h"

// Cartesian velocity grid, as read from the descriptor and checked.
CartMesh Vel_CartMesh;
// Number of nodes of the unstructured mesh.
int Vel_MeshNumNodes;
// Coordinates of the unstructured mesh, x, y, z of node n at 3n.
std::vector<double> Vel_MeshNodeArray;
// Number of elements of the unstructured mesh; 0 on Cartesian data.
int Vel_MeshNumElements;
// Corners and neighbours of every element, by element number.
std::vector<MeshElement> Vel_MeshElementArray;
// Number of wall nodes given an inward normal; 0 until the normals are read.
int Vel_SurfaceMeshNumNodes;
// Mesh node number of each wall node.
std::vector<int32_t> Vel_SurfaceMeshNodeIDs;
// Inward normal of wall node m at 3m, as given (not normalised).
std::vector<double> Vel_SurfaceMeshInwardNormals;
// One flag per element; nonzero marks an element on the wall.
std::vector<int32_t> Vel_MeshElementFlagArray;
// The two Cartesian frames: slot 0 at Data_LoadedTMin, slot 1 at Data_LoadedTMax.
FrameSlot CartVelArray[2];
// The two unstructured frames, slots as for the Cartesian ones.
FrameSlot UnstructVelArray[2];
// Set once both slots are allocated. The slot sizes alone cannot tell: a mesh
// without nodes has empty slots that are nonetheless allocated.
bool Vel_SlotsAllocated = false;
// Whether LoadFirstFrame and LoadNextFrame read the next frame ahead.
bool Vel_ReadAhead = false;

void ResetVelocityData() {
  Vel_CartMesh = CartMesh{};
  Vel_MeshNumNodes = 0;
  Vel_MeshNodeArray.clear();
  Vel_MeshNumElements = 0;
  Vel_MeshElementArray.clear();
  Vel_SurfaceMeshNumNodes = 0;
  Vel_SurfaceMeshNodeIDs.clear();
  Vel_SurfaceMeshInwardNormals.clear();
  Vel_MeshElementFlagArray.clear();
  Vel_ReadAhead = false;
  FreeVelocityData();
}
