// tracer_fixtures.h: seed and launch records, record files and settings for
// the tracer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/fixtures.h"
#include "control/control.h"
#include "tracers/tracers.h"
#include "velocity/velocity.h"

namespace tracer_fixtures {

using fixtures::Bytes;
using fixtures::ParamFile;
using fixtures::TempDir;
using fixtures::Vec3;

inline LagrangianPoint Record(Vec3 x, int leftDomain = 0, double leftDomainTime = 0.0,
                              int element = -1) {
  LagrangianPoint pt{};
  for (int c = 0; c < 3; ++c) pt.X[c] = x[static_cast<size_t>(c)];
  pt.Element_Index = element;
  pt.LeftDomain = leftDomain;
  pt.LeftDomainTime = leftDomainTime;
  return pt;
}

// The IC and launch file layout: int32 count, then 80-byte records.
inline std::string RecordFileBytes(const std::vector<LagrangianPoint>& records) {
  Bytes b;
  b.Int32(static_cast<int32_t>(records.size()));
  std::string raw(records.size() * sizeof(LagrangianPoint), '\0');
  if (!records.empty()) std::memcpy(raw.data(), records.data(), raw.size());
  b.Raw(raw);
  return b.str();
}

struct RecordFile {
  int32_t count = -1;
  std::vector<LagrangianPoint> records;
};

inline RecordFile ReadRecordFile(const fixtures::fs::path& path) {
  const std::string bytes = fixtures::ReadBytes(path);
  RecordFile f;
  if (bytes.size() < 4) return f;
  std::memcpy(&f.count, bytes.data(), 4);
  const size_t n = (bytes.size() - 4) / sizeof(LagrangianPoint);
  f.records.resize(n);
  if (n) std::memcpy(f.records.data(), bytes.data() + 4, n * sizeof(LagrangianPoint));
  return f;
}

// Positions x, y, z per record, as Trace_OutFile and the output files hold them.
inline std::string PositionBytes(const std::vector<Vec3>& xs) {
  Bytes b;
  for (const Vec3& x : xs) b.Doubles({x[0], x[1], x[2]});
  return b.str();
}

// A tracer run in folder dir: settings read from params and derived, as the
// driver would have them before the tracer set-up. Messages are swallowed.
inline ParamFile TracerParams(const TempDir& dir) {
  ParamFile p(dir.slash(), dir.slash());
  p.Set("Trace_Compute", 1);
  return p;
}

inline void ApplySettings(const ParamFile& params) {
  fixtures::LoadSettings(params);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  SetDerivedParameters();
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  ResetTracers();
}

// Vel_CartMesh with its spacings derived, as the mesh loader leaves it.
inline void SetVelocityGrid(CartMesh grid) {
  grid.XDelta = (grid.XMax - grid.XMin) / (grid.XRes - 1);
  grid.YDelta = (grid.YMax - grid.YMin) / (grid.YRes - 1);
  grid.ZDelta = grid.ZRes > 1 ? (grid.ZMax - grid.ZMin) / (grid.ZRes - 1) : 0.0;
  Vel_CartMesh = grid;
}

// Both frame slots of the Cartesian grid filled from a field u(x, y, z) that
// does not depend on time.
template <typename Field>
void SetSteadyCartesianFlow(Field u) {
  const CartMesh& g = Vel_CartMesh;
  const size_t nodes = static_cast<size_t>(g.XRes) * g.YRes * g.ZRes;
  for (auto& slot : CartVelArray) slot.assign(3 * nodes, 0.0);
  for (int k = 0; k < g.ZRes; ++k) {
    for (int j = 0; j < g.YRes; ++j) {
      for (int i = 0; i < g.XRes; ++i) {
        const size_t n = static_cast<size_t>(i + g.XRes * (j + g.YRes * k));
        const Vec3 v = u(g.XMin + i * g.XDelta, g.YMin + j * g.YDelta, g.ZMin + k * g.ZDelta);
        for (auto& slot : CartVelArray) {
          for (int c = 0; c < 3; ++c)
            slot[3 * n + static_cast<size_t>(c)] = v[static_cast<size_t>(c)];
        }
      }
    }
  }
}

// Two unit-high islands of two triangles each, [0,1]x[0,1] (elements 0, 1)
// and [1.5,2]x[0,1] (elements 2, 3), with no face between them: a walk from
// one island never reaches the other.
inline void SetTwoIslandMesh() {
  const std::vector<Vec3> nodes = {{0, 0, 0},   {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {1.5, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1.5, 1, 0}};
  Vel_MeshNumNodes = static_cast<int>(nodes.size());
  Vel_MeshNodeArray.clear();
  for (const Vec3& n : nodes) Vel_MeshNodeArray.insert(Vel_MeshNodeArray.end(), n.begin(), n.end());
  Vel_MeshElementArray = {{{0, 1, 2, 0}, {1, -1, -1, -1}},
                          {{0, 2, 3, 0}, {-1, 0, -1, -1}},
                          {{4, 5, 6, 0}, {3, -1, -1, -1}},
                          {{4, 6, 7, 0}, {-1, 2, -1, -1}}};
  Vel_MeshNumElements = 4;
}

}  // namespace tracer_fixtures
