// The adjacency a mesh is loaded with must put every neighbour across the
// face it is listed for; a table in another order is refused at load, before
// any walk could wander through it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "data_fixtures.h"
#include "velocity/mesh_builders.h"

namespace {

using fixtures::Quad;
using fixtures::Vec3;
using velocity_data::DataTest;
using velocity_data::ErrorRegex;
using velocity_data::Fill;

// Three triangles in a strip: 0 = (0 1 2) and 1 = (1 3 2) share the edge
// 1-2, 1 and 2 = (1 4 3) share the edge 1-3. Element 1 has two neighbours.
const std::vector<Vec3> kStripNodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}};
const std::vector<Quad> kStrip = {{0, 1, 2, 0}, {1, 3, 2, 0}, {1, 4, 3, 0}};
const std::vector<Quad> kStripNeighbours = {{-1, -1, 1, 0}, {0, 2, -1, 0}, {1, -1, -1, 0}};

// Three tetrahedra in a row: 0 = (0 1 2 3) and 1 = (1 2 3 4) share the face
// 1 2 3, 1 and 2 = (5 2 3 4) share the face 2 3 4.
const std::vector<Vec3> kRowNodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 1, 1}, {0, 1, 1}};
const std::vector<Quad> kRow = {{0, 1, 2, 3}, {1, 2, 3, 4}, {5, 2, 3, 4}};
const std::vector<Quad> kRowNeighbours = {{-1, -1, -1, 1}, {-1, -1, 0, 2}, {-1, -1, -1, 1}};

struct Tables {
  int dimensions;
  std::vector<Vec3> nodes;
  std::vector<Quad> elements;
  std::vector<Quad> neighbours;
};

class AdjacencyTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    Data_MeshType = 1;
  }
  void Write(const Tables& t) {
    Dimensions = t.dimensions;
    fixtures::WriteCoordinates(dir / "flow_coordinates.bin", t.nodes);
    fixtures::WriteConnectivity(dir / "flow_connectivity.bin", t.elements);
    fixtures::WriteAdjacency(dir / "flow_adjacency.bin", t.neighbours);
  }
  void ExpectLoadsAsWritten(const Tables& t) {
    Write(t);
    testing::internal::CaptureStdout();
    LoadUnstructuredMesh();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Loading coordinate data for " + std::to_string(t.nodes.size()) +
                  " nodes...OK!\nLoading connectivity and adjacency data for " +
                  std::to_string(t.elements.size()) + " elements...OK!\n");
    ASSERT_EQ(Vel_MeshElementArray.size(), t.elements.size());
    for (size_t e = 0; e < t.elements.size(); ++e)
      for (size_t c = 0; c < 4; ++c)
        EXPECT_EQ(Vel_MeshElementArray[e].Neighbors[c], t.neighbours[e][c]) << e << "," << c;
  }
};

// ---- Refused -------------------------------------------------------------------------

struct WrongCase {
  const char* name;
  Tables tables;
  const char* message;  // {} stands for the adjacency file's path
};
void PrintTo(const WrongCase& c, std::ostream* os) {
  *os << c.name;
}

class WrongNeighbourDeathTest : public AdjacencyTest,
                                public testing::WithParamInterface<WrongCase> {};

TEST_P(WrongNeighbourDeathTest, StopsAtTheFirstInElementThenNeighbourOrder) {
  const WrongCase& c = GetParam();
  Write(c.tables);
  EXPECT_EXIT(LoadUnstructuredMesh(), testing::ExitedWithCode(1),
              ErrorRegex(Fill(c.message, Path("_adjacency.bin"))));
}

const WrongCase kWrongCases[] = {
    // Element 0's neighbour 1 moved from the edge 1-2 to the edge 0-2.
    {"tri_neighbour_across_another_edge",
     {2, kStripNodes, kStrip, {{1, -1, -1, 0}, {0, 2, -1, 0}, {1, -1, -1, 0}}},
     "Neighbor 1 of element 0 in {} does not share the face opposite node 1"},
    {"tri_swapped_pair",
     {2, kStripNodes, kStrip, {{-1, -1, 1, 0}, {2, 0, -1, 0}, {1, -1, -1, 0}}},
     "Neighbor 2 of element 1 in {} does not share the face opposite node 1"},
    // Every neighbour m listed opposite corner m.
    {"tri_neighbour_m_opposite_corner_m",
     {2, kStripNodes, kStrip, {{1, -1, -1, 0}, {-1, 0, 2, 0}, {-1, 1, -1, 0}}},
     "Neighbor 1 of element 0 in {} does not share the face opposite node 1"},
    // The last entry lies across the edge without corner 0.
    {"tri_last_entry_faces_corner_0",
     {2, kStripNodes, kStrip, {{-1, -1, 1, 0}, {0, 2, -1, 0}, {1, -1, 0, 0}}},
     "Neighbor 0 of element 2 in {} does not share the face opposite node 0"},
    {"tri_earlier_element_first",
     {2, kStripNodes, kStrip, {{-1, 2, 1, 0}, {0, 2, 0, 0}, {1, -1, -1, 0}}},
     "Neighbor 2 of element 0 in {} does not share the face opposite node 2"},
    // The range of every number is checked before any face.
    {"tri_out_of_range_reported_first",
     {2, kStripNodes, kStrip, {{1, -1, -1, 0}, {0, 2, -1, 0}, {1, 3, -1, 0}}},
     "Neighbor number 3 of element 2 in {} is outside -1 to 2"},
    // Both sides of the face 1 2 3 list each other in the same slot.
    {"tet_same_slot_on_both_sides",
     {3, kRowNodes, kRow, {{-1, -1, -1, 1}, {-1, -1, -1, 0}, {-1, -1, -1, 1}}},
     "Neighbor 0 of element 1 in {} does not share the face opposite node 0"},
    {"tet_swapped_pair",
     {3, kRowNodes, kRow, {{-1, -1, -1, 1}, {-1, -1, 2, 0}, {-1, -1, -1, 1}}},
     "Neighbor 2 of element 1 in {} does not share the face opposite node 3"},
    {"tet_neighbour_m_opposite_corner_m",
     {3, kRowNodes, kRow, {{1, -1, -1, -1}, {2, -1, -1, 0}, {1, -1, -1, -1}}},
     "Neighbor 1 of element 0 in {} does not share the face opposite node 1"},
    // Element 0 holds two of the three nodes of element 1's face 1 2 4.
    {"tet_two_of_three_face_nodes",
     {3, kRowNodes, kRow, {{-1, -1, -1, 1}, {-1, 0, 0, 2}, {-1, -1, -1, 1}}},
     "Neighbor 0 of element 1 in {} does not share the face opposite node 2"},
    {"tet_out_of_range_reported_first",
     {3, kRowNodes, kRow, {{1, -1, -1, -1}, {-1, -1, 0, 2}, {-1, -1, -1, 3}}},
     "Neighbor number 3 of element 2 in {} is outside -1 to 2"},
};

INSTANTIATE_TEST_SUITE_P(Table, WrongNeighbourDeathTest, testing::ValuesIn(kWrongCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Accepted ------------------------------------------------------------------------

struct SoundCase {
  const char* name;
  Tables tables;
};
void PrintTo(const SoundCase& c, std::ostream* os) {
  *os << c.name;
}

class SoundAdjacencyTest : public AdjacencyTest, public testing::WithParamInterface<SoundCase> {};

TEST_P(SoundAdjacencyTest, LoadsAsWritten) {
  ExpectLoadsAsWritten(GetParam().tables);
}

const SoundCase kSoundCases[] = {
    {"tri_strip", {2, kStripNodes, kStrip, kStripNeighbours}},
    {"tet_row", {3, kRowNodes, kRow, kRowNeighbours}},
    // A wall face has no neighbour to question, nor has a link given on one
    // side only.
    {"tri_all_minus_1",
     {2, kStripNodes, kStrip, {{-1, -1, -1, 0}, {-1, -1, -1, 0}, {-1, -1, -1, 0}}}},
    {"tri_one_sided_links",
     {2, kStripNodes, kStrip, {{-1, -1, 1, 0}, {-1, 2, -1, 0}, {-1, -1, -1, 0}}}},
    {"tet_all_minus_1",
     {3, kRowNodes, kRow, {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}}},
    {"tet_one_sided_links",
     {3, kRowNodes, kRow, {{-1, -1, -1, -1}, {-1, -1, 0, -1}, {-1, -1, -1, 1}}}},
    // A triangle's fourth entry is never used, whatever element it names.
    {"tri_fourth_entry_not_questioned",
     {2, kStripNodes, kStrip, {{-1, -1, 1, 2}, {0, 2, -1, 1}, {1, -1, -1, 0}}}},
};

INSTANTIATE_TEST_SUITE_P(Table, SoundAdjacencyTest, testing::ValuesIn(kSoundCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The meshes the other tests and the benchmarks put straight into the mesh
// globals would load from files as well: their adjacency is built the way
// the loader wants it.
Tables FromBuilder(const mesh_builders::Mesh& mesh, int dims) {
  Tables t{dims, {}, {}, {}};
  for (const mesh_builders::Vec3& p : mesh.nodes) t.nodes.push_back(p);
  for (const MeshElement& el : mesh.elements) {
    t.elements.push_back({el.Nodes[0], el.Nodes[1], el.Nodes[2], el.Nodes[3]});
    t.neighbours.push_back({el.Neighbors[0], el.Neighbors[1], el.Neighbors[2], el.Neighbors[3]});
  }
  return t;
}

TEST_F(AdjacencyTest, BuilderMeshesLoad) {
  using mesh_builders::Join;
  using mesh_builders::TetGrid;
  using mesh_builders::TriangleGrid;
  {
    SCOPED_TRACE("triangle grid");
    ExpectLoadsAsWritten(FromBuilder(TriangleGrid(-1, 2, 4, 0, 1, 3), 2));
  }
  {
    SCOPED_TRACE("two separate triangle grids");
    ExpectLoadsAsWritten(
        FromBuilder(Join(TriangleGrid(0, 1, 2, 0, 1, 2), TriangleGrid(2, 3, 2, 0, 1, 1)), 2));
  }
  {
    SCOPED_TRACE("tetrahedron grid");
    ExpectLoadsAsWritten(FromBuilder(TetGrid({0, 0, 0}, {1, 1, 1}, 3, 2, 2), 3));
  }
}

}  // namespace
