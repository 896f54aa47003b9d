#include "kolvantex_config.h"
#include "rdd/samplers/typework.h"
#include "rdd/samplers/typesteps.h"
#include "distributions/densities.h"
#include "distributions/random.h"
#include "regression/gaussreg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace rddsteps {

// ---------------------------------------------------------------- packed rows

PackedRows::PackedRows(const arma::mat& X, arma::uword n) : n_(n), k_(X.n_cols) {
  const arma::mat top = X.head_rows(n);  // the matrix library's error past the last row
  std::vector<arma::uword> keep;
  for (arma::uword j = 0; j < top.n_cols; ++j)
    if (arma::any(top.col(j) != 0.0)) keep.push_back(j);
  cols_ = arma::uvec(keep);
  const arma::uword p = cols_.n_elem;
  x_.resize(n * p);
  for (arma::uword j = 0; j < p; ++j)
    std::memcpy(x_.data() + j * n, top.colptr(cols_[j]), n * sizeof(double));
}

void PackedRows::gather(const arma::vec& beta, arma::uword first, double* b) const {
  if (n_ > 0 && first + k_ > beta.n_elem) {
    std::ostringstream msg;
    msg << "a coefficient vector of " << beta.n_elem << " entries for a design of " << k_
        << " columns";
    if (first > 0) msg << " starting at coefficient " << first;
    throw std::invalid_argument(msg.str());
  }
  for (arma::uword j = 0; j < cols_.n_elem; ++j) b[j] = beta[first + cols_[j]];
}

namespace {

// The kernels below round every product before adding it: where the compiler
// may fuse a product and a sum into one instruction (AVX-512 brings fused
// multiply-adds), the results would differ from those of the other processors.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif

// Eight rows at once. The kernels below keep eight sums side by side, each
// formed exactly as a scalar loop would form it, held in the vector registers
// at hand: four pairs of doubles on every x86-64 processor, two quadruples
// where AVX2 is present. The results do not depend on which.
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
    KV_EACH e.v[k] = V{} ;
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

// Element-wise pieces of the type draw: W = sizeof(V) / sizeof(double)
// units at a time and the rest one by one, with the same operations in the
// same order, so that the results do not depend on W.
template <class V>
KV_INLINE V loadv(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The log-odds of the normal densities, k - (ao (y - muo)^2 - ac (y - muc)^2).
template <class V>
KV_INLINE void normalexponentrange(const double* y, const double* muc, const double* muo,
                                   arma::uword m, double k, double ac, double ao, double* out) {
  constexpr arma::uword W = sizeof(V) / sizeof(double);
  arma::uword r = 0;
  for (; r + W <= m; r += W) {
    const V yv = loadv<V>(y + r);
    const V dc = yv - loadv<V>(muc + r), dout = yv - loadv<V>(muo + r);
    const V e = k - (ao * dout * dout - ac * dc * dc);
    std::memcpy(out + r, &e, sizeof e);
  }
  for (; r < m; ++r) {
    const double dc = y[r] - muc[r], dout = y[r] - muo[r];
    out[r] = k - (ao * dout * dout - ac * dc * dc);
  }
}

// The ratio (1 + (y - muc)^2 icc) / (1 + (y - muo)^2 ico) of the Student-t
// kernels.
template <class V>
KV_INLINE void studentratiorange(const double* y, const double* muc, const double* muo,
                                 arma::uword m, double icc, double ico, double* out) {
  constexpr arma::uword W = sizeof(V) / sizeof(double);
  arma::uword r = 0;
  for (; r + W <= m; r += W) {
    const V yv = loadv<V>(y + r);
    const V dc = yv - loadv<V>(muc + r), dout = yv - loadv<V>(muo + r);
    const V e = (1.0 + dc * dc * icc) / (1.0 + dout * dout * ico);
    std::memcpy(out + r, &e, sizeof e);
  }
  for (; r < m; ++r) {
    const double dc = y[r] - muc[r], dout = y[r] - muo[r];
    out[r] = (1.0 + dc * dc * icc) / (1.0 + dout * dout * ico);
  }
}

// c = 1 (a complier) where u <= 1 / (1 + odds), else 0.
template <class V>
KV_INLINE void compliersrange(const double* u, const double* odds, arma::uword m,
                              std::int64_t* c) {
  typedef std::int64_t I __attribute__((vector_size(sizeof(V))));
  constexpr arma::uword W = sizeof(V) / sizeof(double);
  arma::uword r = 0;
  for (; r + W <= m; r += W) {
    const I yes = loadv<V>(u + r) <= 1.0 / (1.0 + loadv<V>(odds + r));
    const I one = -yes;  // a true comparison sets every bit: -1
    std::memcpy(c + r, &one, sizeof one);
  }
  for (; r < m; ++r) c[r] = u[r] <= 1.0 / (1.0 + odds[r]) ? 1 : 0;
}

// The gap d = a - L between the log-odds a of the other type and
// L ~ log((1 - u)/u), the log-odds at which u <= 1 / (1 + exp(a)) turns from
// true (a complier) to false; |L - log((1 - u)/u)| < 2e-4. For
// (1 - u)/u = m 2^e, m in [1, 2): L = e log 2 + log m with
// log m = 2 atanh(t), t = (m - 1)/(m + 1) in [0, 1/3), by three terms of its
// series.
template <class V>
KV_INLINE void logoddsgaprange(const double* u, const double* a, arma::uword m, double* d) {
  typedef std::int64_t I __attribute__((vector_size(sizeof(V))));
  constexpr arma::uword W = sizeof(V) / sizeof(double);
  constexpr double kLn2 = 0.6931471805599453;
  constexpr double kTwo52 = 6755399441055744.0;  // 2^52 + 2^51: a small integer's double
  arma::uword r = 0;
  for (; r + W <= m; r += W) {
    const V uv = loadv<V>(u + r);
    const V x = (1.0 - uv) / uv;
    I bits;
    std::memcpy(&bits, &x, sizeof bits);
    const I ebits = ((bits >> 52) & 0x7ff) - 1023 + 0x4338000000000000LL;
    const I mbits = (bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL;
    V ev, mant;
    std::memcpy(&ev, &ebits, sizeof ev);
    std::memcpy(&mant, &mbits, sizeof mant);
    ev -= kTwo52;
    const V t = (mant - 1.0) / (mant + 1.0), t2 = t * t;
    const V g = loadv<V>(a + r) - (ev * kLn2 + 2.0 * t * (1.0 + t2 * (1.0 / 3.0 + t2 * 0.2)));
    std::memcpy(d + r, &g, sizeof g);
  }
  for (; r < m; ++r) {
    const double x = (1.0 - u[r]) / u[r];
    int e;
    const double mant = 2.0 * std::frexp(x, &e);
    const double t = (mant - 1.0) / (mant + 1.0), t2 = t * t;
    d[r] = a[r] - ((e - 1) * kLn2 + 2.0 * t * (1.0 + t2 * (1.0 / 3.0 + t2 * 0.2)));
  }
}

// The root weights of the Student-t rows, w = sqrt(chi s2 / (nu s2 + e^2))
// with e = y - mu: w^2 = chi / (nu + e^2 / s2) is the chi-square draw chi
// scaled to the weight's gamma law.
template <class V>
KV_INLINE void rootweightsrange(const double* chi, const double* y, const double* mu,
                                arma::uword m, double s2, double nus2, double* w) {
  constexpr arma::uword W = sizeof(V) / sizeof(double);
  arma::uword r = 0;
  for (; r + W <= m; r += W) {
    const V e = loadv<V>(y + r) - loadv<V>(mu + r);
    const V q = loadv<V>(chi + r) * s2 / (nus2 + e * e);
    V root;
    for (arma::uword k = 0; k < W; ++k) root[k] = std::sqrt(q[k]);
    std::memcpy(w + r, &root, sizeof root);
  }
  for (; r < m; ++r) {
    const double e = y[r] - mu[r];
    w[r] = std::sqrt(chi[r] * s2 / (nus2 + e * e));
  }
}

// Each kernel for every x86-64 processor, and for those with AVX2 and with
// AVX-512, chosen at run time. None fuses a product and a sum, so all give
// the same bits (AVX2 alone brings no fused multiply-add; the GCC build turns
// fusing off above, other compilers build no AVX-512 kernel).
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

// The kernel name(params) calling namerange<V>(args) in the three widths.
#define KV_KERNEL(name, params, args)                                      \
  void name##2 params { name##range<v2d> args; }                           \
  KV_AVX2_TARGET void name##4 params { name##range<v4d> args; }            \
  KV_AVX512_TARGET void name##8 params { name##range<v8d> args; }          \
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

}  // namespace

void complierdraws(const double* u, const double* a, arma::uword m, double* gap,
                   std::int64_t* c) {
  // Beyond a margin of 1e-3 from the boundary (5 times the error of the gap)
  // the rule's answer is certain: there the complier probability differs
  // from u by at least (1 - u) 4e-4 > 9e-14 relative (u is a multiple of
  // 2^-32 in (0, 1)), far beyond the few units in the last place that exp,
  // the sum and the division may move it. Nearer, and for NaN, the rule
  // itself decides.
  constexpr double kMargin = 1e-3;
  logoddsgap(u, a, m, gap);
  for (arma::uword r = 0; r < m; ++r) {
    const double d = gap[r];
    c[r] = d < -kMargin;
    if (!(std::fabs(d) > kMargin)) c[r] = u[r] <= 1.0 / (1.0 + std::exp(a[r])) ? 1 : 0;
  }
}

int vectorwidth(int doubles) {
  const int was = widest;
  widest = doubles;
  return was;
}

void PackedRows::dots(const double* b, const arma::uword* idx, arma::uword first,
                      arma::uword count, double* out) const {
  const arma::uword p = cols_.n_elem;
  if (p == 0) {
    std::fill(out, out + count, 0.0);
    return;
  }
  const double* X = x_.data();
  if (!idx) return rddsteps::dots(X, n_, p, b, first, count, out);
  dotsindexed(X, n_, p, b, idx, count, out);
}

// ---------------------------------------------------------------- cross sums

void CrossSums::reset(arma::uword p) {
  p_ = p;
  s_.assign(p * (p + 3) / 2 + 1, 0.0);
}

void CrossSums::add(const CrossSums& other) {
  for (arma::uword k = 0; k < s_.size(); ++k) s_[k] += other.s_[k];
}

void CrossSums::rows(const PackedRows& X, const double* y, const arma::uword* idx,
                     arma::uword first, arma::uword count, const double* w, double* buf,
                     double sign) {
  const arma::uword p = p_;
  const arma::uword q = p + 1;
  for (arma::uword start = 0; start < count; start += kBatch) {
    const arma::uword nb = std::min(kBatch, count - start);
    // The batch column by column: the kept columns, then y.
    for (arma::uword j = 0; j <= p; ++j) {
      const double* x = j < p ? X.col(j) : y;
      double* to = buf + j * kBatch;
      if (idx) {
        const arma::uword* at = idx + start;
        if (w)
          for (arma::uword r = 0; r < nb; ++r) to[r] = x[at[r]] * w[start + r];
        else
          for (arma::uword r = 0; r < nb; ++r) to[r] = x[at[r]];
      } else {
        const arma::uword i0 = first + start;
        if (w)
          for (arma::uword r = 0; r < nb; ++r) to[r] = x[i0 + r] * w[start + r];
        else
          std::memcpy(to, x + i0, nb * sizeof(double));
      }
    }
    // Rows to a multiple of 8 and columns to an even number, with zeros.
    const arma::uword nb8 = (nb + 7) / 8 * 8;
    for (arma::uword j = 0; j < q; ++j) std::fill(buf + j * kBatch + nb, buf + j * kBatch + nb8, 0.0);
    if (q % 2 == 1) std::fill(buf + q * kBatch, buf + q * kBatch + nb8, 0.0);
    uppercross(buf, kBatch, q, nb8, sign, s_.data());
  }
}

void CrossSums::addto(arma::mat& XtX, arma::vec& Xty, double& yty,
                      const arma::uvec& cols) const {
  const double* s = s_.data();
  for (arma::uword j = 0; j < p_; ++j) {
    const arma::uword cj = cols[j];
    for (arma::uword l = j; l < p_; ++l, ++s) {
      const arma::uword cl = cols[l];
      XtX.at(cj, cl) += *s;
      if (cl != cj) XtX.at(cl, cj) += *s;
    }
    Xty[cj] += *s++;
  }
  yty += *s;
}

// ---------------------------------------------------------------- set-up

namespace {

// Columns of two designs stacked, by the matrix library's rule for joined
// matrices (an empty design joins any other; otherwise the column counts
// must agree).
arma::uword stackedcols(const arma::mat& A, const arma::mat& B) {
  return arma::mat(arma::join_cols(A.head_rows(0), B.head_rows(0))).n_cols;
}

arma::uword cellcount(int N) {
  if (N < 0) throw std::invalid_argument("a cell count is negative");
  return static_cast<arma::uword>(N);
}

}  // namespace

TypeWork::TypeWork(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
                   const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
                   const arma::field<int>& Nf, bool student, double nu)
    : student_(student), nu_(nu) {
  k_[0] = stackedcols(Bcf(0, 0), Bcf(1, 1));
  k_[1] = stackedcols(Bnf(0, 0), Bnf(1, 0));
  k_[2] = stackedcols(Baf(0, 1), Baf(1, 1));

  // Mixed cells: their first Nf units are drawn; pure cells are taken whole.
  auto mixed = [&](Cell& cell, const arma::vec& y, const arma::mat& Bc, const arma::mat& Bo,
                   int N) {
    cell.n = cellcount(N);
    requireentries(y, N);
    cell.y = y.memptr();
    cell.Xc = PackedRows(Bc, cell.n);
    cell.Xo = PackedRows(Bo, cell.n);
    cell.ic.resize(cell.n);
    cell.io.resize(cell.n);
    cell.mu.resize(cell.n);
  };
  auto pure = [&](Cell& cell, const arma::vec& y, const arma::mat& B) {
    if (B.n_rows != y.n_elem && !(B.n_rows == 0 && y.n_elem == 0)) {
      std::ostringstream msg;
      msg << "a pure cell with " << y.n_elem << " outcomes and " << B.n_rows << " design rows";
      throw std::invalid_argument(msg.str());
    }
    cell.n = y.n_elem;
    cell.y = y.memptr();
    cell.Xo = PackedRows(B, cell.n);
  };
  mixed(cell_[0], ysf(0, 0), Bcf(0, 0), Bnf(0, 0), Nf(0, 0));
  pure(cell_[1], ysf(1, 0), Bnf(1, 0));
  pure(cell_[2], ysf(0, 1), Baf(0, 1));
  mixed(cell_[3], ysf(1, 1), Bcf(1, 1), Baf(1, 1), Nf(1, 1));

  u_.resize(std::max(cell_[0].n, cell_[3].n));
  const arma::uword kmax = std::max({k_[0], k_[1], k_[2]});
  b1_.resize(kmax);
  b2_.resize(kmax);
  mu1_.resize(kChunk);
  mu2_.resize(kChunk);
  od_.resize(2 * kChunk);
  isc_.resize(kChunk);
  buf_.resize(CrossSums::kBatch * (kmax + 2));
  if (student_) {
    // Every unit of a cell may belong to either of its types.
    chi_.resize(std::max({cell_[0].n + cell_[3].n, cell_[0].n + cell_[1].n,
                          cell_[2].n + cell_[3].n}));
    for (Cell& cell : cell_) cell.w.resize(cell.n);
  } else {
    // The pure cells' cross-products never change, nor the chunk totals of
    // the mixed cells.
    for (Cell* cell : {&cell_[1], &cell_[2]}) {
      cell->So.reset(cell->Xo.p());
      cell->So.addrows(cell->Xo, cell->y, nullptr, 0, cell->n, nullptr, buf_.data());
    }
    for (Cell* cell : {&cell_[0], &cell_[3]}) {
      for (arma::uword start = 0; start < cell->n; start += kChunk) {
        const arma::uword m = std::min(kChunk, cell->n - start);
        cell->Tc.emplace_back();
        cell->Tc.back().reset(cell->Xc.p());
        cell->Tc.back().addrows(cell->Xc, cell->y, nullptr, start, m, nullptr, buf_.data());
        cell->To.emplace_back();
        cell->To.back().reset(cell->Xo.p());
        cell->To.back().addrows(cell->Xo, cell->y, nullptr, start, m, nullptr, buf_.data());
      }
    }
  }
}

// ---------------------------------------------------------------- latent types

namespace {

// The odds q_o f_o(y - mu_o) / (q_c f_c(y - mu_c)) of the cell's other type
// against a complier for a run of units, from their outcomes and the two
// means, with every part that depends only on the variances and the type
// probabilities formed once per cell (the normalising constants of the
// densities cancel but for the scales). The complier probability is
// 1 / (1 + odds). The exponentials are taken in a loop of their own, so that
// the arithmetic around them stays in registers.
class NormalOdds {
 public:
  NormalOdds(double s2c, double s2o, double logqc, double logqo)
      : k_((logqo - std::log(std::sqrt(s2o))) - (logqc - std::log(std::sqrt(s2c)))),
        ac_(0.5 / s2c),
        ao_(0.5 / s2o) {}
  // c[r] = 1 for a complier (u[r] <= 1 / (1 + odds)), else 0; a is scratch
  // of 2 m entries.
  void draw(const double* y, const double* muc, const double* muo, const double* u,
            arma::uword m, double* a, std::int64_t* c) const {
    normalexponent(y, muc, muo, m, k_, ac_, ao_, a);
    complierdraws(u, a, m, a + m, c);
  }

 private:
  double k_, ac_, ao_;
};

// Student-t with nu degrees of freedom, h = (nu + 1)/2: the odds are
// exp(k) R^h with R = (1 + dc^2/(nu s2c)) / (1 + do^2/(nu s2o)). For an
// integer nu below 128 (h a whole or half number) R^h is formed by products
// and a square root, without a logarithm and an exponential per unit.
class StudentOdds {
 public:
  StudentOdds(double nu, double s2c, double s2o, double logqc, double logqo)
      : k_((logqo - std::log(std::sqrt(s2o))) - (logqc - std::log(std::sqrt(s2c)))),
        h_((nu + 1.0) * 0.5),
        icc_(1.0 / (nu * s2c)),
        ico_(1.0 / (nu * s2o)),
        ek_(std::exp(k_)) {
    const double twoh = nu + 1.0;
    powers_ = twoh == std::floor(twoh) && twoh <= 128.0 && ek_ > 0.0 && std::isfinite(ek_);
    if (powers_) {
      whole_ = static_cast<unsigned>(twoh) / 2;
      half_ = static_cast<unsigned>(twoh) % 2 == 1;
    }
  }
  // c[r] = 1 for a complier (u[r] <= 1 / (1 + odds)), else 0; odds is scratch.
  void draw(const double* y, const double* muc, const double* muo, const double* u,
            arma::uword m, double* odds, std::int64_t* c) const {
    ratioodds(y, muc, muo, m, odds);
    compliers(u, odds, m, c);
  }

 private:
  void ratioodds(const double* y, const double* muc, const double* muo, arma::uword m,
                 double* odds) const {
    studentratio(y, muc, muo, m, icc_, ico_, odds);
    if (powers_) {
      for (arma::uword r = 0; r < m; ++r) {
        const double R = odds[r];
        double p = half_ ? std::sqrt(R) : 1.0;
        double b = R;
        for (unsigned e = whole_; e != 0; e >>= 1) {
          if (e & 1u) p *= b;
          b *= b;
        }
        odds[r] = ek_ * p;
      }
    } else {
      for (arma::uword r = 0; r < m; ++r) odds[r] = std::log(odds[r]);
      for (arma::uword r = 0; r < m; ++r) odds[r] = std::exp(k_ + h_ * odds[r]);
    }
  }

 private:
  double k_, h_, icc_, ico_, ek_;
  bool powers_ = false, half_ = false;
  unsigned whole_ = 0;
};

}  // namespace

// One mixed cell, chunk by chunk: the means of both types from the packed
// rows, the odds of each unit, one uniform per unit from a single call for
// the cell; a unit is a complier when u <= 1 / (1 + odds). The positions of
// the two groups are listed as the units are drawn, and under normal errors
// the rows of the chunk enter the cross-products of their group at once.
template <class Odds>
void TypeWork::drawcell(Cell& cell, const arma::vec& betac, const arma::vec& betao,
                        const Odds& odds, arma::ivec& typ) {
  constexpr bool kStudent = std::is_same<Odds, StudentOdds>::value;
  const arma::uword n = cell.n;
  requireentries(typ, static_cast<int>(n));
  double* bc = b1_.data();
  double* bo = b2_.data();
  cell.Xc.gather(betac, 0, bc);
  cell.Xo.gather(betao, 0, bo);
  kvrandom::fillunif(u_.data(), static_cast<int>(n));
  if constexpr (!kStudent) {
    cell.Sc.reset(cell.Xc.p());
    cell.So.reset(cell.Xo.p());
  }
  arma::sword* out = typ.memptr();
  arma::uword* ic = cell.ic.data();
  arma::uword* io = cell.io.data();
  double* muc = mu1_.data();
  double* muo = mu2_.data();
  double* od = od_.data();
  std::int64_t* isc = isc_.data();
  arma::uword nc = 0, no = 0;
  for (arma::uword start = 0; start < n; start += kChunk) {
    const arma::uword m = std::min(kChunk, n - start);
    cell.Xc.dots(bc, nullptr, start, m, muc);
    cell.Xo.dots(bo, nullptr, start, m, muo);
    odds.draw(cell.y + start, muc, muo, u_.data() + start, m, od, isc);
    const arma::uword nc0 = nc, no0 = no;
    for (arma::uword r = 0; r < m; ++r) {
      const arma::uword i = start + r;
      const double mc = muc[r], mo = muo[r];
      const int c = static_cast<int>(isc[r]);
      if constexpr (kStudent) {
        const double drawn[2] = {mo, mc};  // no branch on the type just drawn
        cell.mu[i] = drawn[c];
      }
      out[i] = c;
      ic[nc] = i;
      io[no] = i;
      nc += c;
      no += 1 - c;
    }
    if constexpr (!kStudent) {
      // Both designs' sums from the rows of the chunk's smaller group.
      double* buf = buf_.data();
      const arma::uword k = start / kChunk;
      if (nc - nc0 <= no - no0) {
        cell.Sc.addrows(cell.Xc, cell.y, ic + nc0, 0, nc - nc0, nullptr, buf);
        cell.So.add(cell.To[k]);
        cell.So.subtractrows(cell.Xo, cell.y, ic + nc0, 0, nc - nc0, buf);
      } else {
        cell.So.addrows(cell.Xo, cell.y, io + no0, 0, no - no0, nullptr, buf);
        cell.Sc.add(cell.Tc[k]);
        cell.Sc.subtractrows(cell.Xc, cell.y, io + no0, 0, no - no0, buf);
      }
    }
  }
  cell.nc = nc;
  cell.no = no;
}

TypeCounts TypeWork::types(const arma::field<arma::vec>& beta, const arma::field<double>& s2,
                           const arma::vec& q, arma::field<arma::ivec>& typf) {
  for (int t = 0; t < 3; ++t) drawbeta_[t] = beta(kTypeSlots[t].r, kTypeSlots[t].c);
  const double logqc = std::log(q(0));
  // One mixed cell with its other type o (slot r, c) of probability q_o.
  auto cell = [&](Cell& x, arma::uword r, arma::uword c, double logqo, arma::ivec& typ) {
    if (student_)
      drawcell(x, beta(0, 0), beta(r, c), StudentOdds(nu_, s2(0, 0), s2(r, c), logqc, logqo), typ);
    else
      drawcell(x, beta(0, 0), beta(r, c), NormalOdds(s2(0, 0), s2(r, c), logqc, logqo), typ);
  };
  cell(cell_[0], 1, 0, std::log(q(1)), typf(0, 0));
  cell(cell_[3], 0, 1, std::log(q(2)), typf(1, 1));
  TypeCounts n;
  n.nc00 = static_cast<int>(cell_[0].nc);
  n.no00 = static_cast<int>(cell_[0].no);
  n.nc11 = static_cast<int>(cell_[3].nc);
  n.no11 = static_cast<int>(cell_[3].no);
  return n;
}

// ---------------------------------------------------------------- blocks

void TypeWork::groups(int t, Group (&g)[2]) {
  Cell& c00 = cell_[0];
  Cell& c11 = cell_[3];
  switch (t) {
    case 0:
      g[0] = {&c00, &c00.Xc, &c00.Sc, c00.ic.data(), c00.nc};
      g[1] = {&c11, &c11.Xc, &c11.Sc, c11.ic.data(), c11.nc};
      return;
    case 1:
      g[0] = {&c00, &c00.Xo, &c00.So, c00.io.data(), c00.no};
      g[1] = {&cell_[1], &cell_[1].Xo, &cell_[1].So, nullptr, cell_[1].n};
      return;
    default:
      g[0] = {&cell_[2], &cell_[2].Xo, &cell_[2].So, nullptr, cell_[2].n};
      g[1] = {&c11, &c11.Xo, &c11.So, c11.io.data(), c11.no};
  }
}

// Rows of type t in the last split.
arma::uword TypeWork::typerows(int t) {
  Group g[2];
  groups(t, g);
  return g[0].n + g[1].n;
}

// The cross-products of type t's stacked data. Under normal errors they are
// the sums of its groups. Under Student-t errors the weights are drawn first,
// from the current coefficients and variance (one chi-square per row, in the
// order of the stacked data, from one call), and the weighted rows w_i x_i,
// w_i y_i are summed chunk by chunk as their weights are formed.
void TypeWork::crossproducts(int t, const arma::vec& beta, double s2, arma::uword n,
                             arma::mat& XtX, arma::vec& Xty, double& yty) {
  Group g[2];
  groups(t, g);
  if (student_) kvrandom::fillchisq(chi_.data(), static_cast<int>(n), 1.0 + nu_);
  const double* chi = chi_.data();
  double* b = b1_.data();
  double* mu = mu1_.data();
  double* yg = mu2_.data();
  double* w = od_.data();
  // The mixed cells' means at the coefficients of the draw serve again when
  // the weights are drawn from the same coefficients.
  const bool drawn = arma::approx_equal(beta, drawbeta_[t], "absdiff", 0.0);
  for (const Group& gr : g) {
    if (student_) {
      Cell& cell = *gr.cell;
      const bool known = drawn && gr.idx != nullptr;
      gr.X->gather(beta, 0, b);
      gr.S->reset(gr.X->p());
      // w_i^2 = chi_i / (nu + e_i^2 / s2), formed as chi_i s2 / (nu s2 + e_i^2).
      const double nus2 = nu_ * s2;
      for (arma::uword start = 0; start < gr.n; start += kChunk) {
        const arma::uword m = std::min(kChunk, gr.n - start);
        const arma::uword* idx = gr.idx ? gr.idx + start : nullptr;
        if (known)
          for (arma::uword r = 0; r < m; ++r) mu[r] = cell.mu[idx[r]];
        else
          gr.X->dots(b, idx, start, m, mu);
        const double* y = cell.y + start;
        if (idx) {
          for (arma::uword r = 0; r < m; ++r) yg[r] = cell.y[idx[r]];
          y = yg;
        }
        rootweights(chi, y, mu, m, s2, nus2, w);
        chi += m;
        if (idx)
          for (arma::uword r = 0; r < m; ++r) cell.w[idx[r]] = w[r];
        else
          std::copy(w, w + m, cell.w.begin() + start);
        gr.S->addrows(*gr.X, cell.y, idx, start, m, w, buf_.data());
      }
    }
    gr.S->addto(XtX, Xty, yty, gr.X->cols());
  }
}

// The sum of squared residuals of type t at beta over its rows (weighted by
// the Student-t weights of this block), in the order of its stacked data.
double TypeWork::residualsum(int t, const arma::vec& beta) {
  Group g[2];
  groups(t, g);
  double* b = b1_.data();
  double* mu = mu1_.data();
  double sum = 0.0;
  for (const Group& gr : g) {
    const Cell& cell = *gr.cell;
    gr.X->gather(beta, 0, b);
    for (arma::uword start = 0; start < gr.n; start += kChunk) {
      const arma::uword m = std::min(kChunk, gr.n - start);
      const arma::uword* idx = gr.idx ? gr.idx + start : nullptr;
      gr.X->dots(b, idx, start, m, mu);
      for (arma::uword r = 0; r < m; ++r) {
        const arma::uword i = idx ? idx[r] : start + r;
        double e = cell.y[i] - mu[r];
        if (student_) e *= cell.w[i];
        sum += e * e;
      }
    }
  }
  return sum;
}

BlockOutputs TypeWork::block(Run run, const BlockModel& model, const arma::field<arma::vec>& beta,
                             const arma::field<double>& s2, const arma::field<arma::vec>& lam,
                             const arma::field<double>* s2star,
                             const arma::field<arma::vec>* betastar) {
  BlockOutputs o;
  for (int t = 0; t < 3; ++t) instep(blockstep(run), t, [&] {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    const arma::uword k = k_[t], n = typerows(t);
    const double s2t = s2(r, c);
    arma::mat XtX(k, k, arma::fill::zeros);
    arma::vec Xty(k, arma::fill::zeros);
    double yty = 0.0;
    crossproducts(t, beta(r, c), s2t, n, XtX, Xty, yty);

    const arma::ivec& sizes = *model.sizes[t];
    const arma::mat B0inv = makeB0inv_(*model.A0inv[t], lam(r, c), sizes, static_cast<int>(k),
                                       static_cast<int>(sizes.n_elem));
    const arma::vec cvec = B0inv * (*model.b0[t]);
    const int flag = (run == Run::ReducedBeta) ? 1 : 0;
    const arma::vec& bstar = flag == 1 ? (*betastar)(r, c) : beta(r, c);
    arma::vec b1;
    arma::mat B1, B1inv;
    double logpdf = 0.0;
    const arma::vec bt = betareggen1_(Xty, static_cast<int>(n), XtX, static_cast<int>(k), s2t,
                                      cvec, B0inv, bstar, flag, b1, B1, B1inv, logpdf);
    // e'e from the cross-products loses the digits that y'y has beyond it, so
    // a small e'e is summed over the rows instead.
    finishblock(run, t, bt, logpdf, B0inv, static_cast<int>(n), (*model.nu0f)(r, c),
                (*model.delta0f)(r, c), s2star, [&] {
                  const double ee = (yty - 2.0 * arma::dot(bt, Xty)) + arma::dot(bt, XtX * bt);
                  return ee > 1e-3 * yty ? ee : residualsum(t, bt);
                }, o);
  });
  return o;
}

}  // namespace rddsteps
