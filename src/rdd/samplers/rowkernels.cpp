#include "kolvantex_config.h"
#include "rdd/samplers/rowkernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace rddsteps {
namespace rowkernels {

namespace {

// The kernels below round every product before adding it: where the compiler
// may fuse a product and a sum into one instruction (AVX-512 brings fused
// multiply-adds), the results would differ from those of the other processors.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif
// The helpers below pass vectors wider than the baseline registers by value;
// they are always inlined, so no call ever passes them (the compiler's note
// on their calling convention is off for the whole file: it comes when the
// templates are instantiated, at the file's end).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Eight rows at once: the sums over rows keep eight lanes side by side, each
// formed exactly as a scalar loop would form it, held in the vector registers
// at hand: four pairs of doubles on every x86-64 processor, two quadruples
// with AVX2, one octuple with AVX-512. The results do not depend on which.
typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

#define KV_INLINE inline __attribute__((always_inline))
#define KV_EACH _Pragma("GCC unroll 8") for (int k = 0; k < K; ++k)

template <class V>
struct Eight {
  static constexpr int W = sizeof(V) / sizeof(double), K = 8 / W;
  V v[K];
  KV_INLINE static Eight zero() {
    Eight e;
    KV_EACH e.v[k] = V{};
    return e;
  }
  KV_INLINE static Eight load(const double* p) {
    Eight e;
    KV_EACH std::memcpy(&e.v[k], p + k * W, sizeof(V));
    return e;
  }
  KV_INLINE void store(double* p) const { KV_EACH std::memcpy(p + k * W, &v[k], sizeof(V)); }
  KV_INLINE double operator[](int i) const { return v[i / W][i % W]; }
  // this += a b and this += a c, entry by entry, the product rounded first.
  KV_INLINE void addproduct(const Eight& a, const Eight& b) { KV_EACH v[k] += a.v[k] * b.v[k]; }
  KV_INLINE void addproduct(const Eight& a, double c) { KV_EACH v[k] += a.v[k] * c; }
  KV_INLINE static Eight product(const Eight& a, double c) {
    Eight e;
    KV_EACH e.v[k] = a.v[k] * c;
    return e;
  }
  // The eight entries added in one fixed order.
  KV_INLINE double sum() const {
    const Eight& e = *this;
    return ((e[0] + e[1]) + (e[2] + e[3])) + ((e[4] + e[5]) + (e[6] + e[7]));
  }
};

// out[r] = x_i'b, i = first + r, for the rows of a column-major design (column
// j at X + j ld), the terms added in column order from 0; eight rows at a
// time, the last ones one by one in the same order.
template <class V>
KV_INLINE void dotsrange(const double* X, arma::uword ld, arma::uword p, const double* b,
                         arma::uword first, arma::uword count, double* out) {
  arma::uword r = 0;
  for (; r + 8 <= count; r += 8) {
    const double* x = X + first + r;
    Eight<V> s = Eight<V>::product(Eight<V>::load(x), b[0]);
    for (arma::uword j = 1; j < p; ++j) s.addproduct(Eight<V>::load(x + j * ld), b[j]);
    s.store(out + r);
  }
  for (; r < count; ++r) {
    const double* x = X + first + r;
    double s = x[0] * b[0];
    for (arma::uword j = 1; j < p; ++j) s += x[j * ld] * b[j];
    out[r] = s;
  }
}

// The upper triangle (j <= l) of C'C for the columns j, l < q of C (column j
// at C + j ld, n rows, n a multiple of 8, column q zero when q is odd), times
// sign, added into s row by row: (0,0), (0,1), .., (0,q-1), (1,1), .. . Each
// product keeps eight partial sums, the k-th over the rows k, k + 8, ..,
// added up in one fixed order; columns are taken two by two, so that four
// sums share four loads.
template <class V>
KV_INLINE void uppercrossrange(const double* C, arma::uword ld, arma::uword q, arma::uword n,
                               double sign, double* s) {
  auto at = [q](arma::uword j, arma::uword l) { return j * q - j * (j - 1) / 2 + (l - j); };
  for (arma::uword j = 0; j < q; j += 2) {
    const double* a0 = C + j * ld;
    const double* a1 = a0 + ld;
    for (arma::uword l = j; l < q; l += 2) {
      const double* b0 = C + l * ld;
      const double* b1 = b0 + ld;
      Eight<V> s00 = Eight<V>::zero(), s01 = s00, s10 = s00, s11 = s00;
      for (arma::uword i = 0; i < n; i += 8) {
        const Eight<V> x0 = Eight<V>::load(a0 + i), x1 = Eight<V>::load(a1 + i);
        const Eight<V> y0 = Eight<V>::load(b0 + i), y1 = Eight<V>::load(b1 + i);
        s00.addproduct(x0, y0);
        s01.addproduct(x0, y1);
        s10.addproduct(x1, y0);
        s11.addproduct(x1, y1);
      }
      s[at(j, l)] += sign * s00.sum();
      if (l + 1 < q) s[at(j, l + 1)] += sign * s01.sum();
      if (l > j && j + 1 < q) s[at(j + 1, l)] += sign * s10.sum();
      if (l + 1 < q && j + 1 < q) s[at(j + 1, l + 1)] += sign * s11.sum();
    }
  }
}

// Element-wise pieces of the type draw and the weights. Each is one formula
// written for T = double and for T = V, a vector of W = sizeof(V) /
// sizeof(double) lanes; elementwise() applies it W units at a time and to the
// rest one by one, so every width computes the same values.
template <class V>
KV_INLINE V loadv(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The integers of the size of T: one 64-bit word, or a vector of them.
template <class T>
struct IntOf {
  typedef std::int64_t type __attribute__((vector_size(sizeof(T))));
};
template <>
struct IntOf<double> {
  typedef std::int64_t type;
};

// out[r] = f(in[r]...), r < m; out is of f's element type (double or
// std::int64_t).
template <class V, class F, class Out, class... In>
KV_INLINE void elementwise(const F& f, arma::uword m, Out* out, const In*... in) {
  constexpr arma::uword W = sizeof(V) / sizeof(double);
  arma::uword r = 0;
  for (; r + W <= m; r += W) {
    const auto e = f(loadv<V>(in + r)...);
    static_assert(sizeof e == W * sizeof(Out), "one result per lane");
    std::memcpy(out + r, &e, sizeof e);
  }
  for (; r < m; ++r) out[r] = f(in[r]...);
}

// The log-odds of the normal densities, k - (ao (y - muo)^2 - ac (y - muc)^2).
struct NormalExponent {
  double k, ac, ao;
  template <class T>
  KV_INLINE T operator()(T y, T muc, T muo) const {
    const T dc = y - muc, dout = y - muo;
    return k - (ao * dout * dout - ac * dc * dc);
  }
};

// The ratio (1 + (y - muc)^2 icc) / (1 + (y - muo)^2 ico) of the Student-t
// kernels.
struct StudentRatio {
  double icc, ico;
  template <class T>
  KV_INLINE T operator()(T y, T muc, T muo) const {
    const T dc = y - muc, dout = y - muo;
    return (1.0 + dc * dc * icc) / (1.0 + dout * dout * ico);
  }
};

// 1 (a complier) where u <= 1 / (1 + odds), else 0.
struct Complier {
  template <class T>
  KV_INLINE typename IntOf<T>::type operator()(T u, T odds) const {
    if constexpr (std::is_same<T, double>::value)
      return u <= 1.0 / (1.0 + odds) ? 1 : 0;
    else
      return -(u <= 1.0 / (1.0 + odds));  // a true comparison sets every bit: -1
  }
};

// The gap d = a - L between the log-odds a of the other type and
// L ~ log((1 - u)/u), the log-odds at which u <= 1 / (1 + exp(a)) turns from
// true (a complier) to false; |L - log((1 - u)/u)| < 2e-4. For
// (1 - u)/u = m 2^e, m in [1, 2): L = e log 2 + log m with
// log m = 2 atanh(t), t = (m - 1)/(m + 1) in [0, 1/3), by three terms of its
// series; the exponent and mantissa are read off the bits of the double
// (1 - u)/u, which is normal for every u in (0, 1) up to 1 - 2^-53, and the
// exponent becomes a double through the bits of 2^52 + 2^51 + e.
struct LogOddsGap {
  template <class T>
  KV_INLINE T operator()(T u, T a) const {
    typedef typename IntOf<T>::type I;
    constexpr double kLn2 = 0.6931471805599453;
    constexpr double kTwo52 = 6755399441055744.0;  // 2^52 + 2^51
    const T x = (1.0 - u) / u;
    I bits;
    std::memcpy(&bits, &x, sizeof bits);
    const I ebits = ((bits >> 52) & 0x7ff) - 1023 + 0x4338000000000000LL;
    const I mbits = (bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL;
    T e, mant;
    std::memcpy(&e, &ebits, sizeof e);
    std::memcpy(&mant, &mbits, sizeof mant);
    e -= kTwo52;
    const T t = (mant - 1.0) / (mant + 1.0), t2 = t * t;
    return a - (e * kLn2 + 2.0 * t * (1.0 + t2 * (1.0 / 3.0 + t2 * 0.2)));
  }
};

// Square roots lane by lane. The library's sqrt keeps a path for errno that
// stops the compiler from using the vector instruction, which gives the same
// correctly rounded roots; on x86-64 that instruction is called directly.
KV_INLINE double sqrtv(double x) { return std::sqrt(x); }
template <class V>
KV_INLINE V sqrtv(V x) {
  for (arma::uword k = 0; k < sizeof(V) / sizeof(double); ++k) x[k] = std::sqrt(x[k]);
  return x;
}
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
KV_INLINE v2d sqrtv(v2d x) { return (v2d)_mm_sqrt_pd((__m128d)x); }
__attribute__((target("avx"))) inline v4d sqrtv(v4d x) {
  return (v4d)_mm256_sqrt_pd((__m256d)x);
}
#if !defined(__clang__)
__attribute__((target("avx512f"))) inline v8d sqrtv(v8d x) {
  return (v8d)_mm512_sqrt_pd((__m512d)x);
}
#endif
#endif

// The root weights of the Student-t rows, w = sqrt(chi s2 / (nu s2 + e^2))
// with e = y - mu: w^2 = chi / (nu + e^2 / s2) is the chi-square draw chi
// scaled to the weight's gamma law.
struct RootWeight {
  double s2, nus2;
  template <class T>
  KV_INLINE T operator()(T chi, T y, T mu) const {
    const T e = y - mu;
    return sqrtv(chi * s2 / (nus2 + e * e));
  }
};

template <class V>
KV_INLINE void normalexponentrange(const double* y, const double* muc, const double* muo,
                                   arma::uword m, double k, double ac, double ao, double* out) {
  elementwise<V>(NormalExponent{k, ac, ao}, m, out, y, muc, muo);
}
template <class V>
KV_INLINE void studentratiorange(const double* y, const double* muc, const double* muo,
                                 arma::uword m, double icc, double ico, double* out) {
  elementwise<V>(StudentRatio{icc, ico}, m, out, y, muc, muo);
}
template <class V>
KV_INLINE void compliersrange(const double* u, const double* odds, arma::uword m,
                              std::int64_t* c) {
  elementwise<V>(Complier{}, m, c, u, odds);
}
template <class V>
KV_INLINE void logoddsgaprange(const double* u, const double* a, arma::uword m, double* d) {
  elementwise<V>(LogOddsGap{}, m, d, u, a);
}
template <class V>
KV_INLINE void rootweightsrange(const double* chi, const double* y, const double* mu,
                                arma::uword m, double s2, double nus2, double* w) {
  elementwise<V>(RootWeight{s2, nus2}, m, w, chi, y, mu);
}

// Each kernel for every x86-64 processor, and for those with AVX2 and with
// AVX-512, chosen at run time. None fuses a product and a sum, so all give
// the same bits (AVX2 alone brings no fused multiply-add; the GCC build turns
// fusing off above, other compilers build no AVX-512 kernel). The comparisons
// of the AVX-512 kernels need its DQ extension.
int widest = 8;  // doubles per register at most; see vectorwidth()
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define KV_AVX2_TARGET __attribute__((target("avx2")))
const bool kAvx2 = __builtin_cpu_supports("avx2");
#if !defined(__clang__)
#define KV_AVX512_TARGET __attribute__((target("avx512f,avx512dq")))
const bool kAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
#endif
#endif
#ifndef KV_AVX2_TARGET
#define KV_AVX2_TARGET
const bool kAvx2 = false;
#endif
#ifndef KV_AVX512_TARGET
#define KV_AVX512_TARGET
const bool kAvx512 = false;
#endif

// Doubles per register of the kernels to run.
int width() { return widest >= 8 && kAvx512 ? 8 : widest >= 4 && kAvx2 ? 4 : 2; }

}  // namespace

// The kernel name(params) calling namerange<V>(args) in the three widths.
#define KV_KERNEL(name, params, args)                                      \
  static void name##2 params { name##range<v2d> args; }                    \
  static KV_AVX2_TARGET void name##4 params { name##range<v4d> args; }     \
  static KV_AVX512_TARGET void name##8 params { name##range<v8d> args; }   \
  void name params {                                                       \
    switch (width()) {                                                     \
      case 8: return name##8 args;                                         \
      case 4: return name##4 args;                                         \
      default: return name##2 args;                                        \
    }                                                                      \
  }

KV_KERNEL(dots,
          (const double* X, arma::uword ld, arma::uword p, const double* b, arma::uword first,
           arma::uword count, double* out),
          (X, ld, p, b, first, count, out))
KV_KERNEL(uppercross,
          (const double* C, arma::uword ld, arma::uword q, arma::uword n, double sign, double* s),
          (C, ld, q, n, sign, s))
KV_KERNEL(normalexponent,
          (const double* y, const double* muc, const double* muo, arma::uword m, double k,
           double ac, double ao, double* out),
          (y, muc, muo, m, k, ac, ao, out))
KV_KERNEL(studentratio,
          (const double* y, const double* muc, const double* muo, arma::uword m, double icc,
           double ico, double* out),
          (y, muc, muo, m, icc, ico, out))
KV_KERNEL(compliers, (const double* u, const double* odds, arma::uword m, std::int64_t* c),
          (u, odds, m, c))
KV_KERNEL(rootweights,
          (const double* chi, const double* y, const double* mu, arma::uword m, double s2,
           double nus2, double* w),
          (chi, y, mu, m, s2, nus2, w))
KV_KERNEL(logoddsgap, (const double* u, const double* a, arma::uword m, double* d),
          (u, a, m, d))

// Weighted gathers: loads and one product each, so every width gives the
// same values. The vector forms use the processors' gather instructions on
// 32-bit indices (without the weights, plain loads were faster here).
static void weightedgather2(const double* x, const arma::uword* at, const double* w,
                            arma::uword nb, double* to) {
  for (arma::uword r = 0; r < nb; ++r) to[r] = x[at[r]] * w[r];
}
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
static_assert(sizeof(arma::uword) == 4, "the gathers take 32-bit indices");
static KV_AVX2_TARGET void weightedgather4(const double* x, const arma::uword* at,
                                           const double* w, arma::uword nb, double* to) {
  arma::uword r = 0;
  for (; r + 4 <= nb; r += 4) {
    const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + r));
    _mm256_storeu_pd(to + r, _mm256_mul_pd(_mm256_i32gather_pd(x, i, 8), _mm256_loadu_pd(w + r)));
  }
  weightedgather2(x, at + r, w + r, nb - r, to + r);
}
#if !defined(__clang__)
static KV_AVX512_TARGET void weightedgather8(const double* x, const arma::uword* at,
                                             const double* w, arma::uword nb, double* to) {
  arma::uword r = 0;
  for (; r + 8 <= nb; r += 8) {
    const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + r));
    _mm512_storeu_pd(to + r, _mm512_mul_pd(_mm512_i32gather_pd(i, x, 8), _mm512_loadu_pd(w + r)));
  }
  weightedgather2(x, at + r, w + r, nb - r, to + r);
}
#endif
#endif

void weightedgather(const double* x, const arma::uword* at, const double* w, arma::uword nb,
                    double* to) {
  switch (width()) {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#if !defined(__clang__)
    case 8: return weightedgather8(x, at, w, nb, to);
#endif
    case 4: return weightedgather4(x, at, w, nb, to);
#endif
    default: return weightedgather2(x, at, w, nb, to);
  }
}

// The rows i = idx[r], one by one, their terms added as in dotsrange.
void dotsindexed(const double* X, arma::uword ld, arma::uword p, const double* b,
                 const arma::uword* idx, arma::uword count, double* out) {
  for (arma::uword r = 0; r < count; ++r) {
    const double* x = X + idx[r];
    double s = x[0] * b[0];
    for (arma::uword j = 1; j < p; ++j) s += x[j * ld] * b[j];
    out[r] = s;
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

void complierdraws(const double* u, const double* a, arma::uword m, double* gap,
                   std::int64_t* c) {
  // Beyond a margin of 1e-3 from the boundary (5 times the error of the gap)
  // the rule's answer is certain: there the complier probability differs
  // from u by at least (1 - u) 4e-4 relative, above 4e-13 for u below
  // 1 - 1e-9, far beyond the few units in the last place that exp, the sum
  // and the division may move it. Nearer, for u closer to 1 (R's
  // Mersenne-Twister stays 2^-32 below it, other generators may not) and for
  // NaN, the rule itself decides.
  constexpr double kMargin = 1e-3, kNearOne = 1.0 - 1e-9;
  logoddsgap(u, a, m, gap);
  for (arma::uword r = 0; r < m; ++r) {
    const double d = gap[r];
    c[r] = d < -kMargin;
    if (!(std::fabs(d) > kMargin) || u[r] > kNearOne)
      c[r] = u[r] <= 1.0 / (1.0 + std::exp(a[r])) ? 1 : 0;
  }
}

int vectorwidth(int doubles) {
  const int was = widest;
  widest = doubles;
  return was;
}

}  // namespace rowkernels
}  // namespace rddsteps
