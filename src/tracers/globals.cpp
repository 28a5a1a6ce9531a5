// The tracer run's state. Who writes it, and when:
// - Trace_Launches: BuildTraceLaunches at set-up; their Status:
//   AdvanceTracers, between intervals;
// - Trace_MeshPt and Trace_NumTracers: the seed and launch file readers, at
//   set-up and around each launch's stretch of an interval; the points
//   themselves are moved by AdvanceTracers, each point by its own step;
// - the output state (Trace_NextOutputTime, Trace_OutputIndex,
//   Trace_NumOutput) and the results file: InitializeTracers at set-up,
//   AdvanceTracers as output times are reached, CloseTraceOutFile at the finish.
#include "tracers/tracers.h"

std::vector<int> Trace_NumOutput;           // positions written per output time
double Trace_NextOutputTime;                // next output time not yet reached
int Trace_OutputIndex;                      // output times reached so far
int Trace_NumTracers;                       // record count of the file read last
std::vector<Launch> Trace_Launches;         // release schedule
std::vector<LagrangianPoint> Trace_MeshPt;  // launch being advanced
File Trace_OutStream;                       // Trace_OutFile while the run appends to it
int Trace_OutLastIndex;                     // tracer of the last position appended

void ResetTracers() {
  FreeTracerData();
  Trace_NextOutputTime = 0;
  Trace_OutputIndex = 0;
  Trace_NumTracers = 0;
  Trace_OutStream.reset();
  Trace_OutLastIndex = 0;
}
