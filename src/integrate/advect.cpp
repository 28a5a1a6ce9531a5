// advect.cpp: the one way a trajectory is advanced, whatever integrates it.
#include <algorithm>
#include <cmath>

#include "control/control.h"
#include "integrate/integrate.h"

void AdvectBatch(LagrangianPoint* const* points, int n, double t1, double t2) {
  if (n > kAdvectBatch) {
    for (int first = 0; first < n; first += kAdvectBatch)
      AdvectBatch(points + first, std::min(kAdvectBatch, n - first), t1, t2);
    return;
  }
  if (n > 1 && LockStepApplies(t1, t2)) {
    // The lock-step meets failures in its own order. Should one come, the
    // batch starts again from copies, one point after the other, and meets
    // the first failure in order as Advect alone does.
    LagrangianPoint start[kAdvectBatch];
    for (int b = 0; b < n; ++b) start[b] = *points[b];
    const bool capturing = fatal_detail::CaptureFailuresOnThisThread(true);
    try {
      AdvectInLockStep(points, n, t1, t2);
      fatal_detail::CaptureFailuresOnThisThread(capturing);
      return;
    } catch (const fatal_detail::WorkerFailure&) {
      fatal_detail::CaptureFailuresOnThisThread(capturing);
      for (int b = 0; b < n; ++b) *points[b] = start[b];
    }
  }
  for (int b = 0; b < n; ++b) Advect(*points[b], t1, t2);
}

void CarryOnAfterExit(LagrangianPoint& pt, double reached, double t2) {
  if (std::fabs(reached - t2) > TINY && Int_Extrapolate)
    for (int c = 0; c < 3; ++c) pt.X[c] += (t2 - reached) * pt.V[c];
}

void Advect(LagrangianPoint& pt, double t1, double t2) {
  // A 2D point moves in its plane. Its velocity from the launch is the
  // interpolation's, which reports the w a 2D frame may carry; left there, the
  // straight line after an exit would climb out of the plane.
  if (Dimensions == 2) pt.V[2] = 0;

  // A point outside the data goes on in a straight line with its last velocity.
  if (pt.LeftDomain && Int_Extrapolate) {
    for (int c = 0; c < 3; ++c) pt.X[c] += (t2 - t1) * pt.V[c];
    return;
  }

  double reached;
  if (Particle_Radius > TINY)
    reached = Integrate_Inertial(pt, t1, t2);
  else if (Int_Type == 1)
    reached = Integrate_RK4(pt, t1, t2);
  else if (Int_Type == 2)
    reached = Integrate_RKF(pt, t1, t2);
  else
    reached = Integrate_Euler(pt, t1, t2);

  // It left on the way: carry it on for the rest of the span.
  CarryOnAfterExit(pt, reached, t2);
}
