/*
 * Checks how tracer seeds are read from files or generated on a grid, mostly by calling the
 * program's routines inside the test process. Settings are gathered in a ParamFile and reach the
 * program's global variables through ApplySettings, so they must be complete before that call.
 * ReadInTraceMesh or GenerateTracerMesh then decides which seeds lie in the domain and stores them
 * in an IC file, which the tests read back beside the captured output. Fatal errors end the
 * process, so such calls run in the child process of a GoogleTest exit test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tracers/tracer_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::ParamFile;
using fixtures::TempDir;
using fixtures::Vec3;
using fixtures::WriteBytes;
using tracer_fixtures::ApplySettings;
using tracer_fixtures::ReadRecordFile;
using tracer_fixtures::RecordFile;
using tracer_fixtures::TracerParams;

class TracerSeedsTest : public testing::Test {
 protected:
  void SetUp() override {
    // This replaces params_ as a whole. A derived SetUp has to call this one before its own Set
    // calls, or they would be lost.
    params_ = TracerParams(dir_);
    params_.Set("Data_MeshBounds.ZMax", 1.0);
  }
  // Settings of a read-in run in the given format and dimension.
  void ReadSettings(int format, int dims) {
    params_.Set("Trace_GenerateMesh", 0).Set("Trace_InFileFormat", format);
    params_.Set("Trace_InFile", "seeds").Set("Dimensions", dims);
    // The settings take effect here, so a test makes its other Set calls before it calls
    // ReadSettings.
    ApplySettings(params_);
  }
  // Meant for routines that return. One that exits would take the test program with it, which is
  // why the failing cases use EXPECT_EXIT.
  std::string Captured(void (*routine)()) {
    testing::internal::CaptureStdout();
    routine();
    return testing::internal::GetCapturedStdout();
  }
  // The suffix selects the file of one launch, such as ".1", when there is an IC file for each.
  RecordFile IC(const std::string& suffix = "") {
    return ReadRecordFile(dir_ / ("tracers.IC" + suffix));
  }

  TempDir dir_;
  ParamFile params_{"pwd"};
};

// ---- Read-in seeds ------------------------------------------------------------

struct ReaderCase {
  const char* name;
  int format;
  int dims;
  std::string content;
  // Three coordinates are given even for 2D cases, where z is expected to be 0.
  std::vector<Vec3> expected;
  std::vector<int> outside;  // LeftDomain per seed
};
void PrintTo(const ReaderCase& c, std::ostream* os) {
  *os << c.name;
}

// The second line is 300 characters long, so a reader with a short fixed line buffer would
// miscount the four lines it has to skip.
const std::string kVtkHeader =
    "# vtk DataFile Version 3.0\n" + std::string(300, 'c') + "\nASCII\nDATASET POLYDATA\n";

// Seeds are placed on and beyond the bounds: (1, 1, 1) lies on the upper bounds and counts as
// inside, while x = 2, y = -0.125 and z = -1 are outside.
const ReaderCase kReaderCases[] = {
    {"text_3d",
     1,
     3,
     "3\n0.25 0.5 0.75\n1 1 1\n 2 0.5\t0.5\n",
     {{0.25, 0.5, 0.75}, {1, 1, 1}, {2, 0.5, 0.5}},
     {0, 0, 1}},
    {"text_2d_sets_z_to_zero",
     1,
     2,
     "2\n0.25 0.5\n0.75 -0.125\n",
     {{0.25, 0.5, 0}, {0.75, -0.125, 0}},
     {0, 1}},
    {"text_points_need_not_keep_to_lines",
     1,
     3,
     "2 0.25\n0.5 0.75 0.5\n0.5\n0.5",
     {{0.25, 0.5, 0.75}, {0.5, 0.5, 0.5}},
     {0, 0}},
    {"text_empty", 1, 2, "0\n", {}, {}},
    {"vtk_skips_four_lines_of_any_length",
     2,
     3,
     kVtkHeader + "POINTS 2 float\n0.125 0.25 0.375 0.5\n0.625 0.75\n",
     {{0.125, 0.25, 0.375}, {0.5, 0.625, 0.75}},
     {0, 0}},
    {"vtk_format_3_reads_alike",
     3,
     3,
     kVtkHeader + "POINTS 1 double\n1.5 0 0\n",
     {{1.5, 0, 0}},
     {1}},
    {"binary_3d",
     4,
     3,
     Bytes().Int32(2).Doubles({0.5, 0.25, 1, 0, 0, -1}).str(),
     {{0.5, 0.25, 1}, {0, 0, -1}},
     {0, 1}},
    {"binary_2d_sets_z_to_zero",
     4,
     2,
     Bytes().Int32(2).Doubles({0.5, 0.25, 1, 0}).str(),
     {{0.5, 0.25, 0}, {1, 0, 0}},
     {0, 0}},
    {"binary_empty", 4, 3, Bytes().Int32(0).str(), {}, {}},
};

class SeedReaderTest : public TracerSeedsTest, public testing::WithParamInterface<ReaderCase> {};

TEST_P(SeedReaderTest, StoresSeedsWithTheirDomainFlags) {
  const ReaderCase& c = GetParam();
  ReadSettings(c.format, c.dims);
  WriteBytes(dir_ / "seeds", c.content);
  // The text is captured to keep it out of the test log and is not examined here.
  Captured(ReadInTraceMesh);

  const RecordFile ic = IC();
  // A file without seeds still produces an IC file, with a count of 0. The two size checks are
  // assertions because the loop below indexes the records.
  ASSERT_EQ(ic.count, static_cast<int32_t>(c.expected.size()));
  ASSERT_EQ(ic.records.size(), c.expected.size());
  EXPECT_EQ(Trace_NumTracers, static_cast<int>(c.expected.size()));
  for (size_t i = 0; i < c.expected.size(); ++i) {
    const LagrangianPoint& pt = ic.records[i];
    // The coordinates are binary fractions, so exact comparison holds for the text formats as
    // well.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pt.X[k], c.expected[i][static_cast<size_t>(k)]) << i;
    EXPECT_EQ(pt.LeftDomain, c.outside[i]) << i;
    EXPECT_EQ(pt.LeftDomainTime, c.outside[i] ? -1.0 : 0.0) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SeedReaderTest, testing::ValuesIn(kReaderCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct BadFileCase {
  const char* name;
  int format;
  int dims;
  std::string content;
  // This is inserted into a regular expression, which is why the cases escape brackets and dots.
  const char* message;  // after "Could not read "
};
void PrintTo(const BadFileCase& c, std::ostream* os) {
  *os << c.name;
}

const char* const kCount = "Trace_NumTracers";
// The index in a message is that of the first point that could not be read whole. In
// binary_absurd_count six doubles make three 2D points, so reading fails at index 3 and not over
// the huge count itself. In binary_point_cut_short three doubles make one point and a half, which
// gives index 1. A text count of 2000000000 still fits an int and is accepted, while 99999999999
// does not and is reported as an unreadable Trace_NumTracers.
const BadFileCase kBadFileCases[] = {
    {"text_empty_file", 1, 3, "", kCount},
    {"text_count_not_a_number", 1, 3, "three\n0 0 0\n", kCount},
    {"text_count_negative", 1, 3, "-2\n", kCount},
    {"text_count_beyond_int", 1, 3, "99999999999\n", kCount},
    {"text_ends_early", 1, 3, "3\n0 0 0\n0 0 0\n", "TraceIC_Array\\[2\\]\\.X"},
    {"text_bad_number", 1, 3, "2\n0 0 0\n0 0x1z 0\n", "TraceIC_Array\\[1\\]\\.X"},
    {"text_2d_point_cut_short", 1, 2, "2\n0.5 0.5\n0.5\n", "TraceIC_Array\\[1\\]\\.X"},
    {"text_absurd_count", 1, 2, "2000000000\n0 0\n", "TraceIC_Array\\[1\\]\\.X"},
    {"vtk_header_cut_short", 2, 3, "# vtk DataFile Version 3.0\nx\n", kCount},
    {"vtk_no_points_line", 2, 3, kVtkHeader, kCount},
    {"vtk_count_not_a_number", 2, 3, kVtkHeader + "POINTS many float\n", kCount},
    {"vtk_point_cut_short", 3, 3, kVtkHeader + "POINTS 2 float\n1 2 3\n4 5\n",
     "TraceIC_Array\\[1\\]\\.X"},
    {"binary_count_cut_short", 4, 2, Bytes().Int32(2).Prefix(2), kCount},
    {"binary_absurd_count", 4, 2, Bytes().Int32(1000000000).Doubles({0, 0, 0, 0, 0, 0}).str(),
     "TraceIC_Array\\[3\\]\\.X"},
    {"binary_point_cut_short", 4, 2, Bytes().Int32(2).Doubles({0, 0, 0}).str(),
     "TraceIC_Array\\[1\\]\\.X"},
};

class BadSeedFileDeathTest : public TracerSeedsTest,
                             public testing::WithParamInterface<BadFileCase> {};

TEST_P(BadSeedFileDeathTest, NamesTheFileAndWhatCouldNotBeRead) {
  const BadFileCase& c = GetParam();
  ReadSettings(c.format, c.dims);
  WriteBytes(dir_ / "seeds", c.content);
  // The anchors require this message to be all that is written to standard error.
  EXPECT_EXIT(ReadInTraceMesh(), testing::ExitedWithCode(1),
              std::string("^\nERROR:\nCould not read ") + c.message + " from .*/seeds\n$");
}

INSTANTIATE_TEST_SUITE_P(Files, BadSeedFileDeathTest, testing::ValuesIn(kBadFileCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A binary count is taken as read: a negative one is announced and then
// cannot be allocated for.
TEST_F(TracerSeedsTest, NegativeBinaryCountCannotBeAllocated) {
  params_.Set("Trace_GenerateMesh", 0).Set("Trace_InFileFormat", 4).Set("Trace_InFile", "seeds");
  WriteBytes(dir_ / "seeds", Bytes().Int32(-1).str());
  // Mesh and first velocity frame are loaded before the seeds are read, so the run needs both to
  // get that far. Two nodes on each axis make the 4 velocity vectors.
  fixtures::WriteCartesianDescriptor(dir_ / "flow_Cartesian.bin", fixtures::Grid(0, 1, 2, 0, 1, 2));
  fixtures::WriteVelocityFrame(dir_ / "flow_vel.0.bin", 0, std::vector<Vec3>(4, Vec3{0, 0, 0}));
  params_.Write(dir_ / "run.in");
  // A run of the whole program yields both output streams, whereas an exit test matches standard
  // error alone.
  const fixtures::RunResult run = fixtures::RunTarnwell({"run.in"}, dir_.path());
  EXPECT_EQ(run.status, 1);
  const std::string announced = "\nReading, initializing, and writing data for -1 tracers...";
  // The length is checked first because the subtraction below would wrap around for a shorter
  // output and make substr throw.
  ASSERT_GE(run.out.size(), announced.size()) << run.out;
  // Nothing may follow the announcement, which shows that the run stopped before handling a single
  // seed.
  EXPECT_EQ(run.out.substr(run.out.size() - announced.size()), announced);
  const std::string message = "\nERROR:\nMalloc failed for TraceIC_Array in ReadInTraceMesh()\n";
  ASSERT_GE(run.err.size(), message.size()) << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message);
}

TEST_F(TracerSeedsTest, SeedsWithinTinyOfABoundAreInside) {
  ReadSettings(4, 2);
  const double t = TINY;
  // The first two seeds lie TINY beyond the upper and the lower x bound and are accepted. The
  // other two lie twice as far out, one beyond x = 1 and one below y = 0, and are not.
  WriteBytes(dir_ / "seeds",
             Bytes().Int32(4).Doubles({1 + t, 0.5, -t, 0.5, 1 + 2 * t, 0.5, 0.5, -2 * t}).str());
  const std::string out = Captured(ReadInTraceMesh);
  const RecordFile ic = IC();
  ASSERT_EQ(ic.records.size(), 4u);
  EXPECT_EQ(ic.records[0].LeftDomain, 0);
  EXPECT_EQ(ic.records[1].LeftDomain, 0);
  EXPECT_EQ(ic.records[2].LeftDomain, 1);
  EXPECT_EQ(ic.records[3].LeftDomain, 1);
  // For the small counts in these tests the log shows one progress step fewer than there are
  // seeds: four seeds give 0%, 10% and 20%, and a single seed gives none.
  EXPECT_EQ(out,
            "\nReading, initializing, and writing data for 4 tracers...  0%  10%  20%"
            "  2 of 4 located in domain\nOK!\n");
}

TEST_F(TracerSeedsTest, SeedThatIsNotANumberIsOutside) {
  ReadSettings(1, 2);
  WriteBytes(dir_ / "seeds", "1\nnan 0.5\n");
  // The text reader takes "nan" as a valid number, so the domain test has to reject it.
  // Comparisons with NaN are false, so a test that asked whether the seed is beyond a bound would
  // let it through.
  Captured(ReadInTraceMesh);
  EXPECT_EQ(IC().records.at(0).LeftDomain, 1);
}

TEST_F(TracerSeedsTest, FormatZeroReadsAndWritesNothing) {
  params_.Set("Trace_NumLaunchTimes", 2).Set("Trace_LaunchTimeSpacing", 0.5);
  ReadSettings(0, 2);
  // No seed file has been made, and the routine does not look for one.
  EXPECT_EQ(Captured(ReadInTraceMesh), "OK!\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tracers.IC"));
  // The launches are set up all the same, since a run that reuses an IC file has to release its
  // tracers at those times.
  EXPECT_EQ(Trace_Launches.size(), 2u);
}

TEST_F(TracerSeedsTest, OneInputAndOneICFilePerLaunch) {
  params_.Set("Trace_NumLaunchTimes", 3).Set("Trace_LaunchTimeSpacing", 0.25);
  params_.Set("Trace_MultipleInFiles", 1);
  ReadSettings(1, 2);
  // The counts 1, 3 and 2 differ, so a count carried over from one file to the next would show in
  // the log or in the IC files.
  fixtures::WriteText(dir_ / "seeds.0.dat", "1\n0.5 0.5\n");
  fixtures::WriteText(dir_ / "seeds.1.dat", "3\n0.5 0.5\n2 2\n0.25 0.25\n");
  fixtures::WriteText(dir_ / "seeds.2.dat", "2\n0.5 0.5\n0.75 0.75\n");
  const std::string out = Captured(ReadInTraceMesh);
  EXPECT_EQ(out,
            "\nReading, initializing, and writing data for 1 tracers...  1 of 1 located in domain\n"
            "\nReading, initializing, and writing data for 3 tracers...  0%  10%"
            "  2 of 3 located in domain\n"
            "\nReading, initializing, and writing data for 2 tracers...  0%"
            "  2 of 2 located in domain\nOK!\n");
  EXPECT_EQ(IC(".0").count, 1);
  EXPECT_EQ(IC(".1").count, 3);
  EXPECT_EQ(IC(".1").records.at(1).LeftDomain, 1);
  EXPECT_EQ(IC(".2").count, 2);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tracers.IC"));
  // Trace_NumTracers is left at the count of the last file read, not at the total of 6.
  EXPECT_EQ(Trace_NumTracers, 2);
}

TEST_F(TracerSeedsTest, CountMessageNamesCaughtSeedsWhenChecking) {
  params_.Set("LocalSearchChecking", 1);
  ReadSettings(1, 2);
  fixtures::WriteText(dir_ / "seeds", "1\n0.5 0.5\n");
  // With the setting on, the number of caught seeds is printed even when it is zero.
  EXPECT_EQ(Captured(ReadInTraceMesh),
            "\nReading, initializing, and writing data for 1 tracers..."
            "  1 of 1 located in domain (0 caught by local search checking)\nOK!\n");
}

TEST_F(TracerSeedsTest, VtkInTwoDimensionsStopsBeforeAnyFileIsOpened) {
  ReadSettings(2, 2);  // and there is no seed file at all
  EXPECT_EXIT(ReadInTraceMesh(), testing::ExitedWithCode(1),
              "^\nERROR:\nThe specified Trace_InFileFormat is not currently supported for 2D "
              "analysis\n$");
}

TEST_F(TracerSeedsTest, UnknownFormatStops) {
  // There is no seed file here either, so the format must be rejected before an attempt to open
  // one.
  ReadSettings(5, 3);
  EXPECT_EXIT(ReadInTraceMesh(), testing::ExitedWithCode(1),
              "^\nERROR:\nUnsupported value for Trace_InFileFormat in ReadInTraceMesh\\(\\)\n$");
}

TEST_F(TracerSeedsTest, MissingSeedFileStops) {
  ReadSettings(1, 3);
  EXPECT_EXIT(ReadInTraceMesh(), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not open file .*/seeds\n$");
}

TEST_F(TracerSeedsTest, ICFileThatCannotBeCreatedStops) {
  ReadSettings(1, 2);
  fixtures::WriteText(dir_ / "seeds", "1\n0.5 0.5\n");
  // A directory under the file's name makes opening it for writing fail, whatever rights the user
  // has.
  std::filesystem::create_directory(dir_ / "tracers.IC");
  EXPECT_EXIT(ReadInTraceMesh(), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not open file .*/tracers.IC\n$");
}

TEST_F(TracerSeedsTest, FullDiskWhileWritingReadInSeedsStops) {
  ReadSettings(1, 2);
  fixtures::WriteText(dir_ / "seeds", "1\n0.5 0.5\n");
  // On Linux this device opens normally but fails every write for lack of space. With buffered
  // output the failure may appear only when the buffer is flushed, so it must be checked for there
  // too.
  Trace_ICFile = "/dev/full";
  EXPECT_EXIT(ReadInTraceMesh(), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not completely write TraceIC_Array to /dev/full\n$");
}

// ---- Generated seeds ------------------------------------------------------------

class GeneratedSeedsTest : public TracerSeedsTest {
 protected:
  void SetUp() override {
    // The base class creates params_ anew, so it has to run before the settings below.
    TracerSeedsTest::SetUp();
    params_.Set("Dimensions", 3);
    // The grid has 3 x 2 x 2 = 12 seeds with x = -0.5, 0 and 0.5. The four at x = -0.5 are
    // outside, which leaves the 8 of 12 that the log reports.
    params_.Set("Trace_CartMesh.XMin", -0.5).Set("Trace_CartMesh.XMax", 0.5);
    params_.Set("Trace_CartMesh.YMin", 0.0).Set("Trace_CartMesh.YMax", 1.0);
    params_.Set("Trace_CartMesh.ZMin", 0.25).Set("Trace_CartMesh.ZMax", 0.75);
    params_.Set("Trace_CartMesh.XRes", 3).Set("Trace_CartMesh.YRes", 2);
    params_.Set("Trace_CartMesh.ZRes", 2);
  }
};

TEST_F(GeneratedSeedsTest, SeedsInStorageOrderWithXFastest) {
  ApplySettings(params_);
  EXPECT_EQ(Captured(GenerateTracerMesh),
            "\nInitializing tracer mesh...\n  8 of 12 located in domain\nOK!\n");
  const RecordFile ic = IC();
  ASSERT_EQ(ic.count, 12);
  ASSERT_EQ(ic.records.size(), 12u);
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 3; ++i) {
        // x varies fastest, then y, then z. The last seed, with i = 2, j = 1 and k = 1, is at (1 *
        // 2 + 1) * 3 + 2 = 11.
        const LagrangianPoint& pt = ic.records[static_cast<size_t>((k * 2 + j) * 3 + i)];
        EXPECT_EQ(pt.X[0], -0.5 + 0.5 * i);
        EXPECT_EQ(pt.X[1], 1.0 * j);
        EXPECT_EQ(pt.X[2], 0.25 + 0.5 * k);
        EXPECT_EQ(pt.LeftDomain, i == 0 ? 1 : 0);
        EXPECT_EQ(pt.LeftDomainTime, i == 0 ? -1.0 : 0.0);
      }
    }
  }
  EXPECT_EQ(Trace_NumTracers, 12);
  EXPECT_EQ(Trace_Launches.size(), 1u);
}

TEST_F(GeneratedSeedsTest, CountMessageNamesCaughtSeedsWhenChecking) {
  params_.Set("LocalSearchChecking", 1);
  ApplySettings(params_);
  EXPECT_EQ(Captured(GenerateTracerMesh),
            "\nInitializing tracer mesh...\n"
            "  8 of 12 located in domain (0 caught by local search checking)\nOK!\n");
}

TEST_F(GeneratedSeedsTest, FullDiskNamesTheLastRecord) {
  ApplySettings(params_);
  Trace_ICFile = "/dev/full";
  // Index 11 is the last of the 12 records. Read-in seeds are reported differently, by the name of
  // the whole array.
  EXPECT_EXIT(GenerateTracerMesh(), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not write TraceIC_Array\\[11\\] to /dev/full\n$");
}

TEST_F(GeneratedSeedsTest, ICFileThatCannotBeCreatedStops) {
  ApplySettings(params_);
  std::filesystem::create_directory(dir_ / "tracers.IC");
  EXPECT_EXIT(GenerateTracerMesh(), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not open file .*/tracers.IC\n$");
}

// ---- Seeds on an unstructured mesh -------------------------------------------------

class UnstructuredSeedsTest : public TracerSeedsTest {
 protected:
  void SetUp() override {
    TracerSeedsTest::SetUp();
    // The x bounds reach to 2 and so cover both islands and the gap between them. A seed in the
    // gap is within the bounds and yet in no element.
    params_.Set("Data_MeshType", 1).Set("Data_MeshBounds.XMax", 2.0);
    params_.Set("Data_MeshBounds.ZMax", 0.0);
  }
  // Called once a test has made its settings, since a later Set would not reach the program.
  void Apply() {
    ApplySettings(params_);
    tracer_fixtures::SetTwoIslandMesh();
  }
};

struct ReadInLocationCase {
  const char* name;
  int checking;
  const char* count;
  // The element expected to hold each seed, or -1 if none is found.
  std::vector<int> elements;
};
void PrintTo(const ReadInLocationCase& c, std::ostream* os) {
  *os << c.name;
}

// Seeds: in the gap before any seed is found, the first island (twice), the
// second island (reached only by the global search), out of bounds, the gap.
const ReadInLocationCase kReadInLocationCases[] = {
    {"walk_only", 0, "  2 of 6 located in domain\n", {-1, 0, 1, -1, -1, -1}},
    {"global_fallback",
     1,
     "  3 of 6 located in domain (1 caught by local search checking)\n",
     {-1, 0, 1, 2, -1, -1}},
};

class ReadInLocationTest : public UnstructuredSeedsTest,
                           public testing::WithParamInterface<ReadInLocationCase> {};

// Seeds 2 and 3 are found in elements 0 and 1. The search for seed 4 at (1.75, 0.5) then starts in
// the first island, and stepping from neighbour to neighbour cannot cross the gap. With checking
// on, a search of all elements finds it in element 2, giving 3 located and 1 caught. The first and
// last seeds lie in the gap and stay at -1 either way.
TEST_P(ReadInLocationTest, WalksFromTheLastSeedFound) {
  const ReadInLocationCase& c = GetParam();
  params_.Set("LocalSearchChecking", c.checking);
  params_.Set("Trace_GenerateMesh", 0).Set("Trace_InFileFormat", 1).Set("Trace_InFile", "seeds");
  Apply();
  fixtures::WriteText(dir_ / "seeds",
                      "6\n1.25 0.5\n0.75 0.25\n0.25 0.75\n1.75 0.5\n3 0.5\n1.25 0.25\n");
  EXPECT_EQ(Captured(ReadInTraceMesh),
            std::string("\nReading, initializing, and writing data for 6 tracers..."
                        "  0%  10%  20%  30%  40%") +
                c.count + "OK!\n");
  const RecordFile ic = IC();
  ASSERT_EQ(ic.records.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const bool found = c.elements[i] >= 0;
    EXPECT_EQ(ic.records[i].Element_Index, c.elements[i]) << i;
    EXPECT_EQ(ic.records[i].LeftDomain, found ? 0 : 1) << i;
    EXPECT_EQ(ic.records[i].LeftDomainTime, found ? 0.0 : -1.0) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Searches, ReadInLocationTest, testing::ValuesIn(kReadInLocationCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(UnstructuredSeedsTest, GeneratedSeedsNotFoundNeverTakePart) {
  // Four seeds over a width of 1.5 stand 0.5 apart, at x = 0.25, 0.75, 1.25 and 1.75.
  params_.Set("Trace_CartMesh.XMin", 0.25).Set("Trace_CartMesh.XMax", 1.75);
  params_.Set("Trace_CartMesh.YMin", 0.5).Set("Trace_CartMesh.YMax", 0.5);
  params_.Set("Trace_CartMesh.XRes", 4).Set("Trace_CartMesh.YRes", 1);
  Apply();
  // The centre seed (x = 1.25) lies in the gap.
  EXPECT_EQ(Captured(GenerateTracerMesh),
            "\nInitializing tracer mesh...\n  Using first found element seed.\n"
            "  2 of 4 located in domain\nOK!\n");
  const RecordFile ic = IC();
  ASSERT_EQ(ic.records.size(), 4u);
  // The last seed does lie in the second island, but without local search checking it is not
  // reached from the first. It is therefore marked as outside, just like the seed in the gap.
  const int elements[] = {1, 0, -1, -1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ic.records[i].Element_Index, elements[i]) << i;
    EXPECT_EQ(ic.records[i].LeftDomain, i < 2 ? 0 : 1) << i;
    // A seed that was not found gets the same time of -1 as one beyond the bounds, so the IC file
    // does not tell the two apart.
    EXPECT_EQ(ic.records[i].LeftDomainTime, i < 2 ? 0.0 : -1.0) << i;
  }
}

}  // namespace
