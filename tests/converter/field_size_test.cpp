// A field file must be the size its grid or mesh asks for: a file of any
// other size belongs to another grid, and converting it would scatter its
// values over the wrong points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "converter_fixtures.h"

namespace converter_test {
namespace {

using fixtures::CoordinatesBytes;
using fixtures::DescriptorBytes;
using fixtures::ElementTableBytes;
using fixtures::Grid;

// Yields n doubles 0, 0.5, 1, ... in the binary form of a field file, 8 bytes each and without a
// time stamp, so callers put kStamp in front.
std::string Counting(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.Double(0.5 * i);
  return b.str();
}

// The integer twin of Counting, at 4 bytes a value. The same count therefore fills half the space,
// which the rows that mix up the two types depend on.
std::string CountingInts(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.Int32(i);
  return b.str();
}

// The 8 bytes of time stamp that open a field file. The tables below are built from this string
// when the program starts, so it has to stay above them: objects in one file are initialized from
// top to bottom.
const std::string kStamp = Bytes().Double(4).str();

// The velocity grid of a run and the finer FTLE grid of the same run.
const std::string kVelocityGrid = DescriptorBytes(Grid(0, 2, 41, 0, 1, 21)).str();
// 201 x 101 nodes make 20301 values, while the velocity grid of 41 x 21 nodes has room for 861.
const std::string kFtleField = kStamp + Counting(201 * 101);
// 4 x 3 nodes in each of 5 layers; converted as 2D it is one layer.
const std::string kGrid3d = DescriptorBytes(Grid(0, 3, 4, 0, 2, 3, 0, 4, 5)).str();
// Five nodes and two tetrahedra.
const std::string kCoords =
    CoordinatesBytes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}).str();
const std::string kConn = ElementTableBytes({{0, 1, 2, 3}, {1, 2, 3, 4}}).str();

// No line feed at the end: a good Cartesian run puts "OK!" on the same line, so a failed one stops
// right after the dots. The unstructured text ends its line because progress lines follow it.
const char* const kCartesianOut = "Converting f.0.bin to f.0.vtk...";
const char* const kUnstructuredOut =
    "Reading coordinates for 5 nodes...OK!\nReading connectivity for 2 elements...OK!\n"
    "Converting f.0.bin to f.0.vtk...\n";

// One refused conversion. The grid string also selects the input kind: when it is empty the test
// writes the coordinates and connectivity files instead of a descriptor.
struct MismatchCase {
  const char* name;
  std::vector<std::string> args;  // all after the program name
  std::string grid;               // m_Cartesian.bin, or "" for the unstructured mesh
  std::string field;              // f.0.bin
  std::string message;
};

// googletest finds this overload through the namespace of the type and prints the row's name in
// failures; without it the struct would be shown as raw bytes.
void PrintTo(const MismatchCase& c, std::ostream* os) {
  *os << c.name;
}

// The arguments are data kind, dimension, field name, first file, last file, step and mesh name.
// Kinds 5, 6 and 7 take scalars, vectors and cell scalars on a grid; 1 and 2 take node scalars and
// vectors on a mesh, 3 and 4 the same per element. The 4 x 3 x 5 grid thus needs 60, 180 or 3 * 2
// * 4 = 24 values. A size that splits into whole values is reported in values, any other in bytes:
// 8 + 12 * 8 + 1 = 105 against 104.
const MismatchCase kMismatches[] = {
    {"ftle_field_with_the_velocity_grid",
     {"5", "2", "f", "0", "0", "1", "m"},
     kVelocityGrid,
     kFtleField,
     "File f.0.bin holds 20301 values after its time stamp where the grid needs 861"},
    {"3d_grid_with_2d_field",
     {"5", "3", "f", "0", "0", "1", "m"},
     kGrid3d,
     kStamp + Counting(12),
     "File f.0.bin holds 12 values after its time stamp where the grid needs 60"},
    {"3d_field_converted_as_2d",
     {"5", "2", "f", "0", "0", "1", "m"},
     kGrid3d,
     kStamp + Counting(60),
     "File f.0.bin holds 60 values after its time stamp where the grid needs 12"},
    {"scalar_field_as_vectors",
     {"6", "3", "f", "0", "0", "1", "m"},
     kGrid3d,
     kStamp + Counting(60),
     "File f.0.bin holds 60 values after its time stamp where the grid needs 180"},
    {"vector_field_as_scalars",
     {"5", "3", "f", "0", "0", "1", "m"},
     kGrid3d,
     kStamp + Counting(180),
     "File f.0.bin holds 180 values after its time stamp where the grid needs 60"},
    {"node_field_as_cell_data",
     {"7", "3", "f", "0", "0", "1", "m"},
     kGrid3d,
     kStamp + Counting(60),
     "File f.0.bin holds 60 values after its time stamp where the grid needs 24"},
    {"cartesian_one_value_too_long",
     {"5", "3", "f", "0", "0", "1", "m"},
     kGrid3d,
     kStamp + Counting(61),
     "File f.0.bin holds 61 values after its time stamp where the grid needs 60"},
    {"cartesian_one_value_too_short",
     {"5", "3", "f", "0", "0", "1", "m"},
     kGrid3d,
     kStamp + Counting(59),
     "File f.0.bin holds 59 values after its time stamp where the grid needs 60"},
    {"cartesian_one_byte_too_long",
     {"5", "2", "f", "0", "0", "1", "m"},
     kGrid3d,
     kStamp + Counting(12) + "x",
     "File f.0.bin holds 105 bytes where the grid needs 104"},
    {"cartesian_empty_file",
     {"5", "2", "f", "0", "0", "1", "m"},
     kGrid3d,
     "",
     "File f.0.bin holds 0 bytes where the grid needs 104"},
    {"doubles_read_as_integers",
     {"5", "2", "f", "0", "0", "1", "m", "-i"},
     kGrid3d,
     kStamp + Counting(12),
     "File f.0.bin holds 24 values after its time stamp where the grid needs 12"},
    {"integers_read_as_doubles",
     {"5", "2", "f", "0", "0", "1", "m"},
     kGrid3d,
     kStamp + CountingInts(12),
     "File f.0.bin holds 6 values after its time stamp where the grid needs 12"},
    {"node_field_of_a_smaller_mesh",
     {"1", "3", "f", "0", "0", "1", "m"},
     "",
     kStamp + Counting(4),
     "File f.0.bin holds 4 values after its time stamp where the mesh needs 5"},
    {"node_field_as_element_data",
     {"3", "3", "f", "0", "0", "1", "m"},
     "",
     kStamp + Counting(5),
     "File f.0.bin holds 5 values after its time stamp where the mesh needs 2"},
    {"unstructured_vector_field_as_scalars",
     {"1", "2", "f", "0", "0", "1", "m"},
     "",
     kStamp + Counting(15),
     "File f.0.bin holds 15 values after its time stamp where the mesh needs 5"},
    {"unstructured_one_value_too_long",
     {"2", "3", "f", "0", "0", "1", "m"},
     "",
     kStamp + Counting(16),
     "File f.0.bin holds 16 values after its time stamp where the mesh needs 15"},
    {"unstructured_one_value_too_short",
     {"2", "3", "f", "0", "0", "1", "m"},
     "",
     kStamp + Counting(14),
     "File f.0.bin holds 14 values after its time stamp where the mesh needs 15"},
    {"integer_element_vectors_one_byte_too_long",
     {"4", "3", "f", "0", "0", "1", "m", "-i"},
     "",
     kStamp + CountingInts(6) + "x",
     "File f.0.bin holds 33 bytes where the mesh needs 32"},
};

class FieldSizeTest : public KelvaneTest, public testing::WithParamInterface<MismatchCase> {};

// The mesh files are valid in every row, so the run gets as far as announcing the conversion and
// fails on the field alone. The missing f.0.vtk shows that the size is checked before the output
// is opened, so no empty or partial result is left behind.
TEST_P(FieldSizeTest, RefusedBeforeTheOutputExists) {
  const MismatchCase& c = GetParam();
  if (c.grid.empty()) {
    Write("m_coordinates.bin", kCoords);
    Write("m_connectivity.bin", kConn);
  } else {
    Write("m_Cartesian.bin", c.grid);
  }
  Write("f.0.bin", c.field);
  const RunResult run = Kelvane(c.args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, c.grid.empty() ? kUnstructuredOut : kCartesianOut);
  EXPECT_EQ(run.err, Fatal(c.message));
  EXPECT_FALSE(Exists("f.0.vtk"));
}

// The row name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kelvane, FieldSizeTest, testing::ValuesIn(kMismatches),
                         [](const auto& row) { return std::string(row.param.name); });

// The files before the wrong one are finished and stay; the run ends there.
TEST_F(KelvaneTest, MismatchInTheSeriesKeepsTheFilesBefore) {
  Write("m_Cartesian.bin", kVelocityGrid);
  // 861 is 41 * 21, so files 0 and 2 fit the grid and only the middle one is wrong.
  Write("f.0.bin", kStamp + Counting(861));
  Write("f.1.bin", kFtleField);
  Write("f.2.bin", kStamp + Counting(861));
  // First file 0, last file 2, step 1. File 2 would convert, so its missing output further down
  // proves that the run stopped at file 1 and did not skip it.
  const RunResult run = Kelvane({"5", "2", "f", "0", "2", "1", "m"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Converting f.0.bin to f.0.vtk...OK!\nConverting f.1.bin to f.1.vtk...");
  EXPECT_EQ(run.err,
            Fatal("File f.1.bin holds 20301 values after its time stamp where the grid needs 861"));
  // The expected numbers follow from the descriptor: x runs from 0 to 2 over 41 nodes, a spacing
  // of 2 / 40 = 0.05, and y from 0 to 1 over 21 nodes, 1 / 20 = 0.05. A 2D grid is written as one
  // layer with z spacing 0.
  std::string first =
      "# vtk DataFile Version 3.0\nt = 4.000000000\nASCII\nDATASET STRUCTURED_POINTS\n"
      "DIMENSIONS 41 21 1\nORIGIN 0.000000 0.000000 0.000000\n"
      "SPACING 0.050000000 0.050000000 0.000000000\n"
      "\nPOINT_DATA 861\nSCALARS scalar_field float\nLOOKUP_TABLE default\n";
  for (int n = 0; n < 861; ++n) first += Format("%.9f\n", 0.5 * n);
  EXPECT_EQ(Read("f.0.vtk"), first);
  EXPECT_FALSE(Exists("f.1.vtk"));
  EXPECT_FALSE(Exists("f.2.vtk"));
}

// ---- Inputs whose size cannot be told ----------------------------------------------
//
// Through a pipe the size is known only once read; a matching field still
// converts, and one that ends early is reported by the read that comes up
// short, after the values before it have been written.

// The value buffer after a short read: the last value with its first bytes
// replaced by those still in the file.
std::string MixedValue(double last, double partial, size_t bytes) {
  // Copying bytes avoids reading a double through a foreign pointer type; the count must not
  // exceed 8. For MixedValue(1, 2.5, 7) on a little-endian machine, the low seven bytes come from
  // 2.5 and the top byte, 3F, stays from 1. That gives 1.25 * 2^-15, printed as 0.000038.
  char mixed[sizeof(double)];
  std::memcpy(mixed, &last, sizeof mixed);
  std::memcpy(mixed, &partial, bytes);
  double v;
  std::memcpy(&v, mixed, sizeof v);
  return Format("%f", v);
}

// Unlike a mismatch row, a piped row may succeed, so it carries its own exit status and both
// output texts. An empty err belongs to the rows that convert.
struct PipedCase {
  const char* name;
  std::vector<std::string> args;  // all after the program name
  std::string grid;               // m_Cartesian.bin, or "" for the unstructured mesh
  std::string field;              // what the pipe f.0.bin serves
  int status;
  std::string out;
  std::string err;
};

void PrintTo(const PipedCase& c, std::ostream* os) {
  *os << c.name;
}

// Six nodes with x varying fastest, so value number 4, counted from 0, belongs to node (1, 1, 0).
const std::string kGrid3x2 = DescriptorBytes(Grid(0, 1, 3, 0, 1, 2)).str();
// Everything an unstructured run prints before its first field value. The progress lines appear
// even in rows that fail, since a pipe shows its shortage only when the values are read.
const std::string kUnstructuredValues =
    std::string(kUnstructuredOut) +
    "  t = 4.000000\n  Printing coordinates...\n  Printing connectivity...\n"
    "  Printing field data...\n";

// The place in each error follows from the bytes served. Four whole vectors and 10 spare bytes
// fail at vector 4, node (1, 1, 0); five scalars on a 2 x 2 x 2 grid fail at scalar 5, node (1, 0,
// 1). Mesh messages count from 1 instead, so two good scalars give "value 3 of 5". In the integer
// row, bytes 02 01 overwrite the start of a stored 7, leaving 0x0102 = 258.
const PipedCase kPiped[] = {
    {"cartesian_field_that_matches",
     {"5", "2", "f", "0", "0", "1", "m"},
     kGrid3x2,
     kStamp + Counting(6),
     0,
     std::string(kCartesianOut) + "OK!\n",
     ""},
    {"unstructured_field_that_matches",
     {"1", "3", "f", "0", "0", "1", "m"},
     "",
     kStamp + Counting(5),
     0,
     kUnstructuredValues + "OK!\n",
     ""},
    {"no_time_stamp",
     {"5", "2", "f", "0", "0", "1", "m"},
     kGrid3x2,
     kStamp.substr(0, 3),
     1,
     kCartesianOut,
     Fatal("Could not read time stamp from file f.0.bin")},
    {"vector_short",
     {"6", "2", "f", "0", "0", "1", "m"},
     kGrid3x2,
     kStamp + Counting(12) + "0123456789",
     1,
     kCartesianOut,
     Fatal("Could not read vector value (1, 1, 0) from file f.0.bin")},
    {"first_scalar_missing",
     {"5", "2", "f", "0", "0", "1", "m"},
     kGrid3x2,
     kStamp,
     1,
     kCartesianOut,
     Fatal("Could read scalar value (0, 0, 0) from file f.0.bin, SV = 0.000000")},
    {"scalar_missing_shows_last_value",
     {"5", "2", "f", "0", "0", "1", "m"},
     kGrid3x2,
     kStamp + Bytes().Doubles({1, 2.5}).str(),
     1,
     kCartesianOut,
     Fatal("Could read scalar value (2, 0, 0) from file f.0.bin, SV = 2.500000")},
    {"scalar_cut_shows_mixed_bytes",
     {"5", "2", "f", "0", "0", "1", "m"},
     kGrid3x2,
     kStamp + Bytes().Doubles({1, 2.5}).Prefix(15),
     1,
     kCartesianOut,
     Fatal("Could read scalar value (1, 0, 0) from file f.0.bin, SV = " + MixedValue(1, 2.5, 7))},
    {"integer_scalar_cut_shows_mixed_bytes",
     {"5", "2", "f", "0", "0", "1", "m", "-i"},
     kGrid3x2,
     kStamp + Bytes().Int32(7).str() + "\x02\x01",
     1,
     kCartesianOut,
     Fatal("Could read scalar value (1, 0, 0) from file f.0.bin, SV = 258.000000")},
    {"scalar_index_in_3d",
     {"5", "3", "f", "0", "0", "1", "m"},
     DescriptorBytes(Grid(0, 1, 2, 0, 1, 2, 0, 1, 2)).str(),
     kStamp + Bytes().Doubles({0, 1, 2, 3, 4}).str(),
     1,
     kCartesianOut,
     Fatal("Could read scalar value (1, 0, 1) from file f.0.bin, SV = 4.000000")},
    {"float_scalar_short",
     {"1", "3", "f", "0", "0", "1", "m"},
     "",
     kStamp + Bytes().Doubles({1, 2}).str(),
     1,
     kUnstructuredValues,
     Fatal("Could not read float scalar value 3 of 5 from file f.0.bin")},
    {"integer_scalar_short",
     {"3", "3", "f", "0", "0", "1", "m", "-i"},
     "",
     kStamp + Bytes().Int32(1).str() + "\x01",
     1,
     kUnstructuredValues,
     Fatal("Could not read integer scalar value 2 of 2 from file f.0.bin")},
    {"float_vector_short",
     {"2", "3", "f", "0", "0", "1", "m"},
     "",
     kStamp + Bytes().Doubles({1, 2, 3, 4, 5}).str(),
     1,
     kUnstructuredValues,
     Fatal("Could not read float vector value 2 of 5 from file f.0.bin")},
    {"integer_vector_short",
     {"4", "3", "f", "0", "0", "1", "m", "-i"},
     "",
     kStamp,
     1,
     kUnstructuredValues,
     Fatal("Could not read integer vector value 1 of 2 from file f.0.bin")},
};

class PipedFieldTest : public KelvaneTest, public testing::WithParamInterface<PipedCase> {};

// Only status and printed text are compared; the content of f.0.vtk is left to other tests.
TEST_P(PipedFieldTest, ReadsAsFarAsThePipeGoes) {
  const PipedCase& c = GetParam();
  if (c.grid.empty()) {
    Write("m_coordinates.bin", kCoords);
    Write("m_connectivity.bin", kConn);
  } else {
    Write("m_Cartesian.bin", c.grid);
  }
  // Declared outside the block so that it outlives the feeder, whose thread is joined at the
  // closing brace before any result is checked.
  RunResult run;
  {
    // The feeder has to come before the run because its constructor creates the pipe under the
    // field's name. Its thread then blocks in open until kelvane opens the other end.
    PipeFeeder feed(dir / "f.0.bin", c.field);
    run = Kelvane(c.args);
  }
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Kelvane, PipedFieldTest, testing::ValuesIn(kPiped),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace converter_test
