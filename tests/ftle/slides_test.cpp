// The slide schedule, the slide files and their names.
#include <filesystem>

#include "ftle/ftle_fixtures.h"

namespace {

using namespace ftle_fixtures;

// Drives the FTLE set-up through its global settings and checks the launch times, the slide file
// bytes and the printed text that come out. A test assigns the globals first, because Initialize
// runs InitializeFTLEArray on them, and then looks at FTLE_Launches, the grid in memory and the
// files. Saving and loading slides work on that same grid, so they follow a set-up. Where the
// set-up itself must fail, the death tests call InitializeFTLEArray directly, since Initialize
// would capture the error text that EXPECT_EXIT has to match.
class SlideTest : public FTLETest {
 protected:
  // Runs the set-up and returns standard output and standard error.
  std::pair<std::string, std::string> Initialize() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    InitializeFTLEArray();
    std::string err = testing::internal::GetCapturedStderr();
    return {testing::internal::GetCapturedStdout(), err};
  }
};

// Start n is tstart + dir * n * 0.25, and the end lies dir * length further on, held within the
// data unless periodic. In the forward clipped case slide 1 ends at 0.25 + 0.75 = 1, just on the
// limit and without a warning; slide 2 would reach 1.25 and is cut to 1, a length of 0.5.
struct ScheduleCase {
  const char* name;
  int dir;
  double tstart;
  double length;
  int periodic;
  std::vector<double> starts, ends;
  // All of the expected standard error, so with an empty string any warning fails the case.
  std::string warnings;
};
void PrintTo(const ScheduleCase& c, std::ostream* os) {
  *os << c.name;
}

// Data from t = 0 to 1; three slides 0.25 apart.
const ScheduleCase kSchedules[] = {
    {"forward", 1, 0, 0.5, 0, {0, 0.25, 0.5}, {0.5, 0.75, 1}, ""},
    {"backward", -1, 1, 0.5, 0, {1, 0.75, 0.5}, {0.5, 0.25, 0}, ""},
    {"forward_clipped_at_the_data_end",
     1,
     0,
     0.75,
     0,
     {0, 0.25, 0.5},
     {0.75, 1, 1},
     "Warning: FTLE at time 0.500000 will have a maximum integration length of 0.500000\n"},
    {"backward_clipped_at_the_data_start",
     -1,
     0.5,
     0.75,
     0,
     {0.5, 0.25, 0},
     {0, 0, 0},
     "Warning: FTLE at time 0.500000 will have a maximum integration length of 0.500000\n"
     "Warning: FTLE at time 0.250000 will have a maximum integration length of 0.250000\n"
     "Warning: FTLE at time 0.000000 will have a maximum integration length of 0.000000\n"},
    {"periodic_is_never_clipped", 1, 0.5, 1, 1, {0.5, 0.75, 1}, {1.5, 1.75, 2}, ""},
};

class ScheduleTest : public SlideTest, public testing::WithParamInterface<ScheduleCase> {};

TEST_P(ScheduleTest, StartsEndsWarningsAndSlideFiles) {
  const ScheduleCase& c = GetParam();
  Int_TimeDirection = c.dir;
  Output_TStart = c.tstart;
  Output_TRes = 3;
  Output_TDelta = 0.25;
  FTLE_IntTLength = c.length;
  Data_TPeriodic = c.periodic;
  const auto [printed, err] = Initialize();
  EXPECT_EQ(printed, "\nGenerating FTLE mesh...\n  9 of 9 located in domain\nOK!\n");
  EXPECT_EQ(err, c.warnings);
  // An assertion that stops the test here, as the loop below indexes three launches.
  ASSERT_EQ(FTLE_Launches.size(), 3u);
  const std::string grid = RecordBytes(GridRecords());
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(testing::Message() << "slide " << n);
    EXPECT_DOUBLE_EQ(FTLE_Launches[size_t(n)].StartTime, c.starts[size_t(n)]);
    EXPECT_DOUBLE_EQ(FTLE_Launches[size_t(n)].EndTime, c.ends[size_t(n)]);
    EXPECT_EQ(FTLE_Launches[size_t(n)].Status, 0);
    EXPECT_EQ(FTLESlideFileName(n), DataPath("ftle." + std::to_string(n) + ".bin"));
    EXPECT_EQ(fixtures::ReadBytes(FTLESlideFileName(n)), grid);
  }
  EXPECT_EQ(FTLE_NewArray.size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(Runs, ScheduleTest, testing::ValuesIn(kSchedules), RowName());

TEST_F(SlideTest, SlideFilesOfTheirOwnWhenDataAndOutputShareAFolder) {
  // The same folder spelt another way still counts as the same.
  Path_Output = data.slash() + "./";
  Output_TRes = 2;
  Output_TDelta = 0.5;
  FTLE_IntTLength = 0.5;
  Initialize();
  EXPECT_EQ(FTLESlideFileName(1), DataPath("ftle_slide.1.bin"));
  EXPECT_TRUE(std::filesystem::exists(DataPath("ftle_slide.0.bin")));
  EXPECT_FALSE(std::filesystem::exists(DataPath("ftle.0.bin")));
}

TEST_F(SlideTest, SaveAndLoadCarryTheWholeGrid) {
  Dimensions = 3;
  // 2 x 3 x 4 points: with a different count on each axis, mixed-up indices or strides would show
  // in the bytes.
  FTLE_CartMesh = FTLEMesh(0, 1, 2, 0, 1, 3, 0, 1, 4);
  Data_MeshBounds = {0, 1, 0, 1, 0, 1};
  Output_TRes = 2;
  Initialize();
  // One change each to a position, an FTLE value and the padding, so a save that skipped part of a
  // record would not match.
  At(1, 2, 3).pt.X[0] = 17;
  At(0, 1, 2).FTLEwoT = 5;
  At(1, 0, 0).pt.Padding = 3;
  const std::string changed = RecordBytes(GridRecords());
  SaveFTLESlide(0);
  EXPECT_EQ(fixtures::ReadBytes(FTLESlideFileName(0)), changed);
  LoadFTLESlide(1);  // the initial grid
  // Shows that loading really replaces the grid in memory; without this step the load of slide 0
  // could do nothing and still pass.
  EXPECT_EQ(At(1, 2, 3).pt.X[0], 1);
  LoadFTLESlide(0);
  EXPECT_EQ(RecordBytes(GridRecords()), changed);
}

class SlideDeathTest : public SlideTest {};

TEST_F(SlideDeathTest, ShortSlideFileNamesTheRow) {
  Initialize();
  // Four records of nine: the fifth row, (1, 1), is the first one missing.
  fixtures::WriteBytes(FTLESlideFileName(0), RecordBytes(GridRecords()).substr(0, 4 * 104 + 50));
  // The 466 bytes left end inside the fifth record, so a partly read record has to count as
  // missing. With three points along y, index 4 is 1 * 3 + 1.
  EXPECT_EXIT(
      LoadFTLESlide(0), testing::ExitedWithCode(1),
      ErrorRegex("Could not completely read FTLE_MeshPt[1][1] from " + FTLESlideFileName(0)));
}

TEST_F(SlideDeathTest, MissingSlideFile) {
  Initialize();
  std::filesystem::remove(FTLESlideFileName(0));
  EXPECT_EXIT(LoadFTLESlide(0), testing::ExitedWithCode(1),
              ErrorRegex("Could not open file " + FTLESlideFileName(0)));
}

TEST_F(SlideDeathTest, SlideFileThatCannotBeCreated) {
  // A directory of that name makes opening for writing fail whatever the user's permissions.
  std::filesystem::create_directory(DataPath("ftle.0.bin"));
  EXPECT_EXIT(InitializeFTLEArray(), testing::ExitedWithCode(1),
              ErrorRegex("Could not open file " + DataPath("ftle.0.bin")));
}

TEST_F(SlideDeathTest, SlideFileOnAFullDisk) {
  // On Linux /dev/full opens normally and fails each write with "no space left", so the error
  // arises after the open has succeeded.
  std::filesystem::create_symlink("/dev/full", DataPath("ftle.0.bin"));
  EXPECT_EXIT(
      InitializeFTLEArray(), testing::ExitedWithCode(1),
      ErrorRegex("Could not completely write FTLE_MeshPt to file " + DataPath("ftle.0.bin")));
}

TEST_F(SlideDeathTest, SavedSlideOnAFullDisk) {
  Initialize();
  // The set-up has already made this file, and create_symlink fails on a name that exists.
  std::filesystem::remove(FTLESlideFileName(0));
  std::filesystem::create_symlink("/dev/full", FTLESlideFileName(0));
  EXPECT_EXIT(SaveFTLESlide(0), testing::ExitedWithCode(1),
              ErrorRegex("Could not completely write FTLE_MeshPt data to " + FTLESlideFileName(0)));
}

TEST_F(SlideDeathTest, GridFileOnAFullDisk) {
  std::filesystem::create_symlink("/dev/full", DataPath("grid.bin"));
  EXPECT_EXIT(InitializeFTLEArray(), testing::ExitedWithCode(1),
              ErrorRegex("Could not completely write FTLE_MeshPt data to " + DataPath("grid.bin")));
}

}  // namespace
