// integrate.h: advancing one point from one time to another.
#pragma once

#include <cmath>

#include "common/common.h"

// Moves a point from t1 to t2 (t2 < t1 integrates backward) with the
// integrator the settings choose; a point that left the domain goes on in a
// straight line with its last velocity when Int_Extrapolate is on.
void Advect(LagrangianPoint& pt, double t1, double t2);

// Advances points[0] .. points[n - 1] (n at most kAdvectBatch) from t1 to t2,
// each to exactly what Advect gives it, their steps interleaved so that the
// memory latencies of their velocity samples overlap. A failure is the one
// Advect on the points one after another meets first: the points before the
// failing one are advanced, and its message is raised as Advect raises it.
// A batch is a queue: SIMD lanes take its points in order, and a lane whose
// point has finished or left takes the next.
inline constexpr int kAdvectBatch = 64;
void AdvectBatch(LagrangianPoint* const* points, int n, double t1, double t2);

// The instructions that advance Euler and RK4 steps on Cartesian data in a
// batch: the scalar lock-step, 4 points to an AVX2 register or 8 to an
// AVX-512 one. Every set gives the same doubles. The best the processor has
// is chosen at start-up; TARNWELL_LANES (scalar, avx2 or avx512) asks for
// one, and a set the processor lacks, or a name not known, gets the best it
// has up to the one asked for.
enum class Lanes { kScalar, kAvx2, kAvx512 };
const char* LanesName(Lanes lanes);
bool LanesSupported(Lanes lanes);
Lanes LanesInUse();
// For tests and benchmarks, between runs on the main thread: the set taken
// from now on (one the processor lacks gets the best it has below it).
void UseLanes(Lanes lanes);

// Each returns the time reached: t2, or the time the point left the domain.
double Integrate_Euler(LagrangianPoint& pt, double t1, double t2);
double Integrate_RK4(LagrangianPoint& pt, double t1, double t2);
double Integrate_RKF(LagrangianPoint& pt, double t1, double t2);
double Integrate_Inertial(LagrangianPoint& pt, double t1, double t2);

// ---- Shared by the integrators above; not meant for other subsystems ----------------

// The end of Advect for a point that stopped at time `reached` on its way to
// t2: one that left goes on in a straight line when Int_Extrapolate is on.
void CarryOnAfterExit(LagrangianPoint& pt, double reached, double t2);

// Gathers the points of a batch that still move into moving (m of them); the
// others, which left before, take their straight line or stop the run, as
// Advect has them. A 2D point's w is cleared. False, with that point in
// moving[m] (not counted), at the first one whose position is not a number:
// what that means is the caller's.
bool GatherMoving(LagrangianPoint* const* points, int n, double t1, double t2,
                  LagrangianPoint** moving, int& m);

// Whether AdvectInLockStep takes a batch from t1 to t2 under the settings and
// data in memory: massless points with Euler or RK4 on a Cartesian grid.
bool LockStepApplies(double t1, double t2);
inline constexpr int kLockStepBatch = 8;
// Advances distinct points[0] .. points[n - 1] (n at most kLockStepBatch) as
// Advect does, in lock-step. A failure raises as FatalError for whichever
// point meets one first in the lock-step, which need not be the first in
// order; the points are then part-way.
void AdvectInLockStep(LagrangianPoint* const* points, int n, double t1, double t2);
// The same in SIMD lanes, for any n up to kAdvectBatch, on points that have
// not left and start at finite positions. False when a point meets a failure
// (a position that is not a number, a step too small, a time beyond the
// frames): the points are then part-way, and nothing has been raised.
// The bytes of the two frames below which the lanes trust the last-level
// cache to keep them: half of it, the rest being the points' own and the
// next frame's, which is read meanwhile.
double FramesKeptInCache();
bool AdvectInLanesAvx2(LagrangianPoint* const* points, int n, double t1, double t2);
bool AdvectInLanesAvx512(LagrangianPoint* const* points, int n, double t1, double t2);

// Stops the run for a point whose Element_Index cannot be walked from. The
// word is "point" or "particle", as the integrator calls what it moves.
void CheckElementIndex(const LagrangianPoint& pt, const char* word);

[[noreturn]] void StepTooSmall(const char* routine, double t, double h);
[[noreturn]] void PositionNotFinite(const char* routine, double t);

// A step too small to change the time would repeat for ever.
inline void StopIfStepTooSmall(const char* routine, double t, double h) {
  if (t + h == t) StepTooSmall(routine, t, h);
}

// A position that is not a number must never reach the cell index arithmetic
// of the interpolation, where it would be undefined; t is the time it belongs to.
inline void StopIfNotFinite(const char* routine, const double x[3], double t) {
  if (!(std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2])))
    PositionNotFinite(routine, t);
}
