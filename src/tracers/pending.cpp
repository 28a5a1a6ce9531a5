// Placeholders until the tracer subsystem is written.
#include "tracers/tracers.h"

// Defines the tracer output state, zero or empty at start, and tracer entry points that each stop
// the run through FatalError.
std::vector<int> Trace_NumOutput;
double Trace_NextOutputTime;
int Trace_OutputIndex;

void GenerateTracerMesh() {
  // __func__ gives the enclosing function's name, so the message here reads "GenerateTracerMesh is
  // not built yet".
  FatalError("%s is not built yet", __func__);
}
void ReadInTraceMesh() {
  FatalError("%s is not built yet", __func__);
}
void OpenTraceOutFile() {
  FatalError("%s is not built yet", __func__);
}
void CloseTraceOutFile() {
  FatalError("%s is not built yet", __func__);
}
// The launch number stays unnamed because the body never reads it.
void CreateNewTraceLaunch(int) {
  FatalError("%s is not built yet", __func__);
}
void AdvanceTracers() {
  FatalError("%s is not built yet", __func__);
}
void OutputTracerData() {
  FatalError("%s is not built yet", __func__);
}
void FreeTracerData() {
  FatalError("%s is not built yet", __func__);
}
