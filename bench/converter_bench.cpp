// kelvane's text is mostly numbers in nine decimals; a large field should
// convert at the speed of the disk, not of printf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "converter/converter.h"

namespace {

// The fixed seed gives both formatting benchmarks the same 4096 numbers on each run, so their
// timings compare like with like.
std::vector<double> SomeValues() {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> value(-100, 100);
  std::vector<double> values(4096);
  for (double& v : values) v = value(random);
  return values;
}

void BM_Fixed9_Append(benchmark::State& state) {
  const std::vector<double> values = SomeValues();
  char buffer[kFixed9Room];
  size_t n = 0;
  for (auto _ : state) {
    // Masking with 4095 wraps the index without a division, which works only while the table's
    // size, 4096, is a power of two: after index 4095 comes 0 again.
    benchmark::DoNotOptimize(AppendFixed9(buffer, values[n++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Fixed9_Append);

void BM_Fixed9_Snprintf(benchmark::State& state) {
  const std::vector<double> values = SomeValues();
  char buffer[kFixed9Room];
  size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.9f", values[n++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Fixed9_Snprintf);

// A whole conversion of a 3D vector field of 200^3 nodes (192 MB of doubles),
// from file to file; reported as input bytes per second.
void BM_ConvertCartesianVectors(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "kelvane-bench";
  fs::create_directories(dir);
  const int res = static_cast<int>(state.range(0));
  // Widening the first factor makes the whole product 64-bit; 200 gives 8,000,000 nodes.
  const int64_t nodes = int64_t{res} * res * res;
  {
    std::FILE* grid = std::fopen((dir / "m_Cartesian.bin").c_str(), "wb");
    const double lo = 0, hi = 1;
    for (int axis = 0; axis < 3; ++axis) {
      // Each axis is written field by field, 8 + 8 + 4 bytes with no padding, so the three take 60
      // bytes.
      std::fwrite(&lo, sizeof lo, 1, grid);
      std::fwrite(&hi, sizeof hi, 1, grid);
      std::fwrite(&res, sizeof res, 1, grid);
    }
    std::fclose(grid);
    std::FILE* field = std::fopen((dir / "f.0.bin").c_str(), "wb");
    // One k-plane of three components per node, 120,000 doubles at 200, is refilled for each k, so
    // the whole field is never held in memory.
    std::vector<double> block(3 * static_cast<size_t>(res) * res);
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> value(-3, 3);
    const double stamp = 0;
    std::fwrite(&stamp, sizeof stamp, 1, field);
    for (int k = 0; k < res; ++k) {
      for (double& v : block) v = value(random);
      std::fwrite(block.data(), sizeof(double), block.size(), field);
    }
    // Closing flushes the buffered tail, so the file is complete before the timed conversion
    // starts.
    std::fclose(field);
  }
  DataType = 6;
  ND = 3;
  FilePrefix = (dir / "f").string();
  MeshFilePrefix = (dir / "m").string();
  Start = End = 0;
  Delta = 1;
  NumFiles = 1;
  IntegerTag = 0;
  ScalarTag = 0;
  for (auto _ : state) ProcessCartesianData();
  // Three 8-byte doubles per node make 24 bytes; the leading time stamp and the mesh file are not
  // counted.
  state.SetBytesProcessed(state.iterations() * nodes * 24);
  fs::remove_all(dir);
}
BENCHMARK(BM_ConvertCartesianVectors)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
