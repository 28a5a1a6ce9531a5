// Whole runs of tarnwell with velocity output alone: every file in the output
// folder and everything printed on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "velout_fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Grid;
using fixtures::ParamFile;
using fixtures::Quad;
using fixtures::ReadBytes;
using fixtures::ReadDoubles;
using fixtures::RunTarnwell;
using fixtures::TempDir;
using fixtures::Vec3;
using fixtures::WriteText;
using velout_test::LinearFlow;

// The velocity data: frames at t = 0, 1, 2 of the linear flow on the unit
// square or cube, either on a 3-node-per-axis grid or on two triangles (2D)
// or two tetrahedra (3D). The second tetrahedron leaves the corners (1, 0, 1)
// and the like of the cube uncovered: points there are in bounds but in no
// element.
const std::vector<Vec3> kSquareNodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
// A triangle uses the first three node indices; the fourth entry only fills up the Quad.
const std::vector<Quad> kSquareElements = {{0, 1, 2, 0}, {0, 2, 3, 0}};
// -1 marks a side without a neighbour. The triangles share the edge between nodes 0 and 2. It lies
// opposite local node 1 of the first triangle, whose slot 0 names the second, and opposite local
// node 2 of the second, whose slot 1 names the first.
const std::vector<Quad> kSquareNeighbours = {{1, -1, -1, -1}, {-1, 0, -1, -1}};
const std::vector<Vec3> kTetNodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
const std::vector<Quad> kTetElements = {{0, 1, 2, 3}, {4, 1, 2, 3}};
// The shared face holds nodes 1, 2 and 3, opposite local node 0 in both elements, and slot 3 names
// the neighbour across it.
const std::vector<Quad> kTetNeighbours = {{-1, -1, -1, 1}, {-1, -1, -1, 0}};

// Whether the unstructured 3D mesh covers a point: the corner tetrahedron
// x + y + z <= 1, or the one with the apex (1, 1, 1) across its slanted face.
bool InTets(const Vec3& p) {
  const double e = 1e-10;
  if (p[0] >= -e && p[1] >= -e && p[2] >= -e && p[0] + p[1] + p[2] <= 1 + e) return true;
  // Here a is the weight of the apex (1, 1, 1) in barycentric coordinates; the other three weights
  // are p[d] - a, and none may be negative. For (0.6, 0.6, 0.6) a is 0.4 and the rest are 0.2, so
  // it is inside. For (1, 0, 1) a is 0.5 and the y weight is -0.5, so it is outside.
  const double a = (p[0] + p[1] + p[2] - 1) / 2;
  return a >= -e && p[0] - a >= -e && p[1] - a >= -e && p[2] - a >= -e;
}

struct RunCase {
  std::string name;
  int dims;
  // 0 for the Cartesian grid, 1 for the triangles or tetrahedra. The direction below is 1 for
  // forward and -1 for backward runs.
  int meshType;
  int direction;
  int generate;
  CartMesh grid;  // output grid, when generated
  // 1 is a plain list, 2 a VTK file read for its points, 3 a VTK file whose cells are carried over
  // into a connectivity file as well.
  int format;
  std::string points;         // point file, when read
  std::string setupOut;       // what the output-point set-up prints
  std::string warnings = {};  // standard error after the parameter echo
  std::string beside = {};    // "ftle" or "tracers": the analysis run alongside
};
void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kVtkHeader =
    "# vtk DataFile Version 3.0\noutput points\nASCII\nDATASET UNSTRUCTURED_GRID\n";

// The located counts follow from the geometry. In cartesian_2d_grid the x step is 0.25, so the 3
// points at x = -0.25 are outside and 15 of 18 remain. In unstructured_3d_grid the corner
// tetrahedron covers 10 of the 27 points and the other adds (0.5, 0.5, 0.5), (1, 1, 1) and the
// three like (1, 0.5, 0.5), which makes 15.
const RunCase kRuns[] = {
    {"cartesian_2d_grid", 2, 0, 1, 1, Grid(-0.25, 1, 6, 0, 1, 3, 0, 0, 3), 1, "",
     "\nGenerating velocity output mesh...\n  15 of 18 located in domain\nOK!\n",
     "Warning: VelOut_CartMesh.ZRes being set to 1 since velocity data is 2D\n"},
    {"cartesian_3d_grid_backward", 3, 0, -1, 1, Grid(0, 1.5, 4, 0.2, 0.8, 2, 0, 1, 3), 1, "",
     "\nGenerating velocity output mesh...\n  18 of 24 located in domain\nOK!\n"},
    {"cartesian_2d_list",
     2,
     0,
     1,
     0,
     {},
     1,
     "3\n0.1 0.9\n1 1\n1.5 0.5\n",
     "\nReading and initializing data for 3 velocity interpolation nodes...  2 of 3 located in "
     "domain\n"},
    {"cartesian_3d_vtk",
     3,
     0,
     1,
     0,
     {},
     2,
     kVtkHeader + "POINTS 2 float\n0.3 0.6 0.9 0 0 -1\n",
     "\nReading and initializing data for 2 velocity interpolation nodes...  1 of 2 located in "
     "domain\n"},
    {"unstructured_2d_grid", 2, 1, 1, 1, Grid(0, 1.5, 4, 0, 1, 3), 1, "",
     "\nGenerating velocity output mesh...\n  Using center element seed.\n  9 of 12 located in "
     "domain\nOK!\n"},
    {"unstructured_2d_list_backward",
     2,
     1,
     -1,
     0,
     {},
     1,
     "3\n0.75 0.25\n0.25 0.75\n2 2\n",
     "\nReading and initializing data for 3 velocity interpolation nodes...  2 of 3 located in "
     "domain\n"},
    {"unstructured_3d_grid", 3, 1, 1, 1, Grid(0, 1, 3, 0, 1, 3, 0, 1, 3), 1, "",
     "\nGenerating velocity output mesh...\n  Using center element seed.\n  15 of 27 located in "
     "domain\nOK!\n"},
    {"unstructured_3d_vtk_cells",
     3,
     1,
     1,
     0,
     {},
     3,
     kVtkHeader +
         "POINTS 4 float\n0.1 0.1 0.1\n0.6 0.6 0.6\n1 0 1\n0.2 0.2 0.5\nCELLS 1 5\n4 0 1 3 "
         "2\nCELL_TYPES 1\n10\n",
     "\nReading and initializing data for 4 velocity interpolation nodes...  3 of 4 located in "
     "domain\n"},
    // Beside another analysis the output comes first in every pass and the
    // files are the same.
    {"beside_ftle", 2, 0, 1, 1, Grid(0, 1, 3, 0, 1, 2), 1, "",
     "\nGenerating velocity output mesh...\n  6 of 6 located in domain\nOK!\n", "", "ftle"},
    {"beside_tracers",
     3,
     1,
     1,
     0,
     {},
     1,
     "2\n0.2 0.2 0.2\n1 0 1\n",
     "\nReading and initializing data for 2 velocity interpolation nodes...  1 of 2 located in "
     "domain\n",
     "",
     "tracers"},
};

class VelOutRun : public testing::TestWithParam<RunCase> {
 protected:
  // Results get a folder of their own, so listing it later shows no input files.
  void SetUp() override { fs::create_directory(dir / "out"); }

  // Writes the mesh and the three frames, the point file and the parameter
  // file of the case.
  void WriteInputs() {
    const RunCase& c = GetParam();
    std::vector<Vec3> nodes;
    if (c.meshType == 0) {
      const CartMesh g = c.dims == 2 ? Grid(0, 1, 3, 0, 1, 3) : Grid(0, 1, 3, 0, 1, 3, 0, 1, 3);
      fixtures::WriteCartesianDescriptor(dir / "flow_Cartesian.bin", g);
      // Nodes are listed with x running fastest, then y, then z, and the velocity frames below
      // follow this same order. Changing one without the other would give nodes the wrong
      // velocities.
      for (int k = 0; k < g.ZRes; ++k)
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i) nodes.push_back({0.5 * i, 0.5 * j, 0.5 * k});
    } else {
      nodes = c.dims == 2 ? kSquareNodes : kTetNodes;
      fixtures::WriteCoordinates(dir / "flow_coordinates.bin", nodes);
      fixtures::WriteConnectivity(dir / "flow_connectivity.bin",
                                  c.dims == 2 ? kSquareElements : kTetElements);
      fixtures::WriteAdjacency(dir / "flow_adjacency.bin",
                               c.dims == 2 ? kSquareNeighbours : kTetNeighbours);
    }
    for (int f = 0; f < 3; ++f) {
      std::vector<Vec3> uvw;
      for (const Vec3& n : nodes) uvw.push_back(LinearFlow(n[0], n[1], n[2], f));
      // The stamp 10 + f differs from the flow time f. The log must show the stamp, while the
      // output values must follow the flow time.
      fixtures::WriteVelocityFrame(dir / ("flow_vel." + std::to_string(f) + ".bin"), 10.0 + f, uvw);
    }
    if (!c.generate) WriteText(dir / "points.in", c.points);

    ParamFile p(dir.slash(), (dir / "out").string());
    p.Set("Dimensions", c.dims).Set("Data_MeshType", c.meshType).Set("Data_TRes", 3);
    if (c.dims == 3) p.Set("Data_MeshBounds.ZMax", 1);
    p.Set("Int_TimeDirection", c.direction);
    // Five outputs 0.5 apart span the whole data range from either end: 0 to 2 forward, 2 to 0
    // backward.
    p.Set("Output_TStart", c.direction > 0 ? 0.0 : 2.0)
        .Set("Output_TRes", 5)
        .Set("Output_TDelta", 0.5);
    p.Set("VelOut_Compute", 1).Set("VelOut_GenerateMesh", c.generate);
    p.Set("VelOut_InFile", "points.in").Set("VelOut_InFileFormat", c.format);
    p.Set("VelOut_CartMesh.XMin", c.grid.XMin).Set("VelOut_CartMesh.XMax", c.grid.XMax);
    p.Set("VelOut_CartMesh.YMin", c.grid.YMin).Set("VelOut_CartMesh.YMax", c.grid.YMax);
    p.Set("VelOut_CartMesh.ZMin", c.grid.ZMin).Set("VelOut_CartMesh.ZMax", c.grid.ZMax);
    p.Set("VelOut_CartMesh.XRes", c.grid.XRes).Set("VelOut_CartMesh.YRes", c.grid.YRes);
    p.Set("VelOut_CartMesh.ZRes", c.grid.ZRes);
    if (c.beside == "ftle") p.Set("FTLE_Compute", 1).Set("FTLE_IntTLength", 0.5);
    if (c.beside == "tracers") p.Set("Trace_Compute", 1);
    p.Write(dir / "run.in");
  }

  // The output points as the run must place them.
  std::vector<Vec3> ExpectedPoints() const {
    const RunCase& c = GetParam();
    std::vector<Vec3> pts;
    if (c.generate) {
      const CartMesh& g = c.grid;
      // Mirrors the 2D rule of the program: one layer is left and it stays at ZMin.
      const int zres = c.dims == 2 ? 1 : g.ZRes;
      // An axis with one node gets step 0, which avoids dividing by n - 1 = 0 and puts the node at
      // the lower bound.
      const auto step = [](double lo, double hi, int n) {
        return n == 1 ? 0.0 : (hi - lo) / (n - 1);
      };
      for (int k = 0; k < zres; ++k)
        for (int j = 0; j < g.YRes; ++j)
          for (int i = 0; i < g.XRes; ++i)
            pts.push_back({g.XMin + i * step(g.XMin, g.XMax, g.XRes),
                           g.YMin + j * step(g.YMin, g.YMax, g.YRes),
                           g.ZMin + k * step(g.ZMin, g.ZMax, zres)});
      return pts;
    }
    // The few point files of the table, parsed the simple way.
    std::string text = c.points;
    if (c.format != 1) {
      // The search is case-sensitive, so it passes over the lower-case "points" in the header's
      // title and stops at the keyword. The next two steps drop the rest of that line and anything
      // from CELLS on; without cells the find gives npos and substr keeps the whole text.
      text = text.substr(text.find("POINTS"));
      text = text.substr(text.find('\n') + 1);
      text = text.substr(0, text.find("CELLS"));
    } else {
      // Drops the count, which must therefore stand alone on the first line of a list in this
      // table.
      text = text.substr(text.find('\n') + 1);
    }
    std::vector<double> v;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t used = 0;
      // Stops at the newline after the last number. Without this, pos would become npos and the
      // substr below would throw.
      if (text.find_first_not_of(" \n", pos) == std::string::npos) break;
      pos = text.find_first_not_of(" \n", pos);
      v.push_back(std::stod(text.substr(pos), &used));
      pos += used;
    }
    // A 2D list has two numbers per point and z is set to 0; VTK points have three in any
    // dimension.
    const size_t per = (c.format == 1) ? static_cast<size_t>(c.dims) : 3;
    for (size_t i = 0; i + per <= v.size(); i += per)
      pts.push_back({v[i], v[i + 1], per == 3 ? v[i + 2] : 0.0});
    return pts;
  }

  bool Covered(const Vec3& p) const {
    const RunCase& c = GetParam();
    const double e = 1e-10;
    for (int d = 0; d < c.dims; ++d) {
      if (p[d] < -e || p[d] > 1 + e) return false;
    }
    // A 2D domain has no thickness, so a point counts only at z = 0 within the tolerance.
    if (c.dims == 2 && (p[2] < -e || p[2] > e)) return false;
    // The two triangles fill the square, so the bounds decide alone in 2D as they do on a
    // Cartesian grid. Only the tetrahedra leave gaps inside the bounds.
    return c.dims == 2 || c.meshType == 0 || InTets(p);
  }

  Vec3 Flow(const Vec3& p, double t) const {
    const RunCase& c = GetParam();
    // A point outside the data keeps its place in the output with zero velocity, so each file has
    // a record for it.
    if (!Covered(p)) return {0, 0, 0};
    Vec3 u = LinearFlow(p[0], p[1], c.dims == 3 ? p[2] : 0.0, t);
    // On a Cartesian grid the third component survives in 2D: at (0.5, 0.5) and t = 0 it is 0.5
    // there, but 0 on triangles.
    if (c.dims == 2 && c.meshType == 1) u[2] = 0;  // triangles carry no w
    return u;
  }

  std::string ExpectedOut() const {
    const RunCase& c = GetParam();
    const bool fwd = c.direction > 0;
    std::string out = "Checking parameters...\nOK!\n\nSetting derived parameters...\n";
    out += fwd ? "  Output_TEnd\t\t=\t         2\n  Data_FirstFrame\t=\t         0\n"
                 "  Data_LastFrame\t=\t         2\n"
               : "  Output_TEnd\t\t=\t         0\n  Data_FirstFrame\t=\t         2\n"
                 "  Data_LastFrame\t=\t         0\n";
    out += "OK!\nLoading mesh data...";
    if (c.meshType == 1) {
      out += c.dims == 2 ? "Loading coordinate data for 4 nodes...OK!\n"
                         : "Loading coordinate data for 5 nodes...OK!\n";
      out += "Loading connectivity and adjacency data for 2 elements...OK!\n";
    }
    out += "OK!\n\n  Allocating memory for velocity data...OK!\n";
    // The message names the full path for Cartesian data and the bare file name for unstructured
    // data.
    const auto load = [&](int f) {
      const std::string stamp = std::to_string(10 + f);
      if (c.meshType == 0)
        return "\nLoading velocity data from " + dir.slash() + "flow_vel." + std::to_string(f) +
               ".bin (time stamp = " + stamp + ")...OK!\n";
      return "\nLoading velocity data from flow_vel." + std::to_string(f) +
             ".bin (time stamp = " + stamp + ")...OK!\n";
    };
    // Index k stands for time 0.5 k, so backward runs go through the indices downwards.
    const char* const stamps[] = {"0.000000", "0.500000", "1.000000", "1.500000", "2.000000"};
    // The first frame is loaded before the output points are set up; the second follows only after
    // the initialization time is printed.
    out += load(fwd ? 0 : 2);
    out += c.setupOut;
    out += "\nInitialization time: # hr # min # s\n";
    if (fwd) {
      out += load(1) + "Data loaded in memory spans t = 0 to 1\n";
      // The output at t = 1 lies on the border of both data intervals. It is written with the
      // first interval loaded and must not appear again with the second, in either direction.
      for (int k : {0, 1, 2})
        out += std::string("Outputting velocity field at time ") + stamps[k] + "...OK!\n";
      out += load(2) + "Data loaded in memory spans t = 1 to 2\n";
      for (int k : {3, 4})
        out += std::string("Outputting velocity field at time ") + stamps[k] + "...OK!\n";
    } else {
      out += load(1) + "Data loaded in memory spans t = 1 to 2\n";
      for (int k : {4, 3, 2})
        out += std::string("Outputting velocity field at time ") + stamps[k] + "...OK!\n";
      out += load(0) + "Data loaded in memory spans t = 0 to 1\n";
      for (int k : {1, 0})
        out += std::string("Outputting velocity field at time ") + stamps[k] + "...OK!\n";
    }
    out += "\nCleaning memory\n\nSimulation complete!\nTotal run time: #\nProcessor time: #\n";
    return out;
  }

  TempDir dir;
};

TEST_P(VelOutRun, WritesEveryOutputTimeOnce) {
  const RunCase& c = GetParam();
  WriteInputs();
  const fixtures::RunResult r = RunTarnwell({(dir / "run.in").string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Another analysis adds lines of its own to the log, so only a run on its own is compared as a
  // whole; the others are searched for the blocks that must appear unbroken.
  if (c.beside.empty()) {
    EXPECT_EQ(fixtures::MaskTimes(r.out), ExpectedOut());
    // Finds the echo of this parameter, then the blank line after it; what follows are the
    // warnings. The 2D warning contains the same name, but it comes later and find returns the
    // first match.
    const size_t echoEnd = r.err.find("VelOut_CartMesh.ZRes");
    ASSERT_NE(echoEnd, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.find("\n\n", echoEnd) + 2), c.warnings);
  } else {
    EXPECT_NE(r.out.find(c.setupOut), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Data loaded in memory spans t = 0 to 1\n"
                         "Outputting velocity field at time 0.000000...OK!\n"
                         "Outputting velocity field at time 0.500000...OK!\n"
                         "Outputting velocity field at time 1.000000...OK!\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Data loaded in memory spans t = 1 to 2\n"
                         "Outputting velocity field at time 1.500000...OK!\n"
                         "Outputting velocity field at time 2.000000...OK!\n"),
              std::string::npos)
        << r.out;
  }

  // Exactly the files of velocity output; alone, nothing else.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "out")) {
    const std::string name = e.path().filename();
    // A match at position 0 means the name starts with "vel", so files of the analysis alongside
    // stay out of the comparison.
    if (name.rfind("vel", 0) == 0) names.insert(name);
  }
  std::set<std::string> want = {"vel.0.bin", "vel.1.bin", "vel.2.bin", "vel.3.bin", "vel.4.bin"};
  if (c.generate) {
    want.insert("vel_Cartesian.bin");
  } else {
    want.insert("vel_coordinates.bin");
    if (c.format == 3) want.insert("vel_connectivity.bin");
  }
  EXPECT_EQ(names, want);

  const std::vector<Vec3> pts = ExpectedPoints();
  if (c.generate) {
    CartMesh g = c.grid;
    // The descriptor must describe the grid as it was used, so it holds one z layer in 2D even
    // where the case asked for 3.
    if (c.dims == 2) g.ZRes = 1;
    EXPECT_EQ(ReadBytes(dir / "out" / "vel_Cartesian.bin"), fixtures::DescriptorBytes(g).str());
  } else {
    Bytes b;
    // The file is the point count followed by three doubles per point. Points outside the domain
    // are included, and z is stored in 2D as well.
    b.Int32(static_cast<int32_t>(pts.size()));
    for (const Vec3& p : pts) b.Doubles({p[0], p[1], p[2]});
    EXPECT_EQ(ReadBytes(dir / "out" / "vel_coordinates.bin"), b.str());
  }
  if (c.format == 3) {
    // The cell line "4 0 1 3 2" becomes a cell count of 1 and the four node indices in their given
    // order; the leading 4 is not stored.
    EXPECT_EQ(ReadBytes(dir / "out" / "vel_connectivity.bin"),
              Bytes().Int32(1).Int32(0).Int32(1).Int32(3).Int32(2).str());
  }

  // The converter reads the results back: on the grid, or on the points with
  // their cells.
  if (c.generate || c.format == 3) {
    // Has to come after the folder listing above, because the converter writes files such as
    // vel.4.vtk there, which would upset the comparison of names.
    const fixtures::RunResult k = fixtures::RunKelvane(
        {c.generate ? "6" : "2", std::to_string(c.dims), "vel", "0", "4", "1", "vel"}, dir / "out");
    EXPECT_EQ(k.status, 0) << k.err;
    EXPECT_NE(
        ReadBytes(dir / "out" / "vel.4.vtk")
            .find("\nPOINT_DATA " + std::to_string(pts.size()) + "\nVECTORS vector_field float\n"),
        std::string::npos);
  }

  // Output k stands for t = 0.5 k forward and 2 - 0.5 k backward.
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE("output " + std::to_string(k));
    const double t = c.direction > 0 ? 0.5 * k : 2.0 - 0.5 * k;
    const std::vector<double> v = ReadDoubles(dir / "out" / ("vel." + std::to_string(k) + ".bin"));
    // One time value and then three components per point. This must hold before the loop below
    // indexes v.
    ASSERT_EQ(v.size(), 1 + 3 * pts.size());
    // Exact comparison works because multiples of 0.5 have no rounding error in binary.
    EXPECT_EQ(v[0], t);
    for (size_t p = 0; p < pts.size(); ++p) {
      const Vec3 want3 = Flow(pts[p], t);
      for (int d = 0; d < 3; ++d)
        EXPECT_NEAR(v[1 + 3 * p + d], want3[d], 1e-12) << "point " << p << " component " << d;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, VelOutRun, testing::ValuesIn(kRuns), velout_test::RowName());

}  // namespace
