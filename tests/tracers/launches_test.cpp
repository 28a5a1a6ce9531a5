/*
 * Checks the bookkeeping around tracer integration: the launch schedule, the record file kept for
 * each launch, and the splitting of the results into one file per output time.
 * CreateNewTraceLaunch copies seeds from an IC file to a launch file, ReadTraceLaunch loads that
 * into Trace_MeshPt, and WriteTraceLaunch stores it again and empties the memory. OutputTracerData
 * then cuts the results file into pieces by the counts in Trace_NumOutput. The code under test
 * works on globals, so each test sets them, directly or from its parameter file, before calling
 * it. Failures end the program, so they are tested in a child process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tracers/tracer_fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::ReadBytes;
using fixtures::TempDir;
using fixtures::Vec3;
using fixtures::WriteBytes;
using tracer_fixtures::ApplySettings;
using tracer_fixtures::PositionBytes;
using tracer_fixtures::Record;
using tracer_fixtures::RecordFileBytes;
using tracer_fixtures::TracerParams;

// ---- Schedule -----------------------------------------------------------------

struct ScheduleCase {
  const char* name;
  int dir;
  // In a backward run tend is smaller than tstart.
  double tstart, tend;
  int launches;
  double spacing, length;
  std::vector<std::pair<double, double>> expected;  // start, end
};
// Found by GoogleTest through the type's namespace; failures then show the case name instead of
// raw bytes.
void PrintTo(const ScheduleCase& c, std::ostream* os) {
  *os << c.name;
}

// Launch n starts at tstart + dir * n * spacing and ends length later in the same direction, but
// not beyond tend. With spacing 0.625, launch 1 ends at 1 instead of 1.125, and launch 2 starts at
// 1.25 with its end still 1, before its start. The times are exact in binary, which allows the
// equality checks.
const ScheduleCase kScheduleCases[] = {
    {"forward_ends_at_last_output", 1, 0, 1, 3, 0.25, 0.5, {{0, 0.5}, {0.25, 0.75}, {0.5, 1}}},
    {"forward_start_beyond_last_output", 1, 0, 1, 3, 0.625, 0.5, {{0, 0.5}, {0.625, 1}, {1.25, 1}}},
    {"zero_length", 1, 2, 3, 1, 0, 0, {{2, 2}}},
    {"backward_spaced_down", -1, 1, 0, 3, 0.25, 0.5, {{1, 0.5}, {0.75, 0.25}, {0.5, 0}}},
    {"backward_clamped", -1, 1, 0.5, 2, 0.25, 2, {{1, 0.5}, {0.75, 0.5}}},
};

class ScheduleTest : public testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleTest, StartAndEndTimes) {
  const ScheduleCase& c = GetParam();
  // The globals outlive a test, so both resets clear what earlier ones left. The schedule's inputs
  // are then set directly, without a parameter file.
  ResetParameters();
  ResetTracers();
  Int_TimeDirection = c.dir;
  Output_TStart = c.tstart;
  Output_TEnd = c.tend;
  Trace_NumLaunchTimes = c.launches;
  Trace_LaunchTimeSpacing = c.spacing;
  Trace_IntTLength = c.length;
  BuildTraceLaunches();
  // An assertion, because the loop indexes Trace_Launches by the expected count.
  ASSERT_EQ(Trace_Launches.size(), c.expected.size());
  for (size_t n = 0; n < c.expected.size(); ++n) {
    EXPECT_EQ(Trace_Launches[n].StartTime, c.expected[n].first) << n;
    EXPECT_EQ(Trace_Launches[n].EndTime, c.expected[n].second) << n;
    EXPECT_EQ(Trace_Launches[n].Status, 0) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Launches, ScheduleTest, testing::ValuesIn(kScheduleCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Launch files ---------------------------------------------------------------

class LaunchFileTest : public testing::Test {
 protected:
  // Only prepares the parameters. Tests can still change them before Apply copies them to the
  // globals.
  void SetUp() override {
    params_ = TracerParams(dir_);
    params_.Set("Trace_NumLaunchTimes", 2).Set("Trace_LaunchTimeSpacing", 0.5);
  }
  void Apply() { ApplySettings(params_); }
  // With Trace_MultipleInFiles set, the suffix is a dot and the launch number, as in tracers.IC.1;
  // otherwise all launches share the plain name.
  fs::path IC(const std::string& suffix = "") const { return dir_ / ("tracers.IC" + suffix); }
  fs::path LaunchFile(int n) const {
    return dir_ / ("tracers_slide." + std::to_string(n) + ".bin");
  }
  // Records with every byte significant, so that a copy that loses any of
  // them shows.
  static std::vector<LagrangianPoint> Seeds(int n) {
    // Odd seeds carry the outside marking (1 and -1.0) and even ones do not, so both kinds of
    // record pass through the copy.
    std::vector<LagrangianPoint> s;
    for (int i = 0; i < n; ++i) {
      LagrangianPoint pt = Record({0.125 * i, 0.5, 0.25}, i % 2, i % 2 ? -1.0 : 0.0, 7 + i);
      pt.V[0] = 3.0 + i;
      pt.AuxElement_Index = 40 + i;
      pt.Padding = 0x5a5a5a5a;
      pt.Scalar = -2.5 * i;
      s.push_back(pt);
    }
    return s;
  }

  TempDir dir_;
  fixtures::ParamFile params_{"pwd"};
};

TEST_F(LaunchFileTest, EveryLaunchStartsAsACopyOfTheICFile) {
  Apply();
  const std::string ic = RecordFileBytes(Seeds(3));
  WriteBytes(IC(), ic);
  CreateNewTraceLaunch(0);
  CreateNewTraceLaunch(1);
  // Comparing whole files covers the count in front as well as the records.
  EXPECT_EQ(ReadBytes(LaunchFile(0)), ic);
  EXPECT_EQ(ReadBytes(LaunchFile(1)), ic);
  // The count is that of one launch: two launches of 3 seeds give 3, not 6.
  EXPECT_EQ(Trace_NumTracers, 3);
}

// The two IC files differ in length, so taking the wrong one would show. The count ends at 4, the
// size of the launch created last, not at the sum of 5.
TEST_F(LaunchFileTest, ReadInSeedsPerLaunchComeFromTheirOwnICFile) {
  params_.Set("Trace_GenerateMesh", 0).Set("Trace_MultipleInFiles", 1);
  Apply();
  WriteBytes(IC(".0"), RecordFileBytes(Seeds(1)));
  WriteBytes(IC(".1"), RecordFileBytes(Seeds(4)));
  CreateNewTraceLaunch(0);
  CreateNewTraceLaunch(1);
  EXPECT_EQ(ReadBytes(LaunchFile(0)), RecordFileBytes(Seeds(1)));
  EXPECT_EQ(ReadBytes(LaunchFile(1)), RecordFileBytes(Seeds(4)));
  EXPECT_EQ(Trace_NumTracers, 4);
}

TEST_F(LaunchFileTest, ReadAndWriteKeepEveryByte) {
  Apply();
  const std::string bytes = RecordFileBytes(Seeds(5));
  WriteBytes(LaunchFile(1), bytes);
  ReadTraceLaunch(1);
  EXPECT_EQ(Trace_NumTracers, 5);
  ASSERT_EQ(Trace_MeshPt.size(), 5u);
  // The last seed has i = 4, so its scalar is -2.5 * 4 = -10.
  EXPECT_EQ(Trace_MeshPt[4].Scalar, -10.0);
  // The file is removed so that the bytes compared below can only come from WriteTraceLaunch.
  fs::remove(LaunchFile(1));
  WriteTraceLaunch(1);
  // Writing a launch back also gives up its tracers in memory; they must be read again before
  // further use.
  EXPECT_TRUE(Trace_MeshPt.empty());
  EXPECT_EQ(ReadBytes(LaunchFile(1)), bytes);
}

struct BadRecordFileCase {
  const char* name;
  bool launch;  // the launch file read back, else the IC file copied
  std::string content;
  // A regular expression, not plain text, so parentheses in a message need escaping.
  const char* message;
};
void PrintTo(const BadRecordFileCase& c, std::ostream* os) {
  *os << c.name;
}

// A 4-byte count followed by the records, so substr(4) leaves the records alone. It must be
// defined before the table below, which uses it while being initialised.
const std::string kTwoRecords = RecordFileBytes({Record({0, 0, 0}), Record({1, 0, 0})});
// The contents fail in three ways: a count that is missing or cut short, a negative count, refused
// as a failed allocation, and a count larger than the records that follow. Even a count of
// 2,000,000,000 must end in the message about incomplete data, not in one about memory.
const BadRecordFileCase kBadRecordFileCases[] = {
    {"ic_empty", false, "", "Could not read Trace_NumTracers from .*/tracers.IC"},
    {"ic_count_negative", false, Bytes().Int32(-3).str(),
     "Malloc failed for TraceIC_Array in CreateNewTraceLaunch\\(\\)"},
    {"ic_fewer_records_than_count", false, Bytes().Int32(3).str() + kTwoRecords.substr(4),
     "Could not completely read TraceIC_Array data from .*/tracers.IC"},
    {"ic_absurd_count", false, Bytes().Int32(2000000000).str() + kTwoRecords.substr(4),
     "Could not completely read TraceIC_Array data from .*/tracers.IC"},
    {"ic_record_cut_short", false, kTwoRecords.substr(0, kTwoRecords.size() - 1),
     "Could not completely read TraceIC_Array data from .*/tracers.IC"},
    {"launch_count_cut_short", true, "\x01\x00",
     "Could not read Trace_NumTracers from .*/tracers_slide.0.bin"},
    {"launch_count_negative", true, Bytes().Int32(-1).str(), "Malloc failed for Trace_MeshPt"},
    {"launch_absurd_count", true, Bytes().Int32(2000000000).str() + kTwoRecords.substr(4),
     "Could not completely read Trace_MeshPt data from .*/tracers_slide.0.bin"},
    {"launch_record_cut_short", true, kTwoRecords.substr(0, 100),
     "Could not completely read Trace_MeshPt data from .*/tracers_slide.0.bin"},
};

// GoogleTest runs suites whose names end in DeathTest before the others. The parameter comes
// through WithParamInterface because LaunchFileTest is already a testing::Test.
class BadRecordFileDeathTest : public LaunchFileTest,
                               public testing::WithParamInterface<BadRecordFileCase> {};

TEST_P(BadRecordFileDeathTest, StopsWithTheMessageOfTheRead) {
  const BadRecordFileCase& c = GetParam();
  Apply();
  WriteBytes(c.launch ? LaunchFile(0) : IC(), c.content);
  // Anchored at both ends, so nothing may come before or after the message on standard error.
  const std::string regex = std::string("^\nERROR:\n") + c.message + "\n$";
  if (c.launch) {
    EXPECT_EXIT(ReadTraceLaunch(0), testing::ExitedWithCode(1), regex);
  } else {
    EXPECT_EXIT(CreateNewTraceLaunch(0), testing::ExitedWithCode(1), regex);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BadRecordFileDeathTest, testing::ValuesIn(kBadRecordFileCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Launch 0 has its file, so the failure shows that launch 1 looks for its own and does not fall
// back on another.
TEST_F(LaunchFileTest, MissingICFileIsNamedWithItsSuffix) {
  params_.Set("Trace_GenerateMesh", 0).Set("Trace_MultipleInFiles", 1);
  Apply();
  WriteBytes(IC(".0"), RecordFileBytes(Seeds(1)));
  EXPECT_EXIT(CreateNewTraceLaunch(1), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not open file .*/tracers.IC.1\n$");
}

// CreateNewTraceLaunch is not called, so there is no launch file to read.
TEST_F(LaunchFileTest, MissingLaunchFileStops) {
  Apply();
  EXPECT_EXIT(ReadTraceLaunch(1), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not open file .*/tracers_slide.1.bin\n$");
}

TEST_F(LaunchFileTest, FullDiskWhileCreatingALaunchStops) {
  Apply();
  WriteBytes(IC(), RecordFileBytes(Seeds(2)));
  // Opening the launch file for writing follows the link, and /dev/full fails writes as a full
  // disk would. The link must be there before the launch is created.
  fs::create_symlink("/dev/full", LaunchFile(0));
  EXPECT_EXIT(CreateNewTraceLaunch(0), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not completely write TraceIC_Array data to "
              ".*/tracers_slide.0.bin\n$");
}

TEST_F(LaunchFileTest, FullDiskWhileWritingALaunchBackStops) {
  Apply();
  // The tracers are put straight into memory, so no launch file has to be read first and the write
  // alone can fail.
  Trace_MeshPt = Seeds(2);
  fs::create_symlink("/dev/full", LaunchFile(1));
  EXPECT_EXIT(WriteTraceLaunch(1), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not completely write Trace_MeshPt data to "
              ".*/tracers_slide.1.bin\n$");
}

TEST_F(LaunchFileTest, LaunchFileThatCannotBeCreatedStops) {
  Apply();
  WriteBytes(IC(), RecordFileBytes(Seeds(2)));
  // A directory under the file's name makes the open fail for every user, even root, whom file
  // permissions would not stop.
  fs::create_directory(LaunchFile(0));
  EXPECT_EXIT(CreateNewTraceLaunch(0), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not open file .*/tracers_slide.0.bin\n$");
}

// ---- Results ---------------------------------------------------------------------

class TracerOutputTest : public LaunchFileTest {
 protected:
  // The base SetUp must run first because it replaces params_. The four output times are then 1,
  // 1.25, 1.5 and 1.75.
  void SetUp() override {
    LaunchFileTest::SetUp();
    params_.Set("Data_TRes", 3).Set("Output_TStart", 1.0);
    params_.Set("Output_TRes", 4).Set("Output_TDelta", 0.25);
  }
  fs::path Out(int k) const { return dir_ / ("tracers." + std::to_string(k) + ".bin"); }
  // Captures what is printed to standard output; the failure tests call OutputTracerData directly,
  // since they check standard error.
  std::string Output() {
    testing::internal::CaptureStdout();
    OutputTracerData();
    return testing::internal::GetCapturedStdout();
  }
  // The results file holds these back to back with no time stamps; only Trace_NumOutput tells
  // which output time a position belongs to.
  const std::vector<Vec3> positions_{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0.5, 0.25, 0}};
};

TEST_F(TracerOutputTest, OneFilePerOutputTimeThatHasPositions) {
  Apply();
  WriteBytes(Trace_OutFile, PositionBytes(positions_));
  // Outputs 0, 2 and 3 take positions 0 and 1, then 2, then 3. An output time without positions
  // gets no file but still uses up its index, so file 2 is stamped 1 + 2 * 0.25 = 1.5.
  Trace_NumOutput = {2, 0, 1, 1};
  EXPECT_EQ(Output(), "\nOutputting tracer data to file...OK!\n");
  EXPECT_EQ(ReadBytes(Out(0)),
            Bytes().Double(1.0).str() + PositionBytes({positions_[0], positions_[1]}));
  EXPECT_FALSE(fs::exists(Out(1)));
  EXPECT_EQ(ReadBytes(Out(2)), Bytes().Double(1.5).str() + PositionBytes({positions_[2]}));
  EXPECT_EQ(ReadBytes(Out(3)), Bytes().Double(1.75).str() + PositionBytes({positions_[3]}));
  // The combined results file is removed once it has been split.
  EXPECT_FALSE(fs::exists(Trace_OutFile));
}

// The stamps count down from 2: output 1 is at 2 - 0.25 = 1.75 and output 3 at 2 - 0.75 = 1.25.
// The empty output 0 takes no position, so output 1 gets the first.
TEST_F(TracerOutputTest, BackwardTimeStampsDecrease) {
  params_.Set("Int_TimeDirection", -1).Set("Output_TStart", 2.0);
  Apply();
  WriteBytes(Trace_OutFile, PositionBytes(positions_));
  Trace_NumOutput = {0, 1, 0, 3};
  Output();
  EXPECT_EQ(ReadBytes(Out(1)), Bytes().Double(1.75).str() + PositionBytes({positions_[0]}));
  EXPECT_EQ(ReadBytes(Out(3)), Bytes().Double(1.25).str() +
                                   PositionBytes({positions_[1], positions_[2], positions_[3]}));
}

TEST_F(TracerOutputTest, MissingResultsFileStops) {
  Apply();
  // A count above zero without a results file, which this test leaves out on purpose.
  Trace_NumOutput = {1, 0, 0, 0};
  EXPECT_EXIT(OutputTracerData(), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not open .*/tracers_OUT.bin\n$");
}

TEST_F(TracerOutputTest, ResultsFileShorterThanTheCountsStops) {
  Apply();
  // A position takes 24 bytes, so 60 bytes hold two and a half. The counts ask for 1 + 2 = 3, and
  // the read of the third fails.
  WriteBytes(Trace_OutFile, PositionBytes(positions_).substr(0, 60));
  Trace_NumOutput = {1, 2, 0, 0};
  EXPECT_EXIT(OutputTracerData(), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not read tracer location from .*/tracers_OUT.bin\n$");
}

TEST_F(TracerOutputTest, FullDiskWhileWritingAnOutputFileStops) {
  Apply();
  WriteBytes(Trace_OutFile, PositionBytes(positions_));
  // All four positions belong to output 2, so the linked file is the only one to be written.
  Trace_NumOutput = {0, 0, 4, 0};
  fs::create_symlink("/dev/full", Out(2));
  EXPECT_EXIT(OutputTracerData(), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not write tracer location to .*/tracers.2.bin\n$");
}

TEST_F(TracerOutputTest, OutputFileThatCannotBeCreatedStops) {
  Apply();
  WriteBytes(Trace_OutFile, PositionBytes(positions_));
  Trace_NumOutput = {1, 0, 0, 0};
  // The directory takes the name of the first output file, so the results file can be read but its
  // first piece has nowhere to go.
  fs::create_directory(Out(0));
  EXPECT_EXIT(OutputTracerData(), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not open file .*/tracers.0.bin\n$");
}

// Here the combined file itself cannot be opened for writing, which stops the program before any
// tracer is integrated.
TEST_F(TracerOutputTest, ResultsFileThatCannotBeCreatedStops) {
  Apply();
  fs::create_directory(Trace_OutFile);
  EXPECT_EXIT(OpenTraceOutFile(), testing::ExitedWithCode(1),
              "^\nERROR:\nCould not open file .*/tracers_OUT.bin\n$");
}

}  // namespace
