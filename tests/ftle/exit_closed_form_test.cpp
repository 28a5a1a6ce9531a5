// Whole tarnwell runs in which most of the FTLE grid leaves the domain, on
// flows whose exponents are known in closed form wherever and whenever a
// point is evaluated, in both directions of time.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "ftle/ftle_fixtures.h"
#include "velocity/mesh_builders.h"

namespace {

using namespace ftle_fixtures;
namespace fs = std::filesystem;

using Velocity = std::function<Vec3(const Vec3& x, double t)>;

// ---- Velocity data written as files ----------------------------------------------------

// A square or rectangular velocity domain, sampled on grid nodes or on the
// nodes of the same grid with every cell cut into two triangles.
struct Domain {
  double x0, x1, y0, y1;
  int nx, ny;  // cells along x and y
};

mesh_builders::Mesh Triangles(const Domain& d) {
  return mesh_builders::TriangleGrid(d.x0, d.x1, d.nx, d.y0, d.y1, d.ny);
}

// The nodes of the data, in the order the frames list them.
std::vector<Vec3> Nodes(int meshType, const Domain& d) {
  if (meshType == 1) return Triangles(d).nodes;
  std::vector<Vec3> nodes;
  for (int j = 0; j <= d.ny; ++j)
    for (int i = 0; i <= d.nx; ++i)
      nodes.push_back({d.x0 + (d.x1 - d.x0) * i / d.nx, d.y0 + (d.y1 - d.y0) * j / d.ny, 0});
  return nodes;
}

void WriteMesh(const fs::path& data, int meshType, const Domain& d) {
  if (meshType == 0) {
    fixtures::WriteCartesianDescriptor(data / "flow_Cartesian.bin",
                                       fixtures::Grid(d.x0, d.x1, d.nx + 1, d.y0, d.y1, d.ny + 1));
    return;
  }
  const mesh_builders::Mesh mesh = Triangles(d);
  std::vector<fixtures::Quad> corners, neighbours;
  for (const MeshElement& el : mesh.elements) {
    corners.push_back({el.Nodes[0], el.Nodes[1], el.Nodes[2], el.Nodes[3]});
    neighbours.push_back({el.Neighbors[0], el.Neighbors[1], el.Neighbors[2], el.Neighbors[3]});
  }
  fixtures::WriteCoordinates(data / "flow_coordinates.bin", mesh.nodes);
  fixtures::WriteConnectivity(data / "flow_connectivity.bin", corners);
  fixtures::WriteAdjacency(data / "flow_adjacency.bin", neighbours);
}

// Frames at t0, t0 + dt, ...; values[f][n] is what node n of Nodes
// carries in frame f.
void WriteFrames(const fs::path& data, double t0, double dt,
                 const std::vector<std::vector<Vec3>>& values) {
  for (size_t f = 0; f < values.size(); ++f)
    fixtures::WriteVelocityFrame(data / ("flow_vel." + std::to_string(f) + ".bin"),
                                 t0 + dt * static_cast<double>(f), values[f]);
}

std::vector<std::vector<Vec3>> Sample(const std::vector<Vec3>& nodes, double t0, double dt,
                                      int frames, const Velocity& u) {
  std::vector<std::vector<Vec3>> values(static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f)
    for (const Vec3& x : nodes) values[static_cast<size_t>(f)].push_back(u(x, t0 + dt * f));
  return values;
}

// A 2D FTLE run of one slide: data in data/, results in out/.
struct FTLERunSettings {
  int meshType = 0;
  Domain domain{};
  double t0 = 0, dt = 0.5;
  int frames = 0;
  int dir = 1;
  double start = 0, length = 0;  // the slide
  int integrator = 1;            // Int_Type; 3 for a tiny inertial particle
  double step = 0.01;
  CartMesh grid{};  // the FTLE grid
};

struct Fields {
  std::vector<double> withT, withoutT;  // x fastest, stamp removed
};

Fields RunFTLE(const fs::path& dir, const FTLERunSettings& s,
               const std::vector<std::vector<Vec3>>& frames) {
  const fs::path data = dir / "data", out = dir / "out";
  fs::create_directories(data);
  fs::create_directories(out);
  WriteMesh(data, s.meshType, s.domain);
  WriteFrames(data, s.t0, s.dt, frames);

  ParamFile p(data.string() + "/", out.string() + "/");
  p.Set("Dimensions", 2).Set("Data_MeshType", s.meshType);
  p.Set("Data_TRes", s.frames).Set("Data_TDelta", s.dt).Set("Data_TMin", s.t0);
  p.Set("Data_MeshBounds.XMin", s.domain.x0).Set("Data_MeshBounds.XMax", s.domain.x1);
  p.Set("Data_MeshBounds.YMin", s.domain.y0).Set("Data_MeshBounds.YMax", s.domain.y1);
  p.Set("Output_TStart", s.start).Set("Output_TRes", 1).Set("Output_TDelta", 1.0);
  p.Set("Int_Type", s.integrator == 3 ? 0 : s.integrator).Set("Int_TimeStep", s.step);
  p.Set("Int_TimeDirection", s.dir).Set("Int_Extrapolate", 0);
  // Adaptive steps held to an error far below the tolerances of the checks.
  p.Set("Int_Accuracy", 1e-10).Set("Int_MinTimeStep", 1e-6).Set("Int_MaxTimeStep", 0.05);
  if (s.integrator == 3) {
    // With the fluid's density and a radius this small the particle's
    // response time is 1e-13 and buoyancy cancels its weight and the
    // pressure gradient: it moves with the fluid, an Euler step at a time.
    p.Set("Particle_Radius", 1e-6).Set("Particle_Density", 1.0);
    p.Set("Fluid_Density", 1.0).Set("Fluid_Viscosity", 1.0);
  }
  p.Set("FTLE_Compute", 1).Set("FTLE_IntTLength", s.length);
  const CartMesh& g = s.grid;
  p.Set("FTLE_CartMesh.XMin", g.XMin).Set("FTLE_CartMesh.XMax", g.XMax);
  p.Set("FTLE_CartMesh.XRes", g.XRes);
  p.Set("FTLE_CartMesh.YMin", g.YMin).Set("FTLE_CartMesh.YMax", g.YMax);
  p.Set("FTLE_CartMesh.YRes", g.YRes);
  p.Write(dir / "run.in");
  const fixtures::RunResult r = fixtures::RunTarnwell({(dir / "run.in").string()}, dir);
  EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);

  Fields f;
  f.withT = fixtures::ReadDoubles(out / "ftle.0.bin");
  f.withoutT = fixtures::ReadDoubles(out / "ftle_noT.0.bin");
  const size_t points = static_cast<size_t>(g.XRes) * static_cast<size_t>(g.YRes);
  EXPECT_EQ(f.withT.size(), 1 + points);
  EXPECT_EQ(f.withoutT.size(), 1 + points);
  if (f.withT.size() != 1 + points || f.withoutT.size() != 1 + points) return {};
  f.withT.erase(f.withT.begin());
  f.withoutT.erase(f.withoutT.begin());
  return f;
}

// ---- Linear flows with a known exponent ------------------------------------------------
//
// u = a(t) S x with S symmetric, trace-free and of eigenvalues +1 and -1:
// either diag(1, -1), stretching along x, or the same turned by 45 degrees,
// u = a (y, x), stretching along the diagonal. The flow map over [t1, t2] is
// exp(S int a), so a point evaluated after integrating for T has the exponent
// (1/T) |int a| over that window whatever its position. Bilinear and linear
// interpolation reproduce the field, and linear interpolation between frames
// reproduces an a linear in time, so every difference quotient is exact.
//
// In the turned flow the exit time varies along the rows and columns of the
// grid, so a corner of the FTLE grid leaves before both its neighbours while
// the sweep reaches one of them first: that neighbour's exit brings the
// evaluation of the corner, which must then be taken at its own, earlier,
// exit.

struct ClosedFormCase {
  const char* name;
  int meshType;
  bool turned;       // stretching along the diagonal
  double slope;      // a = 1 + slope t
  int dir;           // direction of integration
  int integrator;    // 0 Euler, 1 RK4, 2 RKF45, 3 tiny inertial particle
  double tolerance;  // on the exponent divided by T
};
void PrintTo(const ClosedFormCase& c, std::ostream* os) {
  *os << c.name;
}

// Integral of a = 1 + slope t from t1 to t2.
double IntegralOfRate(double slope, double t1, double t2) {
  return (t2 - t1) + 0.5 * slope * (t2 * t2 - t1 * t1);
}

// The exponent of a point integrated from start over T. An Euler step from
// t multiplies the stretching direction by 1 + h a(t), whichever way time
// runs, so for the Euler-type steps the exact answer is that product, not
// the integral it approximates.
double ExpectedExponent(const ClosedFormCase& c, double start, double T, double h) {
  if (c.integrator == 0 || c.integrator == 3) {
    const long steps = std::lround(T / h);
    double sum = 0;
    for (long n = 0; n < steps; ++n) {
      const double t = start + c.dir * static_cast<double>(n) * h;
      sum += std::log1p(h * (1 + c.slope * t));
    }
    return sum / T;
  }
  const double end = start + c.dir * T;
  return IntegralOfRate(c.slope, std::min(start, end), std::max(start, end)) / T;
}

// How long a point starting at (x, y) takes, in the exact flow, to leave
// the box [-L, L]^2 when integrated from start; beyond the window if it
// stays. In the coordinates p along the stretching direction and q along
// the other one the flow only scales, p by e^A and q by e^-A, A the integral
// of a over the time integrated so far.
double ExitTime(const ClosedFormCase& c, double start, double length, double L, double x,
                double y) {
  const bool forward = c.dir > 0;
  double p, q;
  if (c.turned) {
    p = forward ? x + y : x - y;
    q = forward ? x - y : x + y;
  } else {
    p = forward ? x : y;
    q = forward ? y : x;
  }
  const auto outside = [&](double elapsed) {
    const double end = start + c.dir * elapsed;
    const double A = IntegralOfRate(c.slope, std::min(start, end), std::max(start, end));
    const double P = std::fabs(p) * std::exp(A), Q = std::fabs(q) * std::exp(-A);
    // Turned, x and y are (p + q) / 2 and (p - q) / 2 up to sign and order.
    return c.turned ? (P + Q) / 2 > L : std::max(P, Q) > L;
  };
  if (!outside(length)) return 2 * length;
  // Once out it stays out: |p| e^A + |q| e^-A is convex in A and starts
  // inside.
  double in = 0, out = length;
  for (int n = 0; n < 60; ++n) {
    const double mid = (in + out) / 2;
    (outside(mid) ? out : in) = mid;
  }
  return out;
}

// Tolerances on the exponent divided by T. The Euler-type steps meet their
// product to rounding (within 4e-14 here); RK4 at h = 0.01 comes within
// 2e-10 of the integral and the adaptive steps, held to 1e-10 per step,
// within 2e-11. A point whose neighbours are taken at another time than
// itself is off by far more: 0 instead of 1 at the corners of the turned
// saddle.
constexpr double kEulerTol = 1e-12, kRK4Tol = 1e-9, kRKFTol = 1e-9;

const ClosedFormCase kClosedFormCases[] = {
    // The saddle u = (x, -y) and its turned twin: exponent 1 everywhere.
    {"saddle_grid_forward_euler", 0, false, 0, 1, 0, kEulerTol},
    {"saddle_grid_backward_euler", 0, false, 0, -1, 0, kEulerTol},
    {"saddle_grid_forward_rk4", 0, false, 0, 1, 1, kRK4Tol},
    {"saddle_grid_backward_rk4", 0, false, 0, -1, 1, kRK4Tol},
    {"saddle_grid_forward_rkf", 0, false, 0, 1, 2, kRKFTol},
    {"saddle_grid_backward_rkf", 0, false, 0, -1, 2, kRKFTol},
    {"saddle_grid_forward_inertial", 0, false, 0, 1, 3, kEulerTol},
    {"saddle_triangles_forward_euler", 1, false, 0, 1, 0, kEulerTol},
    {"saddle_triangles_backward_euler", 1, false, 0, -1, 0, kEulerTol},
    {"saddle_triangles_forward_rk4", 1, false, 0, 1, 1, kRK4Tol},
    {"saddle_triangles_backward_rk4", 1, false, 0, -1, 1, kRK4Tol},
    {"saddle_triangles_forward_rkf", 1, false, 0, 1, 2, kRKFTol},
    {"saddle_triangles_backward_rkf", 1, false, 0, -1, 2, kRKFTol},
    {"saddle_triangles_forward_inertial", 1, false, 0, 1, 3, kEulerTol},
    {"turned_saddle_grid_forward_euler", 0, true, 0, 1, 0, kEulerTol},
    {"turned_saddle_grid_backward_euler", 0, true, 0, -1, 0, kEulerTol},
    {"turned_saddle_grid_forward_rk4", 0, true, 0, 1, 1, kRK4Tol},
    {"turned_saddle_grid_backward_rk4", 0, true, 0, -1, 1, kRK4Tol},
    {"turned_saddle_grid_forward_rkf", 0, true, 0, 1, 2, kRKFTol},
    {"turned_saddle_grid_backward_rkf", 0, true, 0, -1, 2, kRKFTol},
    {"turned_saddle_grid_forward_inertial", 0, true, 0, 1, 3, kEulerTol},
    {"turned_saddle_triangles_forward_euler", 1, true, 0, 1, 0, kEulerTol},
    {"turned_saddle_triangles_backward_euler", 1, true, 0, -1, 0, kEulerTol},
    {"turned_saddle_triangles_forward_rk4", 1, true, 0, 1, 1, kRK4Tol},
    {"turned_saddle_triangles_backward_rk4", 1, true, 0, -1, 1, kRK4Tol},
    {"turned_saddle_triangles_forward_rkf", 1, true, 0, 1, 2, kRKFTol},
    {"turned_saddle_triangles_backward_rkf", 1, true, 0, -1, 2, kRKFTol},
    {"turned_saddle_triangles_forward_inertial", 1, true, 0, 1, 3, kEulerTol},
    // The strain a (x, -y) with a = 1 + 0.1 t, and its turned twin: 1.1
    // over the whole window [0, 2], the mean of a over the shorter window
    // of a point evaluated at an exit.
    {"strain_grid_forward_euler", 0, false, 0.1, 1, 0, kEulerTol},
    {"strain_grid_backward_euler", 0, false, 0.1, -1, 0, kEulerTol},
    {"strain_grid_forward_rk4", 0, false, 0.1, 1, 1, kRK4Tol},
    {"strain_grid_backward_rk4", 0, false, 0.1, -1, 1, kRK4Tol},
    {"strain_grid_forward_rkf", 0, false, 0.1, 1, 2, kRKFTol},
    {"strain_grid_backward_rkf", 0, false, 0.1, -1, 2, kRKFTol},
    {"strain_grid_forward_inertial", 0, false, 0.1, 1, 3, kEulerTol},
    {"strain_triangles_forward_euler", 1, false, 0.1, 1, 0, kEulerTol},
    {"strain_triangles_backward_euler", 1, false, 0.1, -1, 0, kEulerTol},
    {"strain_triangles_forward_rk4", 1, false, 0.1, 1, 1, kRK4Tol},
    {"strain_triangles_backward_rk4", 1, false, 0.1, -1, 1, kRK4Tol},
    {"strain_triangles_forward_rkf", 1, false, 0.1, 1, 2, kRKFTol},
    {"strain_triangles_backward_rkf", 1, false, 0.1, -1, 2, kRKFTol},
    {"strain_triangles_forward_inertial", 1, false, 0.1, 1, 3, kEulerTol},
    {"turned_strain_grid_forward_euler", 0, true, 0.1, 1, 0, kEulerTol},
    {"turned_strain_grid_backward_euler", 0, true, 0.1, -1, 0, kEulerTol},
    {"turned_strain_grid_forward_rk4", 0, true, 0.1, 1, 1, kRK4Tol},
    {"turned_strain_grid_backward_rk4", 0, true, 0.1, -1, 1, kRK4Tol},
    {"turned_strain_grid_forward_rkf", 0, true, 0.1, 1, 2, kRKFTol},
    {"turned_strain_grid_backward_rkf", 0, true, 0.1, -1, 2, kRKFTol},
    {"turned_strain_grid_forward_inertial", 0, true, 0.1, 1, 3, kEulerTol},
    {"turned_strain_triangles_forward_euler", 1, true, 0.1, 1, 0, kEulerTol},
    {"turned_strain_triangles_backward_euler", 1, true, 0.1, -1, 0, kEulerTol},
    {"turned_strain_triangles_forward_rk4", 1, true, 0.1, 1, 1, kRK4Tol},
    {"turned_strain_triangles_backward_rk4", 1, true, 0.1, -1, 1, kRK4Tol},
    {"turned_strain_triangles_forward_rkf", 1, true, 0.1, 1, 2, kRKFTol},
    {"turned_strain_triangles_backward_rkf", 1, true, 0.1, -1, 2, kRKFTol},
    {"turned_strain_triangles_forward_inertial", 1, true, 0.1, 1, 3, kEulerTol},
};

class ExitClosedFormTest : public testing::TestWithParam<ClosedFormCase> {};

// The data span [0, 2] on [-1.25, 1.25]^2; the 21 x 21 FTLE grid over
// [-1, 1]^2 is integrated over the whole span, from 0 forward or from 2
// backward. The grid stays off the walls, so no point leaves at once. Each
// point must come out with the exponent of the window it was integrated
// over, and that window must end when the first of the point and its
// neighbours leaves.
TEST_P(ExitClosedFormTest, EveryEvaluatedPointHasTheExponentOfItsWindow) {
  const ClosedFormCase& c = GetParam();
  FTLERunSettings s;
  s.meshType = c.meshType;
  s.domain = {-1.25, 1.25, -1.25, 1.25, 10, 10};
  s.t0 = 0;
  s.dt = 0.5;
  s.frames = 5;
  s.dir = c.dir;
  s.start = c.dir > 0 ? 0.0 : 2.0;
  s.length = 2;
  s.integrator = c.integrator;
  s.step = 0.01;
  s.grid = fixtures::Grid(-1, 1, 21, -1, 1, 21);
  const Velocity u = [&c](const Vec3& x, double t) {
    const double a = 1 + c.slope * t;
    return c.turned ? Vec3{a * x[1], a * x[0], 0} : Vec3{a * x[0], -a * x[1], 0};
  };
  fixtures::TempDir dir;
  const Fields f =
      RunFTLE(dir.path(), s, Sample(Nodes(c.meshType, s.domain), s.t0, s.dt, s.frames, u));
  ASSERT_FALSE(f.withT.empty());

  // A point is evaluated when the first of it and its neighbours leaves.
  const auto x = [](int i) { return -1 + 0.1 * i; };
  const auto leaves = [&](int i, int j) {
    if (i < 0 || i > 20 || j < 0 || j > 20) return 2 * s.length;
    return ExitTime(c, s.start, s.length, 1.25, x(i), x(j));
  };
  // Exits are dated at the start of the step that leaves (RKF45: of the
  // attempt whose stages leave, at most a largest step early); Euler paths
  // stretch a little slower than the flow and leave up to about a step late.
  const bool euler = c.integrator == 0 || c.integrator == 3;
  const double early = -1.5 * (c.integrator == 2 ? 0.05 : s.step);
  const double late = euler ? 2 * s.step : 1e-9;
  int atExit = 0;
  for (int j = 0; j < 21; ++j)
    for (int i = 0; i < 21; ++i) {
      const size_t n = static_cast<size_t>(i + 21 * j);
      const double first = std::min({s.length, leaves(i, j), leaves(i - 1, j), leaves(i + 1, j),
                                     leaves(i, j - 1), leaves(i, j + 1)});
      SCOPED_TRACE(testing::Message()
                   << "i " << i << " j " << j << " x " << -1 + 0.1 * i << " y " << -1 + 0.1 * j);
      // Every point is evaluated, after a positive time; the two values
      // then tell how long it was integrated.
      ASSERT_GT(f.withT[n], 0.5);
      const double T = f.withoutT[n] / f.withT[n];
      ASSERT_GT(T, 0);
      ASSERT_LE(T, s.length + 1e-12);
      if (T < s.length - 1e-9) ++atExit;
      EXPECT_NEAR(f.withT[n], ExpectedExponent(c, s.start, T, s.step), c.tolerance) << "T " << T;
      EXPECT_GE(T - first, early) << "T " << T << ", first exit " << first;
      EXPECT_LE(T - first, late) << "T " << T << ", first exit " << first;
    }
  // Most of the grid leaves within the window.
  EXPECT_GT(atExit, 200);
}

INSTANTIATE_TEST_SUITE_P(Flows, ExitClosedFormTest, testing::ValuesIn(kClosedFormCases), RowName());

// ---- The double gyre turned half around ------------------------------------------------
//
// psi = A sin(pi f(x, t)) sin(pi y), f = e sin(w t) x^2 + (1 - 2 e sin(w t)) x:
// f(2 - x, -t) = 2 - f(x, t), so the velocity at (2 - x, 1 - y, -t) is the
// velocity at (x, y, t). The half turn R about (1, 0.5) with t -> -t thus
// maps a path of the flow onto another one run backward: the forward flow
// map from t0 over T at p is R applied to the backward one from -t0 over T
// at R p, and the backward field from -t0 is the forward field from t0
// turned half around. With t0 = -2 and T = 4 both runs use the frames of
// [-2, 2]. The data cover only [0.25, 1.75] x [0.125, 0.875], a box the
// half turn keeps, so the gyres carry much of the grid out through its
// walls; the frames are made symmetric bit for bit, and what is left is the
// rounding of the interpolation weights.

struct GyreCase {
  const char* name;
  int meshType;
};
void PrintTo(const GyreCase& c, std::ostream* os) {
  *os << c.name;
}
const GyreCase kGyreCases[] = {{"grid", 0}, {"triangles", 1}};

class GyreSymmetryTest : public testing::TestWithParam<GyreCase> {};

Vec3 DoubleGyre(const Vec3& x, double t) {
  constexpr double A = 0.1, e = 0.25, w = 2 * std::numbers::pi / 10, pi = std::numbers::pi;
  const double s = e * std::sin(w * t);
  const double f = s * x[0] * x[0] + (1 - 2 * s) * x[0];
  const double dfdx = 2 * s * x[0] + (1 - 2 * s);
  return {-pi * A * std::sin(pi * f) * std::cos(pi * x[1]),
          pi * A * std::cos(pi * f) * std::sin(pi * x[1]) * dfdx, 0};
}

TEST_P(GyreSymmetryTest, BackwardFieldIsTheForwardFieldTurnedHalfAroundAlsoWherePointsLeave) {
  const GyreCase& c = GetParam();
  FTLERunSettings s;
  s.meshType = c.meshType;
  s.domain = {0.25, 1.75, 0.125, 0.875, 30, 15};
  s.t0 = -2;
  s.dt = 0.5;
  s.frames = 9;
  s.length = 4;
  s.integrator = 1;
  s.step = 0.01;
  constexpr int nx = 57, ny = 29;
  s.grid = fixtures::Grid(0.3, 1.7, nx, 0.15, 0.85, ny);

  // Node n and node count - 1 - n lie half a turn apart, and so do frames
  // f and frames - 1 - f; each pair is given the value of its first member.
  const std::vector<Vec3> nodes = Nodes(c.meshType, s.domain);
  std::vector<std::vector<Vec3>> frames = Sample(nodes, s.t0, s.dt, s.frames, DoubleGyre);
  const size_t count = nodes.size(), last = static_cast<size_t>(s.frames) - 1;
  for (size_t f = 0; f <= last; ++f)
    for (size_t n = 0; n < count; ++n)
      if (f * count + n > (last - f) * count + (count - 1 - n))
        frames[f][n] = frames[last - f][count - 1 - n];

  fixtures::TempDir forwardDir, backwardDir;
  s.dir = 1;
  s.start = -2;
  const Fields forward = RunFTLE(forwardDir.path(), s, frames);
  s.dir = -1;
  s.start = 2;
  const Fields backward = RunFTLE(backwardDir.path(), s, frames);
  ASSERT_FALSE(forward.withT.empty());
  ASSERT_FALSE(backward.withT.empty());

  int atExit = 0;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const size_t n = static_cast<size_t>(i + nx * j);
      const size_t turned = static_cast<size_t>((nx - 1 - i) + nx * (ny - 1 - j));
      SCOPED_TRACE(testing::Message() << "i " << i << " j " << j);
      if (forward.withoutT[turned] < 0.999 * s.length * forward.withT[turned]) ++atExit;
      ASSERT_NEAR(backward.withT[n], forward.withT[turned], 1e-9);
      ASSERT_NEAR(backward.withoutT[n], forward.withoutT[turned], 1e-9);
    }
  // A good part of the field comes from points evaluated at an exit.
  EXPECT_GT(atExit, nx * ny / 10);
}

INSTANTIATE_TEST_SUITE_P(Meshes, GyreSymmetryTest, testing::ValuesIn(kGyreCases), RowName());

}  // namespace
