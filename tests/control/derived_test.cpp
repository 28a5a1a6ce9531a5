/*
 * Tests SetDerivedParameters, which works on global settings: it computes the end of output, the
 * frames to load, grid spacings, particle constants and file names, or stops the run. Each test
 * builds a ParamFile, puts it into the globals with LoadSettings, runs the derivation and then
 * checks the globals and the printed text. Since LoadSettings resets the globals first, the tests
 * do not depend on each other's order. The frame ranges and the fatal errors are driven by tables,
 * where a new case is a new row. SplitSeconds is tested apart, without any settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fixtures.h"
#include "control/control.h"

namespace {

using fixtures::ParamFile;

// One entry to change in a ParamFile. The value is text, so a row can hold exactly what would
// stand in the file, such as "1e300".
struct Setting {
  const char* key;
  const char* value;
};

// Compared character for character with standard error, so the wording and spelling must stay as
// the program prints them.
const char* const kFtleWarning =
    "\nWARNING: Not enough data to accomodate requested FTLE integration time for all slides.\n";

// Eleven frames 0.1 apart from t = 0, so Data_TMax is 1.
const std::vector<Setting> kElevenFrames = {
    {"Data_TMin", "0"}, {"Data_TDelta", "0.1"}, {"Data_TRes", "11"}};

// The expected frames are in the order of travel through time, so first is greater than last in a
// backward run.
struct FrameCase {
  const char* name;
  std::vector<Setting> settings;  // on top of the eleven frames
  double tEnd;
  int first, last;
  int warnings;  // FTLE clamping warnings on standard error
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// FrameCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

const FrameCase kFrames[] = {
    {"forward_tracers",
     {{"Trace_Compute", "1"},
      {"Output_TStart", "0.25"},
      {"Output_TRes", "3"},
      {"Output_TDelta", "0.1"}},
     0.45,
     2,
     5,
     0},
    {"backward_tracers",
     {{"Trace_Compute", "1"},
      {"Int_TimeDirection", "-1"},
      {"Output_TStart", "0.85"},
      {"Output_TRes", "3"},
      {"Output_TDelta", "0.1"}},
     0.65,
     9,
     6,
     0},
    {"output_on_a_frame_time", {{"Output_TStart", "0"}, {"Output_TRes", "1"}}, 0, 0, 0, 0},
    {"forward_ftle_inside_the_data",
     {{"FTLE_Compute", "1"}, {"FTLE_IntTLength", "0.5"}},
     0,
     0,
     5,
     0},
    {"forward_ftle_beyond_the_data",
     {{"FTLE_Compute", "1"}, {"FTLE_IntTLength", "2"}},
     0,
     0,
     10,
     1},
    {"backward_ftle_before_the_data",
     {{"FTLE_Compute", "1"},
      {"Int_TimeDirection", "-1"},
      {"Output_TStart", "0.5"},
      {"FTLE_IntTLength", "0.75"}},
     0.5,
     5,
     0,
     1},
    {"backward_ftle_several_slides",
     {{"FTLE_Compute", "1"},
      {"Int_TimeDirection", "-1"},
      {"Output_TStart", "0.9"},
      {"Output_TRes", "3"},
      {"Output_TDelta", "0.2"},
      {"FTLE_IntTLength", "0.3"}},
     0.5,
     9,
     2,
     0},
    {"periodic_outputs_outside_the_data",
     {{"FTLE_Compute", "1"},
      {"Data_TPeriodic", "1"},
      {"Output_TStart", "1.5"},
      {"Output_TRes", "2"},
      {"Output_TDelta", "1"},
      {"FTLE_IntTLength", "0.55"}},
     2.5,
     15,
     31,
     0},
};

class FrameRangeTest : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameRangeTest, DerivesTheFramesTheRunNeeds) {
  const FrameCase& c = GetParam();
  ParamFile p;
  for (const Setting& s : kElevenFrames) p.Set(s.key, s.value);
  // Applied after the common frames, because a later Set of the same key replaces the earlier one.
  for (const Setting& s : c.settings) p.Set(s.key, s.value);
  fixtures::LoadSettings(p);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  SetDerivedParameters();
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_DOUBLE_EQ(Data_TMax, 1.0);
  // The tolerance is absolute because some cases expect 0, where a comparison in units of the last
  // place would allow almost nothing, and others subtract steps that carry rounding.
  EXPECT_NEAR(Output_TEnd, c.tEnd, 1e-12);
  EXPECT_EQ(Data_FirstFrame, c.first);
  EXPECT_EQ(Data_LastFrame, c.last);
  std::string expected;
  // The whole of standard error is compared, so a case with no warnings also proves that nothing
  // else was printed.
  for (int i = 0; i < c.warnings; ++i) expected += kFtleWarning;
  EXPECT_EQ(err, expected);
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, FrameRangeTest, testing::ValuesIn(kFrames),
                         [](const auto& row) { return std::string(row.param.name); });

class SetDerivedParametersTest : public testing::Test {
 protected:
  // Runs the derivation on a parameter file and returns standard output and
  // standard error.
  std::pair<std::string, std::string> Derive(const ParamFile& p) {
    // Has to come before the captures below, as it captures standard error itself.
    fixtures::LoadSettings(p);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SetDerivedParameters();
    std::string err = testing::internal::GetCapturedStderr();
    return {testing::internal::GetCapturedStdout(), err};
  }
};

// The expected figures agree with 9 x 0.004 / (2 x 0.001^2 x 1000) = 18 and 2 x 1000 / (1000 + 2 x
// 1000) = 2/3. The default run has a single output at t = 0, hence the zeros in the three lines
// above them.
TEST_F(SetDerivedParametersTest, PrintsTheDerivedLinesAndTheParticleConstants) {
  ParamFile p;
  p.Set("Particle_Radius", "0.001")
      .Set("Fluid_Viscosity", "0.004")
      .Set("Fluid_Density", "1000")
      .Set("Particle_Density", "1000");
  const auto [out, err] = Derive(p);
  EXPECT_EQ(out,
            "Setting derived parameters...\n"
            "  Output_TEnd\t\t=\t         0\n"
            "  Data_FirstFrame\t=\t         0\n"
            "  Data_LastFrame\t=\t         0\n"
            "K = 18.000000, R = 0.666667\n"
            "OK!\n");
  EXPECT_EQ(err, "");
  EXPECT_DOUBLE_EQ(Particle_K, 18.0);
  EXPECT_DOUBLE_EQ(Particle_R, 2.0 / 3.0);
}

// A radius of 1e-11 already counts as massless although it is not zero, while 0.001 in the test
// before does not. The constants must be exactly 0 even if an earlier test in this process left
// others behind.
TEST_F(SetDerivedParametersTest, MasslessParticlesGetNoConstants) {
  ParamFile p;
  p.Set("Particle_Radius", "1e-11");
  const auto [out, err] = Derive(p);
  EXPECT_EQ(out.find("K ="), std::string::npos);
  EXPECT_EQ(Particle_K, 0.0);
  EXPECT_EQ(Particle_R, 0.0);
}

// 0.3 = 3 x 0.1 only to rounding: the last output time must still need
// frame 3, not a fifth frame that does not exist, and backward from 0.3 the
// last output must not fall "before" the data at -5.6e-17.
TEST_F(SetDerivedParametersTest, RoundingDoesNotAskForAnExtraFrame) {
  ParamFile p;
  p.Set("Data_TDelta", "0.1")
      .Set("Data_TRes", 4)
      .Set("Output_TStart", "0")
      .Set("Output_TRes", 4)
      .Set("Output_TDelta", "0.1");
  Derive(p);
  EXPECT_EQ(Data_FirstFrame, 0);
  EXPECT_EQ(Data_LastFrame, 3);
  // The other settings stay in p, so this is the same set of four frames walked from the last to
  // the first.
  p.Set("Int_TimeDirection", -1).Set("Output_TStart", "0.3");
  Derive(p);
  EXPECT_EQ(Data_FirstFrame, 3);
  EXPECT_EQ(Data_LastFrame, 0);
}

// Spacing is length over the number of nodes less one: 1/10 for 11 nodes, 1/4 for 5. In two
// dimensions the z settings are dropped and, unlike those of the tracer grid, without a warning.
TEST_F(SetDerivedParametersTest, FtleGridSpacingAndTwoDimensionalCollapse) {
  ParamFile p;
  p.Set("FTLE_Compute", 1)
      .Set("FTLE_CartMesh.XRes", 11)
      .Set("FTLE_CartMesh.YRes", 5)
      .Set("FTLE_CartMesh.ZMin", "-1")
      .Set("FTLE_CartMesh.ZMax", "2")
      .Set("FTLE_CartMesh.ZRes", 5);
  const auto [out, err] = Derive(p);
  EXPECT_EQ(err, "");
  EXPECT_DOUBLE_EQ(FTLE_CartMesh.XDelta, 0.1);
  EXPECT_DOUBLE_EQ(FTLE_CartMesh.YDelta, 0.25);
  EXPECT_EQ(FTLE_CartMesh.ZRes, 1);
  EXPECT_EQ(FTLE_CartMesh.ZMin, 0.0);
  EXPECT_EQ(FTLE_CartMesh.ZMax, 0.0);
  EXPECT_EQ(FTLE_CartMesh.ZDelta, 0.0);

  // The collapse changed the globals, not p, so the z range from -1 to 2 with 5 nodes is still
  // there and gives 3/4.
  p.Set("Dimensions", 3).Set("Data_MeshBounds.ZMax", "1");
  Derive(p);
  EXPECT_EQ(FTLE_CartMesh.ZRes, 5);
  EXPECT_DOUBLE_EQ(FTLE_CartMesh.ZDelta, 0.75);
}

// One node in x must give a spacing of 0, not a division by 0; three nodes from 0.25 to 0.75 give
// 0.25. The warning depends on ZRes: it stays away when that is 1 already. Trace_Compute is left
// at 0, so the grid is derived even with tracers switched off.
TEST_F(SetDerivedParametersTest, TracerGridSpacingAndItsWarning) {
  ParamFile p;
  p.Set("Trace_CartMesh.XRes", 1).Set("Trace_CartMesh.YRes", 3).Set("Trace_CartMesh.ZRes", 1);
  auto [out, err] = Derive(p);
  EXPECT_EQ(err, "");
  EXPECT_EQ(Trace_CartMesh.XDelta, 0.0);
  EXPECT_DOUBLE_EQ(Trace_CartMesh.YDelta, 0.25);

  p.Set("Trace_CartMesh.ZMin", "1").Set("Trace_CartMesh.ZMax", "2").Set("Trace_CartMesh.ZRes", 5);
  std::tie(out, err) = Derive(p);
  EXPECT_EQ(err, "\nWarning: Trace_CartMesh.ZRes being set to 1\n");
  EXPECT_EQ(Trace_CartMesh.ZRes, 1);
  EXPECT_EQ(Trace_CartMesh.ZMin, 0.0);
  EXPECT_EQ(Trace_CartMesh.ZDelta, 0.0);
}

struct FolderCase {
  const char* given;
  const char* normalised;
};

// "pwd" stands for the current folder only as the whole value, which "pwdx" checks, and a slash
// already there is not doubled.
TEST_F(SetDerivedParametersTest, FoldersEndInASlash) {
  const FolderCase cases[] = {
      {"pwd", "./"}, {"/tmp/out", "/tmp/out/"}, {"/tmp/out/", "/tmp/out/"}, {"pwdx", "pwdx/"}};
  for (const FolderCase& c : cases) {
    ParamFile p;
    p.Set("Path_Output", c.given).Set("Path_Data", c.given);
    Derive(p);
    EXPECT_EQ(Path_Output, c.normalised) << c.given;
    EXPECT_EQ(Path_Data, c.normalised) << c.given;
  }
}

// The slash after /data comes from the folder rule, so that has to be applied before the names are
// put together. Path_Output keeps its default and appears in none of them.
TEST_F(SetDerivedParametersTest, TracerFileNamesAreInTheDataFolder) {
  ParamFile p;
  p.Set("Trace_Compute", 1).Set("Path_Data", "/data").Set("Trace_OutFilePrefix", "run");
  Derive(p);
  EXPECT_EQ(Trace_OutFile, "/data/run_OUT.bin");
  EXPECT_EQ(Trace_ICFile, "/data/run.IC");
  EXPECT_EQ(Trace_LaunchFilePrefix, "/data/run_slide");
}

struct FatalCase {
  const char* name;
  std::vector<Setting> settings;
  const char* message;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.name;
}

const FatalCase kFatal[] = {
    {"start_before_the_data", {{"Output_TStart", "-0.5"}}, "Output_TStart outside data range"},
    {"start_after_the_data", {{"Output_TStart", "1.5"}}, "Output_TStart outside data range"},
    {"start_just_beyond_the_data",
     {{"Output_TStart", "1.000000001"}},
     "Output_TStart outside data range"},
    {"end_after_the_data",
     {{"Output_TRes", "3"}, {"Output_TDelta", "0.6"}},
     "Output_TEnd outside data range"},
    {"end_before_the_data",
     {{"Int_TimeDirection", "-1"},
      {"Output_TStart", "1"},
      {"Output_TRes", "3"},
      {"Output_TDelta", "0.6"}},
     "Output_TEnd outside data range"},
    {"negative_radius", {{"Particle_Radius", "-1"}}, "Particle_Radius cannot be negative"},
    {"periodic_frame_beyond_32_bits",
     {{"Data_TPeriodic", "1"}, {"Output_TStart", "1e300"}},
     "Data_FirstFrame out of range"},
};

class DerivedFatalTest : public testing::TestWithParam<FatalCase> {};

TEST_P(DerivedFatalTest, StopsTheRun) {
  ParamFile p;
  for (const Setting& s : GetParam().settings) p.Set(s.key, s.value);
  fixtures::LoadSettings(p);
  // The statement runs in a child process, so the exit does not end the tests. Eq matches all of
  // standard error, where a plain string would be taken as a pattern to search for.
  EXPECT_EXIT(SetDerivedParameters(), testing::ExitedWithCode(1),
              testing::Eq(std::string("\nERROR:\n") + GetParam().message + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Failures, DerivedFatalTest, testing::ValuesIn(kFatal),
                         [](const auto& row) { return std::string(row.param.name); });

// 3725 seconds split into 1, 2 and 5, and 59 stays below the first full minute.
TEST(SplitSecondsTest, HoursMinutesSecondsWithoutPadding) {
  const HoursMinutesSeconds t = SplitSeconds(3600 + 2 * 60 + 5);
  EXPECT_EQ(t.h, 1);
  EXPECT_EQ(t.m, 2);
  EXPECT_EQ(t.s, 5);
  const HoursMinutesSeconds z = SplitSeconds(59);
  EXPECT_EQ(z.h, 0);
  EXPECT_EQ(z.m, 0);
  EXPECT_EQ(z.s, 59);
}

}  // namespace
