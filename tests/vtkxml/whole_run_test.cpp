// tarnwell's own results, converted with -x: what VTK reads back is what the
// binary files hold, to the last bit.
#include <cstring>
#include <string>
#include <vector>

#include "xml_fixtures.h"

namespace xml_test {
namespace {

using fixtures::ParamFile;
using fixtures::Vec3;

// Copies the bytes instead of casting the pointer, because the files are packed: a descriptor has
// doubles at offsets 20 and 28, which need not be aligned for a double. The caller must keep
// offset + sizeof(T) within the string.
template <typename T>
T At(const std::string& bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// Skips the 8-byte time stamp and takes as many whole doubles as follow, so 80 bytes give 9
// values. The input must hold at least the stamp, since the unsigned subtraction wraps below 8.
std::vector<double> DoublesAfterStamp(const std::string& bytes) {
  std::vector<double> v((bytes.size() - 8) / 8);
  std::memcpy(v.data(), bytes.data() + 8, 8 * v.size());
  return v;
}

class WholeRunTest : public KelvaneXmlTest {
 protected:
  // A saddle flow on the unit square, two frames at t = 0 and 1.
  void SetUp() override {
    fixtures::WriteCartesianDescriptor(dir / "flow_Cartesian.bin",
                                       fixtures::Grid(0, 1, 3, 0, 1, 3));
    // The velocity is (x - 0.5, 0.5 - y) at x = 0.5 i and y = 0.5 j, with x running fastest as in
    // the file. Node i = 2, j = 0 gets (0.5, 0.5, 0) and the centre gets zero. Both frames use the
    // same list, so the flow is steady.
    std::vector<Vec3> uvw;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) uvw.push_back({0.5 * i - 0.5, 0.5 - 0.5 * j, 0});
    fixtures::WriteVelocityFrame(dir / "flow_vel.0.bin", 0, uvw);
    fixtures::WriteVelocityFrame(dir / "flow_vel.1.bin", 1, uvw);
  }
  // A fatal assertion leaves just this helper and not the test, which is why the callers wrap it
  // in ASSERT_NO_FATAL_FAILURE. The inner call needs its fixtures:: prefix, or the name would find
  // this member.
  void RunTarnwell(ParamFile& params) {
    params.Write(dir / "run.in");
    const RunResult run = fixtures::RunTarnwell({"run.in"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // Asks for an empty error output too, so the warning about unusable time stamps would fail the
  // test.
  void Convert(const std::vector<std::string>& args) {
    const RunResult run = Kelvane(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  // The .pvd lists these numbers with the stamps of their binary files.
  void ExpectPvd(const std::string& prefix, const char* extension,
                 const std::vector<int>& numbers) {
    const std::vector<PvdEntry> pvd = ReadPvd(dir / (prefix + ".pvd"));
    ASSERT_EQ(pvd.size(), numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
      const std::string n = std::to_string(numbers[i]);
      EXPECT_EQ(pvd[i].file, prefix + "." + n + "." + extension);
      // The expected time comes from the first 8 bytes of the binary file, not from the parameters
      // of the run, so rounding inside tarnwell cannot cause a mismatch.
      EXPECT_EQ(Bits(pvd[i].time), Bits(At<double>(Read(prefix + "." + n + ".bin"), 0)));
    }
  }
  // A field on the grid of a descriptor, node data.
  void ExpectImage(const std::string& gridFile, const std::string& file, int components) {
    SCOPED_TRACE(file);
    const std::string grid = Read(gridFile);
    const std::string bin = Read(file + ".bin");
    const vtkSmartPointer<vtkImageData> image = ReadImage(dir / (file + ".vti"));
    ASSERT_NE(image, nullptr);
    int dims[3];
    image->GetDimensions(dims);
    // The descriptor keeps 20 bytes per axis: minimum, maximum, then the node count as an int32.
    // For x these are at 0, 8 and 16, for y at 20, 28 and 36.
    EXPECT_EQ(dims[0], At<int32_t>(grid, 16));
    EXPECT_EQ(dims[1], At<int32_t>(grid, 36));
    EXPECT_EQ(dims[2], 1);
    const double x0 = At<double>(grid, 0), x1 = At<double>(grid, 8);
    const double y0 = At<double>(grid, 20), y1 = At<double>(grid, 28);
    EXPECT_EQ(Bits(image->GetOrigin()[0]), Bits(x0));
    EXPECT_EQ(Bits(image->GetOrigin()[1]), Bits(y0));
    // Range over number of intervals, as one subtraction and one division, because the bits must
    // agree. From 0.2 to 0.8 with 5 nodes this is 0.6 / 4, about 0.15.
    EXPECT_EQ(Bits(image->GetSpacing()[0]), Bits((x1 - x0) / (dims[0] - 1)));
    EXPECT_EQ(Bits(image->GetSpacing()[1]), Bits((y1 - y0) / (dims[1] - 1)));
    vtkDataArray* values =
        image->GetPointData()->GetArray(components == 3 ? "vector_field" : "scalar_field");
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->GetNumberOfComponents(), components);
    ExpectDoubles(values, DoublesAfterStamp(bin));
    ExpectStamp(image, At<double>(bin, 0));
  }
};

TEST_F(WholeRunTest, FtleFieldsAndGridVelocities) {
  ParamFile params;
  // Sizes that differ from the 3 by 3 flow grid, and from each other in x and y, so a result with
  // the wrong grid or swapped axes shows up in the dimensions.
  params.Set("FTLE_Compute", 1).Set("FTLE_CartMesh.XRes", 5).Set("FTLE_CartMesh.YRes", 4);
  params.Set("FTLE_CartMesh.XMin", 0.2).Set("FTLE_CartMesh.XMax", 0.8);
  params.Set("VelOut_Compute", 1).Set("VelOut_CartMesh.XRes", 3).Set("VelOut_CartMesh.YRes", 2);
  ASSERT_NO_FATAL_FAILURE(RunTarnwell(params));

  ASSERT_NO_FATAL_FAILURE(Convert({"5", "2", "ftle", "0", "0", "1", "ftle", "-x"}));
  // The data prefix and the grid prefix differ here: ftle_noT lies on the grid of ftle. This is
  // also the conversion that uses -z, and its values must be just as exact.
  ASSERT_NO_FATAL_FAILURE(Convert({"5", "2", "ftle_noT", "0", "0", "1", "ftle", "-x", "-z"}));
  ASSERT_NO_FATAL_FAILURE(Convert({"6", "2", "vel", "0", "0", "1", "vel", "-x"}));
  ExpectImage("ftle_Cartesian.bin", "ftle.0", 1);
  ExpectImage("ftle_Cartesian.bin", "ftle_noT.0", 1);
  ExpectImage("vel_Cartesian.bin", "vel.0", 3);
  ExpectPvd("ftle", "vti", {0});
  ExpectPvd("vel", "vti", {0});

  // The velocity data itself converts on its own grid.
  ASSERT_NO_FATAL_FAILURE(Convert({"6", "2", "flow_vel", "0", "1", "1", "flow", "-x"}));
  ExpectImage("flow_Cartesian.bin", "flow_vel.1", 3);
  ExpectPvd("flow_vel", "vti", {0, 1});
}

TEST_F(WholeRunTest, TracerPositions) {
  ParamFile params;
  // Within half a time unit the seeds stay inside the square.
  params.Set("Trace_Compute", 1).Set("Output_TRes", 3).Set("Output_TDelta", 0.25);
  ASSERT_NO_FATAL_FAILURE(RunTarnwell(params));

  ASSERT_NO_FATAL_FAILURE(Convert({"0", "2", "tracers", "0", "2", "1", "-x"}));
  for (const int n : {0, 1, 2}) {
    SCOPED_TRACE(n);
    const std::string bin = Read("tracers." + std::to_string(n) + ".bin");
    // More than the stamp alone, so there are values to compare, and DoublesAfterStamp gets the 8
    // bytes it needs.
    ASSERT_GT(bin.size(), 8u);
    std::vector<double> xyz = DoublesAfterStamp(bin);
    // The binary file has three coordinates per tracer even in 2D; index 2 and each third one
    // after it are z, which the flat conversion writes as zero.
    for (size_t z = 2; z < xyz.size(); z += 3) xyz[z] = 0.0;  // flat
    const vtkSmartPointer<vtkPolyData> poly =
        ReadPoints(dir / ("tracers." + std::to_string(n) + ".vtp"));
    ASSERT_NE(poly, nullptr);
    ExpectDoubles(poly->GetPoints()->GetData(), xyz);
    ExpectVertexCells(poly);
    ExpectStamp(poly, At<double>(bin, 0));
  }
  ExpectPvd("tracers", "vtp", {0, 1, 2});
}

// Velocity output at read-in points has coordinates but no connectivity.
TEST_F(WholeRunTest, VelocityAtReadInPoints) {
  // The number of points, then x and y of each.
  fixtures::WriteText(dir / "points.txt", "3\n0.25 0.5\n0.75 0.125\n0.5 0.5\n");
  ParamFile params;
  params.Set("VelOut_Compute", 1).Set("VelOut_GenerateMesh", 0).Set("Output_TRes", 2);
  ASSERT_NO_FATAL_FAILURE(RunTarnwell(params));
  // The conversion below depends on this: with a connectivity file present the output would be a
  // mesh in a .vtu and not points in a .vtp.
  ASSERT_FALSE(Exists("vel_connectivity.bin"));

  ASSERT_NO_FATAL_FAILURE(Convert({"2", "2", "vel", "0", "1", "1", "vel", "-x"}));
  const std::string coordinates = Read("vel_coordinates.bin");
  // The file starts with its node count as an int32, followed by three doubles per node. The nine
  // doubles copied below therefore start at offset 4, and the check makes sure that there are
  // nine.
  ASSERT_EQ(At<int32_t>(coordinates, 0), 3);
  std::vector<double> xyz(9);
  std::memcpy(xyz.data(), coordinates.data() + 4, sizeof(double) * 9);
  for (size_t z = 2; z < xyz.size(); z += 3) xyz[z] = 0.0;
  for (const int n : {0, 1}) {
    SCOPED_TRACE(n);
    const std::string bin = Read("vel." + std::to_string(n) + ".bin");
    std::vector<double> uvw = DoublesAfterStamp(bin);
    for (size_t w = 2; w < uvw.size(); w += 3) uvw[w] = 0.0;  // flat, as in the legacy file
    const vtkSmartPointer<vtkPolyData> poly =
        ReadPoints(dir / ("vel." + std::to_string(n) + ".vtp"));
    ASSERT_NE(poly, nullptr);
    ExpectDoubles(poly->GetPoints()->GetData(), xyz);
    ExpectVertexCells(poly);
    ExpectDoubles(poly->GetPointData()->GetArray("vector_field"), uvw);
    ExpectStamp(poly, At<double>(bin, 0));
  }
  // Two output times were asked for, so the collection must list both files with the stamps
  // tarnwell gave them.
  ExpectPvd("vel", "vtp", {0, 1});
}

}  // namespace
}  // namespace xml_test
