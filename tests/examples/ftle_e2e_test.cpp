// FTLE fields of whole tarnwell runs against what is known about them.
#include <algorithm>
#include <cmath>

#include "e2e_fixtures.h"

namespace {

using e2e::MeshKind;

// ---- Linear saddle ------------------------------------------------------------
//
// In u = (x, -y) (2D) or u = (x, -y/2, -z/2) (3D) the flow map over T is
// the linear map diag(e^T, e^-T[/2], ...), whatever the point, so every
// finite difference of the grid is exact and the FTLE is the largest
// stretching rate: 1 forward in time; backward 1 in 2D and 1/2 in 3D. Both
// interpolations reproduce a linear field exactly, so the only error left is
// that of the integrator.

struct SaddleCase {
  const char* name;
  MeshKind kind;
  int direction;
  double expected;
};
void PrintTo(const SaddleCase& c, std::ostream* os) {
  *os << c.name;
}

class FtleSaddle : public testing::TestWithParam<SaddleCase> {};

TEST_P(FtleSaddle, EqualsTheStretchingRateAtEveryPoint) {
  const SaddleCase& c = GetParam();
  fixtures::TempDir dir;
  const int dims = e2e::Dims(c.kind);
  e2e::FlowData data;
  data.kind = c.kind;
  data.flow = examples::Saddle(1.0, dims);
  examples::Params p = e2e::WriteFlowData(dir.path(), data);
  const CartMesh grid = dims == 2 ? examples::MakeGrid(-0.2, 0.2, 5, -0.2, 0.2, 5)
                                  : examples::MakeGrid(-0.2, 0.2, 4, -0.2, 0.2, 4, -0.2, 0.2, 4);
  examples::SetGrid(p, "FTLE", grid);
  p.Set("FTLE_Compute", 1).Set("FTLE_IntTLength", 1.0).Set("Int_TimeDirection", c.direction);
  p.Set("Int_TimeStep", 0.02);
  e2e::RunParams(dir.path(), p);

  const e2e::Field withT =
      e2e::ReadField(dir / "results/ftle.0.bin", grid.XRes, grid.YRes, grid.ZRes);
  const e2e::Field withoutT =
      e2e::ReadField(dir / "results/ftle_noT.0.bin", grid.XRes, grid.YRes, grid.ZRes);
  ASSERT_EQ(withT.values.size(), withoutT.values.size());
  for (size_t n = 0; n < withT.values.size(); ++n) {
    EXPECT_NEAR(withT.values[n], c.expected, 1e-7) << "point " << n;
    EXPECT_NEAR(withoutT.values[n], c.expected, 1e-7) << "point " << n;  // T = 1
  }
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, FtleSaddle,
    testing::Values(SaddleCase{"grid2d_forward", MeshKind::Grid2D, 1, 1.0},
                    SaddleCase{"grid2d_backward", MeshKind::Grid2D, -1, 1.0},
                    SaddleCase{"triangles_forward", MeshKind::Triangles, 1, 1.0},
                    SaddleCase{"triangles_backward", MeshKind::Triangles, -1, 1.0},
                    SaddleCase{"grid3d_forward", MeshKind::Grid3D, 1, 1.0},
                    SaddleCase{"grid3d_backward", MeshKind::Grid3D, -1, 0.5},
                    SaddleCase{"tetrahedra_forward", MeshKind::Tetrahedra, 1, 1.0},
                    SaddleCase{"tetrahedra_backward", MeshKind::Tetrahedra, -1, 0.5}),
    [](const testing::TestParamInfo<SaddleCase>& row) { return std::string(row.param.name); });

// ---- Double gyre --------------------------------------------------------------
//
// The double gyre of A = 0.1, epsilon = 0.25, omega = 2 pi / 10 on [0, 2] x
// [0, 1], sampled at 51 x 26 nodes and 20 frames per period, FTLE at t = 0
// over T = 15, as in the classic studies of Lagrangian coherent structures
// in this flow. The fields are computed once for all the tests below.

constexpr int kFx = 81, kFy = 41;  // FTLE grid on [0, 2] x [0, 1], spacing 0.025

e2e::Field GyreFtle(MeshKind kind, int direction, const CartMesh& grid) {
  fixtures::TempDir dir;
  e2e::FlowData data;
  data.kind = kind;
  data.flow = examples::DoubleGyre();
  data.lo = 0;
  data.hi = 2;
  data.ylo = 0;
  data.yhi = 1;
  data.n = 26;
  data.nx = 51;
  data.frames = 20;
  data.tdelta = 0.5;
  examples::Params p = e2e::WriteFlowData(dir.path(), data);
  examples::SetGrid(p, "FTLE", grid);
  p.Set("FTLE_Compute", 1).Set("FTLE_IntTLength", 15.0).Set("Int_TimeDirection", direction);
  p.Set("Int_TimeStep", 0.1);
  e2e::RunParams(dir.path(), p);
  return e2e::ReadField(dir / "results/ftle.0.bin", grid.XRes, grid.YRes);
}

// Each field is computed when a test first asks for it (ctest runs every
// test in a process of its own) and kept for the other tests of the process.
class DoubleGyre : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    for (e2e::Field*& f : fields) {
      delete f;
      f = nullptr;
    }
  }
  enum Which { kGridForward, kMeshForward, kGridBackward };
  static const e2e::Field& Get(Which which) {
    e2e::Field*& f = fields[which];
    if (!f) {
      const CartMesh whole = examples::MakeGrid(0, 2, kFx, 0, 1, kFy);
      f = new e2e::Field(GyreFtle(which == kMeshForward ? MeshKind::Triangles : MeshKind::Grid2D,
                                  which == kGridBackward ? -1 : 1, whole));
    }
    EXPECT_EQ(f->values.size(), static_cast<size_t>(kFx * kFy));
    return *f;
  }
  static e2e::Field* fields[3];
};
e2e::Field* DoubleGyre::fields[3] = {nullptr, nullptr, nullptr};

// The jittered triangles sample the flow at other points than the grid and
// interpolate linearly instead of bilinearly; the fields differ most on the
// ridges, where neighbouring paths part fastest. Away from the walls (0.1
// and more), 99 % of the points agree within 0.005, 2 % of the field's
// largest value, and every point within 0.1.
TEST_F(DoubleGyre, CartesianGridAndTriangleMeshAgreeAwayFromTheWalls) {
  const e2e::Field& grid = Get(kGridForward);
  const e2e::Field& mesh = Get(kMeshForward);
  ASSERT_FALSE(HasFailure());
  std::vector<double> diffs;
  for (int j = 4; j < kFy - 4; ++j)
    for (int i = 4; i < kFx - 4; ++i) diffs.push_back(std::fabs(grid.at(i, j) - mesh.at(i, j)));
  std::sort(diffs.begin(), diffs.end());
  EXPECT_LT(diffs[diffs.size() * 99 / 100], 0.005);
  EXPECT_LT(diffs.back(), 0.1);
  const double largest = *std::max_element(grid.values.begin(), grid.values.end());
  EXPECT_GT(largest, 0.2);  // a field with ridges, not a flat one
}

// The flow is unchanged by the half turn (x, y, t) -> (2 - x, 1 - y, -t), so
// the backward field at t = 0 is the forward one turned about the centre of
// the box. The grid nodes, the frames and the steps map onto each other, so
// the two runs agree up to rounding.
TEST_F(DoubleGyre, BackwardFieldIsTheForwardFieldTurnedHalfAround) {
  const e2e::Field& forward = Get(kGridForward);
  const e2e::Field& backward = Get(kGridBackward);
  ASSERT_FALSE(HasFailure());
  for (int j = 0; j < kFy; ++j)
    for (int i = 0; i < kFx; ++i)
      ASSERT_NEAR(backward.at(i, j), forward.at(kFx - 1 - i, kFy - 1 - j), 1e-9)
          << "at i = " << i << ", j = " << j;
}

// The forward-time field at t = 0 has its sharpest ridge, the repelling
// material line between the gyres, rising from the bottom wall just right
// of x = 1 (at about x = 1.1) and running nearly upright through the lower
// half of the box. A fine strip across it resolves the ridge on both meshes:
// each row's largest value lies between x = 1.05 and 1.2, at least twice the
// row's median.
struct StripCase {
  const char* name;
  MeshKind kind;
};
void PrintTo(const StripCase& c, std::ostream* os) {
  *os << c.name;
}
class DoubleGyreRidge : public testing::TestWithParam<StripCase> {};

TEST_P(DoubleGyreRidge, SeparatrixRisesFromTheBottomWallNearX1) {
  const CartMesh strip = examples::MakeGrid(0.8, 1.4, 241, 0.1, 0.5, 9);
  const e2e::Field f = GyreFtle(GetParam().kind, 1, strip);
  ASSERT_EQ(f.values.size(), static_cast<size_t>(241 * 9));
  for (int j = 0; j < strip.YRes; ++j) {
    std::vector<double> row;
    int best = 0;
    for (int i = 0; i < strip.XRes; ++i) {
      row.push_back(f.at(i, j));
      if (f.at(i, j) > f.at(best, j)) best = i;
    }
    std::sort(row.begin(), row.end());
    const double x = strip.XMin + best * strip.XDelta, y = strip.YMin + j * strip.YDelta;
    EXPECT_GE(x, 1.05) << "y = " << y;
    EXPECT_LE(x, 1.2) << "y = " << y;
    EXPECT_GT(f.at(best, j), 2 * row[row.size() / 2]) << "y = " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Meshes, DoubleGyreRidge,
                         testing::Values(StripCase{"grid", MeshKind::Grid2D},
                                         StripCase{"triangles", MeshKind::Triangles}),
                         [](const testing::TestParamInfo<StripCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
