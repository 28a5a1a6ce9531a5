/*
 * Checks that wall normals and boundary element flags are read from binary files into global
 * arrays, and that a damaged or ill-fitting file ends the process with exit code 1 and a set
 * message. The fixture sets only the mesh sizes, which file contents are checked against. The
 * loading tests write a file, call the reader with stdout captured and compare the globals. The
 * failure rows share one parameterised death test, where the reader runs in a child process, so
 * what it changes there does not reach the parent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::NormalsBytes;
using fixtures::Vec3;
using fixtures::WriteBytes;
using velocity_data::DataTest;
using velocity_data::ErrorRegex;
using velocity_data::Fill;

// Wall data for an unstructured mesh of five nodes and three elements; the
// tables themselves are not needed, only their sizes.
class WallDataTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    // These sizes decide which rows below fail: with five nodes, 4 is the last valid node number
    // and 5 is refused; with three elements, a flag file that counts two is refused.
    Data_MeshType = 1;
    Vel_MeshNumNodes = 5;
    Vel_MeshNumElements = 3;
  }
};

TEST_F(WallDataTest, NormalsLoadAsGiven) {
  // The node numbers are out of order and the first normal has length 2, so sorting or normalising
  // on load would show. The normals are stored flat, three doubles per node in file order.
  fixtures::WriteNormals(dir / "flow_normals.bin", {4, 0}, {{0, 2, 0}, {-0.5, 0, 0.25}});
  testing::internal::CaptureStdout();
  LoadSurfaceNormals();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nReading normal vectors for 2 surface nodes from flow_normals.bin...OK!\n");
  EXPECT_EQ(Vel_SurfaceMeshNumNodes, 2);
  EXPECT_EQ(Vel_SurfaceMeshNodeIDs, (std::vector<int32_t>{4, 0}));
  EXPECT_EQ(Vel_SurfaceMeshInwardNormals, (std::vector<double>{0, 2, 0, -0.5, 0, 0.25}));
}

TEST_F(WallDataTest, NoWallNodesLoads) {
  fixtures::WriteNormals(dir / "flow_normals.bin", {}, {});
  testing::internal::CaptureStdout();
  LoadSurfaceNormals();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nReading normal vectors for 0 surface nodes from flow_normals.bin...OK!\n");
  EXPECT_EQ(Vel_SurfaceMeshNumNodes, 0);
  EXPECT_TRUE(Vel_SurfaceMeshNodeIDs.empty());
}

TEST_F(WallDataTest, FlagsLoadInElementOrder) {
  fixtures::WriteBoundaryFlags(dir / "flow_bflags.bin", {0, 1, 7});
  testing::internal::CaptureStdout();
  LoadBoundaryFlags();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nReading boundary element flags from flow_bflags.bin...OK!\n");
  EXPECT_EQ(Vel_MeshElementFlagArray, (std::vector<int32_t>{0, 1, 7}));
}

// Built on DataTest, not WallDataTest, so the sizes of five nodes and three elements are not set
// and a flag count of zero has to load.
TEST_F(DataTest, FlagsOnCartesianDataHoldNoElements) {
  fixtures::WriteBoundaryFlags(dir / "flow_bflags.bin", {});
  testing::internal::CaptureStdout();
  LoadBoundaryFlags();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Vel_MeshElementFlagArray.empty());
}

struct WallErrorCase {
  const char* name;
  bool normals;         // _normals.bin, else _bflags.bin
  bool remove;          // the file is missing
  std::string bytes;    // otherwise its contents
  std::string message;  // {} stands for the file name under the data folder
};
void PrintTo(const WallErrorCase& c, std::ostream* os) {
  *os << c.name;
}

// DataTest already brings in testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class WallDataDeathTest : public WallDataTest, public testing::WithParamInterface<WallErrorCase> {};

TEST_P(WallDataDeathTest, StopsWithMessage) {
  const WallErrorCase& c = GetParam();
  const std::string name = c.normals ? "flow_normals.bin" : "flow_bflags.bin";
  if (!c.remove) WriteBytes(dir / name, c.bytes);
  // The open message shows the whole path, the others the name alone.
  const std::string shown = c.remove ? dir.slash() + name : name;
  if (c.normals) {
    EXPECT_EXIT(LoadSurfaceNormals(), testing::ExitedWithCode(1),
                ErrorRegex(Fill(c.message, shown)));
  } else {
    EXPECT_EXIT(LoadBoundaryFlags(), testing::ExitedWithCode(1),
                ErrorRegex(Fill(c.message, shown)));
  }
}

// A valid file of 60 bytes: a 4-byte count, two 4-byte node numbers, six doubles. Cut to 4 + 6
// bytes it ends inside the second node number, to 4 + 8 just before the first normal, and to 60 -
// 8 it lacks the z of surface node 1.
const std::string kTwoNormals = NormalsBytes({1, 3}, {{0, 1, 0}, {1, 0, 0}}).str();

// 600000000 node numbers take 2400000000 bytes, more than a signed 32-bit int holds; the row still
// expects the short-read message, not the allocation one that -3 gets.
INSTANTIATE_TEST_SUITE_P(
    Normals, WallDataDeathTest,
    testing::Values(
        WallErrorCase{"missing", true, true, "", "Could not open file {}"},
        WallErrorCase{"no_count", true, false, "ab",
                      "Could not read value for Vel_SurfaceMeshNumNodes from {}"},
        WallErrorCase{"negative_count", true, false, Bytes().Int32(-3).str(),
                      "Malloc failed for Vel_SurfaceMeshNodeIDs"},
        WallErrorCase{"count_beyond_file", true, false, Bytes().Int32(600000000).Int32(1).str(),
                      "Could not completely read Vel_SurfaceMeshNodeIDs array from {}"},
        WallErrorCase{"node_numbers_short", true, false, kTwoNormals.substr(0, 4 + 6),
                      "Could not completely read Vel_SurfaceMeshNodeIDs array from {}"},
        WallErrorCase{
            "last_normal_lacks_z", true, false, kTwoNormals.substr(0, kTwoNormals.size() - 8),
            "Could not completely read inward normal vector data at surface node 1 from {}"},
        WallErrorCase{
            "no_normals_at_all", true, false, kTwoNormals.substr(0, 4 + 8),
            "Could not completely read inward normal vector data at surface node 0 from {}"},
        WallErrorCase{"node_number_past_last", true, false,
                      NormalsBytes({1, 5}, {{0, 1, 0}, {1, 0, 0}}).str(),
                      "Node number 5 of surface node 1 in {} is outside 0 to 4"},
        WallErrorCase{"negative_node_number", true, false,
                      NormalsBytes({-1, 2}, {{0, 1, 0}, {1, 0, 0}}).str(),
                      "Node number -1 of surface node 0 in {} is outside 0 to 4"}),
    [](const auto& row) { return std::string(row.param.name); });

// Prefix(12) keeps the count and two of three flags, so the count fits the mesh and only the data
// run short. Row names may recur from the list above, since gtest puts Normals or Flags before
// them.
INSTANTIATE_TEST_SUITE_P(
    Flags, WallDataDeathTest,
    testing::Values(WallErrorCase{"missing", false, true, "", "Could not open file {}"},
                    WallErrorCase{"no_count", false, false, "",
                                  "Could not read value for Vel_SurfaceMeshNumNodes from {}"},
                    WallErrorCase{"count_one_less", false, false,
                                  fixtures::BoundaryFlagsBytes({0, 1}).str(),
                                  "Incompatable number of elements in {}"},
                    WallErrorCase{"last_flag_missing", false, false,
                                  fixtures::BoundaryFlagsBytes({0, 1, 1}).Prefix(12),
                                  "Could not completely read Vel_MeshNumElements from {}"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
