// A linear flow, imported from cells of every kind and run through tarnwell's
// velocity output: linear interpolation in space and time reproduces a field
// that is linear in both, so what comes out is the field to rounding.
#include "import_fixtures.h"

namespace {

namespace fs = std::filesystem;
using imp::Cells;
using imp::Vec3;

Vec3 Linear(const Vec3& x, double t) {
  return {1 + 0.5 * x[0] - 0.25 * x[1] + 0.1 * x[2] + 0.2 * t,
          -0.3 + 0.2 * x[0] + 0.4 * x[1] - 0.6 * x[2] - 0.1 * t,
          0.7 - 0.1 * x[0] + 0.3 * x[1] - 0.2 * x[2] + 0.3 * t};
}

// The box [0, 2] x [0, 1] x [0, 2] in four cubes: two hexahedra below (or a
// hexahedron and a polyhedron); above
// them one cube as five pyramids round its centre and two tetrahedra on its
// top face, and one as two wedges.
Cells MixedBox(bool polyhedron) {
  Cells c;
  auto id = [](int i, int j, int k) { return static_cast<vtkIdType>(i + 3 * (j + 2 * k)); };
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) c.Point({1.0 * i, 1.0 * j, 1.0 * k});
  auto hex = [&](int i, int k) {
    c.Cell(VTK_HEXAHEDRON,
           {id(i, 0, k), id(i + 1, 0, k), id(i + 1, 1, k), id(i, 1, k), id(i, 0, k + 1),
            id(i + 1, 0, k + 1), id(i + 1, 1, k + 1), id(i, 1, k + 1)});
  };
  hex(0, 0);
  if (polyhedron) {
    // The second cube as a polyhedron of its six faces.
    const vtkIdType a = id(1, 0, 0), b = id(2, 0, 0), d = id(2, 1, 0), e = id(1, 1, 0);
    const vtkIdType f = id(1, 0, 1), g = id(2, 0, 1), h = id(2, 1, 1), k = id(1, 1, 1);
    c.Polyhedron(
        {a, b, d, e, f, g, h, k},
        {{a, e, d, b}, {f, g, h, k}, {a, b, g, f}, {b, d, h, g}, {d, e, k, h}, {e, a, f, k}});
  } else {
    hex(1, 0);
  }
  const vtkIdType centre = c.Point({0.5, 0.5, 1.5});
  auto pyramid = [&](vtkIdType a, vtkIdType b, vtkIdType d, vtkIdType e) {
    c.Cell(VTK_PYRAMID, {a, b, d, e, centre});
  };
  pyramid(id(0, 0, 1), id(1, 0, 1), id(1, 1, 1), id(0, 1, 1));         // z = 1
  pyramid(id(0, 0, 1), id(0, 1, 1), id(0, 1, 2), id(0, 0, 2));         // x = 0
  pyramid(id(1, 0, 1), id(1, 1, 1), id(1, 1, 2), id(1, 0, 2));         // x = 1
  pyramid(id(0, 0, 1), id(1, 0, 1), id(1, 0, 2), id(0, 0, 2));         // y = 0
  pyramid(id(0, 1, 1), id(1, 1, 1), id(1, 1, 2), id(0, 1, 2));         // y = 1
  c.Cell(VTK_TETRA, {id(0, 0, 2), id(1, 0, 2), id(1, 1, 2), centre});  // z = 2, on the boundary
  c.Cell(VTK_TETRA, {id(0, 0, 2), id(1, 1, 2), id(0, 1, 2), centre});
  c.Cell(VTK_WEDGE, {id(1, 0, 1), id(2, 0, 1), id(2, 0, 2), id(1, 1, 1), id(2, 1, 1), id(2, 1, 2)});
  c.Cell(VTK_WEDGE, {id(1, 0, 1), id(2, 0, 2), id(1, 0, 2), id(1, 1, 1), id(2, 1, 2), id(1, 1, 2)});
  return c;
}

// The hexahedra of the box written as polyhedra of six faces each.
Cells PolyhedralBox() {
  Cells hexes = imp::HexBox({0, 0, 0}, {2, 1, 2}, 5, 3, 4);
  Cells c;
  c.points = hexes.points;
  for (const auto& [type, p] : hexes.cells)
    c.Polyhedron(p, {{p[0], p[3], p[2], p[1]},
                     {p[4], p[5], p[6], p[7]},
                     {p[0], p[1], p[5], p[4]},
                     {p[1], p[2], p[6], p[5]},
                     {p[2], p[3], p[7], p[6]},
                     {p[3], p[0], p[4], p[7]}});
  return c;
}

struct LinearCase {
  const char* name;
  std::function<Cells()> cells;
  std::vector<std::string> options;
};
void PrintTo(const LinearCase& c, std::ostream* os) {
  *os << c.name;
}

class LinearFlow : public testing::TestWithParam<LinearCase> {};

TEST_P(LinearFlow, VelocityOutputReproducesTheFieldToRounding) {
  const LinearCase& c = GetParam();
  fixtures::TempDir dir;
  const fs::path pvd = imp::WriteVtuSeries(dir.path(), "flow", c.cells(), Linear, 3, 0, 0.5);
  std::vector<std::string> args = c.options;
  args.push_back(pvd.string());
  args.push_back((dir / "set").string());
  imp::Import(args);
  const fs::path set = dir / "set";
  imp::ExpectValidMesh(imp::ReadMesh(set, 3));

  // Points inside the box, at four times across the two intervals.
  const fs::path velout = imp::Rewrite(set / "run.in", "velout.in",
                                       {{"FTLE_Compute", "0"},
                                        {"VelOut_Compute", "1"},
                                        {"Output_TStart", "0.1"},
                                        {"Output_TRes", "4"},
                                        {"Output_TDelta", "0.25"},
                                        {"VelOut_CartMesh.XMin", "0.05"},
                                        {"VelOut_CartMesh.XMax", "1.95"},
                                        {"VelOut_CartMesh.YMin", "0.05"},
                                        {"VelOut_CartMesh.YMax", "0.95"},
                                        {"VelOut_CartMesh.ZMin", "0.05"},
                                        {"VelOut_CartMesh.ZMax", "1.95"},
                                        {"VelOut_CartMesh.XRes", "7"},
                                        {"VelOut_CartMesh.YRes", "4"},
                                        {"VelOut_CartMesh.ZRes", "6"}});
  imp::Tarnwell(velout);
  for (int n = 0; n < 4; ++n) {
    const double t = 0.1 + 0.25 * n;
    const auto [stamp, v] =
        imp::ReadFrame(set / "results" / ("velocity." + std::to_string(n) + ".bin"));
    ASSERT_EQ(v.size(), 7u * 4u * 6u);
    EXPECT_NEAR(stamp, t, 1e-12);
    for (int k = 0; k < 6; ++k)
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 7; ++i) {
          const Vec3 x{0.05 + 1.9 * i / 6, 0.05 + 0.9 * j / 3, 0.05 + 1.9 * k / 5};
          const Vec3 expected = Linear(x, t);
          const Vec3& got = v[static_cast<size_t>(i + 7 * (j + 4 * k))];
          for (size_t d = 0; d < 3; ++d)
            ASSERT_NEAR(got[d], expected[d], 1e-12)
                << "t = " << t << " at " << i << " " << j << " " << k;
        }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, LinearFlow,
    testing::Values(LinearCase{"hexahedra",
                               [] {
                                 return imp::HexBox({0, 0, 0}, {2, 1, 2}, 5, 3, 4);
                               },
                               {}},
                    LinearCase{"hexahedra_in_source_order",
                               [] {
                                 return imp::HexBox({0, 0, 0}, {2, 1, 2}, 5, 3, 4);
                               },
                               {"--order", "source"}},
                    LinearCase{"mixed_cells", [] { return MixedBox(false); }, {}},
                    LinearCase{"mixed_cells_with_a_polyhedron", [] { return MixedBox(true); }, {}},
                    LinearCase{"polyhedra", PolyhedralBox, {}}),
    [](const testing::TestParamInfo<LinearCase>& row) { return std::string(row.param.name); });

}  // namespace
