// The mesh builders of the example sets: neighbour tables in the order the
// element walk relies on, and element orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/fixtures.h"
#include "example_sets.h"

namespace {

using examples::Mesh;
using examples::Quad;
using examples::Vec3;

// ---- Neighbour order on small hand-made meshes ----------------------------------

struct AdjacencyCase {
  const char* name;
  int dims;
  std::vector<Quad> elements;
  std::vector<Quad> expected;
};
void PrintTo(const AdjacencyCase& c, std::ostream* os) {
  *os << c.name;
}

class BuildAdjacency : public testing::TestWithParam<AdjacencyCase> {};

TEST_P(BuildAdjacency, PutsEachNeighbourAcrossTheFaceWithoutItsCorner) {
  const AdjacencyCase& c = GetParam();
  EXPECT_EQ(examples::BuildAdjacency(c.dims, c.elements), c.expected);
}

// Entry m (m below the dimension) is across the face without corner m + 1,
// the last entry across the face without corner 0. A triangle's fourth entry
// is never a neighbour.
const AdjacencyCase kAdjacencyCases[] = {
    // Triangles (0 1 2) and (1 3 2) share the edge 1-2, which lacks corner 0
    // of the first and corner 1 of the second.
    {"triangles_share_edge_without_corner_0_and_1",
     2,
     {{0, 1, 2, 0}, {1, 3, 2, 0}},
     {{-1, -1, 1, -1}, {0, -1, -1, -1}}},
    // (0 1 2) and (0 2 3) share 0-2, without corner 1 of the first and
    // corner 2 of the second.
    {"triangles_share_edge_without_corner_1_and_2",
     2,
     {{0, 1, 2, 0}, {0, 2, 3, 0}},
     {{1, -1, -1, -1}, {-1, 0, -1, -1}}},
    {"lone_triangle_is_all_boundary", 2, {{4, 5, 6, 0}}, {{-1, -1, -1, -1}}},
    // Tetrahedra sharing the face 1 2 3, which lacks corner 0 of the first;
    // the second has it without corner 3, 1 and 2 in turn.
    {"tetrahedra_share_face_without_corner_3",
     3,
     {{0, 1, 2, 3}, {1, 2, 3, 4}},
     {{-1, -1, -1, 1}, {-1, -1, 0, -1}}},
    {"tetrahedra_share_face_without_corner_1",
     3,
     {{0, 1, 2, 3}, {2, 4, 1, 3}},
     {{-1, -1, -1, 1}, {0, -1, -1, -1}}},
    {"tetrahedra_share_face_without_corner_2",
     3,
     {{0, 1, 2, 3}, {1, 2, 4, 3}},
     {{-1, -1, -1, 1}, {-1, 0, -1, -1}}},
};
INSTANTIATE_TEST_SUITE_P(Faces, BuildAdjacency, testing::ValuesIn(kAdjacencyCases),
                         [](const testing::TestParamInfo<AdjacencyCase>& row) {
                           return std::string(row.param.name);
                         });

TEST(BuildAdjacencyDeathTest, StopsOnAnEdgeOfThreeTriangles) {
  const std::vector<Quad> fan = {{0, 1, 2, 0}, {0, 1, 3, 0}, {0, 1, 4, 0}};
  EXPECT_EXIT(examples::BuildAdjacency(2, fan), testing::ExitedWithCode(1),
              "\nERROR:\nA face of element 2 is shared by more than two elements\n");
}

// ---- Orientation ------------------------------------------------------------------

TEST(OrientElements, TurnsClockwiseTrianglesAndInvertedTetrahedra) {
  Mesh tri;
  tri.dims = 2;
  tri.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  tri.elements = {{0, 2, 1, 0}};  // clockwise
  ASSERT_LT(examples::SignedMeasure(tri, 0), 0);
  examples::OrientElements(tri);
  EXPECT_DOUBLE_EQ(examples::SignedMeasure(tri, 0), 1);
  EXPECT_EQ(tri.elements[0][0], 0);  // the same corners, in the other turn
  EXPECT_EQ((std::set<int32_t>{tri.elements[0][1], tri.elements[0][2]}), (std::set<int32_t>{1, 2}));

  Mesh tet;
  tet.dims = 3;
  tet.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  tet.elements = {{0, 1, 3, 2}};  // negative volume
  ASSERT_LT(examples::SignedMeasure(tet, 0), 0);
  examples::OrientElements(tet);
  EXPECT_DOUBLE_EQ(examples::SignedMeasure(tet, 0), 1);  // six times the volume 1/6
  EXPECT_EQ((std::set<int32_t>(tet.elements[0].begin(), tet.elements[0].end())),
            (std::set<int32_t>{0, 1, 2, 3}));
}

TEST(OrientElementsDeathTest, StopsOnAnElementWithoutArea) {
  Mesh flat;
  flat.dims = 2;
  flat.nodes = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}};
  flat.elements = {{0, 1, 2, 0}};
  EXPECT_EXIT(examples::OrientElements(flat), testing::ExitedWithCode(1),
              "\nERROR:\nElement 0 of the example mesh has no area or volume\n");
}

// ---- The generated meshes -----------------------------------------------------------

// Every element has positive measure, the measures add up to the box (no
// gap, no overlap), every neighbour link is mutual and joins two elements
// across exactly the face its position names, and the boundary faces are
// those of the box.
void ExpectSoundMesh(const Mesh& mesh, double boxMeasure, size_t boundaryFaces) {
  double total = 0;
  for (size_t e = 0; e < mesh.elements.size(); ++e) {
    const double m = examples::SignedMeasure(mesh, e);
    EXPECT_GT(m, 0) << "element " << e;
    total += m / (mesh.dims == 2 ? 2 : 6);
  }
  EXPECT_NEAR(total, boxMeasure, 1e-9 * boxMeasure);

  ASSERT_EQ(mesh.neighbours.size(), mesh.elements.size());
  size_t boundary = 0;
  for (size_t e = 0; e < mesh.elements.size(); ++e) {
    const Quad& nodes = mesh.elements[e];
    for (int m = 0; m <= mesh.dims; ++m) {
      const int32_t n = mesh.neighbours[e][m];
      if (n < 0) {
        ++boundary;
        continue;
      }
      const Quad& back = mesh.neighbours[n];
      EXPECT_NE(std::find(back.begin(), back.begin() + mesh.dims + 1, static_cast<int32_t>(e)),
                back.begin() + mesh.dims + 1)
          << "element " << e << " face " << m;
      std::set<int32_t> face;
      for (int c = 0; c <= mesh.dims; ++c)
        if (c != (m < mesh.dims ? m + 1 : 0)) face.insert(nodes[c]);
      std::set<int32_t> shared;
      for (int c = 0; c <= mesh.dims; ++c)
        if (std::count(nodes.begin(), nodes.begin() + mesh.dims + 1, mesh.elements[n][c]))
          shared.insert(mesh.elements[n][c]);
      EXPECT_EQ(shared, face) << "element " << e << " face " << m;
    }
    if (mesh.dims == 2) {
      EXPECT_EQ(mesh.neighbours[e][3], -1);
    }
  }
  EXPECT_EQ(boundary, boundaryFaces);
}

TEST(TriangleMesh, CoversTheRectangleWithMutualNeighbours) {
  const Mesh mesh = examples::TriangleMesh(0, 2, 9, 0, 1, 5, 0.2);
  EXPECT_EQ(mesh.nodes.size(), 45u);
  EXPECT_EQ(mesh.elements.size(), 2u * 8 * 4);
  ExpectSoundMesh(mesh, 2.0, 2 * (8 + 4));
  // Only interior nodes move: the mesh edge stays on the rectangle.
  for (const Vec3& p : mesh.nodes) {
    EXPECT_GE(p[0], 0);
    EXPECT_LE(p[0], 2);
    EXPECT_GE(p[1], 0);
    EXPECT_LE(p[1], 1);
  }
  EXPECT_NE(mesh.nodes[10][0], 0.25);  // node (1, 1) was moved
}

TEST(TetrahedronMesh, FillsTheBoxWithMutualNeighbours) {
  const CartMesh box = examples::MakeGrid(0, 1, 4, 0, 2, 3, 0, 1, 5);
  const Mesh mesh = examples::TetrahedronMesh(box);
  EXPECT_EQ(mesh.nodes.size(), 60u);
  EXPECT_EQ(mesh.elements.size(), 6u * 3 * 2 * 4);
  // Two triangles on every cell face of the box's six sides.
  ExpectSoundMesh(mesh, 2.0, 2 * 2 * (3 * 2 + 2 * 4 + 3 * 4));
}

TEST(ChannelWalls, NormalsPointIntoTheFluidAndFlagTheElementsAtTheWalls) {
  const Mesh mesh = examples::TriangleMesh(0, 4, 5, 0, 1, 4, 0.2);
  const examples::WallData walls = examples::ChannelWalls(mesh, 0, 1);
  ASSERT_EQ(walls.nodes.size(), 10u);  // five nodes on each wall
  ASSERT_EQ(walls.normals.size(), walls.nodes.size());
  for (size_t m = 0; m < walls.nodes.size(); ++m) {
    const double y = mesh.nodes[walls.nodes[m]][1];
    EXPECT_EQ(walls.normals[m], (Vec3{0, y == 0 ? 1.0 : -1.0, 0})) << "wall node " << m;
  }
  ASSERT_EQ(walls.flags.size(), mesh.elements.size());
  for (size_t e = 0; e < mesh.elements.size(); ++e) {
    bool touches = false;
    for (int c = 0; c < 3; ++c) {
      const double y = mesh.nodes[mesh.elements[e][c]][1];
      touches = touches || y == 0 || y == 1;
    }
    EXPECT_EQ(walls.flags[e], touches ? 1 : 0) << "element " << e;
  }
}

// The parameter files of the sets are read by position: their keys must be
// the program's, in the program's order.
TEST(Params, WritesEveryEntryInTheOrderTheProgramReadsThem) {
  EXPECT_EQ(examples::ParameterKeys(), fixtures::ParameterKeys());
  const std::string text = examples::Params().Text("title");
  size_t at = 0;
  for (const std::string& key : fixtures::ParameterKeys()) {
    const size_t found = text.find("\n" + key + " = ", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found + 1;
  }
}

}  // namespace
