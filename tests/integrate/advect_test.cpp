// Advect: the choice of integrator and the straight line a point takes once
// it has left the domain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include "control/control.h"
#include "integrate/flow_fixtures.h"
#include "integrate/integrate.h"

namespace {

using namespace flow_fixtures;

class AdvectTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetFlow();
    Int_TimeStep = Int_MaxTimeStep = 0.25;
    Int_MinTimeStep = 0.001;
    Int_Accuracy = 1e-6;
    Particle_R = 2.0 / 3;
    Particle_K = 10;
  }
};

// The data in memory end at t = 1, so any integration at these times would
// stop the run: the point only goes on along V.
TEST_F(AdvectTest, PointThatLeftGoesOnAlongItsVelocity) {
  SetCartesianFlow(2, Grid(0, 1, 2, 0, 1, 2), 0, 1, Uniform({0, 0, 0}));
  Int_Extrapolate = 1;
  LagrangianPoint pt = PointAt({0.5, 0.5, 0});
  pt.LeftDomain = 1;
  pt.LeftDomainTime = 2.5;
  pt.V[0] = 1, pt.V[1] = 2;
  Advect(pt, 3, 5);
  EXPECT_EQ(pt.X[0], 2.5);
  EXPECT_EQ(pt.X[1], 4.5);
  EXPECT_EQ(pt.X[2], 0);
  Advect(pt, 5, 3);  // backward: along -V
  EXPECT_EQ(pt.X[0], 0.5);
  EXPECT_EQ(pt.X[1], 0.5);
  EXPECT_EQ(pt.LeftDomain, 1);
  EXPECT_EQ(pt.LeftDomainTime, 2.5);
}

// ---- Leaving during the call ------------------------------------------------------------

// u = (1, 0, 0) on the unit square; steps of 0.25.
struct AdvectExitCase {
  const char* name;
  double radius;
  int intType;
  double t1, t2, x0;
  int extrapolate;
  double leftAt;
  double x;
};

void PrintTo(const AdvectExitCase& c, std::ostream* os) {
  *os << c.name;
}

const double kRelaxed = 1 - std::exp(-2.0 / 3);  // a neutral particle's V after 0.1 from rest

const AdvectExitCase kAdvectExits[] = {
    // Left at 0.5 from 0.9, then on with V = 1 for the remaining 0.5.
    {"euler_extrapolated", 0, 0, 0, 1, 0.4, 1, 0.5, 1.4},
    {"rk4_extrapolated", 0, 1, 0, 1, 0.4, 1, 0.5, 1.4},
    {"rkf_extrapolated", 0, 2, 0, 1, 0.4, 1, 0.5, 1.4},
    {"euler_not_extrapolated", 0, 0, 0, 1, 0.4, 0, 0.5, 0.9},
    // Backward: left at 0.5 from 0.1, then 0.5 more along -V.
    {"rk4_backward_extrapolated", 0, 1, 1, 0, 0.6, 1, 0.5, -0.4},
    // The particle leaves in its first step, from 0.97 at t = 0, and goes on
    // for the whole span with the velocity of that step.
    {"particle_extrapolated", 2e-10, 1, 0, 1, 0.97, 1, 0, 0.97 + kRelaxed},
    {"particle_not_extrapolated", 2e-10, 1, 0, 1, 0.97, 0, 0, 0.97},
};

class AdvectExitTest : public AdvectTest, public testing::WithParamInterface<AdvectExitCase> {};

TEST_P(AdvectExitTest, EndsOnTheLineFromTheLastPositionInside) {
  const AdvectExitCase& c = GetParam();
  SetCartesianFlow(2, Grid(0, 1, 11, 0, 1, 11), 0, 1, Uniform({1, 0, 0}));
  Particle_Radius = c.radius;
  Int_Type = c.intType;
  Int_Extrapolate = c.extrapolate;
  if (c.radius > 0) Int_TimeStep = 0.1;
  LagrangianPoint pt = PointAt({c.x0, 0.5, 0});
  Advect(pt, c.t1, c.t2);
  EXPECT_EQ(pt.LeftDomain, 1);
  EXPECT_NEAR(pt.LeftDomainTime, c.leftAt, 1e-15);
  EXPECT_NEAR(pt.X[0], c.x, 1e-14);
  EXPECT_EQ(pt.X[1], 0.5);
}

INSTANTIATE_TEST_SUITE_P(Advect, AdvectExitTest, testing::ValuesIn(kAdvectExits),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Which integrator ---------------------------------------------------------------------

struct ChoiceCase {
  const char* name;
  double radius;
  int intType;
  Integrator expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.name;
}

const ChoiceCase kChoices[] = {
    {"type_0_is_euler", 0, 0, kEuler},
    {"type_1_is_rk4", 0, 1, kRK4},
    {"type_2_is_rkf", 0, 2, kRKF},
    {"other_types_are_euler", 0, 7, kEuler},
    {"radius_at_most_tiny_is_massless", 1e-11, 1, kRK4},
    {"radius_above_tiny_is_a_particle", 2e-10, 1, kInertial},
    {"particle_whatever_the_type", 2e-10, 2, kInertial},
};

class ChoiceTest : public AdvectTest, public testing::WithParamInterface<ChoiceCase> {};

// In u = (x, -y), with RK4 stepping by 0.25 and RKF by 0.5, the four
// integrators end in four different places; Advect must end where the
// chosen one does.
TEST_P(ChoiceTest, EndsWhereTheChosenIntegratorDoes) {
  const ChoiceCase& c = GetParam();
  SetCartesianFlow(2, Grid(0, 4, 5, 0, 4, 5), 0, 1, [](const Vec3& x, int) {
    return Vec3{x[0], -x[1], 0};
  });
  Int_MinTimeStep = Int_MaxTimeStep = 0.5;
  Particle_R = 0.5;
  const LagrangianPoint start = PointAt({1, 1, 0});
  LagrangianPoint direct[4] = {start, start, start, start};
  Integrate_Euler(direct[kEuler], 0, 1);
  Integrate_RK4(direct[kRK4], 0, 1);
  Integrate_RKF(direct[kRKF], 0, 1);
  Integrate_Inertial(direct[kInertial], 0, 1);

  Particle_Radius = c.radius;
  Int_Type = c.intType;
  LagrangianPoint pt = start;
  Advect(pt, 0, 1);
  for (int i = 0; i < 4; ++i) {
    if (i == c.expected)
      EXPECT_EQ(std::memcmp(&pt, &direct[i], sizeof pt), 0);
    else
      EXPECT_NE(pt.X[0], direct[i].X[0]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Advect, ChoiceTest, testing::ValuesIn(kChoices),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
