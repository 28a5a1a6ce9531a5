// Exact doubles of velocity evaluations and of whole integrations, recorded
// from the straightforward form of the arithmetic. Interpolation and the
// integrator stages are tuned for speed; any change that moves a result by a
// single bit (a reordered sum, a contracted multiply-add, a reciprocal in
// place of a division) shows up here. The fields are polynomials, so the
// frames do not depend on the maths library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "control/control.h"
#include "integrate/flow_fixtures.h"
#include "integrate/integrate.h"
#include "velocity/mesh_builders.h"
#include "velocity/velocity.h"

namespace {

using flow_fixtures::Vec3;

// At slot 0 this is one closed circulation on [0, 2] by [0, 1]: u vanishes at x = 0 and x = 2, v
// at y = 0 and y = 1, and the divergence is zero. Slot 1 adds 0.04 to u, so the side x = 2 becomes
// an outflow with u = 0.04, which is what lets the 2D "leaves" rows leave the grid.
Vec3 Gyres(const Vec3& x, int slot) {
  // The circulation grows from 1 to 1.2 between the two frames. The frames have to differ, or an
  // error in the interpolation in time would not show in the results.
  const double s = 1 + 0.2 * slot;
  return {-0.3 * s * x[0] * (2 - x[0]) * (1 - 2 * x[1]) + 0.04 * slot,
          0.3 * s * (2 - 2 * x[0]) * x[1] * (1 - x[1]) - 0.03 * slot * x[0] * x[1], 0};
}

// Gyres with a w component, which 2D interpolation carries along.
Vec3 GyresWithW(const Vec3& x, int slot) {
  Vec3 v = Gyres(x, slot);
  // The w depends on both position and slot, so a mistake in carrying it through space or time
  // interpolation changes the third recorded double. At (1.2345, 1) in slot 0 it is 0.012345, the
  // w of grid2d_top_row_at_tmin.
  v[2] = 0.01 * x[0] * x[1] - 0.02 * slot;
  return v;
}

// In the unit cube v vanishes on the faces y = 0 and y = 1, and w on z = 0 and z = 1. On x = 1
// only 0.1 * z * (1 - z) of u remains, which is never negative there, so a forward path goes out
// through x = 1. This is the exit that the 3D "leaves" rows use.
Vec3 Cells(const Vec3& x, int slot) {
  const double s = 1 + 0.1 * slot;
  return {0.5 * s * (1 - 2 * x[1]) * x[0] * (1 - x[0]) + 0.1 * x[2] * (1 - x[2]),
          -0.5 * s * (1 - 2 * x[0]) * x[1] * (1 - x[1]),
          0.2 * x[0] * x[1] * (1 - x[2]) * x[2] - 0.05 * slot * x[2] * (1 - x[2])};
}

// The first two share grid and in-plane velocity and differ in w alone, so their rows can be held
// to the same doubles. The last two are unstructured, where a point also carries the index of its
// element.
enum class Flow { kGrid2D, kGrid2DWithW, kGrid3D, kTriangles, kTets };

// Puts one of the flows into the global mesh, data and time range that GetVelocity and the
// integrators read. It begins with ResetFlow, so a test has to call it before it makes its own
// settings. Each flow has two frames, slot 0 at t = 0 and slot 1 at t = 2.5, and the recorded
// doubles hold for exactly these resolutions.
void UseFlow(Flow flow) {
  flow_fixtures::ResetFlow();
  using flow_fixtures::Grid;
  switch (flow) {
    case Flow::kGrid2D:
      // 41 nodes over a length of 2 and 21 over a length of 1 put the nodes 0.05 apart both ways.
      // The point (0.55, 0.35) of grid2d_on_node is therefore node 11 across and node 7 up.
      flow_fixtures::SetCartesianFlow(2, Grid(0, 2, 41, 0, 1, 21), 0, 2.5, Gyres);
      break;
    case Flow::kGrid2DWithW:
      flow_fixtures::SetCartesianFlow(2, Grid(0, 2, 41, 0, 1, 21), 0, 2.5, GyresWithW);
      break;
    case Flow::kGrid3D:
      // The three directions have different node counts (13, 11 and 9), so swapping two axes in
      // the index arithmetic would read other nodes and change the doubles.
      flow_fixtures::SetCartesianFlow(3, Grid(0, 1, 13, 0, 1, 11, 0, 1, 9), 0, 2.5, Cells);
      break;
    case Flow::kTriangles:
      flow_fixtures::SetTriangleFlow(0, 2, 20, 0, 1, 10, 0, 2.5, Gyres);
      break;
    case Flow::kTets: {
      // The tetrahedra are set up by hand, so the globals that describe the data are filled in
      // here: three dimensions, an unstructured mesh, its bounds and the loaded time range. They
      // have to agree with the unit cube and the 2.5 used by the other flows.
      Dimensions = 3;
      Data_MeshType = 1;
      Data_MeshBounds = {0, 1, 0, 1, 0, 1};
      Data_LoadedTMin = 0;
      Data_LoadedTMax = 2.5;
      // The mesh goes in before the velocities, because FillUnstructured is handed no mesh of its
      // own.
      mesh_builders::Install(mesh_builders::TetGrid({0, 0, 0}, {1, 1, 1}, 5, 4, 3));
      // The field depends on the slot number, which the lambda captures, and not on the time it is
      // called with. That is why both slots can be filled with the same time argument of 0.
      for (int s = 0; s < 2; ++s)
        mesh_builders::FillUnstructured(s, 0, [s](const Vec3& x, double) { return Cells(x, s); });
      break;
    }
  }
}

// Compares the bits and not the values. Unlike ==, it tells -0.0 from 0.0 and accepts a NaN only
// against the same NaN. The sign of zero matters here: grid2d_top_row_at_tmin expects -0x0p+0 for
// v, because 1 - y is zero and 2 - 2x is negative. The copy through memcpy avoids reading a double
// through a pointer to another type.
bool Same(double a, double b) {
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// Hexadecimal floating point loses no bits, so a failure message shows the exact result in a form
// that can be compared with the tables digit by digit. A double needs at most about 25 characters
// this way, which fits the buffer.
std::string Hex(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

// The braces make the text a C++ initialiser in the same form as the table entries.
std::string Hex3(const double* v) {
  return "{" + Hex(v[0]) + ", " + Hex(v[1]) + ", " + Hex(v[2]) + "}";
}

// All three components count, also in 2D, where the third holds the w or a zero.
bool Same3(const double* a, const double* b) {
  return Same(a[0], b[0]) && Same(a[1], b[1]) && Same(a[2], b[2]);
}

// ---- Single evaluations ------------------------------------------------------------------------

struct EvaluationCase {
  // Becomes part of the test's name, so it must be unique in its table and made of letters, digits
  // and underscores.
  const char* name;
  Flow flow;
  Vec3 x;
  int element;  // start element on an unstructured mesh
  double t;
  // What GetVelocity must write. In the rows where the point lies outside the mesh it is three
  // positive zeros.
  double v[3];
  // The element the point must be left with: -1 in the rows on Cartesian grids and in the row that
  // leaves the tetrahedra, otherwise the element that was found to hold the point.
  int elementAfter;
  int left;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name with a failing
// parameter. Without it the message would hold a dump of the struct's bytes.
void PrintTo(const EvaluationCase& c, std::ostream* os) {
  *os << c.name;
}

class ExactVelocityTest : public testing::TestWithParam<EvaluationCase> {};

// GetVelocity both writes the velocity and updates the point it is given, so the test checks the
// point's element and its LeftDomain flag along with the three doubles.
TEST_P(ExactVelocityTest, GivesTheRecordedDoubles) {
  const EvaluationCase& c = GetParam();
  UseFlow(c.flow);
  LagrangianPoint pt = flow_fixtures::PointAt(c.x);
  // The rows on Cartesian grids also hold a start element, but it is not used: their points keep
  // the index that PointAt gave them.
  if (Data_MeshType == 1) pt.Element_Index = c.element;
  double v[3];
  GetVelocity(c.t, pt, v);
  EXPECT_TRUE(Same3(v, c.v)) << "got " << Hex3(v);
  EXPECT_EQ(pt.Element_Index, c.elementAfter);
  EXPECT_EQ(pt.LeftDomain, c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Points, ExactVelocityTest,
    testing::Values(
        EvaluationCase{"grid2d_inside",
                       Flow::kGrid2DWithW,
                       {0.3137, 0.4219, 0},
                       0,
                       0.37,
                       {-0x1.40c57577d16ffp-6, 0x1.a4136cef62a9ap-4, -0x1.acffa2c401fb7p-10},
                       -1,
                       0},
        EvaluationCase{"grid2d_on_node",
                       Flow::kGrid2DWithW,
                       {0.55, 0.35, 0},
                       0,
                       1.9,
                       {-0x1.ac512c427e2ap-5, 0x1.0fdcb7259b9aep-4, -0x1.b2fec56d5cfabp-7},
                       -1,
                       0},
        EvaluationCase{"grid2d_last_column_at_tmax",
                       Flow::kGrid2DWithW,
                       {2, 0.8123, 0},
                       0,
                       2.5,
                       {0x1.47ae147ae147bp-5, -0x1.43f4b6f6a1b26p-3, -0x1.ec0b5675579bp-9},
                       -1,
                       0},
        EvaluationCase{"grid2d_top_row_at_tmin",
                       Flow::kGrid2DWithW,
                       {1.2345, 1, 0},
                       0,
                       0,
                       {0x1.2224894c447c4p-2, -0x0p+0, 0x1.94855da272862p-7},
                       -1,
                       0},
        EvaluationCase{"grid2d_just_past_tmax",
                       Flow::kGrid2DWithW,
                       {0.9, 0.1, 0},
                       0,
                       2.5 + 1e-10,
                       {-0x1.f601797cc6456p-3, 0x1.ef73c0c1d8145p-9, -0x1.38ef34d6d9ad6p-6},
                       -1,
                       0},
        EvaluationCase{"grid2d_off_the_grid",
                       Flow::kGrid2DWithW,
                       {2.0000001, 0.5, 0},
                       0,
                       1,
                       {0x0p+0, 0x0p+0, 0x0p+0},
                       -1,
                       1},
        EvaluationCase{"grid3d_inside",
                       Flow::kGrid3D,
                       {0.4321, 0.1234, 0.777},
                       0,
                       1.3,
                       {0x1.d265bede1dcfp-4, -0x1.f1feda0364229p-8, -0x1.56f8bea06ac08p-9},
                       -1,
                       0},
        EvaluationCase{"grid3d_far_corner",
                       Flow::kGrid3D,
                       {1, 0.3, 1},
                       0,
                       0.7,
                       {0x0p+0, 0x1.ba1f4b1ee2436p-4, 0x0p+0},
                       -1,
                       0},
        EvaluationCase{"triangles_in_element",
                       Flow::kTriangles,
                       {0.731, 0.377, 0},
                       135,
                       0.9,
                       {-0x1.dff8d71f69b06p-5, 0x1.30d2093b81d01p-5, 0x0p+0},
                       135,
                       0},
        EvaluationCase{"triangles_walks",
                       Flow::kTriangles,
                       {0.731, 0.377, 0},
                       100,
                       0.9,
                       {-0x1.dff8d71f69b06p-5, 0x1.30d2093b81d01p-5, 0x0p+0},
                       135,
                       0},
        EvaluationCase{"tets_walks",
                       Flow::kTets,
                       {0.61, 0.33, 0.52},
                       0,
                       2.1,
                       {0x1.102d44f48548cp-4, 0x1.9ced0b30b5aa7p-6, -0x1.463940c326d3ap-12},
                       173,
                       0},
        EvaluationCase{"tets_leaves",
                       Flow::kTets,
                       {1.2, 0.5, 0.5},
                       100,
                       2.1,
                       {0x0p+0, 0x0p+0, 0x0p+0},
                       -1,
                       1}),
    [](const testing::TestParamInfo<EvaluationCase>& row) { return row.param.name; });

// ---- Whole integrations ------------------------------------------------------------------------

enum class Integrator { kEuler, kRK4, kRKF, kInertial };

// One path: the start, the settings, and the full state the integrator must leave behind. A change
// that is meant to alter the arithmetic invalidates X, V and possibly the times, which then have
// to be recorded again.
struct IntegrationCase {
  const char* name;
  Flow flow;
  Integrator integrator;
  Vec3 x;
  // With t2 below t1 the path runs backward in time. The step itself stays positive in both
  // directions.
  double t1, t2, step;
  // For the massless integrators this also decides what ends up in V: the rows with 1 record a
  // velocity there, the rows with 0 record zeros. The inertial rows have a V in spite of their 0,
  // since a particle's velocity is part of its state.
  int extrapolate;
  // The time the integrator returns: t2 when the point stays inside, and the same value as
  // leftTime when it leaves.
  double reached;
  // For a point that leaves, this is the last position inside and not a point on or past the
  // boundary. Called directly, the integrators do not carry it further.
  double X[3];
  double V[3];
  int element;
  int left;
  // Zero in the rows whose point stays inside.
  double leftTime;
};

// Serves the same purpose for the integration rows as the overload for EvaluationCase.
void PrintTo(const IntegrationCase& c, std::ostream* os) {
  *os << c.name;
}

class ExactIntegrationTest : public testing::TestWithParam<IntegrationCase> {};

// Calls the integrator by name and not through Advect, so neither Int_Type nor the particle's
// radius has a say, and the result is the integrator's own state without the straight line that
// Advect adds after an exit.
TEST_P(ExactIntegrationTest, EndsOnTheRecordedDoubles) {
  const IntegrationCase& c = GetParam();
  UseFlow(c.flow);
  Int_TimeStep = c.step;
  // The adaptive integrator takes its step between a minimum and a maximum, the others a fixed
  // one. One number per row sets them all; dividing by 64 is exact in binary, so the lower limit
  // adds no rounding of its own.
  Int_MaxTimeStep = c.step;
  Int_MinTimeStep = c.step / 64;
  Int_Accuracy = 1e-7;
  Int_Extrapolate = c.extrapolate;
  // The particle's parameters are set for every row, though they are meant for the inertial ones.
  // Gravity acts along -y, so it bends the path in the plane of the 2D flow.
  Particle_R = 0.5;
  Particle_K = 10;
  Gravity[0] = 0;
  Gravity[1] = -0.5;
  Gravity[2] = 0;
  LagrangianPoint pt = flow_fixtures::PointAt(c.x);
  double reached = 0;
  switch (c.integrator) {
    case Integrator::kEuler:
      reached = Integrate_Euler(pt, c.t1, c.t2);
      break;
    case Integrator::kRK4:
      reached = Integrate_RK4(pt, c.t1, c.t2);
      break;
    case Integrator::kRKF:
      reached = Integrate_RKF(pt, c.t1, c.t2);
      break;
    case Integrator::kInertial:
      reached = Integrate_Inertial(pt, c.t1, c.t2);
      break;
  }
  // The exact comparison of the returned time catches a change in how times are added up or in how
  // the last step lands on t2, even when the position happens to agree.
  EXPECT_TRUE(Same(reached, c.reached)) << "reached " << Hex(reached);
  EXPECT_TRUE(Same3(pt.X, c.X)) << "X " << Hex3(pt.X);
  EXPECT_TRUE(Same3(pt.V, c.V)) << "V " << Hex3(pt.V);
  EXPECT_EQ(pt.Element_Index, c.element);
  EXPECT_EQ(pt.LeftDomain, c.left);
  EXPECT_TRUE(Same(pt.LeftDomainTime, c.leftTime)) << "left at " << Hex(pt.LeftDomainTime);
}

// In rk4_grid3d_leaves the start is 0.001 short of the face x = 1, where u is about 0.1 * 0.5 *
// 0.5 = 0.025. A step of 0.025 moves the point by about 0.000625: the first ends at 0.999625, the
// second would pass 1, so the point left at 0.025. In rk4_grid2d_leaves u near x = 2 grows as
// 0.016 * t, which moves the point about 0.00098 by t = 0.35 and would take it past the side by
// 0.4.
const IntegrationCase kIntegrations[] = {
    IntegrationCase{"rk4_grid2d",
                    Flow::kGrid2D,
                    Integrator::kRK4,
                    {0.3, 0.4, 0},
                    0,
                    2,
                    0.02,
                    1,
                    0x1p+1,
                    {0x1.5cd52f0d26df4p-2, 0x1.3c4661a243856p-1, 0x0p+0},
                    {0x1.40a776615ddccp-4, 0x1.a61aba9cbf6ebp-4, 0x0p+0},
                    -1,
                    0,
                    0x0p+0},
    IntegrationCase{"rk4_grid2d_backward_landing",
                    Flow::kGrid2D,
                    Integrator::kRK4,
                    {1.4, 0.7, 0},
                    2.1,
                    0.3,
                    0.03,
                    0,
                    0x1.3333333333333p-2,
                    {0x1.16c5ff3423dcbp+0, 0x1.9015f222ae4bap-1, 0x0p+0},
                    {0x0p+0, 0x0p+0, 0x0p+0},
                    -1,
                    0,
                    0x0p+0},
    IntegrationCase{"rk4_grid2d_leaves",
                    Flow::kGrid2D,
                    Integrator::kRK4,
                    {1.999, 0.5, 0},
                    0,
                    2.4,
                    0.05,
                    0,
                    0x1.6666666666666p-2,
                    {0x1.fffe515f1a0b9p+0, 0x1.c91e4bc568b91p-2, 0x0p+0},
                    {0x0p+0, 0x0p+0, 0x0p+0},
                    -1,
                    1,
                    0x1.6666666666666p-2},
    IntegrationCase{"euler_grid2d",
                    Flow::kGrid2D,
                    Integrator::kEuler,
                    {0.7, 0.2, 0},
                    0,
                    2,
                    0.02,
                    1,
                    0x1p+1,
                    {0x1.d9bfbac682ca1p-2, 0x1.34e69c65e8079p-2, 0x0p+0},
                    {-0x1.0ed25b2437572p-4, 0x1.34deac44c30a7p-4, 0x0p+0},
                    -1,
                    0,
                    0x0p+0},
    IntegrationCase{"rkf_grid2d",
                    Flow::kGrid2D,
                    Integrator::kRKF,
                    {0.9, 0.15, 0},
                    0,
                    2.4,
                    0.3,
                    1,
                    0x1.3333333333333p+1,
                    {0x1.fc9b0603a573cp-2, 0x1.ca0d8b0265203p-3, 0x0p+0},
                    {-0x1.bf0b41c4d03dfp-4, 0x1.e3fbcc8d74ed1p-5, 0x0p+0},
                    -1,
                    0,
                    0x0p+0},
    IntegrationCase{"inertial_grid2d",
                    Flow::kGrid2D,
                    Integrator::kInertial,
                    {1.1, 0.6, 0},
                    0,
                    2,
                    0.02,
                    0,
                    0x1p+1,
                    {0x1.3308d6671ff9fp+0, 0x1.014b890c65e1ap-1, 0x0p+0},
                    {0x1.48d356603fc5ap-5, -0x1.1e3c2e0f6959cp-4, 0x0p+0},
                    -1,
                    0,
                    0x0p+0},
    // The w of the frames leaves a 2D path as it is without one.
    IntegrationCase{"rk4_grid2d_frames_with_w",
                    Flow::kGrid2DWithW,
                    Integrator::kRK4,
                    {0.3, 0.4, 0},
                    0,
                    2,
                    0.02,
                    1,
                    0x1p+1,
                    {0x1.5cd52f0d26df4p-2, 0x1.3c4661a243856p-1, 0x0p+0},
                    {0x1.40a776615ddccp-4, 0x1.a61aba9cbf6ebp-4, 0x0p+0},
                    -1,
                    0,
                    0x0p+0},
    IntegrationCase{"euler_grid2d_frames_with_w",
                    Flow::kGrid2DWithW,
                    Integrator::kEuler,
                    {0.7, 0.2, 0},
                    0,
                    2,
                    0.02,
                    1,
                    0x1p+1,
                    {0x1.d9bfbac682ca1p-2, 0x1.34e69c65e8079p-2, 0x0p+0},
                    {-0x1.0ed25b2437572p-4, 0x1.34deac44c30a7p-4, 0x0p+0},
                    -1,
                    0,
                    0x0p+0},
    IntegrationCase{"rkf_grid2d_frames_with_w",
                    Flow::kGrid2DWithW,
                    Integrator::kRKF,
                    {0.9, 0.15, 0},
                    0,
                    2.4,
                    0.3,
                    1,
                    0x1.3333333333333p+1,
                    {0x1.fc9b0603a573cp-2, 0x1.ca0d8b0265203p-3, 0x0p+0},
                    {-0x1.bf0b41c4d03dfp-4, 0x1.e3fbcc8d74ed1p-5, 0x0p+0},
                    -1,
                    0,
                    0x0p+0},
    IntegrationCase{"inertial_grid2d_frames_with_w",
                    Flow::kGrid2DWithW,
                    Integrator::kInertial,
                    {1.1, 0.6, 0},
                    0,
                    2,
                    0.02,
                    0,
                    0x1p+1,
                    {0x1.3308d6671ff9fp+0, 0x1.014b890c65e1ap-1, 0x0p+0},
                    {0x1.48d356603fc5ap-5, -0x1.1e3c2e0f6959cp-4, 0x0p+0},
                    -1,
                    0,
                    0x0p+0},
    IntegrationCase{"rk4_grid3d",
                    Flow::kGrid3D,
                    Integrator::kRK4,
                    {0.2, 0.3, 0.6},
                    0,
                    2.5,
                    0.025,
                    1,
                    0x1.4p+1,
                    {0x1.98d162da7d31ep-2, 0x1.981a21b5e6897p-3, 0x1.2fb8ac5cb942dp-1},
                    {0x1.a50ec6b8b4934p-4, -0x1.21a18831f0cc2p-6, -0x1.0a3e15577fa79p-7},
                    -1,
                    0,
                    0x0p+0},
    IntegrationCase{"rk4_grid3d_leaves",
                    Flow::kGrid3D,
                    Integrator::kRK4,
                    {0.999, 0.5, 0.5},
                    0,
                    2.5,
                    0.025,
                    1,
                    0x1.999999999999ap-6,
                    {0x1.ffced51cd3bdp-1, 0x1.0198fc62c6329p-1, 0x1.0051e6c8fa22ep-1},
                    {0x1.997455aa719efp-6, 0x1.ff7d00e68117ap-4, 0x1.99d3522fa8246p-6},
                    -1,
                    1,
                    0x1.999999999999ap-6},
    IntegrationCase{"rkf_grid3d",
                    Flow::kGrid3D,
                    Integrator::kRKF,
                    {0.7, 0.6, 0.3},
                    2.5,
                    0,
                    0.2,
                    0,
                    0x0p+0,
                    {0x1.56fd16ff8f3d5p-1, 0x1.e85f707d97da2p-2, 0x1.19d8c18ac83f8p-2},
                    {0x0p+0, 0x0p+0, 0x0p+0},
                    -1,
                    0,
                    0x0p+0},
    IntegrationCase{"rk4_triangles",
                    Flow::kTriangles,
                    Integrator::kRK4,
                    {0.3, 0.4, 0},
                    0,
                    2,
                    0.02,
                    1,
                    0x1p+1,
                    {0x1.5cf92ff51f7e8p-2, 0x1.3bbadcc22802ep-1, 0x0p+0},
                    {0x1.41fa93f825c47p-4, 0x1.a5b884da04c7fp-4, 0x0p+0},
                    246,
                    0,
                    0x0p+0},
    IntegrationCase{"rk4_triangles_leaves",
                    Flow::kTriangles,
                    Integrator::kRK4,
                    {1.999, 0.5, 0},
                    0,
                    2.4,
                    0.05,
                    1,
                    0x1.6666666666666p-2,
                    {0x1.fffcede752ee8p+0, 0x1.c967b3908e13p-2, 0x0p+0},
                    {0x1.6ea4490f6f55p-8, -0x1.3cbc9f99be5cep-3, 0x0p+0},
                    -1,
                    1,
                    0x1.6666666666666p-2},
    IntegrationCase{"euler_triangles",
                    Flow::kTriangles,
                    Integrator::kEuler,
                    {1.6, 0.8, 0},
                    2,
                    0,
                    0.02,
                    0,
                    0x0p+0,
                    {0x1.2f2476ca6191ap+0, 0x1.ca50227e0fdedp-1, 0x0p+0},
                    {0x0p+0, 0x0p+0, 0x0p+0},
                    343,
                    0,
                    0x0p+0},
    IntegrationCase{"rk4_tets",
                    Flow::kTets,
                    Integrator::kRK4,
                    {0.2, 0.3, 0.6},
                    0,
                    2.5,
                    0.025,
                    1,
                    0x1.4p+1,
                    {0x1.8b48c7447678fp-2, 0x1.a062581183197p-3, 0x1.301413ab7eb23p-1},
                    {0x1.8f3edd3e26ad2p-4, -0x1.12d0445d7a5d9p-6, -0x1.eb4d2c559c634p-8},
                    126,
                    0,
                    0x0p+0},
    IntegrationCase{"rk4_tets_leaves",
                    Flow::kTets,
                    Integrator::kRK4,
                    {0.999, 0.5, 0.5},
                    0,
                    2.5,
                    0.025,
                    1,
                    0x1.999999999999ap-6,
                    {0x1.ffc5beeb4add9p-1, 0x1.019892ef87c37p-1, 0x1.0048cf6713651p-1},
                    {0x1.6c16c16c16c17p-6, 0x1.fe7576e9d87a4p-4, 0x1.6c606128d0184p-6},
                    -1,
                    1,
                    0x1.999999999999ap-6},
    IntegrationCase{"rkf_tets",
                    Flow::kTets,
                    Integrator::kRKF,
                    {0.7, 0.6, 0.3},
                    0,
                    2.5,
                    0.2,
                    0,
                    0x1.4p+1,
                    {0x1.5ce02e6a70e04p-1, 0x1.6819f15d5965p-1, 0x1.5895538bf9e2p-2},
                    {0x0p+0, 0x0p+0, 0x0p+0},
                    200,
                    0,
                    0x0p+0}};

// The rows run as separate tests named after their case, so a changed integrator or mesh shows up
// as the group of rows that fail.
INSTANTIATE_TEST_SUITE_P(Paths, ExactIntegrationTest, testing::ValuesIn(kIntegrations),
                         [](const testing::TestParamInfo<IntegrationCase>& row) {
                           return row.param.name;
                         });

// The Euler and RK4 paths on Cartesian grids once more, as batches take them
// through each instruction set: a queue of copies of the point, longer than
// the lanes, each of which ends on the recorded doubles. (Advect carries a
// point that left on in a straight line when extrapolation is on.)
using BatchRow = std::tuple<IntegrationCase, Lanes>;

// Picks the rows from the table above and does not repeat them, so the batches are held to the
// very same doubles as the single points. Eight rows pass the filter; with three instruction sets
// that makes 24 tests.
std::vector<IntegrationCase> FixedStepsOnGrids() {
  std::vector<IntegrationCase> cases;
  for (const IntegrationCase& c : kIntegrations)
    if ((c.flow == Flow::kGrid2D || c.flow == Flow::kGrid2DWithW || c.flow == Flow::kGrid3D) &&
        (c.integrator == Integrator::kEuler || c.integrator == Integrator::kRK4))
      cases.push_back(c);
  return cases;
}

// The instruction set is a setting of the whole process, so the fixture puts the earlier one back
// after each test. Otherwise later tests would run with whatever set came last.
class ExactBatchTest : public testing::TestWithParam<BatchRow> {
 protected:
  void SetUp() override {
    const Lanes lanes = std::get<1>(GetParam());
    // The skip returns from SetUp, so an unsupported set is never switched on, and GoogleTest does
    // not run the test's body.
    if (!LanesSupported(lanes)) GTEST_SKIP() << "the processor lacks " << LanesName(lanes);
    UseLanes(lanes);
  }
  // GoogleTest calls this after a skipped SetUp too; it then just sets the value that was already
  // in use.
  void TearDown() override { UseLanes(before_); }

  // Initialised when the fixture is constructed, which is before SetUp changes the setting.
  // Reading it any later would save the test's own choice.
  Lanes before_ = LanesInUse();
};

TEST_P(ExactBatchTest, EveryCopyEndsOnTheRecordedDoubles) {
  const IntegrationCase& c = std::get<0>(GetParam());
  UseFlow(c.flow);
  // The filter lets through Euler and RK4 rows only, so everything that is not RK4 is Euler here.
  Int_Type = c.integrator == Integrator::kRK4 ? 1 : 0;
  Int_TimeStep = c.step;
  Int_Extrapolate = c.extrapolate;
  double X[3];
  // AdvectBatch goes on to t2 after an exit, while the table stops at the last position inside. In
  // rk4_grid3d_leaves the remaining time is 2.5 - 0.025 = 2.475, and x goes from 0.999625 to about
  // 1.0615 with V[0] near 0.025. The comparison is exact, so this expression must round just as
  // the code under test does. Without extrapolation, as in rk4_grid2d_leaves, the table's X
  // stands.
  for (int a = 0; a < 3; ++a)
    X[a] = c.left && c.extrapolate ? c.X[a] + (c.t2 - c.reached) * c.V[a] : c.X[a];
  // An AVX-512 register holds eight doubles and an AVX2 register four, so 40 points fill them five
  // and ten times over.
  constexpr int kCopies = 40;
  LagrangianPoint points[kCopies];
  LagrangianPoint* batch[kCopies];
  for (int b = 0; b < kCopies; ++b) {
    points[b] = flow_fixtures::PointAt(c.x);
    // The batch is an array of pointers and the points are advanced in place, so the results are
    // read from points afterwards.
    batch[b] = &points[b];
  }
  AdvectBatch(batch, kCopies, c.t1, c.t2);
  // Each copy is checked, as an error may affect a single lane or only points taken up later from
  // the queue. AdvectBatch's return value is not used; the time of an exit is checked through
  // LeftDomainTime.
  for (const LagrangianPoint& pt : points) {
    EXPECT_TRUE(Same3(pt.X, X)) << "X " << Hex3(pt.X);
    EXPECT_TRUE(Same3(pt.V, c.V)) << "V " << Hex3(pt.V);
    EXPECT_EQ(pt.LeftDomain, c.left);
    EXPECT_TRUE(Same(pt.LeftDomainTime, c.leftTime)) << "left at " << Hex(pt.LeftDomainTime);
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, ExactBatchTest,
                         testing::Combine(testing::ValuesIn(FixedStepsOnGrids()),
                                          testing::Values(Lanes::kScalar, Lanes::kAvx2,
                                                          Lanes::kAvx512)),
                         [](const testing::TestParamInfo<BatchRow>& row) {
                           // The case name alone would occur three times, once for each
                           // instruction set, and GoogleTest requires unique names; the suffix
                           // tells them apart.
                           return std::string(std::get<0>(row.param).name) + "_" +
                                  LanesName(std::get<1>(row.param));
                         });

}  // namespace
