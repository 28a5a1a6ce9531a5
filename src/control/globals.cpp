// The run's settings. Who writes them, and when:
// - the entries of the parameter file: ReadInParameters, at configuration
//   (ResetParameters clears them for a new run);
// - the derived settings: SetDerivedParameters, at configuration, which also
//   completes the two folders and the FTLE and tracer grids' spacings;
// - Data_LoadedTMin and Data_LoadedTMax: LoadNextFrame, between intervals;
// - the Run_ settings of the command line: ReadInParameters, at configuration;
// - Run_PointsAdvanced: the analyses' steps, between intervals.
// Nothing here is written while points are advanced.
#include "control/control.h"

std::string Path_Data;            // folder of inputs and temporary files
std::string Path_Output;          // folder of results
int Dimensions;                   // spatial dimension
int Data_MeshType;                // kind of velocity mesh
std::string Data_InFilePrefix;    // mesh and frame file prefix
int Data_SuffixTMin;              // file number of frame 0
int Data_SuffixTDelta;            // file number step
int Data_TRes;                    // number of frames
double Data_TDelta;               // time between frames
double Data_TMin;                 // time of frame 0
int Data_TPeriodic;               // frames repeat
MeshBounds Data_MeshBounds;       // velocity domain box
double Fluid_Density;             // for the inertial constants
double Fluid_Viscosity;           // for the inertial constants
double Output_TStart;             // first output time
int Output_TRes;                  // number of outputs
double Output_TDelta;             // output spacing
int Int_Type;                     // integrator
double Int_TimeStep;              // fixed step
double Int_Accuracy;              // adaptive tolerance
double Int_MinTimeStep;           // adaptive smallest step
double Int_MaxTimeStep;           // adaptive largest step
int Int_TimeDirection;            // +1 or -1
int Int_NormalFlow;               // wall flow on
double Int_NormalFlowScaling;     // wall flow speed
int Int_Extrapolate;              // extrapolate after exit
double Particle_Radius;           // inertial radius
double Particle_Density;          // inertial density
int Particle_ICflag;              // inertial start velocity
double Gravity[3];                // acting on inertial particles
int LocalSearchChecking;          // global fallback for failed walks
int FTLE_Compute;                 // FTLE run
int FTLE_GenerateMesh;            // build the FTLE grid (else read it)
std::string FTLE_ICFile;          // FTLE grid file
CartMesh FTLE_CartMesh;           // FTLE grid
double FTLE_IntTLength;           // slide integration time
int FTLE_ComputeVariation;        // intermediate fields
int FTLE_VariationOutFreq;        // frames between intermediate fields
std::string FTLE_OutFilePrefix;   // FTLE output prefix
int Trace_Compute;                // tracer run
int Trace_GenerateMesh;           // seeds on a grid (else read)
std::string Trace_InFile;         // seed file (or prefix)
int Trace_MultipleInFiles;        // one seed file per launch
int Trace_InFileFormat;           // seed file format
std::string Trace_OutFilePrefix;  // tracer output prefix
int Trace_NumLaunchTimes;         // number of launches
double Trace_LaunchTimeSpacing;   // time between launches
double Trace_IntTLength;          // launch integration time
int Trace_AlwaysOutput;           // write tracers that left
CartMesh Trace_CartMesh;          // seed grid
int VelOut_Compute;               // velocity output
int VelOut_GenerateMesh;          // output points on a grid (else read)
std::string VelOut_InFile;        // output point file
int VelOut_InFileFormat;          // its format
std::string VelOut_FilePrefix;    // velocity output prefix
CartMesh VelOut_CartMesh;         // output point grid

double Data_TMax;                    // time of the last frame
double Output_TEnd;                  // time of the last output
int Data_FirstFrame;                 // first frame loaded
int Data_LastFrame;                  // last frame loaded
std::string Trace_OutFile;           // sequential tracer results
std::string Trace_ICFile;            // located tracer seeds
std::string Trace_LaunchFilePrefix;  // per-launch file stem
double Particle_K;                   // inertial drag constant
double Particle_R;                   // inertial density ratio constant

int Run_Threads;                  // --threads, 0 when not given
int Run_CheckpointSeconds = 600;  // --checkpoint
int64_t Run_TimeLimit;            // --time-limit in seconds, 0 when not given
std::string Run_TimeLimitText;    // --time-limit as written
bool Run_Resume;                  // --resume
std::string Run_ParameterFile;    // the parameter file as named
std::string Run_Program;          // argv[0]

int64_t Run_PointsAdvanced;  // points advanced or sampled so far

double Data_LoadedTMin;  // earlier time of the loaded frame pair
double Data_LoadedTMax;  // later time of the loaded frame pair
