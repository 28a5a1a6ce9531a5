// bench_flows.h: the flows the integrator benchmarks advect, given at the
// two frame slots (t = 0 and t = 2.5).
#pragma once

#include <cmath>
#include <vector>

#include "../tests/integrate/flow_fixtures.h"

namespace bench_flows {

using flow_fixtures::Vec3;

constexpr double kPi = 3.14159265358979323846;

// The classic double gyre on [0, 2] x [0, 1], frames at t = 0 and t = 2.5.
inline Vec3 DoubleGyre(const Vec3& x, int slot) {
  const double a = 0.1, eps = 0.25, omega = 2 * kPi / 10;
  const double t = 2.5 * slot;
  const double s = eps * std::sin(omega * t);
  const double f = s * x[0] * x[0] + (1 - 2 * s) * x[0];
  const double df = 2 * s * x[0] + (1 - 2 * s);
  return {-kPi * a * std::sin(kPi * f) * std::cos(kPi * x[1]),
          kPi * a * std::cos(kPi * f) * std::sin(kPi * x[1]) * df, 0};
}

// Cells that turn in all three directions on the unit cube.
inline Vec3 Cells3D(const Vec3& x, int slot) {
  const double s = 1 + 0.1 * slot;
  return {s * std::sin(kPi * x[0]) * std::cos(kPi * x[1]),
          -s * std::cos(kPi * x[0]) * std::sin(kPi * x[1]) + 0.1 * std::sin(kPi * x[2]),
          0.1 * std::sin(kPi * x[0]) * std::sin(kPi * x[1])};
}

// A lattice of seeds in sweep order (x fastest) at the cell centres of
// [lo, hi].
inline std::vector<LagrangianPoint> Lattice(int nx, int ny, int nz, const Vec3& lo,
                                            const Vec3& hi) {
  std::vector<LagrangianPoint> seeds;
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const double at[3] = {(i + 0.5) / nx, (j + 0.5) / ny, (k + 0.5) / nz};
        LagrangianPoint pt{};
        for (int c = 0; c < 3; ++c) pt.X[c] = lo[c] + (hi[c] - lo[c]) * at[c];
        pt.Element_Index = -1;
        seeds.push_back(pt);
      }
  return seeds;
}

}  // namespace bench_flows
