// robustness_fixtures.h: small whole runs of tarnwell for the bad-input
// battery. Each run has its own folder holding a tiny velocity data set and
// a parameter file for one analysis; a test spoils one thing in it and
// checks the one clear outcome.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/fixtures.h"

namespace robustness {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::ParamFile;
using fixtures::RunResult;
using fixtures::Vec3;

// What FatalError leaves on standard error.
inline std::string Fatal(const std::string& message) {
  return "\nERROR:\n" + message + "\n";
}

// The run ended with status 1 and this one error after its echo and progress.
inline void ExpectFatal(const RunResult& r, const std::string& message) {
  EXPECT_EQ(r.status, 1);
  const std::string expected = Fatal(message);
  ASSERT_GE(r.err.size(), expected.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - expected.size()), expected);
  EXPECT_EQ(r.err.find("ERROR"), r.err.rfind("ERROR")) << "one error only";
}

// The analyses a run can do, each small enough to finish in milliseconds.
enum class Analysis {
  FTLE,           // 3 x 3 grid, slides at t = 0 and 1, one time unit each
  Tracers,        // 2 x 2 tracers, outputs at t = 0, 1 and 2
  VelOutGrid,     // 2 x 2 output grid, outputs at t = 0, 1 and 2
  VelOutCells3D,  // 3D: two read-in points with one cell, outputs at t = 0 and 1
};

// A run folder: the data set "flow" (a Cartesian grid on the unit square,
// or cube, with frames 0 to 3 of a steady flow), and the parameter file
// run.in for the analysis, data and output both in the folder.
class RunFolder {
 public:
  explicit RunFolder(Analysis analysis) : analysis_(analysis), params_(dir_.slash(), dir_.slash()) {
    const bool cube = analysis == Analysis::VelOutCells3D;
    params_.Set("Data_TRes", 4);
    if (cube) {
      params_.Set("Dimensions", 3).Set("Data_MeshBounds.ZMax", 1);
      fixtures::WriteCartesianDescriptor(dir_ / "flow_Cartesian.bin",
                                         fixtures::Grid(0, 1, 2, 0, 1, 2, 0, 1, 2));
    } else {
      fixtures::WriteCartesianDescriptor(dir_ / "flow_Cartesian.bin",
                                         fixtures::Grid(0, 1, 3, 0, 1, 3));
    }
    for (int f = 0; f < 4; ++f) WriteFrame(f, {0.1, 0.05, cube ? 0.02 : 0.0});
    switch (analysis) {
      case Analysis::FTLE:
        params_.Set("FTLE_Compute", 1).Set("Output_TRes", 2);
        break;
      case Analysis::Tracers:
        params_.Set("Trace_Compute", 1).Set("Output_TRes", 3).Set("Trace_IntTLength", 2);
        break;
      case Analysis::VelOutGrid:
        params_.Set("VelOut_Compute", 1).Set("Output_TRes", 3);
        break;
      case Analysis::VelOutCells3D:
        params_.Set("VelOut_Compute", 1)
            .Set("VelOut_GenerateMesh", 0)
            .Set("VelOut_InFileFormat", 3)
            .Set("Output_TRes", 2);
        fixtures::WriteText(dir_ / "points.txt",
                            "# vtk DataFile Version 3.0\npoints\nASCII\n"
                            "DATASET UNSTRUCTURED_GRID\nPOINTS 2 float\n"
                            "0.25 0.5 0.5 0.75 0.5 0.5\nCELLS 1 5\n4 0 1 0 1\n");
        break;
    }
  }

  // A frame of a uniform flow; file f holds the time stamp f.
  void WriteFrame(int f, const Vec3& u) {
    const size_t nodes = analysis_ == Analysis::VelOutCells3D ? 8 : 9;
    fixtures::WriteVelocityFrame(Path("flow_vel." + std::to_string(f) + ".bin"), f,
                                 std::vector<Vec3>(nodes, u));
  }

  // The same run on an unstructured mesh with these tables, the frames
  // holding the same steady flow at every node.
  void UseMesh(const std::vector<Vec3>& nodes, const std::vector<fixtures::Quad>& elements,
               const std::vector<fixtures::Quad>& neighbours, const Vec3& u = {0.1, 0.05, 0}) {
    params_.Set("Data_MeshType", 1);
    fixtures::WriteCoordinates(Path("flow_coordinates.bin"), nodes);
    fixtures::WriteConnectivity(Path("flow_connectivity.bin"), elements);
    fixtures::WriteAdjacency(Path("flow_adjacency.bin"), neighbours);
    for (int f = 0; f < 4; ++f)
      fixtures::WriteVelocityFrame(Path("flow_vel." + std::to_string(f) + ".bin"), f,
                                   std::vector<Vec3>(nodes.size(), u));
  }

  ParamFile& params() { return params_; }
  const fs::path& dir() const { return dir_.path(); }
  fs::path Path(const std::string& name) const { return dir_ / name; }

  // With slideFiles, FTLE slides live in their files between intervals, as
  // they do when memory does not hold them.
  RunResult Tarnwell(bool slideFiles = false) {
    params_.Write(Path("run.in"));
    if (slideFiles)
      return fixtures::Run("/usr/bin/env", {"TARNWELL_SLIDE_MEMORY=0", TARNWELL_EXE, "run.in"},
                           dir_.path());
    return fixtures::RunTarnwell({"run.in"}, dir_.path());
  }

  // Every regular file of the folder but the parameter file, with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      if (e.is_symlink() || !e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      if (name != "run.in") files[name] = fixtures::ReadBytes(e.path());
    }
    return files;
  }

 private:
  Analysis analysis_;
  fixtures::TempDir dir_;
  ParamFile params_;
};

}  // namespace robustness
