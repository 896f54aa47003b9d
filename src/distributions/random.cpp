#include "kolvantex_config.h"
#include "distributions/random.h"

#include <R_ext/GraphicsEngine.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace kvrandom {

void require_count(int n, const char* fn) {
  if (n < 0) {
    std::ostringstream msg;
    msg << fn << ": size must not be negative (got " << n << ")";
    throw std::invalid_argument(msg.str());
  }
}

namespace {
int scope_depth = 0;

// Loading and saving R's generator state allocate R memory, and a garbage
// collection runs R's pending interrupt on its way out: a jump to R's top
// level that would pass over every C++ frame of the caller and leak all they
// own. R's interrupts are held back around both, as R holds them back around
// its own critical sections; a pending interrupt stays pending for the
// caller's next interrupt check.
class HeldInterrupts {
 public:
  HeldInterrupts() : old_(R_interrupts_suspended) { R_interrupts_suspended = TRUE; }
  ~HeldInterrupts() { R_interrupts_suspended = old_; }
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;

 private:
  Rboolean old_;
};

SEXP loadstate(void*) {
  Rcpp::internal::enterRNGScope();
  return R_NilValue;
}

// Reads R's saved seed. A damaged .Random.seed is an R error (or a warning
// that options(warn = 2) makes one); it unwinds through the C++ frames as an
// Rcpp::LongjumpException, and the entries resume it once they are clear.
void enter() {
  HeldInterrupts held;
  Rcpp::unwindProtect(loadstate, nullptr);
}

// Writes R's seed back; this only allocates and assigns.
void leave() {
  HeldInterrupts held;
  Rcpp::internal::exitRNGScope();
}
}  // namespace

RngScope::RngScope() {
  if (scope_depth == 0) enter();
  ++scope_depth;
}

RngScope::~RngScope() {
  if (--scope_depth == 0) leave();
}

EntryScope::EntryScope() {
  scope_depth = 0;
  enter();
  scope_depth = 1;
}

void EntryScope::close() {
  if (!open_) return;
  open_ = false;
  scope_depth = 0;
  leave();
}

EntryScope::~EntryScope() { close(); }

}  // namespace kvrandom

namespace kvrandom {
namespace {

// R's Mersenne-Twister generator run here on R's own state, for long runs of
// uniforms: the same 32-bit integers, the same scaling by 2^-32 and the same
// guard against 0 as unif_rand(), without a call through R's generator
// dispatch per number. R's state is saved to .Random.seed (the mix counter
// mti, then the 624 state words), advanced there and loaded back. Other
// generators, and states R would reseed, are left to unif_rand().
constexpr int kMtN = 624, kMtM = 397;
constexpr int kMtKind = 3;        // R's code of Mersenne-Twister in .Random.seed[1] % 100
constexpr int kFastUnif = 256;    // shorter runs cost less through unif_rand()

SEXP savestate(void*) {
  PutRNGstate();
  return R_NilValue;
}

SEXP loadstateagain(void*) {
  GetRNGstate();
  return R_NilValue;
}

// The next 624 words of the generator's state, in place.
void mtnext(std::uint32_t* mt) {
  constexpr std::uint32_t kMatrixA = 0x9908b0dfU, kUpper = 0x80000000U, kLower = 0x7fffffffU;
  auto twist = [](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const std::uint32_t y = (a & kUpper) | (b & kLower);
    return c ^ (y >> 1) ^ ((y & 1U) ? kMatrixA : 0U);
  };
  int k = 0;
  for (; k < kMtN - kMtM; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + kMtM]);
  for (; k < kMtN - 1; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + kMtM - kMtN]);
  mt[kMtN - 1] = twist(mt[kMtN - 1], mt[0], mt[kMtM - 1]);
}

// Tempered words w[0 .. 4k-1] to uniforms, four at a time; returns 4k, the
// largest such count up to run. y / 2^32 is formed from y as a signed word
// plus 2^31, which converts in vector registers, and the larger of it and the
// value for y = 0 (below 2^-32, the least of the others) stands for the guard.
typedef std::uint32_t v4u __attribute__((vector_size(16)));
typedef std::int32_t v4i __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
constexpr double kTwoM32 = 2.3283064365386963e-10;       // 2^-32
constexpr double kLowest = 0.5 * 2.328306437080797e-10;  // half of 1/(2^32 - 1)

// The generator's tempering of a state word (or of four).
template <class T>
inline __attribute__((always_inline)) T temper(T y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  return y ^ (y >> 18);
}

inline __attribute__((always_inline)) int mtrunfour(const std::uint32_t* w, int run, double* o) {
  int r = 0;
  for (; r + 4 <= run; r += 4) {
    v4u y;
    std::memcpy(&y, w + r, sizeof y);
    y = temper(y);
    v4d u = (__builtin_convertvector(reinterpret_cast<v4i>(y ^ 0x80000000U), v4d) + 2147483648.0) *
            kTwoM32;
    const v4d low = {kLowest, kLowest, kLowest, kLowest};
    u = u < low ? low : u;
    std::memcpy(o + r, &u, sizeof u);
  }
  return r;
}

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
__attribute__((target("avx2"))) int mtrunavx2(const std::uint32_t* w, int run, double* o) {
  return mtrunfour(w, run, o);
}
const bool kMtAvx2 = __builtin_cpu_supports("avx2");
#endif

int mtrun(const std::uint32_t* w, int run, double* o) {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
  if (kMtAvx2) return mtrunavx2(w, run, o);
#endif
  return mtrunfour(w, run, o);
}

// n uniforms from R's Mersenne-Twister state; false (and nothing drawn) when
// R's generator is another one.
bool mtunif(double* out, int n) {
  {
    HeldInterrupts held;
    Rcpp::unwindProtect(savestate, nullptr);
  }
  SEXP seed = Rf_findVarInFrame(R_GlobalEnv, Rf_install(".Random.seed"));
  if (TYPEOF(seed) != INTSXP || XLENGTH(seed) != kMtN + 2) return false;
  int* s = INTEGER(seed);
  int mti = s[1];
  if (s[0] % 100 != kMtKind || mti < 1 || mti > kMtN) return false;
  std::uint32_t mt[kMtN];
  std::memcpy(mt, s + 2, sizeof mt);
  // Runs of the state words up to the next refill: y / 2^32 for the tempered
  // word y, and half of 1/(2^32 - 1) for y = 0.
  for (int i = 0; i < n;) {
    if (mti >= kMtN) {
      mtnext(mt);
      mti = 0;
    }
    const int run = std::min(n - i, kMtN - mti);
    const std::uint32_t* w = mt + mti;
    double* o = out + i;
    int r = mtrun(w, run, o);
    for (; r < run; ++r) {
      const std::uint32_t y = temper(w[r]);
      o[r] = y == 0 ? kLowest : static_cast<double>(y) * kTwoM32;
    }
    mti += run;
    i += run;
  }
  std::memcpy(s + 2, mt, sizeof mt);
  s[1] = mti;
  HeldInterrupts held;
  Rcpp::unwindProtect(loadstateagain, nullptr);
  return true;
}

}  // namespace
}  // namespace kvrandom

namespace {

enum class Kind { unif, norm, gamma, chisq, beta };

// One vectorised draw of n values, element 0 first, with the generators and
// parameter screening of Rcpp's vectorised draws (runif, rnorm, rgamma, rchisq,
// rbeta), written straight into the result instead of a temporary R vector: the
// samplers draw one value at a time in their inner loops. It holds a scope of
// its own, nested inside the caller's. An invalid gamma or chi-square parameter
// gives NaN values (a zero gamma shape gives zeros) and nothing is drawn.
template <class Generator>
void generate(double* out, int n, const Generator& gen) {
  for (int i = 0; i < n; ++i) out[i] = gen();
}

void fill(double* out, int n, double value) {
  for (int i = 0; i < n; ++i) out[i] = value;
}

// n draws into out[0 .. n-1].
void rdrawinto(double* out, int n, Kind kind, double a = 0.0, double b = 0.0) {
  kvrandom::RngScope scope;
  switch (kind) {
    case Kind::unif:  // redrawn until strictly inside (0, 1)
      if (n >= kvrandom::kFastUnif && kvrandom::mtunif(out, n)) return;
      return generate(out, n, Rcpp::stats::UnifGenerator__0__1());
    case Kind::norm:
      return generate(out, n, Rcpp::stats::NormGenerator());
    case Kind::gamma:  // scale 1
      if (!R_FINITE(a) || a < 0.0) return fill(out, n, R_NaN);
      if (a == 0.0) return fill(out, n, 0.0);
      return generate(out, n, Rcpp::stats::GammaGenerator(a, 1.0));
    case Kind::chisq:  // Rf_rgamma(nu / 2, 2)
      if (!R_FINITE(a) || a < 0.0) return fill(out, n, R_NaN);
      return generate(out, n, Rcpp::stats::ChisqGenerator(a));
    case Kind::beta:
      return generate(out, n, Rcpp::stats::BetaGenerator(a, b));
  }
}

arma::vec rdraw(int n, Kind kind, double a = 0.0, double b = 0.0) {
  arma::vec v(n, arma::fill::none);
  rdrawinto(v.memptr(), n, kind, a, b);
  return v;
}

double rdraw1(Kind kind, double a = 0.0, double b = 0.0) {
  double v;
  rdrawinto(&v, 1, kind, a, b);
  return v;
}

// r x c matrix, one vectorised draw of r values per column, column 0 first.
arma::mat rdrawmat(int r, int c, Kind kind, double a = 0.0, double b = 0.0) {
  arma::mat out(r, c, arma::fill::none);
  for (int j = 0; j < c; ++j) out.col(j) = rdraw(r, kind, a, b);
  return out;
}

void require_counts(int r, int c, const char* fn) {
  kvrandom::require_count(r, fn);
  kvrandom::require_count(c, fn);
}

// Shapes for which the ratio-of-uniforms test of rndgale1_ can accept: below 0
// or from e on (and for NaN) the acceptance region is empty and the loop would
// never end. The shape 0 is accepted: every value is then log 0 = -Inf.
const double kE = 2.718281828459045;

void require_small_shape(double a, const char* fn) {
  if (!(a >= 0.0 && a < kE)) {
    std::ostringstream msg;
    msg.precision(17);
    msg << fn << ": shape must lie in [0, 2.718281828459045) (got " << a << ")";
    throw std::invalid_argument(msg.str());
  }
}

}  // namespace

// ---------------------------------------------------------------- uniform, normal

double rndu_() {
  kvrandom::RngScope scope;
  return rdraw1(Kind::unif);
}

arma::vec rndu_(int n) {
  kvrandom::require_count(n, "rndu_()");
  kvrandom::RngScope scope;
  return rdraw(n, Kind::unif);
}

arma::mat rndu_(int r, int c) {
  require_counts(r, c, "rndu_()");
  kvrandom::RngScope scope;
  return rdrawmat(r, c, Kind::unif);
}

arma::mat rndu1_(int r, int c, double a, double b) {
  require_counts(r, c, "rndu1_()");
  arma::mat u = rndu_(r, c);
  const double d = b - a;
  return d * u + a;
}

double rndn_() {
  kvrandom::RngScope scope;
  return rdraw1(Kind::norm);
}

arma::vec rndn_(int n) {
  kvrandom::require_count(n, "rndn_()");
  kvrandom::RngScope scope;
  return rdraw(n, Kind::norm);
}

arma::mat rndn_(int r, int c) {
  require_counts(r, c, "rndn_()");
  kvrandom::RngScope scope;
  return rdrawmat(r, c, Kind::norm);
}

// ---------------------------------------------------------------- gamma family

double rndg_(double a) {
  kvrandom::RngScope scope;
  return rdraw1(Kind::gamma, a);
}

double rndg_(double a, double b) {
  kvrandom::RngScope scope;
  return rdraw1(Kind::gamma, a) / b;
}

arma::mat rndg_(int r, int c, double a) {
  require_counts(r, c, "rndg_()");
  kvrandom::RngScope scope;
  return rdrawmat(r, c, Kind::gamma, a);
}

arma::mat rndg_(int r, int c, double a, double b) {
  require_counts(r, c, "rndg_()");
  kvrandom::RngScope scope;
  arma::mat out(r, c, arma::fill::none);
  for (int j = 0; j < c; ++j) out.col(j) = rdraw(r, Kind::gamma, a) / b;
  return out;
}

arma::vec rndg_(arma::vec a) {
  kvrandom::RngScope scope;
  arma::vec out(a.n_elem, arma::fill::none);
  for (arma::uword i = 0; i < a.n_elem; ++i) out(i) = rdraw1(Kind::gamma, a(i));
  return out;
}

arma::mat rndg_(arma::mat A) {
  kvrandom::RngScope scope;
  arma::mat out(A.n_rows, A.n_cols, arma::fill::none);
  for (arma::uword j = 0; j < A.n_cols; ++j) {
    arma::vec col = A.col(j);
    out.col(j) = rndg_(col);
  }
  return out;
}

double rndc_(double nu) {
  kvrandom::RngScope scope;
  return rdraw1(Kind::chisq, nu);
}

arma::vec rndc_(int n, double nu) {
  kvrandom::require_count(n, "rndc_()");
  kvrandom::RngScope scope;
  return rdraw(n, Kind::chisq, nu);
}

arma::mat rndc_(int r, int c, double nu) {
  require_counts(r, c, "rndc_()");
  kvrandom::RngScope scope;
  return rdrawmat(r, c, Kind::chisq, nu);
}

arma::vec rndc_(arma::vec nu) {
  kvrandom::RngScope scope;
  arma::vec out(nu.n_elem, arma::fill::none);
  for (arma::uword i = 0; i < nu.n_elem; ++i) out(i) = rdraw1(Kind::chisq, nu(i));
  return out;
}

arma::mat rndc_(arma::mat NU) {
  kvrandom::RngScope scope;
  arma::mat out(NU.n_rows, NU.n_cols, arma::fill::none);
  for (arma::uword j = 0; j < NU.n_cols; ++j) {
    arma::vec col = NU.col(j);
    out.col(j) = rndc_(col);
  }
  return out;
}

arma::vec rndig_(int n, double a, double b) {
  kvrandom::require_count(n, "rndig_()");
  kvrandom::RngScope scope;
  arma::vec x = rdraw(n, Kind::gamma, a);
  return b / x;
}

arma::mat rndig_(int r, int c, double a, double b) {
  require_counts(r, c, "rndig_()");
  kvrandom::RngScope scope;
  arma::mat out(r, c, arma::fill::none);
  for (int j = 0; j < c; ++j) out.col(j) = b / rdraw(r, Kind::gamma, a);
  return out;
}

// ---------------------------------------------------------------- beta

double rndb_(double a, double b) {
  kvrandom::RngScope scope;
  return rdraw1(Kind::beta, a, b);
}

double rndb_(double a, int b) {
  kvrandom::RngScope scope;
  return rdraw1(Kind::beta, a, static_cast<double>(b));
}

arma::vec rndb_(int n, double a, double b) {
  kvrandom::require_count(n, "rndb_()");
  kvrandom::RngScope scope;
  return rdraw(n, Kind::beta, a, b);
}

arma::vec rndb_(int n, double a, int b) {
  kvrandom::require_count(n, "rndb_()");
  kvrandom::RngScope scope;
  return rdraw(n, Kind::beta, a, static_cast<double>(b));
}

arma::mat rndb_(int r, int c, double a, double b) {
  require_counts(r, c, "rndb_()");
  kvrandom::RngScope scope;
  return rdrawmat(r, c, Kind::beta, a, b);
}

// ---------------------------------------------------------------- Student-t
// A Student-t value is a normal over the root of an independent chi-square
// divided by its degrees of freedom; the normal is always drawn first.

double rndt_(double nu, double mu, double s2) {
  const double sd = std::sqrt(s2);
  const double z = rndn_();
  const double t = sd * z;
  const double c = rndc_(nu);
  return t / std::sqrt(c / nu) + mu;
}

double rndt_() {
  const double z = rndn_();
  const double c = rndc_(4.0);
  return z / std::sqrt(0.25 * c);
}

arma::vec rndt_(int n, double nu) {
  kvrandom::require_count(n, "rndt_()");
  arma::vec z = rndn_(n);
  arma::vec c = rndc_(n, nu);
  return z / arma::sqrt(c / nu);
}

// ---------------------------------------------------------------- small shapes
// Ratio of uniforms for y = a log X, whose density is proportional to
// f(y) = exp(y - exp(y / a)). A pair (m, v) uniform on the box
// (0, P) x (-k, W) is accepted when m^2 <= f(v / m); then y = v / m. P is the
// maximum of sqrt(f), attained at y = a log a, and (-k, W) bounds y sqrt(f(y)).
// Working with y keeps the variate representable for tiny shapes, where X
// itself underflows; for a < 0.01 the log-value y / a is returned.

arma::vec rndgale1_(int n, double a) {
  kvrandom::require_count(n, "rndgale1_()");
  require_small_shape(a, "rndgale1_()");
  const double P = std::pow(a / kE, 0.5 * a);
  const double W = ((a + a) / kE) / (kE - a);
  const double k = 0.7357588823428847;  // 2 / e
  arma::vec out(n, arma::fill::none);
  kvrandom::RngScope scope;
  for (int i = 0; i < n; ++i) {
    for (;;) {
      const double u1 = rndu_();
      const double u2 = rndu_();
      const double m = u1 * P;
      const double y = (u2 * (W + k) - k) / m;
      const double g = std::exp(y / a);
      if (y - g >= std::log(m) + std::log(m)) {
        out(i) = (a >= 0.01) ? g : y / a;
        break;
      }
    }
  }
  return out;
}

arma::mat rndgale1_(int r, int c, double a) {
  require_counts(r, c, "rndgale1_()");
  require_small_shape(a, "rndgale1_()");
  arma::mat out(r, c, arma::fill::none);
  for (int j = 0; j < c; ++j) out.col(j) = rndgale1_(r, a);
  return out;
}

arma::mat rndgnew_(int r, int c, double a) {
  require_counts(r, c, "rndgnew_()");
  if (a > 1.0) return rndg_(r, c, a);
  return rndgale1_(r, c, a);
}

// ---------------------------------------------------------------- into buffers


void kvrandom::fillunif(double* out, int n) {
  require_count(n, "rndu_()");
  rdrawinto(out, n, Kind::unif);
}

void kvrandom::fillchisq(double* out, int n, double nu) {
  require_count(n, "rndc_()");
  rdrawinto(out, n, Kind::chisq, nu);
}
