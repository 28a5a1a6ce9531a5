// tracers.h: tracer seeds, launches and the tracer output files.
#pragma once

#include <vector>

#include "common/common.h"

extern std::vector<int> Trace_NumOutput;  // tracers written at each output time
extern double Trace_NextOutputTime;       // next output time not yet reached
extern int Trace_OutputIndex;             // output times reached so far

extern int Trace_NumTracers;                       // records of the seed or launch file read last
extern std::vector<Launch> Trace_Launches;         // release schedule, one per launch
extern std::vector<LagrangianPoint> Trace_MeshPt;  // the one launch in memory; empty between
extern File Trace_OutStream;    // Trace_OutFile while open; only the results routines use it
extern int Trace_OutLastIndex;  // tracer of the last position appended, for a failed close

// Every global of the tracer subsystem back to its state before a run.
void ResetTracers();

// Seeds: laid on Trace_CartMesh, or read from Trace_InFile. Both write the
// IC file(s) and build Trace_Launches.
void GenerateTracerMesh();
void ReadInTraceMesh();
// The release schedule from Output_TStart, Trace_LaunchTimeSpacing,
// Trace_IntTLength and Output_TEnd; every launch not yet started.
void BuildTraceLaunches();

// Trace_OutFile, the sequential results file: opened for writing in the
// set-up, appended to by AdvanceTracers across frames, closed at the finish.
void OpenTraceOutFile();
void CloseTraceOutFile();
// A resumed run appends to Trace_OutFile as its checkpoint left it.
void AppendToTraceOutFile();

// Launch file n starts as a copy of its IC file and holds the launch between
// the stretches of time in which it is advanced.
void CreateNewTraceLaunch(int launch);
void ReadTraceLaunch(int launch);
void WriteTraceLaunch(int launch);

// Set-up of a tracer run: the seeds (generated or read, as Trace_GenerateMesh
// says), Trace_OutFile opened, the output state at Output_TStart, every
// launch file created, the wall flags for finite-size particles and the
// zeroed output counters.
void InitializeTracers();

// For a resumed run, in place of InitializeTracers: the seeds and the IC
// file(s) as it makes them, each launch's status from the checkpoint, the
// launch files of the launches not yet started, the wall flags and the
// counters (zeroed). Trace_OutFile, the output state and the files of the
// launches that have moved come back from the checkpoint.
void ResumeTracers(const std::vector<int32_t>& status);

// Advances the launches through the loaded data interval and records the
// positions at the output times inside it.
void AdvanceTracers();
// Splits Trace_OutFile into one file per output time, then deletes it.
void OutputTracerData();
void FreeTracerData();
