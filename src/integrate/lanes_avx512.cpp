// lanes_avx512.cpp: the batches' steps with 8 points to an AVX-512 register.
// Only this file's own functions are compiled for the instructions, and
// only run when the processor has them; what it includes is compiled as
// everywhere else.

// The compiler's own intrinsics start some results from an undefined
// register, which it then takes for an uninitialized variable.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512vl"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl")
#endif

namespace {

#define LANE_OP [[gnu::always_inline]] static inline

struct Avx512 {
  static constexpr int W = 8;
  using D = __m512d;
  using M = __mmask8;

  LANE_OP D Set(double a) { return _mm512_set1_pd(a); }
  LANE_OP D Zero() { return _mm512_setzero_pd(); }
  LANE_OP D Add(D a, D b) { return _mm512_add_pd(a, b); }
  LANE_OP D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
  LANE_OP D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
  LANE_OP D Div(D a, D b) { return _mm512_div_pd(a, b); }
  LANE_OP D Min(D a, D b) { return _mm512_min_pd(a, b); }
  LANE_OP D Max(D a, D b) { return _mm512_max_pd(a, b); }
  LANE_OP D Abs(D a) { return _mm512_abs_pd(a); }
  LANE_OP D Neg(D a) { return _mm512_xor_pd(a, _mm512_set1_pd(-0.0)); }
  LANE_OP D Trunc(D a) { return _mm512_roundscale_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  LANE_OP D Load(const double* p) { return _mm512_load_pd(p); }
  LANE_OP void Store(double* p, D a) { _mm512_store_pd(p, a); }

  LANE_OP M Ge(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
  LANE_OP M Le(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
  LANE_OP M Gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  LANE_OP M Lt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  LANE_OP M Eq(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
  // m ? b : a, lane by lane.
  LANE_OP D Blend(M m, D a, D b) { return _mm512_mask_blend_pd(m, a, b); }
  LANE_OP M And(M a, M b) { return static_cast<M>(a & b); }
  LANE_OP M Or(M a, M b) { return static_cast<M>(a | b); }
  LANE_OP M AndNot(M a, M b) { return static_cast<M>(a & ~b); }
  LANE_OP M None() { return 0; }
  LANE_OP bool Any(M m) { return m != 0; }
  LANE_OP unsigned Bits(M m) { return m; }
  LANE_OP M FromBits(unsigned b) { return static_cast<M>(b); }

  // Whole numbers of doubles held as doubles, as offsets.
  LANE_OP void Offsets(int64_t* at, D base) {
    _mm512_store_si512(reinterpret_cast<__m512i*>(at), _mm512_cvttpd_epi64(base));
  }

  // The 6 doubles at p + at[l] for each lane l, transposed: c[e] holds
  // double e of every lane.
  LANE_OP void Rows6(const double* p, const int64_t* at, D* c) {
    D r[8];
#pragma GCC unroll 8
    for (int l = 0; l < 8; ++l) r[l] = _mm512_maskz_loadu_pd(0x3f, p + at[l]);
    D t1[8], t2[8];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
      t1[2 * q] = _mm512_unpacklo_pd(r[2 * q], r[2 * q + 1]);
      t1[2 * q + 1] = _mm512_unpackhi_pd(r[2 * q], r[2 * q + 1]);
    }
    const __m512i i0 = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i i1 = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
#pragma GCC unroll 2
    for (int g = 0; g < 2; ++g)
#pragma GCC unroll 2
      for (int q = 0; q < 2; ++q) {
        t2[4 * g + q] = _mm512_permutex2var_pd(t1[4 * g + q], i0, t1[4 * g + q + 2]);
        t2[4 * g + q + 2] = _mm512_permutex2var_pd(t1[4 * g + q], i1, t1[4 * g + q + 2]);
      }
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) c[q] = _mm512_shuffle_f64x2(t2[q], t2[q + 4], 0x44);
#pragma GCC unroll 2
    for (int q = 0; q < 2; ++q) c[4 + q] = _mm512_shuffle_f64x2(t2[q], t2[q + 4], 0xee);
  }
};

#undef LANE_OP

}  // namespace

#include "integrate/lanes_kernel.h"

bool AdvectInLanesAvx512(LagrangianPoint* const* points, int n, double t1, double t2) {
  return lanes_kernel::Advect<Avx512>(points, n, t1, t2);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

bool AdvectInLanesAvx512(LagrangianPoint* const*, int, double, double) {
  return false;
}

#endif
