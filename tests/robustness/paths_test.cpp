// Paths and names of 199, 200 and 10,000 characters. No name is held in a
// fixed buffer: the first two work like any other, and the last is refused
// by the system with the open message that names it in full.
#include <gtest/gtest.h>

#include <string>

#include "robustness_fixtures.h"

namespace robustness {
namespace {

// A folder inside base whose path, with its final "/", is exactly length
// characters; made of nested folders, since one name may hold 255 at most.
std::string FolderOfLength(const fs::path& base, size_t length) {
  std::string path = base.string() + "/";
  while (path.size() < length) {
    const size_t room = length - path.size() - 1;  // the "/" after the name
    const size_t name = room > 200 ? 100 : room;
    path += std::string(name == 0 ? 1 : name, 'p') + "/";
  }
  EXPECT_EQ(path.size(), length) << "base too long for the length asked";
  fs::create_directories(path);
  return path;
}

class LongPathTest : public testing::TestWithParam<size_t> {};

// Data and results in one folder whose path has the length: the results are
// those of the same run in a short folder.
TEST_P(LongPathTest, DataAndOutputFolder) {
  RunFolder shortRun(Analysis::VelOutGrid);
  ASSERT_EQ(shortRun.Tarnwell().status, 0);

  RunFolder run(Analysis::VelOutGrid);
  const std::string folder = FolderOfLength(run.dir(), GetParam());
  for (const auto& [name, bytes] : run.Files()) fixtures::WriteBytes(folder + name, bytes);
  run.params().Set("Path_Data", folder).Set("Path_Output", folder);
  const RunResult r = run.Tarnwell();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Loading velocity data from " + folder + "flow_vel.2.bin"),
            std::string::npos);
  for (const char* name : {"vel_Cartesian.bin", "vel.0.bin", "vel.1.bin", "vel.2.bin"})
    EXPECT_EQ(fixtures::ReadBytes(folder + name), fixtures::ReadBytes(shortRun.Path(name))) << name;
}

// A file prefix of the length, for the data files and the results.
TEST_P(LongPathTest, FilePrefixes) {
  RunFolder run(Analysis::Tracers);
  const std::string prefix(GetParam(), 'q');
  for (const char* suffix : {"_Cartesian.bin", "_vel.0.bin", "_vel.1.bin", "_vel.2.bin"})
    fs::rename(run.Path(std::string("flow") + suffix), run.Path(prefix + suffix));
  run.params().Set("Data_InFilePrefix", prefix).Set("Trace_OutFilePrefix", prefix);
  const RunResult r = run.Tarnwell();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(run.Path(prefix + ".2.bin")));
  EXPECT_TRUE(fs::exists(run.Path(prefix + ".IC")));
}

// kelvane's series prefix of the length (the folder part and the name).
TEST_P(LongPathTest, KelvanePrefix) {
  fixtures::TempDir dir;
  const std::string folder = FolderOfLength(dir.path(), GetParam() - 1);
  const std::string prefix = folder + "f";
  fixtures::WriteBytes(prefix + ".0.bin", Bytes().Double(0.5).Doubles({1, 2, 3}).str());
  const RunResult r = fixtures::RunKelvane({"0", "3", prefix, "0", "0", "1"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Converting " + prefix + ".0.bin to " + prefix + ".0.vtk...OK!\n");
  EXPECT_EQ(fixtures::ReadBytes(prefix + ".0.vtk"),
            "# vtk DataFile Version 3.0\nt = 0.5\nASCII\nDATASET POLYDATA\n\nPOINTS 1 float\n"
            "1.000000000 2.000000000 3.000000000\n");
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPathTest, testing::Values(199, 200),
                         [](const auto& row) { return std::to_string(row.param); });

const std::string kTenThousand = [] {
  std::string p = "/tmp/";
  while (p.size() < 10000) p += "a/";
  return p.substr(0, 10000);
}();

TEST(TenThousandCharacters, ParameterFilePath) {
  fixtures::TempDir dir;
  const RunResult r = fixtures::RunTarnwell({kTenThousand}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Fatal("Could not open input file " + kTenThousand));
}

TEST(TenThousandCharacters, DataFolder) {
  RunFolder run(Analysis::VelOutGrid);
  run.params().Set("Path_Data", kTenThousand);
  ExpectFatal(run.Tarnwell(), "Could not open file " + kTenThousand + "/flow_Cartesian.bin");
}

// A 10,000-character word in the parameter file is one word like any other:
// as the key it is thrown away, as a value it is kept whole.
TEST(TenThousandCharacters, WordsInTheParameterFile) {
  RunFolder run(Analysis::VelOutGrid);
  const std::string word(10000, 'w');
  run.params().Set("VelOut_FilePrefix", word);
  run.params().Write(run.Path("run.in"));
  std::string text = fixtures::ReadBytes(run.Path("run.in"));
  text.replace(0, std::string("Path_Data").size(), word);  // the first key
  fixtures::WriteText(run.Path("run.in"), text);
  const RunResult r = fixtures::RunTarnwell({"run.in"}, run.dir());
  EXPECT_NE(r.err.find("VelOut_FilePrefix\t=\t" + word + "\n"), std::string::npos);
  ExpectFatal(r, "Could not open file " + run.dir().string() + "/" + word + "_Cartesian.bin");
}

TEST(TenThousandCharacters, KelvanePrefix) {
  fixtures::TempDir dir;
  const RunResult r = fixtures::RunKelvane({"0", "3", kTenThousand, "0", "0", "1"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Fatal("Could not open " + kTenThousand + ".0.bin"));
}

}  // namespace
}  // namespace robustness
