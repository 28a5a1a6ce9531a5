// The FTLE result files: fields, numbering, the settings summary and the
// grid description.
#include <filesystem>

#include "ftle/ftle_fixtures.h"

namespace {

using namespace ftle_fixtures;
namespace fs = std::filesystem;

// A 2D 4 x 3 grid whose values are final and tell the point: FTLEwT =
// i + 10 j, FTLEwoT = -(i + 10 j); three slides starting at 0, 0.5, 1.
class OutputTest : public FTLETest {
 protected:
  void SetUp() override {
    // The base SetUp resets the parameters, so the settings below have to follow it.
    FTLETest::SetUp();
    Int_Accuracy = 1e-5;
    Int_MinTimeStep = 1e-4;
    Int_MaxTimeStep = 0.1;
    FTLE_CartMesh = FTLEMesh(-1, 2, 4, 0, 4, 3);
    // FillGrid allocates from FTLE_CartMesh and zeroes the records, so it must come after the mesh
    // is set and before the values are written.
    FillGrid([](Vec3 x) { return x; });
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) {
        At(i, j, 0).HaveFTLE = 1;
        // The digits name the point: i = 3, j = 2 gives 23, so a value in the wrong place
        // identifies where it came from.
        At(i, j, 0).FTLEwT = i + 10 * j;
        At(i, j, 0).FTLEwoT = -(i + 10 * j);
      }
    Output_TRes = 3;
    FTLE_Launches = {{0, 1, 1}, {0.5, 1.5, 1}, {1, 2, 1}};
    FTLE_SlideFilePrefix = data.slash() + "ftle";
    // Output deletes a finished slide's file and warns when it cannot, so the files must exist for
    // standard error to stay empty. Their names depend on the prefix set just before.
    for (int n = 0; n < 3; ++n) fixtures::WriteBytes(FTLESlideFileName(n), "slide");
  }

  std::string Output(int n, double T) {
    testing::internal::CaptureStderr();
    // T is the integration length by which open points are scaled; points already final ignore it.
    OutputFTLE(n, T);
    return testing::internal::GetCapturedStderr();
  }

  std::vector<double> Field(const std::string& name) {
    return fixtures::ReadDoubles(OutPath(name));
  }
};

std::vector<double> ValuesBy(double sign) {
  std::vector<double> v;
  // The loop order matches the file, with i running fastest. For sign -1 the first entry is -0.0,
  // which still compares equal to 0.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) v.push_back(sign * (i + 10 * j));
  return v;
}

TEST_F(OutputTest, FieldFilesHoldTheStampThenValuesXFastest) {
  EXPECT_EQ(Output(1, 1), "");
  // One stamp and 12 values make 13 doubles of 8 bytes, 104 in total.
  EXPECT_EQ(fs::file_size(OutPath("ftle.1.bin")), 104u);
  // The stamp is the start time of slide 1, not its end or length.
  std::vector<double> withT = {0.5}, withoutT = {0.5};
  for (double v : ValuesBy(1)) withT.push_back(v);
  for (double v : ValuesBy(-1)) withoutT.push_back(v);
  EXPECT_EQ(Field("ftle.1.bin"), withT);
  EXPECT_EQ(Field("ftle_noT.1.bin"), withoutT);
  // The slide is done with; the summary waits for slide 0.
  EXPECT_FALSE(fs::exists(FTLESlideFileName(1)));
  EXPECT_TRUE(fs::exists(FTLESlideFileName(0)));
  EXPECT_FALSE(fs::exists(OutPath("ftle.info")));
  EXPECT_FALSE(fs::exists(OutPath("ftle_Cartesian.bin")));
}

TEST_F(OutputTest, OpenValuesAreComputedWithTheGivenLength) {
  // Doubling the positions gives a stretching factor of 2 everywhere, edges included, because the
  // map is linear. The unscaled value is therefore ln 2, about 0.693, and dividing by T = 2 gives
  // about 0.347.
  FillGrid([](Vec3 x) { return Vec3{2 * x[0], 2 * x[1], 0}; });
  // One point is made final again to show that its -1 survives among computed neighbours.
  At(1, 1, 0).HaveFTLE = 1;
  At(1, 1, 0).FTLEwT = -1;
  At(1, 1, 0).FTLEwoT = -1;
  Output(0, 2);
  const std::vector<double> withT = Field("ftle.0.bin");
  const std::vector<double> withoutT = Field("ftle_noT.0.bin");
  ASSERT_EQ(withT.size(), 13u);
  for (size_t n = 1; n < 13; ++n) {
    // Index 6 is point (1, 1): one place for the stamp, one for i, and a row of four for j.
    const bool kept = n == 1 + 1 + 4 * 1;
    EXPECT_NEAR(withT[n], kept ? -1 : std::log(2.0) / 2, 1e-15) << n;
    EXPECT_NEAR(withoutT[n], kept ? -1 : std::log(2.0), 1e-15) << n;
  }
  // Computed values stay in memory only.
  EXPECT_EQ(At(0, 0, 0).HaveFTLE, 0);
  EXPECT_NEAR(At(0, 0, 0).FTLEwoT, std::log(2.0), 1e-15);
}

TEST_F(OutputTest, SummaryAndGridDescriptionComeWithSlideZeroOnly) {
  Output(0, 1);
  EXPECT_EQ(fixtures::ReadBytes(OutPath("ftle.info")),
            "Int_Type\t\t=\t         1\n"
            "Int_TimeStep\t\t=\t      0.01\n"
            "Int_Accuracy\t\t=\t     1e-05\n"
            "Int_MinTimeStep\t\t=\t    0.0001\n"
            "Int_MaxTimeStep\t\t=\t       0.1\n"
            "Int_TimeDirection\t=\t         1\n"
            "Int_NormalFlow\t\t=\t         0\n"
            "Int_NormalFlowScaling\t=\t         0\n\n"
            "LocalSearchChecking\t=\t         0\n\n"
            "FTLE_GenerateMesh\t=\t         1\n"
            "FTLE_ICFile\t\t=\tgrid.bin\n"
            "FTLE_IntTLength\t\t=\t         1\n");
  EXPECT_EQ(fixtures::ReadBytes(OutPath("ftle_Cartesian.bin")),
            fixtures::DescriptorBytes(FTLE_CartMesh).str());
  EXPECT_EQ(fs::file_size(OutPath("ftle_Cartesian.bin")), 60u);
  // Removing both files first means that finding them later could only be the work of slides 1 and
  // 2.
  fs::remove(OutPath("ftle.info"));
  fs::remove(OutPath("ftle_Cartesian.bin"));
  Output(1, 1);
  Output(2, 1);
  EXPECT_FALSE(fs::exists(OutPath("ftle.info")));
  EXPECT_FALSE(fs::exists(OutPath("ftle_Cartesian.bin")));
}

// The summary goes with slide 0 of an ordinary run or with the first field
// of a variation run (value 1); other values are neither.
TEST_F(OutputTest, VariationValueOtherThanZeroOrOneWritesNoSummary) {
  FTLE_ComputeVariation = 2;
  Output_TRes = 1;
  Output(0, 1);
  EXPECT_TRUE(fs::exists(OutPath("ftle.0.bin")));
  EXPECT_FALSE(fs::exists(OutPath("ftle.info")));
  EXPECT_FALSE(fs::exists(OutPath("ftle_Cartesian.bin")));
  // Apart from the missing summary, value 2 behaves like an ordinary run: the slide file is
  // deleted and the export counter does not move.
  EXPECT_FALSE(fs::exists(FTLESlideFileName(0)));
  EXPECT_EQ(FTLE_NumOutput, 0);
}

TEST_F(OutputTest, BackwardRunsNumberByIncreasingStart) {
  Int_TimeDirection = -1;
  Output(0, 1);
  Output(2, 1);
  // With three slides, slide n goes to file 2 - n, so slide 0 lands in file 2 and slide 2 in file
  // 0. File 1 is absent below because slide 1 was never output.
  EXPECT_EQ(Field("ftle.2.bin")[0], 0);  // slide 0's stamp
  EXPECT_EQ(Field("ftle_noT.0.bin")[0], 1);
  EXPECT_FALSE(fs::exists(OutPath("ftle.1.bin")));
  EXPECT_FALSE(fs::exists(FTLESlideFileName(0)));
  EXPECT_FALSE(fs::exists(FTLESlideFileName(2)));
}

TEST_F(OutputTest, VariationExportsCountUpAndKeepTheSlide) {
  FTLE_ComputeVariation = 1;
  Output_TRes = 1;
  Output(0, 0.25);
  // The summary from the first export is removed so that the check below can tell whether a later
  // export writes it again.
  fs::remove(OutPath("ftle.info"));
  Output(0, 0.5);
  Output(0, 1);
  EXPECT_EQ(FTLE_NumOutput, 3);
  for (int n = 0; n < 3; ++n) {
    // The three exports belong to one slide, so they share its start as stamp although their
    // lengths differ.
    EXPECT_EQ(Field("ftle." + std::to_string(n) + ".bin")[0], 0);
    EXPECT_EQ(Field("ftle_noT." + std::to_string(n) + ".bin")[0], 0);
  }
  EXPECT_FALSE(fs::exists(OutPath("ftle.info")));  // first export only
  EXPECT_TRUE(fs::exists(FTLESlideFileName(0)));
}

TEST_F(OutputTest, SlideFileThatCannotBeDeletedIsOnlyWarnedAbout) {
  // Deleting the slide beforehand makes the deletion inside Output fail.
  fs::remove(FTLESlideFileName(2));
  EXPECT_EQ(Output(2, 1), "Warning: Could not delete file " + FTLESlideFileName(2) + "\n");
  EXPECT_TRUE(fs::exists(OutPath("ftle.2.bin")));
}

TEST_F(OutputTest, ReleaseEmptiesTheArrays) {
  // SetUp fills the grid and the launches but not this array, so it needs contents for the check
  // to mean anything. TearDown releases once more, so the release must also cope with empty
  // arrays.
  FTLE_NewArray.assign(4, {});
  FreeFTLEArrays();
  EXPECT_TRUE(FTLE_MeshPt.empty());
  EXPECT_TRUE(FTLE_NewArray.empty());
  EXPECT_TRUE(FTLE_Launches.empty());
}

// Result files that cannot be written: the run stops naming the file,
// also when the disk is full and only the final flush can tell.
struct OutputFailure {
  const char* name;
  const char* file;  // made unwritable in the output folder
  bool full;         // a full disk rather than a missing folder
  std::string message;
};
void PrintTo(const OutputFailure& c, std::ostream* os) {
  *os << c.name;
}

// The full-disk rows name point [3][2][0], the last one written, because the few bytes stay
// buffered until the final flush fails.
const OutputFailure kFailures[] = {
    {"summary_cannot_be_opened", "ftle.info", false, "Could not open file {}"},
    {"summary_on_full_disk", "ftle.info", true, "Could not completely write FTLE settings to {}"},
    {"grid_description_cannot_be_opened", "ftle_Cartesian.bin", false, "Could not open file {}"},
    {"grid_description_on_full_disk", "ftle_Cartesian.bin", true,
     "Could not write FTLE_CartMesh data to {}"},
    {"field_cannot_be_opened", "ftle.0.bin", false, "Could not open file {}"},
    {"field_on_full_disk", "ftle.0.bin", true, "Could not write FTLE_MeshPt[3][2][0].FTLEwT to {}"},
    {"unscaled_field_cannot_be_opened", "ftle_noT.0.bin", false, "Could not open file {}"},
    {"unscaled_field_on_full_disk", "ftle_noT.0.bin", true,
     "Could not write FTLE_MeshPt[3][2][0].FTLEwoT to {}"},
};

class OutputDeathTest : public OutputTest, public testing::WithParamInterface<OutputFailure> {};

TEST_P(OutputDeathTest, NamesTheFile) {
  const OutputFailure& c = GetParam();
  const std::string path = OutPath(c.file);
  if (c.full) {
    // Opening /dev/full succeeds and writing to it fails for lack of space, which separates write
    // errors from open errors.
    fs::create_symlink("/dev/full", path);
  } else {
    fs::create_directory(path);  // a folder in the way
  }
  std::string message = c.message;
  // The path is inserted before ErrorRegex quotes the text, so its dots match literally. Each row
  // needs the {} placeholder.
  message.replace(message.find("{}"), 2, path);
  // Slide 0 is used because it writes both fields, the summary and the grid description, so each
  // row's file is reached.
  EXPECT_EXIT(OutputFTLE(0, 1), testing::ExitedWithCode(1), ErrorRegex(message));
}

INSTANTIATE_TEST_SUITE_P(Files, OutputDeathTest, testing::ValuesIn(kFailures), RowName());

}  // namespace
