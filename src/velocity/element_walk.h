// element_walk.h: local coordinates in one mesh element and the walk across
// element faces, shared by the element searches and unstructured
// interpolation. Shared with the integrators through sampling.h, and with
// nothing else; everything here is inline so the hot path compiles into one
// tight loop per dimension.
#pragma once

#include <cmath>
#include <cstddef>

#include "control/control.h"
#include "velocity/velocity.h"

namespace element_walk {

// Smallest of two values, but a NaN in either wins: an element of zero area
// or volume gives coordinates that are not numbers, and such an element must
// neither count as holding the point nor offer a face to walk through.
[[gnu::always_inline]] inline double Lowest(double a, double b) {
  return (b < a || b != b) ? b : a;
}

// Local coordinates of position x in element el, stored in the order in which
// the walk tests them, which is also the order of el.Neighbors: w[0] = r,
// w[1] = s, then t (3D) and last c0. Returns their minimum.
template <int D>
[[gnu::always_inline]] inline double LocalCoordinates(const double* nodes, const MeshElement& el,
                                                      const double* x, double* w) {
  const double* p0 = nodes + 3 * static_cast<size_t>(el.Nodes[0]);
  const double* p1 = nodes + 3 * static_cast<size_t>(el.Nodes[1]);
  const double* p2 = nodes + 3 * static_cast<size_t>(el.Nodes[2]);
  if constexpr (D == 2) {
    const double x0 = p0[0], y0 = p0[1];
    const double det = (p1[0] - x0) * (p2[1] - y0) - (p2[0] - x0) * (p1[1] - y0);
    const double r = ((x[0] - x0) * (p2[1] - y0) - (p2[0] - x0) * (x[1] - y0)) / det;
    const double s = ((p1[0] - x0) * (x[1] - y0) - (p1[1] - y0) * (x[0] - x0)) / det;
    const double c0 = 1 - r - s;
    w[0] = r;
    w[1] = s;
    w[2] = c0;
    return Lowest(Lowest(c0, r), s);
  } else {
    const double* p3 = nodes + 3 * static_cast<size_t>(el.Nodes[3]);
    const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const double c[3] = {p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2]};
    const double q[3] = {x[0] - p0[0], x[1] - p0[1], x[2] - p0[2]};
    const double bc[3] = {b[1] * c[2] - b[2] * c[1], b[2] * c[0] - b[0] * c[2],
                          b[0] * c[1] - b[1] * c[0]};
    const double ca[3] = {c[1] * a[2] - c[2] * a[1], c[2] * a[0] - c[0] * a[2],
                          c[0] * a[1] - c[1] * a[0]};
    const double ab[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                          a[0] * b[1] - a[1] * b[0]};
    const double det = a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2];
    const double r = (q[0] * bc[0] + q[1] * bc[1] + q[2] * bc[2]) / det;
    const double s = (q[0] * ca[0] + q[1] * ca[1] + q[2] * ca[2]) / det;
    const double t = (q[0] * ab[0] + q[1] * ab[1] + q[2] * ab[2]) / det;
    const double c0 = 1 - r - s - t;
    w[0] = r;
    w[1] = s;
    w[2] = t;
    w[3] = c0;
    return Lowest(Lowest(Lowest(c0, r), s), t);
  }
}

// The face to leave through: the first coordinate, in neighbour order, within
// TINY of the minimum, so near-ties always go the same way. -1 when none is,
// which happens only when the coordinates are not numbers.
template <int D>
[[gnu::always_inline]] inline int ExitFace(const double* w, double m) {
  for (int f = 0; f <= D; ++f) {
    if (std::fabs(w[f] - m) < TINY) return f;
  }
  return -1;
}

// Who walks: the two walks differ in how close to a face still counts as
// inside and in the messages they end with.
enum class Walker { LocalSearch, Interpolation };

[[noreturn]] void IndeterminateNeighbor(Walker who);
[[noreturn]] void WalkDidNotEnd(Walker who, int start);

// The mesh tables as a walk reads them.
struct Mesh {
  const double* nodes;
  const MeshElement* elements;
  int count;
};

inline Mesh TheMesh() {
  return {Vel_MeshNodeArray.data(), Vel_MeshElementArray.data(), Vel_MeshNumElements};
}

// Walks from element start towards position x. Returns the element holding
// x, with its local coordinates in w, or -1 when the walk leaves the mesh
// through a wall face.
template <int D, Walker kWho>
[[gnu::always_inline]] inline int Walk(const Mesh& mesh, const double* x, int start, double* w) {
  int e = start;
  // The next element depends only on the one we stand in, so a walk that
  // visits more elements than the mesh has has come back to one of them and
  // would go round for ever: the adjacency of the mesh is not consistent.
  for (int visited = 0; visited < mesh.count; ++visited) {
    const MeshElement& el = mesh.elements[e];
    const double m = LocalCoordinates<D>(mesh.nodes, el, x, w);
    if constexpr (kWho == Walker::LocalSearch) {
      if (m > -TINY) return e;
    } else {
      // Interpolation also takes a point exactly TINY outside a face.
      if (m + TINY >= 0) return e;
    }
    const int f = ExitFace<D>(w, m);
    if (f < 0) IndeterminateNeighbor(kWho);
    e = el.Neighbors[f];
    // A -1 neighbour means the face is on the wall: the point has left the mesh.
    if (e < 0) return -1;
  }
  WalkDidNotEnd(kWho, start);
}

template <int D, Walker kWho>
[[gnu::always_inline]] inline int Walk(const double* x, int start, double* w) {
  return Walk<D, kWho>(TheMesh(), x, start, w);
}

}  // namespace element_walk
