#include "velout/velout.h"

std::vector<LagrangianPoint> VelOut_Mesh;  // output points, in grid or file order
int VelOut_NumPts;                         // number of output points
std::vector<double> VelOut_OutputTime;     // time of each output index
std::vector<int> VelOut_Complete;          // per output index: 1 once written
