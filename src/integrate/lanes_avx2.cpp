// lanes_avx2.cpp: the batches' steps with 4 points to an AVX2 register.
// Only this file's own functions are compiled for the instructions, and
// only run when the processor has them; what it includes is compiled as
// everywhere else.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "control/control.h"
#include "integrate/integrate.h"
#include "velocity/sampling.h"

#if defined(__x86_64__)

// Not "fma": the steps' multiplies and adds stay separate operations.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

#define LANE_OP [[gnu::always_inline]] static inline

struct Avx2 {
  static constexpr int W = 4;
  using D = __m256d;
  using M = __m256d;  // all ones in a lane that is set

  LANE_OP D Set(double a) { return _mm256_set1_pd(a); }
  LANE_OP D Zero() { return _mm256_setzero_pd(); }
  LANE_OP D Add(D a, D b) { return _mm256_add_pd(a, b); }
  LANE_OP D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
  LANE_OP D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
  LANE_OP D Div(D a, D b) { return _mm256_div_pd(a, b); }
  LANE_OP D Min(D a, D b) { return _mm256_min_pd(a, b); }
  LANE_OP D Max(D a, D b) { return _mm256_max_pd(a, b); }
  LANE_OP D Abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  LANE_OP D Neg(D a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
  LANE_OP D Trunc(D a) { return _mm256_round_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  LANE_OP D Load(const double* p) { return _mm256_load_pd(p); }
  LANE_OP void Store(double* p, D a) { _mm256_store_pd(p, a); }

  LANE_OP M Ge(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
  LANE_OP M Le(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
  LANE_OP M Gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  LANE_OP M Lt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  LANE_OP M Eq(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  // m ? b : a, lane by lane.
  LANE_OP D Blend(M m, D a, D b) { return _mm256_blendv_pd(a, b, m); }
  LANE_OP M And(M a, M b) { return _mm256_and_pd(a, b); }
  LANE_OP M Or(M a, M b) { return _mm256_or_pd(a, b); }
  LANE_OP M AndNot(M a, M b) { return _mm256_andnot_pd(b, a); }
  LANE_OP M None() { return _mm256_setzero_pd(); }
  LANE_OP bool Any(M m) { return _mm256_movemask_pd(m) != 0; }
  LANE_OP unsigned Bits(M m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
  LANE_OP M FromBits(unsigned b) {
    const __m256i lane = _mm256_setr_epi64x(1, 2, 4, 8);
    const __m256i set = _mm256_and_si256(_mm256_set1_epi64x(b), lane);
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(set, lane));
  }

  // Whole numbers of doubles held as doubles, below 2^52, as offsets: added
  // to 2^52 they are the low bits of its mantissa.
  LANE_OP void Offsets(int64_t* at, D base) {
    const D magic = _mm256_set1_pd(0x1p52);
    const __m256i bits = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(base, magic)),
                                          _mm256_castpd_si256(magic));
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), bits);
  }

  // The 6 doubles at p + at[l] for each lane l, transposed: c[e] holds
  // double e of every lane.
  LANE_OP void Rows6(const double* p, const int64_t* at, D* c) {
    D r[4];
    __m128d h[4];
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      r[l] = _mm256_loadu_pd(p + at[l]);
      h[l] = _mm_loadu_pd(p + at[l] + 4);
    }
    const D t0 = _mm256_unpacklo_pd(r[0], r[1]), t1 = _mm256_unpackhi_pd(r[0], r[1]);
    const D t2 = _mm256_unpacklo_pd(r[2], r[3]), t3 = _mm256_unpackhi_pd(r[2], r[3]);
    c[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    c[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    c[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    c[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    c[4] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_unpacklo_pd(h[0], h[1])),
                                _mm_unpacklo_pd(h[2], h[3]), 1);
    c[5] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_unpackhi_pd(h[0], h[1])),
                                _mm_unpackhi_pd(h[2], h[3]), 1);
  }
};

#undef LANE_OP

}  // namespace

#include "integrate/lanes_kernel.h"

bool AdvectInLanesAvx2(LagrangianPoint* const* points, int n, double t1, double t2) {
  return lanes_kernel::Advect<Avx2>(points, n, t1, t2);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

bool AdvectInLanesAvx2(LagrangianPoint* const*, int, double, double) {
  return false;
}

#endif
