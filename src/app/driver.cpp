#include "app/driver.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "common/parallel.h"
#include "control/control.h"
#include "ftle/ftle.h"
#include "resume/resume.h"
#include "tracers/tracers.h"
#include "velocity/velocity.h"
#include "velout/velout.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void DeleteOrWarn(const std::string& path) {
  if (!RemoveFile(path)) std::fprintf(stderr, "Warning: Could not delete file %s\n", path.c_str());
}

// Results are written only once every interval has been integrated, so a
// folder that cannot take them must stop the run before any of that work.
void CheckOutputFolder() {
  std::error_code ec;
  if (!std::filesystem::is_directory(Path_Output, ec) ||
      access(Path_Output.c_str(), W_OK | X_OK) != 0)
    FatalError("Output folder %s does not exist or cannot be written", Path_Output.c_str());
}

// A tuning number from the environment: text is null when the variable is
// not set (or empty), and valid says whether it is a whole number from
// least to 2^40.
struct EnvNumber {
  const char* text = nullptr;
  bool valid = false;
  int64_t value = 0;
};
EnvNumber ReadEnvNumber(const char* name, int64_t least) {
  EnvNumber n;
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return n;
  n.text = text;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  n.valid =
      *text >= '0' && *text <= '9' && *end == '\0' && value >= least && value <= (int64_t{1} << 40);
  n.value = value;
  return n;
}

// The memory FTLE slides may take before they go to files: the
// environment's TARNWELL_SLIDE_MEMORY in MiB (0: always files), by default a
// quarter of the machine's memory.
int64_t SlideMemoryBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  const int64_t fallback = pages > 0 && pageSize > 0 ? int64_t{pages} * pageSize / 4 : 0;
  const EnvNumber mib = ReadEnvNumber("TARNWELL_SLIDE_MEMORY", 0);
  if (mib.text == nullptr) return fallback;
  if (!mib.valid) {
    std::fprintf(stderr,
                 "Warning: TARNWELL_SLIDE_MEMORY ('%s') is not a whole number of MiB; a quarter "
                 "of the memory is used\n",
                 mib.text);
    return fallback;
  }
  return mib.value << 20;
}

// The points an FTLE sweep advances before committing them: the
// environment's TARNWELL_SWEEP_BLOCK, for tuning and for the tests, whose
// grids are smaller than the default block.
int64_t SweepBlock() {
  const EnvNumber points = ReadEnvNumber("TARNWELL_SWEEP_BLOCK", 1);
  if (points.text == nullptr) return 0;
  if (!points.valid) {
    std::fprintf(stderr,
                 "Warning: TARNWELL_SWEEP_BLOCK ('%s') is not a whole number of points from 1; "
                 "the default is used\n",
                 points.text);
    return 0;
  }
  return points.value;
}

// A resumed run sets up as a fresh one does, from its checkpoint's frame,
// and each analysis then takes its state back.
void SetUp(const Checkpoint* resume) {
  if (!FTLE_Compute && !Trace_Compute && !VelOut_Compute)
    std::fprintf(stderr,
                 "Warning: FTLE_Compute, Trace_Compute and VelOut_Compute are all 0; this run "
                 "will write nothing\n");
  CheckOutputFolder();
  LoadMeshData();
  if (Data_MeshType == 1 && Int_NormalFlow) LoadSurfaceNormals();
  if (resume) {
    std::printf("\nResuming from checkpoint %s after the frame interval that ends at frame %d\n",
                resume->path.c_str(), ResumeFrame(*resume));
    std::fflush(stdout);
    LoadFrameToStartFrom(ResumeFrame(*resume));
  } else {
    LoadFirstFrame();
  }
  if (VelOut_Compute) {
    InitializeVelocityOutput();
    if (resume) RestoreVelocityOutput(*resume);
  }
  if (FTLE_Compute) {
    if (resume) {
      ResumeFTLEArray(resume->slidesInMemory, SlideStatuses(*resume));
      RestoreFTLE(*resume);
    } else {
      InitializeFTLEArray();
    }
  } else if (Trace_Compute) {
    if (resume) {
      ResumeTracers(LaunchStatuses(*resume));
      RestoreTracers(*resume);
    } else {
      InitializeTracers();
    }
  }
  if (resume) RestoreRunRecords(*resume);
  RemoveStrayKeptFiles();
}

const char* SignalName(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

// The progress line on a terminal; on a file or a pipe nothing at all.
class Progress {
 public:
  Progress() : on_(isatty(2) == 1) {}
  void Show(const std::string& text) {
    if (!on_) return;
    std::fflush(stdout);
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void Clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool on_;
  bool shown_ = false;
};

// Ends the run after the pass from `frame`, with a checkpoint: status 128 +
// the signal's number, or 3 for the time limit.
[[noreturn]] void StopWithCheckpoint(int frame, int signal, Progress& progress) {
  std::string error;
  const bool written = WriteCheckpoint(frame, true, error);
  progress.Clear();
  std::fflush(stdout);
  if (!written)
    FatalError("Could not write checkpoint %s: %s", CheckpointPath().c_str(), error.c_str());
  if (signal != 0) {
    std::fprintf(stderr, "\nInterrupted by %s: ", SignalName(signal));
  } else {
    std::fprintf(stderr, "\nTime limit %s: the next frame interval would not end within it; ",
                 Run_TimeLimitText.c_str());
  }
  std::fprintf(stderr,
               "stopped after the frame interval from t = %g to %g, with checkpoint %s\n"
               "Go on with: %s --resume %s\n",
               Data_LoadedTMin, Data_LoadedTMax, CheckpointPath().c_str(), Run_Program.c_str(),
               Run_ParameterFile.c_str());
  std::fflush(stderr);
  std::exit(signal != 0 ? 128 + signal : 3);
}

void FrameLoop(int from, Clock::time_point start) {
  const int dir = Int_TimeDirection;
  const int total = (Data_LastFrame - Data_FirstFrame) * dir;
  int done = (from - Data_FirstFrame) * dir;
  const int doneBefore = done;
  Progress progress;
  const Clock::time_point loopStart = Clock::now();
  Clock::time_point lastCheckpoint = start;
  double longest = 0;
  for (int frame = from; frame != Data_LastFrame; frame += dir) {
    const Clock::time_point intervalStart = Clock::now();
    const int64_t pointsBefore = Run_PointsAdvanced;
    LoadNextFrame(frame);
    if (VelOut_Compute) AdvanceVelocityOutput();
    if (FTLE_Compute) {
      AdvanceFTLESlides(frame);
    } else if (Trace_Compute) {
      AdvanceTracers();
    }
    const double seconds = SecondsSince(intervalStart);
    longest = std::max(longest, seconds);
    ++done;
    const double pace = SecondsSince(loopStart) / (done - doneBefore);
    progress.Show(ProgressText(
        done, total,
        seconds > 0 ? static_cast<double>(Run_PointsAdvanced - pointsBefore) / seconds : 0,
        pace * (total - done)));

    // Processes that share the run stop where their leader stops.
    const int signal = LeaderDecides(StopSignal());
    if (signal != 0) StopWithCheckpoint(frame, signal, progress);
    // Nothing is left to save after the last interval but the finish.
    if (frame + dir == Data_LastFrame) break;
    if (Run_TimeLimit > 0 &&
        LeaderDecides(TimeLimitReached(SecondsSince(start), longest, LongestCheckpointSeconds(),
                                       static_cast<double>(Run_TimeLimit))))
      StopWithCheckpoint(frame, 0, progress);
    if (SecondsSince(lastCheckpoint) >= Run_CheckpointSeconds) {
      lastCheckpoint = Clock::now();
      std::string error;
      if (!WriteCheckpoint(frame, false, error)) {
        progress.Clear();
        std::fprintf(stderr, "Warning: Could not write checkpoint %s: %s\n",
                     CheckpointPath().c_str(), error.c_str());
      }
    }
  }
  progress.Clear();
  std::string error;
  if (!WaitForCheckpoint(error))
    std::fprintf(stderr, "Warning: Could not write checkpoint %s: %s\n", CheckpointPath().c_str(),
                 error.c_str());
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
  DeleteCheckpoint();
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
  const Clock::time_point started = Clock::now();

  // Configuration: the checks see the values as read, before derivation.
  ReadInParameters(argc, argv);
  NoteSettingsAsRead();
  InstallStopSignals();
  CheckParameters();
  SetDerivedParameters();
  SetThreadCount(Run_Threads > 0 ? Run_Threads : AvailableCpus());
  FTLE_SlideMemoryBudget = SlideMemoryBudget();
  FTLE_SweepBlock = SweepBlock();
  Vel_ReadAhead = true;

  // A checkpoint to resume from is checked whole before anything is set up.
  std::optional<Checkpoint> resume;
  if (Run_Resume) {
    resume = LoadCheckpointToResume();
  } else {
    NoteEarlierCheckpoint();
  }

  SetUp(resume ? &*resume : nullptr);
  if (const int signal = LeaderDecides(StopSignal()); signal != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nInterrupted by %s during set-up, before any frame interval\n",
                 SignalName(signal));
    if (resume)
      std::fprintf(stderr, "Checkpoint %s is as it was; go on with: %s --resume %s\n",
                   resume->path.c_str(), Run_Program.c_str(), Run_ParameterFile.c_str());
    std::exit(128 + signal);
  }
  {
    const HoursMinutesSeconds t = SplitSeconds(std::difftime(std::time(nullptr), start));
    std::printf("\nInitialization time: %d hr %d min %d s\n", t.h, t.m, t.s);
    std::fflush(stdout);
  }

  const int from = resume ? ResumeFrame(*resume) : Data_FirstFrame;
  resume.reset();  // slide images and all: the run has them back
  FrameLoop(from, started);
  // What is left to write reads no frame.
  ReleaseFramesInBackground();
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
