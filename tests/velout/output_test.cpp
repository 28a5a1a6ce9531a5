/*
 * Runs the velocity output from point set to files on disk: a linear flow is set up, points are
 * generated as a grid or read from a file, OutputVelocityField is called and the resulting files
 * are compared. SetUpFlow has to come first, since it sets the paths and creates the output
 * folder, and the points must exist before the output call. Linear interpolation reproduces a
 * linear flow up to rounding, so expected velocities come straight from the formula. The failure
 * tests reuse these steps with one unwritable file or bad cell data and expect the process to end
 * with the matching message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "velout_fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::DescriptorBytes;
using fixtures::Grid;
using fixtures::ReadBytes;
using fixtures::ReadDoubles;
using fixtures::TempDir;
using fixtures::Vec3;
using fixtures::WriteText;
using velout_test::Capture;
using velout_test::LinearFlow;
using velout_test::Literal;

const std::string kVtkHeader =
    "# vtk DataFile Version 3.0\npoints\nASCII\nDATASET UNSTRUCTURED_GRID\n";

// Base of every test here: the linear flow on a Cartesian grid over [0, 2] x
// [0, 1] (x [0, 1] in 3D), frames at t = 1 and 3, output into a fresh folder.
class VelOutFiles : public testing::Test {
 protected:
  // The flow grid has nodes 0.5 apart in x and y, and in z for 3D. The output folder is made here
  // because several tests then place files, folders or links in it by name.
  void SetUpFlow(int dims) {
    if (dims == 2) {
      velout_test::SetUpCartesianFlow(2, Grid(0, 2, 5, 0, 1, 3), 1.0, 3.0);
    } else {
      velout_test::SetUpCartesianFlow(3, Grid(0, 2, 5, 0, 1, 3, 0, 1, 3), 1.0, 3.0);
    }
    Path_Data = dir.slash();
    Path_Output = (dir / "out").string() + "/";
    fs::create_directory(dir / "out");
    Output_TStart = 1.0;
    Output_TRes = 3;
    Output_TDelta = 1.0;
  }
  // Only the points are taken in here. Bad cell data in a format 3 file passes this step and is
  // reported by OutputVelocityField, so the point file must stay in place until the first output.
  void ReadPoints(int format, const std::string& text) {
    VelOut_GenerateMesh = 0;
    VelOut_InFile = "points.in";
    VelOut_InFileFormat = format;
    WriteText(dir / "points.in", text);
    Capture([] { ReadInVelOutMesh(); });
  }
  void Generate(const CartMesh& grid) {
    VelOut_GenerateMesh = 1;
    VelOut_CartMesh = grid;
    Capture([] { GenerateVelOutMesh(); });
  }
  fs::path Out(const std::string& name) const { return dir / "out" / name; }

  // The file of one output time: its stamp, then u v w per point, with the
  // linear flow inside the domain and zero outside.
  void ExpectVelocityFile(const std::string& name, double t) const {
    const std::vector<double> values = ReadDoubles(Out(name));
    // Guards the indexing below: component d of point p sits at 1 + 3 * p + d, so y of point 2 is
    // value 8. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(values.size(), 1 + 3 * VelOut_Mesh.size());
    EXPECT_EQ(values[0], t);
    for (size_t p = 0; p < VelOut_Mesh.size(); ++p) {
      const LagrangianPoint& pt = VelOut_Mesh[p];
      const Vec3 want = pt.LeftDomain
                            ? Vec3{0, 0, 0}
                            : LinearFlow(pt.X[0], pt.X[1], Dimensions == 3 ? pt.X[2] : 0, t);
      for (int d = 0; d < 3; ++d) {
        EXPECT_NEAR(values[1 + 3 * p + d], want[d], 1e-12) << "point " << p << " component " << d;
      }
    }
  }
  TempDir dir;
};

TEST_F(VelOutFiles, GeneratedGridWritesDescriptorOnceAndLinearFlowExactly) {
  SetUpFlow(3);
  // Points on the grid nodes, between them, on the far faces and outside.
  Generate(Grid(-0.5, 2, 6, 0, 1, 4, 0.1, 1, 3));
  const auto first = Capture([] { OutputVelocityField(1.0, 0); });
  EXPECT_EQ(first.out, "Outputting velocity field at time 1.000000...OK!\n");
  EXPECT_EQ(ReadBytes(Out("vel_Cartesian.bin")), DescriptorBytes(VelOut_CartMesh).str());
  ExpectVelocityFile("vel.0.bin", 1.0);

  // Only the first output writes the point set.
  fs::remove(Out("vel_Cartesian.bin"));
  const auto second = Capture([] { OutputVelocityField(2.25, 1); });
  EXPECT_EQ(second.out, "Outputting velocity field at time 2.250000...OK!\n");
  EXPECT_FALSE(fs::exists(Out("vel_Cartesian.bin")));
  ExpectVelocityFile("vel.1.bin", 2.25);
  Capture([] { OutputVelocityField(3.0, 2); });
  ExpectVelocityFile("vel.2.bin", 3.0);

  // ExpectVelocityFile takes LeftDomain from the code under test, so points wrongly marked as
  // outside would pass there with zero velocities. Counting them closes that gap: x runs from -0.5
  // to 2 in steps of 0.5, and only its first column lies outside.
  int outside = 0;
  for (const LagrangianPoint& pt : VelOut_Mesh) outside += pt.LeftDomain;
  EXPECT_EQ(outside, 4 * 3);  // the column at x = -0.5
}

TEST_F(VelOutFiles, GridDescriptorHoldsTheGridAfterThe2DRule) {
  SetUpFlow(2);
  // Four z nodes are asked for, but in 2D the descriptor must hold one, with the z limits 0 and 5
  // kept as given. That leaves 3 * 2 * 1 = 6 points.
  Generate(Grid(0, 2, 3, 0, 1, 2, 0, 5, 4));
  Capture([] { OutputVelocityField(1.5, 0); });
  EXPECT_EQ(ReadBytes(Out("vel_Cartesian.bin")),
            DescriptorBytes(Grid(0, 2, 3, 0, 1, 2, 0, 5, 1)).str());
  ExpectVelocityFile("vel.0.bin", 1.5);
}

TEST_F(VelOutFiles, ReadInPointsWriteCoordinatesAndVelocities2D) {
  SetUpFlow(2);
  // A 2D point file has two numbers per point, while the coordinates file has three, with z filled
  // in as 0. The third point, at x = 2.5, lies beyond the domain's end at 2.
  ReadPoints(1, "4\n0.3 0.7\n2 1\n2.5 0.5\n1.1 0.2\n");
  Capture([] { OutputVelocityField(2.0, 0); });
  EXPECT_EQ(ReadBytes(Out("vel_coordinates.bin")),
            Bytes().Int32(4).Doubles({0.3, 0.7, 0, 2, 1, 0, 2.5, 0.5, 0, 1.1, 0.2, 0}).str());
  EXPECT_FALSE(fs::exists(Out("vel_connectivity.bin")));
  ExpectVelocityFile("vel.0.bin", 2.0);
  EXPECT_EQ(VelOut_Mesh[2].LeftDomain, 1);
}

TEST_F(VelOutFiles, CellsOfAVtkFileGoToTheConnectivityFile) {
  SetUpFlow(3);
  // The coordinates are split over lines that do not match the points, so they must be read as a
  // stream of numbers. In CELLS 2 10, the 10 counts every integer that follows, 2 * (1 + 4); the
  // leading 4 of each cell is not copied to the output.
  ReadPoints(3, kVtkHeader +
                    "POINTS 4 float\n0 0 0 1 0 0\n0 1 0 0 0 1\n\nCELLS 2 10\n4 0 1 2 3\n4 3 2 1 "
                    "0\nCELL_TYPES 2\n10\n10\n");
  Capture([] { OutputVelocityField(1.0, 0); });
  EXPECT_EQ(ReadBytes(Out("vel_coordinates.bin")),
            Bytes().Int32(4).Doubles({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}).str());
  EXPECT_EQ(ReadBytes(Out("vel_connectivity.bin")), Bytes()
                                                        .Int32(2)
                                                        .Int32(0)
                                                        .Int32(1)
                                                        .Int32(2)
                                                        .Int32(3)
                                                        .Int32(3)
                                                        .Int32(2)
                                                        .Int32(1)
                                                        .Int32(0)
                                                        .str());
  ExpectVelocityFile("vel.0.bin", 1.0);
}

TEST_F(VelOutFiles, VtkPointsWithoutCellsWriteNoConnectivity) {
  SetUpFlow(3);
  // Format 2 needs no CELLS section; a file without one is an error under format 3, as the
  // no_cells_section row shows.
  ReadPoints(2, kVtkHeader + "POINTS 1 float\n0.5 0.5 0.5\n");
  Capture([] { OutputVelocityField(3.0, 0); });
  EXPECT_TRUE(fs::exists(Out("vel_coordinates.bin")));
  EXPECT_FALSE(fs::exists(Out("vel_connectivity.bin")));
  ExpectVelocityFile("vel.0.bin", 3.0);
}

// ---- Failures ------------------------------------------------------------------------------

// The files are written in this order at the first output; each row breaks
// one of them.
struct FailureCase {
  std::string name;
  int dims;
  int format;             // 0: generated grid
  std::string text;       // the point file
  std::string broken;     // output file made unwritable: "" none, else its name
  std::string brokenHow;  // "dir": a folder in its place; "full": a full disk
  std::string message;    // %s: the file's path; %i: the point file's path
  // Whether vel_coordinates.bin is left as a regular file after the exit, which tells failures
  // before it was written from those after.
  bool coordinatesWritten;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

// Complete as far as the points go. The rows append a CELLS section to it, or leave it out, so the
// run gets past the coordinates file before the cells fail.
const std::string kCells = kVtkHeader + "POINTS 2 float\n0 0 0\n1 1 1\n";

// In the full-disk rows with two points or two cells the message names the last one, index 1; with
// no points it names the count instead. A count of 1000000000 cells must end in the read error,
// while -2 gets the allocation error.
const FailureCase kFailures[] = {
    {"grid_file_not_created", 3, 0, "", "vel_Cartesian.bin", "dir", "Could not open file %s",
     false},
    {"grid_file_on_full_disk", 3, 0, "", "vel_Cartesian.bin", "full",
     "Could not write VelOut_CartMesh data to %s", false},
    {"coordinates_not_created", 3, 1, "1\n0 0 0\n", "vel_coordinates.bin", "dir",
     "Could not open file %s", false},
    {"coordinates_on_full_disk", 3, 1, "2\n0 0 0\n1 1 1\n", "vel_coordinates.bin", "full",
     "Could not completely write VelOut_Mesh[1].X data to %s", false},
    {"no_points_on_full_disk", 3, 1, "0\n", "vel_coordinates.bin", "full",
     "Could not write VelOut_NumPts to %s", false},
    {"cells_in_2d", 2, 3, kCells + "CELLS 1 5\n4 0 1 0 1\n", "", "",
     "The specified VelOut_InFileFormat is not currently supported for 2D analysis", true},
    {"no_cells_section", 3, 3, kCells, "", "", "Connectivity data not found in %i", true},
    // The section must start its line.
    {"indented_cells_line", 3, 3, kCells + " CELLS 1 5\n4 0 1 0 1\n", "", "",
     "Connectivity data not found in %i", true},
    {"cells_end_early", 3, 3, kCells + "CELLS 2 10\n4 0 1 0 1\n4 1 0\n", "", "",
     "Could not completely read connectivity data from %i", true},
    {"cell_count_missing", 3, 3, kCells + "CELLS\n", "", "",
     "Could not completely read connectivity data from %i", true},
    {"cell_count_negative", 3, 3, kCells + "CELLS -2 10\n", "", "",
     "Malloc failed for ConnectivityArray", true},
    {"cell_count_beyond_file", 3, 3, kCells + "CELLS 1000000000 5\n4 0 1 0 1\n", "", "",
     "Could not completely read connectivity data from %i", true},
    {"connectivity_not_created", 3, 3, kCells + "CELLS 1 5\n4 0 1 0 1\n", "vel_connectivity.bin",
     "dir", "Could not open %s", true},
    {"connectivity_on_full_disk", 3, 3, kCells + "CELLS 2 10\n4 0 1 0 1\n4 0 1 0 1\n",
     "vel_connectivity.bin", "full", "Could not write ConnectivityArray[1] to %s", true},
    {"output_not_created", 3, 0, "", "vel.0.bin", "dir", "Could not open file %s", false},
    {"output_on_full_disk", 3, 1, "1\n0 0 0\n", "vel.0.bin", "full",
     "Could not completely write interpolated velocity data to %s", true},
};

class VelOutFailures : public VelOutFiles, public testing::WithParamInterface<FailureCase> {};

TEST_P(VelOutFailures, StopWithTheFilesMessage) {
  const FailureCase& c = GetParam();
  SetUpFlow(c.dims);
  if (c.format == 0) {
    Generate(Grid(0, 1, 2, 0, 1, 2));
  } else {
    ReadPoints(c.format, c.text);
  }
  // A folder under the file's name makes the open itself fail. A link to /dev/full opens normally
  // and refuses the bytes when they are written out, which reaches the later error paths.
  if (c.brokenHow == "dir") fs::create_directory(Out(c.broken));
  if (c.brokenHow == "full") {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    fs::create_symlink("/dev/full", Out(c.broken));
  }
  std::string message = c.message;
  // Rows with an empty broken name have no %s in their message, so the bare folder path that Out
  // gives for them is not used.
  for (const auto& [key, path] : {std::pair<std::string, fs::path>{"%s", Out(c.broken)},
                                  std::pair<std::string, fs::path>{"%i", dir / "points.in"}}) {
    const size_t at = message.find(key);
    if (at != std::string::npos) message.replace(at, 2, path.string());
  }
  // The anchors demand that stderr holds this message and nothing else. The call runs in a child
  // process, but the files it writes stay on disk for the check below.
  EXPECT_EXIT(OutputVelocityField(1.0, 0), testing::ExitedWithCode(1),
              "^\nERROR:\n" + Literal(message) + "\n$");
  EXPECT_EQ(fs::exists(Out("vel_coordinates.bin")) && !fs::is_symlink(Out("vel_coordinates.bin")) &&
                !fs::is_directory(Out("vel_coordinates.bin")),
            c.coordinatesWritten);
}

INSTANTIATE_TEST_SUITE_P(Files, VelOutFailures, testing::ValuesIn(kFailures),
                         velout_test::RowName());

}  // namespace
