// Whole runs of tarnwell with no analysis switched on: the mesh, the first
// frame and every frame pair are loaded, and the run ends cleanly.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data_fixtures.h"

namespace {

using fixtures::MaskTimes;
using fixtures::ParamFile;
using fixtures::Quad;
using fixtures::Vec3;
using velocity_data::Fill;

// One whole run: what is put in the data folder, what is added to the settings, and everything the
// program must then print and return.
struct RunCase {
  const char* name;
  int meshType;
  // Set after the settings the test gives to every row, in this order.
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<int> files;  // frame files present, by file number; stamp = number
  std::string out;         // standard output, timings masked; {} is the data folder
  int status;
  // Holds {} like out. Only the end of the stream is compared, so an empty text accepts whatever
  // standard error holds.
  std::string errTail;  // end of standard error
};
// googletest finds this by argument lookup and shows the row's name in its messages; without it
// the struct would be dumped as bytes.
void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

class FrameLoopRunTest : public testing::TestWithParam<RunCase> {
 protected:
  // Writes the mesh files of the row's mesh type and just the frame files the row lists, so a row
  // can leave out a file that must not be opened or whose absence is under test.
  void WriteInputs(const RunCase& c) {
    // Frame values tell the file they came from, in case a reader looks.
    const int nodes = 4;
    // Both meshes have four nodes, the Cartesian one as 2 x 2, so the same frame files fit either.
    // A change to one mesh must keep this count.
    if (c.meshType == 0) {
      fixtures::WriteCartesianDescriptor(dir / "flow_Cartesian.bin",
                                         fixtures::Grid(0, 1, 2, 0, 1, 2));
    } else {
      fixtures::WriteCoordinates(dir / "flow_coordinates.bin",
                                 {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
      fixtures::WriteConnectivity(dir / "flow_connectivity.bin", {{0, 1, 2, 0}, {0, 2, 3, 0}});
      // The triangles share the diagonal from node 0 to node 2. It lies opposite node 1 in element
      // 0, which is neighbour index 0, and opposite node 3 in element 1, which is index 1; -1
      // marks an outer edge.
      fixtures::WriteAdjacency(dir / "flow_adjacency.bin", {{1, -1, -1, -1}, {-1, 0, -1, -1}});
      // Written for every unstructured row, but only the row that sets Int_NormalFlow expects the
      // line that reports reading it.
      fixtures::WriteNormals(dir / "flow_normals.bin", {1}, {{0, 1, 0}});
    }
    for (int number : c.files) {
      std::vector<Vec3> uvw(nodes, Vec3{double(number), double(number), double(number)});
      // The stamp is the file number, not the frame's time: file 15 is stamped 15 though its frame
      // lies at t = 1.5. The expected spans therefore cannot come from the stamps.
      fixtures::WriteVelocityFrame(dir / ("flow_vel." + std::to_string(number) + ".bin"), number,
                                   uvw);
    }
  }

  fixtures::TempDir dir;
};

TEST_P(FrameLoopRunTest, LoadsEveryFrameInTurn) {
  const RunCase& c = GetParam();
  WriteInputs(c);
  ParamFile params(dir.slash(), dir.slash());
  params.Set("Data_MeshType", c.meshType)
      .Set("Data_TMin", 1.0)
      .Set("Data_TDelta", 0.5)
      .Set("Data_SuffixTMin", 10)
      .Set("Data_SuffixTDelta", 5);
  for (const auto& [key, value] : c.settings) params.Set(key, value);
  params.Write(dir / "run.in");

  const fixtures::RunResult r = fixtures::RunTarnwell({"run.in"}, dir.path());
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(MaskTimes(r.out), Fill(c.out, dir.slash()));
  const std::string tail = Fill(c.errTail, dir.slash());
  // Must stop the test here: with a shorter error text the subtraction below would wrap round and
  // substr would throw.
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

// Data: frame f at t = 1 + 0.5 f in file 10 + 5 f.
const char* const kChecks = "Checking parameters...\nOK!\n\n";
const char* const kPeriodicChecks =
    "Checking parameters...\n"
    "  Data specified as periodic: Ensure first and last data files correspond to same point in "
    "cycle.\n"
    "OK!\n\n";
// Expected only of runs that reach their end; the row with a missing frame file stops before any
// of it.
const char* const kRelease =
    "\nCleaning memory\n"
    "\nSimulation complete!\n"
    "Total run time: #\n"
    "Processor time: #\n";
const char* const kInit = "\nInitialization time: # hr # min # s\n";
const char* const kAllocate = "\n  Allocating memory for velocity data...OK!\n";
// The second OK! closes the "Loading mesh data..." line, which stays open while the coordinates
// and the connectivity are reported.
const char* const kUnstructuredMesh =
    "Loading mesh data...Loading coordinate data for 4 nodes...OK!\n"
    "Loading connectivity and adjacency data for 2 elements...OK!\nOK!\n";

// The frames are given in the order of the run, so a backward run has first above last. With a
// start of 2.5, two outputs and a step of 1.5, the end is 2.5 - 1.5 = 1 and the frames go from 3
// to 0.
std::string Derived(const char* tend, int first, int last) {
  return Format(
      "Setting derived parameters...\n  Output_TEnd\t\t=\t%10s\n"
      "  Data_FirstFrame\t=\t%10d\n  Data_LastFrame\t=\t%10d\nOK!\n",
      tend, first, last);
}
// The Cartesian loader prints the full path, so {} stays in the text until the test fills in the
// folder; the unstructured one prints the prefix alone.
std::string Cart(int number) {
  return Format("\nLoading velocity data from {}flow_vel.%d.bin (time stamp = %d)...OK!\n", number,
                number);
}
std::string Unstruct(int number) {
  return Format("\nLoading velocity data from flow_vel.%d.bin (time stamp = %d)...OK!\n", number,
                number);
}
// The earlier time comes first in either direction: going back from frame 3 to frame 2 still gives
// "2 to 2.5".
std::string Spans(const char* from, const char* to) {
  return Format("Data loaded in memory spans t = %s to %s\n", from, to);
}

// After the first frame and the initialization time, each frame pair adds one load and one span,
// so four frames give three pairs and a single frame gives none. In the periodic backward row the
// period is two frames: the run starts at t = 1.5 in frame 1 (file 15), steps to frame 0 (file
// 10), then to frame -1, which wraps to frame 1 and reads file 15 again for t = 0.5. In the last
// row frame 2 needs file 10 + 5 * 2 = 20, which is absent, and the open fails before a loading
// line is printed.
const RunCase kRuns[] = {
    {"cartesian_single_frame",
     0,
     {{"Output_TStart", "1"}},
     {10},
     kChecks + Derived("1", 0, 0) + "Loading mesh data...OK!\n" + kAllocate + Cart(10) + kInit +
         kRelease,
     0,
     ""},
    {"cartesian_forward",
     0,
     {{"Data_TRes", "4"}, {"Output_TStart", "1"}, {"Output_TRes", "2"}, {"Output_TDelta", "1.5"}},
     {10, 15, 20, 25},
     kChecks + Derived("2.5", 0, 3) + "Loading mesh data...OK!\n" + kAllocate + Cart(10) + kInit +
         Cart(15) + Spans("1", "1.5") + Cart(20) + Spans("1.5", "2") + Cart(25) +
         Spans("2", "2.5") + kRelease,
     0,
     ""},
    {"cartesian_backward",
     0,
     {{"Data_TRes", "4"},
      {"Int_TimeDirection", "-1"},
      {"Output_TStart", "2.5"},
      {"Output_TRes", "2"},
      {"Output_TDelta", "1.5"}},
     {10, 15, 20, 25},
     kChecks + Derived("1", 3, 0) + "Loading mesh data...OK!\n" + kAllocate + Cart(25) + kInit +
         Cart(20) + Spans("2", "2.5") + Cart(15) + Spans("1.5", "2") + Cart(10) +
         Spans("1", "1.5") + kRelease,
     0,
     ""},
    // Three files, a period of two frames: the last file is never opened
    // (it is not even there), frame 0 stands for it.
    {"cartesian_periodic_forward",
     0,
     {{"Data_TRes", "3"},
      {"Data_TPeriodic", "1"},
      {"Output_TStart", "1"},
      {"Output_TRes", "2"},
      {"Output_TDelta", "1"}},
     {10, 15},
     kPeriodicChecks + Derived("2", 0, 2) + "Loading mesh data...OK!\n" + kAllocate + Cart(10) +
         kInit + Cart(15) + Spans("1", "1.5") + Cart(10) + Spans("1.5", "2") + kRelease,
     0,
     ""},
    // Wall normals are read (no boundary flags file exists: a run without
    // tracers never asks for one).
    {"unstructured_forward_with_wall_flow",
     1,
     {{"Data_TRes", "3"},
      {"Output_TStart", "1"},
      {"Output_TRes", "2"},
      {"Output_TDelta", "1"},
      {"Int_NormalFlow", "1"},
      {"Int_NormalFlowScaling", "0.1"}},
     {10, 15, 20},
     kChecks + Derived("2", 0, 2) + kUnstructuredMesh +
         "\nReading normal vectors for 1 surface nodes from flow_normals.bin...OK!\n" + kAllocate +
         Unstruct(10) + kInit + Unstruct(15) + Spans("1", "1.5") + Unstruct(20) +
         Spans("1.5", "2") + kRelease,
     0,
     ""},
    {"unstructured_periodic_backward_below_frame_0",
     1,
     {{"Data_TRes", "3"},
      {"Data_TPeriodic", "1"},
      {"Int_TimeDirection", "-1"},
      {"Output_TStart", "1.5"},
      {"Output_TRes", "2"},
      {"Output_TDelta", "1"}},
     {10, 15},
     kPeriodicChecks + Derived("0.5", 1, -1) + kUnstructuredMesh + kAllocate + Unstruct(15) +
         kInit + Unstruct(10) + Spans("1", "1.5") + Unstruct(15) + Spans("0.5", "1") + kRelease,
     0,
     ""},
    {"missing_frame_file_stops_the_loop",
     0,
     {{"Data_TRes", "4"}, {"Output_TStart", "1"}, {"Output_TRes", "2"}, {"Output_TDelta", "1.5"}},
     {10, 15},
     kChecks + Derived("2.5", 0, 3) + "Loading mesh data...OK!\n" + kAllocate + Cart(10) + kInit +
         Cart(15) + Spans("1", "1.5"),
     1,
     "\nERROR:\nCould not open file {}flow_vel.20.bin\n"},
};
// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, FrameLoopRunTest, testing::ValuesIn(kRuns),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
