// Placeholders until the mesh, frame and wall-data loaders are written.
#include "velocity/velocity.h"

// Gives the mesh and wall tables their storage, with counts starting at zero and vectors empty,
// while each loader only raises a fatal error and fills none of them.
CartMesh Vel_CartMesh;
int Vel_MeshNumNodes;
std::vector<double> Vel_MeshNodeArray;
int Vel_MeshNumElements;
std::vector<MeshElement> Vel_MeshElementArray;
int Vel_SurfaceMeshNumNodes;
std::vector<int32_t> Vel_SurfaceMeshNodeIDs;
std::vector<double> Vel_SurfaceMeshInwardNormals;
std::vector<int32_t> Vel_MeshElementFlagArray;
std::vector<double> CartVelArray[2];
std::vector<double> UnstructVelArray[2];

void LoadMeshData() {
  // __func__ yields the enclosing function's own name, so the message here reads "LoadMeshData is
  // not built yet" and the same line serves every body.
  FatalError("%s is not built yet", __func__);
}
void LoadCartesianMesh() {
  FatalError("%s is not built yet", __func__);
}
void LoadUnstructuredMesh() {
  FatalError("%s is not built yet", __func__);
}
void LoadSurfaceNormals() {
  FatalError("%s is not built yet", __func__);
}
void LoadBoundaryFlags() {
  FatalError("%s is not built yet", __func__);
}
void AllocateVelocityData() {
  FatalError("%s is not built yet", __func__);
}
// The frame number stays unnamed because the body doesn't read it.
void LoadVelocity_Cartesian(int) {
  FatalError("%s is not built yet", __func__);
}
void LoadVelocity_Unstructured(int) {
  FatalError("%s is not built yet", __func__);
}
void FreeVelocityData() {
  FatalError("%s is not built yet", __func__);
}
