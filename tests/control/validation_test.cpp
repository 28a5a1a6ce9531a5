/*
 * Feeds CheckParameters one altered parameter set after another and pins down what it prints and
 * how it ends. Each row of kRules changes a few settings of an otherwise valid run; SetUp puts
 * them into a ParamFile and loads it into the program's global settings before the test body calls
 * CheckParameters, which takes no arguments. A row with a message expects an exit with status 1
 * and an exact text on standard error, while a row with an empty message expects a normal return
 * and a closing OK. A separate test compares the complete output of a run that passes but still
 * has something to tell.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fixtures.h"
#include "control/control.h"

namespace {

using fixtures::ParamFile;

// Both halves are text, so a row can hold nan, inf or -inf as easily as a number.
struct Setting {
  const char* key;
  const char* value;
};

struct RuleCase {
  // Becomes the last part of the test's name, so it must be unique in the table and use letters,
  // digits and underscores alone; googletest refuses other names.
  const char* name;
  std::vector<Setting> settings;  // applied to the valid default run
  const char* message;            // the fatal message, or "" when the file passes
  // Needs its own closing newline, because the expected text is joined without a separator. It is
  // compared just for rows that have a message.
  const char* warnings = "";      // what standard error shows before it
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RuleCase. Without it a failing row would be printed as a dump of raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << c.name;
}

// Values sit right at a limit: FTLE XRes is refused at 1 because the least is 2. Some rows break
// two rules to fix which is reported: ftle_and_tracers also sets XRes to 0, yet the clash of the
// two computations must win. The nan rows matter because nan makes x <= 0 false; a check has to be
// phrased like !(x > 0) to catch it. Bounds of nan get the message of their own rule, so that rule
// comes before the general one on finite numbers, which covers even settings of a grid not in use.
const RuleCase kRules[] = {
    {"dimensions_1",
     {{"Dimensions", "1"}, {"Data_MeshType", "5"}},
     "Dimensions must be equal to 2 or 3"},
    {"mesh_type_2", {{"Data_MeshType", "2"}}, "Unsupported Data_MeshType"},
    {"one_frame", {{"Data_TRes", "1"}}, "Data_TRes must be 2 or greater."},
    {"zero_frame_spacing", {{"Data_TDelta", "0"}}, "Data_TDelta <= 0"},
    {"nan_frame_spacing", {{"Data_TDelta", "nan"}}, "Data_TDelta <= 0"},
    {"periodic_2", {{"Data_TPeriodic", "2"}}, "Data_TPeriodic should be 0 or 1"},
    {"periodic_1_passes", {{"Data_TPeriodic", "1"}}, ""},
    {"x_bounds_equal",
     {{"Data_MeshBounds.XMax", "0"}},
     "Data_MeshBounds.XMin >= Data_MeshBounds.XMax"},
    {"x_bound_nan",
     {{"Data_MeshBounds.XMin", "nan"}},
     "Data_MeshBounds.XMin >= Data_MeshBounds.XMax"},
    {"y_bounds_reversed",
     {{"Data_MeshBounds.YMin", "2"}},
     "Data_MeshBounds.YMin >= Data_MeshBounds.YMax"},
    {"z_bounds_reversed",
     {{"Data_MeshBounds.ZMin", "1"}},
     "Data_MeshBounds.ZMin > Data_MeshBounds.ZMax"},
    {"z_bound_nan",
     {{"Data_MeshBounds.ZMax", "nan"}},
     "Data_MeshBounds.ZMin > Data_MeshBounds.ZMax"},
    {"no_output", {{"Output_TRes", "0"}}, "Output_TRes < 1"},
    {"one_output_zero_spacing_passes", {{"Output_TDelta", "0"}}, ""},
    {"two_outputs_zero_spacing",
     {{"Output_TRes", "2"}, {"Output_TDelta", "0"}},
     "Output_TDelta must be positive"},
    {"two_outputs_nan_spacing",
     {{"Output_TRes", "2"}, {"Output_TDelta", "nan"}},
     "Output_TDelta must be positive"},
    {"unknown_integrator_needs_a_step",
     {{"Int_Type", "7"}, {"Int_TimeStep", "0"}},
     "Int_TimeStep must be positive",
     "Warning: Unrecognized value for Int_Type, setting to 0\n"},
    {"rk4_zero_step", {{"Int_TimeStep", "0"}}, "Int_TimeStep must be positive"},
    {"rk4_nan_step", {{"Int_TimeStep", "nan"}}, "Int_TimeStep must be positive"},
    {"rkf_needs_no_fixed_step", {{"Int_Type", "2"}, {"Int_TimeStep", "0"}}, ""},
    {"rkf_zero_accuracy",
     {{"Int_Type", "2"}, {"Int_Accuracy", "0"}},
     "RKF integration parameters must be positive"},
    {"rkf_nan_smallest_step",
     {{"Int_Type", "2"}, {"Int_MinTimeStep", "nan"}},
     "RKF integration parameters must be positive"},
    {"rkf_inertial_needs_a_step",
     {{"Int_Type", "2"}, {"Int_TimeStep", "0"}, {"Particle_Radius", "0.01"}},
     "Int_TimeStep must be positive"},
    {"direction_0",
     {{"Int_TimeDirection", "0"}},
     "Unsupported Int_TimeDirection value, must be -1 or 1"},
    {"backward_massless_passes", {{"Int_TimeDirection", "-1"}}, ""},
    {"backward_inertial",
     {{"Int_TimeDirection", "-1"}, {"Particle_Radius", "0.01"}},
     "Cannot integrate finite size particles backward in time"},
    {"ftle_and_tracers",
     {{"FTLE_Compute", "1"}, {"Trace_Compute", "1"}, {"FTLE_CartMesh.XRes", "0"}},
     "Both FTLE_Compute = 1 and Trace_Compute = 1 cannot be handled concurrently"},
    {"ftle_x_bounds",
     {{"FTLE_Compute", "1"}, {"FTLE_CartMesh.XMin", "1"}},
     "FTLE_CartMesh.XMin >= FTLE_CartMesh.XMax"},
    {"ftle_y_bounds",
     {{"FTLE_Compute", "1"}, {"FTLE_CartMesh.YMax", "nan"}},
     "FTLE_CartMesh.YMin >= FTLE_CartMesh.YMax"},
    {"ftle_z_bounds",
     {{"FTLE_Compute", "1"}, {"FTLE_CartMesh.ZMin", "1"}},
     "FTLE_CartMesh.ZMin > FTLE_CartMesh.ZMax"},
    {"ftle_x_res", {{"FTLE_Compute", "1"}, {"FTLE_CartMesh.XRes", "1"}}, "FTLE_CartMesh.XRes < 2"},
    {"ftle_y_res", {{"FTLE_Compute", "1"}, {"FTLE_CartMesh.YRes", "1"}}, "FTLE_CartMesh.YRes < 2"},
    {"ftle_2d_z_res_1_passes", {{"FTLE_Compute", "1"}, {"FTLE_CartMesh.ZRes", "1"}}, ""},
    {"ftle_2d_z_res_5_passes", {{"FTLE_Compute", "1"}, {"FTLE_CartMesh.ZRes", "5"}}, ""},
    {"ftle_2d_z_res_0",
     {{"FTLE_Compute", "1"}, {"FTLE_CartMesh.ZRes", "0"}},
     "FTLE_CartMesh.ZRes insufficient"},
    {"ftle_3d_z_res_1",
     {{"FTLE_Compute", "1"}, {"Dimensions", "3"}, {"Data_MeshBounds.ZMax", "1"}},
     "FTLE_CartMesh.ZRes insufficient"},
    {"ftle_zero_length",
     {{"FTLE_Compute", "1"}, {"FTLE_IntTLength", "0"}},
     "FTLE_IntTLength must be positive"},
    {"ftle_variation_two_outputs",
     {{"FTLE_Compute", "1"}, {"FTLE_ComputeVariation", "1"}, {"Output_TRes", "2"}},
     "Output_TRes has to be 1 if FTLE_ComputeVariation = 1"},
    {"ftle_variation_frequency_0",
     {{"FTLE_Compute", "1"}, {"FTLE_ComputeVariation", "1"}, {"FTLE_VariationOutFreq", "0"}},
     "FTLE_VariationOutFreq < 1"},
    {"trace_x_bounds",
     {{"Trace_Compute", "1"}, {"Trace_CartMesh.XMin", "1"}},
     "Trace_CartMesh.XMin > Trace_CartMesh.XMax"},
    {"trace_equal_bounds_pass",
     {{"Trace_Compute", "1"}, {"Trace_CartMesh.XMin", "0.75"}, {"Trace_CartMesh.XRes", "1"}},
     ""},
    {"trace_y_bounds",
     {{"Trace_Compute", "1"}, {"Trace_CartMesh.YMin", "1"}},
     "Trace_CartMesh.YMin > Trace_CartMesh.YMax"},
    {"trace_z_bounds",
     {{"Trace_Compute", "1"}, {"Trace_CartMesh.ZMin", "1"}},
     "Trace_CartMesh.ZMin > Trace_CartMesh.ZMax"},
    {"trace_x_res",
     {{"Trace_Compute", "1"}, {"Trace_CartMesh.XRes", "0"}},
     "Trace_CartMesh.XRes < 1"},
    {"trace_y_res",
     {{"Trace_Compute", "1"}, {"Trace_CartMesh.YRes", "0"}},
     "Trace_CartMesh.YRes < 1"},
    {"trace_z_res",
     {{"Trace_Compute", "1"}, {"Trace_CartMesh.ZRes", "0"}},
     "Trace_CartMesh.ZRes < 1"},
    {"trace_generated_format_9_passes", {{"Trace_Compute", "1"}, {"Trace_InFileFormat", "9"}}, ""},
    {"trace_read_format_5",
     {{"Trace_Compute", "1"}, {"Trace_GenerateMesh", "0"}, {"Trace_InFileFormat", "5"}},
     "Unrecognized value for Trace_InFileFormat"},
    {"trace_no_launch",
     {{"Trace_Compute", "1"}, {"Trace_NumLaunchTimes", "0"}},
     "Trace_NumLaunchTimes < 1"},
    {"trace_one_launch_zero_spacing_passes",
     {{"Trace_Compute", "1"}, {"Trace_LaunchTimeSpacing", "0"}},
     ""},
    {"trace_two_launches_zero_spacing",
     {{"Trace_Compute", "1"}, {"Trace_NumLaunchTimes", "2"}, {"Trace_LaunchTimeSpacing", "0"}},
     "Trace_LaunchTimeSpacing must be positive"},
    {"trace_negative_length",
     {{"Trace_Compute", "1"}, {"Trace_IntTLength", "-1"}},
     "Trace_IntTLength < 0"},
    {"trace_zero_length_passes", {{"Trace_Compute", "1"}, {"Trace_IntTLength", "0"}}, ""},
    {"velout_x_bounds",
     {{"VelOut_Compute", "1"}, {"VelOut_CartMesh.XMin", "2"}},
     "VelOut_CartMesh.XMin > VelOut_CartMesh.XMax"},
    {"velout_y_bounds",
     {{"VelOut_Compute", "1"}, {"VelOut_CartMesh.YMin", "2"}},
     "VelOut_CartMesh.YMin > VelOut_CartMesh.YMax"},
    {"velout_z_bounds",
     {{"VelOut_Compute", "1"}, {"VelOut_CartMesh.ZMin", "2"}},
     "VelOut_CartMesh.ZMin > VelOut_CartMesh.ZMax"},
    {"velout_x_res",
     {{"VelOut_Compute", "1"}, {"VelOut_CartMesh.XRes", "0"}},
     "VelOut_CartMesh.XRes < 1"},
    {"velout_y_res",
     {{"VelOut_Compute", "1"}, {"VelOut_CartMesh.YRes", "0"}},
     "VelOut_CartMesh.YRes < 1"},
    {"velout_z_res",
     {{"VelOut_Compute", "1"}, {"VelOut_CartMesh.ZRes", "0"}},
     "VelOut_CartMesh.ZRes < 1"},
    {"velout_generated_format_0",
     {{"VelOut_Compute", "1"}, {"VelOut_InFileFormat", "0"}},
     "Unsupported value for VelOut_InFileFormat"},
    {"velout_read_format_4",
     {{"VelOut_Compute", "1"}, {"VelOut_GenerateMesh", "0"}, {"VelOut_InFileFormat", "4"}},
     "Unsupported value for VelOut_InFileFormat"},
    {"infinite_unused_setting",
     {{"Fluid_Viscosity", "inf"}},
     "Fluid_Viscosity must be a finite number"},
    {"nan_gravity", {{"Gravity[1]", "nan"}}, "Gravity[1] must be a finite number"},
    {"nan_radius", {{"Particle_Radius", "nan"}}, "Particle_Radius must be a finite number"},
    {"infinite_bound_of_unused_grid",
     {{"Trace_CartMesh.XMax", "-inf"}},
     "Trace_CartMesh.XMax must be a finite number"},
};

// googletest builds a new object and calls SetUp for each row, so a row starts from a newly built
// ParamFile and not from the changes of the row before.
class CheckParametersTest : public testing::TestWithParam<RuleCase> {
 protected:
  void SetUp() override {
    ParamFile p;
    for (const Setting& s : GetParam().settings) p.Set(s.key, s.value);
    // Has to happen before the test body, since CheckParameters works on whatever was loaded last.
    fixtures::LoadSettings(p);
  }
};

TEST_P(CheckParametersTest, FirstViolatedRuleIsReported) {
  const RuleCase& c = GetParam();
  // The two outcomes need different means. A passing check returns, so it can run in this process
  // with its output captured; a failing one ends the process and would take the whole test program
  // with it.
  if (*c.message == '\0') {
    testing::internal::CaptureStdout();
    CheckParameters();
    const std::string out = testing::internal::GetCapturedStdout();
    // The opening line is 23 characters long, newline included. Text between it and the OK is not
    // compared, which lets periodic_1_passes print its notice here.
    EXPECT_EQ(out.substr(0, 23), "Checking parameters...\n");
    EXPECT_EQ(out.substr(out.size() - 5), "OK!\n\n");
  } else {
    // EXPECT_EXIT runs the call in a child process, so just the child exits. Eq compares all of
    // standard error literally; given as a plain string, the text would be taken for a regular
    // expression, in which the brackets of Gravity[1] have a meaning of their own. For
    // unknown_integrator_needs_a_step the expected text is the warning line, an empty line,
    // ERROR:, the message and a newline.
    EXPECT_EXIT(CheckParameters(), testing::ExitedWithCode(1),
                testing::Eq(std::string(c.warnings) + "\nERROR:\n" + c.message + "\n"));
  }
}

// The lambda puts the row's name in the test name in place of its index, so a single rule can be
// picked with a filter and keeps its name when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Rules, CheckParametersTest, testing::ValuesIn(kRules),
                         [](const auto& row) { return std::string(row.param.name); });

// An unknown Int_Type alone is not fatal: it is replaced and the check goes on. The table shows
// the other side, where the same value 7 together with a zero time step fails under the rule for
// fixed steps.
TEST(CheckParametersNoticesTest, PeriodicNoticeAndIntegratorWarning) {
  ParamFile p;
  p.Set("Data_TPeriodic", 1).Set("Int_Type", 7);
  fixtures::LoadSettings(p);
  // Capturing starts after LoadSettings, so nothing printed while loading can get into the
  // compared text.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CheckParameters();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Checking parameters...\n"
            "  Data specified as periodic: Ensure first and last data files correspond to same "
            "point in cycle.\n"
            "OK!\n\n");
  EXPECT_EQ(err, "Warning: Unrecognized value for Int_Type, setting to 0\n");
  // The replacement must really be stored, not just announced. This can be seen here because the
  // call ran in this process; a change made in the child of a death test would be lost.
  EXPECT_EQ(Int_Type, 0);
}

}  // namespace
