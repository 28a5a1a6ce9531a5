#include "app/driver.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>

#include "control/control.h"
#include "ftle/ftle.h"
#include "tracers/tracers.h"
#include "velocity/velocity.h"
#include "velout/velout.h"

namespace {

void LoadFrame(int frame) {
  if (Data_MeshType == 0) {
    LoadVelocity_Cartesian(frame);
  } else {
    LoadVelocity_Unstructured(frame);
  }
}

void DeleteOrWarn(const std::string& path) {
  if (std::remove(path.c_str()) != 0)
    std::fprintf(stderr, "Warning: Could not delete file %s\n", path.c_str());
}

// The time span of the two frames held while the pass from `frame` runs.
struct Span {
  double tmin, tmax;
};
Span LoadedSpan(int frame) {
  const double first = (Int_TimeDirection > 0) ? frame : frame - 1.0;
  const double tmin = first * Data_TDelta + Data_TMin;
  return {tmin, tmin + Data_TDelta};
}

// Results are written only once every interval has been integrated, so a
// folder that cannot take them must stop the run before any of that work.
void CheckOutputFolder() {
  std::error_code ec;
  if (!std::filesystem::is_directory(Path_Output, ec) ||
      access(Path_Output.c_str(), W_OK | X_OK) != 0)
    FatalError("Output folder %s does not exist or cannot be written", Path_Output.c_str());
}

// A velocity output time is written in the pass whose span holds it; the
// passes together cover the span from the first frame to the last.
void WarnIfNoVelocityOutputTime() {
  if (Data_FirstFrame != Data_LastFrame) {
    const Span a = LoadedSpan(Data_FirstFrame);
    const Span b = LoadedSpan(Data_LastFrame - Int_TimeDirection);
    const double tmin = std::fmin(a.tmin, b.tmin), tmax = std::fmax(a.tmax, b.tmax);
    for (const double t : VelOut_OutputTime)
      if (t - tmin > -TINY && t - tmax < TINY) return;
  }
  std::fprintf(stderr,
               "Warning: no velocity output time falls inside the data loaded by this run; no "
               "velocity output will be written\n");
}

void SetUp() {
  if (!FTLE_Compute && !Trace_Compute && !VelOut_Compute)
    std::fprintf(stderr,
                 "Warning: FTLE_Compute, Trace_Compute and VelOut_Compute are all 0; this run "
                 "will write nothing\n");
  CheckOutputFolder();
  LoadMeshData();
  if (Data_MeshType == 1 && Int_NormalFlow) LoadSurfaceNormals();
  LoadFrame(Data_FirstFrame);
  if (VelOut_Compute) {
    if (VelOut_GenerateMesh) {
      GenerateVelOutMesh();
    } else {
      ReadInVelOutMesh();
    }
    WarnIfNoVelocityOutputTime();
  }
  if (FTLE_Compute) {
    InitializeFTLEArray();
  } else if (Trace_Compute) {
    if (Trace_GenerateMesh == 0) {
      ReadInTraceMesh();
    } else {
      GenerateTracerMesh();
    }
    OpenTraceOutFile();
    Trace_NextOutputTime = Output_TStart;
    Trace_OutputIndex = 0;
    for (int j = 0; j < Trace_NumLaunchTimes; ++j) CreateNewTraceLaunch(j);
    if (Int_NormalFlow && Particle_Radius > TINY) LoadBoundaryFlags();
    try {
      Trace_NumOutput.assign(static_cast<size_t>(Output_TRes), 0);
    } catch (const std::bad_alloc&) {
      FatalError("Calloc failed for Trace_NumOutput");
    }
  }
}

void FrameLoop() {
  int frame = Data_FirstFrame;
  while (frame != Data_LastFrame) {
    LoadFrame(frame + Int_TimeDirection);
    const Span span = LoadedSpan(frame);
    Data_LoadedTMin = span.tmin;
    Data_LoadedTMax = span.tmax;
    std::printf("Data loaded in memory spans t = %g to %g\n", Data_LoadedTMin, Data_LoadedTMax);
    std::fflush(stdout);

    if (VelOut_Compute) {
      for (int i = 0; i < Output_TRes; ++i) {
        const double t = VelOut_OutputTime[static_cast<size_t>(i)];
        if (t - Data_LoadedTMin > -TINY && t - Data_LoadedTMax < TINY &&
            VelOut_Complete[static_cast<size_t>(i)] == 0) {
          OutputVelocityField(t, i);
          VelOut_Complete[static_cast<size_t>(i)] = 1;
        }
      }
    }
    if (FTLE_Compute) {
      AdvanceFTLESlides(frame);
    } else if (Trace_Compute) {
      AdvanceTracers();
    }
    frame += Int_TimeDirection;
  }
}

void Finish() {
  // The one slide of a variation run; its name keeps it apart from the
  // results when the data and output folders are the same.
  if (FTLE_Compute && FTLE_ComputeVariation) DeleteOrWarn(FTLESlideFileName(0));
  if (Trace_Compute) {
    for (int j = 0; j < Trace_NumLaunchTimes; ++j)
      DeleteOrWarn(Trace_LaunchFilePrefix + "." + std::to_string(j) + ".bin");
    CloseTraceOutFile();
    OutputTracerData();
  }
}

void Release() {
  FreeVelocityData();
  if (FTLE_Compute) FreeFTLEArrays();
  if (Trace_Compute) FreeTracerData();
  if (VelOut_Compute) {
    VelOut_OutputTime = {};
    VelOut_Complete = {};
    VelOut_Mesh = {};
  }
}

}  // namespace

int RunTarnwell(int argc, char** argv) {
  const std::time_t start = std::time(nullptr);

  // Configuration: the checks see the values as read, before derivation.
  ReadInParameters(argc, argv);
  CheckParameters();
  SetDerivedParameters();

  SetUp();
  {
    const HoursMinutesSeconds t = SplitSeconds(std::difftime(std::time(nullptr), start));
    std::printf("\nInitialization time: %d hr %d min %d s\n", t.h, t.m, t.s);
    std::fflush(stdout);
  }

  FrameLoop();
  Finish();

  std::printf("\nCleaning memory\n");
  std::fflush(stdout);
  Release();

  std::printf("\nSimulation complete!\n");
  const HoursMinutesSeconds t = SplitSeconds(std::difftime(std::time(nullptr), start));
  std::printf("Total run time: %d:%d:%d\n", t.h, t.m, t.s);
  const long p = static_cast<long>(std::clock() / CLOCKS_PER_SEC);
  std::printf("Processor time: %d:%d:%d\n", static_cast<int>(p / 3600),
              static_cast<int>((p % 3600) / 60), static_cast<int>((p % 3600) % 60));
  return 0;
}
