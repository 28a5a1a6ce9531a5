// Whole runs whose output cannot be written, or whose data goes missing
// half-way: one clear error naming the file, status 1, and every result
// finished before the failure exactly as a clean run leaves it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "robustness_fixtures.h"

namespace robustness {
namespace {

enum class Spoil {
  FullDisk,        // a symlink to /dev/full at the name
  FolderInTheWay,  // a folder at the name
  Removed,         // an input deleted before the run
  CutShort,        // an input cut to 100 bytes before the run
};

struct OutputCase {
  const char* name;
  Analysis analysis;
  const char* file;  // in the run folder
  Spoil spoil;
  const char* message;              // "{}" stands for the file's full path
  std::vector<std::string> intact;  // results finished before the failure
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

const OutputCase kCases[] = {
    // FTLE: the grid file, the slide files and the four result files.
    {"ftle_grid_file",
     Analysis::FTLE,
     "ftle_grid.bin",
     Spoil::FullDisk,
     "Could not completely write FTLE_MeshPt data to {}",
     {}},
    {"ftle_second_slide_file",
     Analysis::FTLE,
     "ftle_slide.1.bin",
     Spoil::FullDisk,
     "Could not completely write FTLE_MeshPt to file {}",
     {"ftle_grid.bin"}},
    {"ftle_settings",
     Analysis::FTLE,
     "ftle.info",
     Spoil::FullDisk,
     "Could not completely write FTLE settings to {}",
     {"ftle_grid.bin"}},
    {"ftle_grid_description",
     Analysis::FTLE,
     "ftle_Cartesian.bin",
     Spoil::FullDisk,
     "Could not write FTLE_CartMesh data to {}",
     {"ftle_grid.bin", "ftle.info"}},
    {"ftle_second_field",
     Analysis::FTLE,
     "ftle.1.bin",
     Spoil::FullDisk,
     "Could not write FTLE_MeshPt[2][2][0].FTLEwT to {}",
     {"ftle_grid.bin", "ftle.info", "ftle_Cartesian.bin", "ftle.0.bin", "ftle_noT.0.bin"}},
    {"ftle_second_unscaled_field",
     Analysis::FTLE,
     "ftle_noT.1.bin",
     Spoil::FullDisk,
     "Could not write FTLE_MeshPt[2][2][0].FTLEwoT to {}",
     {"ftle_grid.bin", "ftle.info", "ftle_Cartesian.bin", "ftle.0.bin", "ftle_noT.0.bin",
      "ftle.1.bin"}},
    {"ftle_second_field_is_a_folder",
     Analysis::FTLE,
     "ftle.1.bin",
     Spoil::FolderInTheWay,
     "Could not open file {}",
     {"ftle_grid.bin", "ftle.info", "ftle_Cartesian.bin", "ftle.0.bin", "ftle_noT.0.bin"}},
    // Tracers: the IC file, a launch file, the sequential results and an
    // output file.
    {"tracer_ic_file",
     Analysis::Tracers,
     "tracers.IC",
     Spoil::FullDisk,
     "Could not write TraceIC_Array[3] to {}",
     {}},
    {"tracer_launch_file",
     Analysis::Tracers,
     "tracers_slide.0.bin",
     Spoil::FullDisk,
     "Could not completely write TraceIC_Array data to {}",
     {"tracers.IC"}},
    {"tracer_results_file",
     Analysis::Tracers,
     "tracers_OUT.bin",
     Spoil::FullDisk,
     "Could not completely write Trace_MeshPt[3].X data to {}",
     {"tracers.IC"}},
    {"tracer_second_output",
     Analysis::Tracers,
     "tracers.1.bin",
     Spoil::FullDisk,
     "Could not write tracer location to {}",
     {"tracers.IC", "tracers.0.bin"}},
    {"tracer_second_output_is_a_folder",
     Analysis::Tracers,
     "tracers.1.bin",
     Spoil::FolderInTheWay,
     "Could not open file {}",
     {"tracers.IC", "tracers.0.bin"}},
    // Velocity output: grid description, point coordinates, cells, values.
    {"velout_grid_description",
     Analysis::VelOutGrid,
     "vel_Cartesian.bin",
     Spoil::FullDisk,
     "Could not write VelOut_CartMesh data to {}",
     {}},
    {"velout_second_output",
     Analysis::VelOutGrid,
     "vel.1.bin",
     Spoil::FullDisk,
     "Could not completely write interpolated velocity data to {}",
     {"vel_Cartesian.bin", "vel.0.bin"}},
    {"velout_coordinates",
     Analysis::VelOutCells3D,
     "vel_coordinates.bin",
     Spoil::FullDisk,
     "Could not completely write VelOut_Mesh[1].X data to {}",
     {}},
    {"velout_connectivity",
     Analysis::VelOutCells3D,
     "vel_connectivity.bin",
     Spoil::FullDisk,
     "Could not write ConnectivityArray[0] to {}",
     {"vel_coordinates.bin"}},
    {"velout_connectivity_is_a_folder",
     Analysis::VelOutCells3D,
     "vel_connectivity.bin",
     Spoil::FolderInTheWay,
     "Could not open {}",
     {"vel_coordinates.bin"}},
    // A later frame that is gone, or cut short, when the run comes to it.
    {"frame_missing_mid_run",
     Analysis::VelOutGrid,
     "flow_vel.2.bin",
     Spoil::Removed,
     "Could not open file {}",
     {"vel_Cartesian.bin", "vel.0.bin", "vel.1.bin"}},
    {"frame_cut_short_mid_run",
     Analysis::VelOutGrid,
     "flow_vel.2.bin",
     Spoil::CutShort,
     "Could not load velocity data for index [0][1][0] from {}",
     {"vel_Cartesian.bin", "vel.0.bin", "vel.1.bin"}},
    {"ftle_frame_missing_mid_run",
     Analysis::FTLE,
     "flow_vel.2.bin",
     Spoil::Removed,
     "Could not open file {}",
     {"ftle_grid.bin", "ftle.info", "ftle_Cartesian.bin", "ftle.0.bin", "ftle_noT.0.bin"}},
    {"tracer_frame_missing_mid_run",
     Analysis::Tracers,
     "flow_vel.2.bin",
     Spoil::Removed,
     "Could not open file {}",
     {"tracers.IC"}},
};

class OutputFailureTest : public testing::TestWithParam<OutputCase> {
 protected:
  // What a clean run of the same analysis leaves in its folder.
  static std::map<std::string, std::string> CleanRun(Analysis analysis) {
    RunFolder run(analysis);
    const RunResult r = run.Tarnwell(true);
    EXPECT_EQ(r.status, 0) << r.err;
    return run.Files();
  }
};

TEST_P(OutputFailureTest, OneClearErrorAndEarlierResultsIntact) {
  const OutputCase& c = GetParam();
  if (c.spoil == Spoil::FullDisk && !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::map<std::string, std::string> clean = CleanRun(c.analysis);

  RunFolder run(c.analysis);
  const fs::path path = run.Path(c.file);
  switch (c.spoil) {
    case Spoil::FullDisk:
      fs::create_symlink("/dev/full", path);
      break;
    case Spoil::FolderInTheWay:
      fs::create_directory(path);
      break;
    case Spoil::Removed:
      fs::remove(path);
      break;
    case Spoil::CutShort:
      fs::resize_file(path, 100);
      break;
  }
  std::string message = c.message;
  message.replace(message.find("{}"), 2, path.string());
  ExpectFatal(run.Tarnwell(true), message);

  const std::map<std::string, std::string> left = run.Files();
  for (const std::string& name : c.intact) {
    ASSERT_TRUE(left.count(name)) << name;
    EXPECT_EQ(left.at(name), clean.at(name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Tarnwell, OutputFailureTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// An output folder that is missing, or a plain file where it should be,
// stops the run at set-up: before the mesh or a frame is read, and before
// anything is written in the data folder.
struct OutputFolderCase {
  const char* name;
  Analysis analysis;
  bool plainFile;  // otherwise the folder does not exist
};
void PrintTo(const OutputFolderCase& c, std::ostream* os) {
  *os << c.name;
}
class UnusableOutputFolderTest : public testing::TestWithParam<OutputFolderCase> {};

TEST_P(UnusableOutputFolderTest, StopsBeforeAnythingIsLoaded) {
  const OutputFolderCase& c = GetParam();
  RunFolder run(c.analysis);
  if (c.plainFile) fixtures::WriteText(run.Path("out"), "not a folder");
  run.params().Set("Path_Output", run.Path("out").string());
  const std::map<std::string, std::string> before = run.Files();
  const fixtures::RunResult r = run.Tarnwell();
  ExpectFatal(
      r, "Output folder " + run.Path("out").string() + "/ does not exist or cannot be written");
  EXPECT_EQ(r.out.find("Loading"), std::string::npos) << r.out;
  EXPECT_EQ(run.Files(), before);
}

const OutputFolderCase kOutputFolderCases[] = {
    {"ftle_plain_file", Analysis::FTLE, true},
    {"ftle_missing", Analysis::FTLE, false},
    {"tracers_missing", Analysis::Tracers, false},
    {"velout_plain_file", Analysis::VelOutGrid, true},
};
INSTANTIATE_TEST_SUITE_P(Tarnwell, UnusableOutputFolderTest, testing::ValuesIn(kOutputFolderCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FileWhereAFolderShouldBe, DataFolder) {
  RunFolder run(Analysis::VelOutGrid);
  fixtures::WriteText(run.Path("data"), "not a folder");
  run.params().Set("Path_Data", run.Path("data").string());
  ExpectFatal(run.Tarnwell(),
              "Could not open file " + run.Path("data/flow_Cartesian.bin").string());
}

}  // namespace
}  // namespace robustness
