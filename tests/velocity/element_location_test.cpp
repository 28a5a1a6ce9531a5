#include <cmath>
#include <limits>
#include <ostream>
#include <random>

#include "velocity/location_fixtures.h"

namespace {

using location_tests::FatalRegex;
using location_tests::LocationTest;
using mesh_builders::Element;
using mesh_builders::Mesh;
using mesh_builders::PointAt;
using mesh_builders::Vec3;

// ---- Which face a walk leaves through -------------------------------------------

// Element 0 is the unit simplex, so a point's local coordinates are its own
// coordinates: r = x, s = y, t = z and c0 = 1 - r - s - t. Its neighbours
// 1 ... 4 are copies of one large element holding every point of the table,
// so the element a walk ends in tells the face it left element 0 through.
Mesh FaceProbe(int dims) {
  Mesh mesh;
  if (dims == 2) {
    mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-100, -100, 0}, {300, -100, 0}, {-100, 300, 0}};
    mesh.elements = {Element(0, 1, 2)};
    for (int e = 0; e < 3; ++e) mesh.elements.push_back(Element(3, 4, 5));
  } else {
    mesh.nodes = {{0, 0, 0},          {1, 0, 0},         {0, 1, 0},         {0, 0, 1},
                  {-100, -100, -100}, {400, -100, -100}, {-100, 400, -100}, {-100, -100, 400}};
    mesh.elements = {Element(0, 1, 2, 3)};
    for (int e = 0; e < 4; ++e) mesh.elements.push_back(Element(4, 5, 6, 7));
  }
  mesh.elements[0].Neighbors[0] = 1;
  mesh.elements[0].Neighbors[1] = 2;
  mesh.elements[0].Neighbors[2] = 3;
  mesh.elements[0].Neighbors[3] = dims == 3 ? 4 : -1;
  return mesh;
}

struct FaceCase {
  const char* name;
  int dims;
  Vec3 rst;  // r, s and t; c0 follows
  int face;  // neighbour index left through, -1 when element 0 holds the point
};

void PrintTo(const FaceCase& c, std::ostream* os) {
  *os << c.name;
}

const FaceCase kFaceCases[] = {
    {"tri_inside", 2, {0.2, 0.3, 0}, -1},
    {"tri_on_node", 2, {0, 0, 0}, -1},
    {"tri_on_edge_c0_zero", 2, {0.5, 0.5, 0}, -1},
    {"tri_1e12_outside_counts_inside", 2, {-1e-12, 0.5, 0}, -1},
    {"tri_1e8_outside_leaves", 2, {-1e-8, 0.5, 0}, 0},
    {"tri_r_most_negative_goes_to_neighbour_0", 2, {-0.5, 0.7, 0}, 0},
    {"tri_s_most_negative_goes_to_neighbour_1", 2, {0.7, -0.5, 0}, 1},
    {"tri_c0_most_negative_goes_to_neighbour_2", 2, {0.7, 0.8, 0}, 2},
    {"tri_tie_r_s_goes_to_neighbour_0", 2, {-0.25, -0.25, 0}, 0},
    {"tri_tie_s_c0_goes_to_neighbour_1", 2, {1.5, -0.25, 0}, 1},
    {"tri_tie_r_c0_goes_to_neighbour_0", 2, {-0.25, 1.5, 0}, 0},
    {"tri_r_within_tiny_of_smaller_s_wins", 2, {-0.3 + 5e-11, -0.3, 0}, 0},
    {"tri_r_beyond_tiny_of_smaller_s_loses", 2, {-0.3 + 2e-10, -0.3, 0}, 1},
    {"tet_inside", 3, {0.1, 0.2, 0.3}, -1},
    {"tet_on_face_c0_zero", 3, {0.25, 0.25, 0.5}, -1},
    {"tet_r_most_negative_goes_to_neighbour_0", 3, {-0.5, 0.2, 0.2}, 0},
    {"tet_s_most_negative_goes_to_neighbour_1", 3, {0.2, -0.5, 0.2}, 1},
    {"tet_t_most_negative_goes_to_neighbour_2", 3, {0.2, 0.2, -0.5}, 2},
    {"tet_c0_most_negative_goes_to_neighbour_3", 3, {0.5, 0.5, 0.5}, 3},
    {"tet_tie_r_s_goes_to_neighbour_0", 3, {-0.25, -0.25, 0.5}, 0},
    {"tet_tie_s_t_goes_to_neighbour_1", 3, {0.5, -0.25, -0.25}, 1},
    {"tet_tie_t_c0_goes_to_neighbour_2", 3, {0.75, 0.75, -0.25}, 2},
};

class FaceChoiceTest : public LocationTest, public testing::WithParamInterface<FaceCase> {};

TEST_P(FaceChoiceTest, BothWalksLeaveThroughTheSameFace) {
  const FaceCase& c = GetParam();
  Dimensions = c.dims;
  mesh_builders::Install(FaceProbe(c.dims));
  const int expected = c.face < 0 ? 0 : 1 + c.face;

  LagrangianPoint pt = PointAt(c.rst, 0);
  EXPECT_EQ(Get_Element_Local_Search(pt, 0), expected);
  EXPECT_EQ(pt.Element_Index, 0) << "the search must not write the point";

  double v[3];
  GetVelocity_Unstructured(0.5, pt, v);
  EXPECT_EQ(pt.Element_Index, expected);
  EXPECT_EQ(pt.LeftDomain, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, FaceChoiceTest, testing::ValuesIn(kFaceCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Global search ---------------------------------------------------------------

// The unit square as two triangles sharing the diagonal from (0,0) to (1,1);
// swapped puts the upper triangle first.
Mesh TwoTriangles(bool swapped) {
  Mesh mesh;
  mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  mesh.elements = {Element(0, 1, 2), Element(0, 2, 3)};
  if (swapped) std::swap(mesh.elements[0], mesh.elements[1]);
  mesh_builders::BuildAdjacency(mesh, 2);
  return mesh;
}

using GlobalSearchTest = LocationTest;

TEST_F(GlobalSearchTest, PointOnSharedEdgeGoesToLowerElementNumber) {
  for (bool swapped : {false, true}) {
    mesh_builders::Install(TwoTriangles(swapped));
    EXPECT_EQ(Get_Element_Global_Search(PointAt({0.5, 0.5, 0})), 0) << "swapped " << swapped;
    EXPECT_EQ(Get_Element_Global_Search(PointAt({1, 1, 0})), 0) << "swapped " << swapped;
    // Strictly inside the lower triangle, which is element 1 when swapped.
    EXPECT_EQ(Get_Element_Global_Search(PointAt({0.7, 0.2, 0})), swapped ? 1 : 0);
  }
}

TEST_F(GlobalSearchTest, NoElementGivesMinusOne) {
  EXPECT_EQ(Get_Element_Global_Search(PointAt({0.5, 0.5, 0})), -1) << "empty mesh";
  mesh_builders::Install(TwoTriangles(false));
  EXPECT_EQ(Get_Element_Global_Search(PointAt({1.5, 0.5, 0})), -1);
  EXPECT_EQ(Get_Element_Global_Search(PointAt({0.5, -1e-8, 0})), -1);
  EXPECT_EQ(Get_Element_Global_Search(PointAt({0.5, -1e-12, 0})), 0);
}

TEST_F(GlobalSearchTest, ElementOfZeroAreaHoldsNothing) {
  // Element 0 has two corners on one spot: for this point r is 0/0 and s is
  // +infinity, so it must not be taken for the element holding the point.
  Mesh mesh = TwoTriangles(false);
  mesh.elements.insert(mesh.elements.begin(), Element(0, 1, 0));
  mesh_builders::Install(mesh);
  EXPECT_EQ(Get_Element_Global_Search(PointAt({0.6, 0.2, 0})), 1);
}

// ---- Walks through a mesh ------------------------------------------------------------

struct WalkCase {
  const char* name;
  int dims;
};

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << c.name;
}

class WalkTest : public LocationTest, public testing::WithParamInterface<WalkCase> {
 protected:
  void SetUp() override {
    LocationTest::SetUp();
    Dimensions = GetParam().dims;
    if (Dimensions == 2)
      mesh_builders::Install(mesh_builders::TriangleGrid(-1, 2, 5, 0, 1, 4));
    else
      mesh_builders::Install(mesh_builders::TetGrid({-1, 0, 0}, {2, 1, 0.5}, 3, 3, 2));
  }
  Vec3 RandomPoint(std::mt19937& rng) {
    std::uniform_real_distribution<double> x(-1, 2), y(0, 1), z(0, 0.5);
    return {x(rng), y(rng), Dimensions == 3 ? z(rng) : 0.0};
  }
};

TEST_P(WalkTest, WalkFromAnyElementEndsWhereTheScanDoes) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> element(0, Vel_MeshNumElements - 1);
  for (int n = 0; n < 300; ++n) {
    const LagrangianPoint pt = PointAt(RandomPoint(rng));
    const int holder = Get_Element_Global_Search(pt);
    ASSERT_GE(holder, 0);
    const int start = element(rng);
    EXPECT_EQ(Get_Element_Local_Search(pt, start), holder) << "from " << start;
    LagrangianPoint moving = pt;
    moving.Element_Index = start;
    double v[3];
    GetVelocity_Unstructured(0.25, moving, v);
    EXPECT_EQ(moving.Element_Index, holder) << "from " << start;
  }
}

TEST_P(WalkTest, PointBeyondTheWallEndsTheWalkWithMinusOne) {
  const Vec3 beyond = {2.25, 0.6, Dimensions == 3 ? 0.3 : 0.0};
  const Vec3 edge = {2 - 1e-6, 0.6, Dimensions == 3 ? 0.3 : 0.0};
  const int next = Get_Element_Global_Search(PointAt(edge));
  ASSERT_GE(next, 0);
  EXPECT_EQ(Get_Element_Local_Search(PointAt(beyond), next), -1);
  EXPECT_EQ(Get_Element_Local_Search(PointAt(beyond), 0), -1);
  EXPECT_EQ(Get_Element_Global_Search(PointAt(beyond)), -1);
}

INSTANTIATE_TEST_SUITE_P(Meshes, WalkTest,
                         testing::Values(WalkCase{"triangles", 2}, WalkCase{"tetrahedra", 3}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Walks that cannot end --------------------------------------------------------------

// Three copies of the unit triangle whose adjacency sends a point outside
// them round in a circle: 0 -> 1 -> 2 -> 0, and never to the wall.
Mesh CycleMesh() {
  Mesh mesh;
  mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int e = 0; e < 3; ++e) {
    mesh.elements.push_back(Element(0, 1, 2));
    for (int f = 0; f < 3; ++f) mesh.elements[e].Neighbors[f] = (e + 1) % 3;
  }
  return mesh;
}

// A triangle with all its corners on one spot: a point there has local
// coordinates that are not numbers, so no face can be chosen.
Mesh CollapsedMesh() {
  Mesh mesh;
  mesh.nodes = {{0.5, 0.5, 0}};
  mesh.elements = {Element(0, 0, 0)};
  return mesh;
}

enum class Walker { LocalSearch, Interpolation };

struct StuckCase {
  const char* name;
  Mesh (*mesh)();
  Walker walker;
  Vec3 x;
  int start;
  const char* message;
};

void PrintTo(const StuckCase& c, std::ostream* os) {
  *os << c.name;
}

const StuckCase kStuckCases[] = {
    {"cycle_in_local_search",
     CycleMesh,
     Walker::LocalSearch,
     {2, 2, 0},
     1,
     "Element walk from element 1 did not end in function Get_Element_Local_Search"},
    {"cycle_in_interpolation",
     CycleMesh,
     Walker::Interpolation,
     {-1, 0.5, 0},
     2,
     "Element walk from element 2 did not end in function GetVelocity_Unstructured()"},
    {"collapsed_element_in_local_search",
     CollapsedMesh,
     Walker::LocalSearch,
     {0.5, 0.5, 0},
     0,
     "Indeterminate neighbor in function Get_Element_Local_Search"},
    {"collapsed_element_in_interpolation",
     CollapsedMesh,
     Walker::Interpolation,
     {0.5, 0.5, 0},
     0,
     "Indeterminate neighbor in function GetVelocity_Unstructured()"},
};

class StuckWalkDeathTest : public LocationTest, public testing::WithParamInterface<StuckCase> {};

TEST_P(StuckWalkDeathTest, EndsTheRunNamingTheRoutine) {
  const StuckCase& c = GetParam();
  mesh_builders::Install(c.mesh());
  LagrangianPoint pt = PointAt(c.x, c.start);
  double v[3];
  if (c.walker == Walker::LocalSearch)
    EXPECT_EXIT(Get_Element_Local_Search(pt, c.start), testing::ExitedWithCode(1),
                FatalRegex(c.message));
  else
    EXPECT_EXIT(GetVelocity_Unstructured(0.5, pt, v), testing::ExitedWithCode(1),
                FatalRegex(c.message));
}

INSTANTIATE_TEST_SUITE_P(Table, StuckWalkDeathTest, testing::ValuesIn(kStuckCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
