// meshkit, the mesh toolkit the loader checks with and the example sets, the
// tests and the importer build and write with: its adjacency must be one the
// loader accepts, a face of three elements must stop it, its checks must
// hold for meshes in memory as for files, and its writers must report a
// file that did not get written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "data_fixtures.h"
#include "meshkit/meshkit.h"
#include "velocity/mesh_builders.h"

namespace {

using meshkit::Quad;
using meshkit::Vec3;
using velocity_data::DataTest;

// ---- A face of three elements -------------------------------------------------------

struct CrowdedCase {
  const char* name;
  int dims;
  std::vector<Quad> elements;
  const char* message;
};
void PrintTo(const CrowdedCase& c, std::ostream* os) {
  *os << c.name;
}

class CrowdedFaceTest : public testing::TestWithParam<CrowdedCase> {};

TEST_P(CrowdedFaceTest, IsReportedAndLeavesTheTableAlone) {
  const CrowdedCase& c = GetParam();
  const std::vector<Quad> before = {{7, 7, 7, 7}};
  std::vector<Quad> neighbours = before;
  const meshkit::Status built = meshkit::BuildAdjacency(c.dims, c.elements, neighbours);
  EXPECT_FALSE(built.ok());
  EXPECT_EQ(built.message(), c.message);
  EXPECT_EQ(neighbours, before);
}

const CrowdedCase kCrowdedCases[] = {
    {"edge_of_three_triangles",
     2,
     {{0, 1, 2, 0}, {0, 1, 3, 0}, {0, 1, 4, 0}},
     "A face of element 2 is shared by more than two elements"},
    // Re-opening the edge for the third triangle would pair it with the
    // fourth; the first one past two is the error.
    {"edge_of_four_triangles",
     2,
     {{0, 1, 2, 0}, {1, 0, 3, 0}, {5, 6, 7, 0}, {4, 1, 0, 0}, {0, 1, 8, 0}},
     "A face of element 3 is shared by more than two elements"},
    // The face 1 2 3, listed in another corner order by each tetrahedron.
    {"face_of_three_tetrahedra",
     3,
     {{0, 1, 2, 3}, {3, 1, 4, 2}, {2, 5, 3, 1}},
     "A face of element 2 is shared by more than two elements"},
};

INSTANTIATE_TEST_SUITE_P(Table, CrowdedFaceTest, testing::ValuesIn(kCrowdedCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- What the builder makes, the loader takes ------------------------------------------

struct BuiltCase {
  const char* name;
  meshkit::Mesh mesh;  // without neighbours
};
void PrintTo(const BuiltCase& c, std::ostream* os) {
  *os << c.name;
}

meshkit::Mesh Corners(const mesh_builders::Mesh& built, int dims) {
  meshkit::Mesh mesh;
  mesh.dims = dims;
  mesh.nodes = built.nodes;
  for (const MeshElement& el : built.elements)
    mesh.elements.push_back({el.Nodes[0], el.Nodes[1], el.Nodes[2], dims == 2 ? 0 : el.Nodes[3]});
  return mesh;
}

class BuiltAdjacencyTest : public DataTest, public testing::WithParamInterface<BuiltCase> {};

TEST_P(BuiltAdjacencyTest, PassesTheChecksInMemoryAndFromFiles) {
  meshkit::Mesh mesh = GetParam().mesh;
  ASSERT_TRUE(meshkit::BuildAdjacency(mesh.dims, mesh.elements, mesh.neighbours).ok());
  const meshkit::Status inMemory = meshkit::CheckMesh(mesh, {"c", "e", "a"});
  EXPECT_TRUE(inMemory.ok()) << inMemory.message();

  Dimensions = mesh.dims;
  Data_MeshType = 1;
  ASSERT_TRUE(meshkit::WriteCoordinates(dir / "flow_coordinates.bin", mesh.nodes).ok());
  ASSERT_TRUE(meshkit::WriteConnectivity(dir / "flow_connectivity.bin", mesh.elements).ok());
  ASSERT_TRUE(meshkit::WriteAdjacency(dir / "flow_adjacency.bin", mesh.neighbours).ok());
  // A refused mesh ends the process here.
  testing::internal::CaptureStdout();
  LoadUnstructuredMesh();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(Vel_MeshElementArray.size(), mesh.elements.size());
  size_t linked = 0;
  for (size_t e = 0; e < mesh.elements.size(); ++e)
    for (size_t c = 0; c < 4; ++c) {
      EXPECT_EQ(Vel_MeshElementArray[e].Neighbors[c], mesh.neighbours[e][c]) << e << "," << c;
      linked += mesh.neighbours[e][c] >= 0;
    }
  EXPECT_GT(linked, 0u);  // a table of -1 alone would pass every check
}

meshkit::Mesh Fan() {
  // Four triangles round node 0, each pair of neighbours sharing an edge
  // from it, corners in every order.
  meshkit::Mesh mesh;
  mesh.dims = 2;
  mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  mesh.elements = {{0, 1, 2, 0}, {3, 0, 2, 0}, {4, 3, 0, 0}, {1, 0, 4, 0}};
  return mesh;
}

meshkit::Mesh TetPair() {
  meshkit::Mesh mesh;
  mesh.dims = 3;
  mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  mesh.elements = {{0, 1, 2, 3}, {4, 3, 1, 2}};
  return mesh;
}

const BuiltCase kBuiltCases[] = {
    {"triangle_fan", Fan()},
    {"tetrahedron_pair", TetPair()},
    {"triangle_grid", Corners(mesh_builders::TriangleGrid(-1, 2, 4, 0, 1, 3), 2)},
    {"two_separate_grids",
     Corners(mesh_builders::Join(mesh_builders::TriangleGrid(0, 1, 2, 0, 1, 2),
                                 mesh_builders::TriangleGrid(2, 3, 2, 0, 1, 1)),
             2)},
    {"tetrahedron_grid", Corners(mesh_builders::TetGrid({0, 0, 0}, {1, 1, 1}, 3, 2, 2), 3)},
};

INSTANTIATE_TEST_SUITE_P(Table, BuiltAdjacencyTest, testing::ValuesIn(kBuiltCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Checks of a mesh in memory ----------------------------------------------------------

struct InMemoryCase {
  const char* name;
  meshkit::Mesh mesh;
  const char* message;
};
void PrintTo(const InMemoryCase& c, std::ostream* os) {
  *os << c.name;
}

class InMemoryCheckTest : public testing::TestWithParam<InMemoryCase> {};

TEST_P(InMemoryCheckTest, NamesTheFileTheTableGoesTo) {
  const InMemoryCase& c = GetParam();
  const meshkit::Status checked = meshkit::CheckMesh(c.mesh, {"m.xyz", "m.conn", "m.adj"});
  EXPECT_FALSE(checked.ok());
  EXPECT_EQ(checked.message(), c.message);
}

const std::vector<Vec3> kSquare = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

const InMemoryCase kInMemoryCases[] = {
    // A file pair cannot get this far with different counts, but a mesh in
    // memory can, and the face test would read past the shorter table.
    {"neighbour_table_short",
     {2, kSquare, {{0, 1, 2, 0}, {1, 3, 2, 0}}, {{-1, -1, 1, -1}}},
     "Incompatible number of elements listed in connectivity and adjacency files"},
    {"node_past_the_table",
     {2, kSquare, {{0, 1, 2, 0}, {1, 4, 2, 0}}, {{-1, -1, -1, -1}, {-1, -1, -1, -1}}},
     "Node number 4 of element 1 in m.conn is outside 0 to 3"},
    {"neighbour_across_another_face",
     {2, kSquare, {{0, 1, 2, 0}, {1, 3, 2, 0}}, {{1, -1, -1, -1}, {0, -1, -1, -1}}},
     "Neighbor 1 of element 0 in m.adj does not share the face opposite node 1"},
};

INSTANTIATE_TEST_SUITE_P(Table, InMemoryCheckTest, testing::ValuesIn(kInMemoryCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Writers that could not write -------------------------------------------------------

using Writer = std::function<meshkit::Status(const std::filesystem::path&)>;

struct WriterCase {
  const char* name;
  Writer write;
};
void PrintTo(const WriterCase& c, std::ostream* os) {
  *os << c.name;
}

class FailedWriteTest : public testing::TestWithParam<WriterCase> {};

// A full disk often shows only when the buffered bytes go out at the close.
TEST_P(FailedWriteTest, FullDiskIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const meshkit::Status written = GetParam().write("/dev/full");
  EXPECT_FALSE(written.ok());
  EXPECT_EQ(written.message(), "Could not write /dev/full");
}

TEST_P(FailedWriteTest, MissingFolderIsReported) {
  fixtures::TempDir dir;
  const std::filesystem::path path = dir / "no_such_folder" / "f.bin";
  const meshkit::Status written = GetParam().write(path);
  EXPECT_FALSE(written.ok());
  EXPECT_EQ(written.message(), "Could not open file " + path.string());
}

const WriterCase kWriterCases[] = {
    {"descriptor",
     [](const auto& p) {
       return meshkit::WriteCartesianDescriptor(p, fixtures::Grid(0, 1, 2, 0, 1, 2));
     }},
    {"coordinates", [](const auto& p) { return meshkit::WriteCoordinates(p, kSquare); }},
    {"connectivity",
     [](const auto& p) {
       return meshkit::WriteConnectivity(p, {{0, 1, 2, 0}});
     }},
    {"adjacency",
     [](const auto& p) {
       return meshkit::WriteAdjacency(p, {{-1, -1, -1, -1}});
     }},
    {"velocity_frame", [](const auto& p) { return meshkit::WriteVelocityFrame(p, 0.5, kSquare); }},
    {"normals",
     [](const auto& p) {
       return meshkit::WriteNormals(p, {1}, {{0, 1, 0}});
     }},
    {"boundary_flags",
     [](const auto& p) {
       return meshkit::WriteBoundaryFlags(p, {1, 0});
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, FailedWriteTest, testing::ValuesIn(kWriterCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
