// inertial.cpp: finite-size particles, small rigid spheres that lag behind the
// flow through their inertia and sink or rise through gravity and buoyancy.
//
// The particle obeys dV/dt = RK (u - V) + 1.5 R Du/Dt + (1 - 1.5 R) g. For the
// slip w = V - u this reads dw/dt = -RK (w - J), J = (1 - 1.5 R)(g - Du/Dt)/(RK).
// Each step freezes u, Du/Dt and J at the start of the step and applies the
// exact solution of that linear equation, which stays stable however short the
// particle's response time RK^-1 is against the step.
#include <cmath>

#include "control/control.h"
#include "integrate/integrate.h"
#include "velocity/velocity.h"

namespace {

// Offset of the finite differences of the velocity gradient, in mesh units.
constexpr double kDelta = 0.05;

// The fluid's velocity gradient at the particle, grad[c][d] = du_c/dx_d, from
// the six records offset by -delta and +delta along each axis. A record that
// fell outside the domain turns its direction into a one-sided difference
// against the velocity u at the particle itself.
void VelocityGradient(double t, const LagrangianPoint& pt, const double u[3], double grad[3][3]) {
  for (int dir = 0; dir < 3; ++dir) {
    LagrangianPoint minus = pt, plus = pt;
    minus.X[dir] -= kDelta;
    plus.X[dir] += kDelta;
    double qm[3], qp[3];
    GetVelocity(t, minus, qm);
    GetVelocity(t, plus, qp);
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

}  // namespace

double Integrate_Inertial(LagrangianPoint& pt, double t1, double t2) {
  if (pt.LeftDomain) FatalError("Attempting to integrate particle that already left domain");
  CheckElementIndex(pt, "particle");
  if (!(t2 > t1 + TINY)) return t2;
  StopIfNotFinite(__func__, pt.X, t1);

  const double rk = Particle_R * Particle_K;
  const double buoyancy = 1 - 1.5 * Particle_R;
  double h = Int_TimeStep;
  double t = t1;
  while (t2 > t + TINY) {
    if (t + h > t2) h = t2 - t;
    StopIfStepTooSmall(__func__, t, h);

    double u[3];
    GetVelocity(t, pt, u);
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
    GetVelocity(t + h / 2, pt, up);
    if (Data_LoadedTMin > t - h / 2) {
      GetVelocity(t, pt, um);
      for (int c = 0; c < 3; ++c) dudt[c] = (up[c] - um[c]) / (h / 2);
    } else {
      GetVelocity(t - h / 2, pt, um);
      for (int c = 0; c < 3; ++c) dudt[c] = (up[c] - um[c]) / h;
    }

    double grad[3][3];
    VelocityGradient(t, pt, u, grad);

    const double decay = std::exp(-rk * h);
    double inc[3];
    for (int c = 0; c < 3; ++c) {
      const double a = dudt[c] + grad[c][0] * u[0] + grad[c][1] * u[1] + grad[c][2] * u[2];
      const double j = (Gravity[c] - a) * buoyancy / rk;
      const double w = (pt.V[c] - u[c] - j) * decay + j;
      pt.V[c] = u[c] + w;
      inc[c] = h * pt.V[c];
      pt.X[c] += inc[c];
    }
    t += h;
    StopIfNotFinite(__func__, pt.X, t);
    if (LeftDomainAfterStep(pt)) {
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
