/*
 * Runs tracer advection over whole data intervals and compares the printed progress, the positions
 * in the results file and the launch states with values worked out by hand. Start applies the
 * parameters to the program's global settings, writes the seeds and creates the launches; a flow
 * is then set, Interval plays one turn of the frame loop, and Results closes the file and reads it
 * back. The parts meet in globals such as Trace_Launches, Trace_OutputIndex and Trace_NumOutput,
 * so parameters must be set before Start and results read after the last pass that writes. Tests
 * in uniform flow mostly compare exactly, the others within tolerances.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "tracers/tracer_fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::ReadBytes;
using fixtures::TempDir;
using fixtures::Vec3;
using fixtures::WriteBytes;
using tracer_fixtures::ApplySettings;
using tracer_fixtures::PositionBytes;
using tracer_fixtures::ReadRecordFile;
using tracer_fixtures::Record;
using tracer_fixtures::RecordFileBytes;
using tracer_fixtures::TracerParams;

// Tracers on a 2D Cartesian grid over [0,4]x[0,4] with data frames one time
// unit apart, set up as the driver does before its frame loop. Flows,
// seeds and steps are chosen so that every position is exact in binary.
class AdvanceTracersTest : public testing::Test {
 protected:
  // With an output every 0.5 and a step of 0.25, two steps lead from one output time to the next.
  // Tests change single settings afterwards, before Start applies them.
  void SetUp() override {
    params_ = TracerParams(dir_);
    params_.Set("Data_MeshBounds.XMax", 4.0).Set("Data_MeshBounds.YMax", 4.0);
    params_.Set("Data_TRes", 3).Set("Int_Type", 1).Set("Int_TimeStep", 0.25);
    params_.Set("Output_TRes", 3).Set("Output_TDelta", 0.5);
  }
  // The order matters: ApplySettings sets Trace_ICFile, the seeds must be in that file before
  // CreateNewTraceLaunch copies them, and BuildTraceLaunches fills the schedule the launches
  // belong to. The output counters are reset last, one count for each output time.
  void Start(const std::vector<LagrangianPoint>& seeds) {
    ApplySettings(params_);
    tracer_fixtures::SetVelocityGrid(fixtures::Grid(0, 4, 5, 0, 4, 5));
    WriteBytes(Trace_ICFile, RecordFileBytes(seeds));
    BuildTraceLaunches();
    OpenTraceOutFile();
    Trace_NextOutputTime = Output_TStart;
    Trace_OutputIndex = 0;
    for (int n = 0; n < Trace_NumLaunchTimes; ++n) CreateNewTraceLaunch(n);
    Trace_NumOutput.assign(static_cast<size_t>(Output_TRes), 0);
  }
  // Moves a tracer by (0.125, 0.0625) in half a time unit, which binary holds exactly, so
  // positions can be compared byte for byte. Called after Start, which has set the grid by then.
  void Uniform() {
    tracer_fixtures::SetSteadyCartesianFlow([](double, double, double) -> Vec3 {
      return {0.25, 0.125, 0};
    });
  }
  // One pass of the frame loop over [tmin, tmax]; returns what it printed.
  std::string Interval(double tmin, double tmax) {
    // These two globals tell the pass which data interval it covers; with a negative time
    // direction it runs from the maximum down to the minimum.
    Data_LoadedTMin = tmin;
    Data_LoadedTMax = tmax;
    testing::internal::CaptureStdout();
    AdvanceTracers();
    return testing::internal::GetCapturedStdout();
  }
  // The file is closed first so that positions still in its buffer reach the disk. A pass that
  // would write more positions must not follow.
  std::string Results() {
    CloseTraceOutFile();
    return ReadBytes(Trace_OutFile);
  }
  // Each written position gives three doubles, so the coordinates of the k-th one start at index 3
  // * k when there is a single tracer.
  std::vector<double> ResultValues() {
    const std::string bytes = Results();
    std::vector<double> v(bytes.size() / sizeof(double));
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
    return v;
  }

  TempDir dir_;
  // This value is replaced in SetUp before a test can read it.
  fixtures::ParamFile params_{"pwd"};
};

// ---- Leaving the domain -----------------------------------------------------------

struct LeavingCase {
  const char* name;
  int extrapolate, alwaysOutput;
  // One digit for each pass: the test appends single characters, so a count above 9 would not fit.
  const char* counts;  // tracers integrated in the three passes
  // Positions in file order, one output time after the other; perOutput says how many belong to
  // each time, so its sum must equal the size of this list.
  std::vector<Vec3> written;
  std::vector<int> perOutput;
};
// GoogleTest finds this overload through the namespace of the type and prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const LeavingCase& c, std::ostream* os) {
  *os << c.name;
}

// Seed A stays inside, seed B crosses x = 4 after t = 0.25, seed C starts
// outside and never takes part.
const Vec3 kA0{1, 1, 0}, kA5{1.125, 1.0625, 0}, kA10{1.25, 1.125, 0};
// B moves 0.0625 per step, so 3.9375 becomes exactly 4 at t = 0.25. That point still counts as
// inside and is the last one kept when extrapolation is off.
const Vec3 kB0{3.9375, 2, 0}, kBLeft{4, 2.03125, 0};
const LeavingCase kLeavingCases[] = {
    {"left_tracers_stop_being_written", 0, 0, "221", {kA0, kB0, kA5, kA10}, {2, 1, 1}},
    {"always_output_writes_the_last_inside_position",
     0,
     1,
     "221",
     {kA0, kB0, kA5, kBLeft, kA10, kBLeft},
     {2, 2, 2}},
    {"extrapolated_but_not_written", 1, 0, "222", {kA0, kB0, kA5, kA10}, {2, 1, 1}},
    {"extrapolated_and_written",
     1,
     1,
     "222",
     {kA0, kB0, kA5, {4.0625, 2.0625, 0}, kA10, {4.1875, 2.125, 0}},
     {2, 2, 2}},
};

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test;
// TestWithParam would bring in a second such base.
class LeavingTest : public AdvanceTracersTest, public testing::WithParamInterface<LeavingCase> {};

TEST_P(LeavingTest, PositionsAtEveryOutputTime) {
  const LeavingCase& c = GetParam();
  params_.Set("Int_Extrapolate", c.extrapolate).Set("Trace_AlwaysOutput", c.alwaysOutput);
  // The extra arguments mark the third seed as outside from the start. It counts among the 3
  // tracers initiated but in none of the integrated counts, even with extrapolation.
  Start({Record(kA0), Record(kB0), Record({5, 1, 0}, 1, -1.0)});
  Uniform();
  const std::string out = Interval(0, 1);
  EXPECT_EQ(out,
            std::string("Initiated release 0 for 3 tracers with a launch time at 0\n") +
                "Integrating release 0 from 0 to 0... " + c.counts[0] + " tracers integrated.\n" +
                "Integrating release 0 from 0 to 0.5... " + c.counts[1] + " tracers integrated.\n" +
                "Integrating release 0 from 0.5 to 1... " + c.counts[2] + " tracers integrated.\n");
  // Results closes the file here, so the further pass at the end also relies on the index having
  // reached Output_TRes: nothing may be written any more.
  EXPECT_EQ(Results(), PositionBytes(c.written));
  EXPECT_EQ(Trace_NumOutput, c.perOutput);
  EXPECT_EQ(Trace_OutputIndex, 3);
  EXPECT_EQ(Trace_Launches[0].Status, 2);
  // Once the last output time is reached nothing more happens.
  EXPECT_EQ(Interval(1, 2), "");
}

INSTANTIATE_TEST_SUITE_P(Tracers, LeavingTest, testing::ValuesIn(kLeavingCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(AdvanceTracersTest, ReleaseGivesTracersTheFluidVelocity) {
  Start({Record(kA0), Record({5, 1, 0}, 1, -1.0)});
  Uniform();
  Interval(0, 1);
  // Reads the launch's own record file, not the results: velocities are stored only there, and the
  // pass must have written the launch back for them to show.
  const auto launch = ReadRecordFile(dir_ / "tracers_slide.0.bin");
  ASSERT_EQ(launch.records.size(), 2u);
  EXPECT_EQ(launch.records[0].V[0], 0.25);
  EXPECT_EQ(launch.records[0].V[1], 0.125);
  EXPECT_EQ(launch.records[1].V[0], 0.0);  // never released: outside from the start
}

TEST_F(AdvanceTracersTest, LaunchesReleasedInTurnAcrossIntervals) {
  // Outputs every 0.5 up to 2; launches at 0, 0.75, 1.5 and 2.25, each
  // followed for 0.5. The last one starts after the last output time.
  params_.Set("Output_TRes", 5).Set("Trace_NumLaunchTimes", 4);
  // Release 1 starts at 0.75, between two output times, so its first segment ends at the
  // interval's end, t = 1, and the next pass resumes from there.
  params_.Set("Trace_LaunchTimeSpacing", 0.75).Set("Trace_IntTLength", 0.5);
  Start({Record(kA0)});
  Uniform();
  EXPECT_EQ(Interval(0, 1),
            "Initiated release 0 for 1 tracers with a launch time at 0\n"
            "Integrating release 0 from 0 to 0... 1 tracers integrated.\n"
            "Integrating release 0 from 0 to 0.5... 1 tracers integrated.\n"
            "Initiated release 1 for 1 tracers with a launch time at 0.75\n"
            "Integrating release 1 from 0.75 to 1... 1 tracers integrated.\n");
  // A launch goes from 0 (waiting) through 1 (released and still running) to 2 (finished).
  EXPECT_EQ(Trace_Launches[0].Status, 2);
  EXPECT_EQ(Trace_Launches[1].Status, 1);
  EXPECT_EQ(Interval(1, 2),
            "Integrating release 1 from 1 to 1.5... 1 tracers integrated.\n"
            "Initiated release 2 for 1 tracers with a launch time at 1.5\n"
            "Integrating release 2 from 1.5 to 1.5... 1 tracers integrated.\n"
            "Integrating release 2 from 1.5 to 2... 1 tracers integrated.\n");
  // At t = 1 release 1 has moved for 0.25, giving 1 + 0.25 * 0.25 = 1.0625. Its last segment runs
  // on to the output time 1.5, past 0.75 + 0.5 = 1.25, giving 1 + 0.75 * 0.25 = 1.1875.
  EXPECT_EQ(Results(),
            PositionBytes({kA0, kA5, {1.0625, 1.03125, 0}, {1.1875, 1.09375, 0}, kA0, kA5}));
  // The fourth output time, 1.5, has two positions: the last of release 1 and the starting point
  // of release 2.
  EXPECT_EQ(Trace_NumOutput, (std::vector<int>{1, 1, 1, 2, 1}));
  // This includes the launch at 2.25, which is finished without ever being released.
  for (const Launch& l : Trace_Launches) EXPECT_EQ(l.Status, 2);
}

// The launch starts at the upper end of the interval and moves against the flow: after half a time
// unit x is 1 - 0.125 = 0.875. Its end time, 0, lies below its start.
TEST_F(AdvanceTracersTest, BackwardFromTheEndOfTheInterval) {
  params_.Set("Int_TimeDirection", -1).Set("Output_TStart", 1.0);
  Start({Record(kA0)});
  Uniform();
  EXPECT_EQ(Interval(0, 1),
            "Initiated release 0 for 1 tracers with a launch time at 1\n"
            "Integrating release 0 from 1 to 1... 1 tracers integrated.\n"
            "Integrating release 0 from 1 to 0.5... 1 tracers integrated.\n"
            "Integrating release 0 from 0.5 to 0... 1 tracers integrated.\n");
  EXPECT_EQ(Results(), PositionBytes({kA0, {0.875, 0.9375, 0}, {0.75, 0.875, 0}}));
  EXPECT_EQ(Trace_Launches[0].EndTime, 0.0);
  EXPECT_EQ(Trace_Launches[0].Status, 2);
}

// Output time 1 belongs to both intervals [0, 1] and [1, 2]. Reaching it in the first moves the
// index to 2, the number of outputs, so the second pass must not write it again.
TEST_F(AdvanceTracersTest, OutputTimeOnAFrameTimeIsReachedOnceInTheEarlierInterval) {
  params_.Set("Output_TRes", 2).Set("Output_TDelta", 1.0);
  Start({Record(kA0)});
  Uniform();
  EXPECT_EQ(Interval(0, 1),
            "Initiated release 0 for 1 tracers with a launch time at 0\n"
            "Integrating release 0 from 0 to 0... 1 tracers integrated.\n"
            "Integrating release 0 from 0 to 1... 1 tracers integrated.\n");
  EXPECT_EQ(Trace_OutputIndex, 2);
  EXPECT_EQ(Interval(1, 2), "");
  EXPECT_EQ(Results(), PositionBytes({kA0, kA10}));
}

TEST_F(AdvanceTracersTest, FullDiskAtTheCloseOfTheResultsFileStops) {
  params_.Set("Output_TRes", 1);
  // Applied here ahead of Start because the link needs the name in Trace_OutFile and must exist
  // before Start opens that file. Writes to /dev/full fail with a full-disk error.
  ApplySettings(params_);
  fs::create_symlink("/dev/full", Trace_OutFile);
  Start({Record(kA0), Record({2, 2, 0})});
  Uniform();
  // This pass runs in the test process itself, so it must not exit: the two positions stay in the
  // file's buffer, and the error appears only when the close flushes them.
  Interval(0, 1);
  EXPECT_EXIT(CloseTraceOutFile(), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not completely write Trace_MeshPt\\[1\\].X data to "
              ".*/tracers_OUT.bin\n$");
}

// ---- Flows with closed-form paths -------------------------------------------------

TEST_F(AdvanceTracersTest, LinearStrainFollowsTheExponentials) {
  // u = (x - 2, 2 - y) about (2, 2): x - 2 grows as e^t, y - 2 decays as e^-t.
  params_.Set("Int_TimeStep", 0.05);
  // The offsets from the centre are 0.5 in x and 1.5 in y. At t = 1 the tracer is near (3.359,
  // 2.552), well inside the grid.
  Start({Record({2.5, 3.5, 0})});
  tracer_fixtures::SetSteadyCartesianFlow([](double x, double y, double) -> Vec3 {
    return {x - 2, 2 - y, 0};
  });
  Interval(0, 1);
  const std::vector<double> v = ResultValues();
  ASSERT_EQ(v.size(), 9u);
  for (int k = 0; k < 3; ++k) {
    const double t = 0.5 * k;
    EXPECT_NEAR(v[3 * k], 2 + 0.5 * std::exp(t), 1e-6) << t;
    EXPECT_NEAR(v[3 * k + 1], 2 + 1.5 * std::exp(-t), 1e-6) << t;
  }
}

TEST_F(AdvanceTracersTest, SolidBodyRotationClosesAfterOnePeriod) {
  // One turn about (2, 2) per time unit, written every quarter turn.
  params_.Set("Int_TimeStep", 0.01).Set("Output_TRes", 5).Set("Output_TDelta", 0.25);
  Start({Record({3, 2, 0})});
  // With this angular speed the seed, at radius 1, first moves up from (3, 2) to (2, 3), so the
  // turn is anticlockwise. A step of 0.01 makes 25 steps per quarter turn.
  const double w = 2 * std::numbers::pi;
  tracer_fixtures::SetSteadyCartesianFlow([w](double x, double y, double) -> Vec3 {
    return {-w * (y - 2), w * (x - 2), 0};
  });
  Interval(0, 1);
  const std::vector<double> v = ResultValues();
  const double expected[5][2] = {{3, 2}, {2, 3}, {1, 2}, {2, 1}, {3, 2}};
  ASSERT_EQ(v.size(), 15u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(v[3 * k], expected[k][0], 1e-6) << k;
    EXPECT_NEAR(v[3 * k + 1], expected[k][1], 1e-6) << k;
  }
}

// ---- Finite-size particles ------------------------------------------------------

struct ParticleCase {
  const char* name;
  // Passed on as Particle_ICflag: 0 releases the particle at rest, 1 with the velocity of the
  // fluid.
  int icflag;
  bool keepsUp;  // moves with the fluid from the start
};
void PrintTo(const ParticleCase& c, std::ostream* os) {
  *os << c.name;
}

const ParticleCase kParticleCases[] = {
    {"released_at_rest_lags_behind", 0, false},
    {"released_with_the_fluid_keeps_up", 1, true},
};

class ParticleTest : public AdvanceTracersTest, public testing::WithParamInterface<ParticleCase> {};

TEST_P(ParticleTest, StartVelocityFollowsParticleICflag) {
  const ParticleCase& c = GetParam();
  // Neutrally buoyant (R = 2/3) in a uniform flow: the velocity relaxes to
  // the flow's, and a particle that starts with it never falls behind.
  params_.Set("Particle_Radius", 0.5).Set("Particle_ICflag", c.icflag);
  Start({Record(kA0)});
  Uniform();
  Interval(0, 1);
  const std::vector<double> v = ResultValues();
  ASSERT_EQ(v.size(), 9u);
  // Output 0 is skipped because both kinds of particle are still at the seed then.
  for (int k = 1; k < 3; ++k) {
    const double t = 0.5 * k;
    if (c.keepsUp) {
      EXPECT_NEAR(v[3 * k], 1 + 0.25 * t, 1e-12) << t;
    } else {
      // The fluid itself is at 1.125 after half a time unit and at 1.25 after one. The lagging
      // particle must be clearly behind that, by more than 1e-3, yet have moved forward.
      EXPECT_LT(v[3 * k], 1 + 0.25 * t - 1e-3) << t;
      EXPECT_GT(v[3 * k], 1.0) << t;
    }
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Release, ParticleTest, testing::ValuesIn(kParticleCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
