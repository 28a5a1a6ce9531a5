// Whole tarnwell runs on a 2D data set whose frames carry a w column, as a
// plane cut from a 3D solution does, against the same runs on frames whose w
// is 0: every file the run writes is the same, byte for byte, but for the
// velocity output, which reports w as the frames hold it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::ParamFile;
using fixtures::RunResult;
using fixtures::TempDir;
using fixtures::Vec3;

constexpr int kXRes = 41, kYRes = 21, kFrames = 4;

// Frame f at t = f: gyres on [0, 2] x [0, 1] that drift towards x = 2, where
// points leave, and, with w, a w that changes sign from node to node.
std::vector<Vec3> Frame(int f, bool withW) {
  std::vector<Vec3> uvw;
  const double s = 1 + 0.2 * f;
  for (int j = 0; j < kYRes; ++j)
    for (int i = 0; i < kXRes; ++i) {
      const double x = 0.05 * i, y = 0.05 * j;
      const double w = withW ? ((i + j) % 2 == 0 ? 2.0 : -1.5) * (1 + f) + 0.25 * x : 0.0;
      uvw.push_back({-0.3 * s * x * (2 - x) * (1 - 2 * y) + 0.05 + 0.04 * f,
                     0.3 * s * (2 - 2 * x) * y * (1 - y) - 0.03 * f * x * y, w});
    }
  return uvw;
}

enum class Analysis { kFTLE, kTracers };

struct RunCase {
  const char* name;
  Analysis analysis;
  int intType;  // 0 Euler, 1 RK4, 2 RKF
  bool inertial;
  int extrapolate;
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

const RunCase kCases[] = {
    {"ftle_euler", Analysis::kFTLE, 0, false, 0},
    {"ftle_rk4", Analysis::kFTLE, 1, false, 1},
    {"ftle_rkf", Analysis::kFTLE, 2, false, 1},
    {"ftle_inertial", Analysis::kFTLE, 1, true, 0},
    {"tracers_euler", Analysis::kTracers, 0, false, 1},
    {"tracers_rk4", Analysis::kTracers, 1, false, 0},
    {"tracers_rkf", Analysis::kTracers, 2, false, 1},
    {"tracers_inertial", Analysis::kTracers, 1, true, 1},
};

ParamFile Params(const RunCase& c) {
  ParamFile p;
  p.Set("Data_TRes", kFrames).Set("Data_MeshBounds.XMax", 2.0);
  p.Set("Output_TRes", 3).Set("Output_TDelta", 0.5);
  p.Set("Int_Type", c.intType).Set("Int_TimeStep", 0.05).Set("Int_Extrapolate", c.extrapolate);
  p.Set("Int_MaxTimeStep", 0.2).Set("Int_MinTimeStep", 0.001).Set("Int_Accuracy", 1e-6);
  if (c.inertial) {
    // Released with the fluid's velocity, w and all.
    p.Set("Particle_Radius", 0.05).Set("Particle_Density", 2.0).Set("Particle_ICflag", 1);
    p.Set("Gravity[1]", -0.5);
  }
  // The velocity output runs beside, on the grid's nodes.
  p.Set("VelOut_Compute", 1).Set("VelOut_CartMesh.XMax", 2.0);
  p.Set("VelOut_CartMesh.XRes", 5).Set("VelOut_CartMesh.YRes", 3);
  if (c.analysis == Analysis::kFTLE) {
    p.Set("FTLE_Compute", 1).Set("FTLE_IntTLength", 1.5);
    p.Set("FTLE_CartMesh.XMin", 0.1).Set("FTLE_CartMesh.XMax", 1.98);
    p.Set("FTLE_CartMesh.YMin", 0.1).Set("FTLE_CartMesh.YMax", 0.9);
    p.Set("FTLE_CartMesh.XRes", 9).Set("FTLE_CartMesh.YRes", 5);
  } else {
    p.Set("Trace_Compute", 1).Set("Trace_IntTLength", 1.5).Set("Trace_AlwaysOutput", 1);
    p.Set("Trace_NumLaunchTimes", 2).Set("Trace_LaunchTimeSpacing", 0.5);
    p.Set("Trace_CartMesh.XMin", 0.3).Set("Trace_CartMesh.XMax", 1.98);
    p.Set("Trace_CartMesh.YMin", 0.1).Set("Trace_CartMesh.YMax", 0.9);
    p.Set("Trace_CartMesh.XRes", 4).Set("Trace_CartMesh.YRes", 3);
  }
  return p;
}

struct Outcome {
  RunResult result;
  std::map<std::string, std::string> files;  // all but the inputs
};

Outcome RunOn(const RunCase& c, bool withW) {
  TempDir dir;
  fixtures::WriteCartesianDescriptor(dir / "flow_Cartesian.bin",
                                     fixtures::Grid(0, 2, kXRes, 0, 1, kYRes));
  for (int f = 0; f < kFrames; ++f)
    fixtures::WriteVelocityFrame(dir / ("flow_vel." + std::to_string(f) + ".bin"), f,
                                 Frame(f, withW));
  Params(c).Write(dir / "run.in");
  Outcome o;
  o.result = fixtures::RunTarnwell({"run.in"}, dir.path());
  o.result.out = fixtures::MaskTimes(o.result.out);
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name == "run.in" || name == "flow_Cartesian.bin" || name.rfind("flow_vel.", 0) == 0)
      continue;
    o.files[name] = fixtures::ReadBytes(e.path());
  }
  return o;
}

// The velocity output's files of values, not its grid description.
bool IsVelocityOutput(const std::string& name) {
  return name.rfind("vel.", 0) == 0;
}

class PlaneRunTest : public testing::TestWithParam<RunCase> {};

TEST_P(PlaneRunTest, WritesWhatFramesWithoutWGive) {
  const RunCase& c = GetParam();
  const Outcome flat = RunOn(c, false);
  const Outcome cut = RunOn(c, true);
  ASSERT_EQ(flat.result.status, 0) << flat.result.err;
  ASSERT_EQ(cut.result.status, 0) << cut.result.err;
  EXPECT_EQ(cut.result.out, flat.result.out);
  EXPECT_EQ(cut.result.err, flat.result.err);

  std::vector<std::string> names, flatNames;
  for (const auto& [name, bytes] : cut.files) names.push_back(name);
  for (const auto& [name, bytes] : flat.files) flatNames.push_back(name);
  EXPECT_EQ(names, flatNames);

  const std::string results = c.analysis == Analysis::kFTLE ? "ftle" : "tracers.";
  int compared = 0, velocityFiles = 0;
  for (const auto& [name, bytes] : cut.files) {
    if (!flat.files.count(name)) continue;
    if (IsVelocityOutput(name)) {
      // The frames' w is reported as it stands.
      EXPECT_NE(bytes, flat.files.at(name)) << name;
      ++velocityFiles;
      continue;
    }
    EXPECT_TRUE(bytes == flat.files.at(name)) << name << " differs";
    if (name.rfind(results, 0) == 0) ++compared;
  }
  EXPECT_GE(compared, 2) << "result files";
  EXPECT_EQ(velocityFiles, 3);

  // Every tracer position still lies in the plane z = 0.
  if (c.analysis == Analysis::kTracers) {
    int positions = 0;
    for (int k = 0; k < 3; ++k) {
      const std::string name = "tracers." + std::to_string(k) + ".bin";
      if (!cut.files.count(name)) continue;
      const std::string& bytes = cut.files.at(name);
      const size_t n = (bytes.size() - 8) / 24;
      for (size_t p = 0; p < n; ++p) {
        double z;
        std::memcpy(&z, bytes.data() + 8 + 24 * p + 16, sizeof z);
        EXPECT_EQ(z, 0) << name << " position " << p;
        ++positions;
      }
    }
    EXPECT_GT(positions, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, PlaneRunTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
