// Cost of loading one velocity frame into its slot: one bulk read of the
// file into storage the slot swap has freed, nothing copied.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/control.h"
#include "velocity/velocity.h"

namespace {

namespace fs = std::filesystem;

// Frame files 0 and 1 of n nodes in a fresh folder, removed at the end.
class FrameFolder {
 public:
  explicit FrameFolder(int64_t nodes) {
    char name[] = "/tmp/tarnwell-bench-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    path_ = name;
    std::vector<double> values(1 + 3 * static_cast<size_t>(nodes));
    for (int f = 0; f < 2; ++f) {
      for (size_t i = 0; i < values.size(); ++i) values[i] = f + 1e-3 * static_cast<double>(i);
      std::FILE* out =
          std::fopen((path_ + "/flow_vel." + std::to_string(f) + ".bin").c_str(), "wb");
      if (!out || std::fwrite(values.data(), sizeof(double), values.size(), out) != values.size())
        std::abort();
      std::fclose(out);
    }
  }
  ~FrameFolder() { fs::remove_all(path_); }
  std::string slash() const { return path_ + "/"; }

 private:
  std::string path_;
};

// The loaders print a progress line per frame; keep it off the report.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

void Settings(const FrameFolder& folder, int meshType) {
  ResetParameters();
  Path_Data = folder.slash();
  Data_InFilePrefix = "flow";
  Dimensions = 2;
  Data_MeshType = meshType;
  Data_TRes = 2;
  Data_SuffixTDelta = 1;
  Int_TimeDirection = 1;
  FreeVelocityData();
}

// A 1024 x 512 grid, the size of a double-gyre frame (12.6 MB a frame).
void BM_LoadCartesianFrame(benchmark::State& state) {
  const int xres = 1024, yres = 512;
  FrameFolder folder(int64_t{xres} * yres);
  Settings(folder, 0);
  Vel_CartMesh = CartMesh{0, 2, xres, 2.0 / (xres - 1), 0, 1, yres, 1.0 / (yres - 1), 0, 0, 1, 0};
  QuietStdout quiet;
  LoadVelocity_Cartesian(0);
  int frame = 0;
  for (auto _ : state) {
    frame = 1 - frame;  // alternate the files, as a series would
    LoadVelocity_Cartesian(frame);
    benchmark::DoNotOptimize(CartVelArray[1].data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{xres} * yres * 24);
  FreeVelocityData();
}
BENCHMARK(BM_LoadCartesianFrame)->Unit(benchmark::kMillisecond);

// Half a million nodes, a tenth of them on the wall with normal flow.
void BM_LoadUnstructuredFrameWithWallFlow(benchmark::State& state) {
  const int nodes = 500000, wall = 50000;
  FrameFolder folder(nodes);
  Settings(folder, 1);
  Vel_MeshNumNodes = nodes;
  Int_NormalFlow = 1;
  Int_NormalFlowScaling = 0.01;
  Vel_SurfaceMeshNumNodes = wall;
  Vel_SurfaceMeshNodeIDs.resize(wall);
  Vel_SurfaceMeshInwardNormals.assign(3 * static_cast<size_t>(wall), 0.5);
  for (int m = 0; m < wall; ++m) Vel_SurfaceMeshNodeIDs[static_cast<size_t>(m)] = m * 10;
  QuietStdout quiet;
  LoadVelocity_Unstructured(0);
  int frame = 0;
  for (auto _ : state) {
    frame = 1 - frame;
    LoadVelocity_Unstructured(frame);
    benchmark::DoNotOptimize(UnstructVelArray[1].data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{nodes} * 24);
  FreeVelocityData();
  Vel_SurfaceMeshNumNodes = 0;
  Vel_SurfaceMeshNodeIDs.clear();
  Vel_SurfaceMeshInwardNormals.clear();
  Vel_MeshNumNodes = 0;
}
BENCHMARK(BM_LoadUnstructuredFrameWithWallFlow)->Unit(benchmark::kMillisecond);

}  // namespace
