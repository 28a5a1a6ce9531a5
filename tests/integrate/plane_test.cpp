// A 2D data set may carry a w column (a plane cut from a 3D solution does),
// which the velocity output reports but which must not move the points: each
// integrator, through Advect as the runs call it, gives the same doubles on
// frames with a w as on frames without one, and z stays where it started.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "control/control.h"
#include "integrate/flow_fixtures.h"
#include "integrate/integrate.h"
#include "velocity/velocity.h"

namespace {

using namespace flow_fixtures;

constexpr double kXDelta = 0.05, kYDelta = 0.05;

// Gyres on [0, 2] x [0, 1] that also drift towards x = 2, where points leave.
Vec3 DriftingGyres(const Vec3& x, int slot) {
  const double s = 1 + 0.2 * slot;
  return {-0.3 * s * x[0] * (2 - x[0]) * (1 - 2 * x[1]) + 0.05 + 0.04 * slot,
          0.3 * s * (2 - 2 * x[0]) * x[1] * (1 - x[1]) - 0.03 * slot * x[0] * x[1], 0};
}

// A w that changes sign from node to node and grows in time: along any path
// it is far from smooth, so an error estimate that saw it would shrink the
// adaptive step, and a z that followed it would leave any thin slab at once.
Vec3 WithRoughW(const Vec3& x, int slot) {
  Vec3 v = DriftingGyres(x, slot);
  const long node = std::lround(x[0] / kXDelta) + std::lround(x[1] / kYDelta);
  v[2] = (node % 2 == 0 ? 2.0 : -1.5) * (1 + slot) + 0.25 * x[0];
  return v;
}

struct PlaneCase {
  const char* name;
  Integrator integrator;
  Vec3 x;
  double t1, tmid, t2;  // two calls of Advect, as two frame intervals make them
  double step;
  int extrapolate;
  double zmin, zmax;  // of the domain bounds
  double gz;          // gravity across the plane
  int leaves;         // what the path does, so that each row tests what it says
};

void PrintTo(const PlaneCase& c, std::ostream* os) {
  *os << c.name;
}

const PlaneCase kCases[] = {
    // z bounds of a plane: the slightest z step would leave them.
    {"euler", kEuler, {0.7, 0.2, 0}, 0, 1.1, 2, 0.02, 0, 0, 0, 0, 0},
    {"rk4", kRK4, {0.3, 0.4, 0}, 0, 1.1, 2, 0.02, 1, 0, 0, 0, 0},
    {"rk4_backward", kRK4, {1.4, 0.7, 0}, 2.1, 1, 0.3, 0.03, 0, 0, 0, 0, 0},
    {"rkf", kRKF, {0.9, 0.15, 0}, 0, 1.2, 2.4, 0.3, 1, 0, 0, 0, 0},
    {"inertial", kInertial, {1.1, 0.6, 0}, 0, 1, 2, 0.02, 0, 0, 0, 0, 0},
    // A slab around the plane, z off its middle: z that followed w would
    // wander inside it, and the adaptive step would answer to w's error.
    {"euler_in_a_slab", kEuler, {0.7, 0.2, 0.375}, 0, 1.1, 2, 0.02, 0, -1e6, 1e6, 0, 0},
    {"rk4_in_a_slab", kRK4, {0.3, 0.4, 0.375}, 0, 1.1, 2, 0.02, 1, -1e6, 1e6, 0, 0},
    {"rkf_in_a_slab", kRKF, {0.9, 0.15, 0.375}, 0, 1.2, 2.4, 0.3, 1, -1e6, 1e6, 0, 0},
    {"inertial_in_a_slab", kInertial, {1.1, 0.6, 0.375}, 0, 1, 2, 0.02, 0, -1e6, 1e6, 0, 0},
    {"inertial_gravity_across_the_plane",
     kInertial,
     {1.1, 0.6, 0},
     0,
     1,
     2,
     0.02,
     0,
     0,
     0,
     -9.81,
     0},
    // Through x = 2 and on in a straight line: the first step already ends
    // outside, so the line follows the velocity the launch gave the point.
    {"euler_leaves_in_its_first_step", kEuler, {1.999, 0.5, 0}, 0, 1, 2.4, 0.05, 1, 0, 0, 0, 1},
    {"rk4_leaves_in_its_first_step", kRK4, {1.999, 0.5, 0}, 0, 1, 2.4, 0.05, 1, 0, 0, 0, 1},
    {"rkf_leaves_in_its_first_step", kRKF, {1.9999, 0.5, 0}, 0, 1, 2.4, 0.05, 1, 0, 0, 0, 1},
    {"rk4_leaves_later", kRK4, {1.9, 0.5, 0.375}, 0, 1, 2.4, 0.05, 1, -1e6, 1e6, 0, 1},
    {"inertial_leaves", kInertial, {1.9, 0.5, 0}, 0, 1, 2.4, 0.02, 1, 0, 0, 0, 1},
};

bool Same(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Hex3(const double* v) {
  char text[120];
  std::snprintf(text, sizeof text, "{%a, %a, %a}", v[0], v[1], v[2]);
  return text;
}

class PlaneTest : public testing::TestWithParam<PlaneCase> {
 protected:
  // The case on the flow with or without its w: the point is released as
  // the launches release it, with the interpolated velocity, and advanced
  // over two intervals.
  static LagrangianPoint Run(const PlaneCase& c, bool withW) {
    ResetFlow();
    SetCartesianFlow(2, Grid(0, 2, 41, 0, 1, 21), 0, 2.5, withW ? WithRoughW : DriftingGyres);
    Data_MeshBounds.ZMin = c.zmin;
    Data_MeshBounds.ZMax = c.zmax;
    Int_Type = c.integrator == kRK4 ? 1 : c.integrator == kRKF ? 2 : 0;
    Particle_Radius = c.integrator == kInertial ? 0.01 : 0;
    Particle_R = 0.5;
    Particle_K = 10;
    Gravity[0] = 0;
    Gravity[1] = -0.5;
    Gravity[2] = c.gz;
    Int_TimeStep = Int_MaxTimeStep = c.step;
    Int_MinTimeStep = c.step / 64;
    Int_Accuracy = 1e-7;
    Int_Extrapolate = c.extrapolate;
    LagrangianPoint pt = PointAt(c.x);
    GetVelocity(c.t1, pt, pt.V);
    Advect(pt, c.t1, c.tmid);
    if (!pt.LeftDomain || Int_Extrapolate) Advect(pt, c.tmid, c.t2);
    return pt;
  }
};

TEST_P(PlaneTest, WOfTheFramesDoesNotMoveThePoint) {
  const PlaneCase& c = GetParam();
  const LagrangianPoint flat = Run(c, false);
  const LagrangianPoint cut = Run(c, true);
  // The path in the plane first: an adaptive step that answered to w would
  // show here, whatever z did.
  EXPECT_TRUE(Same(cut.X[0], flat.X[0]) && Same(cut.X[1], flat.X[1]))
      << "with w " << Hex3(cut.X) << ", without " << Hex3(flat.X);
  EXPECT_TRUE(Same(cut.X[2], flat.X[2]))
      << "with w " << Hex3(cut.X) << ", without " << Hex3(flat.X);
  EXPECT_TRUE(Same(cut.V[0], flat.V[0]) && Same(cut.V[1], flat.V[1]) && Same(cut.V[2], flat.V[2]))
      << "with w " << Hex3(cut.V) << ", without " << Hex3(flat.V);
  EXPECT_EQ(cut.LeftDomain, flat.LeftDomain);
  EXPECT_TRUE(Same(cut.LeftDomainTime, flat.LeftDomainTime))
      << cut.LeftDomainTime << " against " << flat.LeftDomainTime;
  EXPECT_EQ(cut.LeftDomain, c.leaves);
  // Exactly where it started, with no velocity across the plane.
  EXPECT_EQ(cut.X[2], c.x[2]);
  EXPECT_EQ(cut.V[2], 0);
  EXPECT_EQ(flat.X[2], c.x[2]);
}

INSTANTIATE_TEST_SUITE_P(Integrators, PlaneTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The w stays in what the interpolation reports: the velocity output shows
// the frames as they are.
TEST(PlaneVelocityTest, InterpolationStillReportsW) {
  ResetFlow();
  SetCartesianFlow(2, Grid(0, 2, 41, 0, 1, 21), 0, 2.5, WithRoughW);
  LagrangianPoint pt = PointAt({0.5, 0.25, 0});
  double v[3];
  GetVelocity(0, pt, v);
  EXPECT_EQ(v[2], -1.5 + 0.25 * 0.5);
}

}  // namespace
