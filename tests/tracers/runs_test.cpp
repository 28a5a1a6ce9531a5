// Whole tarnwell runs of tracers on small data sets, compared with paths
// worked out by hand: the flows are uniform and every position is exact in
// binary, so the results are compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tracers/tracer_fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::MaskTimes;
using fixtures::ParamFile;
using fixtures::ReadBytes;
using fixtures::RunResult;
using fixtures::TempDir;
using fixtures::Vec3;
using tracer_fixtures::PositionBytes;
using tracer_fixtures::ReadRecordFile;

// During one output interval of 0.5 a tracer in this flow moves 0.125 in x and 0.0625 in y. The
// expected paths of the 2D tests are built from that step, added in forward runs and subtracted in
// backward ones.
const Vec3 kU{0.25, 0.125, 0};

// A result file is the output time as a double followed directly by the positions. It holds no
// tracer numbers, so the order of the positions is part of what the comparison checks.
std::string OutputFile(double stamp, const std::vector<Vec3>& positions) {
  return Bytes().Double(stamp).str() + PositionBytes(positions);
}

// A set is returned because directory iteration has no fixed order. Comparing the whole set also
// catches a file that should not be there.
std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A test puts mesh, velocity and seed files into a temporary directory, adds its own settings to
// those of SetUp, and calls Run. It then examines what the program printed and what it left in the
// directory.
class TracerRunTest : public testing::Test {
 protected:
  void SetUp() override {
    // Three frames are declared for every test, but a run loads those its output times call for.
    // Tests that end at t = 1 therefore manage with frames 0 and 1.
    params_.Set("Data_TRes", 3).Set("Data_MeshBounds.XMax", 4.0).Set("Data_MeshBounds.YMax", 4.0);
    params_.Set("Int_Type", 1).Set("Int_TimeStep", 0.25).Set("Trace_Compute", 1);
  }
  void WriteCartesianData(int frames) {
    // Five nodes from 0 to 4 on each axis make 5 x 5 = 25 nodes, and every frame has to supply one
    // velocity vector for each.
    fixtures::WriteCartesianDescriptor(dir_ / "flow_Cartesian.bin",
                                       fixtures::Grid(0, 4, 5, 0, 4, 5));
    for (int f = 0; f < frames; ++f) {
      // The frame number serves as its time stamp too, so flow_vel.2.bin holds the flow at t = 2.
      fixtures::WriteVelocityFrame(dir_ / ("flow_vel." + std::to_string(f) + ".bin"), f,
                                   std::vector<Vec3>(25, kU));
    }
  }
  // The square [0,4]x[0,4] cut along its diagonal into two triangles.
  void WriteUnstructuredData(int frames) {
    fixtures::WriteCoordinates(dir_ / "flow_coordinates.bin",
                               {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    fixtures::WriteConnectivity(dir_ / "flow_connectivity.bin", {{0, 1, 2, 0}, {0, 2, 3, 0}});
    // The elements name each other across the shared diagonal from node 0 to node 2; -1 stands for
    // no neighbour.
    fixtures::WriteAdjacency(dir_ / "flow_adjacency.bin", {{1, -1, -1, -1}, {-1, 0, -1, -1}});
    for (int f = 0; f < frames; ++f) {
      fixtures::WriteVelocityFrame(dir_ / ("flow_vel." + std::to_string(f) + ".bin"), f,
                                   std::vector<Vec3>(4, kU));
    }
  }
  // The settings are written at the moment of the call, so a second Run replaces run.in with
  // whatever has been set since. Running inside the temporary directory lets settings and expected
  // logs use plain file names.
  RunResult Run() {
    params_.Write(dir_ / "run.in");
    return fixtures::RunTarnwell({"run.in"}, dir_.path());
  }
  std::string Out(int k) { return ReadBytes(dir_ / ("tracers." + std::to_string(k) + ".bin")); }

  TempDir dir_;
  ParamFile params_;
};

// Two releases half a time unit apart overlap in the output. Each is followed for one time unit,
// release 0 from 0 to 1 and release 1 from 0.5 to 1.5, so the files show a release alone, both
// together, and one after the other has finished.
TEST_F(TracerRunTest, CartesianForwardWithGeneratedSeedsAndTwoLaunches) {
  WriteCartesianData(3);
  // Five outputs 0.5 apart end at 4 * 0.5 = 2, so frames 0 to 2 are needed.
  params_.Set("Output_TRes", 5).Set("Output_TDelta", 0.5);
  params_.Set("Trace_NumLaunchTimes", 2).Set("Trace_LaunchTimeSpacing", 0.5);
  // Three seeds over a width of 2 stand 1 apart, at x = 2.75, 3.75 and 4.75. The last is beyond
  // the bound at 4, hence "2 of 3 located in domain" in the log.
  params_.Set("Trace_CartMesh.XMin", 2.75).Set("Trace_CartMesh.XMax", 4.75);
  params_.Set("Trace_CartMesh.YMin", 1.0).Set("Trace_CartMesh.YMax", 1.0);
  params_.Set("Trace_CartMesh.XRes", 3).Set("Trace_CartMesh.YRes", 1);
  const RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.err;
  // Elapsed times differ from run to run and are masked with #; everything else must match
  // exactly. A release is first integrated over an empty interval, such as 0 to 0, which puts its
  // launch positions into that output.
  EXPECT_EQ(MaskTimes(r.out),
            "Checking parameters...\n"
            "OK!\n\n"
            "Setting derived parameters...\n"
            "  Output_TEnd\t\t=\t         2\n"
            "  Data_FirstFrame\t=\t         0\n"
            "  Data_LastFrame\t=\t         2\n"
            "OK!\n"
            "Loading mesh data...OK!\n"
            "\n  Allocating memory for velocity data...OK!\n"
            "\nLoading velocity data from ./flow_vel.0.bin (time stamp = 0)...OK!\n"
            "\nInitializing tracer mesh...\n"
            "  2 of 3 located in domain\n"
            "OK!\n"
            "\nInitialization time: # hr # min # s\n"
            "\nLoading velocity data from ./flow_vel.1.bin (time stamp = 1)...OK!\n"
            "Data loaded in memory spans t = 0 to 1\n"
            "Initiated release 0 for 3 tracers with a launch time at 0\n"
            "Integrating release 0 from 0 to 0... 2 tracers integrated.\n"
            "Integrating release 0 from 0 to 0.5... 2 tracers integrated.\n"
            "Initiated release 1 for 3 tracers with a launch time at 0.5\n"
            "Integrating release 1 from 0.5 to 0.5... 2 tracers integrated.\n"
            "Integrating release 0 from 0.5 to 1... 2 tracers integrated.\n"
            "Integrating release 1 from 0.5 to 1... 2 tracers integrated.\n"
            "\nLoading velocity data from ./flow_vel.2.bin (time stamp = 2)...OK!\n"
            "Data loaded in memory spans t = 1 to 2\n"
            "Integrating release 1 from 1 to 1.5... 2 tracers integrated.\n"
            "\nOutputting tracer data to file...OK!\n"
            "\nCleaning memory\n"
            "\nSimulation complete!\n"
            "Total run time: #\n"
            "Processor time: #\n");
  EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;

  // The letters stand for the two seeds inside the domain and the digits for the output intervals
  // since launch.
  const Vec3 a0{2.75, 1, 0}, b0{3.75, 1, 0};
  const Vec3 a1{2.875, 1.0625, 0}, b1{3.875, 1.0625, 0};
  // The second tracer has now reached x = 3.75 + 0.25 = 4, exactly on the bound. That still counts
  // as inside, so its position is expected in the files.
  const Vec3 a2{3, 1.125, 0}, b2{4, 1.125, 0};
  EXPECT_EQ(Out(0), OutputFile(0, {a0, b0}));
  // At t = 0.5 release 0 has moved one interval while release 1 is still at its seeds. The earlier
  // release comes first in the file.
  EXPECT_EQ(Out(1), OutputFile(0.5, {a1, b1, a0, b0}));
  EXPECT_EQ(Out(2), OutputFile(1, {a2, b2, a1, b1}));
  // Release 0 was complete at t = 1, so release 1 is alone here.
  EXPECT_EQ(Out(3), OutputFile(1.5, {a2, b2}));
  // Nothing is written at t = 2: every launch was complete by then.
  EXPECT_EQ(
      FilesIn(dir_.path()),
      (std::set<std::string>{"run.in", "flow_Cartesian.bin", "flow_vel.0.bin", "flow_vel.1.bin",
                             "flow_vel.2.bin", "tracers.IC", "tracers.0.bin", "tracers.1.bin",
                             "tracers.2.bin", "tracers.3.bin"}));
  // The IC file keeps all three seeds. The one outside is marked by a LeftDomainTime of -1 and
  // appears in no result file.
  const auto ic = ReadRecordFile(dir_ / "tracers.IC");
  ASSERT_EQ(ic.count, 3);
  EXPECT_EQ(ic.records.at(2).LeftDomainTime, -1.0);

  // A second run with no seed input uses the IC file the first one left.
  const std::string before[] = {Out(0), Out(1), Out(2), Out(3)};
  // The old results are removed so that the comparison below cannot pass on leftovers. tracers.IC
  // has to stay, being the input of the second run.
  for (int k = 0; k < 4; ++k) fs::remove(dir_ / ("tracers." + std::to_string(k) + ".bin"));
  params_.Set("Trace_GenerateMesh", 0).Set("Trace_InFileFormat", 0);
  const RunResult again = Run();
  ASSERT_EQ(again.status, 0) << again.err;
  // No seeds are read in or located this time, so the log goes from the first frame straight to
  // "OK!" without a count.
  EXPECT_NE(again.out.find("\nLoading velocity data from ./flow_vel.0.bin (time stamp = 0)...OK!\n"
                           "OK!\n\nInitialization time"),
            std::string::npos)
      << again.out;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Out(k), before[k]) << k;
}

// In a backward run the launches, outputs and frames all proceed from later to earlier times.
// Frame 0 is written as well, but the run ends at t = 1 and does not load it.
TEST_F(TracerRunTest, UnstructuredBackwardWithBinarySeeds) {
  WriteUnstructuredData(3);
  params_.Set("Data_MeshType", 1).Set("Int_TimeDirection", -1);
  // Three outputs fall at 2, 1.5 and 1, the end being 2 - 2 * 0.5 = 1.
  params_.Set("Output_TStart", 2.0).Set("Output_TRes", 3).Set("Output_TDelta", 0.5);
  params_.Set("Trace_NumLaunchTimes", 2).Set("Trace_LaunchTimeSpacing", 0.5);
  params_.Set("Trace_GenerateMesh", 0).Set("Trace_InFileFormat", 4);
  params_.Set("Trace_InFile", "seeds.bin");
  // The binary layout is a 32-bit count and then, in 2D, an x and a y for each seed: (1, 1), (1,
  // 3) and (5, 1). The last lies outside the square.
  fixtures::WriteBytes(dir_ / "seeds.bin", Bytes().Int32(3).Doubles({1, 1, 1, 3, 5, 1}).str());
  const RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.err;
  // Frame 2 counts as the first frame and frame 1 as the last. The span of the data in memory is
  // nevertheless printed with the lower time first.
  EXPECT_EQ(MaskTimes(r.out),
            "Checking parameters...\n"
            "OK!\n\n"
            "Setting derived parameters...\n"
            "  Output_TEnd\t\t=\t         1\n"
            "  Data_FirstFrame\t=\t         2\n"
            "  Data_LastFrame\t=\t         1\n"
            "OK!\n"
            "Loading mesh data...Loading coordinate data for 4 nodes...OK!\n"
            "Loading connectivity and adjacency data for 2 elements...OK!\n"
            "OK!\n"
            "\n  Allocating memory for velocity data...OK!\n"
            "\nLoading velocity data from flow_vel.2.bin (time stamp = 2)...OK!\n"
            "\nReading, initializing, and writing data for 3 tracers...  0%  10%"
            "  2 of 3 located in domain\n"
            "OK!\n"
            "\nInitialization time: # hr # min # s\n"
            "\nLoading velocity data from flow_vel.1.bin (time stamp = 1)...OK!\n"
            "Data loaded in memory spans t = 1 to 2\n"
            "Initiated release 0 for 3 tracers with a launch time at 2\n"
            "Integrating release 0 from 2 to 2... 2 tracers integrated.\n"
            "Integrating release 0 from 2 to 1.5... 2 tracers integrated.\n"
            "Initiated release 1 for 3 tracers with a launch time at 1.5\n"
            "Integrating release 1 from 1.5 to 1.5... 2 tracers integrated.\n"
            "Integrating release 0 from 1.5 to 1... 2 tracers integrated.\n"
            "Integrating release 1 from 1.5 to 1... 2 tracers integrated.\n"
            "\nOutputting tracer data to file...OK!\n"
            "\nCleaning memory\n"
            "\nSimulation complete!\n"
            "Total run time: #\n"
            "Processor time: #\n");
  const Vec3 p0{1, 1, 0}, q0{1, 3, 0};
  // One interval back gives 1 - 0.125 = 0.875 and 1 - 0.0625 = 0.9375. That point is above the
  // diagonal, so the tracer that began in element 0 has crossed into element 1.
  const Vec3 p1{0.875, 0.9375, 0}, q1{0.875, 2.9375, 0};
  const Vec3 p2{0.75, 0.875, 0}, q2{0.75, 2.875, 0};
  EXPECT_EQ(Out(0), OutputFile(2, {p0, q0}));
  EXPECT_EQ(Out(1), OutputFile(1.5, {p1, q1, p0, q0}));
  // Release 1 started at 1.5 and has covered a single interval when the run ends, so it is one
  // step behind release 0.
  EXPECT_EQ(Out(2), OutputFile(1, {p2, q2, p1, q1}));
  const auto ic = ReadRecordFile(dir_ / "tracers.IC");
  ASSERT_EQ(ic.records.size(), 3u);
  EXPECT_EQ(ic.records[0].Element_Index, 0);  // on the diagonal: the lower number wins
  EXPECT_EQ(ic.records[1].Element_Index, 1);
  // A completed run removes its temporary files, including the slide file of each launch.
  // FatalErrorLeavesTheTemporaryFiles covers the opposite case.
  EXPECT_FALSE(fs::exists(dir_ / "tracers_OUT.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "tracers_slide.0.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "tracers_slide.1.bin"));
}

TEST_F(TracerRunTest, TextSeedsOnePerLaunch) {
  WriteCartesianData(2);
  params_.Set("Output_TRes", 3).Set("Output_TDelta", 0.5);
  params_.Set("Trace_NumLaunchTimes", 2).Set("Trace_LaunchTimeSpacing", 0.5);
  params_.Set("Trace_GenerateMesh", 0).Set("Trace_InFileFormat", 1);
  // With one input per launch, Trace_InFile is a stem to which the launch number and ".dat" are
  // added. The files may hold different numbers of seeds, here one and two.
  params_.Set("Trace_MultipleInFiles", 1).Set("Trace_InFile", "seeds");
  fixtures::WriteText(dir_ / "seeds.0.dat", "1\n1 1\n");
  fixtures::WriteText(dir_ / "seeds.1.dat", "2\n2 2\n3 3\n");
  const RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Initiated release 1 for 2 tracers with a launch time at 0.5\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Out(0), OutputFile(0, {{1, 1, 0}}));
  // The first position is release 0 after one interval; the other two are the seeds of release 1,
  // launched at this moment.
  EXPECT_EQ(Out(1), OutputFile(0.5, {{1.125, 1.0625, 0}, {2, 2, 0}, {3, 3, 0}}));
  EXPECT_EQ(Out(2), OutputFile(1, {{1.25, 1.125, 0}, {2.125, 2.0625, 0}, {3.125, 3.0625, 0}}));
  EXPECT_EQ(ReadRecordFile(dir_ / "tracers.IC.0").count, 1);
  EXPECT_EQ(ReadRecordFile(dir_ / "tracers.IC.1").count, 2);
}

// The same seeds in each input format give the same results (3D, since
// the VTK format has no 2D form).
struct SeedFormatCase {
  const char* name;
  int format;
  std::string content;
};
// GoogleTest finds this overload through the namespace of the type and uses it to describe the
// parameter; otherwise it would print the raw bytes of the struct.
void PrintTo(const SeedFormatCase& c, std::ostream* os) {
  *os << c.name;
}

// Two points share the first data line, so a reader that took one point per line would go wrong.
const std::string kVtkSeeds =
    "# vtk DataFile Version 3.0\nseeds\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n"
    "1 1 0.5 2 3 0.25\n5 1 0.5\n";
// Each entry holds the seeds (1, 1, 0.5), (2, 3, 0.25) and (5, 1, 0.5), the last of them outside
// the domain.
const SeedFormatCase kSeedFormatCases[] = {
    {"text", 1, "3\n1 1 0.5\n2 3 0.25\n5 1 0.5\n"},
    {"vtk", 2, kVtkSeeds},
    {"vtk_3", 3, kVtkSeeds},
    {"binary", 4, Bytes().Int32(3).Doubles({1, 1, 0.5, 2, 3, 0.25, 5, 1, 0.5}).str()},
};

class SeedFormatRunTest : public TracerRunTest,
                          public testing::WithParamInterface<SeedFormatCase> {};

TEST_P(SeedFormatRunTest, SameResultsFromEveryFormat) {
  const Vec3 u{0.25, 0.125, 0.0625};
  // The grid has 5 x 5 x 2 = 50 nodes, which is the length of the velocity frames below. In z a
  // tracer moves 0.0625 * 0.5 = 0.03125 per output interval.
  fixtures::WriteCartesianDescriptor(dir_ / "flow_Cartesian.bin",
                                     fixtures::Grid(0, 4, 5, 0, 4, 5, 0, 1, 2));
  for (int f = 0; f < 2; ++f) {
    fixtures::WriteVelocityFrame(dir_ / ("flow_vel." + std::to_string(f) + ".bin"), f,
                                 std::vector<Vec3>(50, u));
  }
  params_.Set("Dimensions", 3).Set("Data_MeshBounds.ZMax", 1.0);
  params_.Set("Output_TRes", 3).Set("Output_TDelta", 0.5);
  params_.Set("Trace_GenerateMesh", 0).Set("Trace_InFileFormat", GetParam().format);
  params_.Set("Trace_InFile", "seeds");
  // The file has the same name in every case, with no extension, so the format setting alone
  // selects the reader.
  fixtures::WriteBytes(dir_ / "seeds", GetParam().content);
  const RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nReading, initializing, and writing data for 3 tracers...  0%  10%"
                       "  2 of 3 located in domain\nOK!\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Out(0), OutputFile(0, {{1, 1, 0.5}, {2, 3, 0.25}}));
  EXPECT_EQ(Out(1), OutputFile(0.5, {{1.125, 1.0625, 0.53125}, {2.125, 3.0625, 0.28125}}));
  EXPECT_EQ(Out(2), OutputFile(1, {{1.25, 1.125, 0.5625}, {2.25, 3.125, 0.3125}}));
}

INSTANTIATE_TEST_SUITE_P(Formats, SeedFormatRunTest, testing::ValuesIn(kSeedFormatCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Finite-size particles released at rest near the wall of the unstructured
// square: in flagged elements the wall rule hands them the fluid velocity at
// once, elsewhere they lag behind it.
struct WallRuleCase {
  const char* name;
  int flag;
};
void PrintTo(const WallRuleCase& c, std::ostream* os) {
  *os << c.name;
}

class WallRuleTest : public TracerRunTest, public testing::WithParamInterface<WallRuleCase> {};

TEST_P(WallRuleTest, FlaggedElementsMoveParticlesWithTheFluid) {
  WriteUnstructuredData(2);
  fixtures::WriteNormals(dir_ / "flow_normals.bin", {}, {});
  // Both elements get the same flag, so the result does not depend on which triangle holds the
  // particle.
  fixtures::WriteBoundaryFlags(dir_ / "flow_bflags.bin", {GetParam().flag, GetParam().flag});
  params_.Set("Data_MeshType", 1).Set("Int_NormalFlow", 1);
  params_.Set("Particle_Radius", 0.5).Set("Particle_ICflag", 0);
  params_.Set("Output_TRes", 3).Set("Output_TDelta", 0.5);
  // The single seed is (1, 2). Moving with the fluid, it would be at (1.25, 2.125) when the run
  // ends at t = 1.
  params_.Set("Trace_CartMesh.XMin", 1.0).Set("Trace_CartMesh.XMax", 1.0);
  params_.Set("Trace_CartMesh.YMin", 2.0).Set("Trace_CartMesh.YMax", 2.0);
  params_.Set("Trace_CartMesh.XRes", 1).Set("Trace_CartMesh.YRes", 1);
  const RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nReading boundary element flags from flow_bflags.bin...OK!\n"),
            std::string::npos)
      << r.out;
  // Skipping 8 bytes passes over the time stamp and leaves the three coordinates of the one
  // particle.
  const std::vector<double> end = fixtures::ReadDoubles(dir_ / "tracers.2.bin", 8);
  ASSERT_EQ(end.size(), 3u);
  if (GetParam().flag) {
    EXPECT_EQ(end[0], 1.25);
    EXPECT_EQ(end[1], 2.125);
  } else {
    // The margin shows a real lag and not a rounding difference. The check against 1.0 shows that
    // the particle has begun to move from rest.
    EXPECT_LT(end[0], 1.25 - 1e-3);
    EXPECT_GT(end[0], 1.0);
  }
}

const WallRuleCase kWallRuleCases[] = {{"flagged", 1}, {"not_flagged", 0}};
INSTANTIATE_TEST_SUITE_P(Flags, WallRuleTest, testing::ValuesIn(kWallRuleCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Frame 0 is enough for initialization, so the IC file and the temporary files already exist when
// the time loop fails to open frame 1.
TEST_F(TracerRunTest, FatalErrorLeavesTheTemporaryFiles) {
  WriteCartesianData(1);  // the frame the loop needs is missing
  params_.Set("Output_TRes", 2).Set("Output_TDelta", 0.5);
  const RunResult r = Run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nERROR:\nCould not open file ./flow_vel.1.bin\n"), std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "tracers_OUT.bin"));
  EXPECT_TRUE(fs::exists(dir_ / "tracers_slide.0.bin"));
  EXPECT_TRUE(fs::exists(dir_ / "tracers.IC"));
}

}  // namespace
