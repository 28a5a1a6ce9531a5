// Velocity at a point and a time inside the loaded interval: linear in time
// between the two frame slots, trilinear (bilinear in 2D) on the Cartesian
// grid, linear on the elements of the unstructured mesh. These run at every
// stage of every integration step, so they allocate nothing, print nothing
// and change only the point they are given.
#include <cmath>
#include <cstddef>

#include "control/control.h"
#include "velocity/element_walk.h"
#include "velocity/velocity.h"

namespace {

inline double TimeWeight(double t) {
  return (t - Data_LoadedTMin) / (Data_LoadedTMax - Data_LoadedTMin);
}

// Written as "inside" so that a position that is not a number counts as
// outside, rather than reaching the cell arithmetic below. floor(f) < 0 is
// f < 0, and ceil(f) > res - 1 is f > res - 1.
inline bool InsideAxis(double x, double min, double delta, int res) {
  const double f = (x - min) / delta;
  return f >= 0 && f <= res - 1;
}

inline bool OutsideCartesian(const double* x) {
  const CartMesh& g = Vel_CartMesh;
  if (!InsideAxis(x[0], g.XMin, g.XDelta, g.XRes)) return true;
  if (!InsideAxis(x[1], g.YMin, g.YDelta, g.YRes)) return true;
  return Dimensions == 3 && !InsideAxis(x[2], g.ZMin, g.ZDelta, g.ZRes);
}

// Cell index and offset in it along one axis, for a coordinate already known
// to lie on the grid: f is then in [0, res - 1], so truncation is the floor
// and the conversion to int cannot overflow. A point on the last node column
// belongs to the last cell, at its far side.
inline void CellAlong(double x, double min, double delta, int res, int& cell, double& offset) {
  const double f = (x - min) / delta;
  cell = static_cast<int>(f);
  if (cell == res - 1) {
    cell = res - 2;
    offset = 1;
  } else {
    offset = ((x - min) - cell * delta) / delta;
  }
}

template <int D>
void InterpolateCartesian(double tloc, const double* x, double* out) {
  const CartMesh& g = Vel_CartMesh;
  int i, j, k = 0;
  double xl, yl, zl = 0;
  CellAlong(x[0], g.XMin, g.XDelta, g.XRes, i, xl);
  CellAlong(x[1], g.YMin, g.YDelta, g.YRes, j, yl);
  if constexpr (D == 3) CellAlong(x[2], g.ZMin, g.ZDelta, g.ZRes, k, zl);

  // Slot layout: u, v, w of node i + XRes (j + YRes k) at three times that.
  const ptrdiff_t dx = 3;
  const ptrdiff_t dy = 3 * static_cast<ptrdiff_t>(g.XRes);
  const ptrdiff_t dz = dy * g.YRes;
  const ptrdiff_t base = dx * i + dy * j + dz * k;
  const double* s0 = CartVelArray[0].data() + base;
  const double* s1 = CartVelArray[1].data() + base;

  if constexpr (D == 2) {
    // One layer only: the k + 1 corners would carry weight 0.
    const double w00 = (1 - xl) * (1 - yl) * (1 - zl);
    const double w01 = (1 - xl) * yl * (1 - zl);
    const double w10 = xl * (1 - yl) * (1 - zl);
    const double w11 = xl * yl * (1 - zl);
    for (int c = 0; c < 3; ++c) {
      const double a = w00 * s0[c] + w01 * s0[dy + c] + w10 * s0[dx + c] + w11 * s0[dx + dy + c];
      const double b = w00 * s1[c] + w01 * s1[dy + c] + w10 * s1[dx + c] + w11 * s1[dx + dy + c];
      out[c] = (1 - tloc) * a + tloc * b;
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
    for (int c = 0; c < 3; ++c) {
      const double a = w000 * s0[o[0] + c] + w001 * s0[o[1] + c] + w010 * s0[o[2] + c] +
                       w011 * s0[o[3] + c] + w100 * s0[o[4] + c] + w101 * s0[o[5] + c] +
                       w110 * s0[o[6] + c] + w111 * s0[o[7] + c];
      const double b = w000 * s1[o[0] + c] + w001 * s1[o[1] + c] + w010 * s1[o[2] + c] +
                       w011 * s1[o[3] + c] + w100 * s1[o[4] + c] + w101 * s1[o[5] + c] +
                       w110 * s1[o[6] + c] + w111 * s1[o[7] + c];
      out[c] = (1 - tloc) * a + tloc * b;
    }
  }
}

template <int D>
void InterpolateUnstructured(double tloc, LagrangianPoint& pt, double* out) {
  double w[4];
  const int e =
      element_walk::Walk<D, element_walk::Walker::Interpolation>(pt.X, pt.Element_Index, w);
  pt.Element_Index = e;
  if (e < 0) {
    out[0] = out[1] = out[2] = 0;
    pt.LeftDomain = 1;
    return;
  }
  const MeshElement& el = Vel_MeshElementArray[e];
  const double* s0 = UnstructVelArray[0].data();
  const double* s1 = UnstructVelArray[1].data();
  // Values at the corners at time t, corner by corner.
  double v[4][3];
  for (int n = 0; n <= D; ++n) {
    const size_t at = 3 * static_cast<size_t>(el.Nodes[n]);
    for (int c = 0; c < 3; ++c) v[n][c] = (1 - tloc) * s0[at + c] + tloc * s1[at + c];
  }
  // A point up to TINY outside a face has a slightly negative coordinate;
  // its magnitude keeps every weight non-negative.
  const double r = std::fabs(w[0]), s = std::fabs(w[1]);
  if constexpr (D == 2) {
    for (int c = 0; c < 2; ++c)
      out[c] = v[0][c] + r * (v[1][c] - v[0][c]) + s * (v[2][c] - v[0][c]);
    out[2] = 0;
  } else {
    const double t = std::fabs(w[2]);
    for (int c = 0; c < 3; ++c)
      out[c] =
          v[0][c] + r * (v[1][c] - v[0][c]) + s * (v[2][c] - v[0][c]) + t * (v[3][c] - v[0][c]);
  }
}

}  // namespace

void GetVelocity(double t, LagrangianPoint& pt, double out[3]) {
  if (Data_MeshType == 0)
    GetVelocity_Cartesian(t, pt, out);
  else
    GetVelocity_Unstructured(t, pt, out);
}

void GetVelocity_Cartesian(double t, LagrangianPoint& pt, double out[3]) {
  // Off the grid there is no data, and the time is not looked at.
  if (OutsideCartesian(pt.X)) {
    out[0] = out[1] = out[2] = 0;
    pt.LeftDomain = 1;
    return;
  }
  const double tloc = TimeWeight(t);
  if (tloc > 1.0000000001 || tloc < -1e-10) FatalError("tloc must be between 0 and 1");
  if (Dimensions == 3)
    InterpolateCartesian<3>(tloc, pt.X, out);
  else
    InterpolateCartesian<2>(tloc, pt.X, out);
}

void GetVelocity_Unstructured(double t, LagrangianPoint& pt, double out[3]) {
  if (pt.Element_Index < 0)
    FatalError("Attempting to interpolate velocity at point with Element_Index = -1");
  const double tloc = TimeWeight(t);
  if (tloc > 1.0000000001 || tloc < -1e-10)
    FatalError("tloc = %f and must be between 0 and 1", tloc);
  if (Dimensions == 3)
    InterpolateUnstructured<3>(tloc, pt, out);
  else
    InterpolateUnstructured<2>(tloc, pt, out);
}

int TestOutsideCartesianDomain(const LagrangianPoint& pt) {
  return OutsideCartesian(pt.X) ? 1 : 0;
}

int TestOutsideDomain(const LagrangianPoint& pt) {
  const MeshBounds& b = Data_MeshBounds;
  // Written as "inside" so that a position that is not a number is outside.
  const bool inside = pt.X[0] >= b.XMin - TINY && pt.X[0] <= b.XMax + TINY &&
                      pt.X[1] >= b.YMin - TINY && pt.X[1] <= b.YMax + TINY &&
                      pt.X[2] >= b.ZMin - TINY && pt.X[2] <= b.ZMax + TINY;
  return inside ? 0 : 1;
}
