// Finite-size particles: the exact frozen-coefficient update against closed
// forms, the time derivative at the start of the data, the one-sided
// gradients at walls, the wall rule and the domain exit.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "control/control.h"
#include "integrate/flow_fixtures.h"
#include "integrate/integrate.h"
#include "velocity/velocity.h"

namespace {

using namespace flow_fixtures;

class InertialTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetFlow();
    Particle_R = 0.5;
    Particle_K = 10;
    Int_TimeStep = 0.1;
  }

  // One step of the particle model with u, Du/Dt and J frozen, from V0.
  static double Updated(double v0, double u, double a, double g, double h) {
    const double rk = Particle_R * Particle_K;
    const double j = (g - a) * (1 - 1.5 * Particle_R) / rk;
    return u + (v0 - u - j) * std::exp(-rk * h) + j;
  }
};

// In still fluid the slip obeys dw/dt = -RK (w - J) with J constant, which
// the update solves exactly: V = J (1 - exp(-RK t)) after any number of steps.
TEST_F(InertialTest, SinksInStillFluidTowardsItsSettlingVelocity) {
  SetCartesianFlow(3, Grid(0, 4, 5, 0, 4, 5, 0, 4, 5), 0, 1, Uniform({0, 0, 0}));
  Gravity[2] = -9.81;
  const double j = -9.81 * 0.25 / 5;  // -0.4905
  LagrangianPoint pt = PointAt({2, 2, 3});

  EXPECT_EQ(Integrate_Inertial(pt, 0, 0.1), 0.1);
  EXPECT_NEAR(pt.V[2], j * (1 - std::exp(-0.5)), 1e-15);
  EXPECT_NEAR(pt.V[2], -0.193, 5e-4);
  EXPECT_NEAR(pt.X[2], 3 + 0.1 * pt.V[2], 1e-15);

  double z = pt.X[2];
  for (int n = 2; n <= 10; ++n) z += 0.1 * j * (1 - std::exp(-0.5 * n));
  EXPECT_EQ(Integrate_Inertial(pt, 0.1, 1), 1);
  EXPECT_NEAR(pt.V[2], j * (1 - std::exp(-5.0)), 1e-14);
  EXPECT_NEAR(pt.X[2], z, 1e-14);
  EXPECT_EQ(pt.X[0], 2);
  EXPECT_EQ(pt.X[1], 2);
  EXPECT_EQ(pt.V[0], 0);
}

// R = 2/3 (as dense as the fluid): no buoyancy or gravity, V relaxes to the
// flow at the rate RK.
TEST_F(InertialTest, NeutralParticleRelaxesToTheFlow) {
  SetTriangleFlow(0, 4, 8, 0, 4, 8, 0, 1, Uniform({1, 0.5, 0}));
  Particle_R = 2.0 / 3;
  Gravity[1] = -9.81;
  LagrangianPoint pt = PointAt({1, 1, 0});
  EXPECT_EQ(Integrate_Inertial(pt, 0, 1), 1);
  const double kept = std::exp(-Particle_R * Particle_K * 1);
  EXPECT_NEAR(pt.V[0], 1 - kept, 1e-14);
  EXPECT_NEAR(pt.V[1], 0.5 * (1 - kept), 1e-14);
  EXPECT_EQ(pt.LeftDomain, 0);
  EXPECT_EQ(Get_Element_Local_Search(pt, pt.Element_Index), pt.Element_Index);
}

// ---- The time derivative -----------------------------------------------------------------

// u = (t, 0, 0): Du/Dt = 1 whichever difference is taken. A step that starts
// less than half a step after the data begin must difference forward, since
// the half step back lies outside the data and would stop the run.
struct TimeDerivativeCase {
  const char* name;
  double t1;
};

void PrintTo(const TimeDerivativeCase& c, std::ostream* os) {
  *os << c.name;
}

const TimeDerivativeCase kTimeDerivative[] = {
    {"at_the_start_of_the_data", 0},
    {"less_than_half_a_step_after_it", 0.03},
    {"central_inside_the_data", 0.5},
};

class TimeDerivativeTest : public InertialTest,
                           public testing::WithParamInterface<TimeDerivativeCase> {};

TEST_P(TimeDerivativeTest, FollowsTheAccelerationOfTheFlow) {
  const double t1 = GetParam().t1;
  SetCartesianFlow(2, Grid(0, 4, 5, 0, 4, 5), 0, 1, [](const Vec3&, int slot) {
    return Vec3{1.0 * slot, 0, 0};
  });
  LagrangianPoint pt = PointAt({2, 2, 0});
  EXPECT_NEAR(Integrate_Inertial(pt, t1, t1 + 0.1), t1 + 0.1, 1e-15);
  EXPECT_NEAR(pt.V[0], Updated(0, t1, 1, 0, 0.1), 1e-13);
}

INSTANTIATE_TEST_SUITE_P(Inertial, TimeDerivativeTest, testing::ValuesIn(kTimeDerivative),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The velocity gradient near walls -------------------------------------------------------

// u = (1 + x/2, y/2): Du/Dt = (u/2, v/2). An offset outside the domain gives
// way to a one-sided difference, exact for this field; with both offsets of
// a direction outside, that direction's column is 0.
struct GradientCase {
  const char* name;
  double x, y;
  double height;      // of the grid, from y = 0
  bool yColumnKnown;  // else both y offsets are outside
};

void PrintTo(const GradientCase& c, std::ostream* os) {
  *os << c.name;
}

const GradientCase kGradient[] = {
    {"central_inside", 0.5, 0.5, 1, true},
    {"one_sided_at_the_far_x_wall", 0.97, 0.5, 1, true},
    {"one_sided_at_the_near_x_wall", 0.03, 0.5, 1, true},
    {"zero_where_both_offsets_are_outside", 0.5, 0.04, 0.08, false},
};

class GradientTest : public InertialTest, public testing::WithParamInterface<GradientCase> {};

TEST_P(GradientTest, MaterialDerivativeUsesTheRecordsInside) {
  const GradientCase& c = GetParam();
  SetCartesianFlow(2, Grid(0, 1, 11, 0, c.height, 2), 0, 1, [](const Vec3& x, int) {
    return Vec3{1 + x[0] / 2, x[1] / 2, 0};
  });
  Int_TimeStep = 0.01;
  LagrangianPoint pt = PointAt({c.x, c.y, 0});
  const double u = 1 + c.x / 2, v = c.y / 2;
  EXPECT_NEAR(Integrate_Inertial(pt, 0.5, 0.51), 0.51, 1e-15);
  EXPECT_NEAR(pt.V[0], Updated(0, u, u / 2, 0, 0.01), 1e-12);
  EXPECT_NEAR(pt.V[1], Updated(0, v, c.yColumnKnown ? v / 2 : 0, 0, 0.01), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Inertial, GradientTest, testing::ValuesIn(kGradient),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The wall rule ----------------------------------------------------------------------------

struct WallRuleCase {
  const char* name;
  int meshType;
  int normalFlow;
  std::vector<int32_t> flags;  // per element (repeated), empty when not loaded
  bool withFluid;
};

void PrintTo(const WallRuleCase& c, std::ostream* os) {
  *os << c.name;
}

const WallRuleCase kWallRules[] = {
    {"flagged_element_moves_with_the_fluid", 1, 1, {1}, true},
    {"unflagged_element_lags", 1, 1, {0}, false},
    {"flags_ignored_without_normal_flow", 1, 0, {1}, false},
    {"flags_not_loaded", 1, 1, {}, false},
    {"cartesian_data_has_no_wall_elements", 0, 1, {1}, false},
};

class WallRuleTest : public InertialTest, public testing::WithParamInterface<WallRuleCase> {};

TEST_P(WallRuleTest, SetsTheParticleToTheFluidVelocity) {
  const WallRuleCase& c = GetParam();
  if (c.meshType == 1)
    SetTriangleFlow(0, 4, 4, 0, 4, 4, 0, 1, Uniform({1, 0, 0}));
  else
    SetCartesianFlow(2, Grid(0, 4, 5, 0, 4, 5), 0, 1, Uniform({1, 0, 0}));
  if (!c.flags.empty()) Vel_MeshElementFlagArray.assign(32, c.flags[0]);
  Int_NormalFlow = c.normalFlow;
  Particle_R = 2.0 / 3;
  LagrangianPoint pt = PointAt({1.5, 1.5, 0});
  EXPECT_NEAR(Integrate_Inertial(pt, 0, 0.1), 0.1, 1e-15);
  EXPECT_NEAR(pt.V[0], c.withFluid ? 1 : Updated(0, 1, 0, 0, 0.1), 1e-14);
}

INSTANTIATE_TEST_SUITE_P(Inertial, WallRuleTest, testing::ValuesIn(kWallRules),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Leaving the domain --------------------------------------------------------------------

// u = (1, 0, 0) on the unit square, a neutral particle starting at rest at
// x = 0.97: its first step, from 2.0 to 2.1, ends at 1.0187.
struct InertialExitCase {
  const char* name;
  int meshType;
  bool widerBounds;  // Data_MeshBounds reach to x = 2, beyond the grid
  double reached;
  double x;
};

void PrintTo(const InertialExitCase& c, std::ostream* os) {
  *os << c.name;
}

const InertialExitCase kInertialExits[] = {
    {"cartesian_step_is_undone", 0, false, 2.0, 0.97},
    {"triangles_step_is_undone", 1, false, 2.0, 0.97},
    // The step is kept; the next one finds the particle off the grid at once.
    {"off_the_grid_inside_the_bounds", 0, true, 2.1, 0.97 + 0.1 * (1 - std::exp(-2.0 / 3))},
};

class InertialExitTest : public InertialTest,
                         public testing::WithParamInterface<InertialExitCase> {};

TEST_P(InertialExitTest, StopsAtTheLastPositionInside) {
  const InertialExitCase& c = GetParam();
  if (c.meshType == 1)
    SetTriangleFlow(0, 1, 10, 0, 1, 10, 2, 3, Uniform({1, 0, 0}));
  else
    SetCartesianFlow(2, Grid(0, 1, 11, 0, 1, 11), 2, 3, Uniform({1, 0, 0}));
  if (c.widerBounds) Data_MeshBounds.XMax = 2;
  Particle_R = 2.0 / 3;
  LagrangianPoint pt = PointAt({0.97, 0.5, 0});

  const double reached = Integrate_Inertial(pt, 2.0, 3.0);
  EXPECT_NEAR(reached, c.reached, 1e-15);
  EXPECT_EQ(pt.LeftDomain, 1);
  EXPECT_EQ(pt.LeftDomainTime, reached);
  EXPECT_NEAR(pt.X[0], c.x, 1e-15);
  // V keeps the velocity of the step that was undone.
  EXPECT_NEAR(pt.V[0], 1 - std::exp(-2.0 / 3), 1e-15);
  if (c.meshType == 1) {
    EXPECT_EQ(pt.Element_Index, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Inertial, InertialExitTest, testing::ValuesIn(kInertialExits),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
