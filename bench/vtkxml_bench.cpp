// kelvane's two outputs for a 3D vector field of 200^3 nodes (192 MB of
// doubles): how long each takes to write, how large it is, and how long
// VTK's own reader takes to read it back. The counters give the file size
// in MB; the files are read right after they were written, from the page
// cache, as a visualisation session opening fresh results would.
#include <benchmark/benchmark.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkStructuredPoints.h>
#include <vtkStructuredPointsReader.h>
#include <vtkXMLImageDataReader.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "vtkxml/vtkxml.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRes = 200;

// The field and its grid, made once for all the benchmarks.
const fs::path& Data() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / "kelvane-xml-bench";
    fs::create_directories(d);
    std::FILE* grid = std::fopen((d / "m_Cartesian.bin").c_str(), "wb");
    const double lo = 0, hi = 1;
    for (int axis = 0; axis < 3; ++axis) {
      std::fwrite(&lo, sizeof lo, 1, grid);
      std::fwrite(&hi, sizeof hi, 1, grid);
      std::fwrite(&kRes, sizeof kRes, 1, grid);
    }
    std::fclose(grid);
    std::FILE* field = std::fopen((d / "f.0.bin").c_str(), "wb");
    std::vector<double> block(3 * static_cast<size_t>(kRes) * kRes);
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> value(-3, 3);
    const double stamp = 0;
    std::fwrite(&stamp, sizeof stamp, 1, field);
    for (int k = 0; k < kRes; ++k) {
      for (double& v : block) v = value(random);
      std::fwrite(block.data(), sizeof(double), block.size(), field);
    }
    std::fclose(field);
    return d;
  }();
  return dir;
}

void Settings(int xml, int compress) {
  DataType = 6;
  ND = 3;
  FilePrefix = (Data() / "f").string();
  MeshFilePrefix = (Data() / "m").string();
  Start = End = 0;
  Delta = 1;
  NumFiles = 1;
  IntegerTag = 0;
  ScalarTag = 0;
  XmlTag = xml;
  CompressTag = compress;
}

// Writes the file of the mode: 0 legacy text, 1 raw XML, 2 zlib XML.
const char* Write(int mode) {
  Settings(mode > 0, mode == 2);
  if (mode == 0) {
    ProcessCartesianData();
    return "f.0.vtk";
  }
  const std::unique_ptr<XmlWriter> writer = NewVtkXmlWriter(mode == 2);
  ProcessXmlSeries(*writer);
  return "f.0.vti";
}

void BM_Write(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const char* name = nullptr;
  for (auto _ : state) name = Write(mode);
  state.counters["MB"] = static_cast<double>(fs::file_size(Data() / name)) / 1e6;
  state.SetBytesProcessed(state.iterations() * int64_t{kRes} * kRes * kRes * 24);
}
BENCHMARK(BM_Write)
    ->ArgName("legacy_raw_zlib")
    ->DenseRange(0, 2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const fs::path path = Data() / Write(mode);
  for (auto _ : state) {
    vtkIdType tuples = 0;
    if (mode == 0) {
      vtkNew<vtkStructuredPointsReader> reader;
      reader->SetFileName(path.c_str());
      reader->Update();
      tuples = reader->GetOutput()->GetPointData()->GetVectors()->GetNumberOfTuples();
    } else {
      vtkNew<vtkXMLImageDataReader> reader;
      reader->SetFileName(path.c_str());
      reader->Update();
      tuples = reader->GetOutput()->GetPointData()->GetVectors()->GetNumberOfTuples();
    }
    if (tuples != int64_t{kRes} * kRes * kRes) state.SkipWithError("the field did not read back");
  }
  state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_Read)
    ->ArgName("legacy_raw_zlib")
    ->DenseRange(0, 2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The files take a gigabyte; they go when the benchmarks are done.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(fs::temp_directory_path() / "kelvane-xml-bench", ignored);
  return 0;
}
