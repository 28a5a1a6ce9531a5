// Integrator steps per second, one point at a time and in the batches FTLE
// and tracer runs advance: a double gyre on a 1024 x 512 Cartesian frame
// pair (and on a 128 x 64 pair that stays in the cache, for the arithmetic
// alone), a 3D cellular flow on a 128^3 grid, and the double gyre on
// triangles. The time/step counter is the figure to watch. One point's
// integration is one chain of dependent evaluations, so it measures their
// latency, memory included; a batch in lock-step overlaps the chains of its
// points, and measures their throughput.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "../tests/integrate/flow_fixtures.h"
#include "bench_flows.h"
#include "control/control.h"
#include "integrate/integrate.h"

namespace {

using flow_fixtures::Vec3;

using bench_flows::Cells3D;
using bench_flows::DoubleGyre;

// Seeds of an FTLE-like lattice, in its sweep order, so that consecutive
// points share the cells they pass as they do in a run; or scattered at
// random, so that every point starts on cold data.
std::vector<LagrangianPoint> Seeds(bool scattered, int per, const Vec3& lo, const Vec3& hi) {
  std::mt19937_64 random(11);
  std::vector<LagrangianPoint> seeds;
  const int nz = lo[2] < hi[2] ? per : 1;
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < per; ++j)
      for (int i = 0; i < 2 * per; ++i) {
        Vec3 x;
        const double at[3] = {(i + 0.5) / (2 * per), (j + 0.5) / per, (k + 0.5) / nz};
        for (int c = 0; c < 3; ++c)
          x[c] = scattered ? std::uniform_real_distribution<double>(lo[c], hi[c])(random)
                           : lo[c] + (hi[c] - lo[c]) * at[c];
        seeds.push_back(flow_fixtures::PointAt(x));
      }
  return seeds;
}

void UseDoubleGyre(int xres = 1024, int yres = 512) {
  flow_fixtures::ResetFlow();
  flow_fixtures::SetCartesianFlow(2, flow_fixtures::Grid(0, 2, xres, 0, 1, yres), 0, 2.5,
                                  DoubleGyre);
}

void UseDoubleGyreTriangles() {
  flow_fixtures::ResetFlow();
  flow_fixtures::SetTriangleFlow(0, 2, 256, 0, 1, 128, 0, 2.5, DoubleGyre);
}

void UseCells3D() {
  flow_fixtures::ResetFlow();
  flow_fixtures::SetCartesianFlow(3, flow_fixtures::Grid(0, 1, 128, 0, 1, 128, 0, 1, 128), 0, 2.5,
                                  Cells3D);
}

// Each iteration carries one seed through 100 steps of 0.02.
template <double (*Integrate)(LagrangianPoint&, double, double)>
void Steps(benchmark::State& state, const std::vector<LagrangianPoint>& seeds) {
  Int_TimeStep = Int_MaxTimeStep = 0.02;
  Int_MinTimeStep = 0.02;  // RKF: every step accepted, so steps compare
  Int_Accuracy = 1e-5;
  Particle_R = 0.5;
  Particle_K = 10;
  int64_t steps = 0;
  size_t n = 0;
  for (auto _ : state) {
    LagrangianPoint pt = seeds[n++ % seeds.size()];
    benchmark::DoNotOptimize(Integrate(pt, 0, 2));
    benchmark::DoNotOptimize(pt.X);
    steps += 100;
  }
  state.SetItemsProcessed(steps);
  state.counters["time/step"] = benchmark::Counter(
      static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <double (*Integrate)(LagrangianPoint&, double, double)>
void BM_DoubleGyre2D(benchmark::State& state) {
  UseDoubleGyre();
  Steps<Integrate>(state, Seeds(state.range(0), 48, {0.05, 0.05, 0}, {1.95, 0.95, 0}));
}
// Argument 0: seeds in sweep order; 1: scattered.
BENCHMARK(BM_DoubleGyre2D<Integrate_RK4>)->Name("BM_RK4_DoubleGyre2D_1024x512")->Arg(0)->Arg(1);
BENCHMARK(BM_DoubleGyre2D<Integrate_Euler>)->Name("BM_Euler_DoubleGyre2D_1024x512")->Arg(0);
BENCHMARK(BM_DoubleGyre2D<Integrate_RKF>)->Name("BM_RKF_DoubleGyre2D_1024x512")->Arg(0);
BENCHMARK(BM_DoubleGyre2D<Integrate_Inertial>)->Name("BM_Inertial_DoubleGyre2D_1024x512")->Arg(0);

// The same flow on a 128 x 64 grid, whose frames (400 kB) stay in the cache:
// the cost of the arithmetic alone.
void BM_RK4_DoubleGyre2D_Small(benchmark::State& state) {
  UseDoubleGyre(128, 64);
  Steps<Integrate_RK4>(state, Seeds(false, 48, {0.05, 0.05, 0}, {1.95, 0.95, 0}));
}
BENCHMARK(BM_RK4_DoubleGyre2D_Small)->Name("BM_RK4_DoubleGyre2D_128x64");

void BM_RK4_Cells3D(benchmark::State& state) {
  UseCells3D();
  Steps<Integrate_RK4>(state, Seeds(false, 16, {0.05, 0.05, 0.05}, {0.95, 0.95, 0.95}));
}
BENCHMARK(BM_RK4_Cells3D)->Name("BM_RK4_Cells3D_128^3");

void BM_RK4_DoubleGyreTriangles(benchmark::State& state) {
  UseDoubleGyreTriangles();
  Steps<Integrate_RK4>(state, Seeds(false, 48, {0.05, 0.05, 0}, {1.95, 0.95, 0}));
}
BENCHMARK(BM_RK4_DoubleGyreTriangles)->Name("BM_RK4_DoubleGyreTriangles_256x128x2");

// AdvectBatch as the FTLE sweep calls it, on groups of consecutive seeds in
// sweep order: argument 1, one point at a time through Advect; 8, the scalar
// lock-step's batch; 64, a full batch, which fills the SIMD lanes twice over
// (the set the processor has best; TARNWELL_LANES chooses another). Each
// iteration carries a group through 100 steps of 0.02, and time/step is per
// point-step, to compare with the figures above.
void Batches(benchmark::State& state, int type, const std::vector<LagrangianPoint>& seeds) {
  Int_Type = type;
  Int_TimeStep = 0.02;
  const int n = static_cast<int>(state.range(0));
  int64_t steps = 0;
  size_t next = 0;
  for (auto _ : state) {
    LagrangianPoint group[kAdvectBatch];
    LagrangianPoint* batch[kAdvectBatch];
    for (int b = 0; b < n; ++b) {
      group[b] = seeds[next++ % seeds.size()];
      batch[b] = &group[b];
    }
    AdvectBatch(batch, n, 0, 2);
    benchmark::DoNotOptimize(group);
    steps += 100 * n;
  }
  state.SetItemsProcessed(steps);
  state.counters["time/step"] = benchmark::Counter(
      static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <int kType>
void BM_Batch_DoubleGyre2D(benchmark::State& state) {
  UseDoubleGyre();
  Batches(state, kType, Seeds(false, 48, {0.05, 0.05, 0}, {1.95, 0.95, 0}));
}
BENCHMARK(BM_Batch_DoubleGyre2D<1>)
    ->Name("BM_RK4Batch_DoubleGyre2D_1024x512")
    ->Arg(1)
    ->Arg(8)
    ->Arg(kAdvectBatch);
BENCHMARK(BM_Batch_DoubleGyre2D<0>)
    ->Name("BM_EulerBatch_DoubleGyre2D_1024x512")
    ->Arg(1)
    ->Arg(8)
    ->Arg(kAdvectBatch);

void BM_RK4Batch_DoubleGyre2D_Small(benchmark::State& state) {
  UseDoubleGyre(128, 64);
  Batches(state, 1, Seeds(false, 48, {0.05, 0.05, 0}, {1.95, 0.95, 0}));
}
BENCHMARK(BM_RK4Batch_DoubleGyre2D_Small)
    ->Name("BM_RK4Batch_DoubleGyre2D_128x64")
    ->Arg(1)
    ->Arg(8)
    ->Arg(kAdvectBatch);

void BM_RK4Batch_Cells3D(benchmark::State& state) {
  UseCells3D();
  Batches(state, 1, Seeds(false, 16, {0.05, 0.05, 0.05}, {0.95, 0.95, 0.95}));
}
BENCHMARK(BM_RK4Batch_Cells3D)
    ->Name("BM_RK4Batch_Cells3D_128^3")
    ->Arg(1)
    ->Arg(8)
    ->Arg(kAdvectBatch);

}  // namespace
