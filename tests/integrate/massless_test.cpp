// The common frame of the massless integrators: closed-form paths, landing on
// the end time, exits at the domain boundary in both time directions and on
// both mesh types, and the upkeep of V for extrapolation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include "control/control.h"
#include "integrate/flow_fixtures.h"
#include "integrate/integrate.h"
#include "velocity/velocity.h"

namespace {

using namespace flow_fixtures;

enum MeshKind { kCartesian2D, kCartesian3D, kTriangles };

const char* MeshName(MeshKind m) {
  static const char* const names[] = {"cartesian2d", "cartesian3d", "triangles"};
  return names[m];
}

const char* Name(Integrator i) {
  static const char* const names[] = {"euler", "rk4", "rkf", "inertial"};
  return names[i];
}

// The element of the point if it holds the point, else -2: on a shared edge
// or node either neighbour will do.
int Holding(const LagrangianPoint& pt) {
  return Get_Element_Local_Search(pt, pt.Element_Index) == pt.Element_Index ? pt.Element_Index : -2;
}

// The flow on the square [0, xmax] x [0, ymax] (and z in [0, ymax] in 3D).
void SetFlow(MeshKind mesh, double xmax, double ymax, double tmin, double tmax,
             const Field& field) {
  switch (mesh) {
    case kCartesian2D:
      SetCartesianFlow(2, Grid(0, xmax, 11, 0, ymax, 11), tmin, tmax, field);
      break;
    case kCartesian3D:
      SetCartesianFlow(3, Grid(0, xmax, 11, 0, ymax, 11, 0, ymax, 11), tmin, tmax, field);
      break;
    case kTriangles:
      SetTriangleFlow(0, xmax, 10, 0, ymax, 10, tmin, tmax, field);
      break;
  }
}

class MasslessTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetFlow();
    Int_TimeStep = 0.25;
    Int_MaxTimeStep = 0.25;
    Int_MinTimeStep = 0.001;
    Int_Accuracy = 1e-6;
    // A neutrally buoyant particle without gravity moves with a steady flow.
    Particle_R = 2.0 / 3;
    Particle_K = 10;
  }
};

// ---- Uniform flow: every integrator moves the point exactly ------------------------

struct UniformCase {
  MeshKind mesh;
  Integrator integrator;
};

void PrintTo(const UniformCase& c, std::ostream* os) {
  *os << MeshName(c.mesh) << "/" << Name(c.integrator);
}

class UniformFlowTest : public MasslessTest, public testing::WithParamInterface<UniformCase> {};

TEST_P(UniformFlowTest, MovesByVelocityTimesSpan) {
  const UniformCase& c = GetParam();
  const Vec3 u = {0.5, 0.25, c.mesh == kCartesian3D ? 0.125 : 0.0};
  SetFlow(c.mesh, 4, 4, 0, 2, Uniform(u));
  LagrangianPoint pt = PointAt({1, 1, c.mesh == kCartesian3D ? 1.0 : 0.0});
  if (c.integrator == kInertial)
    for (int k = 0; k < 3; ++k) pt.V[k] = u[k];

  const LagrangianPoint start = pt;

  EXPECT_EQ(Integrate(c.integrator, pt, 0, 2), 2);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(pt.X[k], start.X[k] + 2 * u[k], 1e-13) << k;
  EXPECT_EQ(pt.LeftDomain, 0);
  if (c.mesh == kTriangles) {
    EXPECT_EQ(pt.Element_Index, Holding(pt));
  }
}

std::vector<UniformCase> AllUniformCases() {
  std::vector<UniformCase> cases;
  for (MeshKind m : {kCartesian2D, kCartesian3D, kTriangles})
    for (Integrator i : {kEuler, kRK4, kRKF, kInertial}) cases.push_back({m, i});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Integrators, UniformFlowTest, testing::ValuesIn(AllUniformCases()),
                         [](const auto& row) {
                           return std::string(MeshName(row.param.mesh)) + "_" +
                                  Name(row.param.integrator);
                         });

// ---- No span, no work ---------------------------------------------------------------

class NoSpanTest : public MasslessTest, public testing::WithParamInterface<Integrator> {};

// The times lie far outside the data in memory, so any velocity evaluation
// would stop the run.
TEST_P(NoSpanTest, ReturnsAtOnceWithPointUnchanged) {
  SetFlow(kTriangles, 1, 1, 0, 1, Uniform({1, 0, 0}));
  for (double t2 : {100.0, 100.0 + 5e-11}) {
    if (t2 != 100.0 && GetParam() != kInertial) continue;  // only the particle has a tolerance
    LagrangianPoint pt = PointAt({0.5, 0.5, 0});
    pt.V[0] = 7;
    const LagrangianPoint before = pt;
    EXPECT_EQ(Integrate(GetParam(), pt, 100, t2), t2);
    EXPECT_EQ(std::memcmp(&pt, &before, sizeof pt), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Integrators, NoSpanTest, testing::Values(kEuler, kRK4, kRKF, kInertial),
                         [](const auto& row) { return std::string(Name(row.param)); });

// ---- Euler's steps --------------------------------------------------------------------

// In u = (t, 0, 0) an Euler step from t moves x by h t, so the end position
// tells the steps taken: 0.3, 0.3, 0.3, 0.1 give 0.36; backward -0.3 thrice
// then -0.1 give -0.64.
struct EulerStepsCase {
  const char* name;
  double t1, t2;
  int extrapolate;
  double dx;
  double v;  // V[0] afterwards: the velocity at t2 when kept up to date
};

void PrintTo(const EulerStepsCase& c, std::ostream* os) {
  *os << c.name;
}

const EulerStepsCase kEulerSteps[] = {
    {"forward", 0, 1, 0, 0.36, 7},
    {"forward_keeping_velocity", 0, 1, 1, 0.36, 1},
    {"backward", 1, 0, 0, -0.64, 7},
    {"backward_keeping_velocity", 1, 0, 1, -0.64, 0},
};

class EulerStepsTest : public MasslessTest, public testing::WithParamInterface<EulerStepsCase> {};

TEST_P(EulerStepsTest, LandsOnTheEndTime) {
  const EulerStepsCase& c = GetParam();
  SetFlow(kCartesian2D, 4, 4, 0, 1, [](const Vec3&, int slot) { return Vec3{1.0 * slot, 0, 0}; });
  Int_TimeStep = 0.3;
  Int_Extrapolate = c.extrapolate;
  LagrangianPoint pt = PointAt({2, 2, 0});
  pt.V[0] = 7;
  EXPECT_EQ(Integrate_Euler(pt, c.t1, c.t2), c.t2);
  EXPECT_NEAR(pt.X[0], 2 + c.dx, 1e-14);
  EXPECT_NEAR(pt.V[0], c.v, 1e-14);
  EXPECT_EQ(pt.LeftDomain, 0);
}

INSTANTIATE_TEST_SUITE_P(Integrators, EulerStepsTest, testing::ValuesIn(kEulerSteps),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The linear field u = (x, -y): growth factors per step -----------------------------

double EulerFactor(double z) {
  return 1 + z;
}
double RK4Factor(double z) {
  return 1 + z + z * z / 2 + z * z * z / 6 + z * z * z * z / 24;
}

struct LinearCase {
  const char* name;
  MeshKind mesh;
  Integrator integrator;
  double t1, t2;
};

void PrintTo(const LinearCase& c, std::ostream* os) {
  *os << c.name;
}

const LinearCase kLinear[] = {
    {"euler_forward_cartesian", kCartesian2D, kEuler, 0, 1},
    {"euler_backward_cartesian", kCartesian2D, kEuler, 1, 0},
    {"rk4_forward_cartesian", kCartesian2D, kRK4, 0, 1},
    {"rk4_backward_cartesian", kCartesian2D, kRK4, 1, 0},
    {"euler_forward_triangles", kTriangles, kEuler, 0, 1},
    {"rk4_forward_triangles", kTriangles, kRK4, 0, 1},
    {"rk4_backward_triangles", kTriangles, kRK4, 1, 0},
};

class LinearFieldTest : public MasslessTest, public testing::WithParamInterface<LinearCase> {};

// Eight steps of 1/8: x is multiplied by the integrator's factor of h, and y
// by its factor of -h, once per step.
TEST_P(LinearFieldTest, MultipliesByTheIntegratorsFactor) {
  const LinearCase& c = GetParam();
  SetFlow(c.mesh, 4, 4, 0, 1, [](const Vec3& x, int) { return Vec3{x[0], -x[1], 0}; });
  Int_TimeStep = 0.125;
  const double h = c.t2 > c.t1 ? 0.125 : -0.125;
  double (*factor)(double) = c.integrator == kEuler ? EulerFactor : RK4Factor;
  LagrangianPoint pt = PointAt({1, 1, 0});
  EXPECT_EQ(Integrate(c.integrator, pt, c.t1, c.t2), c.t2);
  EXPECT_NEAR(pt.X[0], std::pow(factor(h), 8), 1e-12);
  EXPECT_NEAR(pt.X[1], std::pow(factor(-h), 8), 1e-12);
  if (c.mesh == kTriangles) {
    EXPECT_EQ(pt.Element_Index, Holding(pt));
  }
}

INSTANTIATE_TEST_SUITE_P(Integrators, LinearFieldTest, testing::ValuesIn(kLinear),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Leaving the domain ----------------------------------------------------------------

// u = (1, 0, 0) on the unit square; the point starts at x0 and leaves through
// x = 1 (or x = 0 backward) during some step.
struct ExitCase {
  const char* name;
  MeshKind mesh;
  Integrator integrator;
  double t1, t2, x0, step;
  bool widerBounds;  // Data_MeshBounds reach to x = 2, beyond the grid
  int extrapolate;
  double reached;  // returned, and LeftDomainTime
  double x;        // X[0] afterwards
  bool walkedOut;  // Element_Index -1: the element walk found the exit
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

const ExitCase kExits[] = {
    // Third step of 0.25 from 0.4 ends at 1.15: back to 0.9 at t = 0.5.
    {"euler_third_step", kCartesian2D, kEuler, 0, 1, 0.4, 0.25, false, 0, 0.5, 0.9, false},
    {"rk4_third_step", kCartesian2D, kRK4, 0, 1, 0.4, 0.25, false, 0, 0.5, 0.9, false},
    // RKF's last stage reaches 1.15 first: the attempt is dropped at 0.5.
    {"rkf_third_step", kCartesian2D, kRKF, 0, 1, 0.4, 0.25, false, 0, 0.5, 0.9, false},
    {"euler_third_step_keeping_velocity", kCartesian2D, kEuler, 0, 1, 0.4, 0.25, false, 1, 0.5, 0.9,
     false},
    {"rk4_backward", kCartesian2D, kRK4, 1, 0, 0.6, 0.25, false, 0, 0.5, 0.1, false},
    {"euler_backward", kCartesian2D, kEuler, 1, 0, 0.6, 0.25, false, 0, 0.5, 0.1, false},
    {"rkf_backward", kCartesian2D, kRKF, 1, 0, 0.6, 0.25, false, 0, 0.5, 0.1, false},
    // Steps 0.3, 0.3, 0.3 reach 0.95 at 0.9; the landing step of 0.1 leaves.
    {"euler_landing_step", kCartesian2D, kEuler, 0, 1, 0.05, 0.3, false, 0, 0.9, 0.95, false},
    {"rkf_landing_step", kCartesian2D, kRKF, 0, 1, 0.05, 0.3, false, 0, 0.9, 0.95, false},
    {"euler_triangles", kTriangles, kEuler, 0, 1, 0.4, 0.25, false, 0, 0.5, 0.9, true},
    {"rk4_triangles", kTriangles, kRK4, 0, 1, 0.4, 0.25, false, 0, 0.5, 0.9, true},
    {"rk4_triangles_backward", kTriangles, kRK4, 1, 0, 0.6, 0.25, false, 1, 0.5, 0.1, true},
    // The stage exit leaves the point in its element.
    {"rkf_triangles", kTriangles, kRKF, 0, 1, 0.4, 0.25, false, 0, 0.5, 0.9, false},
    // Beyond the grid but inside the bounds, only an evaluation on the point
    // itself finds it outside: it stays at 1.15, the exit dated 0.75.
    {"euler_outside_grid_inside_bounds", kCartesian2D, kEuler, 0, 1, 0.4, 0.25, true, 0, 0.75, 1.15,
     false},
    {"euler_outside_grid_inside_bounds_keeping_velocity", kCartesian2D, kEuler, 0, 1, 0.4, 0.25,
     true, 1, 0.75, 1.15, false},
    // RK4's last stage leaves the grid in the step to 1.15: back to 0.9.
    {"rk4_outside_grid_inside_bounds", kCartesian2D, kRK4, 0, 1, 0.4, 0.25, true, 0, 0.5, 0.9,
     false},
};

class ExitTest : public MasslessTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, RecordsTheLastPositionInside) {
  const ExitCase& c = GetParam();
  SetFlow(c.mesh, 1, 1, 0, 1, Uniform({1, 0, 0}));
  if (c.widerBounds) Data_MeshBounds.XMax = 2;
  Int_TimeStep = Int_MaxTimeStep = c.step;
  Int_Extrapolate = c.extrapolate;
  LagrangianPoint pt = PointAt({c.x0, 0.5, 0});
  const double v0 = c.t2 > c.t1 ? 7 : -7;
  pt.V[0] = v0;

  const double reached = Integrate(c.integrator, pt, c.t1, c.t2);
  EXPECT_NEAR(reached, c.reached, 1e-14);
  EXPECT_EQ(pt.LeftDomainTime, reached);
  EXPECT_EQ(pt.LeftDomain, 1);
  EXPECT_NEAR(pt.X[0], c.x, 1e-14);
  EXPECT_EQ(pt.X[1], 0.5);
  // V is the velocity at the last position inside only while it is kept.
  EXPECT_EQ(pt.V[0], c.extrapolate ? 1 : v0);
  if (c.mesh == kTriangles) {
    if (c.walkedOut)
      EXPECT_EQ(pt.Element_Index, -1);
    else
      EXPECT_EQ(pt.Element_Index, Holding(pt));
  }
}

INSTANTIATE_TEST_SUITE_P(Integrators, ExitTest, testing::ValuesIn(kExits),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Stages walk from where they were -----------------------------------------------------

// A U-shaped mesh: the square [0, 3]^2 without [1, 2] x [1, 3]. A solid body
// rotation about (1.5, 1.5) carries the point from the left arm along the
// bottom into the right arm. Every stage must walk from its own last element:
// a walk from where the point started would run into the gap between the
// arms and report a false exit.
TEST_F(MasslessTest, StagesFollowThePointAroundABend) {
  SetTriangleFlow(0, 3, 12, 0, 3, 12, 0, 4, [](const Vec3& x, int) {
    return Vec3{-(x[1] - 1.5), x[0] - 1.5, 0};
  });
  RemoveElementsWhere([](double x, double y) { return x > 1 && x < 2 && y > 1; });
  Int_TimeStep = 0.05;
  Int_MaxTimeStep = 0.05;
  Int_Accuracy = 1e-8;
  for (Integrator i : {kRK4, kRKF}) {
    LagrangianPoint pt = PointAt({0.5, 1.5, 0});
    ASSERT_GE(pt.Element_Index, 0);
    EXPECT_EQ(Integrate(i, pt, 0, 4), 4) << Name(i);
    EXPECT_EQ(pt.LeftDomain, 0) << Name(i);
    // Rotated by 4 radians about the centre.
    EXPECT_NEAR(pt.X[0], 1.5 - std::cos(4.0), 1e-6) << Name(i);
    EXPECT_NEAR(pt.X[1], 1.5 - std::sin(4.0), 1e-6) << Name(i);
    EXPECT_EQ(pt.Element_Index, Holding(pt)) << Name(i);
  }
}

}  // namespace
