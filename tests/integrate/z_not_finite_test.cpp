// z of a 2D point and numbers that are not finite. A w column of the frames
// that holds them has no say in the plane: the path is the one w = 0 gives,
// and the run goes on. A start z that is not a number stops the run at the
// entry; the stage loops on Cartesian data test only x and y of a 2D point
// after that, and the domain test after a step relies on finite bounds, so
// these paths are tested here.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "control/control.h"
#include "integrate/flow_fixtures.h"
#include "integrate/integrate.h"

namespace {

using namespace flow_fixtures;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class ZNotFiniteTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetFlow();
    Int_TimeStep = Int_MaxTimeStep = 0.25;
    Int_MinTimeStep = 0.001;
    Int_Accuracy = 1e-6;
    Particle_R = 0.5;
    Particle_K = 10;
  }

  // The uniform flow (0.1, 0, w) on a 2D grid, the data covering [0, 1].
  static void UseFlow(double w, bool openZBounds) {
    SetCartesianFlow(2, Grid(0, 4, 5, 0, 4, 5), 0, 1, Uniform({0.1, 0, w}));
    if (openZBounds) {
      Data_MeshBounds.ZMin = -kInf;
      Data_MeshBounds.ZMax = kInf;
    }
  }
};

// ---- A w that is not a number ----------------------------------------------------------------

struct WCase {
  const char* name;
  Integrator integrator;
  double w;             // of the whole field
  double t1;            // the data cover [0, 1]
  bool openZBounds;     // domain bounds in z infinite
  std::string message;  // the run stops, as it does with w = 0; empty: it reaches t = 1
};

void PrintTo(const WCase& c, std::ostream* os) {
  *os << c.name;
}

const WCase kWCases[] = {
    {"rk4_infinite_w", kRK4, kInf, 0, false, ""},
    {"rkf_w_not_a_number", kRKF, kNaN, 0, false, ""},
    {"euler_infinite_w", kEuler, kInf, 0, false, ""},
    {"euler_infinite_w_open_bounds", kEuler, kInf, 0, true, ""},
    {"inertial_w_not_a_number", kInertial, kNaN, 0, false, ""},
    // Past the data the second stage stops the run for its time, as it would
    // with w = 0; its position is a number.
    {"rk4_second_stage_past_the_data", kRK4, kNaN, 0.9, false, "tloc must be between 0 and 1"},
};

class WNotFiniteTest : public ZNotFiniteTest, public testing::WithParamInterface<WCase> {};

TEST_P(WNotFiniteTest, LeavesThePathAsWithoutW) {
  const WCase& c = GetParam();
  const double t2 = c.message.empty() ? 1 : 2;
  UseFlow(c.w, c.openZBounds);
  LagrangianPoint pt = PointAt({1.5, 1.5, 0});
  if (!c.message.empty()) {
    EXPECT_EXIT(Integrate(c.integrator, pt, c.t1, t2), testing::ExitedWithCode(1),
                Fatal(c.message));
    return;
  }
  EXPECT_EQ(Integrate(c.integrator, pt, c.t1, t2), t2);

  UseFlow(0, c.openZBounds);
  LagrangianPoint flat = PointAt({1.5, 1.5, 0});
  Integrate(c.integrator, flat, c.t1, t2);
  EXPECT_EQ(std::memcmp(pt.X, flat.X, sizeof pt.X), 0)
      << pt.X[0] << " " << pt.X[1] << " " << pt.X[2] << " against " << flat.X[0] << " " << flat.X[1]
      << " " << flat.X[2];
  EXPECT_EQ(pt.X[2], 0);
  EXPECT_EQ(pt.LeftDomain, 0);
}

INSTANTIATE_TEST_SUITE_P(Integrators, WNotFiniteTest, testing::ValuesIn(kWCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- A start z that is not a number -----------------------------------------------------------

struct StartCase {
  const char* name;
  Integrator integrator;
  double z;
  bool openZBounds;
  std::string message;
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

const StartCase kStartCases[] = {
    {"euler_z_not_a_number", kEuler, kNaN, false,
     "Position is not a finite number at time 0 in function Integrate_Euler()"},
    {"rk4_z_not_a_number", kRK4, kNaN, false,
     "Position is not a finite number at time 0 in function Integrate_RK4()"},
    // z = inf is within bounds that reach infinity; it is still not a number
    // the run can go on with.
    {"rkf_infinite_z_open_bounds", kRKF, kInf, true,
     "Position is not a finite number at time 0 in function Integrate_RKF()"},
    {"inertial_infinite_z_open_bounds", kInertial, kInf, true,
     "Position is not a finite number at time 0 in function Integrate_Inertial()"},
};

class StartZNotFiniteTest : public ZNotFiniteTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartZNotFiniteTest, StopsTheRun) {
  const StartCase& c = GetParam();
  UseFlow(0, c.openZBounds);
  LagrangianPoint pt = PointAt({1.5, 1.5, c.z});
  EXPECT_EXIT(Integrate(c.integrator, pt, 0, 1), testing::ExitedWithCode(1), Fatal(c.message));
}

INSTANTIATE_TEST_SUITE_P(Integrators, StartZNotFiniteTest, testing::ValuesIn(kStartCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
