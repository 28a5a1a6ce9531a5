/*
 * Runs the mesh loaders on small binary files written into the test's own directory, then compares
 * the velocity globals, the text on standard output, or the exit code and error message.
 * Dimensions and Data_MeshType are globals the loaders read, so a test sets them, or leaves them
 * as the fixture did, before it calls a loader. Good and bad inputs are rows of parameter tables,
 * with one test body per table type. For the unstructured mesh the fixture first writes three
 * matching files, and a test then replaces or removes what it is about. Fatal cases run in a child
 * process, so an exit there leaves the test program running.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "data_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::DescriptorBytes;
using fixtures::Grid;
using fixtures::Quad;
using fixtures::Vec3;
using fixtures::WriteBytes;
using velocity_data::DataTest;
using velocity_data::ErrorRegex;
using velocity_data::Fill;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// ---- Cartesian descriptor ------------------------------------------------------------

struct CartesianCase {
  // Becomes part of the test's name, so it may hold letters, digits and underscores alone and must
  // be unique within its instantiation.
  const char* name;
  int dimensions;
  std::string bytes;
  CartMesh expected;  // every field, spacings included
};
// GoogleTest finds this overload by the argument's type and prints the name when a case fails;
// without it the struct would be dumped as raw bytes.
void PrintTo(const CartesianCase& c, std::ostream* os) {
  *os << c.name;
}

// Arguments run min, max, resolution, spacing for x, then y, then z. That is the member order of
// CartMesh, which the braces below fill by position, so a reordered member would put these values
// in the wrong fields.
CartMesh Expect(double xmin, double xmax, int xres, double xdelta, double ymin, double ymax,
                int yres, double ydelta, double zmin, double zmax, int zres, double zdelta) {
  return CartMesh{xmin, xmax, xres, xdelta, ymin, ymax, yres, ydelta, zmin, zmax, zres, zdelta};
}

// DataTest supplies the directory and the Path helper, WithParamInterface the table row.
// GoogleTest builds a new fixture object for every row.
class LoadCartesianMeshTest : public DataTest, public testing::WithParamInterface<CartesianCase> {};

TEST_P(LoadCartesianMeshTest, FillsEveryField) {
  const CartesianCase& c = GetParam();
  // Must be set before the load: with 2 the z part of the descriptor is dropped and stored as 0,
  // 0, 1, 0, with 3 it is kept.
  Dimensions = c.dimensions;
  WriteBytes(dir / "flow_Cartesian.bin", c.bytes);
  LoadCartesianMesh();
  const CartMesh& g = Vel_CartMesh;
  const CartMesh& e = c.expected;
  EXPECT_EQ(g.XMin, e.XMin);
  EXPECT_EQ(g.XMax, e.XMax);
  EXPECT_EQ(g.XRes, e.XRes);
  // The spacing is a quotient, (1 - 0) / (11 - 1) = 0.1 in the first row, so it is compared to
  // within a few units in the last place. Bounds and node counts are taken over from the file
  // unchanged and must match exactly.
  EXPECT_DOUBLE_EQ(g.XDelta, e.XDelta);
  EXPECT_EQ(g.YMin, e.YMin);
  EXPECT_EQ(g.YMax, e.YMax);
  EXPECT_EQ(g.YRes, e.YRes);
  EXPECT_DOUBLE_EQ(g.YDelta, e.YDelta);
  EXPECT_EQ(g.ZMin, e.ZMin);
  EXPECT_EQ(g.ZMax, e.ZMax);
  EXPECT_EQ(g.ZRes, e.ZRes);
  EXPECT_DOUBLE_EQ(g.ZDelta, e.ZDelta);
}

// Spacing is the span over one less than the node count: z from -1 to 1 with 5 nodes gives 2 / 4 =
// 0.5. The 2D rows with z given as 5, 9, 7 or as NaN, infinity, 0 expect the same flat z, which
// shows that the z values are neither kept nor tested in 2D.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, LoadCartesianMeshTest,
    testing::Values(CartesianCase{"exactly_60_bytes", 2,
                                  DescriptorBytes(Grid(0, 1, 11, -1, 1, 3)).str(),
                                  Expect(0, 1, 11, 0.1, -1, 1, 3, 1, 0, 0, 1, 0)},
                    CartesianCase{"bytes_after_ZRes_ignored", 2,
                                  DescriptorBytes(Grid(0, 1, 11, -1, 1, 3)).Raw("trailing").str(),
                                  Expect(0, 1, 11, 0.1, -1, 1, 3, 1, 0, 0, 1, 0)},
                    CartesianCase{"2d_collapses_any_z", 2,
                                  DescriptorBytes(Grid(0, 2, 3, 0, 1, 2, 5, 9, 7)).str(),
                                  Expect(0, 2, 3, 1, 0, 1, 2, 1, 0, 0, 1, 0)},
                    CartesianCase{"2d_ignores_nonfinite_z", 2,
                                  DescriptorBytes(Grid(0, 2, 3, 0, 1, 2, kNaN, kInf, 0)).str(),
                                  Expect(0, 2, 3, 1, 0, 1, 2, 1, 0, 0, 1, 0)},
                    CartesianCase{"3d_keeps_z", 3,
                                  DescriptorBytes(Grid(0, 1, 2, 0, 1, 2, -1, 1, 5)).str(),
                                  Expect(0, 1, 2, 1, 0, 1, 2, 1, -1, 1, 5, 0.5)}),
    [](const auto& row) { return std::string(row.param.name); });

struct CartesianErrorCase {
  const char* name;
  int dimensions;
  std::string bytes;
  std::string message;  // {} stands for the descriptor's path
};
void PrintTo(const CartesianErrorCase& c, std::ostream* os) {
  *os << c.name;
}

// The DeathTest ending makes GoogleTest run this suite ahead of the ordinary ones, which matters
// because a death test starts a child process and that is best done before any threads exist.
class LoadCartesianMeshDeathTest : public DataTest,
                                   public testing::WithParamInterface<CartesianErrorCase> {};

TEST_P(LoadCartesianMeshDeathTest, StopsWithMessage) {
  const CartesianErrorCase& c = GetParam();
  Dimensions = c.dimensions;
  WriteBytes(dir / "flow_Cartesian.bin", c.bytes);
  // The loader runs in a child process. The case passes when that process exits with code 1 and
  // its standard error matches, so returning normally or crashing fails it.
  EXPECT_EXIT(LoadCartesianMesh(), testing::ExitedWithCode(1),
              ErrorRegex(Fill(c.message, Path("_Cartesian.bin"))));
}

// A descriptor that is valid in 3D, so cutting it short is the one thing wrong with the files made
// from it.
const Bytes kGood3D = DescriptorBytes(Grid(0, 1, 2, 0, 1, 2, 0, 1, 2));

// Keeps the first bytes of the good descriptor and expects the named field to be the one reported.
// The field name also serves as the test name. Cut("XMax", 15) leaves all 8 bytes of XMin and 7 of
// the 8 of XMax, so the message names Vel_CartMesh.XMax.
CartesianErrorCase Cut(const char* field, size_t bytes) {
  return {field, 3, kGood3D.Prefix(bytes),
          std::string("Could not read Vel_CartMesh.") + field + " from file {}"};
}

// The fields lie end to end without padding: two 8-byte doubles and a 4-byte integer per axis, so
// x starts at byte 0, y at 20 and z at 40, and the whole takes 60. A cut at a field's start, such
// as 16 for XRes, leaves none of it; 15, 39 and 59 leave it one byte short.
INSTANTIATE_TEST_SUITE_P(ShortFile, LoadCartesianMeshDeathTest,
                         testing::Values(Cut("XMin", 0), Cut("XMax", 15), Cut("XRes", 16),
                                         Cut("YMin", 20), Cut("YMax", 28), Cut("YRes", 39),
                                         Cut("ZMin", 40), Cut("ZMax", 48), Cut("ZRes", 59)),
                         [](const auto& row) { return std::string(row.param.name); });

// Two kinds of refusal, in a fixed order. Too few nodes or a minimum not below the maximum counts
// as insufficient resolution; bounds that get past this must also be finite. NaN gets past because
// a comparison with it is false. For -1e308 to 1e308 both bounds are finite, but their difference,
// 2e308, overflows to infinity, so the span is tested as well as the bounds.
INSTANTIATE_TEST_SUITE_P(
    BadGrid, LoadCartesianMeshDeathTest,
    testing::Values(
        CartesianErrorCase{"XRes_1", 2, DescriptorBytes(Grid(0, 1, 1, 0, 1, 2)).str(),
                           "Insufficient resolution of velocity data in x-direction"},
        CartesianErrorCase{"XMin_equals_XMax", 2, DescriptorBytes(Grid(1, 1, 10, 0, 1, 2)).str(),
                           "Insufficient resolution of velocity data in x-direction"},
        CartesianErrorCase{"x_tested_before_y", 2, DescriptorBytes(Grid(1, 0, 2, 1, 0, 2)).str(),
                           "Insufficient resolution of velocity data in x-direction"},
        CartesianErrorCase{"YMin_above_YMax", 2, DescriptorBytes(Grid(0, 1, 2, 1, 0, 2)).str(),
                           "Insufficient resolution of velocity data in y-direction"},
        CartesianErrorCase{"negative_YRes", 2, DescriptorBytes(Grid(0, 1, 2, 0, 1, -4)).str(),
                           "Insufficient resolution of velocity data in y-direction"},
        CartesianErrorCase{"3d_ZRes_1", 3, DescriptorBytes(Grid(0, 1, 2, 0, 1, 2, 0, 1, 1)).str(),
                           "Insufficient resolution of velocity data in z-direction"},
        CartesianErrorCase{"3d_flat_z", 3, DescriptorBytes(Grid(0, 1, 2, 0, 1, 2, 0, 0, 3)).str(),
                           "Insufficient resolution of velocity data in z-direction"},
        CartesianErrorCase{"NaN_XMin", 2, DescriptorBytes(Grid(kNaN, 1, 2, 0, 1, 2)).str(),
                           "Non-finite grid bounds of velocity data in x-direction in file {}"},
        CartesianErrorCase{"NaN_XMax", 2, DescriptorBytes(Grid(0, kNaN, 2, 0, 1, 2)).str(),
                           "Non-finite grid bounds of velocity data in x-direction in file {}"},
        CartesianErrorCase{"infinite_YMax", 2, DescriptorBytes(Grid(0, 1, 2, 0, kInf, 2)).str(),
                           "Non-finite grid bounds of velocity data in y-direction in file {}"},
        CartesianErrorCase{"span_beyond_double", 2,
                           DescriptorBytes(Grid(-1e308, 1e308, 2, 0, 1, 2)).str(),
                           "Non-finite grid bounds of velocity data in x-direction in file {}"},
        CartesianErrorCase{"3d_NaN_ZMin", 3,
                           DescriptorBytes(Grid(0, 1, 2, 0, 1, 2, kNaN, 1, 2)).str(),
                           "Non-finite grid bounds of velocity data in z-direction in file {}"},
        // Where the resolution test fails, its message comes first, also on
        // a later axis: only bounds that pass it are then looked at.
        CartesianErrorCase{"NaN_XMin_with_XRes_1", 2,
                           DescriptorBytes(Grid(kNaN, 1, 1, 0, 1, 2)).str(),
                           "Insufficient resolution of velocity data in x-direction"},
        CartesianErrorCase{"infinite_XMin_above_XMax", 2,
                           DescriptorBytes(Grid(kInf, 1, 2, 0, 1, 2)).str(),
                           "Insufficient resolution of velocity data in x-direction"},
        CartesianErrorCase{"NaN_XMin_then_flat_y", 2,
                           DescriptorBytes(Grid(kNaN, 1, 2, 1, 1, 2)).str(),
                           "Insufficient resolution of velocity data in y-direction"},
        CartesianErrorCase{"3d_NaN_XMax_then_ZRes_1", 3,
                           DescriptorBytes(Grid(0, kNaN, 2, 0, 1, 2, 0, 1, 1)).str(),
                           "Insufficient resolution of velocity data in z-direction"}),
    [](const auto& row) { return std::string(row.param.name); });

// Uses the plain fixture and writes no descriptor, so opening the file is the step that fails.
TEST_F(DataTest, MissingDescriptorStops) {
  EXPECT_EXIT(LoadCartesianMesh(), testing::ExitedWithCode(1),
              ErrorRegex("Could not open file " + Path("_Cartesian.bin")));
}

// Data_MeshType is left as the fixture set it, and that selects the Cartesian loader. The loader
// itself prints nothing, so the opening words and the closing OK! of LoadMeshData meet on one
// line.
TEST_F(DataTest, LoadMeshDataFramesTheCartesianLoad) {
  fixtures::WriteCartesianDescriptor(dir / "flow_Cartesian.bin", Grid(0, 1, 2, 0, 1, 2));
  testing::internal::CaptureStdout();
  LoadMeshData();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading mesh data...OK!\n");
  // Shows that the grid was really read, not just the text printed.
  EXPECT_EQ(Vel_CartMesh.XRes, 2);
}

// ---- Unstructured mesh -------------------------------------------------------------------

// The unit square cut along its diagonal into two triangles; the fourth
// entries are valid numbers, so the same files pass as a (flat) 3D mesh.
const std::vector<Vec3> kNodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
// Elements 0 and 1 share the edge between nodes 0 and 2, the diagonal.
const std::vector<Quad> kElements = {{0, 1, 2, 3}, {0, 2, 3, 1}};
// Slot 0 faces away from corner 1 and slot 1 away from corner 2. The diagonal lies opposite node
// 1, corner 1 of element 0, and opposite node 3, corner 2 of element 1, so the link stands in slot
// 0 for one and in slot 1 for the other. -1 marks a face without a neighbour.
const std::vector<Quad> kNeighbours = {{1, -1, -1, -1}, {-1, 0, -1, -1}};

// Starts from three files that agree with one another, so a test that spoils one of them knows
// where the error must come from.
class UnstructuredMeshTest : public DataTest {
 protected:
  void SetUp() override {
    // Runs before the lines below so that the mesh type set here stands whatever the base class
    // sets.
    DataTest::SetUp();
    Data_MeshType = 1;
    fixtures::WriteCoordinates(dir / "flow_coordinates.bin", kNodes);
    fixtures::WriteConnectivity(dir / "flow_connectivity.bin", kElements);
    fixtures::WriteAdjacency(dir / "flow_adjacency.bin", kNeighbours);
  }
};

// The unstructured loader prints its own lines, so its first one follows "Loading mesh data..."
// directly and the last OK! belongs to LoadMeshData.
TEST_F(UnstructuredMeshTest, LoadsTablesAndPrintsEachStep) {
  testing::internal::CaptureStdout();
  LoadMeshData();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Loading mesh data...Loading coordinate data for 4 nodes...OK!\n"
            "Loading connectivity and adjacency data for 2 elements...OK!\nOK!\n");
  ASSERT_EQ(Vel_MeshNumNodes, 4);
  // Coordinates are stored flat, x y z per node, so node n starts at 3 n: node 2, at (1, 1, 0),
  // fills entries 6 to 8.
  EXPECT_EQ(Vel_MeshNodeArray, (std::vector<double>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
  ASSERT_EQ(Vel_MeshNumElements, 2);
  // An assertion that ends the test, since the loops below index the array and would read past its
  // end if it were shorter.
  ASSERT_EQ(Vel_MeshElementArray.size(), 2u);
  for (size_t e = 0; e < 2; ++e) {
    // All four entries are compared although the elements are triangles: the loader keeps the
    // fourth as the file has it.
    for (size_t c = 0; c < 4; ++c) {
      EXPECT_EQ(Vel_MeshElementArray[e].Nodes[c], kElements[e][c]) << e << "," << c;
      EXPECT_EQ(Vel_MeshElementArray[e].Neighbors[c], kNeighbours[e][c]) << e << "," << c;
    }
  }
}

// Nodes run from 0 to 3 and neighbours from -1 to 1, so -7, 99, 12345 and -9 would all be refused
// in the first three places. In the fourth place of a triangle they are stored unchanged.
TEST_F(UnstructuredMeshTest, TriangleFourthEntriesAreNotChecked) {
  fixtures::WriteConnectivity(dir / "flow_connectivity.bin", {{0, 1, 2, -7}, {0, 2, 3, 99}});
  fixtures::WriteAdjacency(dir / "flow_adjacency.bin", {{1, -1, -1, 12345}, {-1, 0, -1, -9}});
  testing::internal::CaptureStdout();
  LoadUnstructuredMesh();
  // The text is not wanted here, but the capture has to be ended, as GoogleTest allows one at a
  // time.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Vel_MeshElementArray[0].Nodes[3], -7);
  EXPECT_EQ(Vel_MeshElementArray[0].Neighbors[3], 12345);
}

// A count of zero is accepted in all three files, unlike a negative one, and leaves the node array
// empty.
TEST_F(UnstructuredMeshTest, EmptyMeshLoads) {
  fixtures::WriteCoordinates(dir / "flow_coordinates.bin", {});
  fixtures::WriteConnectivity(dir / "flow_connectivity.bin", {});
  fixtures::WriteAdjacency(dir / "flow_adjacency.bin", {});
  testing::internal::CaptureStdout();
  LoadUnstructuredMesh();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Loading coordinate data for 0 nodes...OK!\n"
            "Loading connectivity and adjacency data for 0 elements...OK!\n");
  EXPECT_EQ(Vel_MeshNumNodes, 0);
  EXPECT_TRUE(Vel_MeshNodeArray.empty());
  EXPECT_EQ(Vel_MeshNumElements, 0);
}

struct MeshErrorCase {
  const char* name;
  int dimensions;
  const char* file;     // suffix of the file replaced
  // When true, the contents given in bytes are ignored.
  bool remove;          // the file is missing altogether
  std::string bytes;    // otherwise its new contents
  const char* message;  // {} stands for that file's path
};
void PrintTo(const MeshErrorCase& c, std::ostream* os) {
  *os << c.name;
}

// Inherits the three matching files, of which each case removes or overwrites one.
class UnstructuredMeshDeathTest : public UnstructuredMeshTest,
                                  public testing::WithParamInterface<MeshErrorCase> {};

TEST_P(UnstructuredMeshDeathTest, StopsWithMessage) {
  const MeshErrorCase& c = GetParam();
  // Decides whether the fourth node and neighbour of an element are checked, so it is set per case
  // and before the load.
  Dimensions = c.dimensions;
  if (c.remove) {
    fixtures::fs::remove(dir / (std::string("flow") + c.file));
  } else {
    WriteBytes(dir / (std::string("flow") + c.file), c.bytes);
  }
  EXPECT_EXIT(LoadUnstructuredMesh(), testing::ExitedWithCode(1),
              ErrorRegex(Fill(c.message, Path(c.file))));
}

// Gives the file's contents as a string rather than writing them, so that a table row can cut them
// with substr. The file is a 4-byte count followed by 24 bytes per node.
std::string Coordinates(std::vector<Vec3> nodes) {
  return fixtures::CoordinatesBytes(nodes).str();
}
// Serves connectivity and adjacency alike, as both are a 4-byte count followed by rows of four
// 4-byte integers.
std::string Table(std::vector<Quad> rows) {
  return fixtures::ElementTableBytes(rows).str();
}
const char* kCoords = "_coordinates.bin";
const char* kConn = "_connectivity.bin";
const char* kAdj = "_adjacency.bin";

// A count of 2000000000 would need 48 GB of coordinates, yet the expected message is the one for a
// short file, not the one for failed memory. The cut at 4 + 24 * 5 + 16 = 140 bytes keeps the
// count of 7, nodes 0 to 4 and the x and y of node 5. Node numbers in the messages count from 0.
INSTANTIATE_TEST_SUITE_P(
    Coordinates, UnstructuredMeshDeathTest,
    testing::Values(MeshErrorCase{"missing", 2, kCoords, true, "", "Could not open file {}"},
                    MeshErrorCase{"no_count", 2, kCoords, false, "",
                                  "Could not read number of mesh nodes from {}"},
                    MeshErrorCase{"negative_count", 2, kCoords, false, Bytes().Int32(-1).str(),
                                  "Malloc failed for Vel_MeshNodeArray"},
                    MeshErrorCase{"count_beyond_file", 2, kCoords, false,
                                  Bytes().Int32(2000000000).Doubles({0, 0, 0}).str(),
                                  "Could not read nodal coordinates completely from {}"},
                    MeshErrorCase{
                        "ends_inside_node_5", 2, kCoords, false,
                        Coordinates(std::vector<Vec3>(7, Vec3{0, 0, 0})).substr(0, 4 + 24 * 5 + 16),
                        "Could not read nodal coordinates completely from {}"},
                    MeshErrorCase{"NaN_x", 2, kCoords, false,
                                  Coordinates({{0, 0, 0}, {1, 0, 0}, {kNaN, 1, 0}, {0, 1, 0}}),
                                  "Non-finite coordinates for node 2 in file {}"},
                    MeshErrorCase{"infinite_y", 2, kCoords, false,
                                  Coordinates({{0, 0, 0}, {1, -kInf, 0}, {1, 1, 0}, {0, 1, 0}}),
                                  "Non-finite coordinates for node 1 in file {}"},
                    MeshErrorCase{"3d_NaN_z", 3, kCoords, false,
                                  Coordinates({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, kNaN}}),
                                  "Non-finite coordinates for node 3 in file {}"}),
    [](const auto& row) { return std::string(row.param.name); });

// With a count of 1000000000 and a single row, element 0 reads well and element 1 is reported. The
// cut at 4 + 16 + 12 = 32 bytes leaves element 1 three of its four numbers, which is too short
// even for a triangle. Node 4 is one past the last of the four nodes, and in 3D it is refused in
// the fourth place too.
INSTANTIATE_TEST_SUITE_P(
    Connectivity, UnstructuredMeshDeathTest,
    testing::Values(
        MeshErrorCase{"missing", 2, kConn, true, "", "Could not open file {}"},
        MeshErrorCase{"no_count", 2, kConn, false, "",
                      "Could not read number of mesh elements from {}"},
        MeshErrorCase{"negative_count", 2, kConn, false, Bytes().Int32(-5).str(),
                      "Malloc failed for Vel_MeshElementArray"},
        MeshErrorCase{"count_beyond_file", 2, kConn, false,
                      Bytes().Int32(1000000000).Int32(0).Int32(1).Int32(2).Int32(0).str(),
                      "Could not read connectivity for element 1 from {}"},
        MeshErrorCase{"ends_inside_element_1", 2, kConn, false,
                      Table(kElements).substr(0, 4 + 16 + 12),
                      "Could not read connectivity for element 1 from {}"},
        MeshErrorCase{"node_number_past_last", 2, kConn, false, Table({{0, 1, 2, 0}, {0, 4, 3, 0}}),
                      "Node number 4 of element 1 in {} is outside 0 to 3"},
        MeshErrorCase{"negative_node_number", 2, kConn, false, Table({{0, 1, -1, 0}, {0, 2, 3, 0}}),
                      "Node number -1 of element 0 in {} is outside 0 to 3"},
        MeshErrorCase{"3d_checks_fourth_node", 3, kConn, false, Table({{0, 1, 2, 3}, {0, 2, 3, 4}}),
                      "Node number 4 of element 1 in {} is outside 0 to 3"}),
    [](const auto& row) { return std::string(row.param.name); });

// The count is compared with the connectivity file's before any row is read: a count of 3 with two
// rows, or of 1 with none, is reported as incompatible and not as a short file. substr(4) drops
// the table's own count so that another can go in front. The cut at 4 + 16 + 4 = 24 bytes leaves
// element 1 one number of four.
INSTANTIATE_TEST_SUITE_P(
    Adjacency, UnstructuredMeshDeathTest,
    testing::Values(
        MeshErrorCase{"missing", 2, kAdj, true, "", "Could not open file {}"},
        MeshErrorCase{"no_count", 2, kAdj, false, Bytes().Raw("xy").str(),
                      "Could not read number of mesh elements from {}"},
        MeshErrorCase{"count_one_more", 2, kAdj, false,
                      Bytes().Int32(3).Raw(Table(kNeighbours).substr(4)).str(),
                      "Incompatible number of elements listed in connectivity and adjacency files"},
        MeshErrorCase{"count_one_less_no_records", 2, kAdj, false, Bytes().Int32(1).str(),
                      "Incompatible number of elements listed in connectivity and adjacency files"},
        MeshErrorCase{"ends_inside_element_1", 2, kAdj, false,
                      Table(kNeighbours).substr(0, 4 + 16 + 4),
                      "Could not read adjacency for element 1 from {}"},
        MeshErrorCase{"neighbour_below_minus_1", 2, kAdj, false,
                      Table({{1, -2, -1, 0}, {-1, 0, -1, 0}}),
                      "Neighbor number -2 of element 0 in {} is outside -1 to 1"},
        MeshErrorCase{"neighbour_past_last", 2, kAdj, false, Table({{1, -1, -1, 0}, {-1, 0, 2, 0}}),
                      "Neighbor number 2 of element 1 in {} is outside -1 to 1"},
        MeshErrorCase{"3d_checks_fourth_neighbour", 3, kAdj, false,
                      Table({{1, -1, -1, -1}, {-1, 0, -1, 2}}),
                      "Neighbor number 2 of element 1 in {} is outside -1 to 1"}),
    [](const auto& row) { return std::string(row.param.name); });

// What the files hold is checked once all three are read, so a file that is
// missing or inconsistent is reported as it would be for a sound mesh.
TEST_F(UnstructuredMeshTest, DefectsOfTheFilesComeBeforeBadValues) {
  // The NaN of node 1 stays in place for both halves of the test, and neither expected message
  // mentions it.
  WriteBytes(dir / "flow_coordinates.bin", Coordinates({{0, 0, 0}, {kNaN, 0, 0}, {1, 1, 0}}));
  fixtures::fs::remove(dir / "flow_connectivity.bin");
  EXPECT_EXIT(LoadUnstructuredMesh(), testing::ExitedWithCode(1),
              ErrorRegex("Could not open file " + Path(kConn)));

  // Now all three files can be opened, but node 9 does not exist and the adjacency counts 3
  // elements against 2. The differing counts must be reported ahead of both bad values.
  WriteBytes(dir / "flow_connectivity.bin", Table({{0, 1, 2, 0}, {0, 9, 3, 0}}));
  WriteBytes(dir / "flow_adjacency.bin", Bytes().Int32(3).str());
  EXPECT_EXIT(LoadUnstructuredMesh(), testing::ExitedWithCode(1),
              ErrorRegex("Incompatible number of elements listed in connectivity and adjacency "
                         "files"));
}

}  // namespace
