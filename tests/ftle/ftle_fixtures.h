// ftle_fixtures.h: grids, records, velocity fields and settings for the FTLE
// tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/fixtures.h"
#include "control/control.h"
#include "ftle/ftle.h"
#include "velocity/velocity.h"

namespace ftle_fixtures {

using fixtures::Bytes;
using fixtures::ParamFile;
using fixtures::TempDir;
using fixtures::Vec3;

// A regular expression matching the text literally.
inline std::string Quote(const std::string& text) {
  return fixtures::RegexQuote(text);
}

// The whole of what FatalError leaves on standard error.
inline std::string ErrorRegex(const std::string& message) {
  return "^\nERROR:\n" + Quote(message) + "\n$";
}

// Names the rows of a case table after their name field.
struct RowName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& row) const {
    return row.param.name;
  }
};

// FTLE_CartMesh with the spacings the settings derivation gives it.
inline CartMesh FTLEMesh(double xmin, double xmax, int xres, double ymin, double ymax, int yres,
                         double zmin = 0, double zmax = 0, int zres = 1) {
  CartMesh m = fixtures::Grid(xmin, xmax, xres, ymin, ymax, yres, zmin, zmax, zres);
  m.XDelta = (m.XMax - m.XMin) / (m.XRes - 1);
  m.YDelta = (m.YMax - m.YMin) / (m.YRes - 1);
  m.ZDelta = (m.ZRes > 1) ? (m.ZMax - m.ZMin) / (m.ZRes - 1) : 0;
  return m;
}

inline FTLEPoint& At(int i, int j, int k) {
  return FTLE_MeshPt(i, j, k);
}

// Fills FTLE_MeshPt for FTLE_CartMesh with zeroed records whose positions
// are map(lattice position).
inline void FillGrid(const std::function<Vec3(Vec3)>& map) {
  const CartMesh& m = FTLE_CartMesh;
  if (!FTLE_MeshPt.Allocate(m.XRes, m.YRes, m.ZRes)) throw std::bad_alloc();
  for (int i = 0; i < m.XRes; ++i)
    for (int j = 0; j < m.YRes; ++j)
      for (int k = 0; k < m.ZRes; ++k) {
        const Vec3 x = map({m.XMin + i * m.XDelta, m.YMin + j * m.YDelta, m.ZMin + k * m.ZDelta});
        for (int r = 0; r < 3; ++r) At(i, j, k).pt.X[r] = x[static_cast<size_t>(r)];
      }
}

// The grid file of a grid: resolution, then the records, i slowest.
inline std::string GridFileBytes(int xres, int yres, int zres, const std::vector<FTLEPoint>& recs) {
  Bytes b;
  b.Int32(xres).Int32(yres).Int32(zres);
  std::string raw(recs.size() * sizeof(FTLEPoint), '\0');
  if (!recs.empty()) std::memcpy(raw.data(), recs.data(), raw.size());
  b.Raw(raw);
  return b.str();
}

// Every record of the grid in memory, in file order.
inline std::vector<FTLEPoint> GridRecords() {
  std::vector<FTLEPoint> out(static_cast<size_t>(FTLE_MeshPt.size()));
  FTLE_MeshPt.ToFileOrder(0, FTLE_MeshPt.size(), out.data());
  return out;
}

inline std::string RecordBytes(const std::vector<FTLEPoint>& recs) {
  std::string raw(recs.size() * sizeof(FTLEPoint), '\0');
  if (!recs.empty()) std::memcpy(raw.data(), recs.data(), raw.size());
  return raw;
}

// A steady Cartesian velocity field on a grid, set straight into the two
// frame slots; the loaded interval is [t0, t1].
inline void SetCartesianFlow(const CartMesh& mesh, const std::function<Vec3(Vec3)>& u, double t0,
                             double t1) {
  Vel_CartMesh = mesh;
  Vel_CartMesh.XDelta = (mesh.XMax - mesh.XMin) / (mesh.XRes - 1);
  Vel_CartMesh.YDelta = (mesh.YMax - mesh.YMin) / (mesh.YRes - 1);
  Vel_CartMesh.ZDelta = (mesh.ZRes > 1) ? (mesh.ZMax - mesh.ZMin) / (mesh.ZRes - 1) : 0;
  const CartMesh& m = Vel_CartMesh;
  std::vector<double> frame(static_cast<size_t>(3 * m.XRes * m.YRes * m.ZRes));
  for (int k = 0; k < m.ZRes; ++k)
    for (int j = 0; j < m.YRes; ++j)
      for (int i = 0; i < m.XRes; ++i) {
        const Vec3 v = u({m.XMin + i * m.XDelta, m.YMin + j * m.YDelta, m.ZMin + k * m.ZDelta});
        const size_t n = static_cast<size_t>(i + m.XRes * (j + m.YRes * k));
        for (size_t c = 0; c < 3; ++c) frame[3 * n + c] = v[c];
      }
  CartVelArray[0] = frame;
  CartVelArray[1] = frame;
  Data_MeshBounds = {m.XMin, m.XMax, m.YMin, m.YMax, m.ZMin, m.ZMax};
  Data_LoadedTMin = t0;
  Data_LoadedTMax = t1;
}

// Settings of a small 2D FTLE run on Cartesian data, files in one folder
// for data and another for results.
class FTLETest : public testing::Test {
 protected:
  void SetUp() override {
    ResetParameters();
    ResetFTLE();
    Path_Data = data.slash();
    Path_Output = out.slash();
    Dimensions = 2;
    Data_MeshType = 0;
    Data_MeshBounds = {0, 1, 0, 1, 0, 0};
    Data_TMin = 0;
    Data_TDelta = 1;
    Data_TRes = 2;
    Data_TMax = 1;
    Output_TStart = 0;
    Output_TRes = 1;
    Output_TDelta = 1;
    Int_Type = 1;
    Int_TimeStep = 0.01;
    Int_TimeDirection = 1;
    FTLE_Compute = 1;
    FTLE_GenerateMesh = 1;
    FTLE_ICFile = "grid.bin";
    FTLE_CartMesh = FTLEMesh(0, 1, 3, 0, 1, 3);
    FTLE_IntTLength = 1;
    FTLE_VariationOutFreq = 1;
    FTLE_OutFilePrefix = "ftle";
    Vel_MeshNumElements = 0;
  }
  void TearDown() override { FreeFTLEArrays(); }

  std::string DataPath(const std::string& name) const { return data.slash() + name; }
  std::string OutPath(const std::string& name) const { return out.slash() + name; }

  TempDir data;
  TempDir out;
};

}  // namespace ftle_fixtures
