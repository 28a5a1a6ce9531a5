/*
 * Checks the two ways velocity output points come into being: ReadInVelOutMesh reads them from a
 * list or VTK file, and GenerateVelOutMesh lays them out as a grid. Both routines take their input
 * from global settings and leave their result in globals, so a test sets those globals, runs the
 * routine with its printing captured, and then compares mesh, output times and text. The flow
 * helper has to run first, because it starts by resetting the parameters and would wipe settings
 * made before it. Input that must stop the program runs as a death test expecting exit code 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "velout_fixtures.h"

namespace {

using fixtures::Grid;
using fixtures::TempDir;
using fixtures::Vec3;
using fixtures::WriteText;
using velout_test::Capture;
using velout_test::Literal;
using velout_test::Positions;

// The velocity domain of these tests: the unit square or cube.
void SetUpDomain(int dims) {
  // With dims 2 the helper flattens this grid to one layer at z = 0, so the z bounds become 0 to
  // 0. That is why a 2D point at z = 0.25 counts as outside in the tables below.
  velout_test::SetUpCartesianFlow(dims, Grid(0, 1, 3, 0, 1, 3, 0, 1, 3), 0.0, 1.0);
}

// ---- Point files ------------------------------------------------------------------------

struct ReadCase {
  std::string name;
  int dims;
  int format;
  std::string text;
  std::vector<Vec3> points;
  std::vector<int> outside;  // LeftDomain per point
  // Must equal the number of zeros in outside: this value goes into the expected printed text,
  // while outside is compared point by point.
  int located;
};
// GoogleTest finds this overload by argument-dependent lookup and shows the row's name in failure
// messages instead of a dump of the object's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

// Has to stand above the tables: their rows are built from it at start-up, and objects in one
// source file are initialised in order of definition.
const std::string kVtkHeader =
    "# vtk DataFile Version 3.0\npoints\nASCII\nDATASET UNSTRUCTURED_GRID\n";

// Coordinates are compared exactly, so a row's numbers must be the same decimals as in its text.
// The margin row brackets the tolerance: 5e-11 beyond a bound is still inside, 2e-10 beyond is
// outside.
const ReadCase kReadCases[] = {
    {"list_3d",
     3,
     1,
     "3\n0.5 0.5 0.5\n1 0 0.25\n2 0.5 0.5\n",
     {{0.5, 0.5, 0.5}, {1, 0, 0.25}, {2, 0.5, 0.5}},
     {0, 0, 1},
     2},
    // In 2D a list has two numbers per point and z becomes 0.
    {"list_2d_sets_z_to_zero",
     2,
     1,
     "2\n0.25 0.75\n-1 0.5\n",
     {{0.25, 0.75, 0}, {-1, 0.5, 0}},
     {0, 1},
     1},
    {"list_spread_over_lines",
     3,
     1,
     "2 0.1\n0.2 0.3 0.4 0.5\n\n0.6\n",
     {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}},
     {0, 0},
     2},
    {"empty_list", 3, 1, "0\n", {}, {}, 0},
    // VTK points keep the z of the file, also in 2D, where it is tested against
    // the z bounds of the domain.
    {"vtk_2d_keeps_z",
     2,
     2,
     kVtkHeader + "POINTS 2 float\n0.5 0.5 0\n0.5 0.5 0.25\n",
     {{0.5, 0.5, 0}, {0.5, 0.5, 0.25}},
     {0, 1},
     1},
    {"vtk_points_across_lines",
     3,
     2,
     kVtkHeader + "POINTS 3 double\n0 0 0 1 1\n1 0.5\n0.5 0.5\n",
     {{0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}},
     {0, 0, 0},
     3},
    {"vtk_long_header_line",
     3,
     2,
     "# vtk DataFile Version 3.0\n" + std::string(300, 't') + "\nASCII\nDATASET POLYDATA\n" +
         "POINTS 1 float\n0.5 0.5 0.5\n",
     {{0.5, 0.5, 0.5}},
     {0},
     1},
    {"vtk_with_cells",
     3,
     3,
     kVtkHeader + "POINTS 2 float\n0 0 0\n1 1 1\nCELLS 1 5\n4 0 1 0 1\nCELL_TYPES 1\n10\n",
     {{0, 0, 0}, {1, 1, 1}},
     {0, 0},
     2},
    // Within TINY of the bounds still counts as inside.
    {"bounds_have_tiny_margin",
     3,
     1,
     "2\n-5e-11 1.00000000005 0\n-2e-10 0.5 0.5\n",
     {{-5e-11, 1.00000000005, 0}, {-2e-10, 0.5, 0.5}},
     {0, 1},
     1},
    {"not_a_number_is_outside", 3, 1, "1\nnan 0.5 0.5\n", {{NAN, 0.5, 0.5}}, {1}, 0},
};

class ReadInVelOutMeshTest : public testing::TestWithParam<ReadCase> {
 protected:
  void SetUp() override {
    // Comes first because it resets the parameters; the settings below would be lost if they were
    // made before it.
    SetUpDomain(GetParam().dims);
    Path_Data = dir.slash();
    VelOut_GenerateMesh = 0;
    VelOut_InFile = "points.in";
    VelOut_InFileFormat = GetParam().format;
    Output_TStart = 2.0;
    Output_TRes = 3;
    Output_TDelta = 0.5;
  }
  TempDir dir;
};

TEST_P(ReadInVelOutMeshTest, ReadsTestsAndCountsThePoints) {
  const ReadCase& c = GetParam();
  WriteText(dir / "points.in", c.text);
  // The routine works on globals, so the lambda captures nothing. Standard output and error are
  // held separately, which lets the test demand the full message on one and silence on the other.
  const auto printed = Capture([] { ReadInVelOutMesh(); });

  EXPECT_EQ(printed.out, "\nReading and initializing data for " + std::to_string(c.points.size()) +
                             " velocity interpolation nodes...  " + std::to_string(c.located) +
                             " of " + std::to_string(c.points.size()) + " located in domain\n");
  EXPECT_EQ(printed.err, "");
  // The two size checks are assertions that end the test, since the loop below indexes VelOut_Mesh
  // by the expected count.
  ASSERT_EQ(VelOut_NumPts, static_cast<int>(c.points.size()));
  ASSERT_EQ(VelOut_Mesh.size(), c.points.size());
  for (size_t p = 0; p < c.points.size(); ++p) {
    SCOPED_TRACE("point " + std::to_string(p));
    for (int d = 0; d < 3; ++d) {
      // NaN is unequal even to itself, so the equality check in the other branch would fail on a
      // coordinate that was read correctly.
      if (std::isnan(c.points[p][d])) {
        EXPECT_TRUE(std::isnan(VelOut_Mesh[p].X[d]));
      } else {
        EXPECT_EQ(VelOut_Mesh[p].X[d], c.points[p][d]);
      }
    }
    EXPECT_EQ(VelOut_Mesh[p].LeftDomain, c.outside[p]);
    // The data is Cartesian here, so there is no element to find and the index stays -1 for points
    // inside and outside alike.
    EXPECT_EQ(VelOut_Mesh[p].Element_Index, -1);
  }
  // Three output times from 2.0 in steps of 0.5, counted upwards because the helper sets a forward
  // time direction. VelOut_Complete holds one flag for each of them, still 0 as nothing has been
  // written.
  EXPECT_EQ(VelOut_OutputTime, (std::vector<double>{2.0, 2.5, 3.0}));
  EXPECT_EQ(VelOut_Complete, (std::vector<int>{0, 0, 0}));
}

// The row names become part of the test names, so they must be unique within a table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, ReadInVelOutMeshTest, testing::ValuesIn(kReadCases),
                         velout_test::RowName());

// ---- Point files that cannot be read ------------------------------------------------------

struct BadFileCase {
  std::string name;
  int dims;
  int format;
  std::string text;     // empty: no file at all
  std::string message;  // %s stands for the path of the point file
};
void PrintTo(const BadFileCase& c, std::ostream* os) {
  *os << c.name;
}

// Point numbers in the messages count from zero: list_ends_early promises 3 points and holds
// points 0 and 1, so the read fails at point 2.
const BadFileCase kBadFiles[] = {
    {"missing_file", 3, 1, "", "Could not open file %s"},
    {"list_without_count", 3, 1, "x\n", "Could not read number of velocity output points from %s"},
    {"list_negative_count", 3, 1, "-3\n0 0 0\n",
     "Could not read number of velocity output points from %s"},
    {"list_ends_early", 3, 1, "3\n0 0 0\n1 1 1\n",
     "Failed to read coordinates for point 2 from %s"},
    {"list_point_short_in_3d", 3, 1, "2\n0 0 0\n1 1\n",
     "Failed to read coordinates for point 1 from %s"},
    {"list_word_for_number", 2, 1, "2\n0 0\n1 y\n",
     "Failed to read coordinates for point 1 from %s"},
    // A count far beyond what the file holds is not allocated for: the read
    // stops at the first point the file lacks.
    {"list_count_beyond_file", 3, 1, "2000000000\n0 0 0\n",
     "Failed to read coordinates for point 1 from %s"},
    {"vtk_without_count", 3, 2, kVtkHeader + "POINTS float\n",
     "Could not read number of velocity output points from %s"},
    // The count of a VTK file is taken as read: a negative one cannot be
    // allocated for.
    {"vtk_negative_count", 3, 2, kVtkHeader + "POINTS -1 float\n", "Malloc failed for VelOut_Mesh"},
    {"vtk_point_short", 3, 2, kVtkHeader + "POINTS 2 float\n0 0 0\n1 1\n",
     "Failed to read coordinates for point 1"},
    {"vtk_header_only", 3, 3, "a\nb\nc\n",
     "Could not read number of velocity output points from %s"},
};

class ReadInVelOutMeshDeathTest : public testing::TestWithParam<BadFileCase> {
 protected:
  void SetUp() override {
    SetUpDomain(GetParam().dims);
    Path_Data = dir.slash();
    VelOut_GenerateMesh = 0;
    VelOut_InFile = "points.in";
    VelOut_InFileFormat = GetParam().format;
  }
  TempDir dir;
};

TEST_P(ReadInVelOutMeshDeathTest, StopsWithMessage) {
  const BadFileCase& c = GetParam();
  // A row with empty text writes nothing, so the reader meets a path with no file behind it.
  if (!c.text.empty()) WriteText(dir / "points.in", c.text);
  std::string message = c.message;
  // Not each message names the file, so the placeholder may be absent. It is filled in before
  // Literal escapes the text, so that dots and other special characters in the path are matched
  // literally too.
  const size_t at = message.find("%s");
  if (at != std::string::npos) message.replace(at, 2, (dir / "points.in").string());
  // The call runs in a child process, so its exit does not end the test program. The anchors at
  // both ends leave no room for further text on standard error.
  EXPECT_EXIT(ReadInVelOutMesh(), testing::ExitedWithCode(1),
              "^\nERROR:\n" + Literal(message) + "\n$");
}

INSTANTIATE_TEST_SUITE_P(Files, ReadInVelOutMeshDeathTest, testing::ValuesIn(kBadFiles),
                         velout_test::RowName());

TEST(ReadInVelOutMeshCount, ReportsCaughtCountWhenCheckingIsOn) {
  TempDir dir;
  SetUpDomain(3);
  Path_Data = dir.slash();
  VelOut_InFile = "points.in";
  VelOut_InFileFormat = 1;
  LocalSearchChecking = 1;
  // The second point lies outside the unit cube, hence 1 of 2. The bracketed count is printed even
  // when it is 0.
  WriteText(dir / "points.in", "2\n0 0 0\n3 3 3\n");
  const auto printed = Capture([] { ReadInVelOutMesh(); });
  EXPECT_EQ(printed.out,
            "\nReading and initializing data for 2 velocity interpolation nodes...  1 of 2 located "
            "in domain (0 caught by local search checking)\n");
}

// ---- Generated grid -----------------------------------------------------------------------

struct GridCase {
  std::string name;
  int dims;
  CartMesh grid;
  // Expected spacing per axis, (max - min) / (res - 1), or 0 for an axis with a single node: x
  // from 0.25 to 0.75 with one node gives 0, not a division by zero.
  Vec3 delta;
  int zres;  // after the 2D rule
  std::vector<Vec3> points;
  std::string warning;
};
void PrintTo(const GridCase& c, std::ostream* os) {
  *os << c.name;
}

const char kZWarning[] = "Warning: VelOut_CartMesh.ZRes being set to 1 since velocity data is 2D\n";

// Point (i, j, k) belongs at index i + XRes * (j + YRes * k). In the first row (1, 0, 1) has i =
// 1, j = 0, k = 1 and so index 1 + 2 * (0 + 2 * 1) = 5.
const GridCase kGrids[] = {
    {"x_fastest_then_y_then_z",
     3,
     Grid(0, 1, 2, 0, 0.5, 2, 0, 1, 2),
     {1, 0.5, 1},
     2,
     {{0, 0, 0},
      {1, 0, 0},
      {0, 0.5, 0},
      {1, 0.5, 0},
      {0, 0, 1},
      {1, 0, 1},
      {0, 0.5, 1},
      {1, 0.5, 1}},
     ""},
    {"single_column_sits_at_xmin",
     2,
     Grid(0.25, 0.75, 1, 0, 1, 3),
     {0, 0.5, 0},
     1,
     {{0.25, 0, 0}, {0.25, 0.5, 0}, {0.25, 1, 0}},
     ""},
    // In 2D extra z layers are dropped with a warning; ZMin stays where it was.
    {"2d_drops_z_layers",
     2,
     Grid(0, 1, 2, 0, 1, 1, 0.5, 2, 4),
     {1, 0, 0},
     1,
     {{0, 0, 0.5}, {1, 0, 0.5}},
     kZWarning},
    {"3d_single_layer",
     3,
     Grid(0, 0.5, 2, 0.5, 0.5, 1, 0.25, 1, 1),
     {0.5, 0, 0},
     1,
     {{0, 0.5, 0.25}, {0.5, 0.5, 0.25}},
     ""},
};

class GenerateVelOutMeshTest : public testing::TestWithParam<GridCase> {
 protected:
  void SetUp() override {
    // The domain is set up in 3D even for 2D rows, and Dimensions is changed afterwards. This
    // keeps the z bounds at 0 to 1; with the flattened bounds of a 2D set-up, the layer at z = 0.5
    // would be outside and the count would be 0 of 2.
    velout_test::SetUpCartesianFlow(3, Grid(0, 1, 3, 0, 1, 3, 0, 1, 3), 0.0, 1.0);
    Dimensions = GetParam().dims;
    VelOut_GenerateMesh = 1;
    VelOut_CartMesh = GetParam().grid;
    Int_TimeDirection = -1;
    Output_TStart = 1.0;
    Output_TRes = 2;
    Output_TDelta = 0.25;
  }
};

TEST_P(GenerateVelOutMeshTest, PlacesPointsInStorageOrder) {
  const GridCase& c = GetParam();
  const auto printed = Capture([] { GenerateVelOutMesh(); });
  const std::string n = std::to_string(c.points.size());
  // The grids in the table lie within the bounds once extra z layers are dropped, so the located
  // count equals the total.
  EXPECT_EQ(printed.out, "\nGenerating velocity output mesh...\n  " + n + " of " + n +
                             " located in domain\nOK!\n");
  EXPECT_EQ(printed.err, c.warning);
  EXPECT_EQ(VelOut_CartMesh.XDelta, c.delta[0]);
  EXPECT_EQ(VelOut_CartMesh.YDelta, c.delta[1]);
  EXPECT_EQ(VelOut_CartMesh.ZDelta, c.delta[2]);
  EXPECT_EQ(VelOut_CartMesh.ZRes, c.zres);
  EXPECT_EQ(VelOut_CartMesh.ZMin, c.grid.ZMin);
  EXPECT_EQ(VelOut_NumPts, static_cast<int>(c.points.size()));
  EXPECT_EQ(Positions(), c.points);
  for (const LagrangianPoint& pt : VelOut_Mesh) EXPECT_EQ(pt.Element_Index, -1);
  // Backward runs count the output times down.
  EXPECT_EQ(VelOut_OutputTime, (std::vector<double>{1.0, 0.75}));
  EXPECT_EQ(VelOut_Complete, (std::vector<int>{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Grids, GenerateVelOutMeshTest, testing::ValuesIn(kGrids),
                         velout_test::RowName());

TEST(GenerateVelOutMeshBounds, PointsOutsideTheDomainAreMarkedAndNotCounted) {
  velout_test::SetUpCartesianFlow(2, Grid(0, 1, 3, 0, 1, 3), 0.0, 1.0);
  VelOut_GenerateMesh = 1;
  LocalSearchChecking = 1;
  // x = -0.5, 0, 0.5, 1, 1.5 at y = 1 + 5e-11 (inside by the margin), then
  // the same row at y = 1.5.
  VelOut_CartMesh = Grid(-0.5, 1.5, 5, 1 + 5e-11, 1.5, 2);
  const auto printed = Capture([] { GenerateVelOutMesh(); });
  EXPECT_EQ(printed.out,
            "\nGenerating velocity output mesh...\n  3 of 10 located in domain (0 caught by local "
            "search checking)\nOK!\n");
  // The first five flags are the row at y = 1 + 5e-11, where only x = 0, 0.5 and 1 are inside;
  // that makes the 3 of 10 in the message. The last five are the row at y = 1.5, all outside.
  std::vector<int> outside;
  for (const LagrangianPoint& pt : VelOut_Mesh) outside.push_back(pt.LeftDomain);
  EXPECT_EQ(outside, (std::vector<int>{1, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
}

TEST(GenerateVelOutMeshDeathTest, GridTooLargeForAnIntCount) {
  velout_test::SetUpCartesianFlow(3, Grid(0, 1, 3, 0, 1, 3, 0, 1, 3), 0.0, 1.0);
  VelOut_GenerateMesh = 1;
  // 2000 nodes per axis make 8,000,000,000 points, more than the 2,147,483,647 a 32-bit int can
  // hold, so the routine must stop instead of working with a wrapped count.
  VelOut_CartMesh = Grid(0, 1, 2000, 0, 1, 2000, 0, 1, 2000);
  EXPECT_EXIT(GenerateVelOutMesh(), testing::ExitedWithCode(1),
              "\nERROR:\nMalloc failed for VelOut_Mesh\n$");
}

}  // namespace
