// What the source's mesh becomes: Cartesian grids as they are, 2D sources
// (planar, or one cell thick) as triangles in x and y, everything else as
// tetrahedra; cell data interpolated to the points; the numbering along the
// curve.
#include <vtkRectilinearGrid.h>
#include <vtkXMLRectilinearGridWriter.h>

#include <numeric>

#include "import_fixtures.h"
#include "importer/importer.h"

namespace {

namespace fs = std::filesystem;
using imp::Cells;
using imp::Vec3;

Vec3 Linear(const Vec3& x, double t) {
  return {1 + x[0] + 2 * x[1] + 3 * x[2] + t, 2 - x[0] + 0.5 * x[2], 3 + 0.25 * x[1] - x[2]};
}

fs::path ImportOne(const fixtures::TempDir& dir, vtkUnstructuredGrid* g,
                   std::vector<std::string> options = {}) {
  imp::WriteVtu(dir / "in.vtu", g);
  options.push_back((dir / "in.vtu").string());
  options.push_back((dir / "set").string());
  imp::Import(options);
  return dir / "set";
}

// ---- 2D sources ----------------------------------------------------------------------

struct PlaneCase {
  const char* name;
  Vec3 lo, hi;
  int n[3];
  std::vector<std::string> options;
  int across;  // the source axis across the plane
  double at;   // where the plane lies on it
  bool mid;    // the velocity is the mean of the layer's two sides
  const char* note;
};
void PrintTo(const PlaneCase& c, std::ostream* os) {
  *os << c.name;
}

const PlaneCase kPlanes[] = {
    {"layer_low",
     {0, 0, 0},
     {2, 1, 0.1},
     {5, 4, 2},
     {},
     2,
     0,
     false,
     "Plane: one cell thick in z: the low boundary, z = 0; x and y are the source's x and y"},
    {"layer_high",
     {0, 0, 0},
     {2, 1, 0.1},
     {5, 4, 2},
     {"--plane", "high"},
     2,
     0.1,
     false,
     "Plane: one cell thick in z: the high boundary, z = 0.1; x and y are the source's x and y"},
    {"layer_mid",
     {0, 0, 0},
     {2, 1, 0.1},
     {5, 4, 2},
     {"--plane", "mid"},
     2,
     0.05,
     true,
     "Plane: one cell thick in z: the mid-plane, z = 0.05; x and y are the source's x and y"},
    {"layer_across_x",
     {-0.1, 0, 0},
     {0.1, 2, 1},
     {2, 5, 4},
     {},
     0,
     -0.1,
     false,
     "Plane: one cell thick in x: the low boundary, x = -0.1; x and y are the source's y and z"},
};

class Planes : public testing::TestWithParam<PlaneCase> {};

// The triangles lie in x and y, on the nodes of the plane, and carry the
// velocity there with its component across the plane dropped.
TEST_P(Planes, BecomeTrianglesInXAndY) {
  const PlaneCase& c = GetParam();
  fixtures::TempDir dir;
  vtkSmartPointer<vtkUnstructuredGrid> g =
      imp::Grid(imp::HexBox(c.lo, c.hi, c.n[0], c.n[1], c.n[2]));
  imp::SetFlow(g, Linear, 0);
  const fs::path set = ImportOne(dir, g, c.options);
  EXPECT_EQ(imp::Value(set / "run.in", "Dimensions"), "2");
  EXPECT_EQ(imp::Value(set / "run.in", "Data_MeshBounds.ZMax"), "0");
  const meshkit::Mesh mesh = imp::ReadMesh(set, 2);
  imp::ExpectValidMesh(mesh);
  int p = -1, q = -1;
  for (int a = 0; a < 3; ++a)
    if (a != c.across) (p < 0 ? p : q) = a;
  const size_t nodes = static_cast<size_t>(c.n[p] * c.n[q]);
  ASSERT_EQ(mesh.nodes.size(), nodes);
  EXPECT_EQ(mesh.elements.size(), 2 * static_cast<size_t>((c.n[p] - 1) * (c.n[q] - 1)));
  const auto [stamp, v] = imp::ReadFrame(set / "flow_vel.0.bin");
  ASSERT_EQ(v.size(), nodes);
  for (size_t n = 0; n < nodes; ++n) {
    const Vec3& x = mesh.nodes[n];
    EXPECT_EQ(x[2], 0.0);
    Vec3 source{0, 0, 0};
    source[static_cast<size_t>(p)] = x[0];
    source[static_cast<size_t>(q)] = x[1];
    source[static_cast<size_t>(c.across)] = c.at;
    Vec3 expected = Linear(source, 0);
    if (c.mid) {
      // The mean of the two sides, which is the value in the middle for a
      // linear flow, to rounding.
      Vec3 a = source, b = source;
      a[static_cast<size_t>(c.across)] = c.lo[static_cast<size_t>(c.across)];
      b[static_cast<size_t>(c.across)] = c.hi[static_cast<size_t>(c.across)];
      const Vec3 va = Linear(a, 0), vb = Linear(b, 0);
      expected = {0.5 * (va[0] + vb[0]), 0.5 * (va[1] + vb[1]), 0.5 * (va[2] + vb[2])};
    }
    EXPECT_NEAR(v[n][0], expected[static_cast<size_t>(p)], 1e-12) << "node " << n;
    EXPECT_NEAR(v[n][1], expected[static_cast<size_t>(q)], 1e-12) << "node " << n;
    EXPECT_EQ(v[n][2], 0.0) << "node " << n;
  }
  const std::string report = fixtures::ReadBytes(set / "import.txt");
  EXPECT_NE(report.find(c.note), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Cases, Planes, testing::ValuesIn(kPlanes),
                         [](const testing::TestParamInfo<PlaneCase>& row) {
                           return std::string(row.param.name);
                         });

// --plane none keeps a layer 3D.
TEST(Layer, StaysThreeDimensionalOnRequest) {
  fixtures::TempDir dir;
  vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(imp::HexBox({0, 0, 0}, {2, 1, 0.1}, 5, 4, 2));
  imp::SetFlow(g, Linear, 0);
  const fs::path set = ImportOne(dir, g, {"--plane", "none"});
  EXPECT_EQ(imp::Value(set / "run.in", "Dimensions"), "3");
  imp::ExpectValidMesh(imp::ReadMesh(set, 3));
}

// Quadrilaterals in the plane y = 2 become triangles in x and y, y being the
// source's z; the velocity's y component is dropped.
TEST(Planar, QuadrilateralsInAnyCoordinatePlane) {
  fixtures::TempDir dir;
  Cells c = imp::QuadRectangle(0, 3, 4, 0, 1, 3);
  for (Vec3& x : c.points) x = {x[0], 2, x[1]};
  vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(c);
  imp::SetFlow(g, Linear, 0);
  const fs::path set = ImportOne(dir, g);
  const meshkit::Mesh mesh = imp::ReadMesh(set, 2);
  imp::ExpectValidMesh(mesh);
  EXPECT_EQ(mesh.elements.size(), 12u);
  const auto [stamp, v] = imp::ReadFrame(set / "flow_vel.0.bin");
  for (size_t n = 0; n < v.size(); ++n) {
    const Vec3 u = Linear({mesh.nodes[n][0], 2, mesh.nodes[n][1]}, 0);
    EXPECT_EQ(v[n], (Vec3{u[0], u[2], 0})) << "node " << n;
  }
}

// Cell data only: VTK's filter averages the cells around each point.
TEST(CellData, InterpolatedToThePoints) {
  fixtures::TempDir dir;
  vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(imp::HexBox({0, 0, 0}, {2, 1, 1}, 3, 2, 2));
  auto u = vtkSmartPointer<vtkDoubleArray>::New();
  u->SetName("velocity");
  u->SetNumberOfComponents(3);
  u->InsertNextTuple3(1, 2, 3);
  u->InsertNextTuple3(3, 4, 5);
  g->GetCellData()->AddArray(u);
  const fs::path set = ImportOne(dir, g, {"--plane", "none"});
  const meshkit::Mesh mesh = imp::ReadMesh(set, 3);
  const auto [stamp, v] = imp::ReadFrame(set / "flow_vel.0.bin");
  for (size_t n = 0; n < v.size(); ++n) {
    const double x = mesh.nodes[n][0];
    const Vec3 expected = x == 0 ? Vec3{1, 2, 3} : x == 2 ? Vec3{3, 4, 5} : Vec3{2, 3, 4};
    EXPECT_EQ(v[n], expected) << "node " << n << " at x = " << x;
  }
  EXPECT_NE(fixtures::ReadBytes(set / "import.txt")
                .find("Velocity: velocity (cell data, interpolated to the points)"),
            std::string::npos);
}

// Points listed twice (blocks that meet) become one node.
TEST(Duplicates, AreMerged) {
  fixtures::TempDir dir;
  Cells c = imp::HexBox({0, 0, 0}, {1, 1, 1}, 2, 2, 2);
  Cells right = imp::HexBox({1, 0, 0}, {2, 1, 1}, 2, 2, 2);
  const auto offset = static_cast<vtkIdType>(c.points.size());
  for (const Vec3& x : right.points) c.Point(x);
  for (auto [type, ids] : right.cells) {
    for (vtkIdType& id : ids) id += offset;
    c.Cell(type, ids);
  }
  vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(c);
  imp::SetFlow(g, Linear, 0);
  const fs::path set = ImportOne(dir, g, {"--plane", "none"});
  const meshkit::Mesh mesh = imp::ReadMesh(set, 3);
  imp::ExpectValidMesh(mesh);
  EXPECT_EQ(mesh.nodes.size(), 12u);
  // The shared face joins the two cubes: no boundary face lies at x = 1.
  for (size_t e = 0; e < mesh.elements.size(); ++e)
    for (size_t m = 0; m < 4; ++m) {
      if (mesh.neighbours[e][m] != -1) continue;
      const size_t skip = m + 1 < 4 ? m + 1 : 0;
      bool allAtOne = true;
      for (size_t k = 0; k < 4; ++k)
        if (k != skip)
          allAtOne = allAtOne && mesh.nodes[static_cast<size_t>(mesh.elements[e][k])][0] == 1;
      EXPECT_FALSE(allAtOne) << "element " << e;
    }
  EXPECT_NE(fixtures::ReadBytes(set / "import.txt").find("Duplicate points merged: 4"),
            std::string::npos);
}

// ---- Cartesian grids ------------------------------------------------------------------

// An image in 3D is written as it is: the descriptor of its grid and the
// velocity in its own order, x fastest.
TEST(Cartesian, ImageAsItIs) {
  fixtures::TempDir dir;
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(4, 3, 5);
  image->SetOrigin(-1, 0.5, 2);
  image->SetSpacing(0.5, 0.25, 1);
  imp::SetFlow(image, Linear, 0);
  imp::WriteVti(dir / "in.vti", image);
  imp::Import({(dir / "in.vti").string(), (dir / "set").string()});
  EXPECT_EQ(fixtures::ReadBytes(dir / "set" / "flow_Cartesian.bin"),
            meshkit::DescriptorBytes(meshkit::Grid(-1, 0.5, 4, 0.5, 1, 3, 2, 6, 5)).str());
  const auto [stamp, v] = imp::ReadFrame(dir / "set" / "flow_vel.0.bin");
  ASSERT_EQ(v.size(), 60u);
  for (vtkIdType i = 0; i < 60; ++i) {
    double x[3];
    image->GetPoint(i, x);
    EXPECT_EQ(v[static_cast<size_t>(i)], Linear({x[0], x[1], x[2]}, 0)) << "point " << i;
  }
  EXPECT_EQ(imp::Value(dir / "set" / "run.in", "Data_MeshType"), "0");
  EXPECT_EQ(imp::Value(dir / "set" / "run.in", "LocalSearchChecking"), "0");
  EXPECT_FALSE(fs::exists(dir / "set" / "flow_coordinates.bin"));
}

// Rectilinear grids: evenly spaced ones are Cartesian grids, others meshes.
TEST(Cartesian, RectilinearGridsEvenOrNot) {
  for (const bool even : {true, false}) {
    SCOPED_TRACE(even ? "even" : "uneven");
    fixtures::TempDir dir;
    auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
    grid->SetDimensions(3, 3, 3);
    auto axis = [](std::vector<double> values) {
      auto a = vtkSmartPointer<vtkDoubleArray>::New();
      for (const double v : values) a->InsertNextValue(v);
      return a;
    };
    grid->SetXCoordinates(axis({0, 0.5, 1}));
    grid->SetYCoordinates(axis({0, 1, even ? 2.0 : 3.0}));
    grid->SetZCoordinates(axis({1, 2, 3}));
    imp::SetFlow(grid, Linear, 0);
    auto w = vtkSmartPointer<vtkXMLRectilinearGridWriter>::New();
    w->SetFileName((dir / "in.vtr").string().c_str());
    w->SetInputData(grid);
    ASSERT_EQ(w->Write(), 1);
    imp::Import({(dir / "in.vtr").string(), (dir / "set").string()});
    EXPECT_EQ(imp::Value(dir / "set" / "run.in", "Data_MeshType"), even ? "0" : "1");
    if (!even) imp::ExpectValidMesh(imp::ReadMesh(dir / "set", 3));
  }
}

// An image one cell thick is a 2D grid of its low layer, its high one or
// their mean.
TEST(Cartesian, ImageOneCellThick) {
  for (const char* plane : {"low", "high", "mid"}) {
    SCOPED_TRACE(plane);
    fixtures::TempDir dir;
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(4, 3, 2);
    image->SetSpacing(1, 1, 0.5);
    imp::SetFlow(image, Linear, 0);
    imp::WriteVti(dir / "in.vti", image);
    imp::Import({"--plane", plane, (dir / "in.vti").string(), (dir / "set").string()});
    EXPECT_EQ(imp::Value(dir / "set" / "run.in", "Dimensions"), "2");
    const double z = std::string(plane) == "low" ? 0 : std::string(plane) == "high" ? 0.5 : 0.25;
    const auto [stamp, v] = imp::ReadFrame(dir / "set" / "flow_vel.0.bin");
    ASSERT_EQ(v.size(), 12u);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i) {
        const Vec3 u = Linear({1.0 * i, 1.0 * j, z}, 0);
        const Vec3& got = v[static_cast<size_t>(i + 4 * j)];
        EXPECT_NEAR(got[0], u[0], 1e-12);
        EXPECT_NEAR(got[1], u[1], 1e-12);
        EXPECT_EQ(got[2], 0.0);
      }
  }
}

// ---- The curve --------------------------------------------------------------------

// Along a Hilbert curve each cell of a lattice of 2^k cells a side is the
// face neighbour of the one before it.
TEST(Curve, StepsToAFaceNeighbourEachTime) {
  for (const int dims : {2, 3}) {
    SCOPED_TRACE(dims);
    const int n = dims == 2 ? 32 : 8;
    std::vector<Vec3> points;
    for (int k = 0; k < (dims == 3 ? n : 1); ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) points.push_back({i + 0.5, j + 0.5, dims == 3 ? k + 0.5 : 0});
    // Corners of the box, so that the lattice fills it exactly.
    const std::vector<uint64_t> keys = importer::CurveKeys(points, dims);
    std::vector<size_t> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    for (size_t s = 1; s < order.size(); ++s) {
      const Vec3 &a = points[order[s - 1]], &b = points[order[s]];
      const double steps = std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
      ASSERT_EQ(steps, 1.0) << "step " << s;
    }
  }
}

}  // namespace
