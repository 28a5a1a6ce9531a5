// Faults that fuzzing and this battery found, each kept as the run that
// showed it: counts from a file that nothing measured against the file,
// elements read back from an earlier run, and a results file deleted while
// the run still appends to it.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "control/control.h"
#include "ftle/ftle.h"
#include "robustness_fixtures.h"
#include "tracers/tracers.h"
#include "velocity/velocity.h"

namespace robustness {
namespace {

// A 60-byte descriptor may claim 10^10 nodes; the frame file, which has to
// hold them, is measured before the two slots (480 GB) are set aside.
TEST(GridDescriptorCount, MeasuredAgainstTheFirstFrame) {
  RunFolder run(Analysis::VelOutGrid);
  fixtures::WriteCartesianDescriptor(run.Path("flow_Cartesian.bin"),
                                     fixtures::Grid(0, 1, 100000, 0, 1, 100000));
  ExpectFatal(run.Tarnwell(), "Could not load velocity data for index [9][0][0] from " +
                                  run.Path("flow_vel.0.bin").string());
}

// A grid whose frame cannot even be counted in 64 bits is stopped at the
// allocation, before any point is looked up in it.
TEST(GridDescriptorCount, BeyondAnyFrame) {
  RunFolder run(Analysis::VelOutGrid);
  fixtures::WriteCartesianDescriptor(run.Path("flow_Cartesian.bin"),
                                     fixtures::Grid(0, 1, INT_MAX, 0, 1, INT_MAX));
  ExpectFatal(run.Tarnwell(), "Calloc failed in function Calloc4D");
}

// Without the file nothing is set aside either (in the sanitizer build an
// attempt at 480 GB would end the run with a report instead).
TEST(GridDescriptorCount, MissingFirstFrame) {
  RunFolder run(Analysis::VelOutGrid);
  fixtures::WriteCartesianDescriptor(run.Path("flow_Cartesian.bin"),
                                     fixtures::Grid(0, 1, 100000, 0, 1, 100000));
  fs::remove(run.Path("flow_vel.0.bin"));
  ExpectFatal(run.Tarnwell(), "Could not open file " + run.Path("flow_vel.0.bin").string());
}

// An IC file left by an earlier run is read back as it stands; a seed in an
// element the mesh does not have would be interpolated outside the tables.
TEST(ReadBackElements, TracerSeedInAnElementBeyondTheMesh) {
  RunFolder run(Analysis::Tracers);
  run.UseMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2, 0}, {1, 3, 2, 0}},
              {{-1, -1, 1, 0}, {0, -1, -1, 0}});
  ASSERT_EQ(run.Tarnwell().status, 0);
  std::string ic = fixtures::ReadBytes(run.Path("tracers.IC"));
  ic.replace(4 + 80 + 48, 4, Bytes().Int32(7).str());  // Element_Index of seed 1
  fixtures::WriteBytes(run.Path("tracers.IC"), ic);
  run.params().Set("Trace_GenerateMesh", 0).Set("Trace_InFileFormat", 0);
  ExpectFatal(run.Tarnwell(), "TraceIC_Array[1] in " + run.Path("tracers.IC").string() +
                                  " lies in element 7, which is not in the mesh");
}

// The results file is held open while the run appends to it; one deleted on
// the way is missed when the positions are gathered into the output files.
TEST(DeletedMidRunDeathTest, TracerResultsFile) {
  fixtures::TempDir dir;
  ResetParameters();
  Path_Output = dir.slash();
  Trace_OutFilePrefix = "t";
  Trace_OutFile = dir.slash() + "t_OUT.bin";
  Output_TRes = 1;
  Trace_NumOutput = {0};
  OpenTraceOutFile();
  fs::remove(Trace_OutFile);
  CloseTraceOutFile();
  EXPECT_EXIT(OutputTracerData(), testing::ExitedWithCode(1),
              "\nERROR:\nCould not open " + dir.slash() + "t_OUT.bin\n$");
}

// Found by fuzzing the grid file: the loader multiplied the three
// resolutions in 64 bits, and 2^20 x 2^24 x (2^31 - 1) passes them (signed
// overflow, which the sanitizer build stops on). The header is refused like
// any other unusable one.
TEST(FTLEGridFileDeathTest, ResolutionProductBeyond64BitsIsRefused) {
  fixtures::TempDir dir;
  ResetParameters();
  Path_Data = dir.slash();
  Dimensions = 3;
  FTLE_GenerateMesh = 0;
  FTLE_ICFile = "grid.bin";
  fixtures::WriteBytes(dir / "grid.bin",
                       Bytes().Int32(1 << 20).Int32(1 << 24).Int32(INT_MAX).str());
  testing::internal::CaptureStdout();
  EXPECT_EXIT(BuildFTLEGrid(), testing::ExitedWithCode(1),
              "\nERROR:\nFTLE grid file " + dir.slash() +
                  "grid.bin has the unusable resolution 1048576 x 16777216 x 2147483647\n$");
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace robustness
