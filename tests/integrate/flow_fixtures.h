// flow_fixtures.h: velocity fields put straight into the velocity globals, on
// a Cartesian grid or on a triangulated rectangle, for the integrator tests
// and benchmarks. Free of the test framework so the benchmarks can use it.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../velocity/mesh_builders.h"
#include "common/common.h"
#include "control/control.h"
#include "integrate/integrate.h"
#include "velocity/velocity.h"

namespace flow_fixtures {

using Vec3 = std::array<double, 3>;

// Velocity at a position for frame slot 0 or 1.
using Field = std::function<Vec3(const Vec3& x, int slot)>;

// Settings and velocity globals back to an empty run.
inline void ResetFlow() {
  ResetParameters();
  Vel_CartMesh = {};
  Vel_MeshNumNodes = 0;
  Vel_MeshNodeArray.clear();
  Vel_MeshNumElements = 0;
  Vel_MeshElementArray.clear();
  Vel_MeshElementFlagArray.clear();
  for (auto& slot : CartVelArray) slot.clear();
  for (auto& slot : UnstructVelArray) slot.clear();
}

inline CartMesh Grid(double xmin, double xmax, int xres, double ymin, double ymax, int yres,
                     double zmin = 0, double zmax = 0, int zres = 1) {
  CartMesh g = {};
  g.XMin = xmin, g.XMax = xmax, g.XRes = xres, g.XDelta = (xmax - xmin) / (xres - 1);
  g.YMin = ymin, g.YMax = ymax, g.YRes = yres, g.YDelta = (ymax - ymin) / (yres - 1);
  g.ZMin = zmin, g.ZMax = zmax, g.ZRes = zres;
  g.ZDelta = zres > 1 ? (zmax - zmin) / (zres - 1) : 0;
  return g;
}

// Cartesian data on the grid, frames at tmin and tmax; the domain bounds are
// the grid's.
inline void SetCartesianFlow(int dims, const CartMesh& g, double tmin, double tmax,
                             const Field& field) {
  Dimensions = dims;
  Data_MeshType = 0;
  Vel_CartMesh = g;
  Data_MeshBounds = {g.XMin, g.XMax, g.YMin, g.YMax, g.ZMin, g.ZMax};
  Data_LoadedTMin = tmin;
  Data_LoadedTMax = tmax;
  const size_t nodes = static_cast<size_t>(g.XRes) * g.YRes * g.ZRes;
  for (int s = 0; s < 2; ++s) {
    CartVelArray[s].assign(3 * nodes, 0.0);
    for (int k = 0; k < g.ZRes; ++k)
      for (int j = 0; j < g.YRes; ++j)
        for (int i = 0; i < g.XRes; ++i) {
          const size_t n = i + static_cast<size_t>(g.XRes) * (j + static_cast<size_t>(g.YRes) * k);
          const Vec3 x = {g.XMin + i * g.XDelta, g.YMin + j * g.YDelta, g.ZMin + k * g.ZDelta};
          const Vec3 v = field(x, s);
          for (int c = 0; c < 3; ++c) CartVelArray[s][3 * n + c] = v[c];
        }
  }
}

// The neighbours of the elements in the mesh globals, from their corners.
inline void BuildAdjacency(int dims) {
  mesh_builders::Mesh mesh;
  mesh.elements = std::move(Vel_MeshElementArray);
  mesh_builders::BuildAdjacency(mesh, dims);
  Vel_MeshElementArray = std::move(mesh.elements);
}

// The rectangle [x0, x1] x [y0, y1] as nx by ny squares cut into two
// triangles each, frames at tmin and tmax; the domain bounds are the
// rectangle's (z within 0).
inline void SetTriangleFlow(double x0, double x1, int nx, double y0, double y1, int ny, double tmin,
                            double tmax, const Field& field) {
  Dimensions = 2;
  Data_MeshType = 1;
  Data_MeshBounds = {x0, x1, y0, y1, 0, 0};
  Data_LoadedTMin = tmin;
  Data_LoadedTMax = tmax;
  Vel_MeshNodeArray.clear();
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      Vel_MeshNodeArray.push_back(x0 + (x1 - x0) * i / nx);
      Vel_MeshNodeArray.push_back(y0 + (y1 - y0) * j / ny);
      Vel_MeshNodeArray.push_back(0);
    }
  Vel_MeshNumNodes = (nx + 1) * (ny + 1);
  auto id = [&](int i, int j) { return j * (nx + 1) + i; };
  Vel_MeshElementArray.clear();
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      Vel_MeshElementArray.push_back(
          {{id(i, j), id(i + 1, j), id(i + 1, j + 1), -1}, {-1, -1, -1, -1}});
      Vel_MeshElementArray.push_back(
          {{id(i, j), id(i + 1, j + 1), id(i, j + 1), -1}, {-1, -1, -1, -1}});
    }
  Vel_MeshNumElements = static_cast<int>(Vel_MeshElementArray.size());
  BuildAdjacency(2);
  for (int s = 0; s < 2; ++s) {
    UnstructVelArray[s].assign(3 * static_cast<size_t>(Vel_MeshNumNodes), 0.0);
    for (int n = 0; n < Vel_MeshNumNodes; ++n) {
      const Vec3 x = {Vel_MeshNodeArray[3 * n], Vel_MeshNodeArray[3 * n + 1], 0};
      const Vec3 v = field(x, s);
      for (int c = 0; c < 3; ++c) UnstructVelArray[s][3 * n + c] = v[c];
    }
  }
}

// Drops the elements whose centroid the predicate picks and rebuilds the
// adjacency, for meshes with holes and bends.
inline void RemoveElementsWhere(const std::function<bool(double x, double y)>& drop) {
  std::vector<MeshElement> kept;
  for (MeshElement el : Vel_MeshElementArray) {
    double cx = 0, cy = 0;
    for (int c = 0; c < 3; ++c) {
      cx += Vel_MeshNodeArray[3 * el.Nodes[c]] / 3;
      cy += Vel_MeshNodeArray[3 * el.Nodes[c] + 1] / 3;
    }
    if (drop(cx, cy)) continue;
    for (int32_t& n : el.Neighbors) n = -1;
    kept.push_back(el);
  }
  Vel_MeshElementArray = kept;
  Vel_MeshNumElements = static_cast<int>(kept.size());
  BuildAdjacency(2);
}

// A point at x, inside the domain, with no velocity yet. On an unstructured
// mesh it is given the element that holds it.
inline LagrangianPoint PointAt(const Vec3& x) {
  LagrangianPoint pt = {};
  for (int c = 0; c < 3; ++c) pt.X[c] = x[c];
  pt.Element_Index = Data_MeshType == 1 ? Get_Element_Global_Search(pt) : -1;
  return pt;
}

inline Field Uniform(const Vec3& u) {
  return [u](const Vec3&, int) { return u; };
}

// The standard error of a fatal error with this message, as a regular
// expression that matches the text literally.
inline std::string Fatal(const std::string& message) {
  std::string re = "\nERROR:\n";
  for (char ch : message) {
    if (std::string(".[]{}()\\*+?|^$").find(ch) != std::string::npos) re += '\\';
    re += ch;
  }
  return re + "\n";
}

// The four integrators, by name, for tables that run the same case through
// each of them.
enum Integrator { kEuler, kRK4, kRKF, kInertial };

inline double Integrate(Integrator i, LagrangianPoint& pt, double t1, double t2) {
  switch (i) {
    case kEuler:
      return Integrate_Euler(pt, t1, t2);
    case kRK4:
      return Integrate_RK4(pt, t1, t2);
    case kRKF:
      return Integrate_RKF(pt, t1, t2);
    case kInertial:
      return Integrate_Inertial(pt, t1, t2);
  }
  return 0;
}

}  // namespace flow_fixtures
