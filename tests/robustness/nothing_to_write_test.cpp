// Runs that can write nothing end as they always did, with status 0, but
// say so at set-up instead of leaving the user to find an empty folder.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "robustness_fixtures.h"

namespace robustness {
namespace {

constexpr const char* kNoAnalysis =
    "Warning: FTLE_Compute, Trace_Compute and VelOut_Compute are all 0; this run will write "
    "nothing\n";
constexpr const char* kNoVelocityTime =
    "Warning: no velocity output time falls inside the data loaded by this run; no velocity "
    "output will be written\n";

struct NothingCase {
  const char* name;
  std::map<std::string, std::string> set;
  const char* warning;  // nullptr: the run writes results and warns of nothing
};
void PrintTo(const NothingCase& c, std::ostream* os) {
  *os << c.name;
}
class NothingToWriteTest : public testing::TestWithParam<NothingCase> {};

TEST_P(NothingToWriteTest, WarnsOnceAndEndsAsBefore) {
  const NothingCase& c = GetParam();
  RunFolder run(Analysis::VelOutGrid);
  for (const auto& [key, value] : c.set) run.params().Set(key, value);
  const std::map<std::string, std::string> before = run.Files();
  const RunResult r = run.Tarnwell();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Simulation complete!"), std::string::npos);
  if (c.warning == nullptr) {
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    EXPECT_NE(run.Files(), before);
    return;
  }
  const std::string warning = c.warning;
  EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Warning"), r.err.rfind("Warning")) << "one warning only";
  EXPECT_EQ(run.Files(), before);
}

// The data spans t = 0 to 3 in frames 1 apart. One output time on a frame
// needs no frame pair, so no pair is loaded and it is never reached.
const NothingCase kCases[] = {
    {"no_analysis", {{"VelOut_Compute", "0"}}, kNoAnalysis},
    {"one_output_time_on_a_frame", {{"Output_TRes", "1"}, {"Output_TStart", "1"}}, kNoVelocityTime},
    {"one_output_time_on_a_frame_backward",
     {{"Output_TRes", "1"}, {"Output_TStart", "2"}, {"Int_TimeDirection", "-1"}},
     kNoVelocityTime},
    {"one_output_time_between_frames", {{"Output_TRes", "1"}, {"Output_TStart", "1.5"}}, nullptr},
    {"three_output_times_backward", {{"Output_TStart", "3"}, {"Int_TimeDirection", "-1"}}, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Tarnwell, NothingToWriteTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace robustness
