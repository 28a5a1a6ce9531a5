// The double gyre of the built-in example set, written by VTK's writers as a
// series of images and as a series of triangle meshes listed by a .pvd,
// imported and run with the example's own FTLE settings: the images give the
// grid example's field exactly, the triangles the field of the example set
// on triangles.
#include <algorithm>

#include "example_sets.h"
#include "import_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNx = 51, kNy = 26, kFrames = 20;  // frame intervals over the period 10
constexpr int kFx = 81, kFy = 41;                // the FTLE grid of --ftle-resolution 41

// The example set as tarnwell_examples writes it, and its forward FTLE field.
struct Builtin {
  fs::path dir, meshDir;
  std::vector<double> field, meshField;
};

std::vector<double> FieldOf(const fs::path& file) {
  std::vector<double> all = fixtures::ReadDoubles(file);
  EXPECT_EQ(all.size(), 1u + kFx * kFy) << file;
  if (!all.empty()) all.erase(all.begin());
  return all;
}

// Runs the example's ftle_forward.in on an imported data set: its data
// settings (entries 1 to 17) from the import's run.in, everything else
// from the example's file.
std::vector<double> RunWithExampleSettings(const fs::path& set, const fs::path& exampleRun,
                                           bool mesh) {
  auto entries = imp::ReadEntries(exampleRun);
  const auto imported = imp::ReadEntries(set / "run.in");
  EXPECT_EQ(entries.size(), 87u);
  EXPECT_EQ(imported.size(), 87u);
  for (size_t i = 0; i < 17 && i < imported.size(); ++i) entries[i] = imported[i];
  for (auto& [k, v] : entries)
    if (k == "LocalSearchChecking") v = mesh ? "1" : "0";
  imp::WriteEntries(set / "ftle_forward.in", entries);
  imp::Tarnwell(set / "ftle_forward.in");
  return FieldOf(set / "results" / "ftle_forward.0.bin");
}

class DoubleGyreImport : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    builtin = new Builtin;
    builtin->dir =
        fs::temp_directory_path() / ("tarnwell-gyre-builtin-" + std::to_string(getpid()));
    fs::remove_all(builtin->dir);
    examples::SetOptions o;
    o.resolution = kNy;
    o.frames = kFrames;
    o.ftleResolution = kFy;
    builtin->meshDir = builtin->dir / "mesh";
    for (const examples::ExampleSet& s : examples::ExampleSets()) {
      if (s.name == "double_gyre") s.write(builtin->dir, o);
      if (s.name == "double_gyre_mesh") s.write(builtin->meshDir, o);
    }
    for (const fs::path& d : {builtin->dir, builtin->meshDir}) {
      const fixtures::RunResult r = fixtures::RunTarnwell({"ftle_forward.in"}, d);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    builtin->field = FieldOf(builtin->dir / "results" / "ftle_forward.0.bin");
    builtin->meshField = FieldOf(builtin->meshDir / "results" / "ftle_forward.0.bin");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(builtin->dir, ec);
    delete builtin;
    builtin = nullptr;
  }
  static Builtin* builtin;
};
Builtin* DoubleGyreImport::builtin = nullptr;

TEST_F(DoubleGyreImport, ImageSeriesGivesTheExampleFieldExactly) {
  fixtures::TempDir dir;
  const CartMesh grid = examples::MakeGrid(0, 2, kNx, 0, 1, kNy);
  const std::vector<imp::Vec3> nodes = examples::GridNodes(grid);
  const examples::Flow flow = examples::DoubleGyre();
  for (int f = 0; f <= kFrames; ++f) {
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(kNx, kNy, 1);
    image->SetOrigin(0, 0, 0);
    image->SetSpacing(2.0 / (kNx - 1), 1.0 / (kNy - 1), 1);
    auto u = vtkSmartPointer<vtkDoubleArray>::New();
    u->SetName("velocity");
    u->SetNumberOfComponents(3);
    u->SetNumberOfTuples(static_cast<vtkIdType>(nodes.size()));
    for (size_t n = 0; n < nodes.size(); ++n) {
      const imp::Vec3 v = flow(nodes[n], 0.5 * f);
      u->SetTuple3(static_cast<vtkIdType>(n), v[0], v[1], v[2]);
    }
    image->GetPointData()->AddArray(u);
    char name[32];
    std::snprintf(name, sizeof name, "gyre_%02d.vti", f);
    imp::WriteVti(dir / name, image);
  }
  imp::Import(
      {"--times", "0:0.5", "--periodic", (dir / "gyre_%02d.vti").string(), (dir / "set").string()});
  EXPECT_EQ(fixtures::ReadBytes(dir / "set" / "flow_Cartesian.bin"),
            fixtures::ReadBytes(builtin->dir / "gyre_Cartesian.bin"));
  for (int f = 0; f <= kFrames; ++f) {
    const std::string frame = "_vel." + std::to_string(f) + ".bin";
    EXPECT_EQ(imp::ReadFrame(dir / "set" / ("flow" + frame)).second,
              imp::ReadFrame(builtin->dir / ("gyre" + frame)).second)
        << "frame " << f;
  }
  const std::vector<double> field =
      RunWithExampleSettings(dir / "set", builtin->dir / "ftle_forward.in", false);
  ASSERT_EQ(field.size(), builtin->field.size());
  for (size_t n = 0; n < field.size(); ++n) ASSERT_EQ(field[n], builtin->field[n]) << "point " << n;
}

// The example set's own triangle mesh, written as a .vtu series that a .pvd
// lists, comes back renumbered along the curve and oriented, and gives the
// field of the example set on triangles exactly: the element walk ends in
// the same elements whatever their numbers. Against the grid example it
// agrees as the example set's own test of its grid against its triangle mesh
// demands: away from the walls (0.1 and more), 99 % of the points within
// 0.005 and all within 0.1.
TEST_F(DoubleGyreImport, TriangleSeriesGivesTheExampleMeshField) {
  fixtures::TempDir dir;
  const examples::Mesh mesh = examples::TriangleMesh(0, 2, kNx, 0, 1, kNy, 0.2);
  imp::Cells cells;
  cells.points = mesh.nodes;
  for (const imp::Quad& e : mesh.elements) cells.Cell(VTK_TRIANGLE, {e[0], e[1], e[2]});
  const fs::path pvd =
      imp::WriteVtuSeries(dir.path(), "gyre", cells, examples::DoubleGyre(), kFrames + 1, 0, 0.5);
  imp::Import({"--periodic", pvd.string(), (dir / "set").string()});
  imp::ExpectValidMesh(imp::ReadMesh(dir / "set", 2));
  const std::vector<double> field =
      RunWithExampleSettings(dir / "set", builtin->meshDir / "ftle_forward.in", true);
  ASSERT_EQ(field.size(), builtin->meshField.size());
  for (size_t n = 0; n < field.size(); ++n)
    ASSERT_EQ(field[n], builtin->meshField[n]) << "point " << n;

  std::vector<double> diffs;
  for (int j = 4; j < kFy - 4; ++j)
    for (int i = 4; i < kFx - 4; ++i) {
      const size_t n = static_cast<size_t>(j * kFx + i);
      diffs.push_back(std::fabs(field[n] - builtin->field[n]));
    }
  std::sort(diffs.begin(), diffs.end());
  EXPECT_LT(diffs[diffs.size() * 99 / 100], 0.005);
  EXPECT_LT(diffs.back(), 0.1);
  EXPECT_GT(*std::max_element(field.begin(), field.end()), 0.2);
}

}  // namespace
