// Cost of the FTLE evaluation per point and of one slide's file round trip.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "control/control.h"
#include "ftle/ftle.h"

namespace {

void BM_MaxEigenvalue(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> entry(-1, 1);
  double matrices[64][3][3];
  for (auto& a : matrices)
    for (int r = 0; r < 3; ++r)
      for (int c = r; c < 3; ++c) a[r][c] = a[c][r] = entry(rng);
  size_t n = 0;
  for (auto _ : state) {
    double work[3][3];
    std::memcpy(work, matrices[n++ % 64], sizeof work);
    benchmark::DoNotOptimize(MaxEigenvalue(work));
  }
}
BENCHMARK(BM_MaxEigenvalue);

// A grid of side n (n^2 in 2D, n^3 in 3D) under a uniform stretch.
void FillStretchedGrid(int n, int dims) {
  ResetParameters();
  Dimensions = dims;
  FTLE_CartMesh = {0, 1, n, 1.0 / (n - 1), 0, 1, n, 1.0 / (n - 1), 0, 0, 1, 0};
  if (dims == 3)
    FTLE_CartMesh = {0, 1, n, 1.0 / (n - 1), 0, 1, n, 1.0 / (n - 1), 0, 1, n, 1.0 / (n - 1)};
  const CartMesh& m = FTLE_CartMesh;
  if (!FTLE_MeshPt.Allocate(m.XRes, m.YRes, m.ZRes)) std::abort();
  for (int i = 0; i < m.XRes; ++i)
    for (int j = 0; j < m.YRes; ++j)
      for (int k = 0; k < m.ZRes; ++k) {
        LagrangianPoint& pt = FTLE_MeshPt(i, j, k).pt;
        pt.X[0] = 2 * i * m.XDelta;
        pt.X[1] = 1.5 * j * m.YDelta;
        pt.X[2] = 0.5 * k * m.ZDelta;
      }
}

// Every point of the grid evaluated from stored positions, as when a
// slide's field is written.
void BM_ComputeFTLEGrid(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int dims = static_cast<int>(state.range(1));
  FillStretchedGrid(n, dims);
  const CartMesh& m = FTLE_CartMesh;
  for (auto _ : state)
    for (int k = 0; k < m.ZRes; ++k)
      for (int j = 0; j < m.YRes; ++j)
        for (int i = 0; i < m.XRes; ++i) ComputeFTLE(i, j, k, 1);
  state.SetItemsProcessed(state.iterations() * m.XRes * m.YRes * m.ZRes);
  FreeFTLEArrays();
}
BENCHMARK(BM_ComputeFTLEGrid)->Args({200, 2})->Args({40, 3});

// One save and one load of a slide file, which every active slide costs
// per frame interval.
void BM_SlideRoundTrip(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  FillStretchedGrid(n, 3);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ftle_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  FTLE_SlideFilePrefix = (dir / "ftle").string();
  for (auto _ : state) {
    SaveFTLESlide(0);
    LoadFTLESlide(0);
  }
  state.SetBytesProcessed(state.iterations() * 2 * int64_t{n} * n * n * int64_t{sizeof(FTLEPoint)});
  std::filesystem::remove_all(dir);
  FreeFTLEArrays();
}
BENCHMARK(BM_SlideRoundTrip)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
