// NaN and infinity in the reals of the data files, through whole runs. The
// readers of positions and bounds refuse them or count such a point as
// outside (their own tests show it); the values of the flow itself are data:
// they are interpolated as they stand, velocity output writes what comes out,
// and a path that the flow makes not finite stops its integrator by name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "robustness_fixtures.h"

namespace robustness {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Replaces the double at a byte offset of a file.
void Poke(const fs::path& path, size_t offset, double value) {
  std::string bytes = fixtures::ReadBytes(path);
  ASSERT_LE(offset + sizeof value, bytes.size());
  bytes.replace(offset, sizeof value, Bytes().Double(value).str());
  fixtures::WriteBytes(path, bytes);
}

// The two triangles of the unit square, node 0 at the origin on the wall.
const std::vector<Vec3> kSquare = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
const std::vector<fixtures::Quad> kTriangles = {{0, 1, 2, 0}, {1, 3, 2, 0}};
const std::vector<fixtures::Quad> kNeighbours = {{-1, -1, 1, 0}, {0, -1, -1, 0}};

TEST(NonFiniteVelocity, VelocityOutputWritesItAsItStands) {
  RunFolder run(Analysis::VelOutGrid);
  run.WriteFrame(1, {kNaN, 0.05, kInf});
  const RunResult r = run.Tarnwell();
  ASSERT_EQ(r.status, 0) << r.err;
  // Output 0 lies at frame 0, but frame 1 has weight 0 there and 0 x NaN is NaN.
  for (const char* name : {"vel.0.bin", "vel.1.bin", "vel.2.bin"}) {
    const std::vector<double> v = fixtures::ReadDoubles(run.Path(name));
    ASSERT_EQ(v.size(), 1u + 3 * 4) << name;
    for (size_t p = 0; p < 4; ++p) {
      EXPECT_TRUE(std::isnan(v[1 + 3 * p])) << name << " point " << p;
      EXPECT_TRUE(std::isnan(v[3 + 3 * p])) << name << " point " << p;  // inf x 0 is NaN too
    }
  }
}

TEST(NonFiniteVelocity, TracersStopAtTheFirstPositionThatIsNoNumber) {
  RunFolder run(Analysis::Tracers);
  run.WriteFrame(1, {kNaN, 0.05, 0});
  ExpectFatal(run.Tarnwell(),
              "Position is not a finite number at time 0.05 in function Integrate_RK4()");
}

TEST(NonFiniteVelocity, FTLEStopsAtTheFirstPositionThatIsNoNumber) {
  RunFolder run(Analysis::FTLE);
  run.params().Set("Int_Type", 0);
  run.WriteFrame(0, {kInf, 0.05, 0});
  ExpectFatal(run.Tarnwell(),
              "Position is not a finite number at time 0.1 in function Integrate_Euler()");
}

TEST(NonFiniteVelocity, UnstructuredFrameLikewise) {
  RunFolder run(Analysis::Tracers);
  run.UseMesh(kSquare, kTriangles, kNeighbours);
  fixtures::WriteVelocityFrame(run.Path("flow_vel.0.bin"), 0,
                               {{0.1, 0, 0}, {kNaN, 0, 0}, {0.1, 0, 0}, {0.1, 0, 0}});
  ExpectFatal(run.Tarnwell(),
              "Position is not a finite number at time 0.05 in function Integrate_RK4()");
}

// A wall normal is written over the frame's velocity at its node, so a NaN
// there is a NaN of the flow like any other.
TEST(NonFiniteNormals, ActLikeTheFlowTheyReplace) {
  RunFolder run(Analysis::Tracers);
  run.UseMesh(kSquare, kTriangles, kNeighbours);
  run.params().Set("Int_NormalFlow", 1).Set("Int_NormalFlowScaling", 0.5);
  fixtures::WriteNormals(run.Path("flow_normals.bin"), {0}, {{kNaN, 1, 0}});
  ExpectFatal(run.Tarnwell(),
              "Position is not a finite number at time 0.05 in function Integrate_RK4()");
}

// Files that an earlier run wrote and a later one reads back as they stand.
// A grid point that is no number lies off the velocity grid, so it is never
// integrated; its neighbours' difference quotients are then no numbers, and
// the eigenvalue iteration cannot converge on them.
TEST(NonFiniteReadBack, FTLEGridPointStopsTheEvaluation) {
  RunFolder run(Analysis::FTLE);
  ASSERT_EQ(run.Tarnwell().status, 0);
  Poke(run.Path("ftle_grid.bin"), 12 + 104 * 4, kNaN);  // x of the centre point
  run.params().Set("FTLE_GenerateMesh", 0);
  ExpectFatal(run.Tarnwell(), "Too many iterations in tqli");
}

TEST(NonFiniteReadBack, TracerSeedIsOutsideAndNeverWritten) {
  RunFolder run(Analysis::Tracers);
  ASSERT_EQ(run.Tarnwell().status, 0);
  const std::string before = fixtures::ReadBytes(run.Path("tracers.1.bin"));
  Poke(run.Path("tracers.IC"), 4 + 80 * 2 + 8, kNaN);  // y of seed 2
  run.params().Set("Trace_GenerateMesh", 0).Set("Trace_InFileFormat", 0);
  const RunResult r = run.Tarnwell();
  ASSERT_EQ(r.status, 0) << r.err;
  // Time stamp and tracers 0, 1 and 3 of the first run.
  const std::string after = fixtures::ReadBytes(run.Path("tracers.1.bin"));
  EXPECT_EQ(after, before.substr(0, 8 + 48) + before.substr(8 + 72, 24));
}

}  // namespace
}  // namespace robustness
