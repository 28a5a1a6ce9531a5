// sampling.h: the arithmetic of velocity interpolation, inline, for
// GetVelocity and for the stage loops of the integrators. An integration
// takes a view of the velocity data once (grid constants, frame pointers,
// time interval) and evaluates every stage through it, so the per-stage work
// is the arithmetic alone, in registers, with no call, no reload of globals
// and no record to copy. Every form here computes exactly the doubles that
// GetVelocity gives: same operations, same order.
#pragma once

#include <cmath>
#include <cstddef>

#include "control/control.h"
#include "velocity/element_walk.h"
#include "velocity/velocity.h"

namespace sampling {

// The interval in memory as one integration sees it: the time weight of
// slot 1 is (t - tmin) / span, and the callers refuse a weight outside
// [0, 1] (TimeWeightOutOfRange) in their own words.
struct TimeSpan {
  double tmin;
  double span;
};

inline TimeSpan ViewTime() {
  return {Data_LoadedTMin, Data_LoadedTMax - Data_LoadedTMin};
}

[[gnu::always_inline]] inline double TimeWeight(const TimeSpan& s, double t) {
  return (t - s.tmin) / s.span;
}

[[gnu::always_inline]] inline bool TimeWeightOutOfRange(double tloc) {
  return tloc > 1.0000000001 || tloc < -1e-10;
}

// ---- Cartesian grid ---------------------------------------------------------------------------

struct Axis {
  double min;
  double delta;
  double inverse;  // 1 / delta: only ever a guess of the cell, see GuessCell
  double last;     // res - 1, the last node
  int res;
};

struct CartesianView {
  Axis axis[3];
  ptrdiff_t dy, dz;  // strides of a slot between rows and layers, in doubles
  const double* s0;
  const double* s1;
  TimeSpan time;
};

inline Axis ViewAxis(double min, double delta, int res) {
  // z of a 2D grid has no spacing and is never looked at.
  return {min, delta, delta > 0 ? 1 / delta : 0, static_cast<double>(res - 1), res};
}

inline CartesianView ViewCartesian() {
  const CartMesh& g = Vel_CartMesh;
  CartesianView v;
  v.axis[0] = ViewAxis(g.XMin, g.XDelta, g.XRes);
  v.axis[1] = ViewAxis(g.YMin, g.YDelta, g.YRes);
  v.axis[2] = ViewAxis(g.ZMin, g.ZDelta, g.ZRes);
  // Slot layout: u, v, w of node i + XRes (j + YRes k) at three times that.
  v.dy = 3 * static_cast<ptrdiff_t>(g.XRes);
  v.dz = v.dy * g.YRes;
  v.s0 = CartVelArray[0].data();
  v.s1 = CartVelArray[1].data();
  v.time = ViewTime();
  return v;
}

// Grid coordinate of x along each axis, in node spacings from the first node.
// Written as "inside" so that a position that is not a number counts as
// outside, rather than reaching the cell arithmetic. floor(f) < 0 is f < 0,
// and ceil(f) > res - 1 is f > res - 1. In 2D z is not looked at.
template <int D>
[[gnu::always_inline]] inline bool InsideCells(const CartesianView& g, const double* x, double* f) {
  bool inside = true;
#pragma GCC unroll 6
  for (int a = 0; a < D; ++a) {
    f[a] = (x[a] - g.axis[a].min) / g.axis[a].delta;
    inside = inside && f[a] >= 0 && f[a] <= g.axis[a].last;
  }
  return inside;
}

// The cell (i, j, k) and the offsets in it, zero along z in 2D.
struct Cell {
  int at[3];
  double l[3];
};

// Interpolation in a known cell: the corner weights, their sums in each
// slot, and the slots weighted in time.
template <int D>
[[gnu::always_inline]] inline void InterpolateInCell(const CartesianView& g, double tloc,
                                                     const Cell& c, double* out) {
  const ptrdiff_t dx = 3, dy = g.dy, dz = g.dz;
  const double xl = c.l[0], yl = c.l[1], zl = c.l[2];
  const ptrdiff_t base = dx * c.at[0] + dy * c.at[1] + dz * c.at[2];
  const double* s0 = g.s0 + base;
  const double* s1 = g.s1 + base;
  double r[3];
  if constexpr (D == 2) {
    // One layer only: the k + 1 corners would carry weight 0.
    const double w00 = (1 - xl) * (1 - yl) * (1 - zl);
    const double w01 = (1 - xl) * yl * (1 - zl);
    const double w10 = xl * (1 - yl) * (1 - zl);
    const double w11 = xl * yl * (1 - zl);
#pragma GCC unroll 3
    for (int n = 0; n < 3; ++n) {
      const double a = w00 * s0[n] + w01 * s0[dy + n] + w10 * s0[dx + n] + w11 * s0[dx + dy + n];
      const double b = w00 * s1[n] + w01 * s1[dy + n] + w10 * s1[dx + n] + w11 * s1[dx + dy + n];
      r[n] = (1 - tloc) * a + tloc * b;
    }
  } else {
    const double w000 = (1 - xl) * (1 - yl) * (1 - zl);
    const double w001 = (1 - xl) * (1 - yl) * zl;
    const double w010 = (1 - xl) * yl * (1 - zl);
    const double w011 = (1 - xl) * yl * zl;
    const double w100 = xl * (1 - yl) * (1 - zl);
    const double w101 = xl * (1 - yl) * zl;
    const double w110 = xl * yl * (1 - zl);
    const double w111 = xl * yl * zl;
    const ptrdiff_t o[8] = {0, dz, dy, dy + dz, dx, dx + dz, dx + dy, dx + dy + dz};
#pragma GCC unroll 3
    for (int n = 0; n < 3; ++n) {
      const double a = w000 * s0[o[0] + n] + w001 * s0[o[1] + n] + w010 * s0[o[2] + n] +
                       w011 * s0[o[3] + n] + w100 * s0[o[4] + n] + w101 * s0[o[5] + n] +
                       w110 * s0[o[6] + n] + w111 * s0[o[7] + n];
      const double b = w000 * s1[o[0] + n] + w001 * s1[o[1] + n] + w010 * s1[o[2] + n] +
                       w011 * s1[o[3] + n] + w100 * s1[o[4] + n] + w101 * s1[o[5] + n] +
                       w110 * s1[o[6] + n] + w111 * s1[o[7] + n];
      r[n] = (1 - tloc) * a + tloc * b;
    }
  }
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}

// Cell and offset along one axis for a coordinate on the grid (f in
// [0, res - 1], so truncation is the floor and cannot overflow). A point on
// the last node belongs to the last cell, at its far side.
[[gnu::always_inline]] inline void CellAlong(const Axis& a, double x, double f, int& cell,
                                             double& offset) {
  cell = static_cast<int>(f);
  if (cell == a.res - 1) {
    cell = a.res - 2;
    offset = 1;
  } else {
    offset = ((x - a.min) - cell * a.delta) / a.delta;
  }
}

template <int D>
[[gnu::always_inline]] inline void CellOf(const CartesianView& g, const double* x, const double* f,
                                          Cell& c) {
  c.at[2] = 0;
  c.l[2] = 0;
#pragma GCC unroll 6
  for (int a = 0; a < D; ++a) CellAlong(g.axis[a], x[a], f[a], c.at[a], c.l[a]);
}

// The velocity at the time whose weight is tloc (TimeWeight) and position x,
// as GetVelocity_Cartesian gives it. Returns false, with out = 0, for a
// position off the grid; the time is then not looked at.
template <int D>
[[gnu::always_inline]] inline bool SampleCartesianAtWeight(const CartesianView& g, double tloc,
                                                           const double* x, double* out) {
  double f[3];
  if (!InsideCells<D>(g, x, f)) {
    out[0] = out[1] = out[2] = 0;
    return false;
  }
  if (TimeWeightOutOfRange(tloc)) FatalError("tloc must be between 0 and 1");
  Cell c;
  CellOf<D>(g, x, f, c);
  InterpolateInCell<D>(g, tloc, c, out);
  return true;
}

// The same at time t.
template <int D>
[[gnu::always_inline]] inline bool SampleCartesian(const CartesianView& g, double t,
                                                   const double* x, double* out) {
  return SampleCartesianAtWeight<D>(g, TimeWeight(g.time, t), x, out);
}

// The same doubles by a shorter chain of dependent operations, for a caller
// that waits on each result before it can ask for the next (an integration
// stage). There the cell comes from the quotient (x - min) / delta, and the
// offset in it needs the cell: two divisions and two conversions one after
// the other, and the divisions of the grid test compete with the offset's for
// the divider. Here the cell is guessed instead, from a position known
// earlier that the point is expected to be near (where the last stage went,
// say). The guess carries bounds on x - min, a little inside the cell's own,
// within which the quotient is certain to lie in [i, i + 1) without being
// computed: x is then on the grid and in cell i (never on the last node).
// Outside them (a poor guess, a position within rounding of a node line or
// off the grid) the evaluation takes the quotient as above.
struct CellGuess {
  int at[3];
  double start[3];  // at * delta along each axis, as the offset subtracts it
  double lo[3];     // x - min >= lo puts the quotient at or above i
  double hi[3];     // x - min < hi keeps it below i + 1, after rounding too
};

// The cell holding p, or the nearest one for a position off the grid.
template <int D>
[[gnu::always_inline]] inline CellGuess GuessCell(const CartesianView& g, const double* p) {
  // The margins of the bounds: many times the rounding of the two products
  // that make them, and of the quotient itself.
  constexpr double kAbove = 1 + 0x1p-50, kBelow = 1 - 0x1p-50;
  CellGuess c;
  c.at[2] = 0;
  c.start[2] = 0;
  c.lo[2] = c.hi[2] = 0;
#pragma GCC unroll 6
  for (int a = 0; a < D; ++a) {
    const Axis& ax = g.axis[a];
    double f = (p[a] - ax.min) * ax.inverse;
    const double top = ax.last - 1;
    if (!(f >= 0)) f = 0;
    if (!(f <= top)) f = top;
    c.at[a] = static_cast<int>(f);
    c.start[a] = c.at[a] * ax.delta;
    c.lo[a] = c.start[a] * kAbove;
    c.hi[a] = ((c.at[a] + 1) * ax.delta) * kBelow;
    // The margins hold for normal numbers only.
    if (!(ax.delta >= 0x1p-1000)) c.lo[a] = HUGE_VAL;
  }
  return c;
}

template <int D>
[[gnu::noinline]] bool SampleCartesianUnguessed(const CartesianView& g, double t, const double* x,
                                                double* out) {
  return SampleCartesian<D>(g, t, x, out);
}

// Whether x lies within the guess's bounds; then x - min, and so x, is a
// finite number along each of the D axes.
template <int D>
[[gnu::always_inline]] inline bool HeldByGuess(const CartesianView& g, const double* x,
                                               const CellGuess& guess) {
  bool held = true;
#pragma GCC unroll 6
  for (int a = 0; a < D; ++a) {
    const double offset = x[a] - g.axis[a].min;
    held = held && offset >= guess.lo[a] && offset < guess.hi[a];
  }
  return held;
}

template <int D>
[[gnu::always_inline]] inline bool SampleCartesianGuessed(const CartesianView& g, double t,
                                                          const double* x, const CellGuess& guess,
                                                          double* out) {
  if (__builtin_expect(!HeldByGuess<D>(g, x, guess), 0))
    return SampleCartesianUnguessed<D>(g, t, x, out);
  double offset[3];
#pragma GCC unroll 6
  for (int a = 0; a < D; ++a) offset[a] = x[a] - g.axis[a].min;
  const double tloc = TimeWeight(g.time, t);
  if (TimeWeightOutOfRange(tloc)) FatalError("tloc must be between 0 and 1");
  Cell c;
  c.at[2] = 0;
  c.l[2] = 0;
#pragma GCC unroll 6
  for (int a = 0; a < D; ++a) {
    c.at[a] = guess.at[a];
    c.l[a] = (offset[a] - guess.start[a]) / g.axis[a].delta;
  }
  InterpolateInCell<D>(g, tloc, c, out);
  return true;
}

// Asks for the cache lines of the cell holding p, in both slots, before the
// stage that needs them: a hint, changes nothing. Positions off the grid ask
// for the nearest cell.
template <int D>
[[gnu::always_inline]] inline void PrefetchCell(const CartesianView& g, const double* p) {
  const CellGuess cell = GuessCell<D>(g, p);
  const ptrdiff_t base =
      3 * static_cast<ptrdiff_t>(cell.at[0]) + g.dy * cell.at[1] + g.dz * cell.at[2];
  for (const double* s : {g.s0, g.s1}) {
    const double* c = s + base;
    // Each pair of corners along x is 6 doubles, which may straddle two lines.
    __builtin_prefetch(c);
    __builtin_prefetch(c + 5);
    __builtin_prefetch(c + g.dy);
    __builtin_prefetch(c + g.dy + 5);
    if constexpr (D == 3) {
      __builtin_prefetch(c + g.dz);
      __builtin_prefetch(c + g.dz + 5);
      __builtin_prefetch(c + g.dz + g.dy);
      __builtin_prefetch(c + g.dz + g.dy + 5);
    }
  }
}

// ---- Two positions at a time ---------------------------------------------------------------

// Two doubles in one register, lane 0 and lane 1. Arithmetic on pairs is the
// same IEEE operation on each lane, so two points evaluated together get the
// doubles each gets alone, as long as the operations and their order are the
// ones of the one-point forms above.
typedef double Pair __attribute__((vector_size(16)));

// SampleCartesianAtWeight for two positions at once, x[c] holding both
// lanes' coordinate c. Only positions strictly inside the grid's cells (not
// on a last node) are taken: returns false, having written nothing, when
// either lane's is not, for the caller to sample those one by one.
template <int D>
[[gnu::always_inline]] inline bool SampleCartesianPair(const CartesianView& g, double tloc,
                                                       const Pair* x, Pair* out) {
  Pair offset[3], f[3];
  bool regular = true;
#pragma GCC unroll 6
  for (int a = 0; a < D; ++a) {
    offset[a] = x[a] - g.axis[a].min;
    f[a] = offset[a] / g.axis[a].delta;
    const double last = g.axis[a].last;
    regular = regular && f[a][0] >= 0 && f[a][0] < last && f[a][1] >= 0 && f[a][1] < last;
  }
  if (__builtin_expect(!regular, 0)) return false;
  if (TimeWeightOutOfRange(tloc)) FatalError("tloc must be between 0 and 1");
  // The cells of the two lanes and the offsets in them, as CellAlong has them.
  ptrdiff_t base[2] = {0, 0};
  const ptrdiff_t stride[3] = {3, g.dy, g.dz};
  Pair l[3] = {{0, 0}, {0, 0}, {0, 0}};
#pragma GCC unroll 6
  for (int a = 0; a < D; ++a) {
    const int c0 = static_cast<int>(f[a][0]), c1 = static_cast<int>(f[a][1]);
    const Pair cell = {static_cast<double>(c0), static_cast<double>(c1)};
    l[a] = (offset[a] - cell * g.axis[a].delta) / g.axis[a].delta;
    base[0] += stride[a] * c0;
    base[1] += stride[a] * c1;
  }
  const ptrdiff_t dx = 3, dy = g.dy, dz = g.dz;
  const double* s0[2] = {g.s0 + base[0], g.s0 + base[1]};
  const double* s1[2] = {g.s1 + base[0], g.s1 + base[1]};
  auto at = [](const double* const* s, ptrdiff_t o) { return Pair{s[0][o], s[1][o]}; };
  const Pair xl = l[0], yl = l[1], zl = l[2];
  if constexpr (D == 2) {
    const Pair w00 = (1 - xl) * (1 - yl) * (1 - zl);
    const Pair w01 = (1 - xl) * yl * (1 - zl);
    const Pair w10 = xl * (1 - yl) * (1 - zl);
    const Pair w11 = xl * yl * (1 - zl);
#pragma GCC unroll 3
    for (int n = 0; n < 3; ++n) {
      const Pair a =
          w00 * at(s0, n) + w01 * at(s0, dy + n) + w10 * at(s0, dx + n) + w11 * at(s0, dx + dy + n);
      const Pair b =
          w00 * at(s1, n) + w01 * at(s1, dy + n) + w10 * at(s1, dx + n) + w11 * at(s1, dx + dy + n);
      out[n] = (1 - tloc) * a + tloc * b;
    }
  } else {
    const Pair w000 = (1 - xl) * (1 - yl) * (1 - zl);
    const Pair w001 = (1 - xl) * (1 - yl) * zl;
    const Pair w010 = (1 - xl) * yl * (1 - zl);
    const Pair w011 = (1 - xl) * yl * zl;
    const Pair w100 = xl * (1 - yl) * (1 - zl);
    const Pair w101 = xl * (1 - yl) * zl;
    const Pair w110 = xl * yl * (1 - zl);
    const Pair w111 = xl * yl * zl;
    const ptrdiff_t o[8] = {0, dz, dy, dy + dz, dx, dx + dz, dx + dy, dx + dy + dz};
#pragma GCC unroll 3
    for (int n = 0; n < 3; ++n) {
      const Pair a = w000 * at(s0, o[0] + n) + w001 * at(s0, o[1] + n) + w010 * at(s0, o[2] + n) +
                     w011 * at(s0, o[3] + n) + w100 * at(s0, o[4] + n) + w101 * at(s0, o[5] + n) +
                     w110 * at(s0, o[6] + n) + w111 * at(s0, o[7] + n);
      const Pair b = w000 * at(s1, o[0] + n) + w001 * at(s1, o[1] + n) + w010 * at(s1, o[2] + n) +
                     w011 * at(s1, o[3] + n) + w100 * at(s1, o[4] + n) + w101 * at(s1, o[5] + n) +
                     w110 * at(s1, o[6] + n) + w111 * at(s1, o[7] + n);
      out[n] = (1 - tloc) * a + tloc * b;
    }
  }
  return true;
}

// ---- Domain bounds ----------------------------------------------------------------------------

struct Bounds {
  double lo[3];
  double hi[3];
};

inline Bounds ViewBounds() {
  const MeshBounds& b = Data_MeshBounds;
  return {{b.XMin - TINY, b.YMin - TINY, b.ZMin - TINY},
          {b.XMax + TINY, b.YMax + TINY, b.ZMax + TINY}};
}

// Outside the bounds by more than TINY in x, y or z (z in 2D as well).
// Written as "inside" so that a position that is not a number is outside.
[[gnu::always_inline]] inline bool OutsideBounds(const Bounds& b, const double* x) {
  const bool inside = x[0] >= b.lo[0] && x[0] <= b.hi[0] && x[1] >= b.lo[1] && x[1] <= b.hi[1] &&
                      x[2] >= b.lo[2] && x[2] <= b.hi[2];
  return !inside;
}

// ---- Unstructured mesh ------------------------------------------------------------------------

struct UnstructuredView {
  element_walk::Mesh mesh;
  const double* s0;
  const double* s1;
  TimeSpan time;
};

inline UnstructuredView ViewUnstructured() {
  return {element_walk::TheMesh(), UnstructVelArray[0].data(), UnstructVelArray[1].data(),
          ViewTime()};
}

// Linear interpolation in element el from its local coordinates w.
template <int D>
[[gnu::always_inline]] inline void InterpolateInElement(const UnstructuredView& u, double tloc,
                                                        const MeshElement& el, const double* w,
                                                        double* out) {
  // Values at the corners at time t, corner by corner.
  double v[4][3];
#pragma GCC unroll 6
  for (int n = 0; n <= D; ++n) {
    const size_t at = 3 * static_cast<size_t>(el.Nodes[n]);
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) v[n][c] = (1 - tloc) * u.s0[at + c] + tloc * u.s1[at + c];
  }
  // A point up to TINY outside a face has a slightly negative coordinate;
  // its magnitude keeps every weight non-negative.
  const double r = std::fabs(w[0]), s = std::fabs(w[1]);
  if constexpr (D == 2) {
    const double a = v[0][0] + r * (v[1][0] - v[0][0]) + s * (v[2][0] - v[0][0]);
    const double b = v[0][1] + r * (v[1][1] - v[0][1]) + s * (v[2][1] - v[0][1]);
    out[0] = a;
    out[1] = b;
    out[2] = 0;
  } else {
    const double t = std::fabs(w[2]);
    double res[3];
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c)
      res[c] =
          v[0][c] + r * (v[1][c] - v[0][c]) + s * (v[2][c] - v[0][c]) + t * (v[3][c] - v[0][c]);
    out[0] = res[0];
    out[1] = res[1];
    out[2] = res[2];
  }
}

// The velocity at time t and position x, as GetVelocity_Unstructured gives
// it, walking from element and leaving there the element that holds x.
// Returns false, with out = 0 and element -1, when the walk leaves the mesh.
template <int D>
[[gnu::always_inline]] inline bool SampleUnstructured(const UnstructuredView& u, double t,
                                                      const double* x, int& element, double* out) {
  if (element < 0)
    FatalError("Attempting to interpolate velocity at point with Element_Index = -1");
  const double tloc = TimeWeight(u.time, t);
  if (TimeWeightOutOfRange(tloc)) FatalError("tloc = %f and must be between 0 and 1", tloc);
  double w[4];
  const int e = element_walk::Walk<D, element_walk::Walker::Interpolation>(u.mesh, x, element, w);
  element = e;
  if (e < 0) {
    out[0] = out[1] = out[2] = 0;
    return false;
  }
  InterpolateInElement<D>(u, tloc, u.mesh.elements[e], w, out);
  return true;
}

}  // namespace sampling
