// advect.cpp: the one way a trajectory is advanced, whatever integrates it.
#include <algorithm>
#include <cmath>

#include "control/control.h"
#include "integrate/integrate.h"

namespace {

// The lock-step on up to kLockStepBatch points; false if it met a failure,
// the points then back where they started.
bool LockStepOrRestart(LagrangianPoint* const* points, int n, double t1, double t2) {
  LagrangianPoint start[kLockStepBatch];
  for (int b = 0; b < n; ++b) start[b] = *points[b];
  try {
    AdvectInLockStep(points, n, t1, t2);
    return true;
  } catch (const fatal_detail::WorkerFailure&) {
    for (int b = 0; b < n; ++b) *points[b] = start[b];
    return false;
  }
}

// The points that still move go through the lanes.
bool ThroughLanes(Lanes lanes, LagrangianPoint* const* points, int n, double t1, double t2) {
  LagrangianPoint* moving[kAdvectBatch];
  int m = 0;
  if (!GatherMoving(points, n, t1, t2, moving, m)) return false;
  if (m == 0) return true;
  return lanes == Lanes::kAvx512 ? AdvectInLanesAvx512(moving, m, t1, t2)
                                 : AdvectInLanesAvx2(moving, m, t1, t2);
}

bool LanesOrRestart(Lanes lanes, LagrangianPoint* const* points, int n, double t1, double t2) {
  LagrangianPoint start[kAdvectBatch];
  for (int b = 0; b < n; ++b) start[b] = *points[b];
  bool done;
  try {
    done = ThroughLanes(lanes, points, n, t1, t2);
  } catch (const fatal_detail::WorkerFailure&) {
    done = false;
  }
  if (!done)
    for (int b = 0; b < n; ++b) *points[b] = start[b];
  return done;
}

}  // namespace

void AdvectBatch(LagrangianPoint* const* points, int n, double t1, double t2) {
  if (n > kAdvectBatch) {
    for (int first = 0; first < n; first += kAdvectBatch)
      AdvectBatch(points + first, std::min(kAdvectBatch, n - first), t1, t2);
    return;
  }
  if (n > 1 && LockStepApplies(t1, t2)) {
    // The lock-step and the lanes meet failures in their own order. Should
    // one come, its points start again from copies, one after the other, and
    // meet the first failure in order as Advect alone does.
    const bool capturing = fatal_detail::CaptureFailuresOnThisThread(true);
    const Lanes lanes = LanesInUse();
    int first = 0;
    if (lanes != Lanes::kScalar) {
      if (LanesOrRestart(lanes, points, n, t1, t2)) first = n;
    } else {
      for (; first < n; first += kLockStepBatch)
        if (!LockStepOrRestart(points + first, std::min(kLockStepBatch, n - first), t1, t2)) break;
    }
    fatal_detail::CaptureFailuresOnThisThread(capturing);
    for (int b = first; b < n; ++b) Advect(*points[b], t1, t2);
    return;
  }
  for (int b = 0; b < n; ++b) Advect(*points[b], t1, t2);
}

bool GatherMoving(LagrangianPoint* const* points, int n, double t1, double t2,
                  LagrangianPoint** moving, int& m) {
  m = 0;
  for (int b = 0; b < n; ++b) {
    LagrangianPoint& pt = *points[b];
    if (pt.LeftDomain) {
      Advect(pt, t1, t2);
      continue;
    }
    if (Dimensions == 2) pt.V[2] = 0;
    moving[m] = &pt;
    if (!(std::isfinite(pt.X[0]) && std::isfinite(pt.X[1]) && std::isfinite(pt.X[2]))) return false;
    ++m;
  }
  return true;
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
