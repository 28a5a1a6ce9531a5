/*
 * Runs the kelvane converter on tiny binary meshes and fields and compares the VTK text it writes,
 * its console text and its exit status exactly. Two tables drive most of the work: each success
 * row is written out as mesh and field files, converted and checked against a fixed mesh text plus
 * the row's field text, while each failure row damages or omits one input and expects a precise
 * message and no output file. Two further tests cover a mesh with zero nodes and elements, and a
 * field fed through a pipe. Mesh files carry the prefix m and field files the prefix f, matching
 * the command lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter_fixtures.h"

namespace converter_test {
namespace {

using fixtures::CoordinatesBytes;
using fixtures::ElementTableBytes;

// Two tetrahedra on five nodes.
const std::vector<fixtures::Vec3> kNodes3d = {
    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
// Each row holds zero-based indices into the node list; the two tetrahedra share the face 1, 2, 3.
const std::vector<fixtures::Quad> kTets = {{0, 1, 2, 3}, {1, 2, 3, 4}};
// Two triangles on four nodes whose z and fourth corner must not show.
const std::vector<fixtures::Vec3> kNodes2d = {{0, 0, 7}, {2, 0, 7}, {0, 1.5, 7}, {2, 1.5, 7}};
// Neither -1 nor 99 is an index of the four nodes, so a fourth corner that leaked into the output
// would break the text comparison.
const std::vector<fixtures::Quad> kTriangles = {{0, 1, 2, -1}, {1, 3, 2, 99}};

// In the CELLS line, 10 is the count of integers that follow: 2 cells times (1 corner count + 4
// corners). The 10 under CELL_TYPES is VTK's code for a tetrahedron. The text stops before the
// field section, which each test appends.
const char* const kMesh3d =
    "# vtk DataFile Version 3.0\n"
    "t = 0.500000000\n"
    "ASCII\n"
    "DATASET UNSTRUCTURED_GRID\n\n"
    "POINTS 5 float\n"
    "0.000000000 0.000000000 0.000000000\n"
    "1.000000000 0.000000000 0.000000000\n"
    "0.000000000 1.000000000 0.000000000\n"
    "0.000000000 0.000000000 1.000000000\n"
    "1.000000000 1.000000000 1.000000000\n"
    "\nCELLS 2 10\n"
    "4 0 1 2 3\n"
    "4 1 2 3 4\n"
    "\nCELL_TYPES 2\n"
    "10\n"
    "10\n";

// Here the CELLS size is 2 * (1 + 3) = 8 and cell type 5 is VTK's triangle. The z column is the
// short text 0.0, not nine decimals, and replaces the 7 stored in the coordinates.
const char* const kMesh2d =
    "# vtk DataFile Version 3.0\n"
    "t = 0.500000000\n"
    "ASCII\n"
    "DATASET UNSTRUCTURED_GRID\n\n"
    "POINTS 4 float\n"
    "0.000000000 0.000000000 0.0\n"
    "2.000000000 0.000000000 0.0\n"
    "0.000000000 1.500000000 0.0\n"
    "2.000000000 1.500000000 0.0\n"
    "\nCELLS 2 8\n"
    "3 0 1 2\n"
    "3 1 3 2\n"
    "\nCELL_TYPES 2\n"
    "5\n"
    "5\n";

// Returns a plain string so the packed integers can be joined to a time stamp with +.
std::string Ints(std::initializer_list<int32_t> values) {
  Bytes b;
  for (const int32_t v : values) b.Int32(v);
  return b.str();
}

struct FieldCase {
  const char* name;
  int dataType;
  // 3 selects the tetrahedra; the other value used, 2, selects the triangles.
  int nd;
  // Adds -i to the command line; the values must then be packed as 32-bit integers, not doubles.
  bool integer;
  std::string values;  // after the time stamp
  std::string data;    // the VTK text after the mesh
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; a failing row is then shown by name.
void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << c.name;
}

// Types 1 and 2 are scalars and vectors per node, 3 and 4 the same per cell. Vectors are stored
// with three components even in 2D, so 4 nodes need 12 doubles, of which the 3, 6, 9 and 12 must
// vanish. A dropped component reads 0.0 in float output but 0 in integer output. The value 1e-10
// is below the nine printed decimals and comes out as 0.000000000, and 2147483647 would be altered
// by a detour through single precision.
const FieldCase kFields[] = {
    {"node_scalar_3d", 1, 3, false, Bytes().Doubles({0.1, -2, 3.25, 1e-10, 5}).str(),
     "\nPOINT_DATA 5\nSCALARS scalar_field float\nLOOKUP_TABLE default\n"
     "0.100000000\n-2.000000000\n3.250000000\n0.000000000\n5.000000000\n"},
    {"node_vector_3d", 2, 3, false,
     Bytes().Doubles({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}).str(),
     "\nPOINT_DATA 5\nVECTORS vector_field float\n"
     "1.000000000 2.000000000 3.000000000\n4.000000000 5.000000000 6.000000000\n"
     "7.000000000 8.000000000 9.000000000\n10.000000000 11.000000000 12.000000000\n"
     "13.000000000 14.000000000 15.000000000\n"},
    {"cell_scalar_integer_3d", 3, 3, true, Ints({-4, 2147483647}),
     "\nCELL_DATA 2\nSCALARS scalar_field int\nLOOKUP_TABLE default\n-4\n2147483647\n"},
    {"cell_vector_integer_3d", 4, 3, true, Ints({1, 2, 3, -4, -5, -6}),
     "\nCELL_DATA 2\nVECTORS vector_field int\n1 2 3\n-4 -5 -6\n"},
    {"node_vector_2d_drops_third_component", 2, 2, false,
     Bytes().Doubles({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).str(),
     "\nPOINT_DATA 4\nVECTORS vector_field float\n"
     "1.000000000 2.000000000 0.0\n4.000000000 5.000000000 0.0\n"
     "7.000000000 8.000000000 0.0\n10.000000000 11.000000000 0.0\n"},
    {"cell_vector_integer_2d_third_component_zero", 4, 2, true, Ints({1, 2, 3, 4, 5, 6}),
     "\nCELL_DATA 2\nVECTORS vector_field int\n1 2 0\n4 5 0\n"},
    {"cell_scalar_2d", 3, 2, false, Bytes().Doubles({0.5, 0.25}).str(),
     "\nCELL_DATA 2\nSCALARS scalar_field float\nLOOKUP_TABLE default\n"
     "0.500000000\n0.250000000\n"},
    {"node_scalar_integer_2d", 1, 2, true, Ints({0, 1, 2, 3}),
     "\nPOINT_DATA 4\nSCALARS scalar_field int\nLOOKUP_TABLE default\n0\n1\n2\n3\n"},
};

class UnstructuredTest : public KelvaneTest, public testing::WithParamInterface<FieldCase> {
 protected:
  void WriteMesh(int nd) {
    Write("m_coordinates.bin", CoordinatesBytes(nd == 3 ? kNodes3d : kNodes2d));
    Write("m_connectivity.bin", ElementTableBytes(nd == 3 ? kTets : kTriangles));
  }
};

TEST_P(UnstructuredTest, WritesGridAndField) {
  const FieldCase& c = GetParam();
  WriteMesh(c.nd);
  // Two files of the series: the mesh is read once and written into both.
  Write("f.0.bin", Bytes().Double(0.5).str() + c.values);
  Write("f.2.bin", Bytes().Double(0.5).str() + c.values);
  // The order is data type, dimension, field prefix, first number, last number, step, mesh prefix.
  // Going from 0 to 2 in steps of 2 visits f.0 and f.2, so no f.1.bin is needed.
  std::vector<std::string> args = {
      std::to_string(c.dataType), std::to_string(c.nd), "f", "0", "2", "2", "m"};
  if (c.integer) args.push_back("-i");
  const RunResult run = Kelvane(args);
  // The console shows the time with six decimals, while the VTK header has nine.
  const std::string perFile =
      "  t = 0.500000\n"
      "  Printing coordinates...\n"
      "  Printing connectivity...\n"
      "  Printing field data...\n"
      "OK!\n";
  const int nodes = c.nd == 3 ? 5 : 4;
  EXPECT_RUN_OK(run, Format("Reading coordinates for %d nodes...OK!\n", nodes) +
                         "Reading connectivity for 2 elements...OK!\n"
                         "Converting f.0.bin to f.0.vtk...\n" +
                         perFile + "Converting f.2.bin to f.2.vtk...\n" + perFile);
  const std::string expected = (c.nd == 3 ? kMesh3d : kMesh2d) + c.data;
  EXPECT_EQ(Read("f.0.vtk"), expected);
  EXPECT_EQ(Read("f.2.vtk"), expected);
}

INSTANTIATE_TEST_SUITE_P(Kelvane, UnstructuredTest, testing::ValuesIn(kFields),
                         [](const auto& row) { return std::string(row.param.name); });

// With both counts zero, every section header must still appear with a zero count, and a field
// file holding nothing but its time stamp is the right size.
TEST_F(KelvaneTest, UnstructuredEmptyMeshGivesEmptySections) {
  Write("m_coordinates.bin", Bytes().Int32(0));
  Write("m_connectivity.bin", Bytes().Int32(0));
  Write("f.0.bin", Bytes().Double(-1));
  ASSERT_EQ(Kelvane({"3", "3", "f", "0", "0", "1", "m"}).status, 0);
  EXPECT_EQ(Read("f.0.vtk"),
            "# vtk DataFile Version 3.0\nt = -1.000000000\nASCII\nDATASET UNSTRUCTURED_GRID\n\n"
            "POINTS 0 float\n\nCELLS 0 0\n\nCELL_TYPES 0\n\nCELL_DATA 0\n"
            "SCALARS scalar_field float\nLOOKUP_TABLE default\n");
}

// ---- Failures --------------------------------------------------------------------

struct FailureCase {
  const char* name;
  // Either just these two, or a complete command line when the row needs -i at its end.
  std::vector<std::string> args;  // data type and dimension, the rest is fixed
  std::string coordinates;        // "" for no file
  std::string connectivity;       // "" for no file
  std::string field;              // f.0.bin, "" for no file
  // Everything printed before the stop, which pins down how far the run got.
  std::string out;
  std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

// The coordinates take 4 + 5 * 24 = 124 bytes and the connectivity 4 + 2 * 16 = 36; the rows below
// cut them at offsets counted from this layout. These strings must stay above the table, since
// dynamic initialization within a source file follows the order of definition.
const std::string kCoords = CoordinatesBytes(kNodes3d).str();
const std::string kConn = ElementTableBytes(kTets).str();
const std::string kStamp = Bytes().Double(0.5).str();
const std::string kMeshRead =
    "Reading coordinates for 5 nodes...OK!\nReading connectivity for 2 elements...OK!\n";
// The conversion line is printed before the field file is opened, so it also precedes the errors
// about a missing or wrongly sized field.
const std::string kConverting = kMeshRead + "Converting f.0.bin to f.0.vtk...\n";

// Cutting the coordinates at 4 + 2 * 24 + 10 leaves nodes 0 and 1 whole, so the error names index
// 2; cutting the connectivity at 4 + 16 + 15 loses the last byte of element 1. Size errors count
// values when whole values follow the stamp, as in 2 against 5, and bytes otherwise: 8 + 4 + 1 =
// 13 against 8 + 2 * 4 = 16.
const FailureCase kFailures[] = {
    {"no_coordinates_file",
     {"1", "3"},
     "",
     kConn,
     kStamp,
     "",
     Fatal("Could not open m_coordinates.bin")},
    {"no_node_count",
     {"1", "3"},
     Bytes().Int32(5).Prefix(2),
     kConn,
     kStamp,
     "",
     Fatal("Could not read number of nodes from m_coordinates.bin")},
    {"negative_node_count",
     {"1", "3"},
     Bytes().Int32(-1).str(),
     kConn,
     kStamp,
     "Reading coordinates for -1 nodes...",
     Fatal("Malloc failed for Coordinates")},
    {"file_ends_inside_node_2",
     {"1", "3"},
     kCoords.substr(0, 4 + 2 * 24 + 10),
     kConn,
     kStamp,
     "Reading coordinates for 5 nodes...",
     Fatal("Could read Coordinates[2] from m_coordinates.bin")},
    {"node_count_beyond_the_file",
     {"1", "3"},
     Bytes().Int32(2000000000).Doubles({1, 2, 3}).str(),
     kConn,
     kStamp,
     "Reading coordinates for 2000000000 nodes...",
     Fatal("Could read Coordinates[1] from m_coordinates.bin")},
    {"no_connectivity_file",
     {"1", "3"},
     kCoords,
     "",
     kStamp,
     "Reading coordinates for 5 nodes...OK!\n",
     Fatal("Could not open m_connectivity.bin")},
    {"no_element_count",
     {"1", "3"},
     kCoords,
     Bytes().Int32(2).Prefix(3),
     kStamp,
     "Reading coordinates for 5 nodes...OK!\n",
     Fatal("Could not read number of elements from m_connectivity.bin")},
    {"negative_element_count",
     {"1", "3"},
     kCoords,
     Bytes().Int32(-7).str(),
     kStamp,
     "Reading coordinates for 5 nodes...OK!\nReading connectivity for -7 elements...",
     Fatal("Malloc failed for Connectivity")},
    {"file_ends_inside_element_1",
     {"1", "3"},
     kCoords,
     kConn.substr(0, 4 + 16 + 15),
     kStamp,
     "Reading coordinates for 5 nodes...OK!\nReading connectivity for 2 elements...",
     Fatal("Could not read Connectivity[1] from m_connectivity.bin")},
    {"no_field_file", {"1", "3"}, kCoords, kConn, "", kConverting, Fatal("Could not open f.0.bin")},
    // A field file of the wrong size is refused before its output exists.
    {"no_time_stamp",
     {"1", "3"},
     kCoords,
     kConn,
     kStamp.substr(0, 7),
     kConverting,
     Fatal("File f.0.bin holds 7 bytes where the mesh needs 48")},
    {"float_scalar_short",
     {"1", "3"},
     kCoords,
     kConn,
     kStamp + Bytes().Doubles({1, 2}).str(),
     kConverting,
     Fatal("File f.0.bin holds 2 values after its time stamp where the mesh needs 5")},
    {"integer_scalar_short",
     {"3", "3", "f", "0", "0", "1", "m", "-i"},
     kCoords,
     kConn,
     kStamp + Ints({1}) + "\x01",
     kConverting,
     Fatal("File f.0.bin holds 13 bytes where the mesh needs 16")},
    {"float_vector_short",
     {"2", "3"},
     kCoords,
     kConn,
     kStamp + Bytes().Doubles({1, 2, 3, 4, 5}).str(),
     kConverting,
     Fatal("File f.0.bin holds 5 values after its time stamp where the mesh needs 15")},
    {"integer_vector_short",
     {"4", "3", "f", "0", "0", "1", "m", "-i"},
     kCoords,
     kConn,
     kStamp,
     kConverting,
     Fatal("File f.0.bin holds 0 values after its time stamp where the mesh needs 6")},
};

class UnstructuredFailureTest : public KelvaneTest,
                                public testing::WithParamInterface<FailureCase> {};

TEST_P(UnstructuredFailureTest, StopsWithItsMessage) {
  const FailureCase& c = GetParam();
  // An empty string means the file is not created, so a row cannot describe a file that exists
  // with zero bytes.
  if (!c.coordinates.empty()) Write("m_coordinates.bin", c.coordinates);
  if (!c.connectivity.empty()) Write("m_connectivity.bin", c.connectivity);
  if (!c.field.empty()) Write("f.0.bin", c.field);
  std::vector<std::string> args = c.args;
  // Rows with a full command line are left alone; adding the fixed part to them would put
  // arguments after -i.
  if (args.size() == 2) args.insert(args.end(), {"f", "0", "0", "1", "m"});
  const RunResult run = Kelvane(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  // Holds for field errors too, because the size is checked before the output is created.
  EXPECT_FALSE(Exists("f.0.vtk"));
}

INSTANTIATE_TEST_SUITE_P(Kelvane, UnstructuredFailureTest, testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

// A short field whose size could not be told beforehand leaves the file with
// everything before the missing value.
TEST_F(KelvaneTest, UnstructuredShortPipedFieldKeepsTheValuesBefore) {
  Write("m_coordinates.bin", CoordinatesBytes(kNodes3d));
  Write("m_connectivity.bin", ElementTableBytes(kTets));
  RunResult run;
  {
    // The feeder lives in its own block so that it spans the run and is destroyed before the
    // checks; the result is declared outside to outlive it. The same two values in a regular file
    // are refused up front, as the float_scalar_short row shows.
    PipeFeeder feed(dir / "f.0.bin", Bytes().Double(0.5).Doubles({1, 2}).str());
    run = Kelvane({"1", "3", "f", "0", "0", "1", "m"});
  }
  ASSERT_EQ(run.status, 1);
  // The header already promises 5 values when the input ends, so the file keeps POINT_DATA 5
  // followed by the two values that arrived.
  EXPECT_EQ(Read("f.0.vtk"), std::string(kMesh3d) +
                                 "\nPOINT_DATA 5\nSCALARS scalar_field float\n"
                                 "LOOKUP_TABLE default\n1.000000000\n2.000000000\n");
}

}  // namespace
}  // namespace converter_test
