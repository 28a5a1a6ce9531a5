#include "app/driver.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <new>

#include "control/control.h"
#if TARNWELL_HAVE_VELOCITY
#include "velocity/velocity.h"
#endif
#if TARNWELL_HAVE_FTLE
#include "ftle/ftle.h"
#endif
#if TARNWELL_HAVE_TRACERS
#include "tracers/tracers.h"
#endif
#if TARNWELL_HAVE_VELOUT
#include "velout/velout.h"
#endif

namespace {

void LoadFrame([[maybe_unused]] int frame) {
#if TARNWELL_HAVE_VELOCITY
  if (Data_MeshType == 0) {
    LoadVelocity_Cartesian(frame);
  } else {
    LoadVelocity_Unstructured(frame);
  }
#endif
}

void DeleteOrWarn(const std::string& path) {
  if (std::remove(path.c_str()) != 0)
    std::fprintf(stderr, "Warning: Could not delete file %s\n", path.c_str());
}

void SetUp() {
#if TARNWELL_HAVE_VELOCITY
  LoadMeshData();
  if (Data_MeshType == 1 && Int_NormalFlow) LoadSurfaceNormals();
#endif
  LoadFrame(Data_FirstFrame);
#if TARNWELL_HAVE_VELOUT
  if (VelOut_Compute) {
    if (VelOut_GenerateMesh) {
      GenerateVelOutMesh();
    } else {
      ReadInVelOutMesh();
    }
  }
#endif
  if (FTLE_Compute) {
#if TARNWELL_HAVE_FTLE
    InitializeFTLEArray();
#endif
  } else if (Trace_Compute) {
#if TARNWELL_HAVE_TRACERS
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
#endif
  }
}

void FrameLoop() {
  int frame = Data_FirstFrame;
  while (frame != Data_LastFrame) {
    LoadFrame(frame + Int_TimeDirection);
    const double first = (Int_TimeDirection > 0) ? frame : frame - 1.0;
    Data_LoadedTMin = first * Data_TDelta + Data_TMin;
    Data_LoadedTMax = Data_LoadedTMin + Data_TDelta;
    std::printf("Data loaded in memory spans t = %g to %g\n", Data_LoadedTMin, Data_LoadedTMax);
    std::fflush(stdout);

#if TARNWELL_HAVE_VELOUT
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
#endif
    if (FTLE_Compute) {
#if TARNWELL_HAVE_FTLE
      AdvanceFTLESlides(frame);
#endif
    } else if (Trace_Compute) {
#if TARNWELL_HAVE_TRACERS
      AdvanceTracers();
#endif
    }
    frame += Int_TimeDirection;
  }
}

void Finish() {
#if TARNWELL_HAVE_FTLE
  // The one slide of a variation run; its name keeps it apart from the
  // results when the data and output folders are the same.
  if (FTLE_Compute && FTLE_ComputeVariation) DeleteOrWarn(FTLESlideFileName(0));
#endif
  if (Trace_Compute) {
    for (int j = 0; j < Trace_NumLaunchTimes; ++j)
      DeleteOrWarn(Trace_LaunchFilePrefix + "." + std::to_string(j) + ".bin");
#if TARNWELL_HAVE_TRACERS
    CloseTraceOutFile();
    OutputTracerData();
#endif
  }
}

void Release() {
#if TARNWELL_HAVE_VELOCITY
  FreeVelocityData();
#endif
#if TARNWELL_HAVE_FTLE
  if (FTLE_Compute) FreeFTLEArrays();
#endif
#if TARNWELL_HAVE_TRACERS
  if (Trace_Compute) FreeTracerData();
#endif
#if TARNWELL_HAVE_VELOUT
  if (VelOut_Compute) {
    VelOut_OutputTime = {};
    VelOut_Complete = {};
    VelOut_Mesh = {};
  }
#endif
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
