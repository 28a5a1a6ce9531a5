// Velocity evaluations per second, as the integrators ask for them: many
// points, each inside the loaded interval, on each kind of velocity data.
// Unstructured points come either already in their element (the usual case
// after a step) or one small step away from it, so the walk has to move.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/velocity/mesh_builders.h"
#include "control/control.h"
#include "velocity/velocity.h"

namespace {

using mesh_builders::Vec3;

Vec3 Swirl(const Vec3& x, double t) {
  return {-x[1] + 0.1 * t, x[0] - 0.2 * x[2], 0.3 * x[0] * x[1] + t};
}

void UseCartesian(int dims, int res) {
  ResetParameters();
  Dimensions = dims;
  Data_MeshType = 0;
  Data_LoadedTMin = 0;
  Data_LoadedTMax = 1;
  CartMesh g = {};
  g.XMin = g.YMin = 0;
  g.XMax = g.YMax = 1;
  g.XRes = g.YRes = res;
  g.ZRes = 1;
  if (dims == 3) g.ZMax = 1, g.ZRes = res;
  mesh_builders::InstallGrid(g);
  mesh_builders::FillCartesian(0, 0, Swirl);
  mesh_builders::FillCartesian(1, 1, Swirl);
}

void UseUnstructured(int dims, int cells) {
  ResetParameters();
  Dimensions = dims;
  Data_MeshType = 1;
  Data_LoadedTMin = 0;
  Data_LoadedTMax = 1;
  if (dims == 2)
    mesh_builders::Install(mesh_builders::TriangleGrid(0, 1, cells, 0, 1, cells));
  else
    mesh_builders::Install(mesh_builders::TetGrid({0, 0, 0}, {1, 1, 1}, cells, cells, cells));
  mesh_builders::FillUnstructured(0, 0, Swirl);
  mesh_builders::FillUnstructured(1, 1, Swirl);
}

// Points inside the unit square or cube in the order of a seed grid, each a
// little off its lattice site, so that consecutive evaluations fall in nearby
// cells as they do when a grid of points is integrated. Unstructured points
// get the element holding them, or the one holding a point a fraction of a
// cell away.
std::vector<LagrangianPoint> Points(int dims, double shift) {
  const int side = dims == 2 ? 64 : 16;  // 4096 points either way
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> jitter(-0.4, 0.4), dir(-1, 1);
  std::vector<LagrangianPoint> pts;
  for (int k = 0; k < (dims == 3 ? side : 1); ++k)
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i) {
        LagrangianPoint pt = {};
        const int at[3] = {i, j, k};
        for (int c = 0; c < dims; ++c) pt.X[c] = 0.05 + 0.9 * (at[c] + 0.5 + jitter(rng)) / side;
        if (Data_MeshType == 1) {
          LagrangianPoint before = pt;
          for (int c = 0; c < dims; ++c) before.X[c] += shift * dir(rng);
          pt.Element_Index = Get_Element_Local_Search(before, 0);
        }
        pts.push_back(pt);
      }
  return pts;
}

void Evaluate(benchmark::State& state, std::vector<LagrangianPoint>& pts) {
  std::vector<int> start(pts.size());
  for (size_t n = 0; n < pts.size(); ++n) start[n] = pts[n].Element_Index;
  double v[3];
  double t = 0.37;
  for (auto _ : state) {
    for (size_t n = 0; n < pts.size(); ++n) {
      pts[n].Element_Index = start[n];
      GetVelocity(t, pts[n], v);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pts.size()));
}

void BM_GetVelocity_Cartesian2D(benchmark::State& state) {
  UseCartesian(2, 201);
  auto pts = Points(2, 0);
  Evaluate(state, pts);
}
BENCHMARK(BM_GetVelocity_Cartesian2D);

void BM_GetVelocity_Cartesian3D(benchmark::State& state) {
  UseCartesian(3, 65);
  auto pts = Points(3, 0);
  Evaluate(state, pts);
}
BENCHMARK(BM_GetVelocity_Cartesian3D);

// Arguments: 0 = the point is in its element, 1 = it moved half a cell since.
void BM_GetVelocity_Unstructured2D(benchmark::State& state) {
  UseUnstructured(2, 100);
  auto pts = Points(2, state.range(0) ? 0.5 / 100 : 0);
  Evaluate(state, pts);
}
BENCHMARK(BM_GetVelocity_Unstructured2D)->Arg(0)->Arg(1);

void BM_GetVelocity_Unstructured3D(benchmark::State& state) {
  UseUnstructured(3, 25);
  auto pts = Points(3, state.range(0) ? 0.5 / 25 : 0);
  Evaluate(state, pts);
}
BENCHMARK(BM_GetVelocity_Unstructured3D)->Arg(0)->Arg(1);

void BM_LocalSearch3D(benchmark::State& state) {
  UseUnstructured(3, 25);
  auto pts = Points(3, 0.5 / 25);
  for (auto _ : state) {
    for (const LagrangianPoint& pt : pts)
      benchmark::DoNotOptimize(Get_Element_Local_Search(pt, pt.Element_Index));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pts.size()));
}
BENCHMARK(BM_LocalSearch3D);

}  // namespace
