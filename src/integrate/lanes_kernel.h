// lanes_kernel.h: Euler and RK4 steps on Cartesian data in SIMD lanes, for
// the instruction set S. Included by lanes_avx2.cpp and lanes_avx512.cpp
// only, each after its own includes and inside the region that compiles for
// its instructions; everything here is a template on S, so that the two
// never share a compiled function.
//
// Every lane performs, operation for operation, the IEEE arithmetic the
// scalar steppers of runge_kutta.cpp perform for one point in lock-step (the
// samples are SampleCartesianAtWeight's, the steps Steps'), only W points at
// a time: separate multiplies and adds, never fused, each sum in its order.
// So a point's doubles do not depend on the lane, the set or its neighbours.
//
// Each lane carries its own time and step. A lane whose point has finished
// its interval, left the domain or found itself outside the cells at an
// evaluation hands the point back as the scalar path would have finished it,
// and takes the next point of the queue, which starts at t1 while the others
// are part-way. A failure of any kind (a position that is not a number, a
// step too small to change the time, a time outside the frames) ends the run
// of the lanes with false: the batch then starts again one point after the
// other, which meets the first failure in order and raises its message.
//
// The grid values of a cell are read a row at a time: the two nodes along x
// of one row are 6 consecutive doubles (u, v, w of each), loaded for each
// lane and transposed into registers, which is faster here than the
// hardware gathers of the same values.

namespace lanes_kernel {

template <class S, int D>
struct Field {
  using V = typename S::D;
  V min[3], delta[3], last[3], lastCell[3], stride[3], inverse[3];
  const double* s0;
  const double* s1;
  ptrdiff_t row[4];  // the rows of a cell: 2D {0, dy}, 3D {0, dz, dy, dy + dz}
  double tmin, span;
  V lo[3], hi[3];
  bool boundsFinite;
  // The frames would not stay in the caches: the cells of the next step are
  // asked for one step ahead. In cache, the hints only cost.
  bool prefetch;

  Field() {
    const sampling::CartesianView g = sampling::ViewCartesian();
    const sampling::Bounds b = sampling::ViewBounds();
    const double strides[3] = {3, static_cast<double>(g.dy), static_cast<double>(g.dz)};
    boundsFinite = true;
    for (int a = 0; a < 3; ++a) {
      min[a] = S::Set(g.axis[a].min);
      delta[a] = S::Set(g.axis[a].delta);
      last[a] = S::Set(g.axis[a].last);
      lastCell[a] = S::Set(g.axis[a].last - 1);
      stride[a] = S::Set(strides[a]);
      inverse[a] = S::Set(g.axis[a].inverse);
      lo[a] = S::Set(b.lo[a]);
      hi[a] = S::Set(b.hi[a]);
      boundsFinite = boundsFinite && std::isfinite(b.lo[a]) && std::isfinite(b.hi[a]);
    }
    s0 = g.s0;
    s1 = g.s1;
    row[0] = 0;
    if constexpr (D == 2) {
      row[1] = g.dy;
      row[2] = row[3] = 0;
    } else {
      row[1] = g.dz;
      row[2] = g.dy;
      row[3] = g.dy + g.dz;
    }
    tmin = g.time.tmin;
    span = g.time.span;
    const double frameBytes = 2.0 * sizeof(double) * static_cast<double>(g.dz) *
                              (D == 3 ? static_cast<double>(g.axis[2].res) : 1);
    prefetch = frameBytes > FramesKeptInCache();
  }
};

template <class S>
[[gnu::always_inline]] inline typename S::M Finite3(const typename S::D* x) {
  const typename S::D big = S::Set(std::numeric_limits<double>::max());
  return S::And(S::And(S::Le(S::Abs(x[0]), big), S::Le(S::Abs(x[1]), big)),
                S::Le(S::Abs(x[2]), big));
}

// SampleCartesianAtWeight for the lanes of `want` at positions x and time
// weights tl: returns the lanes found inside the grid's cells, with out = 0
// in every other lane, and w = 0 in 2D. A lane inside whose weight is out of
// range sets failed.
template <class S, int D>
[[gnu::always_inline]] inline typename S::M Sample(const Field<S, D>& g, typename S::D tl,
                                                   const typename S::D* x, typename S::M want,
                                                   typename S::D* out, bool& failed) {
  using V = typename S::D;
  using M = typename S::M;
  constexpr int W = S::W;
  const V zero = S::Zero(), one = S::Set(1);
  V off[3], f[3];
  M in = want;
#pragma GCC unroll 3
  for (int a = 0; a < D; ++a) {
    off[a] = S::Sub(x[a], g.min[a]);
    f[a] = S::Div(off[a], g.delta[a]);
    in = S::And(in, S::And(S::Ge(f[a], zero), S::Le(f[a], g.last[a])));
  }
  out[0] = out[1] = out[2] = zero;
  if (!S::Any(in)) return in;
  if (S::Any(S::And(in, S::Or(S::Gt(tl, S::Set(1.0000000001)), S::Lt(tl, S::Set(-1e-10)))))) {
    failed = true;
    return in;
  }
  // The cell and the offset in it, as CellAlong has them. The truncation
  // plus 0 is the conversion to int and back: a -0 becomes the +0 an int gives.
  V l[3], base = zero;
#pragma GCC unroll 3
  for (int a = 0; a < D; ++a) {
    V c = S::Add(S::Trunc(f[a]), zero);
    const M onLast = S::Eq(c, g.last[a]);
    l[a] = S::Blend(onLast, S::Div(S::Sub(off[a], S::Mul(c, g.delta[a])), g.delta[a]), one);
    c = S::Blend(onLast, c, g.lastCell[a]);
    base = S::Add(base, S::Mul(c, g.stride[a]));
  }
  alignas(64) int64_t at[W];
  S::Offsets(at, S::Blend(in, zero, base));
  // Read back from memory, one lane at a time: taken apart in registers
  // instead, the offsets cost more than the loads they address.
  asm("" : "+m"(at));
  const V omt = S::Sub(one, tl);
  if constexpr (D == 2) {
    const V omx = S::Sub(one, l[0]), omy = S::Sub(one, l[1]);
    const V w00 = S::Mul(omx, omy), w01 = S::Mul(omx, l[1]);
    const V w10 = S::Mul(l[0], omy), w11 = S::Mul(l[0], l[1]);
    V a[2][2];
#pragma GCC unroll 2
    for (int s = 0; s < 2; ++s) {
      const double* slot = s ? g.s1 : g.s0;
      V r0[6], r1[6];
      S::Rows6(slot + g.row[0], at, r0);
      S::Rows6(slot + g.row[1], at, r1);
#pragma GCC unroll 2
      for (int n = 0; n < 2; ++n)
        a[s][n] =
            S::Add(S::Add(S::Add(S::Mul(w00, r0[n]), S::Mul(w01, r1[n])), S::Mul(w10, r0[3 + n])),
                   S::Mul(w11, r1[3 + n]));
    }
#pragma GCC unroll 2
    for (int n = 0; n < 2; ++n)
      out[n] = S::Blend(in, zero, S::Add(S::Mul(omt, a[0][n]), S::Mul(tl, a[1][n])));
  } else {
    const V omx = S::Sub(one, l[0]), omy = S::Sub(one, l[1]), omz = S::Sub(one, l[2]);
    const V xy00 = S::Mul(omx, omy), xy01 = S::Mul(omx, l[1]);
    const V xy10 = S::Mul(l[0], omy), xy11 = S::Mul(l[0], l[1]);
    // Corners in the order of the scalar sum: (i, j, k), (i, j, k + 1),
    // (i, j + 1, k), ..., (i + 1, j + 1, k + 1).
    const V w[8] = {S::Mul(xy00, omz), S::Mul(xy00, l[2]), S::Mul(xy01, omz), S::Mul(xy01, l[2]),
                    S::Mul(xy10, omz), S::Mul(xy10, l[2]), S::Mul(xy11, omz), S::Mul(xy11, l[2])};
    V a[2][3];
#pragma GCC unroll 2
    for (int s = 0; s < 2; ++s) {
      const double* slot = s ? g.s1 : g.s0;
      // Row r holds corner r at its start and corner r + 4 (one node on in x) after.
      V r[4][6];
#pragma GCC unroll 4
      for (int q = 0; q < 4; ++q) S::Rows6(slot + g.row[q], at, r[q]);
#pragma GCC unroll 3
      for (int n = 0; n < 3; ++n) {
        V sum = S::Mul(w[0], r[0][n]);
#pragma GCC unroll 7
        for (int q = 1; q < 8; ++q) sum = S::Add(sum, S::Mul(w[q], r[q & 3][(q >> 2) * 3 + n]));
        a[s][n] = sum;
      }
    }
#pragma GCC unroll 3
    for (int n = 0; n < 3; ++n)
      out[n] = S::Blend(in, zero, S::Add(S::Mul(omt, a[0][n]), S::Mul(tl, a[1][n])));
  }
  return in;
}

// The cells a step ahead of p, for the lanes of `want`: a hint, changes nothing.
template <class S, int D>
[[gnu::always_inline]] inline void PrefetchCells(const Field<S, D>& g, const typename S::D* p,
                                                 typename S::M want) {
  using V = typename S::D;
  unsigned lanes = S::Bits(want);
  if (lanes == 0) return;
  const V zero = S::Zero();
  V base = zero;
#pragma GCC unroll 3
  for (int a = 0; a < D; ++a) {
    const V f = S::Min(S::Max(S::Mul(S::Sub(p[a], g.min[a]), g.inverse[a]), zero), g.lastCell[a]);
    base = S::Add(base, S::Mul(S::Trunc(f), g.stride[a]));
  }
  alignas(64) int64_t at[S::W];
  S::Offsets(at, base);
  asm("" : "+m"(at));
  while (lanes) {
    const int l = __builtin_ctz(lanes);
    lanes &= lanes - 1;
    for (const double* slot : {g.s0, g.s1})
#pragma GCC unroll 4
      for (int q = 0; q < (D == 3 ? 4 : 2); ++q) {
        __builtin_prefetch(slot + at[l] + g.row[q]);
        __builtin_prefetch(slot + at[l] + g.row[q] + 5);
      }
  }
}

// The points of a queue advanced from t1 to t2, kRK4 ? RK4 : Euler.
template <class S, int D, bool kRK4>
class LaneRun {
  using V = typename S::D;
  using M = typename S::M;
  static constexpr int W = S::W;
  static constexpr int NV = 4;  // registers in lock-step
  static constexpr int L = W * NV;

 public:
  LaneRun(LagrangianPoint* const* queue, int n, double t1, double t2)
      : queue_(queue), n_(n), t1_(t1), t2_(t2), d_(t2 - t1) {
    h0_ = d_ >= 0 ? std::fabs(Int_TimeStep) : -std::fabs(Int_TimeStep);
    extrapolate_ = Int_Extrapolate != 0;
    // Lanes without a point compute on what they hold: numbers, never
    // slow ones. The others' records are written before they are read.
    for (int l = std::min(n, L); l < L; ++l) {
      for (int c = 0; c < 3; ++c) x_[c][l] = v_[c][l] = k1_[c][l] = x0_[c][l] = xs_[c][l] = 0;
      for (int c = 0; c < 3; ++c) acc_[c][l] = inc_[c][l] = 0;
      t_[l] = t1;
      h_[l] = h0_;
      half_[l] = weightHalf_[l] = weightEnd_[l] = 0;
      ldt_[l] = 0;
      lane_[l] = nullptr;
    }
    for (int v = 0; v < NV; ++v) act_[v] = known_[v] = left_[v] = 0;
    for (int l = 0; l < L && next_ < n_; ++l) Fill(l);
  }

  bool Run() {
    for (;;) {
      bool any = false;
      for (int v = 0; v < NV; ++v) any = any || act_[v] != 0;
      if (!any) return true;
      for (int v = 0; v < NV; ++v)
        if (act_[v]) Begin(v);
      if (failed_) return false;
      if constexpr (kRK4) {
        for (int v = 0; v < NV; ++v)
          if (act_[v]) FirstStage(v);
        for (int v = 0; v < NV; ++v)
          if (act_[v]) LaterStage<1>(v);
        if (failed_) return false;
        for (int v = 0; v < NV; ++v)
          if (act_[v]) LaterStage<2>(v);
        if (failed_) return false;
        for (int v = 0; v < NV; ++v)
          if (act_[v]) LaterStage<3>(v);
      } else {
        for (int v = 0; v < NV; ++v)
          if (act_[v]) EulerStage(v);
      }
      if (failed_) return false;
      for (int v = 0; v < NV; ++v)
        if (act_[v]) Settle(v);
      if (failed_) return false;
    }
  }

 private:
  [[gnu::always_inline]] V Load(const double* p, int v) const { return S::Load(p + v * W); }
  [[gnu::always_inline]] void Store(double* p, int v, V a) { S::Store(p + v * W, a); }
  [[gnu::always_inline]] V Weight(V t) const {
    return S::Div(S::Sub(t, S::Set(field_.tmin)), S::Set(field_.span));
  }

  // Lane l takes the next point of the queue, at t1 with the first step.
  void Fill(int l) {
    LagrangianPoint& pt = *queue_[next_++];
    lane_[l] = &pt;
    for (int c = 0; c < 3; ++c) {
      x_[c][l] = pt.X[c];
      v_[c][l] = pt.V[c];
    }
    t_[l] = t1_;
    h_[l] = h0_;
    const unsigned bit = 1u << (l % W);
    act_[l / W] |= bit;
    known_[l / W] &= ~bit;
  }

  // The step from each lane's t: cut to land on t2, and never too small.
  void Begin(int v) {
    const M act = S::FromBits(act_[v]);
    const V t = Load(t_, v);
    V h = Load(h_, v);
    const V th = S::Add(t, h);
    const M cut = S::Gt(S::Mul(S::Sub(th, S::Set(t1_)), S::Sub(th, S::Set(t2_))), S::Zero());
    V landing = S::Abs(S::Sub(S::Set(t2_), t));
    if (!(d_ >= 0)) landing = S::Neg(landing);
    h = S::Blend(cut, h, landing);
    if (S::Any(S::And(act, S::Eq(S::Add(t, h), t)))) failed_ = true;
    Store(h_, v, h);
    const V half = S::Div(h, S::Set(2));
    Store(half_, v, half);
    // The time weights of the later stages, each the same double for every
    // sample at its time; the end's also serves V's sample.
    if constexpr (kRK4) Store(weightHalf_, v, Weight(S::Add(t, half)));
    Store(weightEnd_, v, Weight(S::Add(t, h)));
  }

  // RK4's first stage, at the step's start: the velocity kept from the
  // evaluation for V where there is one.
  void FirstStage(int v) {
    const M act = S::FromBits(act_[v]);
    const M known = S::FromBits(known_[v]);
    const M need = S::AndNot(act, known);
    V x0[3], k[3];
    for (int c = 0; c < 3; ++c) x0[c] = Load(x_[c], v);
    M stageLeft = S::None();
    k[0] = k[1] = k[2] = S::Zero();
    if (S::Any(need)) {
      const M inside = Sample<S, D>(field_, Weight(Load(t_, v)), x0, need, k, failed_);
      stageLeft = S::AndNot(need, inside);
    }
    const V half = Load(half_, v);
    for (int c = 0; c < 3; ++c) {
      const V k1 = S::Blend(known, k[c], Load(k1_[c], v));
      Store(x0_[c], v, x0[c]);
      Store(acc_[c], v, k1);
      Store(xs_[c], v, S::Add(x0[c], S::Mul(half, k1)));
    }
    left_[v] = S::Bits(stageLeft);
  }

  // Stages 2 to 4, at t + h / 2, t + h / 2 and t + h. A stage position off
  // the grid is tested for being a number.
  template <int kStage>
  void LaterStage(int v) {
    const M act = S::FromBits(act_[v]);
    const V weight = kStage == 3 ? Load(weightEnd_, v) : Load(weightHalf_, v);
    V x[3], k[3];
    for (int c = 0; c < 3; ++c) x[c] = Load(xs_[c], v);
    const M inside = Sample<S, D>(field_, weight, x, act, k, failed_);
    const M outside = S::AndNot(act, inside);
    if (S::Any(outside)) {
      if (S::Any(S::AndNot(outside, Finite3<S>(x)))) failed_ = true;
      left_[v] |= S::Bits(outside);
    }
    const V x0[3] = {Load(x0_[0], v), Load(x0_[1], v), Load(x0_[2], v)};
    const V two = S::Set(2);
    for (int c = 0; c < 3; ++c) {
      const V acc = Load(acc_[c], v);
      if constexpr (kStage == 3) {
        Store(acc_[c], v, S::Add(acc, k[c]));
      } else {
        Store(acc_[c], v, S::Add(acc, S::Mul(two, k[c])));
        const V reach = kStage == 1 ? Load(half_, v) : Load(h_, v);
        Store(xs_[c], v, S::Add(x0[c], S::Mul(reach, k[c])));
      }
    }
  }

  // Euler's one evaluation, on the point itself: a point found outside the
  // cells stops there, dated at t, and does not move.
  void EulerStage(int v) {
    const M act = S::FromBits(act_[v]);
    const M known = S::FromBits(known_[v]);
    const M need = S::AndNot(act, known);
    V x[3], k[3];
    for (int c = 0; c < 3; ++c) x[c] = Load(x_[c], v);
    k[0] = k[1] = k[2] = S::Zero();
    M out = S::None();
    const V t = Load(t_, v);
    if (S::Any(need)) {
      const M inside = Sample<S, D>(field_, Weight(t), x, need, k, failed_);
      out = S::AndNot(need, inside);
    }
    const M goes = S::AndNot(act, out);
    const V h = Load(h_, v);
    for (int c = 0; c < 3; ++c) {
      const V inc = S::Mul(h, S::Blend(known, k[c], Load(k1_[c], v)));
      Store(inc_[c], v, inc);
      Store(x_[c], v, S::Blend(goes, x[c], S::Add(x[c], inc)));
    }
    Store(ldt_, v, t);
    left_[v] = S::Bits(out);
  }

  // The time moves on, the step is applied (RK4) and tested against the
  // domain, V kept where extrapolation needs it; the lanes that stop hand
  // their points back and take new ones.
  void Settle(int v) {
    const M stageLeft = S::FromBits(left_[v]);
    // Euler: the lanes that stopped at their evaluation are done already.
    const M act = kRK4 ? S::FromBits(act_[v]) : S::AndNot(S::FromBits(act_[v]), stageLeft);
    const V h = Load(h_, v);
    const V t = S::Add(Load(t_, v), h);
    Store(t_, v, t);
    V xn[3], inc[3];
    if constexpr (kRK4) {
      const V six = S::Set(6);
      for (int c = 0; c < 3; ++c) {
        inc[c] = S::Div(S::Mul(h, Load(acc_[c], v)), six);
        xn[c] = S::Add(Load(x0_[c], v), inc[c]);
      }
    } else {
      for (int c = 0; c < 3; ++c) {
        inc[c] = Load(inc_[c], v);
        xn[c] = Load(x_[c], v);
      }
    }
    M inBounds = S::And(S::Ge(xn[0], field_.lo[0]), S::Le(xn[0], field_.hi[0]));
    for (int c = 1; c < 3; ++c)
      inBounds = S::And(inBounds, S::And(S::Ge(xn[c], field_.lo[c]), S::Le(xn[c], field_.hi[c])));
    const M outside = S::AndNot(act, inBounds);
    const M tested = field_.boundsFinite ? outside : act;
    if (S::Any(S::AndNot(tested, Finite3<S>(xn)))) {
      failed_ = true;
      return;
    }
    const M exit = kRK4 ? S::Or(outside, S::And(act, stageLeft)) : outside;
    V ldt = kRK4 ? S::Zero() : Load(ldt_, v);
    ldt = S::Blend(exit, ldt, S::Sub(t, h));
    for (int c = 0; c < 3; ++c) {
      xn[c] = S::Blend(exit, xn[c], S::Sub(xn[c], inc[c]));
      Store(x_[c], v, xn[c]);
    }
    M goes = S::AndNot(act, exit);
    M known = S::None();
    if (extrapolate_ && S::Any(goes)) {
      V k[3];
      const M inside = Sample<S, D>(field_, Load(weightEnd_, v), xn, goes, k, failed_);
      for (int c = 0; c < 3; ++c) {
        Store(v_[c], v, S::Blend(inside, Load(v_[c], v), k[c]));
        Store(k1_[c], v, k[c]);
      }
      known = inside;
      ldt = S::Blend(S::AndNot(goes, inside), ldt, t);
      goes = inside;
    }
    Store(ldt_, v, ldt);
    const M more = S::Lt(S::Mul(S::Sub(t, S::Set(t2_)), S::Set(d_)), S::Zero());
    const M going = S::And(goes, more);
    if (field_.prefetch) {
      V p[3];
      for (int c = 0; c < 3; ++c) p[c] = S::Add(xn[c], inc[c]);
      PrefetchCells<S, D>(field_, p, going);
    }
    const unsigned was = act_[v];
    const unsigned stays = S::Bits(going);
    // Those that were moving and do not go on left: at an evaluation, or in the step.
    const unsigned leaving = was & ~S::Bits(goes);
    act_[v] = stays;
    known_[v] = S::Bits(known);
    unsigned stopped = was & ~stays;
    while (stopped) {
      const int lane = __builtin_ctz(stopped);
      stopped &= stopped - 1;
      const int l = v * W + lane;
      HandBack(l, (leaving >> lane) & 1);
      if (next_ < n_) Fill(l);
    }
  }

  // The point of lane l as the scalar path leaves it: one that left goes on
  // in a straight line when extrapolation is on.
  void HandBack(int l, bool left) {
    LagrangianPoint& pt = *lane_[l];
    lane_[l] = nullptr;
    for (int c = 0; c < 3; ++c) {
      pt.X[c] = x_[c][l];
      pt.V[c] = v_[c][l];
    }
    if (left) {
      pt.LeftDomain = 1;
      pt.LeftDomainTime = ldt_[l];
      CarryOnAfterExit(pt, ldt_[l], t2_);
    }
  }

  LagrangianPoint* const* queue_;
  const int n_;
  int next_ = 0;
  const double t1_, t2_, d_;
  double h0_;
  bool extrapolate_;
  bool failed_ = false;
  const Field<S, D> field_;
  unsigned act_[NV], known_[NV], left_[NV];
  LagrangianPoint* lane_[L];
  alignas(64) double x_[3][L];
  alignas(64) double v_[3][L];
  alignas(64) double k1_[3][L];  // RK4's k1 and Euler's k from the evaluation for V
  alignas(64) double x0_[3][L];
  alignas(64) double xs_[3][L];
  alignas(64) double acc_[3][L];
  alignas(64) double inc_[3][L];
  alignas(64) double t_[L];
  alignas(64) double h_[L];
  alignas(64) double half_[L];
  alignas(64) double weightHalf_[L];
  alignas(64) double weightEnd_[L];
  alignas(64) double ldt_[L];
};

template <class S>
bool Advect(LagrangianPoint* const* points, int n, double t1, double t2) {
  const bool rk4 = Int_Type == 1;
  if (Dimensions == 3) {
    if (rk4) return LaneRun<S, 3, true>(points, n, t1, t2).Run();
    return LaneRun<S, 3, false>(points, n, t1, t2).Run();
  }
  if (rk4) return LaneRun<S, 2, true>(points, n, t1, t2).Run();
  return LaneRun<S, 2, false>(points, n, t1, t2).Run();
}

}  // namespace lanes_kernel
