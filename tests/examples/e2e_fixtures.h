// e2e_fixtures.h: whole runs of tarnwell and kelvane on data sets made from
// flows known in closed form.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "example_sets.h"

namespace e2e {

namespace fs = std::filesystem;
using examples::Params;
using examples::Vec3;

// The four kinds of velocity mesh.
enum class MeshKind { Grid2D, Triangles, Grid3D, Tetrahedra };

inline int Dims(MeshKind kind) {
  return kind == MeshKind::Grid2D || kind == MeshKind::Triangles ? 2 : 3;
}
inline bool Unstructured(MeshKind kind) {
  return kind == MeshKind::Triangles || kind == MeshKind::Tetrahedra;
}
inline const char* Name(MeshKind kind) {
  switch (kind) {
    case MeshKind::Grid2D:
      return "grid2d";
    case MeshKind::Triangles:
      return "triangles";
    case MeshKind::Grid3D:
      return "grid3d";
    case MeshKind::Tetrahedra:
      return "tetrahedra";
  }
  return "?";
}

// Velocity data "flow" of a flow in the box [lo, hi]^dims (y to yhi in 2D)
// with n nodes along the short side, on a mesh of the kind; the triangles
// are jittered. Frames 0 .. frames at spacing tdelta; a steady flow is given
// two frames marked periodic. Returns the parameters of that data.
struct FlowData {
  MeshKind kind = MeshKind::Grid2D;
  examples::Flow flow;
  double lo = -1, hi = 1;    // x and (3D) y, z bounds
  double ylo = -1, yhi = 1;  // y bounds in 2D
  int n = 5;                 // nodes along y
  int nx = 5;                // nodes along x
  int frames = 1;            // frame intervals
  double tdelta = 1;         // time between frames
  bool periodic = true;
};

inline Params WriteFlowData(const fs::path& dir, const FlowData& d) {
  const int dims = Dims(d.kind);
  const CartMesh box = dims == 2
                           ? examples::MakeGrid(d.lo, d.hi, d.nx, d.ylo, d.yhi, d.n)
                           : examples::MakeGrid(d.lo, d.hi, d.nx, d.lo, d.hi, d.n, d.lo, d.hi, d.n);
  std::vector<Vec3> nodes;
  if (Unstructured(d.kind)) {
    const examples::Mesh mesh =
        dims == 2 ? examples::TriangleMesh(d.lo, d.hi, d.nx, d.ylo, d.yhi, d.n, 0.2)
                  : examples::TetrahedronMesh(box);
    examples::WriteUnstructuredMesh(dir, "flow", mesh);
    nodes = mesh.nodes;
  } else {
    examples::WriteCartesianMesh(dir, "flow", box);
    nodes = examples::GridNodes(box);
  }
  examples::WriteFrames(dir, "flow", nodes, d.flow, 0, d.tdelta, d.frames + 1);
  examples::DataSpec spec;
  spec.dims = dims;
  spec.meshType = Unstructured(d.kind) ? 1 : 0;
  spec.prefix = "flow";
  spec.frames = d.frames + 1;
  spec.tdelta = d.tdelta;
  spec.periodic = d.periodic;
  spec.bounds = {d.lo,
                 d.hi,
                 dims == 2 ? d.ylo : d.lo,
                 dims == 2 ? d.yhi : d.hi,
                 dims == 2 ? 0 : d.lo,
                 dims == 2 ? 0 : d.hi};
  Params p = examples::ParamsFor(spec);
  // The runs start in dir: the data folder is "pwd", the results go to results/.
  fs::create_directories(dir / "results");
  if (Unstructured(d.kind)) p.Set("LocalSearchChecking", 1);
  return p;
}

// Runs tarnwell on the parameters in dir; fails the test when the run fails.
inline fixtures::RunResult RunParams(const fs::path& dir, const Params& p,
                                     const std::string& name = "run.in") {
  p.Write(dir / name, "test run");
  fixtures::RunResult r = fixtures::RunTarnwell({name}, dir);
  EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  return r;
}

// An FTLE field file: the time stamp, then x fastest.
struct Field {
  double stamp = 0;
  int nx = 0, ny = 0, nz = 1;
  std::vector<double> values;
  double at(int i, int j, int k = 0) const {
    return values[(static_cast<size_t>(k) * ny + j) * nx + i];
  }
};
inline Field ReadField(const fs::path& path, int nx, int ny, int nz = 1) {
  Field f;
  f.nx = nx;
  f.ny = ny;
  f.nz = nz;
  std::vector<double> all = fixtures::ReadDoubles(path);
  if (all.size() != 1 + static_cast<size_t>(nx) * ny * nz) {
    ADD_FAILURE() << path << " holds " << all.size() << " doubles";
    return f;
  }
  f.stamp = all[0];
  f.values.assign(all.begin() + 1, all.end());
  return f;
}

// The numbers of a legacy VTK text file after a line that begins with the
// keyword, up to the next line that starts with a letter.
inline std::vector<double> VtkNumbersAfter(const std::string& text, const std::string& keyword,
                                           size_t skipLines = 0) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(keyword, 0) == 0) break;
  for (size_t s = 0; s < skipLines && std::getline(in, line);) ++s;
  std::vector<double> values;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isalpha(static_cast<unsigned char>(line[0]))) break;
    std::istringstream words(line);
    double v;
    while (words >> v) values.push_back(v);
  }
  return values;
}

}  // namespace e2e
