// From advected grid positions to finite-time Lyapunov exponents.
#include <algorithm>
#include <array>
#include <cmath>

#include "control/control.h"
#include "ftle/ftle.h"
#include "integrate/integrate.h"

namespace {

FTLEPoint& Point(int i, int j, int k) {
  return FTLE_MeshPt(i, j, k);
}

// Offsets of the six neighbours, in the order every caller visits them.
constexpr int kNeighbour[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                  {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};

bool InGrid(int i, int j, int k) {
  const CartMesh& m = FTLE_CartMesh;
  return i >= 0 && i < m.XRes && j >= 0 && j < m.YRes && k >= 0 && k < m.ZRes;
}

// Finite-difference deformation gradient at (i, j, k). position(a, side)
// gives the position one step to the side (-1 or +1) along axis a, or the
// point's own for side 0. One-sided at the grid edges, central inside.
template <class Position>
void DeformationGradient(int i, int j, int k, const Position& position, double F[3][3]) {
  const CartMesh& m = FTLE_CartMesh;
  const int index[3] = {i, j, k};
  const int res[3] = {m.XRes, m.YRes, m.ZRes};
  const double delta[3] = {m.XDelta, m.YDelta, m.ZDelta};
  const int axes = (Dimensions == 3) ? 3 : 2;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) F[r][c] = 0;
  for (int a = 0; a < axes; ++a) {
    int lo = -1, hi = 1;
    double factor = 2;
    if (index[a] == 0) {
      lo = 0;
      factor = 1;
    } else if (index[a] == res[a] - 1) {
      hi = 0;
      factor = 1;
    }
    const double* xhi = position(a, hi);
    const double* xlo = position(a, lo);
    for (int r = 0; r < axes; ++r) F[r][a] = (xhi[r] - xlo[r]) / (factor * delta[a]);
  }
}

void SetExponents(FTLEPoint& p, const double F[3][3], double T) {
  double C[3][3];
  CauchyGreenTensor(F, C);
  ApplyExponentRule(MaxEigenvalue(C), T, p.FTLEwT, p.FTLEwoT);
}

// What an advected copy of a grid point starts from; the grid record
// itself is never touched.
LagrangianPoint CopyOf(const FTLEPoint& p) {
  LagrangianPoint c{};
  for (int r = 0; r < 3; ++r) c.X[r] = p.pt.X[r];
  c.LeftDomain = p.pt.LeftDomain;
  if (Data_MeshType == 1) c.Element_Index = p.pt.Element_Index;
  if (Particle_Radius > TINY)
    for (int r = 0; r < 3; ++r) c.V[r] = p.pt.V[r];
  return c;
}

// Advances a copy; true when it left the domain on the way. A copy of a
// point that is already outside stays where it is: without extrapolation
// there is no path to follow.
bool AdvanceCopy(LagrangianPoint& c, double t1, double t2) {
  if (c.LeftDomain != 0 && Int_Extrapolate == 0) return false;
  const bool wasInside = c.LeftDomain == 0;
  Advect(c, t1, t2);
  return wasInside && c.LeftDomain != 0;
}

// sqrt(a^2 + b^2) without overflow or underflow on the way.
double Hypot(double a, double b) {
  a = std::fabs(a);
  b = std::fabs(b);
  if (a > b) return a * std::sqrt(1.0 + (b / a) * (b / a));
  if (b == 0) return 0;
  return b * std::sqrt(1.0 + (a / b) * (a / b));
}

// Reduces the symmetric matrix a (only its lower triangle is read) to
// tridiagonal form by Householder reflections, last row first: d gets the
// diagonal, e[i] the element left of d[i] (e[0] = 0).
void Tridiagonalize(double a[3][3], double d[3], double e[3]) {
  for (int i = 2; i >= 1; --i) {
    const int l = i - 1;
    if (l == 0) {
      e[i] = a[i][0];
      continue;
    }
    // Working on the row scaled to unit 1-norm keeps the squares in range.
    double scale = 0;
    for (int k = 0; k <= l; ++k) scale += std::fabs(a[i][k]);
    if (scale == 0) {
      e[i] = a[i][l];
      continue;
    }
    double h = 0;
    for (int k = 0; k <= l; ++k) {
      a[i][k] /= scale;
      h += a[i][k] * a[i][k];
    }
    double f = a[i][l];
    // The sign that avoids cancellation when forming the reflection vector.
    double g = (f >= 0) ? -std::sqrt(h) : std::sqrt(h);
    e[i] = scale * g;
    h -= f * g;
    a[i][l] = f - g;  // row i now holds the reflection vector u, |u|^2 = 2h
    // p = A u / h (kept in e[0..l]), then A <- A - q u^T - u q^T with
    // q = p - (u.p / 2h) u, on the lower triangle of the leading block.
    f = 0;
    for (int j = 0; j <= l; ++j) {
      g = 0;
      for (int k = 0; k <= j; ++k) g += a[j][k] * a[i][k];
      for (int k = j + 1; k <= l; ++k) g += a[k][j] * a[i][k];
      e[j] = g / h;
      f += e[j] * a[i][j];
    }
    const double half = f / (h + h);
    for (int j = 0; j <= l; ++j) {
      f = a[i][j];
      g = e[j] - half * f;
      e[j] = g;
      for (int k = 0; k <= j; ++k) a[j][k] -= f * e[k] + g * a[i][k];
    }
  }
  e[0] = 0;
  for (int i = 0; i < 3; ++i) d[i] = a[i][i];
}

// Eigenvalues of the symmetric tridiagonal matrix (d, e) by QL sweeps with
// implicit Wilkinson-type shifts; d is overwritten with them.
void DiagonalizeTridiagonal(double d[3], double e[3]) {
  e[0] = e[1];
  e[1] = e[2];
  e[2] = 0;
  for (int l = 0; l < 3; ++l) {
    int iterations = 0;
    int m;
    do {
      // The block that starts at l ends at the first off-diagonal value too
      // small to change the sum of its two diagonal neighbours.
      for (m = l; m < 2; ++m) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(e[m]) + dd == dd) break;
      }
      if (m == l) break;
      if (iterations == 30) FatalError("Too many iterations in tqli");
      ++iterations;
      double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
      double r = Hypot(g, 1.0);
      g = d[m] - d[l] + e[l] / (g + (g >= 0 ? r : -r));
      double s = 1, c = 1, p = 0;
      bool restart = false;
      for (int q = m - 1; q >= l; --q) {
        const double f = s * e[q];
        const double b = c * e[q];
        r = Hypot(f, g);
        e[q + 1] = r;
        if (r == 0) {
          // The rotation is undefined: this sweep has split the block.
          d[q + 1] -= p;
          e[m] = 0;
          restart = true;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[q + 1] - p;
        r = (d[q] - g) * s + 2.0 * c * b;
        p = s * r;
        d[q + 1] = g + p;
        g = c * r - b;
      }
      if (restart) continue;
      d[l] -= p;
      e[l] = g;
      e[m] = 0;
    } while (true);
  }
}

}  // namespace

double MaxEigenvalue(double C[3][3]) {
  double d[3], e[3];
  Tridiagonalize(C, d, e);
  DiagonalizeTridiagonal(d, e);
  return std::max({d[0], d[1], d[2]});
}

void CauchyGreenTensor(const double F[3][3], double C[3][3]) {
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      C[a][b] = ((0 + F[0][a] * F[0][b]) + F[1][a] * F[1][b]) + F[2][a] * F[2][b];
}

void ApplyExponentRule(double lambda, double T, double& wT, double& woT) {
  if (lambda > 0.9999999999 && T >= TINY) {
    woT = 0.5 * std::log(lambda);
    wT = woT / T;
  } else {
    wT = 0;
    woT = 0;
  }
}

void ComputeFTLE(int i, int j, int k, double T) {
  FTLEPoint& p = Point(i, j, k);
  if (T < TINY) {
    p.FTLEwT = 0;
    p.FTLEwoT = 0;
    return;
  }
  const auto position = [&](int axis, int side) -> const double* {
    return Point(i + (axis == 0) * side, j + (axis == 1) * side, k + (axis == 2) * side).pt.X;
  };
  double F[3][3];
  DeformationGradient(i, j, k, position, F);
  SetExponents(p, F, T);
}

void ComputeExitFTLE(int s, int i, int j, int k, double t_from, double t_exit) {
  // Evaluate when the first of the point and its neighbours leaves: after
  // that the difference quotient would mix an exited copy with live ones.
  // First in the direction of integration: backward in time that is the
  // numerically largest exit time, not the smallest. The point's own exit
  // counts too: the exit of a neighbour may bring the evaluation of a point
  // the sweep has not reached yet, and that point may have left before the
  // neighbour did.
  const bool backward = Int_TimeDirection < 0;
  const auto first = [backward](double a, double b) {
    return backward ? std::max(a, b) : std::min(a, b);
  };
  double t_eval = t_exit;
  for (const auto& o : kNeighbour) {
    if (!InGrid(i + o[0], j + o[1], k + o[2])) continue;
    LagrangianPoint c = CopyOf(Point(i + o[0], j + o[1], k + o[2]));
    const double tau = AdvanceCopy(c, t_from, t_exit) ? c.LeftDomainTime : t_exit;
    t_eval = first(t_eval, tau);
  }

  LagrangianPoint self = CopyOf(Point(i, j, k));
  const bool selfLeft = AdvanceCopy(self, t_from, t_exit);
  if (selfLeft) t_eval = first(t_eval, self.LeftDomainTime);
  // A copy that stayed inside up to t_exit is already where it is wanted.
  if (selfLeft || t_eval != t_exit) {
    self = CopyOf(Point(i, j, k));
    AdvanceCopy(self, t_from, t_eval);
  }

  const CartMesh& m = FTLE_CartMesh;
  const int index[3] = {i, j, k};
  const int res[3] = {m.XRes, m.YRes, m.ZRes};
  const int axes = (Dimensions == 3) ? 3 : 2;
  std::array<std::array<double, 3>, 6> moved{};
  for (int a = 0; a < axes; ++a)
    for (int side = 0; side < 2; ++side) {
      const int n = 2 * a + side;
      const bool needed = side == 0 ? index[a] > 0 : index[a] < res[a] - 1;
      if (!needed) continue;
      LagrangianPoint c =
          CopyOf(Point(i + kNeighbour[n][0], j + kNeighbour[n][1], k + kNeighbour[n][2]));
      AdvanceCopy(c, t_from, t_eval);
      for (int r = 0; r < 3; ++r) moved[static_cast<size_t>(n)][static_cast<size_t>(r)] = c.X[r];
    }
  const auto position = [&](int axis, int side) -> const double* {
    if (side == 0) return self.X;
    return moved[static_cast<size_t>(2 * axis + (side > 0 ? 1 : 0))].data();
  };
  double F[3][3];
  DeformationGradient(i, j, k, position, F);
  FTLEPoint& p = Point(i, j, k);
  SetExponents(p, F, std::fabs(t_eval - FTLE_Launches[static_cast<size_t>(s)].StartTime));
  p.HaveFTLE = 1;
}
