// inertial.cpp: finite-size particles, small rigid spheres that lag behind the
// flow through their inertia and sink or rise through gravity and buoyancy.
//
// The particle obeys dV/dt = RK (u - V) + 1.5 R Du/Dt + (1 - 1.5 R) g. For the
// slip w = V - u this reads dw/dt = -RK (w - J), J = (1 - 1.5 R)(g - Du/Dt)/(RK).
// Each step freezes u, Du/Dt and J at the start of the step and applies the
// exact solution of that linear equation, which stays stable however short the
// particle's response time RK^-1 is against the step.
//
// A step samples the fluid nine times. Each sample is GetVelocity's, with its
// arithmetic inline and the view of the data taken once per integration.
#include <cmath>

#include "control/control.h"
#include "integrate/integrate.h"
#include "velocity/element_walk.h"
#include "velocity/sampling.h"
#include "velocity/velocity.h"

namespace {

// Offset of the finite differences of the velocity gradient, in mesh units.
constexpr double kDelta = 0.05;

// The fluid as a particle sees it on each kind of data: At is GetVelocity
// (which marks the record outside, and on a mesh walks its element), and
// LeftAfterStep the domain test after a step: the bounds on a grid, and on a
// mesh the walk from the particle's element, which also brings
// Element_Index up to date (-1 when the walk crossed the wall).
template <int D>
class CartesianFluid {
 public:
  CartesianFluid() : g_(sampling::ViewCartesian()), bounds_(sampling::ViewBounds()) {}

  [[gnu::always_inline]] void At(double t, LagrangianPoint& pt, double u[3]) const {
    if (!sampling::SampleCartesian<D>(g_, t, pt.X, u)) pt.LeftDomain = 1;
  }
  [[gnu::always_inline]] bool LeftAfterStep(const LagrangianPoint& pt) const {
    return sampling::OutsideBounds(bounds_, pt.X);
  }

 private:
  const sampling::CartesianView g_;
  const sampling::Bounds bounds_;
};

template <int D>
class MeshFluid {
 public:
  MeshFluid() : u_(sampling::ViewUnstructured()) {}

  [[gnu::always_inline]] void At(double t, LagrangianPoint& pt, double u[3]) const {
    if (!sampling::SampleUnstructured<D>(u_, t, pt.X, pt.Element_Index, u)) pt.LeftDomain = 1;
  }
  [[gnu::always_inline]] bool LeftAfterStep(LagrangianPoint& pt) const {
    double w[4];
    pt.Element_Index = element_walk::Walk<D, element_walk::Walker::LocalSearch>(
        u_.mesh, pt.X, pt.Element_Index, w);
    return pt.Element_Index == -1;
  }

 private:
  const sampling::UnstructuredView u_;
};

// The fluid velocity as it moves a particle. A 2D frame may carry a w (a
// plane cut from a 3D solution), which the interpolation reports but which
// would lift the particle out of its plane: in the plane the fluid has w = 0,
// as the 2D mesh's interpolation gives it.
template <bool kPlanar, class Fluid>
[[gnu::always_inline]] inline void FluidVelocity(const Fluid& fluid, double t, LagrangianPoint& pt,
                                                 double u[3]) {
  fluid.At(t, pt, u);
  if constexpr (kPlanar) u[2] = 0;
}

// The fluid's velocity gradient at the particle, grad[c][d] = du_c/dx_d, from
// the six records offset by -delta and +delta along each axis. A record that
// fell outside the domain turns its direction into a one-sided difference
// against the velocity u at the particle itself.
template <bool kPlanar, class Fluid>
[[gnu::always_inline]] inline void VelocityGradient(const Fluid& fluid, double t,
                                                    const LagrangianPoint& pt, const double u[3],
                                                    double grad[3][3]) {
  for (int dir = 0; dir < 3; ++dir) {
    LagrangianPoint minus = pt, plus = pt;
    minus.X[dir] -= kDelta;
    plus.X[dir] += kDelta;
    double qm[3], qp[3];
    FluidVelocity<kPlanar>(fluid, t, minus, qm);
    FluidVelocity<kPlanar>(fluid, t, plus, qp);
    for (int c = 0; c < 3; ++c) {
      if (minus.LeftDomain && plus.LeftDomain)
        grad[c][dir] = 0;
      else if (minus.LeftDomain)
        grad[c][dir] = (qp[c] - u[c]) / kDelta;
      else if (plus.LeftDomain)
        grad[c][dir] = (u[c] - qm[c]) / kDelta;
      else
        grad[c][dir] = (qp[c] - qm[c]) / (2 * kDelta);
    }
  }
}

// Particles in a flagged wall element move with the fluid, so that the wall
// flow can carry them off the wall.
bool InWallElement(const LagrangianPoint& pt) {
  if (!Int_NormalFlow || Data_MeshType != 1) return false;
  const int e = pt.Element_Index;
  // The flags exist only in tracer runs that read them.
  if (e < 0 || static_cast<size_t>(e) >= Vel_MeshElementFlagArray.size()) return false;
  return Vel_MeshElementFlagArray[e] != 0;
}

// The steps from t1 to t2, in the plane of a 2D run (kPlanar) or in space.
template <bool kPlanar, class Fluid>
double InertialSteps(const Fluid& fluid, LagrangianPoint& pt, double t1, double t2) {
  const double rk = Particle_R * Particle_K;
  const double buoyancy = 1 - 1.5 * Particle_R;
  // A particle in the plane has no velocity across it, whatever its release
  // gave it or gravity would add across the plane.
  constexpr int kAxes = kPlanar ? 2 : 3;
  if constexpr (kPlanar) pt.V[2] = 0;
  double h = Int_TimeStep;
  double t = t1;
  while (t2 > t + TINY) {
    if (t + h > t2) h = t2 - t;
    StopIfStepTooSmall("Integrate_Inertial", t, h);

    double u[3];
    FluidVelocity<kPlanar>(fluid, t, pt, u);
    if (pt.LeftDomain) {
      pt.LeftDomainTime = t;
      return t;
    }
    if (InWallElement(pt)) {
      pt.V[0] = u[0];
      pt.V[1] = u[1];
      pt.V[2] = u[2];
    }

    // Time derivative at the particle; forward over half a step when the
    // half step back lies before the data in memory.
    double up[3], um[3], dudt[3];
    FluidVelocity<kPlanar>(fluid, t + h / 2, pt, up);
    if (Data_LoadedTMin > t - h / 2) {
      FluidVelocity<kPlanar>(fluid, t, pt, um);
      for (int c = 0; c < 3; ++c) dudt[c] = (up[c] - um[c]) / (h / 2);
    } else {
      FluidVelocity<kPlanar>(fluid, t - h / 2, pt, um);
      for (int c = 0; c < 3; ++c) dudt[c] = (up[c] - um[c]) / h;
    }

    double grad[3][3];
    VelocityGradient<kPlanar>(fluid, t, pt, u, grad);

    const double decay = std::exp(-rk * h);
    for (int c = 0; c < kAxes; ++c) {
      const double a = dudt[c] + grad[c][0] * u[0] + grad[c][1] * u[1] + grad[c][2] * u[2];
      const double j = (Gravity[c] - a) * buoyancy / rk;
      const double w = (pt.V[c] - u[c] - j) * decay + j;
      pt.V[c] = u[c] + w;
    }
    double inc[3];
    for (int c = 0; c < 3; ++c) {
      inc[c] = h * pt.V[c];
      pt.X[c] += inc[c];
    }
    t += h;
    StopIfNotFinite("Integrate_Inertial", pt.X, t);
    if (fluid.LeftAfterStep(pt)) {
      // Moved back by the increment just applied, dated at the start of the
      // step; V keeps the value of this step.
      pt.LeftDomain = 1;
      pt.LeftDomainTime = t - h;
      for (int c = 0; c < 3; ++c) pt.X[c] -= inc[c];
      return t - h;
    }
  }
  return t2;
}

}  // namespace

double Integrate_Inertial(LagrangianPoint& pt, double t1, double t2) {
  if (pt.LeftDomain) FatalError("Attempting to integrate particle that already left domain");
  CheckElementIndex(pt, "particle");
  if (!(t2 > t1 + TINY)) return t2;
  StopIfNotFinite(__func__, pt.X, t1);
  if (Data_MeshType == 0) {
    if (Dimensions == 2) return InertialSteps<true>(CartesianFluid<2>(), pt, t1, t2);
    return InertialSteps<false>(CartesianFluid<3>(), pt, t1, t2);
  }
  if (Dimensions == 2) return InertialSteps<true>(MeshFluid<2>(), pt, t1, t2);
  return InertialSteps<false>(MeshFluid<3>(), pt, t1, t2);
}
