#include "tracers/tracers.h"

std::vector<int> Trace_NumOutput;           // positions written per output time
double Trace_NextOutputTime;                // next output time not yet reached
int Trace_OutputIndex;                      // output times reached so far
int Trace_NumTracers;                       // record count of the file read last
std::vector<Launch> Trace_Launches;         // release schedule
std::vector<LagrangianPoint> Trace_MeshPt;  // launch being advanced
