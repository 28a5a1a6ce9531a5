// e2e_fixtures.h: whole runs of tarnwell and kelvane on data sets made from
// flows known in closed form.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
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

namespace e2e {

// A kelvane command line of a README.txt, split into its words.
struct Conversion {
  int dataType = 0, nd = 2;
  std::string prefix, meshPrefix;
  int start = 0, end = 0, delta = 1;
  std::vector<std::string> args;
};
inline Conversion ParseConversion(const std::string& words) {
  Conversion c;
  std::istringstream in(words);
  std::string w;
  while (in >> w) c.args.push_back(w);
  if (c.args.size() < 6) {
    ADD_FAILURE() << "not a kelvane command: " << words;
    return c;
  }
  c.dataType = std::stoi(c.args[0]);
  c.nd = std::stoi(c.args[1]);
  c.prefix = c.args[2];
  c.start = std::stoi(c.args[3]);
  c.end = std::stoi(c.args[4]);
  c.delta = std::stoi(c.args[5]);
  if (c.args.size() > 6) c.meshPrefix = c.args[6];
  return c;
}

// A value written with "%.9f" is within half a unit of its ninth decimal.
inline void ExpectWritten(double written, double value, const std::string& where) {
  EXPECT_NEAR(written, value, 5.1e-10 + 1e-15 * std::fabs(value)) << where;
}

// Checks one VTK file kelvane made from one binary result or velocity file:
// its time stamp, and every position or field value as the binary holds it.
// Point and cell tables of unstructured data are checked against the mesh
// files of the prefix.
inline void ExpectKeepsValues(const fs::path& dir, const Conversion& c, int number) {
  const fs::path bin = dir / (c.prefix + "." + std::to_string(number) + ".bin");
  const fs::path vtk = dir / (c.prefix + "." + std::to_string(number) + ".vtk");
  SCOPED_TRACE(vtk.string());
  ASSERT_TRUE(fs::exists(vtk));
  const std::vector<double> raw = fixtures::ReadDoubles(bin);
  ASSERT_GE(raw.size(), 1u);
  const std::string text = fixtures::ReadBytes(vtk);
  const size_t t = text.find("\nt = ");
  ASSERT_NE(t, std::string::npos);
  const double stamp = std::stod(text.substr(t + 5));
  EXPECT_NEAR(stamp, raw[0], 1e-5 * std::fabs(raw[0]) + 5.1e-10);  // "%g" for tracers

  const bool points = c.dataType == 0;
  const std::vector<double> written =
      points ? VtkNumbersAfter(text, "POINTS")
             : VtkNumbersAfter(text, c.dataType == 5 ? "LOOKUP_TABLE" : "VECTORS");
  // Field files hold one double or a three-double vector per value; 2D
  // tracer positions and unstructured vectors lose their z in the VTK file.
  const size_t width = c.dataType == 5 ? 1 : 3;
  const size_t count = (raw.size() - 1) / width;
  ASSERT_EQ(written.size(), count * width);
  EXPECT_GT(count, 0u);
  const bool dropZ = c.nd == 2 && (c.dataType == 0 || c.dataType == 2);
  for (size_t n = 0; n < count * width; ++n) {
    const double value = dropZ && n % 3 == 2 ? 0.0 : raw[1 + n];
    ExpectWritten(written[n], value, "value " + std::to_string(n));
  }
  if (c.dataType != 2) return;

  // The mesh of unstructured data.
  const std::vector<double> coords =
      fixtures::ReadDoubles(dir / (c.meshPrefix + "_coordinates.bin"), 4);
  const std::vector<double> writtenPoints = VtkNumbersAfter(text, "POINTS");
  ASSERT_EQ(writtenPoints.size(), coords.size());
  for (size_t n = 0; n < coords.size(); ++n)
    ExpectWritten(writtenPoints[n], c.nd == 2 && n % 3 == 2 ? 0.0 : coords[n],
                  "coordinate " + std::to_string(n));
  const std::string conn = fixtures::ReadBytes(dir / (c.meshPrefix + "_connectivity.bin"));
  ASSERT_GE(conn.size(), 4u);
  const size_t elements = (conn.size() - 4) / 16;
  const std::vector<double> cells = VtkNumbersAfter(text, "CELLS");
  ASSERT_EQ(cells.size(), elements * (c.nd + 2));
  for (size_t e = 0; e < elements; ++e) {
    EXPECT_EQ(cells[e * (c.nd + 2)], c.nd + 1);
    for (int k = 0; k <= c.nd; ++k) {
      int32_t node;
      std::memcpy(&node, conn.data() + 4 + 16 * e + 4 * k, 4);
      EXPECT_EQ(cells[e * (c.nd + 2) + 1 + k], node) << "element " << e;
    }
  }
}

// Runs a conversion in dir and checks every file of its series.
inline void ExpectConvertsKeepingValues(const fs::path& dir, const std::string& words) {
  SCOPED_TRACE("kelvane " + words);
  const Conversion c = ParseConversion(words);
  const fixtures::RunResult r = fixtures::RunKelvane(c.args, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (int n = c.start; n <= c.end; n += c.delta) ExpectKeepsValues(dir, c, n);
}

}  // namespace e2e
