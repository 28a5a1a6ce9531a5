#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "data_fixtures.h"

namespace {

using fixtures::Vec3;
using velocity_data::DataTest;
using velocity_data::ErrorRegex;

// Every value of a test frame tells the file it came from, the node and the
// component, so a slot shows exactly which file it holds.
double Value(int file, int node, int c) {
  return 1000.0 * file + 10.0 * node + c;
}

std::vector<Vec3> FrameOf(int file, int nodes) {
  std::vector<Vec3> uvw;
  for (int n = 0; n < nodes; ++n)
    uvw.push_back({Value(file, n, 0), Value(file, n, 1), Value(file, n, 2)});
  return uvw;
}

// A 3 x 2 Cartesian grid (or 6 unstructured nodes) with frame files 0..9.
class FramesTest : public DataTest {
 protected:
  static constexpr int kNodes = 6;

  void SetUp() override {
    DataTest::SetUp();
    Vel_CartMesh = fixtures::Grid(0, 2, 3, 0, 1, 2);
    Vel_MeshNumNodes = kNodes;
    Data_TRes = 10;
    for (int f = 0; f < 10; ++f) WriteFrameFile(f);
  }

  void UseUnstructured() { Data_MeshType = 1; }

  void WriteFrameFile(int number) {
    fixtures::WriteVelocityFrame(dir / ("flow_vel." + std::to_string(number) + ".bin"),
                                 number + 0.5, FrameOf(number, kNodes));
  }

  FrameSlot* Slots() const { return Data_MeshType == 0 ? CartVelArray : UnstructVelArray; }

  // Loads quietly; the progress lines are tested on their own.
  void Load(int frame) {
    testing::internal::CaptureStdout();
    if (Data_MeshType == 0) {
      LoadVelocity_Cartesian(frame);
    } else {
      LoadVelocity_Unstructured(frame);
    }
    testing::internal::GetCapturedStdout();
  }

  // The file a slot holds, or -1 for a slot of zeros; -2 when its values
  // match no one file.
  int FileIn(int slot) const {
    const FrameSlot& s = Slots()[slot];
    if (s.size() != 3 * kNodes) return -2;
    if (std::vector<double>(s.begin(), s.end()) == std::vector<double>(3 * kNodes, 0.0)) return -1;
    const int file = static_cast<int>(s[0] / 1000.0);
    for (int n = 0; n < kNodes; ++n) {
      for (int c = 0; c < 3; ++c) {
        if (s[3 * n + c] != Value(file, n, c)) return -2;
      }
    }
    return file;
  }
};

// ---- Which file a frame reads ---------------------------------------------------------------

struct FileNumberCase {
  const char* name;
  int suffixTMin, suffixTDelta, tres, periodic;
  int frame;
  int file;
};
void PrintTo(const FileNumberCase& c, std::ostream* os) {
  *os << c.name;
}

class FileNumberTest : public FramesTest, public testing::WithParamInterface<FileNumberCase> {};

TEST_P(FileNumberTest, ReadsTheFileOfTheFrame) {
  const FileNumberCase& c = GetParam();
  Data_SuffixTMin = c.suffixTMin;
  Data_SuffixTDelta = c.suffixTDelta;
  Data_TRes = c.tres;
  Data_TPeriodic = c.periodic;
  WriteFrameFile(c.file);
  Load(c.frame);
  EXPECT_EQ(FileIn(1), c.file);
}

const FileNumberCase kFileNumbers[] = {
    {"suffix_100_step_10_frame_3", 100, 10, 5, 0, 3, 130},
    {"not_periodic_last_frame", 0, 1, 5, 0, 4, 4},
    {"periodic_last_frame_is_frame_0", 0, 1, 5, 1, 4, 0},
    {"periodic_two_periods_on", 0, 1, 5, 1, 8, 0},
    {"periodic_9_is_1", 0, 1, 5, 1, 9, 1},
    {"periodic_minus_1_is_3", 0, 1, 5, 1, -1, 3},
    {"periodic_minus_5_is_3", 0, 1, 5, 1, -5, 3},
    {"periodic_with_suffixes", 7, 2, 5, 1, -2, 11},
    {"falling_suffixes", 20, -3, 5, 0, 4, 8},
    {"largest_file_number", INT_MAX - 4, 2, 5, 0, 2, INT_MAX},
    {"smallest_file_number", INT_MIN + 3, -1, 5, 0, 3, INT_MIN},
};
INSTANTIATE_TEST_SUITE_P(Frames, FileNumberTest, testing::ValuesIn(kFileNumbers),
                         [](const auto& row) { return std::string(row.param.name); });

struct OverflowCase {
  const char* name;
  int suffixTMin, suffixTDelta, frame;
};
void PrintTo(const OverflowCase& c, std::ostream* os) {
  *os << c.name;
}

class FileNumberDeathTest : public FramesTest, public testing::WithParamInterface<OverflowCase> {};

TEST_P(FileNumberDeathTest, NumberBeyond32BitsStops) {
  const OverflowCase& c = GetParam();
  Data_SuffixTMin = c.suffixTMin;
  Data_SuffixTDelta = c.suffixTDelta;
  Data_TRes = 1 << 30;
  EXPECT_EXIT(Load(c.frame), testing::ExitedWithCode(1),
              ErrorRegex("File number of velocity data frame " + std::to_string(c.frame) +
                         " is outside the range of a 32-bit integer"));
}

const OverflowCase kOverflows[] = {
    {"sum_past_max", INT_MAX - 4, 2, 3},
    {"product_past_max", 0, 1 << 20, 1 << 12},
    {"product_past_min", 5, INT_MIN, 2},
    {"large_negative_step", 0, -(1 << 30), 3},
};
INSTANTIATE_TEST_SUITE_P(Frames, FileNumberDeathTest, testing::ValuesIn(kOverflows),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Which slot a frame goes to --------------------------------------------------------------

struct SequenceCase {
  const char* name;
  int meshType;
  int direction;
  int periodic;
  std::vector<int> frames;                 // loaded in this order
  std::vector<std::pair<int, int>> slots;  // files in slots 0 and 1 after each load
};
void PrintTo(const SequenceCase& c, std::ostream* os) {
  *os << c.name;
}

class SlotSequenceTest : public FramesTest, public testing::WithParamInterface<SequenceCase> {};

TEST_P(SlotSequenceTest, EarlierFrameInSlot0) {
  const SequenceCase& c = GetParam();
  Data_MeshType = c.meshType;
  Int_TimeDirection = c.direction;
  Data_TPeriodic = c.periodic;
  Data_TRes = c.periodic ? 4 : 10;
  const double* previousReceiver = nullptr;
  std::set<const double*> storage;
  for (size_t step = 0; step < c.frames.size(); ++step) {
    Load(c.frames[step]);
    EXPECT_EQ(FileIn(0), c.slots[step].first) << "after loading frame " << c.frames[step];
    EXPECT_EQ(FileIn(1), c.slots[step].second) << "after loading frame " << c.frames[step];
    // The frame loaded before moved by storage, not by copy, and the two
    // blocks of the first load are the only ones ever used.
    const int receiving = c.direction > 0 ? 1 : 0;
    if (previousReceiver) {
      EXPECT_EQ(Slots()[1 - receiving].data(), previousReceiver);
    }
    previousReceiver = Slots()[receiving].data();
    storage.insert(Slots()[0].data());
    storage.insert(Slots()[1].data());
    EXPECT_EQ(storage.size(), 2u);
  }
}

const SequenceCase kSequences[] = {
    {"cartesian_forward", 0, 1, 0, {0, 1, 2, 3}, {{-1, 0}, {0, 1}, {1, 2}, {2, 3}}},
    {"cartesian_backward", 0, -1, 0, {5, 4, 3}, {{5, -1}, {4, 5}, {3, 4}}},
    {"unstructured_forward", 1, 1, 0, {2, 3, 4}, {{-1, 2}, {2, 3}, {3, 4}}},
    {"unstructured_backward", 1, -1, 0, {9, 8, 7}, {{9, -1}, {8, 9}, {7, 8}}},
    // Four files make a period of three frames: frame 3 is file 0 again.
    {"periodic_forward_wraps", 0, 1, 1, {1, 2, 3, 4}, {{-1, 1}, {1, 2}, {2, 0}, {0, 1}}},
    {"periodic_backward_below_0", 1, -1, 1, {1, 0, -1, -2}, {{1, -1}, {0, 1}, {2, 0}, {1, 2}}},
};
INSTANTIATE_TEST_SUITE_P(Loads, SlotSequenceTest, testing::ValuesIn(kSequences),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Progress lines, allocation and release ----------------------------------------------------

TEST_F(FramesTest, CartesianLoadsPrintFullPathAndAllocateOnce) {
  testing::internal::CaptureStdout();
  LoadVelocity_Cartesian(3);
  LoadVelocity_Cartesian(4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n  Allocating memory for velocity data...OK!\n"
            "\nLoading velocity data from " +
                Path("_vel.3.bin") +
                " (time stamp = 3.5)...OK!\n"
                "\nLoading velocity data from " +
                Path("_vel.4.bin") + " (time stamp = 4.5)...OK!\n");
}

TEST_F(FramesTest, UnstructuredLoadsPrintPrefixOnly) {
  UseUnstructured();
  Data_SuffixTMin = 40;
  WriteFrameFile(42);
  WriteFrameFile(43);
  testing::internal::CaptureStdout();
  LoadVelocity_Unstructured(2);
  LoadVelocity_Unstructured(3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n  Allocating memory for velocity data...OK!\n"
            "\nLoading velocity data from flow_vel.42.bin (time stamp = 42.5)...OK!\n"
            "\nLoading velocity data from flow_vel.43.bin (time stamp = 43.5)...OK!\n");
}

TEST_F(FramesTest, EmptyMeshAllocatesOnce) {
  UseUnstructured();
  Vel_MeshNumNodes = 0;
  fixtures::WriteVelocityFrame(dir / "flow_vel.0.bin", 0, {});
  fixtures::WriteVelocityFrame(dir / "flow_vel.1.bin", 1, {});
  testing::internal::CaptureStdout();
  LoadVelocity_Unstructured(0);
  LoadVelocity_Unstructured(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n  Allocating memory for velocity data...OK!\n"
            "\nLoading velocity data from flow_vel.0.bin (time stamp = 0)...OK!\n"
            "\nLoading velocity data from flow_vel.1.bin (time stamp = 1)...OK!\n");
}

// Given back at once or on a thread of its own, the memory is gone from the
// slots, and the next load sets them aside afresh.
TEST_F(FramesTest, FreeReleasesAndTheNextLoadStartsAfresh) {
  for (const bool background : {false, true}) {
    Load(0);
    Load(1);
    if (background) {
      ReleaseFramesInBackground();
    } else {
      FreeVelocityData();
    }
    EXPECT_EQ(CartVelArray[0].capacity(), 0u);
    EXPECT_EQ(CartVelArray[1].capacity(), 0u);
    testing::internal::CaptureStdout();
    LoadVelocity_Cartesian(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("\n  Allocating memory", 0), 0u);
    EXPECT_EQ(FileIn(0), -1);
    EXPECT_EQ(FileIn(1), 5);
    FreeVelocityData();
  }
}

// ---- Wall flow -----------------------------------------------------------------------------

TEST_F(FramesTest, WallFlowReplacesFileValuesInTheNewFrameOnly) {
  UseUnstructured();
  Int_TimeDirection = -1;
  Int_NormalFlow = 1;
  Int_NormalFlowScaling = 0.01;
  Vel_SurfaceMeshNumNodes = 1;
  Vel_SurfaceMeshNodeIDs = {4};
  Vel_SurfaceMeshInwardNormals = {0, 1, 0};

  Load(5);
  const FrameSlot& first = UnstructVelArray[0];
  EXPECT_EQ(first[12], 0.0);
  EXPECT_EQ(first[13], -0.01);
  EXPECT_EQ(first[14], 0.0);
  EXPECT_EQ(first[9], Value(5, 3, 0));  // other nodes as in the file

  Vel_SurfaceMeshInwardNormals = {2, 0, 0};
  Load(4);
  EXPECT_EQ(UnstructVelArray[0][12], -0.02);  // the new frame
  EXPECT_EQ(UnstructVelArray[0][13], 0.0);
  EXPECT_EQ(UnstructVelArray[1][13], -0.01);  // kept as it was loaded
}

TEST_F(FramesTest, WallFlowNeedsTheSwitch) {
  UseUnstructured();
  Int_NormalFlow = 0;
  Int_NormalFlowScaling = 1;
  Vel_SurfaceMeshNumNodes = 1;
  Vel_SurfaceMeshNodeIDs = {4};
  Vel_SurfaceMeshInwardNormals = {0, 1, 0};
  Load(2);
  EXPECT_EQ(FileIn(1), 2);
}

// ---- Failures -------------------------------------------------------------------------------

struct FrameErrorCase {
  const char* name;
  int meshType;
  int dimensions;
  int cutBytes;         // bytes of file 7 kept; -1: no file
  std::string message;  // {} stands for the file's path
};
void PrintTo(const FrameErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class FramesDeathTest : public FramesTest, public testing::WithParamInterface<FrameErrorCase> {};

TEST_P(FramesDeathTest, StopsWithMessage) {
  const FrameErrorCase& c = GetParam();
  Data_MeshType = c.meshType;
  Dimensions = c.dimensions;
  if (c.dimensions == 3) Vel_CartMesh = fixtures::Grid(0, 1, 3, 0, 1, 1, 0, 1, 2);
  const auto path = dir / "flow_vel.7.bin";
  if (c.cutBytes < 0) {
    fixtures::fs::remove(path);
  } else {
    fixtures::WriteBytes(path,
                         fixtures::ReadBytes(path).substr(0, static_cast<size_t>(c.cutBytes)));
  }
  EXPECT_EXIT(Load(7), testing::ExitedWithCode(1),
              ErrorRegex(velocity_data::Fill(c.message, Path("_vel.7.bin"))));
}

const int kFull = 8 + 24 * 6;
const FrameErrorCase kFrameErrors[] = {
    {"cartesian_missing", 0, 2, -1, "Could not open file {}"},
    {"unstructured_missing", 1, 2, -1, "Could not open file {}"},
    {"cartesian_empty", 0, 2, 0, "Could not read time stamp from file {}"},
    {"unstructured_half_stamp", 1, 2, 4, "Could not read time stamp from file {}"},
    {"cartesian_last_w_missing", 0, 2, kFull - 8,
     "Could not load velocity data for index [2][1][0] from {}"},
    {"cartesian_stamp_only", 0, 2, 8, "Could not load velocity data for index [0][0][0] from {}"},
    {"cartesian_inside_node_4", 0, 2, 8 + 24 * 4 + 16,
     "Could not load velocity data for index [1][1][0] from {}"},
    {"cartesian_3d_inside_node_5", 0, 3, 8 + 24 * 5 + 3,
     "Could not load velocity data for index [2][0][1] from {}"},
    {"unstructured_last_w_missing", 1, 2, kFull - 1,
     "Could not read UnstructVelArray data from file {}"},
};
INSTANTIATE_TEST_SUITE_P(Files, FramesDeathTest, testing::ValuesIn(kFrameErrors),
                         [](const auto& row) { return std::string(row.param.name); });

// The first Cartesian frame is measured against the grid before the slots
// are set aside; a file that cannot fill them still ends the run with the
// lines the load prints before its failure, in their order on one stream.
struct FirstFrameCase {
  const char* name;
  int cutBytes;         // bytes of file 7 kept; -1: no file
  std::string printed;  // standard output then error, {} the file's path
};
void PrintTo(const FirstFrameCase& c, std::ostream* os) {
  *os << c.name;
}

class FirstFrameDeathTest : public FramesTest,
                            public testing::WithParamInterface<FirstFrameCase> {};

TEST_P(FirstFrameDeathTest, PrintsTheLoadsLinesBeforeTheMessage) {
  const FirstFrameCase& c = GetParam();
  const auto path = dir / "flow_vel.7.bin";
  if (c.cutBytes < 0) {
    fixtures::fs::remove(path);
  } else {
    fixtures::WriteBytes(path,
                         fixtures::ReadBytes(path).substr(0, static_cast<size_t>(c.cutBytes)));
  }
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        LoadVelocity_Cartesian(7);
      },
      testing::ExitedWithCode(1),
      velocity_data::Quote(velocity_data::Fill(c.printed, Path("_vel.7.bin"))) + "$");
}

const char* const kAllocated = "\n  Allocating memory for velocity data...OK!\n";
const FirstFrameCase kFirstFrames[] = {
    {"missing", -1, kAllocated + std::string("\nERROR:\nCould not open file {}\n")},
    {"half_a_stamp", 4,
     kAllocated + std::string("\nERROR:\nCould not read time stamp from file {}\n")},
    {"inside_node_4", 8 + 24 * 4 + 16,
     kAllocated + std::string("\nLoading velocity data from {} (time stamp = 7.5)...") +
         "\nERROR:\nCould not load velocity data for index [1][1][0] from {}\n"},
};
INSTANTIATE_TEST_SUITE_P(Files, FirstFrameDeathTest, testing::ValuesIn(kFirstFrames),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FramesTest, GridTooLargeForMemoryStops) {
  Dimensions = 3;
  Vel_CartMesh = fixtures::Grid(0, 1, INT_MAX, 0, 1, INT_MAX, 0, 1, INT_MAX);
  EXPECT_EXIT(Load(0), testing::ExitedWithCode(1),
              ErrorRegex("Calloc failed in function Calloc4D"));
  // A count that fits in 64 bits is first measured against the frame file,
  // which holds 6 nodes: the short read is reported, nothing is allocated.
  Vel_CartMesh = fixtures::Grid(0, 1, 1 << 20, 0, 1, 1 << 20, 0, 1, 1 << 20);
  EXPECT_EXIT(Load(0), testing::ExitedWithCode(1),
              ErrorRegex("Could not load velocity data for index [6][0][0] from " +
                         (dir / "flow_vel.0.bin").string()));
}

// ---- Frames read in pieces ----------------------------------------------------------------
// A frame of 75,000 nodes (1.8 MB) spans fourteen of the pieces that a load
// reads on the run's threads, and that the read-ahead's reader shares with
// them when a load finds it unfinished.

struct PiecesCase {
  const char* name;
  int threads;
  bool readAhead;
};
void PrintTo(const PiecesCase& c, std::ostream* os) {
  *os << c.name;
}

class FramePiecesTest : public DataTest, public testing::WithParamInterface<PiecesCase> {
 protected:
  static constexpr int kX = 300, kY = 250, kNodes = kX * kY;

  void SetUp() override {
    DataTest::SetUp();
    Vel_CartMesh = fixtures::Grid(0, 1, kX, 0, 1, kY);
    Data_TRes = 5;
    Data_FirstFrame = 0;
    Data_LastFrame = 4;
    Data_TDelta = 1;
    Data_TMin = 0;
    for (int f = 0; f < Data_TRes; ++f) fixtures::WriteVelocityFrame(Frame(f), f + 0.5, Values(f));
  }
  void TearDown() override {
    SetThreadCount(1);
    DataTest::TearDown();
  }

  // The run's threads, read-ahead or not: set in the process that loads.
  void Configure() const {
    SetThreadCount(GetParam().threads);
    Vel_ReadAhead = GetParam().readAhead;
  }

  fixtures::fs::path Frame(int f) const { return dir / ("flow_vel." + std::to_string(f) + ".bin"); }

  static std::vector<Vec3> Values(int file) {
    std::vector<Vec3> uvw;
    for (int n = 0; n < kNodes; ++n)
      uvw.push_back({1e7 * file + 10.0 * n, 1e7 * file + 10.0 * n + 1, 1e7 * file + 10.0 * n + 2});
    return uvw;
  }

  static bool Holds(const FrameSlot& slot, int file) {
    const std::vector<Vec3> want = Values(file);
    if (slot.size() != 3 * want.size()) return false;
    for (size_t n = 0; n < want.size(); ++n)
      for (size_t c = 0; c < 3; ++c)
        if (slot[3 * n + c] != want[n][c]) return false;
    return true;
  }

  // Loads the first frame and the next ones up to the pair from `last`.
  static void LoadUpTo(int last) {
    testing::internal::CaptureStdout();
    LoadFirstFrame();
    for (int f = 0; f <= last; ++f) LoadNextFrame(f);
    testing::internal::GetCapturedStdout();
  }
};

TEST_P(FramePiecesTest, EverySlotHoldsItsFileWhole) {
  Configure();
  testing::internal::CaptureStdout();
  LoadFirstFrame();
  for (int f = 0; f < Data_LastFrame; ++f) {
    LoadNextFrame(f);
    EXPECT_TRUE(Holds(CartVelArray[0], f)) << "frame " << f;
    EXPECT_TRUE(Holds(CartVelArray[1], f + 1)) << "frame " << f + 1;
  }
  testing::internal::GetCapturedStdout();
}

// A cut frame is named by its first missing node, wherever the cut falls
// among the pieces, whether it was read ahead (and dropped) or not; the
// first frame's own check names it the same way.
TEST_P(FramePiecesTest, CutFrameNamesItsFirstMissingNode) {
  struct Cut {
    int frame;
    int64_t bytes;
    const char* index;
  };
  const Cut cuts[] = {
      {2, 8 + 24 * 50000 + 7, "[200][166][0]"},  // inside the tenth piece
      {3, 8 + (1 << 17), "[61][18][0]"},         // at the end of the first
      {2, 8 + 24 * int64_t{kNodes} - 1, "[299][249][0]"},
      {0, 8 + 24 * 30000, "[0][100][0]"},
  };
  for (const Cut& cut : cuts) {
    const std::string whole = fixtures::ReadBytes(Frame(cut.frame));
    fixtures::WriteBytes(Frame(cut.frame), whole.substr(0, static_cast<size_t>(cut.bytes)));
    EXPECT_EXIT(
        {
          Configure();
          LoadUpTo(cut.frame - 1);
        },
        testing::ExitedWithCode(1),
        ErrorRegex("Could not load velocity data for index " + std::string(cut.index) + " from " +
                   Frame(cut.frame).string()))
        << "frame " << cut.frame << " cut at " << cut.bytes;
    fixtures::WriteBytes(Frame(cut.frame), whole);
  }
}

const PiecesCase kPieces[] = {
    {"one_thread", 1, false},
    {"one_thread_read_ahead", 1, true},
    {"four_threads", 4, false},
    {"four_threads_read_ahead", 4, true},
};
INSTANTIATE_TEST_SUITE_P(Loads, FramePiecesTest, testing::ValuesIn(kPieces),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
