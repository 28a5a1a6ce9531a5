// Euler and RK4 steps on Cartesian data through each instruction set the
// batches can take (scalar lock-step, AVX2 lanes, AVX-512 lanes), on one
// thread and on every CPU, as a sweep advances them: a lattice of seeds in
// sweep order, shared out in groups of kAdvectBatch by the worker pool. The
// flows: the double gyre on a 1024 x 512 frame pair (25 MB, which the last
// level cache holds) and the 3D cells on 128^3 (100 MB, which it does not).
// Arguments: the set (0 scalar, 1 AVX2, 2 AVX-512) and the thread count.
// time/step is wall time per point-step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "../tests/integrate/flow_fixtures.h"
#include "bench_flows.h"
#include "common/parallel.h"
#include "control/control.h"
#include "integrate/integrate.h"

namespace {

using bench_flows::Lattice;
using flow_fixtures::Vec3;

enum class Flow { kGyre2D, kCells3D };

// The frames of a flow, built once: the 3D pair takes longer than its timing.
const std::vector<LagrangianPoint>& SetUpOnce(Flow flow) {
  static int current = -1;
  static std::vector<LagrangianPoint> seeds;
  if (current == static_cast<int>(flow)) return seeds;
  current = static_cast<int>(flow);
  flow_fixtures::ResetFlow();
  Int_TimeDirection = 1;
  Particle_Radius = 0;
  if (flow == Flow::kGyre2D) {
    flow_fixtures::SetCartesianFlow(2, flow_fixtures::Grid(0, 2, 1024, 0, 1, 512), 0, 2.5,
                                    bench_flows::DoubleGyre);
    seeds = Lattice(512, 256, 1, {0.002, 0.002, 0}, {1.998, 0.998, 0});
  } else {
    flow_fixtures::SetCartesianFlow(3, flow_fixtures::Grid(0, 1, 128, 0, 1, 128, 0, 1, 128), 0, 2.5,
                                    bench_flows::Cells3D);
    seeds = Lattice(64, 32, 32, {0.05, 0.05, 0.05}, {0.95, 0.95, 0.95});
  }
  return seeds;
}

// Each iteration carries every seed through 10 steps of 0.01, with V kept
// as FTLE runs keep it (Int_Extrapolate 1).
void BM_Lanes(benchmark::State& state, Flow flow, int type) {
  const std::vector<LagrangianPoint>& seeds = SetUpOnce(flow);
  const Lanes lanes = static_cast<Lanes>(state.range(0));
  if (!LanesSupported(lanes)) {
    state.SkipWithError("the processor lacks these instructions");
    return;
  }
  const Lanes before = LanesInUse();
  UseLanes(lanes);
  Int_Type = type;
  Int_TimeStep = 0.01;
  Int_Extrapolate = 1;
  SetThreadCount(static_cast<int>(state.range(1)));
  std::vector<LagrangianPoint> points;
  const int64_t count = static_cast<int64_t>(seeds.size());
  const int64_t groups = (count + kAdvectBatch - 1) / kAdvectBatch;
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    points = seeds;
    state.ResumeTiming();
    const ParallelOutcome o = ParallelFor(groups, [&](int64_t g) {
      LagrangianPoint* batch[kAdvectBatch] = {};
      int in = 0;
      for (int64_t q = g * kAdvectBatch; q < std::min((g + 1) * kAdvectBatch, count); ++q)
        batch[in++] = &points[static_cast<size_t>(q)];
      AdvectBatch(batch, in, 0.5, 0.6);
    });
    if (o.failed) state.SkipWithError(o.message.c_str());
    benchmark::DoNotOptimize(points.data());
    steps += 10 * count;
  }
  SetThreadCount(1);
  UseLanes(before);
  state.counters["time/step"] = benchmark::Counter(
      static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Sets(benchmark::internal::Benchmark* b) {
  for (int threads : {1, AvailableCpus()})
    for (int set = 0; set < 3; ++set) b->Args({set, threads});
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Lanes, RK4_DoubleGyre2D_1024x512, Flow::kGyre2D, 1)->Apply(Sets);
BENCHMARK_CAPTURE(BM_Lanes, Euler_DoubleGyre2D_1024x512, Flow::kGyre2D, 0)->Apply(Sets);
BENCHMARK_CAPTURE(BM_Lanes, RK4_Cells3D_128cubed, Flow::kCells3D, 1)->Apply(Sets);
BENCHMARK_CAPTURE(BM_Lanes, Euler_Cells3D_128cubed, Flow::kCells3D, 0)->Apply(Sets);

}  // namespace
