// The velocity output's state. Who writes it, and when: the points and the
// output times at set-up (GenerateVelOutMesh or ReadInVelOutMesh); the done
// flags by AdvanceVelocityOutput, between intervals; all of it released by
// the driver at the end of the run.
#include "velout/velout.h"

std::vector<LagrangianPoint> VelOut_Mesh;  // output points, in grid or file order
int VelOut_NumPts;                         // number of output points
std::vector<double> VelOut_OutputTime;     // time of each output index
std::vector<int> VelOut_Complete;          // per output index: 1 once written

void ResetVelocityOutput() {
  VelOut_Mesh = {};
  VelOut_NumPts = 0;
  VelOut_OutputTime = {};
  VelOut_Complete = {};
}
