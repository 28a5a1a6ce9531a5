// The command line, and the parameter file an import writes.
#include "import_fixtures.h"

namespace {

namespace fs = std::filesystem;

TEST(Help, ListsTheOptionsAndTheSources) {
  const fixtures::RunResult r = imp::RunImport({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* word :
       {"Usage: tarnwell-import [options] SOURCE OUTDIR", "--velocity NAME", "--times T0:DT",
        "--first N", "--last N", "--every K", "--resample DT", "--periodic", "--plane P",
        "--wall NAME", "--order O", "--prefix NAME", "OpenFOAM", "EnSight Gold", "CGNS",
        "Exodus II", ".pvd", "flow_%04d.vtu", "legacy VTK"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST(Usage, WithoutTheFolders) {
  const fixtures::RunResult r = imp::RunImport({"only.vtu"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nERROR:\nUsage: tarnwell-import [options] SOURCE OUTDIR (or --help)\n");
}

// The parameter file holds tarnwell's 87 entries in its order, each a value
// that tarnwell reads without a warning about a slip, and runs from any
// folder; the prefix of the options names the files.
TEST(RunFile, EntriesInOrderReadWithoutSlips) {
  fixtures::TempDir dir;
  vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(imp::HexBox({0, 0, 0}, {2, 1, 1}, 4, 3, 3));
  imp::SetFlow(
      g,
      [](const imp::Vec3& x, double) {
        return imp::Vec3{-x[1], x[0], 0.1};
      },
      0);
  imp::WriteVtu(dir / "in.vtu", g);
  imp::Import({"--prefix", "box", (dir / "in.vtu").string(), (dir / "set").string()});
  const auto entries = imp::ReadEntries(dir / "set" / "run.in");
  std::vector<std::string> keys;
  for (const auto& [k, v] : entries) keys.push_back(k);
  EXPECT_EQ(keys, fixtures::ParameterKeys());
  EXPECT_EQ(imp::Value(dir / "set" / "run.in", "Data_InFilePrefix"), "box");
  EXPECT_TRUE(fs::exists(dir / "set" / "box_adjacency.bin"));
  EXPECT_TRUE(fs::is_directory(dir / "set" / "results"));
  // From another folder, by the path of the file.
  const fixtures::RunResult r =
      fixtures::RunTarnwell({(dir / "set" / "run.in").string()}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "set" / "results" / "ftle.0.bin"));
}

}  // namespace
