/*
 * Runs the kelvane converter on Cartesian grids and compares the VTK text it writes, or the
 * message it stops with, character for character. Each test first writes its input into the
 * fixture's directory: m_Cartesian.bin with the grid, and a field file with a time stamp followed
 * by the values. It then runs the program with mesh prefix m and field prefix f and reads the
 * result back by name. Small hand-written cases come from kGrids and broken input from kFailures,
 * while one large field is generated together with its expected text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "converter_fixtures.h"

namespace converter_test {
namespace {

using fixtures::DescriptorBytes;
using fixtures::Grid;

// Serves as a bad bound: a flat grid accepts it as the top in z, which is not used, but not as the
// bottom, which goes into the origin.
const double kInf = std::numeric_limits<double>::infinity();

// Packs 32-bit values end to end, the form of a field converted with -i. The time stamp is not
// included; callers put it in front.
std::string Ints(std::initializer_list<int32_t> values) {
  Bytes b;
  for (const int32_t v : values) b.Int32(v);
  return b.str();
}

// Yields the doubles 0 to n - 1, so each value tells its own position and a skipped or swapped one
// shows in the output. Counting(12) read as vectors gives 0 1 2, then 3 4 5, and so on.
std::string Counting(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.Double(i);
  return b.str();
}

// The second line holds the time stamp with nine decimals, so a field file compared against this
// title must start with the double 2.
const char* const kTitle =
    "# vtk DataFile Version 3.0\n"
    "t = 2.000000000\n"
    "ASCII\n"
    "DATASET STRUCTURED_POINTS\n";

struct GridCase {
  const char* name;
  int dataType;
  int nd;
  // Adds -i to the command. The bytes in values must then be 32-bit integers and the type word in
  // vtk must be int, not float.
  bool integer;
  CartMesh grid;
  std::string values;  // after the time stamp
  std::string vtk;     // after the title lines
};

// Keeps the raw bytes in values out of the test messages.
void PrintTo(const GridCase& c, std::ostream* os) {
  *os << c.name;
}

// Spacing is (max - min) / (nodes - 1), so 0.1234567 to 1 over 3 nodes gives 0.438271650; an axis
// with a single node gets 0 instead of a division by zero. With ND 2 the z axis is one layer with
// spacing 0, though its lower bound stays as the origin: 0.5 is kept while the 5 layers up to 3
// are dropped. Cells number one less than nodes along an axis, so 4 x 3 x 2 nodes hold 3 * 2 * 1 =
// 6 values, and a single-node axis in x or y leaves none.
const GridCase kGrids[] = {
    {"node_scalar_3d", 5, 3, false, Grid(0, 1, 2, 0, 2, 2, -1, 1, 2), Counting(8),
     "DIMENSIONS 2 2 2\nORIGIN 0.000000 0.000000 -1.000000\n"
     "SPACING 1.000000000 2.000000000 2.000000000\n"
     "\nPOINT_DATA 8\nSCALARS scalar_field float\nLOOKUP_TABLE default\n"
     "0.000000000\n1.000000000\n2.000000000\n3.000000000\n"
     "4.000000000\n5.000000000\n6.000000000\n7.000000000\n"},
    {"flat_grid_is_one_layer_whatever_the_file_says", 5, 2, false,
     Grid(0.1234567, 1, 3, 0, 1, 2, 0.5, 3, 5), Counting(6),
     "DIMENSIONS 3 2 1\nORIGIN 0.123457 0.000000 0.500000\n"
     "SPACING 0.438271650 1.000000000 0.000000000\n"
     "\nPOINT_DATA 6\nSCALARS scalar_field float\nLOOKUP_TABLE default\n"
     "0.000000000\n1.000000000\n2.000000000\n3.000000000\n4.000000000\n5.000000000\n"},
    {"flat_grid_ignores_bad_z_resolution_and_top", 5, 2, false, Grid(0, 1, 2, 0, 1, 1, 0, kInf, -3),
     Counting(2),
     "DIMENSIONS 2 1 1\nORIGIN 0.000000 0.000000 0.000000\n"
     "SPACING 1.000000000 0.000000000 0.000000000\n"
     "\nPOINT_DATA 2\nSCALARS scalar_field float\nLOOKUP_TABLE default\n"
     "0.000000000\n1.000000000\n"},
    {"cell_scalar_4x3x2_reads_six_values", 7, 3, false, Grid(0, 3, 4, 0, 2, 3, 0, 1, 2),
     Counting(6),
     "DIMENSIONS 4 3 2\nORIGIN 0.000000 0.000000 0.000000\n"
     "SPACING 1.000000000 1.000000000 1.000000000\n"
     "\nCELL_DATA 6\nSCALARS scalar_field float\nLOOKUP_TABLE default\n"
     "0.000000000\n1.000000000\n2.000000000\n3.000000000\n4.000000000\n5.000000000\n"},
    {"flat_cell_vectors_keep_three_components", 8, 2, false, Grid(0, 2, 3, 0, 2, 3), Counting(12),
     "DIMENSIONS 3 3 1\nORIGIN 0.000000 0.000000 0.000000\n"
     "SPACING 1.000000000 1.000000000 0.000000000\n"
     "\nCELL_DATA 4\nVECTORS vector_field float\n"
     "0.000000000 1.000000000 2.000000000\n3.000000000 4.000000000 5.000000000\n"
     "6.000000000 7.000000000 8.000000000\n9.000000000 10.000000000 11.000000000\n"},
    {"node_vector_integer_on_single_node_axis", 6, 2, true, Grid(0, 1, 2, 5, 5, 1),
     Ints({1, 2, 3, -4, 5, -6}),
     "DIMENSIONS 2 1 1\nORIGIN 0.000000 5.000000 0.000000\n"
     "SPACING 1.000000000 0.000000000 0.000000000\n"
     "\nPOINT_DATA 2\nVECTORS vector_field int\n1 2 3\n-4 5 -6\n"},
    {"cell_scalar_integer", 7, 2, true, Grid(0, 1, 3, 0, 1, 2), Ints({-1, 7}),
     "DIMENSIONS 3 2 1\nORIGIN 0.000000 0.000000 0.000000\n"
     "SPACING 0.500000000 1.000000000 0.000000000\n"
     "\nCELL_DATA 2\nSCALARS scalar_field int\nLOOKUP_TABLE default\n-1\n7\n"},
    {"cells_of_a_single_node_axis_are_none", 7, 2, false, Grid(0, 1, 1, 0, 1, 3), "",
     "DIMENSIONS 1 3 1\nORIGIN 0.000000 0.000000 0.000000\n"
     "SPACING 0.000000000 0.500000000 0.000000000\n"
     "\nCELL_DATA 0\nSCALARS scalar_field float\nLOOKUP_TABLE default\n"},
};

// WithParamInterface adds just the row. TestWithParam would bring in a second testing::Test base
// beside the one that KelvaneTest already has.
class CartesianTest : public KelvaneTest, public testing::WithParamInterface<GridCase> {};

TEST_P(CartesianTest, WritesStructuredPoints) {
  const GridCase& c = GetParam();
  Write("m_Cartesian.bin", DescriptorBytes(c.grid));
  Write("f.3.bin", Bytes().Double(2).str() + c.values);
  // Start and end are both 3, so the series is the single file f.3.bin.
  std::vector<std::string> args = {
      std::to_string(c.dataType), std::to_string(c.nd), "f", "3", "3", "1", "m"};
  // Comes after the mesh prefix, as the eighth argument.
  if (c.integer) args.push_back("-i");
  const RunResult run = Kelvane(args);
  EXPECT_RUN_OK(run, "Converting f.3.bin to f.3.vtk...OK!\n");
  EXPECT_EQ(Read("f.3.vtk"), kTitle + c.vtk);
}

INSTANTIATE_TEST_SUITE_P(Kelvane, CartesianTest, testing::ValuesIn(kGrids),
                         [](const auto& row) { return std::string(row.param.name); });

// Values of more than one input block, 12 bytes each, so some straddle two
// blocks.
TEST_F(KelvaneTest, LargeIntegerVectorFieldMatchesPrintfText) {
  // 120000 vectors of 12 bytes make 1440000 bytes, after a time stamp of 8.
  const int xres = 300, yres = 400;
  Write("m_Cartesian.bin", DescriptorBytes(Grid(0, 1, xres, 0, 1, yres)));
  Bytes input;
  input.Double(2);
  std::string expected =
      std::string(kTitle) + Format(
                                "DIMENSIONS %d %d 1\nORIGIN 0.000000 0.000000 0.000000\n"
                                "SPACING %.9f %.9f 0.000000000\n"
                                "\nPOINT_DATA %d\nVECTORS vector_field int\n",
                                xres, yres, 1.0 / (xres - 1), 1.0 / (yres - 1), xres * yres);
  for (int n = 0; n < xres * yres; ++n) {
    // u runs from -400000000 to 550272081, which fits 32 bits, so the text has both signs and
    // numbers of many lengths. v is zero or negative and w stays within 0 to 12.
    const int32_t u = n * 7919 - 400000000, v = -n, w = n % 13;
    input.Int32(u).Int32(v).Int32(w);
    expected += Format("%d %d %d\n", u, v, w);
  }
  Write("f.0.bin", input);
  // Stops the test here on failure, as there would be no complete output to compare.
  ASSERT_EQ(Kelvane({"6", "2", "f", "0", "0", "1", "m", "-i"}).status, 0);
  // EXPECT_EQ would print both texts, over 120000 lines each, on a mismatch; this reports just
  // that they differ.
  EXPECT_TRUE(Read("f.0.vtk") == expected);
}

// ---- Failures --------------------------------------------------------------------

struct FailureCase {
  const char* name;
  int dataType;
  int nd;
  bool integer;
  std::string grid;   // "" for no grid file
  std::string field;  // "" for no field file
  // Empty while the grid is at fault, because the grid is checked before the first file is
  // announced. From then on it is kConverting, without the OK.
  std::string out;
  std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

// 3 x 2 nodes need six values. With the 8-byte stamp that makes 8 + 6 * 8 = 56 bytes for scalars,
// 8 + 18 * 8 = 152 for vectors and 8 + 6 * 4 = 32 for integer scalars. This and kStamp must stay
// above kFailures, since such objects are initialized in the order of their definitions.
const std::string kGrid3x2 = DescriptorBytes(Grid(0, 1, 3, 0, 1, 2)).str();
const std::string kStamp = Bytes().Double(2).str();
const char* const kConverting = "Converting f.0.bin to f.0.vtk...";

// A short field file is described in one of two ways. If whole values are missing, the message
// counts values: 24 bytes are a stamp and (24 - 8) / 8 = 2 of 6. If the file ends inside a value
// or the stamp, it counts bytes, as with 23 of 56.
const FailureCase kFailures[] = {
    {"no_grid_file", 5, 2, false, "", kStamp, "", Fatal("Could not open file m_Cartesian.bin")},
    {"grid_file_of_59_bytes", 5, 2, false, kGrid3x2.substr(0, 59), kStamp, "",
     Fatal("Could not read Catesian mesh parameters from m_Cartesian.bin")},
    {"grid_file_without_xmax", 5, 2, false, kGrid3x2.substr(0, 12), kStamp, "",
     Fatal("Could not read Catesian mesh parameters from m_Cartesian.bin")},
    {"no_x_nodes", 5, 2, false, DescriptorBytes(Grid(0, 1, 0, 0, 1, 2)).str(), kStamp, "",
     Fatal("Cartesian mesh in m_Cartesian.bin has XRes = 0, below 1")},
    {"negative_y_nodes", 5, 2, false, DescriptorBytes(Grid(0, 1, 2, 0, 1, -5)).str(), kStamp, "",
     Fatal("Cartesian mesh in m_Cartesian.bin has YRes = -5, below 1")},
    {"no_z_nodes_in_3d", 5, 3, false, DescriptorBytes(Grid(0, 1, 2, 0, 1, 2, 0, 1, 0)).str(),
     kStamp, "", Fatal("Cartesian mesh in m_Cartesian.bin has ZRes = 0, below 1")},
    {"bound_not_a_number", 5, 2, false, DescriptorBytes(Grid(0, std::nan(""), 2, 0, 1, 2)).str(),
     kStamp, "", Fatal("Cartesian mesh in m_Cartesian.bin has bounds that are not finite")},
    {"flat_grid_origin_not_finite", 5, 2, false,
     DescriptorBytes(Grid(0, 1, 2, 0, 1, 2, -kInf, 0, 1)).str(), kStamp, "",
     Fatal("Cartesian mesh in m_Cartesian.bin has bounds that are not finite")},
    {"no_field_file", 5, 2, false, kGrid3x2, "", kConverting, Fatal("Could not open f.0.bin")},
    // A field file of the wrong size is refused before its output exists.
    {"no_time_stamp", 5, 2, false, kGrid3x2, kStamp.substr(0, 3), kConverting,
     Fatal("File f.0.bin holds 3 bytes where the grid needs 56")},
    {"vector_short", 6, 2, false, kGrid3x2, kStamp + Counting(12) + "0123456789", kConverting,
     Fatal("File f.0.bin holds 114 bytes where the grid needs 152")},
    {"first_scalar_missing", 5, 2, false, kGrid3x2, kStamp, kConverting,
     Fatal("File f.0.bin holds 0 values after its time stamp where the grid needs 6")},
    {"scalars_missing", 5, 2, false, kGrid3x2, kStamp + Bytes().Doubles({1, 2.5}).str(),
     kConverting, Fatal("File f.0.bin holds 2 values after its time stamp where the grid needs 6")},
    {"scalar_cut_inside_a_value", 5, 2, false, kGrid3x2,
     kStamp + Bytes().Doubles({1, 2.5}).Prefix(15), kConverting,
     Fatal("File f.0.bin holds 23 bytes where the grid needs 56")},
    {"integer_scalar_cut_inside_a_value", 5, 2, true, kGrid3x2, kStamp + Ints({7}) + "\x02\x01",
     kConverting, Fatal("File f.0.bin holds 14 bytes where the grid needs 32")},
    {"scalar_missing_in_3d", 5, 3, false, DescriptorBytes(Grid(0, 1, 2, 0, 1, 2, 0, 1, 2)).str(),
     kStamp + Counting(5), kConverting,
     Fatal("File f.0.bin holds 5 values after its time stamp where the grid needs 8")},
};

class CartesianFailureTest : public KelvaneTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(CartesianFailureTest, StopsWithItsMessage) {
  const FailureCase& c = GetParam();
  // An empty string leaves the file out altogether, so a row cannot stand for a file that exists
  // with no bytes in it.
  if (!c.grid.empty()) Write("m_Cartesian.bin", c.grid);
  if (!c.field.empty()) Write("f.0.bin", c.field);
  std::vector<std::string> args = {
      std::to_string(c.dataType), std::to_string(c.nd), "f", "0", "0", "1", "m"};
  if (c.integer) args.push_back("-i");
  const RunResult run = Kelvane(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  // Even a failure after the conversion was announced must leave no output file, not so much as a
  // partial one.
  EXPECT_FALSE(Exists("f.0.vtk"));
}

INSTANTIATE_TEST_SUITE_P(Kelvane, CartesianFailureTest, testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace converter_test
