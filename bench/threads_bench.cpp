// Integrator steps on all threads, as a sweep advances them: many points,
// shared out in groups of kAdvectBatch by the worker pool, each group
// advanced in lock-step where the integrator has that form. Argument: the
// thread count (1, and every CPU). The time/step counter is wall time per
// point-step, so it falls with the threads; 1 / (N x time at N) against the
// one-thread figure is the parallel efficiency.
#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>
#include <vector>

#include "../tests/integrate/flow_fixtures.h"
#include "../tests/velocity/mesh_builders.h"
#include "bench_flows.h"
#include "common/parallel.h"
#include "control/control.h"
#include "integrate/integrate.h"

namespace {

using bench_flows::Lattice;
using flow_fixtures::Vec3;

using bench_flows::Cells3D;
using bench_flows::DoubleGyre;

enum class Case { Cartesian3D, Triangles, Tetrahedra, Inertial2D };

// The data of a case, set up once: building a million-element mesh takes
// longer than timing it.
std::vector<LagrangianPoint> SetUpOnce(Case c) {
  static int current = -1;
  static std::vector<LagrangianPoint> seeds;
  if (current == static_cast<int>(c)) return seeds;
  current = static_cast<int>(c);
  flow_fixtures::ResetFlow();
  Int_Type = 1;
  Int_TimeDirection = 1;
  Int_Extrapolate = 0;
  Particle_Radius = 0;
  switch (c) {
    case Case::Cartesian3D:
      flow_fixtures::SetCartesianFlow(3, flow_fixtures::Grid(0, 1, 128, 0, 1, 128, 0, 1, 128), 0,
                                      2.5, Cells3D);
      seeds = Lattice(64, 32, 32, {0.05, 0.05, 0.05}, {0.95, 0.95, 0.95});
      break;
    case Case::Triangles:  // 708 x 708 squares of two triangles: a million elements
      flow_fixtures::SetTriangleFlow(0, 2, 708, 0, 1, 708, 0, 2.5, DoubleGyre);
      seeds = Lattice(256, 128, 1, {0.05, 0.05, 0}, {1.95, 0.95, 0});
      break;
    case Case::Tetrahedra: {  // 55^3 cubes of six tetrahedra: a million elements
      Dimensions = 3;
      Data_MeshType = 1;
      Data_MeshBounds = {0, 1, 0, 1, 0, 1};
      Data_LoadedTMin = 0;
      Data_LoadedTMax = 2.5;
      mesh_builders::Install(mesh_builders::TetGrid({0, 0, 0}, {1, 1, 1}, 55, 55, 55));
      for (int s = 0; s < 2; ++s)
        mesh_builders::FillUnstructured(s, 2.5 * s, [s](const mesh_builders::Vec3& x, double) {
          return Cells3D({x[0], x[1], x[2]}, s);
        });
      seeds = Lattice(64, 32, 32, {0.05, 0.05, 0.05}, {0.95, 0.95, 0.95});
      break;
    }
    case Case::Inertial2D:
      flow_fixtures::SetCartesianFlow(2, flow_fixtures::Grid(0, 2, 1024, 0, 1, 512), 0, 2.5,
                                      DoubleGyre);
      Particle_Radius = 1e-3;
      Particle_R = 0.5;
      Particle_K = 10;
      seeds = Lattice(256, 128, 1, {0.05, 0.05, 0}, {1.95, 0.95, 0});
      break;
  }
  // Each seed's element found by a walk from its predecessor's, as a sweep does.
  if (Data_MeshType == 1) {
    int last = -1;
    for (LagrangianPoint& pt : seeds) {
      pt.Element_Index = last >= 0 ? Get_Element_Local_Search(pt, last) : -1;
      if (pt.Element_Index < 0) pt.Element_Index = Get_Element_Global_Search(pt);
      if (pt.Element_Index >= 0) last = pt.Element_Index;
    }
  }
  return seeds;
}

// Each iteration carries every seed through 20 steps of 0.01.
void BM_Threads(benchmark::State& state, Case c) {
  const std::vector<LagrangianPoint> seeds = SetUpOnce(c);
  Int_TimeStep = 0.01;
  SetThreadCount(static_cast<int>(state.range(0)));
  std::vector<LagrangianPoint> points;
  const int64_t groups = (static_cast<int64_t>(seeds.size()) + kAdvectBatch - 1) / kAdvectBatch;
  int64_t steps = 0;
  for (auto _ : state) {
    points = seeds;
    const ParallelOutcome o = ParallelFor(groups, [&](int64_t g) {
      LagrangianPoint* batch[kAdvectBatch] = {};
      int in = 0;
      for (int64_t q = g * kAdvectBatch;
           q < std::min<int64_t>((g + 1) * kAdvectBatch, static_cast<int64_t>(points.size())); ++q)
        batch[in++] = &points[static_cast<size_t>(q)];
      AdvectBatch(batch, in, 0, 0.2);
    });
    if (o.failed) state.SkipWithError(o.message.c_str());
    benchmark::DoNotOptimize(points.data());
    steps += 20 * static_cast<int64_t>(seeds.size());
  }
  SetThreadCount(1);
  state.counters["time/step"] = benchmark::Counter(
      static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Threads(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(AvailableCpus())->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Threads, RK4_Cartesian3D_128cubed, Case::Cartesian3D)->Apply(Threads);
BENCHMARK_CAPTURE(BM_Threads, RK4_Triangles_1M, Case::Triangles)->Apply(Threads);
BENCHMARK_CAPTURE(BM_Threads, RK4_Tetrahedra_1M, Case::Tetrahedra)->Apply(Threads);
BENCHMARK_CAPTURE(BM_Threads, Inertial_DoubleGyre2D_1024x512, Case::Inertial2D)->Apply(Threads);

}  // namespace
