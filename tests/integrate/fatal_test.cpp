// Every way an integration stops the run, with its message.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

#include "control/control.h"
#include "integrate/flow_fixtures.h"
#include "integrate/integrate.h"

namespace {

using namespace flow_fixtures;

// Runs one integrator per table row into a condition it must refuse, and checks that the process
// exits with code 1 and the expected text on standard error. Each row pairs an integrator with a
// situation. The fixture first resets the shared flow and settings globals, then the test body
// turns the situation into a velocity, a time span, a mesh and a damaged start point. That order
// matters, because the point is placed by reading the mesh globals that the flow setup has just
// filled.
enum Situation {
  kAlreadyLeft,    // LeftDomain set on entry
  kNoElement,      // unstructured, Element_Index -1
  kElementBeyond,  // unstructured, Element_Index past the last element
  kStepTooSmall,   // t = 1e10, h = 1e-10
  kVelocityNotANumber,
  kStartNotANumber,  // X not finite on entry
  kInfiniteVelocity,
  kBeyondDataCartesian,
  kBeyondDataTriangles,
};

struct FatalCase {
  // Serves as the test name suffix and as the printed value, so it must be unique in the table and
  // hold only letters, digits and underscores.
  const char* name;
  Integrator integrator;
  Situation situation;
  // Plain text, not a pattern: Fatal() escapes it and adds the ERROR header before it and a
  // newline after it, so the text must be complete to its last character.
  std::string message;
};

// GoogleTest finds this by argument lookup, so it has to stay in the same namespace as FatalCase.
void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.name;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Wording differs between integrators for the same situation: Euler ends the left-domain message
// with a full stop, and the inertial one says particle instead of point.
const FatalCase kFatal[] = {
    {"euler_already_left", kEuler, kAlreadyLeft,
     "Attempting to integrate point that already left domain."},
    {"rk4_already_left", kRK4, kAlreadyLeft,
     "Attempting to integrate point that already left domain"},
    {"rkf_already_left", kRKF, kAlreadyLeft,
     "Attempting to integrate point that already left domain"},
    {"inertial_already_left", kInertial, kAlreadyLeft,
     "Attempting to integrate particle that already left domain"},
    {"euler_no_element", kEuler, kNoElement,
     "Attempting to integrate point with Element_Index = -1"},
    {"rk4_no_element", kRK4, kNoElement, "Attempting to integrate point with Element_Index = -1"},
    {"rkf_no_element", kRKF, kNoElement, "Attempting to integrate point with Element_Index = -1"},
    {"inertial_no_element", kInertial, kNoElement,
     "Attempting to integrate particle with Element_Index = -1"},
    {"rk4_element_beyond_the_mesh", kRK4, kElementBeyond,
     "Attempting to integrate point with Element_Index = 32"},
    {"inertial_element_beyond_the_mesh", kInertial, kElementBeyond,
     "Attempting to integrate particle with Element_Index = 32"},
    {"euler_step_too_small", kEuler, kStepTooSmall,
     "Time step 1e-10 is too small to advance from time 1e+10 in function Integrate_Euler()"},
    {"rk4_step_too_small", kRK4, kStepTooSmall,
     "Time step 1e-10 is too small to advance from time 1e+10 in function Integrate_RK4()"},
    {"rkf_step_too_small", kRKF, kStepTooSmall,
     "Time step 1e-10 is too small to advance from time 1e+10 in function Integrate_RKF()"},
    {"inertial_step_too_small", kInertial, kStepTooSmall,
     "Time step 1e-10 is too small to advance from time 1e+10 in function Integrate_Inertial()"},
    // The first position that is not a number: the step's end for Euler and
    // the particle, the second stage for RK4 (t + h/2) and RKF (t + h/4).
    {"euler_velocity_not_a_number", kEuler, kVelocityNotANumber,
     "Position is not a finite number at time 0.25 in function Integrate_Euler()"},
    {"rk4_velocity_not_a_number", kRK4, kVelocityNotANumber,
     "Position is not a finite number at time 0.125 in function Integrate_RK4()"},
    {"rkf_velocity_not_a_number", kRKF, kVelocityNotANumber,
     "Position is not a finite number at time 0.0625 in function Integrate_RKF()"},
    {"inertial_velocity_not_a_number", kInertial, kVelocityNotANumber,
     "Position is not a finite number at time 0.25 in function Integrate_Inertial()"},
    {"rk4_infinite_velocity", kRK4, kInfiniteVelocity,
     "Position is not a finite number at time 0.125 in function Integrate_RK4()"},
    {"euler_start_not_a_number", kEuler, kStartNotANumber,
     "Position is not a finite number at time 0 in function Integrate_Euler()"},
    {"rkf_start_not_a_number", kRKF, kStartNotANumber,
     "Position is not a finite number at time 0 in function Integrate_RKF()"},
    {"inertial_start_not_a_number", kInertial, kStartNotANumber,
     "Position is not a finite number at time 0 in function Integrate_Inertial()"},
    // Past the data in memory the interpolation stops the run in its words.
    {"rk4_beyond_the_data_cartesian", kRK4, kBeyondDataCartesian, "tloc must be between 0 and 1"},
    {"euler_beyond_the_data_triangles", kEuler, kBeyondDataTriangles,
     "tloc = 1.250000 and must be between 0 and 1"},
    {"inertial_beyond_the_data_cartesian", kInertial, kBeyondDataCartesian,
     "tloc must be between 0 and 1"},
};

class FatalTest : public testing::Test, public testing::WithParamInterface<FatalCase> {
 protected:
  void SetUp() override {
    // Must come first, since it puts the settings back and would undo the values assigned below.
    ResetFlow();
    // The expected times in the table derive from this step: 0.25 for a full step, 0.125 for half
    // and 0.0625 for a quarter.
    Int_TimeStep = Int_MaxTimeStep = 0.25;
    Int_MinTimeStep = 0.001;
    Int_Accuracy = 1e-6;
    Particle_R = 0.5;
    Particle_K = 10;
  }
};

TEST_P(FatalTest, StopsWithItsMessage) {
  const FatalCase& c = GetParam();
  // The element situations need the unstructured mesh, because on a Cartesian grid PointAt() gives
  // every point the index -1.
  const bool triangles = c.situation == kNoElement || c.situation == kElementBeyond ||
                         c.situation == kBeyondDataTriangles;
  double u = 0.1;
  if (c.situation == kVelocityNotANumber) u = kNaN;
  if (c.situation == kInfiniteVelocity) u = kInf;
  double t1 = 0, t2 = 1;
  // Near 1e10 neighbouring doubles lie about 2e-6 apart, so adding 1e-10 leaves the time
  // unchanged.
  if (c.situation == kStepTooSmall) {
    t1 = 1e10;
    t2 = 1e10 + 1;
    Int_TimeStep = Int_MaxTimeStep = Int_MinTimeStep = 1e-10;
  }
  // The frames end at 1, so with a step of 0.25 Euler evaluates at 0.75 and 1, then asks for 1.25,
  // the value in its message.
  if (c.situation == kBeyondDataCartesian || c.situation == kBeyondDataTriangles) {
    t1 = 0.75;
    t2 = 2;
  }
  // The frames have to start at 1e10 too, or the time would lie outside the data and a different
  // error could come first.
  const double tmin = c.situation == kStepTooSmall ? t1 : 0;
  if (triangles)
    SetTriangleFlow(0, 4, 4, 0, 4, 4, tmin, tmin + 1, Uniform({u, 0, 0}));
  else
    SetCartesianFlow(2, Grid(0, 4, 5, 0, 4, 5), tmin, tmin + 1, Uniform({u, 0, 0}));

  // At speed 0.1 the point drifts at most 0.2 in these spans, so it stays well inside the 4 by 4
  // domain.
  LagrangianPoint pt = PointAt({1.5, 1.5, 0});
  if (c.situation == kAlreadyLeft) pt.LeftDomain = 1;
  if (c.situation == kNoElement) pt.Element_Index = -1;
  // Four by four squares cut in two give 32 triangles, numbered 0 to 31, so the count itself is
  // the first index past the end.
  if (c.situation == kElementBeyond) pt.Element_Index = Vel_MeshNumElements;
  if (c.situation == kStartNotANumber) pt.X[1] = kNaN;

  // The call runs in a child process, so the exit does not end the test program.
  EXPECT_EXIT(Integrate(c.integrator, pt, t1, t2), testing::ExitedWithCode(1), Fatal(c.message));
}

INSTANTIATE_TEST_SUITE_P(Integrators, FatalTest, testing::ValuesIn(kFatal),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
