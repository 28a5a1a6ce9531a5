// A real solver's output: OpenFOAM's icoFoam runs its lid-driven cavity
// tutorial (a second), the case is imported straight from its folder, and
// tarnwell runs an FTLE field and tracers on it.
#include <cstdlib>

#include "import_fixtures.h"

namespace {

namespace fs = std::filesystem;

const char* const kTutorial =
    "/usr/share/doc/openfoam-examples/examples/incompressible/icoFoam/cavity/cavity";
// Used twice: SetUp looks here for etc/controlDict before running anything, and then exports the
// folder as WM_PROJECT_DIR.
const char* const kProject = "/usr/share/openfoam";

// GoogleTest builds a new fixture for each test, so each one meshes and solves its own copy of the
// case and can't see what another test left in the folder.
class Cavity : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/icoFoam") || !fs::exists("/usr/bin/blockMesh") ||
        !fs::exists(kTutorial) || !fs::exists(fs::path(kProject) / "etc" / "controlDict"))
      GTEST_SKIP() << "OpenFOAM is not installed (Debian's openfoam and openfoam-examples "
                      "packages, which tools/install-deps.sh installs)";
    // The solvers find their own settings through the project folder.
    setenv("WM_PROJECT_DIR", kProject, 1);
    // The solvers write the mesh and the time folders into the case itself, so they work on a copy
    // and leave the installed tutorial as it is.
    fs::copy(kTutorial, dir_ / "cavity", fs::copy_options::recursive);
    // Copied files keep the permissions of their originals, which may be read-only; without the
    // added write bit the solvers could not replace them.
    for (fs::path p : fs::recursive_directory_iterator(dir_ / "cavity"))
      fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
    // The order matters: blockMesh writes the mesh that icoFoam then solves on. On failure only
    // the last 2000 characters of the output are shown, the end being where a solver reports its
    // error.
    for (const char* solver : {"/usr/bin/blockMesh", "/usr/bin/icoFoam"}) {
      const fixtures::RunResult r = fixtures::Run(solver, {}, dir_ / "cavity");
      ASSERT_EQ(r.status, 0) << solver << "\n"
                             << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    }
    ASSERT_TRUE(fs::exists(dir_ / "cavity" / "0.5" / "U"));
  }
  fixtures::TempDir dir_;
};

TEST_F(Cavity, ImportsFromTheCaseFolderAndRunsFtleAndTracers) {
  const fs::path set = dir_ / "set";
  const fixtures::RunResult r = imp::Import({(dir_ / "cavity").string(), set.string()});
  EXPECT_NE(r.err.find("Frame 6 of 6"), std::string::npos) << r.err;
  const std::string report = fixtures::ReadBytes(set / "import.txt");
  // The counts follow from a layer of 20 x 20 cells: 400 hexahedra give 2 * 400 = 800 triangles on
  // 21 * 21 = 441 nodes, and the outline has 4 * 20 = 80 edges.
  for (const char* line :
       {"(OpenFOAM case)", "Frames in the source: 6, t = 0 to 0.5", "Velocity: U (point data)",
        "Source mesh: 400 cells (Hexahedron 400)", "Mesh: 800 triangles on 441 nodes (2D)",
        "Walls: every boundary face: 80 edges, 80 nodes",
        "Frames written: 6, t = 0 to 0.5 every 0.1"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  const meshkit::Mesh mesh = imp::ReadMesh(set, 2);
  imp::ExpectValidMesh(mesh);

  // The lid (y = 0.1) moves at u = 1; the solver's values reach its nodes.
  const auto [stamp, v] = imp::ReadFrame(set / "flow_vel.3.bin");
  EXPECT_NEAR(stamp, 0.3, 1e-12);
  ASSERT_EQ(v.size(), mesh.nodes.size());
  int lid = 0;
  for (size_t n = 0; n < v.size(); ++n) {
    const imp::Vec3& x = mesh.nodes[n];
    EXPECT_EQ(v[n][2], 0.0);  // 2D: no flow across the plane
    // The two corners are left out because they also belong to the side walls. Of the 21 nodes
    // along the lid that leaves the 19 counted below.
    if (std::fabs(x[1] - 0.1) < 1e-6 && x[0] > 1e-6 && x[0] < 0.1 - 1e-6) {
      ++lid;
      EXPECT_NEAR(v[n][0], 1, 1e-6) << "node " << n;
    }
  }
  EXPECT_EQ(lid, 19);

  imp::Tarnwell(set / "run.in");
  const std::vector<double> ftle = fixtures::ReadDoubles(set / "results" / "ftle.0.bin");
  // One value stands ahead of the 201 x 201 values of the field.
  EXPECT_EQ(ftle.size(), 1u + 201u * 201u);

  // Six outputs 0.1 apart span 5 * 0.1 = 0.5, the integration length given here.
  const fs::path tracers = imp::Rewrite(set / "run.in", "tracers.in",
                                        {{"FTLE_Compute", "0"},
                                         {"Trace_Compute", "1"},
                                         {"Output_TRes", "6"},
                                         {"Output_TDelta", "0.1"},
                                         {"Trace_IntTLength", "0.5"}});
  imp::Tarnwell(tracers);
  for (int n = 0; n < 6; ++n)
    EXPECT_TRUE(fs::exists(set / "results" / ("tracers." + std::to_string(n) + ".bin"))) << n;
}

// The moving lid alone as the wall: its twenty edges, and inward normals
// that point down into the cavity.
TEST_F(Cavity, WallPatchByName) {
  const fs::path set = dir_ / "set";
  // The case is named by its controlDict here, and by its folder in the test above.
  imp::Import({"--wall", "movingWall", (dir_ / "cavity" / "system" / "controlDict").string(),
               set.string()});
  const imp::Walls w = imp::ReadWalls(set);
  const meshkit::Mesh mesh = imp::ReadMesh(set, 2);
  // Twenty edges in a row have 21 nodes, both corners included.
  ASSERT_EQ(w.nodes.size(), 21u);
  for (size_t k = 0; k < w.nodes.size(); ++k) {
    EXPECT_NEAR(mesh.nodes[static_cast<size_t>(w.nodes[k])][1], 0.1, 1e-6);
    EXPECT_EQ(w.normals[k][0], 0.0);
    EXPECT_EQ(w.normals[k][1], -1.0);
    EXPECT_EQ(w.normals[k][2], 0.0);
  }
  EXPECT_NE(fixtures::ReadBytes(set / "import.txt").find("Walls: movingWall: 20 edges, 21 nodes"),
            std::string::npos);
}

}  // namespace
