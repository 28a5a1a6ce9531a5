/*
 * Checks that kelvane reports an output file it cannot create or cannot fill, once for each of its
 * writers. Each row is a conversion that would succeed with the files SetUp provides; the test
 * then places an obstacle under the output name f.0.vtk and expects exit status 1 and the matching
 * message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converter_fixtures.h"

namespace converter_test {
namespace {

namespace fs = std::filesystem;

// One small valid conversion per writer.
struct WriterCase {
  const char* name;
  std::vector<std::string> args;
  std::string before;  // standard output up to the conversion message
  std::string message;
};

void PrintTo(const WriterCase& c, std::ostream* os) {
  *os << c.name;
}

const WriterCase kWriters[] = {
    {"tracers", {"0", "3", "f", "0", "0", "1"}, "", "Converting f.0.bin to f.0.vtk..."},
    {"unstructured",
     {"2", "3", "f", "0", "0", "1", "m"},
     "Reading coordinates for 1 nodes...OK!\nReading connectivity for 1 elements...OK!\n",
     "Converting f.0.bin to f.0.vtk...\n"},
    {"cartesian", {"6", "2", "f", "0", "0", "1", "m"}, "", "Converting f.0.bin to f.0.vtk..."},
};

class OutputFailureTest : public KelvaneTest, public testing::WithParamInterface<WriterCase> {
 protected:
  // One set of inputs serves all rows. The three doubles after the stamp are one tracer position,
  // or one vector for the single node of either the mesh or the 1 x 1 grid.
  void SetUp() override {
    Write("m_coordinates.bin", fixtures::CoordinatesBytes({{1, 2, 3}}));
    Write("m_connectivity.bin", fixtures::ElementTableBytes({{0, 0, 0, 0}}));
    Write("m_Cartesian.bin", fixtures::DescriptorBytes(fixtures::Grid(0, 1, 1, 0, 1, 1)));
    Write("f.0.bin", Bytes().Double(1).Doubles({1, 2, 3}));
  }
};

TEST_P(OutputFailureTest, OutputThatCannotBeCreated) {
  const WriterCase& c = GetParam();
  // A directory under the output's name makes opening it for writing fail, even for a user whom
  // file permissions would not stop.
  fs::create_directory(dir / "f.0.vtk");
  const RunResult run = Kelvane(c.args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, c.before + c.message);
  EXPECT_EQ(run.err, Fatal("Could not open f.0.vtk"));
}

// A full disk shows only when the text is written out; it must not pass
// for a finished file.
TEST_P(OutputFailureTest, FullDiskIsAnError) {
  const WriterCase& c = GetParam();
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // Opening /dev/full works, but writes to it fail with "no space left", so the error has to come
  // from writing or closing.
  fs::create_symlink("/dev/full", dir / "f.0.vtk");
  const RunResult run = Kelvane(c.args);
  EXPECT_EQ(run.status, 1);
  // The search starts after the mesh messages because those hold an "OK!" of their own.
  EXPECT_EQ(run.out.find("OK!\n", c.before.size()), std::string::npos) << run.out;
  EXPECT_EQ(run.err, Fatal("Could not write f.0.vtk"));
}

INSTANTIATE_TEST_SUITE_P(Kelvane, OutputFailureTest, testing::ValuesIn(kWriters),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace converter_test
