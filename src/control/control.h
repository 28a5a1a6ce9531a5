// control.h: the run's settings, as read from the parameter file and derived
// from it, and the routines that read, check and complete them.
#pragma once

#include <string>

#include "common/common.h"

// ---- Settings read from the parameter file, in file order -------------------
extern std::string Path_Data;          // folder of every input and temporary file
extern std::string Path_Output;        // folder of the results
extern int Dimensions;                 // 2 or 3
extern int Data_MeshType;              // 0 Cartesian grid, 1 unstructured mesh
extern std::string Data_InFilePrefix;  // prefix of mesh and velocity file names
extern int Data_SuffixTMin;            // file number of frame 0
extern int Data_SuffixTDelta;          // step of the file number per frame
extern int Data_TRes;                  // number of velocity frames
extern double Data_TDelta;             // time between frames
extern double Data_TMin;               // time of frame 0
extern int Data_TPeriodic;             // 1: frames span one period and repeat
extern MeshBounds Data_MeshBounds;     // bounding box of the velocity domain
extern double Fluid_Density;
extern double Fluid_Viscosity;
extern double Output_TStart;  // time of the first output
extern int Output_TRes;       // number of output times
extern double Output_TDelta;  // spacing of output times (sign from direction)
extern int Int_Type;          // 0 Euler, 1 RK4, 2 RKF45
extern double Int_TimeStep;
extern double Int_Accuracy;
extern double Int_MinTimeStep;
extern double Int_MaxTimeStep;
extern int Int_TimeDirection;         // 1 forward, -1 backward
extern int Int_NormalFlow;            // push wall nodes' flow into the fluid
extern double Int_NormalFlowScaling;  // speed of that wall flow
extern int Int_Extrapolate;           // points that left go on with last velocity
extern double Particle_Radius;        // above TINY particles are inertial
extern double Particle_Density;
extern int Particle_ICflag;  // 0 start at rest, else with the fluid velocity
extern double Gravity[3];
extern int LocalSearchChecking;  // fall back to global search when a walk fails
extern int FTLE_Compute;
extern int FTLE_GenerateMesh;
extern std::string FTLE_ICFile;
extern CartMesh FTLE_CartMesh;
extern double FTLE_IntTLength;
extern int FTLE_ComputeVariation;
extern int FTLE_VariationOutFreq;
extern std::string FTLE_OutFilePrefix;
extern int Trace_Compute;
extern int Trace_GenerateMesh;
extern std::string Trace_InFile;
extern int Trace_MultipleInFiles;
extern int Trace_InFileFormat;
extern std::string Trace_OutFilePrefix;
extern int Trace_NumLaunchTimes;
extern double Trace_LaunchTimeSpacing;
extern double Trace_IntTLength;
extern int Trace_AlwaysOutput;
extern CartMesh Trace_CartMesh;
extern int VelOut_Compute;
extern int VelOut_GenerateMesh;
extern std::string VelOut_InFile;
extern int VelOut_InFileFormat;
extern std::string VelOut_FilePrefix;
extern CartMesh VelOut_CartMesh;

// ---- Derived settings ---------------------------------------------------------
extern double Data_TMax;    // time of the last frame
extern double Output_TEnd;  // time of the last output
extern int Data_FirstFrame;
extern int Data_LastFrame;
extern std::string Trace_OutFile;           // sequential tracer results (temporary)
extern std::string Trace_ICFile;            // located tracer start points
extern std::string Trace_LaunchFilePrefix;  // stem of the per-launch files
extern double Particle_K;                   // inertial drag constant
extern double Particle_R;                   // inertial density-ratio constant

// ---- Set with the frame window ----------------------------------------------------
// Written only by LoadNextFrame of the velocity subsystem, between intervals;
// read-only while points are advanced.
extern double Data_LoadedTMin;  // time of the frame in slot 0
extern double Data_LoadedTMax;  // time of the frame in slot 1

// ---- Progress ------------------------------------------------------------------------
// Points advanced (FTLE grid points, tracers) or sampled (velocity output
// points) so far, for the progress line; added to by the analyses' steps
// between intervals.
extern int64_t Run_PointsAdvanced;

// Reads the command line and the parameter file into the settings above and
// echoes them on standard error. --help and --version print their text on
// standard output and end the process with status 0; a wrong command line
// prints the usage on standard error and ends it with status 1.
void ReadInParameters(int argc, char** argv);

// From the command line, written by ReadInParameters:
// the threads a run shares its work among, 0 when not given (every CPU the
// process may use);
extern int Run_Threads;
inline constexpr int kMaxThreads = 1024;
// --checkpoint: seconds between checkpoints (600 when not given, 0 after
// every frame interval);
extern int Run_CheckpointSeconds;
// --time-limit in seconds, 0 when not given, and as it was written;
extern int64_t Run_TimeLimit;
extern std::string Run_TimeLimitText;
// --resume: go on from the checkpoint of an interrupted run;
extern bool Run_Resume;
// the parameter file as named, and the program as called.
extern std::string Run_ParameterFile;
extern std::string Run_Program;

// A duration such as 23h50m, 90m, 3600s or 3600 (seconds) in seconds: whole
// numbers of days (d), hours (h), minutes (m) and seconds (s), each unit once
// and in that order. -1 when the text is no such duration, is 0, or exceeds
// a million hours.
int64_t ParseDuration(const std::string& text);
// The program's name and version, as --version prints them.
const char* ProgramVersion();
// Stops the run on the first setting that cannot work.
void CheckParameters();
// Fills in the derived settings.
void SetDerivedParameters();

// Whole hours, minutes and seconds of an elapsed time in seconds, as the
// timing report prints them.
struct HoursMinutesSeconds {
  int h, m, s;
};
HoursMinutesSeconds SplitSeconds(double seconds);

// Puts every setting back to 0, 0.0 or empty, as before reading, and forgets
// the files noted for checkpoints.
void ResetParameters();
