// Placeholders until velocity output is written.
#include "velout/velout.h"

std::vector<LagrangianPoint> VelOut_Mesh;
// Static storage starts this at zero, in step with the empty vectors.
int VelOut_NumPts;
std::vector<double> VelOut_OutputTime;
std::vector<int> VelOut_Complete;

void GenerateVelOutMesh() {
  // FatalError exits with status 1; __func__ fills %s, giving "GenerateVelOutMesh is not built
  // yet".
  FatalError("%s is not built yet", __func__);
}
void ReadInVelOutMesh() {
  FatalError("%s is not built yet", __func__);
}
void OutputVelocityField(double, int) {
  FatalError("%s is not built yet", __func__);
}
