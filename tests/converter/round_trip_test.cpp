// tarnwell's result files, converted by kelvane: the VTK text must be what
// printf makes of the values in the binary files, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "converter_fixtures.h"

namespace converter_test {
namespace {

using fixtures::ParamFile;
using fixtures::Vec3;

// Copies the value out because descriptor fields are packed: the doubles at 20 and 28 are not
// aligned to 8 bytes. The caller must keep offset plus size within the string.
template <typename T>
T At(const std::string& bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// Structured points for node data on the grid of a descriptor.
std::string StructuredText(const std::string& grid, const std::string& field, int nd, bool vector) {
  // Each axis takes 20 bytes: minimum, maximum, then a 4-byte node count. So x starts at 0, y at
  // 20 and z at 40. In 2D the stored z axis is ignored in favour of one layer with spacing 0. Any
  // other axis needs at least two nodes, as the spacing divides by the count less one.
  const double xmin = At<double>(grid, 0), xmax = At<double>(grid, 8);
  const double ymin = At<double>(grid, 20), ymax = At<double>(grid, 28);
  const double zmin = At<double>(grid, 40), zmax = At<double>(grid, 48);
  const int xres = At<int32_t>(grid, 16), yres = At<int32_t>(grid, 36);
  const int zres = nd == 2 ? 1 : At<int32_t>(grid, 56);
  const double dz = nd == 2 ? 0.0 : (zmax - zmin) / (zres - 1);
  std::string text = Format(
      "# vtk DataFile Version 3.0\nt = %.9f\nASCII\nDATASET STRUCTURED_POINTS\n"
      "DIMENSIONS %d %d %d\nORIGIN %f %f %f\nSPACING %.9f %.9f %.9f\n\nPOINT_DATA %d\n",
      At<double>(field, 0), xres, yres, zres, xmin, ymin, zmin, (xmax - xmin) / (xres - 1),
      (ymax - ymin) / (yres - 1), dz, xres * yres * zres);
  text += vector ? "VECTORS vector_field float\n"
                 : "SCALARS scalar_field float\nLOOKUP_TABLE default\n";
  const int perValue = vector ? 3 : 1;
  // Guards against a truncated result file, which the loop below would turn into a shorter but
  // matching text. A 3 x 3 vector field takes 8 + 8 * 3 * 9 = 224 bytes.
  EXPECT_EQ(field.size(), 8u + 8u * perValue * xres * yres * zres);
  for (size_t off = 8; off + 8 * perValue <= field.size(); off += 8 * perValue) {
    text += vector ? Format("%.9f %.9f %.9f\n", At<double>(field, off), At<double>(field, off + 8),
                            At<double>(field, off + 16))
                   : Format("%.9f\n", At<double>(field, off));
  }
  return text;
}

// Expected text for 2D tracers. Each record holds three doubles, 24 bytes, but z is replaced by a
// literal 0.0. The file must hold at least its 8-byte stamp, or the unsigned subtraction wraps
// around.
std::string PointSetText(const std::string& file) {
  const size_t n = (file.size() - 8) / 24;
  std::string text =
      Format("# vtk DataFile Version 3.0\nt = %g\nASCII\nDATASET POLYDATA\n", At<double>(file, 0));
  text += Format("\nPOINTS %d float\n", static_cast<int>(n));
  for (size_t p = 0; p < n; ++p) {
    text += Format("%.9f %.9f 0.0\n", At<double>(file, 8 + 24 * p), At<double>(file, 16 + 24 * p));
  }
  return text;
}

// Each test runs tarnwell on this flow, converts what it wrote, and rebuilds the expected text
// from the same binary files. The computed values themselves are therefore not judged here, only
// their conversion.
class RoundTripTest : public KelvaneTest {
 protected:
  // A saddle flow on the unit square, two frames at t = 0 and 1.
  void SetUp() override {
    fixtures::WriteCartesianDescriptor(dir / "flow_Cartesian.bin",
                                       fixtures::Grid(0, 1, 3, 0, 1, 3));
    std::vector<Vec3> uvw;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) uvw.push_back({0.5 * i - 0.5, 0.5 - 0.5 * j, 0});
    // Nodes lie 0.5 apart, so the velocity is (x - 0.5, 0.5 - y): zero in the centre, outward
    // along x and inward along y. Both frames hold the same values, which makes the flow steady.
    fixtures::WriteVelocityFrame(dir / "flow_vel.0.bin", 0, uvw);
    fixtures::WriteVelocityFrame(dir / "flow_vel.1.bin", 1, uvw);
  }
  // The assertion leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // as well. The inner call needs its fixtures:: prefix because this member hides the free
  // function of the same name.
  void RunTarnwell(ParamFile& params) {
    params.Write(dir / "run.in");
    const RunResult run = fixtures::RunTarnwell({"run.in"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
  }
  void ExpectConverts(const std::vector<std::string>& args) {
    const RunResult run = Kelvane(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
};

TEST_F(RoundTripTest, FtleFieldsAndGridVelocities) {
  ParamFile params;
  params.Set("FTLE_Compute", 1).Set("FTLE_CartMesh.XRes", 5).Set("FTLE_CartMesh.YRes", 4);
  params.Set("FTLE_CartMesh.XMin", 0.2).Set("FTLE_CartMesh.XMax", 0.8);
  params.Set("VelOut_Compute", 1).Set("VelOut_CartMesh.XRes", 3).Set("VelOut_CartMesh.YRes", 2);
  ASSERT_NO_FATAL_FAILURE(RunTarnwell(params));

  // The last argument names the grid file, here ftle_Cartesian.bin, which both FTLE fields share.
  ExpectConverts({"5", "2", "ftle", "0", "0", "1", "ftle"});
  ExpectConverts({"5", "2", "ftle_noT", "0", "0", "1", "ftle"});
  ExpectConverts({"6", "2", "vel", "0", "0", "1", "vel"});
  const std::string ftleGrid = Read("ftle_Cartesian.bin");
  EXPECT_EQ(Read("ftle.0.vtk"), StructuredText(ftleGrid, Read("ftle.0.bin"), 2, false));
  EXPECT_EQ(Read("ftle_noT.0.vtk"), StructuredText(ftleGrid, Read("ftle_noT.0.bin"), 2, false));
  EXPECT_EQ(Read("vel.0.vtk"),
            StructuredText(Read("vel_Cartesian.bin"), Read("vel.0.bin"), 2, true));

  // The velocity data itself converts on its own grid.
  ExpectConverts({"6", "2", "flow_vel", "0", "1", "1", "flow"});
  // Checks the second frame, so a converter that repeated the first file's time stamp would be
  // caught.
  EXPECT_EQ(Read("flow_vel.1.vtk"),
            StructuredText(Read("flow_Cartesian.bin"), Read("flow_vel.1.bin"), 2, true));
}

TEST_F(RoundTripTest, TracerPositions) {
  ParamFile params;
  // Within half a time unit the seeds stay inside the square.
  params.Set("Trace_Compute", 1).Set("Output_TRes", 2).Set("Output_TDelta", 0.5);
  ASSERT_NO_FATAL_FAILURE(RunTarnwell(params));

  ExpectConverts({"0", "2", "tracers", "0", "1", "1"});
  for (const char* n : {"0", "1"}) {
    SCOPED_TRACE(n);
    const std::string bin = Read(std::string("tracers.") + n + ".bin");
    // Without this check a file holding no tracers would still match its equally empty expected
    // text.
    ASSERT_GT(bin.size(), 8u);
    EXPECT_EQ(Read(std::string("tracers.") + n + ".vtk"), PointSetText(bin));
  }
}

}  // namespace
}  // namespace converter_test
