// mesh_builders.h: small meshes and velocity fields put straight into the
// velocity globals, for the tests and benchmarks of element location and
// interpolation. Header only and free of the test framework, so the
// benchmarks can use it too.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>
#include <vector>

#include "common/common.h"
#include "meshkit/meshkit.h"
#include "velocity/velocity.h"

namespace mesh_builders {

using meshkit::Vec3;

struct Mesh {
  std::vector<Vec3> nodes;
  std::vector<MeshElement> elements;
};

inline MeshElement Element(int32_t a, int32_t b, int32_t c, int32_t d = -1) {
  return MeshElement{{a, b, c, d}, {-1, -1, -1, -1}};
}

// meshkit's neighbour table of the elements' corners (neighbour f across the
// face without corner f + 1 for f < dims, without corner 0 for f = dims).
// Faces are matched by their node numbers, so separate pieces stay
// unconnected; a face of three elements throws.
inline void BuildAdjacency(Mesh& mesh, int dims) {
  std::vector<meshkit::Quad> corners;
  corners.reserve(mesh.elements.size());
  for (const MeshElement& el : mesh.elements)
    corners.push_back({el.Nodes[0], el.Nodes[1], el.Nodes[2], el.Nodes[3]});
  std::vector<meshkit::Quad> neighbours;
  const meshkit::Status built = meshkit::BuildAdjacency(dims, corners, neighbours);
  if (!built.ok()) throw std::runtime_error(built.message());
  for (size_t e = 0; e < mesh.elements.size(); ++e)
    std::copy(neighbours[e].begin(), neighbours[e].end(), mesh.elements[e].Neighbors);
}

// Each of nx by ny rectangles split into two triangles along a diagonal.
inline Mesh TriangleGrid(double x0, double x1, int nx, double y0, double y1, int ny) {
  Mesh mesh;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i)
      mesh.nodes.push_back({x0 + (x1 - x0) * i / nx, y0 + (y1 - y0) * j / ny, 0.0});
  auto id = [&](int i, int j) { return j * (nx + 1) + i; };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      mesh.elements.push_back(Element(id(i, j), id(i + 1, j), id(i + 1, j + 1)));
      mesh.elements.push_back(Element(id(i, j), id(i + 1, j + 1), id(i, j + 1)));
    }
  BuildAdjacency(mesh, 2);
  return mesh;
}

// Each of nx by ny by nz boxes split into the six tetrahedra around its main
// diagonal; neighbouring boxes then share their face triangles.
inline Mesh TetGrid(const Vec3& lo, const Vec3& hi, int nx, int ny, int nz) {
  Mesh mesh;
  const int n[3] = {nx, ny, nz};
  for (int k = 0; k <= nz; ++k)
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) {
        const int at[3] = {i, j, k};
        Vec3 p;
        for (int a = 0; a < 3; ++a) p[a] = lo[a] + (hi[a] - lo[a]) * at[a] / n[a];
        mesh.nodes.push_back(p);
      }
  auto id = [&](int i, int j, int k) { return (k * (ny + 1) + j) * (nx + 1) + i; };
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i)
        for (const auto& order : orders) {
          int at[3] = {i, j, k};
          int32_t corner[4];
          corner[0] = id(at[0], at[1], at[2]);
          for (int step = 0; step < 3; ++step) {
            ++at[order[step]];
            corner[step + 1] = id(at[0], at[1], at[2]);
          }
          mesh.elements.push_back(Element(corner[0], corner[1], corner[2], corner[3]));
        }
  BuildAdjacency(mesh, 3);
  return mesh;
}

// Two meshes side by side in one, with no face shared between them.
inline Mesh Join(const Mesh& a, const Mesh& b) {
  Mesh mesh = a;
  const int32_t nodeShift = static_cast<int32_t>(a.nodes.size());
  const int32_t elementShift = static_cast<int32_t>(a.elements.size());
  mesh.nodes.insert(mesh.nodes.end(), b.nodes.begin(), b.nodes.end());
  for (MeshElement el : b.elements) {
    for (int c = 0; c < 4; ++c) {
      if (el.Nodes[c] >= 0) el.Nodes[c] += nodeShift;
      if (el.Neighbors[c] >= 0) el.Neighbors[c] += elementShift;
    }
    mesh.elements.push_back(el);
  }
  return mesh;
}

// Makes the mesh the velocity mesh of the run, with both frame slots zero.
inline void Install(const Mesh& mesh) {
  Vel_MeshNumNodes = static_cast<int>(mesh.nodes.size());
  Vel_MeshNodeArray.clear();
  for (const Vec3& p : mesh.nodes)
    Vel_MeshNodeArray.insert(Vel_MeshNodeArray.end(), p.begin(), p.end());
  Vel_MeshNumElements = static_cast<int>(mesh.elements.size());
  Vel_MeshElementArray = mesh.elements;
  for (auto& slot : UnstructVelArray) slot.assign(3 * mesh.nodes.size(), 0.0);
}

// A velocity field given at every point and time.
using Field = std::function<Vec3(const Vec3& x, double t)>;

// Fills frame slot s of the unstructured mesh with the field at time t.
inline void FillUnstructured(int s, double t, const Field& field) {
  UnstructVelArray[s].assign(3 * static_cast<size_t>(Vel_MeshNumNodes), 0.0);
  for (int n = 0; n < Vel_MeshNumNodes; ++n) {
    const Vec3 x = {Vel_MeshNodeArray[3 * n], Vel_MeshNodeArray[3 * n + 1],
                    Vel_MeshNodeArray[3 * n + 2]};
    const Vec3 v = field(x, t);
    for (int c = 0; c < 3; ++c) UnstructVelArray[s][3 * n + c] = v[c];
  }
}

// Makes the grid the Cartesian velocity grid, spacings derived, slots zero.
inline void InstallGrid(CartMesh grid) {
  grid.XDelta = (grid.XMax - grid.XMin) / (grid.XRes - 1);
  grid.YDelta = (grid.YMax - grid.YMin) / (grid.YRes - 1);
  grid.ZDelta = grid.ZRes > 1 ? (grid.ZMax - grid.ZMin) / (grid.ZRes - 1) : 0;
  Vel_CartMesh = grid;
  const size_t nodes = static_cast<size_t>(grid.XRes) * grid.YRes * grid.ZRes;
  for (auto& slot : CartVelArray) slot.assign(3 * nodes, 0.0);
}

inline Vec3 GridNode(int i, int j, int k) {
  const CartMesh& g = Vel_CartMesh;
  return {g.XMin + i * g.XDelta, g.YMin + j * g.YDelta, g.ZMin + k * g.ZDelta};
}

// Fills frame slot s of the Cartesian grid with the field at time t, in the
// frame layout: node i + XRes (j + YRes k).
inline void FillCartesian(int s, double t, const Field& field) {
  const CartMesh& g = Vel_CartMesh;
  for (int k = 0; k < g.ZRes; ++k)
    for (int j = 0; j < g.YRes; ++j)
      for (int i = 0; i < g.XRes; ++i) {
        const size_t n = i + static_cast<size_t>(g.XRes) * (j + static_cast<size_t>(g.YRes) * k);
        const Vec3 v = field(GridNode(i, j, k), t);
        for (int c = 0; c < 3; ++c) CartVelArray[s][3 * n + c] = v[c];
      }
}

inline LagrangianPoint PointAt(const Vec3& x, int element = 0) {
  LagrangianPoint pt = {};
  for (int c = 0; c < 3; ++c) pt.X[c] = x[c];
  pt.Element_Index = element;
  return pt;
}

}  // namespace mesh_builders
