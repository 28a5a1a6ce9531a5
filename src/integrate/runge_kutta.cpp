// runge_kutta.cpp: the massless integrators, explicit Euler, classical
// fourth-order Runge-Kutta and adaptive Runge-Kutta-Fehlberg 4(5). They share
// one frame: steps carry the sign of t2 - t1, the last step lands on t2, a
// step that ends outside the domain is undone and recorded as the exit, and V
// follows the point only while extrapolation needs it.
#include <algorithm>
#include <cmath>

#include "control/control.h"
#include "integrate/integrate.h"
#include "velocity/velocity.h"

namespace {

inline double WithSign(double magnitude, double d) {
  return d >= 0 ? magnitude : -magnitude;
}

// A step that would pass t2 is cut to land on it; it stays cut.
inline double Landing(double t, double h, double t1, double t2, double d) {
  if ((t + h - t1) * (t + h - t2) > 0) return WithSign(std::fabs(t2 - t), d);
  return h;
}

inline void Copy3(double* to, const double* from) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

// The step from t0 ended outside: the point stays at the last position found
// inside, and the exit is dated at the start of the step. The saved start is
// restored rather than the increment subtracted, so X and the time are exact.
inline double ExitStep(LagrangianPoint& pt, const double x0[3], double t0) {
  pt.LeftDomain = 1;
  pt.LeftDomainTime = t0;
  Copy3(pt.X, x0);
  return t0;
}

// An evaluation on the point itself found it outside the grid's cells: the
// point stays where it was evaluated.
inline double ExitAtEvaluation(LagrangianPoint& pt, double t) {
  pt.LeftDomainTime = t;
  return t;
}

// V follows the point for the straight line it takes once it has left. An
// evaluation that finds the point outside the grid's cells answers 0, which
// would stop that line dead, so V then keeps the last velocity found inside.
inline bool KeepVelocity(LagrangianPoint& pt, double t) {
  double v[3];
  GetVelocity(t, pt, v);
  if (pt.LeftDomain) return false;
  Copy3(pt.V, v);
  return true;
}

void CheckEntry(const LagrangianPoint& pt, const char* leftMessage) {
  if (pt.LeftDomain) FatalError("%s", leftMessage);
  CheckElementIndex(pt, "point");
}

// Each stage keeps its own record for the whole call, so its element walk
// starts where the same stage stood one step earlier.
template <int N>
inline void StartStages(LagrangianPoint (&stage)[N], const LagrangianPoint& pt) {
  for (LagrangianPoint& s : stage) {
    s = pt;
    s.LeftDomain = 0;
  }
}

template <int N>
inline bool AnyStageLeft(const LagrangianPoint (&stage)[N]) {
  for (const LagrangianPoint& s : stage)
    if (s.LeftDomain) return true;
  return false;
}

// Fehlberg's 4(5) pair.
constexpr double kC[6] = {0.0, 1.0 / 4, 3.0 / 8, 12.0 / 13, 1.0, 1.0 / 2};
constexpr double kA[6][5] = {
    {0, 0, 0, 0, 0},
    {1.0 / 4, 0, 0, 0, 0},
    {3.0 / 32, 9.0 / 32, 0, 0, 0},
    {1932.0 / 2197, -7200.0 / 2197, 7296.0 / 2197, 0, 0},
    {439.0 / 216, -8.0, 3680.0 / 513, -845.0 / 4104, 0},
    {-8.0 / 27, 2.0, -3544.0 / 2565, 1859.0 / 4104, -11.0 / 40},
};
constexpr double kB4[6] = {25.0 / 216, 0.0, 1408.0 / 2565, 2197.0 / 4104, -1.0 / 5, 0.0};
constexpr double kB5[6] = {16.0 / 135, 0.0, 6656.0 / 12825, 28561.0 / 56430, -9.0 / 50, 2.0 / 55};

}  // namespace

double Integrate_Euler(LagrangianPoint& pt, double t1, double t2) {
  CheckEntry(pt, "Attempting to integrate point that already left domain.");
  const double d = t2 - t1;
  double h = WithSign(std::fabs(Int_TimeStep), d);
  if (!((t1 - t2) * d < 0)) return t2;
  StopIfNotFinite(__func__, pt.X, t1);

  double t = t1;
  do {
    h = Landing(t, h, t1, t2, d);
    StopIfStepTooSmall(__func__, t, h);
    double k[3];
    GetVelocity(t, pt, k);
    if (pt.LeftDomain) return ExitAtEvaluation(pt, t);
    double x0[3];
    Copy3(x0, pt.X);
    for (int c = 0; c < 3; ++c) pt.X[c] = x0[c] + h * k[c];
    const double t0 = t;
    t += h;
    StopIfNotFinite(__func__, pt.X, t);
    if (LeftDomainAfterStep(pt)) return ExitStep(pt, x0, t0);
    if (Int_Extrapolate && !KeepVelocity(pt, t)) return ExitAtEvaluation(pt, t);
  } while ((t - t2) * d < 0);
  return t2;
}

double Integrate_RK4(LagrangianPoint& pt, double t1, double t2) {
  CheckEntry(pt, "Attempting to integrate point that already left domain");
  const double d = t2 - t1;
  double h = WithSign(std::fabs(Int_TimeStep), d);
  if (!((t1 - t2) * d < 0)) return t2;
  StopIfNotFinite(__func__, pt.X, t1);

  LagrangianPoint stage[4];
  StartStages(stage, pt);
  double t = t1;
  do {
    h = Landing(t, h, t1, t2, d);
    StopIfStepTooSmall(__func__, t, h);
    const double half = h / 2;
    double x0[3], k1[3], k2[3], k3[3], k4[3];
    Copy3(x0, pt.X);

    Copy3(stage[0].X, x0);
    GetVelocity(t, stage[0], k1);
    for (int c = 0; c < 3; ++c) stage[1].X[c] = x0[c] + half * k1[c];
    StopIfNotFinite(__func__, stage[1].X, t + half);
    GetVelocity(t + half, stage[1], k2);
    for (int c = 0; c < 3; ++c) stage[2].X[c] = x0[c] + half * k2[c];
    StopIfNotFinite(__func__, stage[2].X, t + half);
    GetVelocity(t + half, stage[2], k3);
    for (int c = 0; c < 3; ++c) stage[3].X[c] = x0[c] + h * k3[c];
    StopIfNotFinite(__func__, stage[3].X, t + h);
    GetVelocity(t + h, stage[3], k4);

    for (int c = 0; c < 3; ++c) pt.X[c] = x0[c] + h * (k1[c] + 2 * k2[c] + 2 * k3[c] + k4[c]) / 6;
    const double t0 = t;
    t += h;
    StopIfNotFinite(__func__, pt.X, t);
    // The domain test runs first: on an unstructured mesh it also moves the
    // point's element.
    if (LeftDomainAfterStep(pt) || AnyStageLeft(stage)) return ExitStep(pt, x0, t0);
    if (Int_Extrapolate && !KeepVelocity(pt, t)) return ExitAtEvaluation(pt, t);
  } while ((t - t2) * d < 0);
  return t2;
}

double Integrate_RKF(LagrangianPoint& pt, double t1, double t2) {
  CheckEntry(pt, "Attempting to integrate point that already left domain");
  const double d = t2 - t1;
  // The first step tried is the largest allowed.
  double h = WithSign(std::fabs(Int_MaxTimeStep), d);
  if (!((t1 - t2) * d < 0)) return t2;
  StopIfNotFinite(__func__, pt.X, t1);

  LagrangianPoint stage[6];
  StartStages(stage, pt);
  double t = t1;
  do {
    h = Landing(t, h, t1, t2, d);
    StopIfStepTooSmall(__func__, t, h);
    double x0[3], k[6][3];
    Copy3(x0, pt.X);
    for (int i = 0; i < 6; ++i) {
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int j = 0; j < i; ++j) sum += kA[i][j] * k[j][c];
        stage[i].X[c] = x0[c] + h * sum;
      }
      StopIfNotFinite(__func__, stage[i].X, t + kC[i] * h);
      GetVelocity(t + kC[i] * h, stage[i], k[i]);
    }
    // A stage outside ends the integration before the attempt is judged:
    // nothing of it has been applied.
    if (AnyStageLeft(stage)) {
      pt.LeftDomain = 1;
      pt.LeftDomainTime = t;
      return t;
    }

    double e = 0;
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int i = 0; i < 6; ++i) sum += (kB5[i] - kB4[i]) * k[i][c];
      e = std::max(e, std::fabs(sum));
    }
    const double s = e != 0 ? std::pow(std::fabs(Int_Accuracy * h / (2 * e)), 0.25) : 0.0;

    if (e < Int_Accuracy || Int_MinTimeStep >= std::fabs(h)) {
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int i = 0; i < 6; ++i) sum += kB4[i] * k[i][c];
        pt.X[c] = x0[c] + h * sum;
      }
      const double t0 = t;
      t += h;
      StopIfNotFinite(__func__, pt.X, t);
      if (LeftDomainAfterStep(pt)) return ExitStep(pt, x0, t0);
      if (Int_Extrapolate && !KeepVelocity(pt, t)) return ExitAtEvaluation(pt, t);
      if (std::fabs(h) > Int_MinTimeStep && s > 1)
        h = WithSign(std::min(Int_MaxTimeStep, std::min(s, 4.0) * std::fabs(h)), d);
    } else if (s < 1) {
      h = WithSign(std::max(Int_MinTimeStep, std::max(s, 0.1) * std::fabs(h)), d);
    } else {
      h = WithSign(std::max(Int_MinTimeStep, std::fabs(h) / 2), d);
    }
  } while ((t - t2) * d < 0);
  return t2;
}
