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
//
// Euler and RK4 on Cartesian data also advance several points at once in
// lock-step, stage by stage, for AdvectBatch: there the latencies of the
// points' evaluations overlap. Each point runs through the same stepper, so
// its arithmetic is the same whether it moves alone or with others. This is
// the batches' scalar form; lanes_kernel.h has the same steps in SIMD lanes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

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
// false when the record finds itself outside), the point itself (AtPoint,
// which marks the point when it finds it outside), and the domain test after
// a step. kPointSampleIsFirstStage says that an evaluation depends on t and x
// alone, so that one on the point can stand for the next step's first stage
// at the same time and place.

// Cartesian data: a stage record carries nothing but its LeftDomain flag.
// For one point alone, a Guess is the cell a stage is expected in, from where
// the point was heading one stage earlier: only a head start for the
// arithmetic, the position itself decides. Points in lock-step (kLockStep)
// overlap their evaluations, so the number of operations counts there, not
// the length of their chain: each evaluation does GetVelocity's own
// arithmetic, dividing to find its cell, and a Guess is nothing.
//
// A 2D grid still holds a w column (a plane cut from a 3D solution carries
// one), and the interpolation reports it; but a 2D point lives in its plane,
// so the motion takes w = 0, as the 2D mesh's interpolation gives it. Every
// velocity the steps see comes through Stage or AtPoint, which drop it there:
// the stage sums, the error estimate and V then see the 0 the plane has, and
// z never moves. The interpolation's own w is a dead value once overwritten,
// so the compiler leaves it out of the inlined arithmetic.
struct NoGuess {};

template <int D, bool kLockStep = false>
class CartesianSampler {
 public:
  static constexpr bool kPointSampleIsFirstStage = true;
  using Guess = std::conditional_t<kLockStep, NoGuess, sampling::CellGuess>;

  explicit CartesianSampler(const LagrangianPoint&)
      : g_(sampling::ViewCartesian()), bounds_(sampling::ViewBounds()) {
    for (int c = 0; c < 3; ++c)
      boundsFinite_ = boundsFinite_ && std::isfinite(bounds_.lo[c]) && std::isfinite(bounds_.hi[c]);
  }

  [[gnu::always_inline]] Guess GuessAt(const double* p) const {
    if constexpr (kLockStep)
      return {};
    else
      return sampling::GuessCell<D>(g_, p);
  }

  [[gnu::always_inline]] bool Stage(int, double t, const double* x, const Guess& guess, double* k) {
    bool inside;
    if constexpr (kLockStep)
      inside = sampling::SampleCartesianAtWeight<D>(g_, WeightAt(t), x, k);
    else
      inside = sampling::SampleCartesianGuessed<D>(g_, t, x, guess, k);
    InPlane(k);
    return inside;
  }
  // A position inside its guessed cell, or found inside the grid's cells, is
  // finite along the grid's axes; z of a 2D point never leaves the start
  // value the entry tested. Any other position goes through the test.
  [[gnu::always_inline]] bool CheckedStage(const char* routine, int i, double t, const double* x,
                                           const Guess& guess, double* k) {
    if constexpr (kLockStep) {
      // Off the grid the sample is 0 and the time not looked at.
      const bool inside = Stage(i, t, x, guess, k);
      if (!inside) StopIfNotFinite(routine, x, t);
      return inside;
    } else {
      if (!sampling::HeldByGuess<D>(g_, x, guess)) StopIfNotFinite(routine, x, t);
      return Stage(i, t, x, guess, k);
    }
  }

  [[gnu::always_inline]] bool AtPoint(double t, LagrangianPoint& pt, const Guess& guess,
                                      double* v) {
    if (Stage(0, t, pt.X, guess, v)) return true;
    pt.LeftDomain = 1;
    return false;
  }

  // Stage for two positions at once, in lock-step: false, having written
  // nothing, unless both are strictly inside the grid's cells, and so
  // finite along its axes; the caller then takes them one by one.
  [[gnu::always_inline]] bool StagePair(double t, const sampling::Pair* x, sampling::Pair* k) {
    static_assert(kLockStep);
    if (!sampling::SampleCartesianPair<D>(g_, WeightAt(t), x, k)) return false;
    if constexpr (D == 2) k[2] = sampling::Pair{0, 0};
    return true;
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
  // Every point in lock-step samples each stage at the same time, so the
  // weight of the time last asked for (the same t bit for bit, -0 and 0 told
  // apart) serves the others.
  [[gnu::always_inline]] double WeightAt(double t) {
    const uint64_t bits = std::bit_cast<uint64_t>(t);
    if (bits != weightTime_) {
      weightTime_ = bits;
      weight_ = sampling::TimeWeight(g_.time, t);
    }
    return weight_;
  }

  [[gnu::always_inline]] static void InPlane(double* k) {
    if constexpr (D == 2) k[2] = 0;
  }

  const sampling::CartesianView g_;
  const sampling::Bounds bounds_;
  bool boundsFinite_ = true;
  uint64_t weightTime_ = std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN());
  double weight_ = 0;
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

  [[gnu::always_inline]] bool Stage(int i, double t, const double* x, const Guess&, double* k) {
    return sampling::SampleUnstructured<D>(u_, t, x, element_[i], k);
  }
  [[gnu::always_inline]] bool CheckedStage(const char* routine, int i, double t, const double* x,
                                           const Guess& guess, double* k) {
    StopIfNotFinite(routine, x, t);
    return Stage(i, t, x, guess, k);
  }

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
[[gnu::always_inline]] inline bool KeepVelocity(Sampler& sampler, LagrangianPoint& pt, double t,
                                                const typename Sampler::Guess& guess, double* v) {
  if (!sampler.AtPoint(t, pt, guess, v)) return false;
  Copy3(pt.V, v);
  return true;
}

// ---- The steps of one point ---------------------------------------------------------------------
//
// A stepper is one point's way through the steps of an integrator, cut into
// the pieces that a lock-step of several points interleaves: the stages of a
// step (Stage<0> to Stage<kStages - 1>, from time t with step h) and Settle,
// which applies the step once the time has moved to t + h. A piece that ends
// the point's integration short of t2 returns false, with the time reached.
// Steps runs one point through them alone; AdvectInLockStep runs several.

template <class Stepper, class Sampler, int... kStage>
[[gnu::always_inline]] inline bool StagesOfStep(Stepper& stepper, Sampler& sampler,
                                                LagrangianPoint& pt, double t, double h,
                                                std::integer_sequence<int, kStage...>) {
  return (stepper.template Stage<kStage>(sampler, pt, t, h) && ...);
}

template <class Stepper, class Sampler>
double Steps(Sampler& sampler, LagrangianPoint& pt, double t1, double t2, double h) {
  const double d = t2 - t1;
  double t = t1;
  Stepper stepper;
  stepper.Start(sampler, pt);
  do {
    h = StepCutAtEnd(t, h, t1, t2, d);
    StopIfStepTooSmall(Stepper::kRoutine, t, h);
    if (!StagesOfStep(stepper, sampler, pt, t, h,
                      std::make_integer_sequence<int, Stepper::kStages>{}))
      return stepper.reached;
    t += h;
    if (!stepper.Settle(sampler, pt, t, h)) return stepper.reached;
  } while ((t - t2) * d < 0);
  return t2;
}

// ---- Euler --------------------------------------------------------------------------------------

template <class Sampler>
struct EulerStepper {
  using Guess = typename Sampler::Guess;
  static constexpr int kStages = 1;
  static constexpr bool kStagesStop = true;  // the evaluation on the point may find it outside
  static constexpr const char* kRoutine = "Integrate_Euler";
  // One evaluation makes an Euler step, so the lines are asked for six steps
  // ahead: three come too late for a miss in the last-level cache, twelve
  // land too far off the path (measured on a point alone; points in lock-step
  // do as well with six as with any shorter reach).
  static constexpr double kStepsAhead = 6;

  // A velocity already found at (t, X) by the evaluation for V.
  bool firstStageKnown;
  double k[3];
  double inc[3];
  Guess guess;
  double reached;

  [[gnu::always_inline]] void Start(const Sampler& sampler, const LagrangianPoint& pt) {
    firstStageKnown = false;
    k[0] = k[1] = k[2] = 0;
    guess = sampler.GuessAt(pt.X);
  }

  template <int>
  [[gnu::always_inline]] bool Stage(Sampler& sampler, LagrangianPoint& pt, double t, double h) {
    // The next position, as far as the last velocity tells.
    double p[3];
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) p[c] = pt.X[c] + h * k[c];
    const Guess next = sampler.GuessAt(p);
    if (!firstStageKnown && !sampler.AtPoint(t, pt, guess, k)) {
      reached = ExitAtEvaluation(pt, t);
      return false;
    }
    firstStageKnown = false;
    guess = next;
    sampler.PrefetchAlongPath(pt.X, k, kStepsAhead * h);
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) {
      inc[c] = h * k[c];
      pt.X[c] += inc[c];
    }
    return true;
  }

  [[gnu::always_inline]] bool Settle(Sampler& sampler, LagrangianPoint& pt, double t, double h) {
    if (sampler.LeftAfterStep(kRoutine, pt, t)) {
      reached = ExitStep(pt, inc, t, h);
      return false;
    }
    if (Int_Extrapolate) {
      if (!KeepVelocity(sampler, pt, t, guess, k)) {
        reached = ExitAtEvaluation(pt, t);
        return false;
      }
      firstStageKnown = Sampler::kPointSampleIsFirstStage;
    }
    return true;
  }
};

// ---- Classical Runge-Kutta ----------------------------------------------------------------------

template <class Sampler>
struct RK4Stepper {
  using Guess = typename Sampler::Guess;
  static constexpr int kStages = 4;
  static constexpr bool kStagesStop = false;
  static constexpr const char* kRoutine = "Integrate_RK4";
  // Four dependent evaluations make a step, and the lines are asked for two
  // steps ahead: one comes too late for a miss in the last-level cache (a
  // third slower, measured), and four gain nothing for a point alone and
  // lose in lock-step.
  static constexpr double kStepsAhead = 2;

  bool firstStageKnown;  // k1 already found by the evaluation for V
  bool stageLeft;        // a stage record of this step found itself outside
  double half;
  double x0[3], x[3], k1[3], k2[3], k3[3], k4[3];
  // Each stage's cell is guessed from where the point was heading one stage
  // before: the second stage from the last velocity of the step before.
  Guess guess1, guess2, guess3, guess4;
  double reached;

  [[gnu::always_inline]] void Start(const Sampler& sampler, const LagrangianPoint& pt) {
    firstStageKnown = false;
    stageLeft = false;
    k4[0] = k4[1] = k4[2] = 0;
    guess1 = sampler.GuessAt(pt.X);
  }

  template <int kStage>
  [[gnu::always_inline]] bool Stage(Sampler& sampler, const LagrangianPoint& pt, double t,
                                    double h) {
    double p[3];
    if constexpr (kStage == 0) {
      half = h / 2;
      Copy3(x0, pt.X);
#pragma GCC unroll 6
      for (int c = 0; c < 3; ++c) p[c] = x0[c] + half * k4[c];
      guess2 = sampler.GuessAt(p);
      if (!firstStageKnown && !sampler.Stage(0, t, x0, guess1, k1)) stageLeft = true;
      firstStageKnown = false;
      sampler.PrefetchAlongPath(x0, k1, kStepsAhead * h);
#pragma GCC unroll 6
      for (int c = 0; c < 3; ++c) x[c] = x0[c] + half * k1[c];
      guess3 = sampler.GuessAt(x);
    } else if constexpr (kStage == 1) {
      if (!sampler.CheckedStage(kRoutine, 1, t + half, x, guess2, k2)) stageLeft = true;
#pragma GCC unroll 6
      for (int c = 0; c < 3; ++c) p[c] = x0[c] + h * k2[c];
      guess4 = sampler.GuessAt(p);
#pragma GCC unroll 6
      for (int c = 0; c < 3; ++c) x[c] = x0[c] + half * k2[c];
    } else if constexpr (kStage == 2) {
      if (!sampler.CheckedStage(kRoutine, 2, t + half, x, guess3, k3)) stageLeft = true;
#pragma GCC unroll 6
      for (int c = 0; c < 3; ++c) x[c] = x0[c] + h * k3[c];
      guess1 = sampler.GuessAt(x);
    } else {
      if (!sampler.CheckedStage(kRoutine, 3, t + h, x, guess4, k4)) stageLeft = true;
    }
    return true;
  }

  [[gnu::always_inline]] bool Settle(Sampler& sampler, LagrangianPoint& pt, double t, double h) {
    double inc[3];
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c) {
      inc[c] = h * (k1[c] + 2 * k2[c] + 2 * k3[c] + k4[c]) / 6;
      pt.X[c] = x0[c] + inc[c];
    }
    // The domain test runs first: on an unstructured mesh it also moves the
    // point's element.
    if (sampler.LeftAfterStep(kRoutine, pt, t) || stageLeft) {
      reached = ExitStep(pt, inc, t, h);
      return false;
    }
    if (Int_Extrapolate) {
      if (!KeepVelocity(sampler, pt, t, guess1, k1)) {
        reached = ExitAtEvaluation(pt, t);
        return false;
      }
      firstStageKnown = Sampler::kPointSampleIsFirstStage;
    }
    return true;
  }
};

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
  bool stageLeft = false;  // a stage record found itself outside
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
      if (!sampler.CheckedStage("Integrate_RKF", i, t + kC[i] * h, x,
                                i == 0 ? sampler.GuessAt(x) : guess[i], k[i]))
        stageLeft = true;
      if (i == 0) {
        // Six dependent evaluations make a step, time enough for a miss in
        // the last-level cache: one step ahead, the length the next attempt
        // starts from (two measured no better).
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
    if (stageLeft) {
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

// ---- Several points in lock-step ----------------------------------------------------------------
//
// One point's steps are one chain of dependent evaluations, and each waits on
// memory. Several points run through their steps together, each piece of a
// step taken for every one of them before the next piece, give the processor
// independent evaluations to overlap. RK4 takes them two by two, the two
// lanes of one register (sampling::Pair), and an odd one out alone through
// its own stepper; Euler takes each alone. Every point does exactly the
// arithmetic it does alone: the pieces below are the steppers', operation
// for operation, and a sample that either position of a pair cannot take
// with the other (off the grid, on its last node) is taken for each alone by
// the stepper's own calls. The points share the times and step lengths,
// which depend on t1, t2 and the step alone. A point that stops short of t2
// leaves the lock-step and is finished there as Advect finishes it.

using sampling::Pair;

[[gnu::always_inline]] inline void Join(Pair* to, const double* a, const double* b) {
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) to[c] = Pair{a[c], b[c]};
}

[[gnu::always_inline]] inline void Split(const Pair* from, double* a, double* b) {
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    a[c] = from[c][0];
    b[c] = from[c][1];
  }
}

// The end of Settle for the points of a pair that go on (goes[lane]):
// KeepVelocity into the record k of each (ka, kb), both at once when both go
// on; one that finds itself outside stops there.
template <class Sampler, class Stepper>
[[gnu::always_inline]] inline void KeepVelocities(Sampler& sampler, Stepper& a, Stepper& b,
                                                  LagrangianPoint& pa, LagrangianPoint& pb,
                                                  double t, double* ka, double* kb, bool* goes) {
  if (!Int_Extrapolate) return;
  Pair x[3], v[3];
  Join(x, pa.X, pb.X);
  if (goes[0] && goes[1] && sampler.StagePair(t, x, v)) {
    Split(v, ka, kb);
    Copy3(pa.V, ka);
    Copy3(pb.V, kb);
    a.firstStageKnown = b.firstStageKnown = Sampler::kPointSampleIsFirstStage;
    return;
  }
  Stepper* steppers[2] = {&a, &b};
  LagrangianPoint* points[2] = {&pa, &pb};
  double* records[2] = {ka, kb};
  for (int lane = 0; lane < 2; ++lane) {
    if (!goes[lane]) continue;
    if (!KeepVelocity(sampler, *points[lane], t, typename Sampler::Guess{}, records[lane])) {
      steppers[lane]->reached = ExitAtEvaluation(*points[lane], t);
      goes[lane] = false;
      continue;
    }
    steppers[lane]->firstStageKnown = Sampler::kPointSampleIsFirstStage;
  }
}

// The pieces of a stepper two points at a time when pairs gain nothing: an
// Euler step samples once, and the pairing costs what a shared sample saves.
template <class Stepper>
struct OneByOne {
  template <int kStage, class Sampler>
  [[gnu::always_inline]] static void Stage(Sampler& sampler, Stepper& a, Stepper& b,
                                           LagrangianPoint& pa, LagrangianPoint& pb, double t,
                                           double h, bool* goes) {
    const bool goesA = a.template Stage<kStage>(sampler, pa, t, h);
    const bool goesB = b.template Stage<kStage>(sampler, pb, t, h);
    if constexpr (Stepper::kStagesStop) {
      goes[0] = goesA;
      goes[1] = goesB;
    }
  }

  template <class Sampler>
  [[gnu::always_inline]] static void Settle(Sampler& sampler, Stepper& a, Stepper& b,
                                            LagrangianPoint& pa, LagrangianPoint& pb, double t,
                                            double h, bool* goes) {
    goes[0] = a.Settle(sampler, pa, t, h);
    goes[1] = b.Settle(sampler, pb, t, h);
  }
};

template <class Sampler>
struct RK4Pair {
  using Stepper = RK4Stepper<Sampler>;

  template <int kStage>
  [[gnu::always_inline]] static void Stage(Sampler& sampler, Stepper& a, Stepper& b,
                                           LagrangianPoint& pa, LagrangianPoint& pb, double t,
                                           double h, bool*) {
    constexpr const char* routine = Stepper::kRoutine;
    const typename Sampler::Guess none;
    Pair x0[3], x[3], k[3];
    if constexpr (kStage == 0) {
      a.half = b.half = h / 2;
      Copy3(a.x0, pa.X);
      Copy3(b.x0, pb.X);
      Join(x0, a.x0, b.x0);
      if (!a.firstStageKnown && !b.firstStageKnown && sampler.StagePair(t, x0, k)) {
        Split(k, a.k1, b.k1);
      } else {
        if (!a.firstStageKnown && !sampler.Stage(0, t, a.x0, none, a.k1)) a.stageLeft = true;
        if (!b.firstStageKnown && !sampler.Stage(0, t, b.x0, none, b.k1)) b.stageLeft = true;
      }
      a.firstStageKnown = b.firstStageKnown = false;
      sampler.PrefetchAlongPath(a.x0, a.k1, Stepper::kStepsAhead * h);
      sampler.PrefetchAlongPath(b.x0, b.k1, Stepper::kStepsAhead * h);
      Join(k, a.k1, b.k1);
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) x[c] = x0[c] + a.half * k[c];
      Split(x, a.x, b.x);
    } else {
      // The stage's time and the record it fills.
      const double at = kStage == 3 ? t + h : t + a.half;
      double(&ka)[3] = kStage == 1 ? a.k2 : kStage == 2 ? a.k3 : a.k4;
      double(&kb)[3] = kStage == 1 ? b.k2 : kStage == 2 ? b.k3 : b.k4;
      Join(x, a.x, b.x);
      if (sampler.StagePair(at, x, k)) {
        Split(k, ka, kb);
      } else {
        if (!sampler.CheckedStage(routine, kStage, at, a.x, none, ka)) a.stageLeft = true;
        if (!sampler.CheckedStage(routine, kStage, at, b.x, none, kb)) b.stageLeft = true;
        Join(k, ka, kb);
      }
      if constexpr (kStage < 3) {
        // The next stage's position: half a step along k2, a whole one along k3.
        const double reach = kStage == 1 ? a.half : h;
        Join(x0, a.x0, b.x0);
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) x[c] = x0[c] + reach * k[c];
        Split(x, a.x, b.x);
      }
    }
  }

  [[gnu::always_inline]] static void Settle(Sampler& sampler, Stepper& a, Stepper& b,
                                            LagrangianPoint& pa, LagrangianPoint& pb, double t,
                                            double h, bool* goes) {
    constexpr const char* routine = Stepper::kRoutine;
    Pair k1[3], k2[3], k3[3], k4[3], x0[3], inc[3], x[3];
    Join(k1, a.k1, b.k1);
    Join(k2, a.k2, b.k2);
    Join(k3, a.k3, b.k3);
    Join(k4, a.k4, b.k4);
    Join(x0, a.x0, b.x0);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      inc[c] = h * (k1[c] + 2 * k2[c] + 2 * k3[c] + k4[c]) / 6;
      x[c] = x0[c] + inc[c];
    }
    double incA[3], incB[3];
    Split(inc, incA, incB);
    Split(x, pa.X, pb.X);
    if (sampler.LeftAfterStep(routine, pa, t) || a.stageLeft) {
      a.reached = ExitStep(pa, incA, t, h);
      goes[0] = false;
    }
    if (sampler.LeftAfterStep(routine, pb, t) || b.stageLeft) {
      b.reached = ExitStep(pb, incB, t, h);
      goes[1] = false;
    }
    KeepVelocities(sampler, a, b, pa, pb, t, a.k1, b.k1, goes);
  }
};

// The points of one lock-step and their steppers. Each piece runs for all
// the points moving, in a function of its own: inlined into one loop, the
// pieces together would not keep their values in registers.
template <class Stepper, class Pairs, class Sampler>
class LockStep {
 public:
  LockStep(Sampler& sampler, LagrangianPoint* const* points, int n, double t2)
      : sampler_(sampler), points_(points), m_(n), t2_(t2) {
    for (int b = 0; b < n; ++b) {
      stepper_[b].Start(sampler, *points[b]);
      moving_[b] = b;
    }
  }

  bool AnyMoving() const { return m_ > 0; }

  template <int kStage>
  [[gnu::noinline]] void Stage(double t, double h) {
    Each<Stepper::kStagesStop>(
        [&](int a, int b, bool* goes) __attribute__((always_inline)) {
          Pairs::template Stage<kStage>(sampler_, stepper_[a], stepper_[b], *points_[a],
                                        *points_[b], t, h, goes);
        },
        [&](int b) __attribute__((always_inline)) {
          return stepper_[b].template Stage<kStage>(sampler_, *points_[b], t, h);
        });
  }

  [[gnu::noinline]] void Settle(double t, double h) {
    Each<true>(
        [&](int a, int b, bool* goes) __attribute__((always_inline)) {
          Pairs::Settle(sampler_, stepper_[a], stepper_[b], *points_[a], *points_[b], t, h, goes);
        },
        [&](int b) __attribute__((always_inline)) {
          return stepper_[b].Settle(sampler_, *points_[b], t, h);
        });
  }

 private:
  // Runs a piece on the points moving, two by two through onTwo and an odd
  // one out through onOne, and keeps those that go on, in order. A point
  // that stopped is finished as Advect finishes it.
  template <bool kCanStop, class Two, class One>
  [[gnu::always_inline]] void Each(Two onTwo, One onOne) {
    if constexpr (!kCanStop) {
      int i = 0;
      for (; i + 1 < m_; i += 2) onTwo(moving_[i], moving_[i + 1], nullptr);
      if (i < m_) onOne(moving_[i]);
      return;
    }
    bool goes[kLockStepBatch];
    bool all = true;
    int i = 0;
    for (; i + 1 < m_; i += 2) {
      bool two[2] = {true, true};
      onTwo(moving_[i], moving_[i + 1], two);
      goes[i] = two[0];
      goes[i + 1] = two[1];
      all = all && two[0] && two[1];
    }
    if (i < m_) {
      goes[i] = onOne(moving_[i]);
      all = all && goes[i];
    }
    if (all) return;
    int kept = 0;
    for (i = 0; i < m_; ++i) {
      const int b = moving_[i];
      if (goes[i])
        moving_[kept++] = b;
      else
        CarryOnAfterExit(*points_[b], stepper_[b].reached, t2_);
    }
    m_ = kept;
  }

  Sampler& sampler_;
  LagrangianPoint* const* points_;
  Stepper stepper_[kLockStepBatch];
  int moving_[kLockStepBatch];  // indices of the points moving, m_ of them
  int m_;
  const double t2_;
};

template <class Stepper, class Pairs, class Sampler>
void InLockStep(Sampler& sampler, LagrangianPoint* const* points, int n, double t1, double t2,
                double h) {
  LockStep<Stepper, Pairs, Sampler> lockStep(sampler, points, n, t2);
  const double d = t2 - t1;
  double t = t1;
  auto stages = [&]<int... kStage>(std::integer_sequence<int, kStage...>) {
    (lockStep.template Stage<kStage>(t, h), ...);
  };
  do {
    h = StepCutAtEnd(t, h, t1, t2, d);
    StopIfStepTooSmall(Stepper::kRoutine, t, h);
    stages(std::make_integer_sequence<int, Stepper::kStages>{});
    t += h;
    lockStep.Settle(t, h);
  } while (lockStep.AnyMoving() && (t - t2) * d < 0);
}

}  // namespace

bool LockStepApplies(double t1, double t2) {
  const bool massless = !(Particle_Radius > TINY);
  // Euler is what any Int_Type other than RK4 and RKF chooses.
  const bool fixedSteps = Int_Type != 2;
  // Nothing to integrate (or times that are not numbers): Advect alone.
  const bool moves = (t1 - t2) * (t2 - t1) < 0;
  return Data_MeshType == 0 && massless && fixedSteps && moves;
}

void AdvectInLockStep(LagrangianPoint* const* points, int n, double t1, double t2) {
  const bool rk4 = Int_Type == 1;
  const char* routine = rk4 ? "Integrate_RK4" : "Integrate_Euler";
  LagrangianPoint* moving[kLockStepBatch];
  int m = 0;
  if (!GatherMoving(points, n, t1, t2, moving, m)) StopIfNotFinite(routine, moving[m]->X, t1);
  if (m == 0) return;
  const double h = WithSign(std::fabs(Int_TimeStep), t2 - t1);
  auto run = [&](auto& sampler) {
    using Sampler = std::remove_reference_t<decltype(sampler)>;
    if (rk4)
      InLockStep<RK4Stepper<Sampler>, RK4Pair<Sampler>>(sampler, moving, m, t1, t2, h);
    else
      InLockStep<EulerStepper<Sampler>, OneByOne<EulerStepper<Sampler>>>(sampler, moving, m, t1, t2,
                                                                         h);
  };
  if (Dimensions == 3) {
    CartesianSampler<3, true> sampler(*moving[0]);
    run(sampler);
  } else {
    CartesianSampler<2, true> sampler(*moving[0]);
    run(sampler);
  }
}

double Integrate_Euler(LagrangianPoint& pt, double t1, double t2) {
  CheckEntry(pt, "Attempting to integrate point that already left domain.");
  const double d = t2 - t1;
  const double h = WithSign(std::fabs(Int_TimeStep), d);
  if (!((t1 - t2) * d < 0)) return t2;
  StopIfNotFinite(__func__, pt.X, t1);
  return WithSamplerOfTheData(pt, [&](auto& sampler) {
    return Steps<EulerStepper<std::remove_reference_t<decltype(sampler)>>>(sampler, pt, t1, t2, h);
  });
}

double Integrate_RK4(LagrangianPoint& pt, double t1, double t2) {
  CheckEntry(pt, "Attempting to integrate point that already left domain");
  const double d = t2 - t1;
  const double h = WithSign(std::fabs(Int_TimeStep), d);
  if (!((t1 - t2) * d < 0)) return t2;
  StopIfNotFinite(__func__, pt.X, t1);
  return WithSamplerOfTheData(pt, [&](auto& sampler) {
    return Steps<RK4Stepper<std::remove_reference_t<decltype(sampler)>>>(sampler, pt, t1, t2, h);
  });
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
