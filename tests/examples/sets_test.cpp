// The example writer as a user meets it: every set it writes runs with
// every parameter file it comes with, and every conversion its README names
// turns the results into VTK files that hold the values tarnwell wrote.
#include <fstream>

#include "e2e_fixtures.h"

namespace {

namespace fs = std::filesystem;

fixtures::RunResult RunExamples(const std::vector<std::string>& args, const fs::path& cwd) {
  return fixtures::Run(EXAMPLES_EXE, args, cwd);
}

// Small sets, so that every run takes a fraction of a second.
const std::vector<std::string> kSmall = {"--resolution",      "6", "--frames", "4",
                                         "--ftle-resolution", "5"};

struct SetCase {
  const char* name;
  const char* dataPrefix;
  int dims;
  bool unstructured;
  std::vector<std::string> runs;
};
void PrintTo(const SetCase& c, std::ostream* os) {
  *os << c.name;
}

class ExampleSet : public testing::TestWithParam<SetCase> {};

// The conversions a README names, in its order.
std::vector<std::string> Conversions(const fs::path& readme) {
  std::ifstream in(readme);
  std::vector<std::string> found;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("  kelvane ", 0) == 0) found.push_back(line.substr(10));
  return found;
}

TEST_P(ExampleSet, EveryRunCompletesAndEveryConversionKeepsTheValues) {
  const SetCase& c = GetParam();
  fixtures::TempDir dir;
  std::vector<std::string> args = kSmall;
  args.insert(args.end(), {dir.path().string(), c.name});
  const fixtures::RunResult written = RunExamples(args, dir.path());
  ASSERT_EQ(written.status, 0) << written.err;
  const fs::path set = dir / c.name;

  for (const std::string& run : c.runs) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(fs::exists(set / run));
    const fixtures::RunResult r = fixtures::RunTarnwell({run}, set);
    ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
  }
  const std::vector<std::string> conversions = Conversions(set / "README.txt");
  EXPECT_EQ(conversions.size(), c.runs.size());
  for (const std::string& words : conversions) e2e::ExpectConvertsKeepingValues(set, words);

  // The velocity data converts as well, on its own mesh.
  const std::string prefix = c.dataPrefix;
  e2e::ExpectConvertsKeepingValues(set, std::string(c.unstructured ? "2 " : "6 ") +
                                            std::to_string(c.dims) + " " + prefix + "_vel 0 1 1 " +
                                            prefix);
}

const SetCase kSets[] = {
    {"double_gyre",
     "gyre",
     2,
     false,
     {"ftle_backward.in", "ftle_forward.in", "tracers.in", "velout.in"}},
    {"double_gyre_mesh",
     "gyre",
     2,
     true,
     {"ftle_backward.in", "ftle_forward.in", "tracers.in", "velout.in"}},
    {"abc", "abc", 3, false, {"ftle_forward.in", "tracers.in", "velout.in"}},
    {"abc_mesh", "abc", 3, true, {"ftle_forward.in", "tracers.in", "velout.in"}},
    {"channel", "channel", 2, true, {"tracers.in", "particles.in", "velout.in"}},
};
INSTANTIATE_TEST_SUITE_P(Sets, ExampleSet, testing::ValuesIn(kSets),
                         [](const testing::TestParamInfo<SetCase>& row) {
                           return std::string(row.param.name);
                         });

// Velocity output at points read from a VTK file with cells converts to an
// unstructured grid of those cells, with the interpolated ABC flow on it.
TEST(ExampleSetVelocityOutput, ReadInPointsWithCellsConvertToTheirGrid) {
  fixtures::TempDir dir;
  ASSERT_EQ(RunExamples({"--resolution", "11", dir.path().string(), "abc_mesh"}, dir.path()).status,
            0);
  const fs::path set = dir / "abc_mesh";
  // Two tetrahedra sharing a face, near the middle of the box.
  fixtures::WriteText(set / "points.vtk",
                      "# vtk DataFile Version 3.0\nprobe\nASCII\nDATASET UNSTRUCTURED_GRID\n"
                      "POINTS 5 float\n3 3 3\n3.5 3 3\n3 3.5 3\n3 3 3.5\n3.4 3.4 3.4\n"
                      "CELLS 2 10\n4 0 1 2 3\n4 1 2 3 4\nCELL_TYPES 2\n10\n10\n");
  std::string params = fixtures::ReadBytes(set / "velout.in");
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"VelOut_GenerateMesh = 1", "VelOut_GenerateMesh = 0"},
           {"VelOut_InFile = points.txt", "VelOut_InFile = points.vtk"},
           {"VelOut_InFileFormat = 1", "VelOut_InFileFormat = 3"}}) {
    const size_t at = params.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    params.replace(at, from.size(), to);
  }
  fixtures::WriteText(set / "probe.in", params);
  const fixtures::RunResult r = fixtures::RunTarnwell({"probe.in"}, set);
  ASSERT_EQ(r.status, 0) << r.err;
  e2e::ExpectConvertsKeepingValues(set, "2 3 results/velocity 0 1 1 results/velocity");

  // With a node spacing of 2 pi / 10 the linear interpolation is within
  // 0.15 of the closed form, whose speed is about 2 here.
  const std::vector<double> v = fixtures::ReadDoubles(set / "results/velocity.0.bin");
  ASSERT_EQ(v.size(), 1 + 5 * 3u);
  const e2e::Vec3 points[5] = {{3, 3, 3}, {3.5, 3, 3}, {3, 3.5, 3}, {3, 3, 3.5}, {3.4, 3.4, 3.4}};
  for (int p = 0; p < 5; ++p) {
    const e2e::Vec3 exact = examples::ABCFlow()(points[p], 0);
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(v[1 + 3 * p + d], exact[d], 0.15) << p << " " << d;
  }
}

struct BadCall {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};
void PrintTo(const BadCall& c, std::ostream* os) {
  *os << c.name;
}
class ExampleWriterCall : public testing::TestWithParam<BadCall> {};

TEST_P(ExampleWriterCall, IsRefusedWithoutWritingAnything) {
  fixtures::TempDir dir;
  const fixtures::RunResult r = RunExamples(GetParam().args, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.err + r.out).find(GetParam().message), std::string::npos) << r.err << r.out;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

const BadCall kBadCalls[] = {
    {"no_folder", {}, "usage: "},
    {"unknown_set", {"sets", "vortex"}, "No example set named vortex"},
    {"resolution_too_small", {"--resolution", "1", "sets"}, "--resolution needs a whole number"},
    {"frames_not_a_number", {"--frames", "ten", "sets"}, "--frames needs a whole number"},
    {"unknown_option", {"--fast", "sets"}, "Unknown option --fast"},
};
INSTANTIATE_TEST_SUITE_P(Calls, ExampleWriterCall, testing::ValuesIn(kBadCalls),
                         [](const testing::TestParamInfo<BadCall>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
