// runge_kutta.cpp: the massless integrators, explicit Euler, classical
// fourth-order Runge-Kutta and adaptive Runge-Kutta-Fehlberg 4(5). They share
// one frame: steps carry the sign of t2 - t1, the last step lands on t2, a
// step that ends outside the domain is undone and recorded as the exit, and V
// follows the point only while extrapolation needs it.
//
// Each integration is one chain of dependent evaluations, so its speed is the
// latency of a stage. The step loops are therefore written once over a
// sampler, the velocity data of one kind (Cartesian or unstructured, 2D or 3D)
// as one integration sees them, chosen once per call; it evaluates through a
// view taken at the start, so that the interpolation arithmetic is inlined
// into the loop and nothing is reloaded or copied per stage. The doubles are
// those GetVelocity gives, stage by stage.
#include <algorithm>
#include <cmath>

#include "control/control.h"
#include "integrate/integrate.h"
#include "velocity/sampling.h"
#include "velocity/velocity.h"

namespace {

inline double WithSign(double magnitude, double d) {
  return d >= 0 ? magnitude : -magnitude;
}

// A step that would pass t2 is cut to land on it; it stays cut.
inline double StepCutAtEnd(double t, double h, double t1, double t2, double d) {
  if ((t + h - t1) * (t + h - t2) > 0) return WithSign(std::fabs(t2 - t), d);
  return h;
}

inline void Copy3(double* to, const double* from) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

// The step of length h that brought the point to t ended outside: the point
// is moved back by the increment just applied, to the last position found
// inside, and the exit is dated at the start of the step, t - h. Undoing the
// increment, rather than restoring a saved start, gives the same doubles as
// every other implementation of this rule.
inline double ExitStep(LagrangianPoint& pt, const double inc[3], double t, double h) {
  pt.LeftDomain = 1;
  pt.LeftDomainTime = t - h;
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) pt.X[c] -= inc[c];
  return t - h;
}

// An evaluation on the point itself found it outside the grid's cells: the
// point stays where it was evaluated.
inline double ExitAtEvaluation(LagrangianPoint& pt, double t) {
  pt.LeftDomainTime = t;
  return t;
}

void CheckEntry(const LagrangianPoint& pt, const char* leftMessage) {
  if (pt.LeftDomain) FatalError("%s", leftMessage);
  CheckElementIndex(pt, "point");
}

// ---- The velocity data as one integration sees them ---------------------------------------------
//
// A sampler is the velocity data of one kind as one integration sees them.
// It evaluates the stages (Stage: stage record i at time t and position x,
// its LeftDomain kept as a flag that stays set), the point itself (AtPoint,
// which marks the point when it finds it outside), and the domain test after
// a step. kPointSampleIsFirstStage says that an evaluation depends on t and x
// alone, so that one on the point can stand for the next step's first stage
// at the same time and place.

// Cartesian data: a stage record carries nothing but its LeftDomain flag.
// A Guess is the cell a stage is expected in, from where the point was
// heading one stage earlier: only a head start for the arithmetic, the
// position itself decides.
//
// A 2D grid still holds a w column (a plane cut from a 3D solution carries
// one), and the interpolation reports it; but a 2D point lives in its plane,
// so the motion takes w = 0, as the 2D mesh's interpolation gives it. Every
// velocity the steps see comes through Stage or AtPoint, which drop it there:
// the stage sums, the error estimate and V then see the 0 the plane has, and
// z never moves. The interpolation's own w is a dead value once overwritten,
// so the compiler leaves it out of the inlined arithmetic.
template <int D>
class CartesianSampler {
 public:
  static constexpr bool kPointSampleIsFirstStage = true;
  using Guess = sampling::CellGuess;

  explicit CartesianSampler(const LagrangianPoint&)
      : g_(sampling::ViewCartesian()), bounds_(sampling::ViewBounds()) {
    for (int c = 0; c < 3; ++c)
      boundsFinite_ = boundsFinite_ && std::isfinite(bounds_.lo[c]) && std::isfinite(bounds_.hi[c]);
  }

  [[gnu::always_inline]] Guess GuessAt(const double* p) const {
    return sampling::GuessCell<D>(g_, p);
  }

  [[gnu::always_inline]] void Stage(int, double t, const double* x, const Guess& guess, double* k) {
    if (!sampling::SampleCartesianGuessed<D>(g_, t, x, guess, k)) stageLeft_ = true;
    InPlane(k);
  }
  // A position inside its guessed cell is finite along the grid's axes; z of
  // a 2D point never leaves the start value the entry tested. Any other
  // position goes through the test.
  [[gnu::always_inline]] void CheckedStage(const char* routine, int i, double t, const double* x,
                                           const Guess& guess, double* k) {
    if (!sampling::HeldByGuess<D>(g_, x, guess)) StopIfNotFinite(routine, x, t);
    Stage(i, t, x, guess, k);
  }
  bool AnyStageLeft() const { return stageLeft_; }

  [[gnu::always_inline]] bool AtPoint(double t, LagrangianPoint& pt, const Guess& guess,
                                      double* v) const {
    if (sampling::SampleCartesianGuessed<D>(g_, t, pt.X, guess, v)) {
      InPlane(v);
      return true;
    }
    pt.LeftDomain = 1;
    return false;
  }

  // A position inside finite bounds is finite; any other goes through the test.
  [[gnu::always_inline]] bool LeftAfterStep(const char* routine, const LagrangianPoint& pt,
                                            double t) const {
    const bool outside = sampling::OutsideBounds(bounds_, pt.X);
    if (outside || !boundsFinite_) StopIfNotFinite(routine, pt.X, t);
    return outside;
  }

  // The cells a point moving at k from x reaches after time tau, asked for
  // before the stages that need them.
  [[gnu::always_inline]] void PrefetchAlongPath(const double* x, const double* k,
                                                double tau) const {
    double p[3];
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) p[c] = x[c] + tau * k[c];
    sampling::PrefetchCell<D>(g_, p);
  }

 private:
  [[gnu::always_inline]] static void InPlane(double* k) {
    if constexpr (D == 2) k[2] = 0;
  }

  const sampling::CartesianView g_;
  const sampling::Bounds bounds_;
  bool boundsFinite_ = true;
  bool stageLeft_ = false;
};

// Unstructured data: each stage record keeps its own element for the whole
// call, so its walk starts where the same stage stood one step earlier.
template <int D>
class MeshSampler {
 public:
  static constexpr bool kPointSampleIsFirstStage = false;
  // Each record's element is its own guess.
  struct Guess {};

  explicit MeshSampler(const LagrangianPoint& pt) : u_(sampling::ViewUnstructured()) {
    for (int& e : element_) e = pt.Element_Index;
  }

  [[gnu::always_inline]] Guess GuessAt(const double*) const { return {}; }

  [[gnu::always_inline]] void Stage(int i, double t, const double* x, const Guess&, double* k) {
    if (!sampling::SampleUnstructured<D>(u_, t, x, element_[i], k)) stageLeft_ = true;
  }
  [[gnu::always_inline]] void CheckedStage(const char* routine, int i, double t, const double* x,
                                           const Guess& guess, double* k) {
    StopIfNotFinite(routine, x, t);
    Stage(i, t, x, guess, k);
  }
  bool AnyStageLeft() const { return stageLeft_; }

  [[gnu::always_inline]] bool AtPoint(double t, LagrangianPoint& pt, const Guess&,
                                      double* v) const {
    if (sampling::SampleUnstructured<D>(u_, t, pt.X, pt.Element_Index, v)) return true;
    pt.LeftDomain = 1;
    return false;
  }

  // The walk from the point's last element also brings Element_Index up to date.
  [[gnu::always_inline]] bool LeftAfterStep(const char* routine, LagrangianPoint& pt,
                                            double t) const {
    StopIfNotFinite(routine, pt.X, t);
    double w[4];
    pt.Element_Index = element_walk::Walk<D, element_walk::Walker::LocalSearch>(
        u_.mesh, pt.X, pt.Element_Index, w);
    return pt.Element_Index == -1;
  }

  [[gnu::always_inline]] void PrefetchAlongPath(const double*, const double*, double) const {}

 private:
  const sampling::UnstructuredView u_;
  int element_[6];
  bool stageLeft_ = false;
};

// Runs an integration with the sampler of the data in memory.
template <class Run>
double WithSamplerOfTheData(const LagrangianPoint& pt, Run run) {
  if (Data_MeshType == 0) {
    if (Dimensions == 3) {
      CartesianSampler<3> sampler(pt);
      return run(sampler);
    }
    CartesianSampler<2> sampler(pt);
    return run(sampler);
  }
  if (Dimensions == 3) {
    MeshSampler<3> sampler(pt);
    return run(sampler);
  }
  MeshSampler<2> sampler(pt);
  return run(sampler);
}

// V follows the point for the straight line it takes once it has left. An
// evaluation that finds the point outside the grid's cells answers 0, which
// would stop that line dead, so V then keeps the last velocity found inside.
template <class Sampler>
inline bool KeepVelocity(Sampler& sampler, LagrangianPoint& pt, double t,
                         const typename Sampler::Guess& guess, double* v) {
  if (!sampler.AtPoint(t, pt, guess, v)) return false;
  Copy3(pt.V, v);
  return true;
}

// ---- Euler --------------------------------------------------------------------------------------

template <class Sampler>
double EulerSteps(Sampler& sampler, LagrangianPoint& pt, double t1, double t2, double h) {
  const double d = t2 - t1;
  double t = t1;
  // A velocity already found at (t, X) by the evaluation for V.
  bool firstStageKnown = false;
  double k[3] = {0, 0, 0};
  typename Sampler::Guess guess = sampler.GuessAt(pt.X);
  do {
    h = StepCutAtEnd(t, h, t1, t2, d);
    StopIfStepTooSmall("Integrate_Euler", t, h);
    // The next position, as far as the last velocity tells.
    double p[3];
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) p[c] = pt.X[c] + h * k[c];
    const typename Sampler::Guess next = sampler.GuessAt(p);
    if (!firstStageKnown && !sampler.AtPoint(t, pt, guess, k)) return ExitAtEvaluation(pt, t);
    firstStageKnown = false;
    guess = next;
    sampler.PrefetchAlongPath(pt.X, k, 6 * h);
    double inc[3];
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) {
      inc[c] = h * k[c];
      pt.X[c] += inc[c];
    }
    t += h;
    if (sampler.LeftAfterStep("Integrate_Euler", pt, t)) return ExitStep(pt, inc, t, h);
    if (Int_Extrapolate) {
      if (!KeepVelocity(sampler, pt, t, guess, k)) return ExitAtEvaluation(pt, t);
      firstStageKnown = Sampler::kPointSampleIsFirstStage;
    }
  } while ((t - t2) * d < 0);
  return t2;
}

// ---- Classical Runge-Kutta ----------------------------------------------------------------------

template <class Sampler>
double RK4Steps(Sampler& sampler, LagrangianPoint& pt, double t1, double t2, double h) {
  using Guess = typename Sampler::Guess;
  const double d = t2 - t1;
  double t = t1;
  bool firstStageKnown = false;  // k1 already found by the evaluation for V
  double k1[3], k4[3] = {0, 0, 0};
  // Each stage's cell is guessed from where the point was heading one stage
  // before: the second stage from the last velocity of the step before.
  Guess guess1 = sampler.GuessAt(pt.X);
  do {
    h = StepCutAtEnd(t, h, t1, t2, d);
    StopIfStepTooSmall("Integrate_RK4", t, h);
    const double half = h / 2;
    double x0[3], x[3], p[3], k2[3], k3[3];
    Copy3(x0, pt.X);

#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) p[c] = x0[c] + half * k4[c];
    const Guess guess2 = sampler.GuessAt(p);
    if (!firstStageKnown) sampler.Stage(0, t, x0, guess1, k1);
    firstStageKnown = false;
    sampler.PrefetchAlongPath(x0, k1, 2 * h);
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) x[c] = x0[c] + half * k1[c];
    const Guess guess3 = sampler.GuessAt(x);
    sampler.CheckedStage("Integrate_RK4", 1, t + half, x, guess2, k2);
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) p[c] = x0[c] + h * k2[c];
    const Guess guess4 = sampler.GuessAt(p);
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) x[c] = x0[c] + half * k2[c];
    sampler.CheckedStage("Integrate_RK4", 2, t + half, x, guess3, k3);
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) x[c] = x0[c] + h * k3[c];
    guess1 = sampler.GuessAt(x);
    sampler.CheckedStage("Integrate_RK4", 3, t + h, x, guess4, k4);

    double inc[3];
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) {
      inc[c] = h * (k1[c] + 2 * k2[c] + 2 * k3[c] + k4[c]) / 6;
      pt.X[c] = x0[c] + inc[c];
    }
    t += h;
    // The domain test runs first: on an unstructured mesh it also moves the
    // point's element.
    if (sampler.LeftAfterStep("Integrate_RK4", pt, t) || sampler.AnyStageLeft())
      return ExitStep(pt, inc, t, h);
    if (Int_Extrapolate) {
      if (!KeepVelocity(sampler, pt, t, guess1, k1)) return ExitAtEvaluation(pt, t);
      firstStageKnown = Sampler::kPointSampleIsFirstStage;
    }
  } while ((t - t2) * d < 0);
  return t2;
}

// ---- Runge-Kutta-Fehlberg -----------------------------------------------------------------------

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

template <class Sampler>
double RKFSteps(Sampler& sampler, LagrangianPoint& pt, double t1, double t2, double h) {
  const double d = t2 - t1;
  double t = t1;
  // A rejected attempt is retried from the same time and place, whose first
  // stage is then the same evaluation again, on every kind of data: its
  // record already stands in the element holding the point.
  bool retry = false;
  double k[6][3] = {};
  typename Sampler::Guess guess[6] = {};
  do {
    h = StepCutAtEnd(t, h, t1, t2, d);
    StopIfStepTooSmall("Integrate_RKF", t, h);
    double x0[3];
    Copy3(x0, pt.X);
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
      if (i == 0 && retry) continue;
      double x[3];
#pragma GCC unroll 6
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
#pragma GCC unroll 6
        for (int j = 0; j < i; ++j) sum += kA[i][j] * k[j][c];
        x[c] = x0[c] + h * sum;
      }
      // Later stages' cells are guessed from the first stage's velocity.
      sampler.CheckedStage("Integrate_RKF", i, t + kC[i] * h, x,
                           i == 0 ? sampler.GuessAt(x) : guess[i], k[i]);
      if (i == 0) {
        sampler.PrefetchAlongPath(x0, k[0], h);
#pragma GCC unroll 6
        for (int j = 1; j < 6; ++j) {
          double p[3];
#pragma GCC unroll 6
          for (int c = 0; c < 3; ++c) p[c] = x0[c] + kC[j] * h * k[0][c];
          guess[j] = sampler.GuessAt(p);
        }
      }
    }
    retry = false;
    // A stage outside ends the integration before the attempt is judged:
    // nothing of it has been applied.
    if (sampler.AnyStageLeft()) {
      pt.LeftDomain = 1;
      pt.LeftDomainTime = t;
      return t;
    }

    double e = 0;
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
#pragma GCC unroll 6
      for (int i = 0; i < 6; ++i) sum += (kB5[i] - kB4[i]) * k[i][c];
      e = std::max(e, std::fabs(sum));
    }
    const double s = e != 0 ? std::pow(std::fabs(Int_Accuracy * h / (2 * e)), 0.25) : 0.0;

    if (e < Int_Accuracy || Int_MinTimeStep >= std::fabs(h)) {
      double inc[3];
#pragma GCC unroll 6
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
#pragma GCC unroll 6
        for (int i = 0; i < 6; ++i) sum += kB4[i] * k[i][c];
        inc[c] = h * sum;
        pt.X[c] = x0[c] + inc[c];
      }
      t += h;
      if (sampler.LeftAfterStep("Integrate_RKF", pt, t)) return ExitStep(pt, inc, t, h);
      if (Int_Extrapolate) {
        double v[3];
        if (!KeepVelocity(sampler, pt, t, sampler.GuessAt(pt.X), v)) return ExitAtEvaluation(pt, t);
      }
      if (std::fabs(h) > Int_MinTimeStep && s > 1)
        h = WithSign(std::min(Int_MaxTimeStep, std::min(s, 4.0) * std::fabs(h)), d);
    } else if (s < 1) {
      h = WithSign(std::max(Int_MinTimeStep, std::max(s, 0.1) * std::fabs(h)), d);
      retry = true;
    } else {
      h = WithSign(std::max(Int_MinTimeStep, std::fabs(h) / 2), d);
      retry = true;
    }
  } while ((t - t2) * d < 0);
  return t2;
}

}  // namespace

double Integrate_Euler(LagrangianPoint& pt, double t1, double t2) {
  CheckEntry(pt, "Attempting to integrate point that already left domain.");
  const double d = t2 - t1;
  const double h = WithSign(std::fabs(Int_TimeStep), d);
  if (!((t1 - t2) * d < 0)) return t2;
  StopIfNotFinite(__func__, pt.X, t1);
  return WithSamplerOfTheData(pt,
                              [&](auto& sampler) { return EulerSteps(sampler, pt, t1, t2, h); });
}

double Integrate_RK4(LagrangianPoint& pt, double t1, double t2) {
  CheckEntry(pt, "Attempting to integrate point that already left domain");
  const double d = t2 - t1;
  const double h = WithSign(std::fabs(Int_TimeStep), d);
  if (!((t1 - t2) * d < 0)) return t2;
  StopIfNotFinite(__func__, pt.X, t1);
  return WithSamplerOfTheData(pt, [&](auto& sampler) { return RK4Steps(sampler, pt, t1, t2, h); });
}

double Integrate_RKF(LagrangianPoint& pt, double t1, double t2) {
  CheckEntry(pt, "Attempting to integrate point that already left domain");
  const double d = t2 - t1;
  // The first step tried is the largest allowed.
  const double h = WithSign(std::fabs(Int_MaxTimeStep), d);
  if (!((t1 - t2) * d < 0)) return t2;
  StopIfNotFinite(__func__, pt.X, t1);
  return WithSamplerOfTheData(pt, [&](auto& sampler) { return RKFSteps(sampler, pt, t1, t2, h); });
}
