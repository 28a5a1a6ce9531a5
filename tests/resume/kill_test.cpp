// Runs killed with SIGKILL at random moments, with a checkpoint after every
// interval, and resumed (some killed again while resuming): every file they
// leave, every line of standard error and the lines of standard output from
// the first interval the resumed run goes through on are those of a run that
// was never stopped.
#include <random>

#include "resume_fixtures.h"

namespace resume_tests {
namespace {

struct KillCase {
  const char* name;
  const char* set;
  const char* run;
  Settings settings;
  Settings env;
  int kills;
};
void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.name;
}

// The double gyre's data cover only the middle of its FTLE grid: points
// start outside and others leave.
const Settings kShrunk = {{"Data_MeshBounds.XMin", "0.3"},
                          {"Data_MeshBounds.XMax", "1.7"},
                          {"Data_MeshBounds.YMin", "0.15"},
                          {"Data_MeshBounds.YMax", "0.85"}};

Settings With(Settings base, const Settings& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

const Settings kSlideFiles = {{"TARNWELL_SLIDE_MEMORY", "0"}};
const Settings kSlidesInMemory = {{"TARNWELL_SLIDE_MEMORY", "1024"}};

class KillTest : public testing::TestWithParam<KillCase> {};

TEST_P(KillTest, ResumedRunsEndAsTheUninterruptedOne) {
  const KillCase& c = GetParam();
  fixtures::TempDir dir;
  // The uninterrupted run, without any option.
  const fs::path pristine = CopySet(dir / "pristine", c.set, c.run, c.settings);
  const fs::path reference = dir / "reference";
  fs::copy(pristine, reference, fs::copy_options::recursive);
  const auto start = std::chrono::steady_clock::now();
  const Outcome whole = RunToEnd({c.run}, reference, dir.path(), c.env);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto want = Snapshot(reference);
  const int intervals = Child::Occurrences(whole.out, kIntervalLine);
  ASSERT_GE(intervals, 3);

  std::mt19937 random(20240611u + static_cast<unsigned>(c.kills));
  const auto pick = [&random](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  const auto threads = [&] { return std::to_string(pick(1, 4)); };
  // Within an interval, a moment up to half its mean length after it began.
  const auto moment = [&] {
    return std::chrono::microseconds(pick(0, static_cast<int>(5e5 * seconds / intervals)));
  };

  // Runs killed at a random moment of a random interval (or of its
  // checkpoint); true when the kill came before the end.
  int kills = 0;
  // A resumed run has fewer intervals left: it is killed early in them.
  const auto runAndKill = [&](Child& run, bool kill, int last) {
    if (kill && run.WaitForOutput(kIntervalLine, pick(1, last))) {
      std::this_thread::sleep_for(moment());
      run.Signal(SIGKILL);
    }
    const bool killed = run.Wait() == 128 + SIGKILL;
    kills += killed;
    return killed;
  };

  int interrupted = 0;
  for (int k = 0; k < c.kills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    const fs::path folder = dir / ("kill" + std::to_string(k));
    const fs::path set = folder / c.set;
    fs::create_directories(folder);
    fs::copy(pristine, set, fs::copy_options::recursive);
    Outcome last;
    bool resumed = false;
    {
      Child run({"--threads", threads(), "--checkpoint", "0", c.run}, set, folder, c.env);
      const bool killed = runAndKill(run, true, intervals - 1);
      last = {run.Wait(), run.out(), run.err()};
      if (killed) ++interrupted;
    }
    // Resumed, and with some luck killed again while resuming.
    for (int round = 0; last.status == 128 + SIGKILL; ++round) {
      Child run({"--threads", threads(), "--checkpoint", "0", "--resume", c.run}, set, folder,
                c.env);
      // Every other resumed run is killed too, and some of those resumed
      // again are killed once more.
      runAndKill(run, (round == 0 && k % 2 == 1) || (round == 1 && pick(0, 1) == 0), 2);
      last = {run.Wait(), run.out(), run.err()};
      resumed = true;
      if (last.status == 1 && last.err.find("There is no checkpoint") != std::string::npos) {
        // Killed before its first checkpoint: there is nothing to resume,
        // and the run starts over.
        last = RunToEnd({c.run}, set, folder, c.env);
        resumed = false;
      }
    }
    ASSERT_EQ(last.status, 0) << last.err;
    ExpectSameFiles(Snapshot(set), want);
    EXPECT_EQ(last.err, whole.err);
    if (resumed) {
      ExpectTailOf(last.out, whole.out);
    } else {
      EXPECT_EQ(fixtures::MaskTimes(last.out), fixtures::MaskTimes(whole.out));
    }
  }
  // Most kills land inside the run; this is what the test is for.
  RecordProperty("interrupted", interrupted);
  RecordProperty("kills", kills);
}

const KillCase kCases[] = {
    {"ftle_grid_slides_in_memory", "double_gyre", "ftle_backward.in",
     With(kShrunk, {{"Output_TRes", "3"}, {"Output_TDelta", "2"}}), kSlidesInMemory, 6},
    {"ftle_grid_slides_in_files",
     "double_gyre",
     "ftle_forward.in",
     {{"Output_TRes", "3"}, {"Output_TDelta", "2"}, {"FTLE_IntTLength", "11"}},
     kSlideFiles,
     6},
    {"ftle_grid_variation_in_files", "double_gyre", "ftle_backward.in",
     With(kShrunk, {{"FTLE_ComputeVariation", "1"}, {"FTLE_VariationOutFreq", "3"}}), kSlideFiles,
     6},
    {"ftle_grid_variation_in_memory_with_velocity",
     "double_gyre",
     "ftle_forward.in",
     {{"FTLE_ComputeVariation", "1"}, {"FTLE_VariationOutFreq", "4"}, {"VelOut_Compute", "1"}},
     kSlidesInMemory,
     6},
    {"ftle_triangles_with_velocity",
     "double_gyre_mesh",
     "ftle_forward.in",
     {{"Output_TRes", "3"}, {"Output_TDelta", "2"}, {"VelOut_Compute", "1"}},
     kSlidesInMemory,
     6},
    {"ftle_tetrahedra_in_files", "abc_mesh", "ftle_forward.in", {}, kSlideFiles, 5},
    {"tracers_grid_launches_with_velocity",
     "double_gyre",
     "tracers.in",
     With(kShrunk, {{"Trace_NumLaunchTimes", "3"},
                    {"Trace_LaunchTimeSpacing", "2"},
                    {"VelOut_Compute", "1"}}),
     {},
     6},
    {"tracers_triangles_launches",
     "double_gyre_mesh",
     "tracers.in",
     {{"Trace_NumLaunchTimes", "2"}, {"Trace_LaunchTimeSpacing", "3"}, {"Trace_AlwaysOutput", "1"}},
     {},
     6},
    // Data and results in one folder: the slide and launch files take names
    // of their own, and so do the versions the checkpoints keep.
    {"ftle_slide_files_in_one_folder",
     "double_gyre",
     "ftle_forward.in",
     {{"Path_Output", "pwd"}, {"Output_TRes", "2"}, {"Output_TDelta", "3"}},
     kSlideFiles,
     4},
    {"tracers_in_one_folder",
     "double_gyre",
     "tracers.in",
     {{"Path_Output", "pwd"}, {"Trace_NumLaunchTimes", "2"}, {"Trace_LaunchTimeSpacing", "2"}},
     {},
     4},
    {"particles_channel_walls", "channel", "particles.in", {}, {}, 5},
    {"velocity_output_grid", "double_gyre", "velout.in", {}, {}, 6},
};
INSTANTIATE_TEST_SUITE_P(Runs, KillTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace resume_tests
