/*
 * Checks velocity interpolation against known values on a regular grid and on a mesh of elements,
 * in 2D and 3D. Use puts mesh type, dimensions, time interval and bounds into globals, installs
 * the mesh and fills two time slots from a field. A test then makes a point, calls GetVelocity and
 * compares the result with Expected or a table entry. The velocity arrays are shared state, so a
 * test that wants other node values has to overwrite them after Use. The tables pin down the
 * limits: times just off the interval and points just off the grid or the bounds.
 */
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "velocity/location_fixtures.h"

namespace {

using location_tests::FatalRegex;
using location_tests::LocationTest;
using mesh_builders::PointAt;
using mesh_builders::Vec3;

// The loaded interval of these tests: slot 0 at t = 2, slot 1 at t = 2.5.
constexpr double kT0 = 2, kT1 = 2.5;

// Linear in space and time: both interpolators must give it back exactly.
Vec3 LinearField(const Vec3& x, double t) {
  // The coefficients differ between axes and components, so swapped ones change the result. At the
  // origin the field is (9, -4, 7) at t = 2 and (11, -4.5, 8) at t = 2.5.
  return {1 + 2 * x[0] - 3 * x[1] + 0.5 * x[2] + 4 * t, -2 + x[0] + x[1] - x[2] - t,
          3 - x[0] + 2 * x[1] + x[2] + 2 * t};
}

// Products of different coordinates are reproduced by trilinear weights too,
// and show a mix-up of corners that a linear field might hide.
Vec3 MultilinearField(const Vec3& x, double t) {
  Vec3 v = LinearField(x, t);
  // No coordinate is squared, and t enters at most once in a product. That keeps the field linear
  // in each variable taken alone, which the blend between the two slots needs as well.
  v[0] += 0.7 * x[0] * x[1] - 1.5 * x[0] * x[1] * x[2] * t;
  v[1] += -2 * x[1] * x[2] + x[0] * x[2];
  v[2] += 3 * x[0] * x[1] * x[2] + x[0] * x[1] * t;
  return v;
}

struct MeshCase {
  const char* name;
  // Use builds the grid for 0 and elements otherwise.
  int meshType;
  int dims;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const MeshCase& c, std::ostream* os) {
  *os << c.name;
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
const MeshCase kMeshes[] = {
    {"cartesian_2d", 0, 2},
    {"cartesian_3d", 0, 3},
    {"unstructured_2d", 1, 2},
    {"unstructured_3d", 1, 3},
};

// The domain [-1, 2] x [0, 1] (x [-0.5, 0.5]) as a grid or as a mesh.
class InterpolationTest : public LocationTest {
 protected:
  // The mesh goes in before the slots are filled, because the field is sampled at its nodes. Slot
  // 0 gets the field at kT0 and slot 1 at kT1, matching the loaded interval set here; a field
  // linear in t is then met exactly in between.
  void Use(int meshType, int dims, mesh_builders::Field field) {
    Data_MeshType = meshType;
    Dimensions = dims;
    Data_LoadedTMin = kT0;
    Data_LoadedTMax = kT1;
    // In 2D the z range shrinks to the single value 0, which the z cases of kBounds rely on.
    Data_MeshBounds = MeshBounds{-1, 2, 0, 1, dims == 3 ? -0.5 : 0, dims == 3 ? 0.5 : 0};
    if (meshType == 0) {
      // Grid counts are nodes: 7 over a length of 3 give 6 cells of 0.5.
      if (dims == 2)
        mesh_builders::InstallGrid(GridOf(-1, 2, 7, 0, 1, 5, 0, 0, 1));
      else
        mesh_builders::InstallGrid(GridOf(-1, 2, 7, 0, 1, 5, -0.5, 0.5, 4));
      // A 2D frame is one layer of nodes at z = 0.
      mesh_builders::FillCartesian(0, kT0, field);
      mesh_builders::FillCartesian(1, kT1, field);
    } else {
      // Mesh counts are cells, so 6 by 4 here has the same spacing as the 7 by 5 nodes of the
      // grid.
      if (dims == 2)
        mesh_builders::Install(mesh_builders::TriangleGrid(-1, 2, 6, 0, 1, 4));
      else
        mesh_builders::Install(mesh_builders::TetGrid({-1, 0, -0.5}, {2, 1, 0.5}, 3, 2, 2));
      mesh_builders::FillUnstructured(0, kT0, field);
      mesh_builders::FillUnstructured(1, kT1, field);
    }
  }
  static CartMesh GridOf(double x0, double x1, int nx, double y0, double y1, int ny, double z0,
                         double z1, int nz) {
    // The initializer zeroes the spacings as well, and they stay 0 here: only the ends and node
    // counts are set.
    CartMesh g = {};
    g.XMin = x0, g.XMax = x1, g.XRes = nx;
    g.YMin = y0, g.YMax = y1, g.YRes = ny;
    g.ZMin = z0, g.ZMax = z1, g.ZRes = nz;
    return g;
  }
};

// What the interpolators should give for a field: unstructured 2D data has
// no w, and 2D Cartesian data is read at z = 0 whatever the point's z.
Vec3 Expected(const MeshCase& c, mesh_builders::Field field, Vec3 x, double t) {
  // x is a copy, so the caller's point keeps its z.
  if (c.dims == 2) x[2] = 0;
  Vec3 v = field(x, t);
  if (c.meshType == 1 && c.dims == 2) v[2] = 0;
  return v;
}

class ReproductionTest : public InterpolationTest, public testing::WithParamInterface<MeshCase> {};

TEST_P(ReproductionTest, FieldIsReproducedEverywhereInside) {
  const MeshCase& c = GetParam();
  // Multilinear on the grid; linear on the elements, which is all they can hold.
  const mesh_builders::Field field = c.meshType == 0 ? MultilinearField : LinearField;
  Use(c.meshType, c.dims, field);
  const bool three = c.dims == 3;

  // The random draws below leave out the upper ends of their ranges, so corners and last columns
  // are listed by hand.
  std::vector<Vec3> points = {
      {-1, 0, three ? -0.5 : 0},  // first corner
      {2, 1, three ? 0.5 : 0},    // last corner, on every last node column
      {2, 0.37, three ? 0.11 : 0},
      {0.5, 1, three ? 0.5 : 0},
      {0.5, 0.5, 0},  // on grid lines and element faces
  };
  // A fixed seed lets a failure be repeated with the same points.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> ux(-1, 2), uy(0, 1), uz(-0.5, 0.5);
  for (int n = 0; n < 100; ++n) points.push_back({ux(rng), uy(rng), three ? uz(rng) : 0});
  if (c.meshType == 0 && !three) points.push_back({0.3, 0.4, 123.0});  // z is not looked at

  // With no elements the upper end would be -1, below the lower one, which the distribution does
  // not allow; max keeps it at 0.
  std::uniform_int_distribution<int> element(0, std::max(Vel_MeshNumElements - 1, 0));
  for (const Vec3& x : points) {
    for (double t : {kT0, kT1, 2.1, 2.3777}) {
      // On a mesh the search starts from a random element, so the result must not depend on where
      // the walk begins.
      LagrangianPoint pt = PointAt(x, c.meshType == 1 ? element(rng) : 0);
      double v[3];
      GetVelocity(t, pt, v);
      const Vec3 want = Expected(c, field, x, t);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(v[k], want[k], 1e-11) << "component " << k << " at (" << x[0] << ", " << x[1]
                                          << ", " << x[2] << "), t = " << t;
      EXPECT_EQ(pt.LeftDomain, 0);
      if (c.meshType == 1) {
        EXPECT_GE(pt.Element_Index, 0);
        // A search started in the element that holds the point returns that same element. The
        // index itself is not fixed, since a point on a shared face may belong to either
        // neighbour.
        EXPECT_EQ(Get_Element_Local_Search(pt, pt.Element_Index), pt.Element_Index)
            << "the element kept must hold the point";
      }
    }
  }
}

TEST_P(ReproductionTest, ResultMayBeWrittenIntoThePointsOwnVelocity) {
  const MeshCase& c = GetParam();
  Use(c.meshType, c.dims, LinearField);
  LagrangianPoint pt = PointAt({0.31, 0.62, c.dims == 3 ? 0.2 : 0}, 0);
  // Input and output overlap here: the point passed in also owns the array written to.
  GetVelocity(2.2, pt, pt.V);
  const Vec3 want = Expected(c, LinearField, {0.31, 0.62, c.dims == 3 ? 0.2 : 0}, 2.2);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(pt.V[k], want[k], 1e-11);
}

INSTANTIATE_TEST_SUITE_P(Meshes, ReproductionTest, testing::ValuesIn(kMeshes),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Time weight ----------------------------------------------------------------------

// Slot 0 holds 1 everywhere and slot 1 holds 3: the result tells the weights.
void FillSlotsWithConstants() {
  // Replaces what Use filled in. With weights 1 - tloc and tloc the result is 1 + 2 * tloc, for
  // instance 2 in the middle.
  for (double& v : CartVelArray[0]) v = 1;
  for (double& v : CartVelArray[1]) v = 3;
  for (double& v : UnstructVelArray[0]) v = 1;
  for (double& v : UnstructVelArray[1]) v = 3;
}

struct TimeCase {
  const char* name;
  // 0 stands for kT0 and 1 for kT1, so 0.5 is t = 2.25.
  double tloc;  // where t lies in the loaded interval
  double u;     // expected u
};

void PrintTo(const TimeCase& c, std::ostream* os) {
  *os << c.name;
}

// Times slightly off the interval are extrapolated, not clamped: tloc = 1 + 5e-11 gives 3 + 1e-10.
// The tolerance of 1e-13 in the test is fine enough to tell that from 3.
const TimeCase kTimes[] = {
    {"start_uses_slot_0_only", 0, 1},
    {"end_uses_slot_1_only", 1, 3},
    {"middle", 0.5, 2},
    {"just_after_end_accepted", 1 + 5e-11, 3 + 1e-10},
    {"just_before_start_accepted", -5e-11, 1 - 1e-10},
};

class TimeWeightTest : public InterpolationTest,
                       public testing::WithParamInterface<std::tuple<MeshCase, TimeCase>> {};

TEST_P(TimeWeightTest, SlotsAreWeightedByTheTimeInTheInterval) {
  const auto& [mesh, time] = GetParam();
  Use(mesh.meshType, mesh.dims, LinearField);
  FillSlotsWithConstants();
  LagrangianPoint pt = PointAt({0.4, 0.3, 0.1}, 0);
  double v[3];
  GetVelocity(kT0 + time.tloc * (kT1 - kT0), pt, v);
  EXPECT_NEAR(v[0], time.u, 1e-13);
  // At both ends t is computed without rounding and one slot must drop out completely, so exact
  // equality is asked for too.
  if (time.tloc == 0 || time.tloc == 1) {
    EXPECT_EQ(v[0], time.u);
  }
}

// Combine pairs each mesh with each time, 4 by 5, with names such as cartesian_2d_middle.
INSTANTIATE_TEST_SUITE_P(Table, TimeWeightTest,
                         testing::Combine(testing::ValuesIn(kMeshes), testing::ValuesIn(kTimes)),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) + "_" +
                                  std::get<1>(row.param).name;
                         });

struct FatalCase {
  const char* name;
  int meshType;
  double t;
  const char* message;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.name;
}

// An overshoot of 2e-10 of the interval is refused, while kTimes has 5e-11 accepted, so the limit
// lies between them. For t = 3.5 the message shows (3.5 - 2) / 0.5 = 3. In the last case six
// decimals hide the overshoot, and the text reads 1.000000.
const FatalCase kFatal[] = {
    {"cartesian_after_end", 0, kT1 + 2e-10 * (kT1 - kT0), "tloc must be between 0 and 1"},
    {"cartesian_before_start", 0, kT0 - 2e-10 * (kT1 - kT0), "tloc must be between 0 and 1"},
    {"unstructured_after_end", 1, kT0 + 3 * (kT1 - kT0),
     "tloc = 3.000000 and must be between 0 and 1"},
    {"unstructured_before_start", 1, kT0 - 0.25 * (kT1 - kT0),
     "tloc = -0.250000 and must be between 0 and 1"},
    {"unstructured_just_after_end", 1, kT1 + 2e-10 * (kT1 - kT0),
     "tloc = 1.000000 and must be between 0 and 1"},
};

// GoogleTest runs suites whose names end in DeathTest before the others, so the suffix matters.
class TimeWeightDeathTest : public InterpolationTest,
                            public testing::WithParamInterface<FatalCase> {};

TEST_P(TimeWeightDeathTest, TimeOutsideTheLoadedIntervalEndsTheRun) {
  const FatalCase& c = GetParam();
  Use(c.meshType, 2, LinearField);
  // The point has to lie inside the domain, because off the grid the time is not checked.
  LagrangianPoint pt = PointAt({0.4, 0.3, 0}, 0);
  double v[3];
  // The call runs in a child process, so its exit does not end the test program.
  EXPECT_EXIT(GetVelocity(c.t, pt, v), testing::ExitedWithCode(1), FatalRegex(c.message));
}

INSTANTIATE_TEST_SUITE_P(Table, TimeWeightDeathTest, testing::ValuesIn(kFatal),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Edges of the Cartesian grid --------------------------------------------------------

struct EdgeCase {
  const char* name;
  int dims;
  Vec3 x;
  bool outside;
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
  *os << c.name;
}

// Grid spacings are 0.5 along x, 0.25 along y and 1/3 along z.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Unlike the bounds in kBounds, the grid has no slack: 1e-14 before the first column is already
// outside. Comparisons with NaN are false, so the domain test must count a failed comparison as
// outside to pass the NaN cases.
const EdgeCase kEdges[] = {
    {"on_last_x_column", 2, {2, 0.6, 0}, false},
    {"on_last_y_row", 2, {0.3, 1, 0}, false},
    {"on_first_corner", 2, {-1, 0, 0}, false},
    {"beyond_last_x_column_by_1e9_spacings", 2, {2 + 0.5e-9, 0.6, 0}, true},
    {"before_first_x_column_by_1e14", 2, {-1 - 1e-14, 0.6, 0}, true},
    {"below_first_y_row", 2, {0.3, -1e-12, 0}, true},
    {"z_ignored_in_2d", 2, {0.3, 0.6, -50}, false},
    {"x_not_a_number", 2, {kNaN, 0.6, 0}, true},
    {"on_last_z_layer", 3, {0.3, 0.6, 0.5}, false},
    {"on_last_corner", 3, {2, 1, 0.5}, false},
    {"beyond_last_z_layer", 3, {0.3, 0.6, 0.5 + 1e-9}, true},
    {"below_first_z_layer", 3, {0.3, 0.6, -0.5 - 1e-14}, true},
    {"z_not_a_number", 3, {0.3, 0.6, kNaN}, true},
};

class CartesianEdgeTest : public InterpolationTest, public testing::WithParamInterface<EdgeCase> {};

TEST_P(CartesianEdgeTest, OutsideTheGridGivesZeroAndMarksThePoint) {
  const EdgeCase& c = GetParam();
  Use(0, c.dims, MultilinearField);
  LagrangianPoint pt = PointAt(c.x);
  EXPECT_EQ(TestOutsideCartesianDomain(pt), c.outside ? 1 : 0);
  double v[3];
  GetVelocity(2.1, pt, v);
  EXPECT_EQ(pt.LeftDomain, c.outside ? 1 : 0);
  // Only the chosen branch is evaluated, so the field is never computed from a NaN coordinate.
  const Vec3 want =
      c.outside ? Vec3{0, 0, 0} : Expected({"", 0, c.dims}, MultilinearField, c.x, 2.1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], want[k], 1e-11) << "component " << k;
}

INSTANTIATE_TEST_SUITE_P(Table, CartesianEdgeTest, testing::ValuesIn(kEdges),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(InterpolationTest, OffTheGridTheTimeIsNotChecked) {
  Use(0, 2, LinearField);
  LagrangianPoint pt = PointAt({5, 0.5, 0});
  double v[3] = {9, 9, 9};
  // t = 100 would give tloc = 196 and end the run if the time were checked before the position.
  GetVelocity(100, pt, v);
  EXPECT_EQ(pt.LeftDomain, 1);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 0);
}

TEST_F(InterpolationTest, NodeValuesAreMetExactlyOnTheLastColumnAndRow) {
  // Arbitrary node values: on a node the weights are exactly 0 and 1, so the
  // interpolated value is that node's, whichever cell the node is taken from.
  Use(0, 2, LinearField);
  // Spacing is exactly 1 in x and y, so node positions and cell fractions carry no rounding. This
  // grid replaces the one from Use, whose time interval still applies.
  CartMesh g = GridOf(0, 4, 5, 0, 2, 3, 0, 0, 1);
  mesh_builders::InstallGrid(g);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> value(-10, 10);
  for (auto& slot : CartVelArray)
    for (double& v : slot) v = value(rng);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i) {
      LagrangianPoint pt = PointAt(mesh_builders::GridNode(i, j, 0));
      double v[3];
      // At kT1 slot 0 has weight 0, so the result can be compared with slot 1 alone.
      GetVelocity(kT1, pt, v);
      // Nodes are stored x fastest with three components each. The last node, i = 4 and j = 2,
      // starts at 3 * 14 = 42.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k], CartVelArray[1][3 * (i + 5 * j) + k]);
    }
}

// ---- Bounds of the velocity domain ----------------------------------------------------------

struct BoundsCase {
  const char* name;
  Vec3 x;
  int outside;
};

void PrintTo(const BoundsCase& c, std::ostream* os) {
  *os << c.name;
}

// The slack is absolute and lies between 5e-11 and 2e-10. In 2D the z range is the single value 0,
// so z = 1e-9 is already outside.
const BoundsCase kBounds[] = {
    {"inside", {0.5, 0.5, 0}, 0},
    {"x_min_minus_5e11_inside", {-1 - 5e-11, 0.5, 0}, 0},
    {"x_min_minus_2e10_outside", {-1 - 2e-10, 0.5, 0}, 1},
    {"x_max_plus_5e11_inside", {2 + 5e-11, 0.5, 0}, 0},
    {"y_max_plus_2e10_outside", {0.5, 1 + 2e-10, 0}, 1},
    {"z_tested_in_2d_too", {0.5, 0.5, 1e-9}, 1},
    {"z_within_tiny_in_2d", {0.5, 0.5, -5e-11}, 0},
    {"not_a_number_outside", {0.5, kNaN, 0}, 1},
};

class DomainBoundsTest : public InterpolationTest,
                         public testing::WithParamInterface<BoundsCase> {};

TEST_P(DomainBoundsTest, BoundsHoldWithinTiny) {
  Use(0, 2, LinearField);
  EXPECT_EQ(TestOutsideDomain(PointAt(GetParam().x)), GetParam().outside);
}

INSTANTIATE_TEST_SUITE_P(Table, DomainBoundsTest, testing::ValuesIn(kBounds),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Unstructured meshes ------------------------------------------------------------------

TEST_F(InterpolationTest, PointLeavingTheMeshGetsZeroAndCannotBeAskedAgain) {
  Use(1, 2, LinearField);
  // x = 2.5 is past the mesh edge at 2, so the walk from element 3 finds nothing.
  LagrangianPoint pt = PointAt({2.5, 0.5, 0}, 3);
  double v[3] = {9, 9, 9};
  GetVelocity(2.2, pt, v);
  EXPECT_EQ(pt.Element_Index, -1);
  EXPECT_EQ(pt.LeftDomain, 1);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 0);
  // The first call left Element_Index at -1, which gives the second one no element to start from;
  // callers must check LeftDomain before asking again.
  EXPECT_EXIT(GetVelocity(2.2, pt, v), testing::ExitedWithCode(1),
              FatalRegex("Attempting to interpolate velocity at point with Element_Index = -1"));
}

TEST_F(InterpolationTest, PointJustOutsideAFaceIsWeightedByMagnitudes) {
  // One unit triangle; u is 1e6 at Nodes[1] only. A point 5e-11 beyond the
  // edge opposite Nodes[1] still counts as inside and gets the weight +5e-11.
  mesh_builders::Mesh mesh;
  mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.elements = {mesh_builders::Element(0, 1, 2)};
  mesh_builders::Install(mesh);
  // Index 3 is the u component of node 1. Both slots get the same value, so the time weight has no
  // effect.
  UnstructVelArray[0][3] = UnstructVelArray[1][3] = 1e6;
  LagrangianPoint pt = PointAt({-5e-11, 0.5, 0}, 0);
  double v[3];
  GetVelocity_Unstructured(0.5, pt, v);
  EXPECT_EQ(pt.Element_Index, 0);
  EXPECT_EQ(pt.LeftDomain, 0);
  // The weight of node 1 equals x on this triangle, here -5e-11. Its magnitude times 1e6 gives
  // 5e-5; a signed weight would give -5e-5, far outside the tolerance.
  EXPECT_NEAR(v[0], 5e-5, 1e-9);
}

}  // namespace
