// Whole FTLE runs of tarnwell: what is printed, every file left in the data
// and output folders, and the fields in them.
#include <algorithm>
#include <filesystem>
#include <set>

#include "ftle/ftle_fixtures.h"

namespace {

using namespace ftle_fixtures;
namespace fs = std::filesystem;
using fixtures::Quad;

// The saddle u = (x, -y, 0) on [-1, 1]^2 (or ^3), three frames at t = 0,
// 0.5 and 1. Forward in time x stretches at rate 1; backward, y does.
Vec3 Saddle(Vec3 x) {
  // A particle follows x = x0 e^t, y = y0 e^-t, so the exact exponent is known: 1 per unit time.
  // The field is linear, hence linear interpolation on either mesh type reproduces it.
  return {x[0], -x[1], 0};
}

struct RunCase {
  const char* name;
  int dims;
  // 0 selects the Cartesian mesh, 1 the mesh of two triangles.
  int meshType;
  int dir;
  bool sameFolder;  // data and results in one folder
};
void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

// The unstructured rows are all 2D because WriteInputs builds triangles for that mesh type
// whatever the dimension.
const RunCase kRuns[] = {
    {"cartesian_2d_forward", 2, 0, 1, false},
    {"cartesian_2d_backward", 2, 0, -1, false},
    {"cartesian_3d_forward", 3, 0, 1, false},
    {"cartesian_3d_backward", 3, 0, -1, false},
    {"unstructured_2d_forward", 2, 1, 1, false},
    {"unstructured_2d_backward", 2, 1, -1, false},
    {"cartesian_2d_forward_one_folder", 2, 0, 1, true},
    {"unstructured_2d_backward_one_folder", 2, 1, -1, true},
};

// WriteInputs lays out the input files and returns the parameters, which a test may amend before
// Run writes them and starts the program. A test that wants one folder must set sameFolder before
// WriteInputs, because the output path goes into the parameters there.
class FTLERun : public testing::Test {
 protected:
  std::string DataDir() const { return (dir / "data").string() + "/"; }
  std::string OutDir() const { return (dir / (sameFolder ? "data" : "out")).string() + "/"; }

  // Velocity inputs for a run, and a parameter file with two slides 0.25
  // apart, each integrated for 0.5, on a grid along x from -1.2 to 1.2 in
  // steps of 0.3: the outer columns lie outside the domain.
  ParamFile WriteInputs(int dims, int meshType, int dir_) {
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "out");
    const fs::path data = dir / "data";
    const bool three = dims == 3;
    std::vector<Vec3> nodes;
    if (meshType == 0) {
      const CartMesh g =
          fixtures::Grid(-1, 1, 5, -1, 1, 5, three ? -1 : 0, three ? 1 : 0, three ? 5 : 1);
      fixtures::WriteCartesianDescriptor(data / "flow_Cartesian.bin", g);
      // Nodes are listed with x fastest, and the velocities written below follow the same order.
      for (int k = 0; k < g.ZRes; ++k)
        for (int j = 0; j < 5; ++j)
          for (int i = 0; i < 5; ++i)
            nodes.push_back({-1 + 0.5 * i, -1 + 0.5 * j, three ? -1 + 0.5 * k : 0});
    } else {
      nodes = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
      fixtures::WriteCoordinates(data / "flow_coordinates.bin", nodes);
      // The triangles share the diagonal from (-1, -1) to (1, 1). The fourth index is filler,
      // since a triangle has three nodes.
      fixtures::WriteConnectivity(data / "flow_connectivity.bin", {{0, 1, 2, 0}, {0, 2, 3, 0}});
      // -1 means no neighbour. The shared edge joins the first and third nodes of triangle 0 but
      // the first and second of triangle 1, so the neighbour sits in slot 0 for one and slot 1 for
      // the other.
      fixtures::WriteAdjacency(data / "flow_adjacency.bin", {{1, -1, -1, -1}, {-1, 0, -1, -1}});
    }
    std::vector<Vec3> u;
    for (const Vec3& x : nodes) u.push_back(Saddle(x));
    // The flow is steady, so the three frames differ in their time stamp alone.
    for (int f = 0; f < 3; ++f)
      fixtures::WriteVelocityFrame(data / ("flow_vel." + std::to_string(f) + ".bin"), 0.5 * f, u);

    ParamFile p(DataDir(), OutDir());
    p.Set("Dimensions", dims).Set("Data_MeshType", meshType);
    p.Set("Data_TRes", 3).Set("Data_TDelta", 0.5).Set("Data_TMin", 0);
    p.Set("Data_MeshBounds.XMin", -1).Set("Data_MeshBounds.XMax", 1);
    p.Set("Data_MeshBounds.YMin", -1).Set("Data_MeshBounds.YMax", 1);
    p.Set("Data_MeshBounds.ZMin", three ? -1 : 0).Set("Data_MeshBounds.ZMax", three ? 1 : 0);
    // Backward slides start at 1 and 0.75 and reach 0.5 and 0.25, forward ones run from 0 to 0.5
    // and from 0.25 to 0.75. Both stay within the data's time span of 0 to 1.
    p.Set("Output_TStart", dir_ > 0 ? 0.0 : 1.0).Set("Output_TRes", 2).Set("Output_TDelta", 0.25);
    p.Set("Int_Type", 1).Set("Int_TimeStep", 0.01).Set("Int_TimeDirection", dir_);
    p.Set("FTLE_Compute", 1).Set("FTLE_IntTLength", 0.5);
    p.Set("FTLE_CartMesh.XMin", -1.2).Set("FTLE_CartMesh.XMax", 1.2).Set("FTLE_CartMesh.XRes", 9);
    // Rows this close to the axis never leave: even stretched backward for 0.5, y = 0.3 only
    // reaches about 0.495.
    p.Set("FTLE_CartMesh.YMin", -0.3).Set("FTLE_CartMesh.YMax", 0.3).Set("FTLE_CartMesh.YRes", 3);
    p.Set("FTLE_CartMesh.ZMin", three ? -0.3 : 0).Set("FTLE_CartMesh.ZMax", three ? 0.3 : 0);
    // Two planes are the fewest a 3D grid may have along z.
    p.Set("FTLE_CartMesh.ZRes", three ? 2 : 1);
    return p;
  }

  fixtures::RunResult Run(const ParamFile& p) {
    // The parameter file lies beside the data and output folders, not in them, so it does not
    // appear in the listings the tests compare.
    p.Write(dir / "run.in");
    return fixtures::RunTarnwell({(dir / "run.in").string()}, dir.path());
  }

  std::set<std::string> Files(const std::string& folder) const {
    // A set removes the dependence on directory order, which is unspecified.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
  }

  TempDir dir;
  bool sameFolder = false;
};

class FTLERunTest : public FTLERun, public testing::WithParamInterface<RunCase> {};

// What a run prints from the parameter check to the end.
std::string ExpectedOut(const RunCase& c, const std::string& dataDir) {
  const bool fwd = c.dir > 0;
  const int points = c.dims == 3 ? 54 : 27;
  // Seven of the nine columns lie inside, each with three rows: 21 points, doubled by the two
  // planes in 3D.
  const int inside = c.dims == 3 ? 42 : 21;
  std::string out = "Checking parameters...\nOK!\n\nSetting derived parameters...\n";
  // Backward, the end time is 1 - 0.25 = 0.75 and the frames are visited from 2 down to 0.
  out += fwd ? "  Output_TEnd\t\t=\t      0.25\n  Data_FirstFrame\t=\t         0\n"
               "  Data_LastFrame\t=\t         2\n"
             : "  Output_TEnd\t\t=\t      0.75\n  Data_FirstFrame\t=\t         2\n"
               "  Data_LastFrame\t=\t         0\n";
  out += "OK!\nLoading mesh data...";
  if (c.meshType == 1)
    out +=
        "Loading coordinate data for 4 nodes...OK!\n"
        "Loading connectivity and adjacency data for 2 elements...OK!\n";
  out += "OK!\n\n  Allocating memory for velocity data...OK!\n";
  const auto load = [&](int f) {
    const std::string file = "flow_vel." + std::to_string(f) + ".bin";
    const std::string stamp = f == 0 ? "0" : f == 1 ? "0.5" : "1";
    // A Cartesian run prints the folder with the file name, an unstructured one the bare name.
    return "\nLoading velocity data from " + (c.meshType == 0 ? dataDir : std::string()) + file +
           " (time stamp = " + stamp + ")...OK!\n";
  };
  out += load(fwd ? 0 : 2);
  out += "\nGenerating FTLE mesh...\n";
  if (c.meshType == 1) {
    out += "  Using center element seed.\n";
    // Progress over the in-bounds points, counted against all points.
    for (int k = 1, threshold = 0; k <= inside; ++k)
      if (100 * k / points > threshold) {
        out += "  " + std::to_string(threshold) + "%";
        threshold += 10;
      }
  }
  out +=
      "  " + std::to_string(inside) + " of " + std::to_string(points) + " located in domain\nOK!\n";
  out += "\nInitialization time: # hr # min # s\n";
  const std::string n = " " + std::to_string(inside) + " points integrated.\n";
  // Columns x = +-0.9 leave in the first half unit of either slide.
  const std::string later =
      " " + std::to_string(inside - (c.dims == 3 ? 12 : 6)) + " points integrated.\n";
  if (fwd) {
    out += load(1) + "Data loaded in memory spans t = 0 to 0.5\n";
    out +=
        "Initiated FTLE output 0 at time 0\n"
        "Integrating FTLE grid initiated at 0 from 0 to 0.5...\n" +
        n + "Stopping FTLE output slide 0 and writing to output file.\n";
    // Slide 1 ends beyond the loaded interval, so it is integrated in two parts with frame 2
    // loaded in between. The first part still counts the columns that leave during it.
    out +=
        "Initiated FTLE output 1 at time 0.25\n"
        "Integrating FTLE grid initiated at 0.25 from 0.25 to 0.5...\n" +
        n;
    out += load(2) + "Data loaded in memory spans t = 0.5 to 1\n";
    out += "Integrating FTLE grid initiated at 0.25 from 0.5 to 0.75...\n" + later +
           "Stopping FTLE output slide 1 and writing to output file.\n";
  } else {
    out += load(1) + "Data loaded in memory spans t = 0.5 to 1\n";
    out +=
        "Initiated FTLE output 0 at time 1\n"
        "Integrating FTLE grid initiated at 1 from 1 to 0.5...\n" +
        n + "Stopping FTLE output slide 0 and writing to output file.\n";
    out +=
        "Initiated FTLE output 1 at time 0.75\n"
        "Integrating FTLE grid initiated at 0.75 from 0.75 to 0.5...\n" +
        n;
    out += load(0) + "Data loaded in memory spans t = 0 to 0.5\n";
    // The full count appears again because backward in time x shrinks and y stays below 0.5, so no
    // point leaves.
    out += "Integrating FTLE grid initiated at 0.75 from 0.5 to 0.25...\n" + n +
           "Stopping FTLE output slide 1 and writing to output file.\n";
  }
  // Timings vary between runs, so MaskTimes puts # in their place before the comparison.
  out += "\nCleaning memory\n\nSimulation complete!\nTotal run time: #\nProcessor time: #\n";
  return out;
}

TEST_P(FTLERunTest, WritesTheFieldsAndLeavesNoTemporaryFile) {
  const RunCase& c = GetParam();
  // This has to precede WriteInputs, which stores the output folder in the parameters.
  sameFolder = c.sameFolder;
  const fixtures::RunResult r = Run(WriteInputs(c.dims, c.meshType, c.dir));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fixtures::MaskTimes(r.out), ExpectedOut(c, DataDir()));
  // Warnings are looked for only from the last mention of VelOut_CartMesh.ZRes onwards; earlier
  // ones are let through. The name must occur, since substr throws when rfind finds nothing.
  EXPECT_EQ(r.err.substr(r.err.rfind("VelOut_CartMesh.ZRes")).find("Warning"), std::string::npos)
      << r.err;

  // Exactly the inputs and the grid file in the data folder, exactly the
  // results in the output folder.
  std::set<std::string> inputs = {"flow_vel.0.bin", "flow_vel.1.bin", "flow_vel.2.bin",
                                  "ftle_grid.bin"};
  if (c.meshType == 0) {
    inputs.insert("flow_Cartesian.bin");
  } else {
    inputs.insert({"flow_coordinates.bin", "flow_connectivity.bin", "flow_adjacency.bin"});
  }
  const std::set<std::string> results = {"ftle.info",  "ftle_Cartesian.bin", "ftle.0.bin",
                                         "ftle.1.bin", "ftle_noT.0.bin",     "ftle_noT.1.bin"};
  if (c.sameFolder) {
    // In a single folder the listing must be the union of both sets, so a leftover slide file
    // would still show up as an extra name.
    std::set<std::string> all = inputs;
    all.insert(results.begin(), results.end());
    EXPECT_EQ(Files(DataDir()), all);
  } else {
    EXPECT_EQ(Files(DataDir()), inputs);
    EXPECT_EQ(Files(OutDir()), results);
  }

  const bool three = c.dims == 3;
  const CartMesh g =
      fixtures::Grid(-1.2, 1.2, 9, -0.3, 0.3, 3, three ? -0.3 : 0, three ? 0.3 : 0, three ? 2 : 1);
  EXPECT_EQ(fixtures::ReadBytes(OutDir() + "ftle_Cartesian.bin"),
            fixtures::DescriptorBytes(g).str());
  // 26 characters cover the first line and the first three letters of the next.
  EXPECT_EQ(fixtures::ReadBytes(OutDir() + "ftle.info").substr(0, 26),
            "Int_Type\t\t=\t         1\nInt");

  // File N holds the slide that starts N-th in time.
  for (int file = 0; file < 2; ++file) {
    SCOPED_TRACE("file " + std::to_string(file));
    const std::vector<double> wT =
        fixtures::ReadDoubles(OutDir() + "ftle." + std::to_string(file) + ".bin");
    const std::vector<double> woT =
        fixtures::ReadDoubles(OutDir() + "ftle_noT." + std::to_string(file) + ".bin");
    const size_t points = three ? 54 : 27;
    ASSERT_EQ(wT.size(), 1 + points);
    ASSERT_EQ(woT.size(), 1 + points);
    // Backward, slide 1 starts earlier, at 0.75, and becomes file 0, while slide 0 with start 1
    // becomes file 1. The stamps are exact in binary and can be compared for equality.
    const double stamp = (c.dir > 0) ? 0.25 * file : 0.75 + 0.25 * file;
    EXPECT_EQ(wT[0], stamp);
    EXPECT_EQ(woT[0], stamp);
    for (size_t n = 0; n < points; ++n) {
      // x runs fastest, so the remainder gives the column: n = 13 is column 4, the centre. Folding
      // it at the middle treats both sides alike, so columns 1 and 7 both get distance 1.
      const int i = static_cast<int>(n % 9);
      const int fromEdge = std::min(i, 8 - i);
      SCOPED_TRACE("point " + std::to_string(n));
      if (fromEdge == 0) {
        EXPECT_EQ(wT[1 + n], -1);
        EXPECT_EQ(woT[1 + n], -1);
      } else if (fromEdge == 1) {
        // These columns border the outside points and were made final with value 0 when the grid
        // was generated, so integration does not change them.
        EXPECT_EQ(wT[1 + n], 0);
        EXPECT_EQ(woT[1 + n], 0);
      } else if (c.dir > 0) {
        // x stretches: the inner columns are evaluated at the end, the
        // ones at x = +-0.6 when their neighbours at +-0.9 leave.
        EXPECT_NEAR(wT[1 + n], 1, 1e-8);
        if (fromEdge == 2) {
          // Evaluation happens after about 0.105 time units, when the neighbour crosses the
          // boundary, so the unscaled value is about 0.105. Dividing by that elapsed time rather
          // than by 0.5 is what keeps the scaled value at 1.
          EXPECT_GT(woT[1 + n], 0.09);
          EXPECT_LT(woT[1 + n], 0.11);
        } else {
          // A rate of 1 over the full length of 0.5 gives 0.5.
          EXPECT_NEAR(woT[1 + n], 0.5, 1e-8);
        }
      } else {
        // Backward, y stretches, and in 3D z stays: nothing is near an
        // exit along y, yet x shrinks, so the +-0.9 columns stay inside.
        EXPECT_NEAR(wT[1 + n], 1, 1e-8);
        EXPECT_NEAR(woT[1 + n], 0.5, 1e-8);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, FTLERunTest, testing::ValuesIn(kRuns), RowName());

}  // namespace

namespace {

using namespace ftle_fixtures;
namespace fs = std::filesystem;

// The grid file counts among the inputs because a generating run writes it into the data folder.
const std::set<std::string> kCartesianInputs = {
    "flow_Cartesian.bin", "flow_vel.0.bin", "flow_vel.1.bin", "flow_vel.2.bin", "ftle_grid.bin"};

TEST_F(FTLERun, VariationExportsEachIntervalAndTheFinishRemovesTheSlide) {
  ParamFile p = WriteInputs(2, 0, 1);
  // One slide of length 1 crosses both loaded intervals, 0 to 0.5 and 0.5 to 1, and so yields two
  // exports.
  p.Set("Output_TRes", 1).Set("FTLE_IntTLength", 1).Set("FTLE_ComputeVariation", 1);
  const fixtures::RunResult r = Run(p);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Integrating FTLE grid initiated at 0 from 0 to 0.5...\n 21 points "
                       "integrated.\nExporting FTLE values at integration length 0.500000.\n"),
            std::string::npos)
      << r.out;
  // The text goes straight from the stop line to the cleaning, so nothing else is printed while
  // the slide is removed.
  EXPECT_NE(r.out.find("Stopping FTLE output slide 0 and writing to output file.\n\nCleaning"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Files(DataDir()), kCartesianInputs);
  EXPECT_EQ(Files(OutDir()),
            (std::set<std::string>{"ftle.info", "ftle_Cartesian.bin", "ftle.0.bin", "ftle.1.bin",
                                   "ftle_noT.0.bin", "ftle_noT.1.bin"}));
  // Both stamped with the slide's start; the centre point tells the length.
  const std::vector<double> first = fixtures::ReadDoubles(OutDir() + "ftle_noT.0.bin");
  const std::vector<double> last = fixtures::ReadDoubles(OutDir() + "ftle_noT.1.bin");
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(last[0], 0);
  // Index 14 is the centre: the stamp, four columns and one row of nine. Its neighbours at x =
  // +-0.3 reach only about 0.82 by time 1, so the value is not fixed early and grows from 0.5 to
  // 1.
  EXPECT_NEAR(first[1 + 4 + 9], 0.5, 1e-8);
  EXPECT_NEAR(last[1 + 4 + 9], 1, 1e-8);
}

TEST_F(FTLERun, GridFileOfOneRunIsReadBackByTheNext) {
  // The triangle mesh is used so that the saved records also have to carry usable element indices.
  ParamFile p = WriteInputs(2, 1, 1);
  ASSERT_EQ(Run(p).status, 0);
  const std::string withT = fixtures::ReadBytes(OutDir() + "ftle.1.bin");
  const std::string withoutT = fixtures::ReadBytes(OutDir() + "ftle_noT.0.bin");
  const std::string grid = fixtures::ReadBytes(DataDir() + "ftle_grid.bin");
  // With the output folder emptied, the files compared below can only come from the second run.
  for (const auto& e : fs::directory_iterator(OutDir())) fs::remove(e.path());

  p.Set("FTLE_GenerateMesh", 0);
  const fixtures::RunResult r = Run(p);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(time stamp = 0)...OK!\n\nLoading FTLE array data...OK!\n\n"
                       "Initialization time"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(fixtures::ReadBytes(OutDir() + "ftle.1.bin"), withT);
  EXPECT_EQ(fixtures::ReadBytes(OutDir() + "ftle_noT.0.bin"), withoutT);
  // Loading must leave the grid file as it was, byte for byte.
  EXPECT_EQ(fixtures::ReadBytes(DataDir() + "ftle_grid.bin"), grid);
}

TEST_F(FTLERun, MissingGridFileStopsWithItsOwnLine) {
  ParamFile p = WriteInputs(2, 0, 1);
  p.Set("FTLE_GenerateMesh", 0);
  const fixtures::RunResult r = Run(p);
  EXPECT_EQ(r.status, 1);
  const std::string line = "Error: Could not open file " + DataDir() +
                           "ftle_grid.bin (file must be generated by tarnwell with "
                           "FTLE_GenerateMesh = 0)\n";
  ASSERT_GE(r.err.size(), line.size());
  // Only the end of standard error is compared, because other text may come before the message.
  EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line);
  EXPECT_EQ(r.err.find("ERROR:"), std::string::npos);
  const std::string phase = "\nLoading FTLE array data...";
  ASSERT_GE(r.out.size(), phase.size());
  // The output stops right after the phase name, with no OK! behind it.
  EXPECT_EQ(r.out.substr(r.out.size() - phase.size()), phase);
}

TEST_F(FTLERun, PointsTheMeshDoesNotCoverAreOutside) {
  // One triangle, the half of the square below the diagonal y = x.
  ParamFile p = WriteInputs(2, 1, 1);
  // The overwritten files keep the four nodes and their velocities but leave only the triangle
  // (-1, -1), (1, -1), (1, 1), which has no neighbours.
  fixtures::WriteConnectivity(dir / "data" / "flow_connectivity.bin", {{0, 1, 2, 0}});
  fixtures::WriteAdjacency(dir / "data" / "flow_adjacency.bin", {{-1, -1, -1, -1}});
  const fixtures::RunResult r = Run(p);
  ASSERT_EQ(r.status, 0) << r.err;
  // Inside are the points with y <= x in columns 1 to 7: five in the row y = -0.3, four at y = 0
  // and three at y = 0.3.
  EXPECT_NE(r.out.find("  12 of 27 located in domain\nOK!\n"), std::string::npos) << r.out;
  const std::vector<double> wT = fixtures::ReadDoubles(OutDir() + "ftle.0.bin");
  ASSERT_EQ(wT.size(), 28u);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 9; ++i) {
      const double x = -1.2 + 0.3 * i, y = -0.3 + 0.3 * j;
      // Grid points on the diagonal belong to the triangle, and the margin of 1e-9 keeps rounding
      // in x and y from moving them across it.
      const bool outside = i == 0 || i == 8 || y > x + 1e-9;
      EXPECT_EQ(wT[static_cast<size_t>(1 + i + 9 * j)] == -1, outside) << i << " " << j;
    }
}

// With one folder for everything, the slide file of a variation run must
// not be confused with the first exported field when the run finishes.
TEST_F(FTLERun, VariationInOneFolderKeepsTheFirstField) {
  sameFolder = true;
  ParamFile p = WriteInputs(2, 0, 1);
  p.Set("Output_TRes", 1).Set("FTLE_IntTLength", 1).Set("FTLE_ComputeVariation", 1);
  const fixtures::RunResult r = Run(p);
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> all = kCartesianInputs;
  all.insert({"ftle.info", "ftle_Cartesian.bin", "ftle.0.bin", "ftle.1.bin", "ftle_noT.0.bin",
              "ftle_noT.1.bin"});
  // Comparing the full listing catches both mistakes: a slide file left behind and a field deleted
  // in its place.
  EXPECT_EQ(Files(DataDir()), all);
  // The value 0.5 shows that file 0 still holds the export at half the length; the second export
  // would give 1.
  EXPECT_NEAR(fixtures::ReadDoubles(OutDir() + "ftle_noT.0.bin")[1 + 4 + 9], 0.5, 1e-8);
}

}  // namespace
