// velout_fixtures.h: a flow set up directly in memory for the velocity
// output tests, and the settings those tests share.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "control/control.h"
#include "velocity/velocity.h"
#include "velout/velout.h"

namespace velout_test {

using fixtures::Vec3;

// A flow linear in space and time, which every interpolator must give back
// exactly at any point inside its data.
inline Vec3 LinearFlow(double x, double y, double z, double t) {
  return {1.0 + 2.0 * x - 3.0 * y + 0.5 * z + 0.25 * t, -1.0 + x + 4.0 * y - z - 2.0 * t,
          0.5 - x + y + 2.0 * z + t};
}

// Settings of a velocity output run on Cartesian data with the linear flow
// sampled on `grid` at the two frame times; the domain bounds are the grid's.
inline void SetUpCartesianFlow(int dims, CartMesh grid, double tmin, double tmax) {
  ResetParameters();
  Dimensions = dims;
  Data_MeshType = 0;
  Int_TimeDirection = 1;
  Output_TStart = tmin;
  Output_TRes = 1;
  Output_TDelta = 1.0;
  VelOut_Compute = 1;
  VelOut_FilePrefix = "vel";
  if (dims == 2) {
    grid.ZRes = 1;
    grid.ZMin = grid.ZMax = 0.0;
  }
  grid.XDelta = (grid.XMax - grid.XMin) / (grid.XRes - 1);
  grid.YDelta = (grid.YMax - grid.YMin) / (grid.YRes - 1);
  grid.ZDelta = grid.ZRes > 1 ? (grid.ZMax - grid.ZMin) / (grid.ZRes - 1) : 0.0;
  Vel_CartMesh = grid;
  Data_MeshBounds = {grid.XMin, grid.XMax, grid.YMin, grid.YMax, grid.ZMin, grid.ZMax};
  Data_LoadedTMin = tmin;
  Data_LoadedTMax = tmax;
  const double times[2] = {tmin, tmax};
  for (int slot = 0; slot < 2; ++slot) {
    FrameSlot& a = CartVelArray[slot];
    a.assign(3 * static_cast<size_t>(grid.XRes) * grid.YRes * grid.ZRes, 0.0);
    for (int k = 0; k < grid.ZRes; ++k) {
      for (int j = 0; j < grid.YRes; ++j) {
        for (int i = 0; i < grid.XRes; ++i) {
          const size_t n = i + static_cast<size_t>(grid.XRes) * (j + grid.YRes * k);
          const Vec3 u = LinearFlow(grid.XMin + i * grid.XDelta, grid.YMin + j * grid.YDelta,
                                    grid.ZMin + k * grid.ZDelta, times[slot]);
          a[3 * n] = u[0];
          a[3 * n + 1] = u[1];
          a[3 * n + 2] = u[2];
        }
      }
    }
  }
  ResetVelocityOutput();
}

// Runs a routine and returns what it printed on standard output and error.
struct Printed {
  std::string out, err;
};
template <typename F>
Printed Capture(F&& f) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  f();
  Printed p;
  p.err = testing::internal::GetCapturedStderr();
  p.out = testing::internal::GetCapturedStdout();
  return p;
}

inline std::vector<Vec3> Positions() {
  std::vector<Vec3> out;
  for (const LagrangianPoint& pt : VelOut_Mesh) out.push_back({pt.X[0], pt.X[1], pt.X[2]});
  return out;
}

// Names the rows of a case table after their name field.
struct RowName {
  template <typename Row>
  std::string operator()(const testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

// Escapes a text for use inside a death-test regular expression.
inline std::string Literal(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace velout_test
