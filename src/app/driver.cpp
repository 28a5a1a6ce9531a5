#include "app/driver.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "common/parallel.h"
#include "control/control.h"
#include "ftle/ftle.h"
#include "tracers/tracers.h"
#include "velocity/velocity.h"
#include "velout/velout.h"

namespace {

void DeleteOrWarn(const std::string& path) {
  if (std::remove(path.c_str()) != 0)
    std::fprintf(stderr, "Warning: Could not delete file %s\n", path.c_str());
}

// Results are written only once every interval has been integrated, so a
// folder that cannot take them must stop the run before any of that work.
void CheckOutputFolder() {
  std::error_code ec;
  if (!std::filesystem::is_directory(Path_Output, ec) ||
      access(Path_Output.c_str(), W_OK | X_OK) != 0)
    FatalError("Output folder %s does not exist or cannot be written", Path_Output.c_str());
}

// The memory FTLE slides may take before they go to files: the
// environment's TARNWELL_SLIDE_MEMORY in MiB (0: always files), by default a
// quarter of the machine's memory.
int64_t SlideMemoryBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  const int64_t fallback = pages > 0 && pageSize > 0 ? int64_t{pages} * pageSize / 4 : 0;
  const char* text = std::getenv("TARNWELL_SLIDE_MEMORY");
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long long mib = std::strtoll(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || mib > (int64_t{1} << 40)) {
    std::fprintf(stderr,
                 "Warning: TARNWELL_SLIDE_MEMORY ('%s') is not a whole number of MiB; a quarter "
                 "of the memory is used\n",
                 text);
    return fallback;
  }
  return static_cast<int64_t>(mib) << 20;
}

void SetUp() {
  if (!FTLE_Compute && !Trace_Compute && !VelOut_Compute)
    std::fprintf(stderr,
                 "Warning: FTLE_Compute, Trace_Compute and VelOut_Compute are all 0; this run "
                 "will write nothing\n");
  CheckOutputFolder();
  LoadMeshData();
  if (Data_MeshType == 1 && Int_NormalFlow) LoadSurfaceNormals();
  LoadFirstFrame();
  if (VelOut_Compute) InitializeVelocityOutput();
  if (FTLE_Compute) {
    InitializeFTLEArray();
  } else if (Trace_Compute) {
    InitializeTracers();
  }
}

void FrameLoop() {
  for (int frame = Data_FirstFrame; frame != Data_LastFrame; frame += Int_TimeDirection) {
    LoadNextFrame(frame);
    if (VelOut_Compute) AdvanceVelocityOutput();
    if (FTLE_Compute) {
      AdvanceFTLESlides(frame);
    } else if (Trace_Compute) {
      AdvanceTracers();
    }
  }
}

void Finish() {
  // The one slide of a variation run; its name keeps it apart from the
  // results when the data and output folders are the same.
  if (FTLE_Compute && FTLE_ComputeVariation) DeleteFTLESlideFile(0);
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
  if (VelOut_Compute) ResetVelocityOutput();
}

}  // namespace

int RunTarnwell(int argc, char** argv) {
  const std::time_t start = std::time(nullptr);

  // Configuration: the checks see the values as read, before derivation.
  ReadInParameters(argc, argv);
  CheckParameters();
  SetDerivedParameters();
  SetThreadCount(Run_Threads > 0 ? Run_Threads : AvailableCpus());
  FTLE_SlideMemoryBudget = SlideMemoryBudget();
  Vel_ReadAhead = true;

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
