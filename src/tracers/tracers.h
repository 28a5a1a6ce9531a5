// tracers.h: tracer seeds, launches and the tracer output files.
#pragma once

#include <vector>

#include "common/common.h"

extern std::vector<int> Trace_NumOutput;  // tracers written at each output time
extern double Trace_NextOutputTime;       // next output time not yet reached
extern int Trace_OutputIndex;             // output times reached so far

void GenerateTracerMesh();
void ReadInTraceMesh();
// Trace_OutFile, the sequential results file: opened for writing in the
// set-up, appended to by AdvanceTracers across frames, closed at the finish.
void OpenTraceOutFile();
void CloseTraceOutFile();
void CreateNewTraceLaunch(int launch);
void AdvanceTracers();
void OutputTracerData();
void FreeTracerData();
