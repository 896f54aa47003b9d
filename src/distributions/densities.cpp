#include "kolvantex_config.h"
#include "distributions/densities.h"
#include "distributions/cdf.h"

#include <cmath>
#include <limits>

namespace {

// log of the standard normal density at 0: -0.5 log(2 pi).
const double LN_NOR0 = -0.9189385332046727;
const double PI = 3.141592653589793;

// Normal log density from the differences d = x - m and the standard
// deviations s: (-0.5 log 2pi - log s) - z^2/2 with z = d/s. A size mismatch
// between d and s raises the matrix library's "element-wise division" error.
template <typename T>
T normal_from_diff(const T& d, const T& s) {
  const T z = d / s;
  return (LN_NOR0 - arma::log(s)) - (0.5 * z) % z;
}

template <typename T>
T normal_from_diff(const T& d, double s) {
  const T z = d / s;
  return (LN_NOR0 - std::log(s)) - (0.5 * z) % z;
}

// The Student-t constant log G((nu+1)/2) - log G(nu/2) - log(pi nu)/2 - log s,
// computed once per call; h receives (nu+1)/2.
double student_const(double s2, double nu, double& h) {
  h = (nu + 1.0) * 0.5;
  return lngamma_(h) - lngamma_(nu * 0.5) - 0.5 * std::log(PI * nu) - std::log(std::sqrt(s2));
}

arma::vec student_from_diff(const arma::vec& d, double s2, double nu) {
  double h;
  const double k = student_const(s2, nu, h);
  return k - h * arma::log(d % d / (nu * s2) + 1.0);
}

// a log b - log G(a) for every entry, log-gamma over the whole shape argument
// in one pass. The shape's size stands first in a size error.
template <typename T>
T gamma_const(const T& a, const T& b) {
  T c = a % arma::log(b);
  const T lg = lngamma_(arma::mat(a));
  return c - lg;
}

// Gamma (shape a, rate b) log densities of the values x, entry by entry.
template <typename T>
T gamma_core(const T& x, const T& a, const T& b) {
  const T c = gamma_const(a, b);
  const T bx = b % x;  // the rate's size first in a size error
  return (c + (a - 1.0) % arma::log(x)) - bx;
}

// Gamma log densities of one value x under each pair (a, b); log x once.
template <typename T>
T gamma_scalar_x(double x, const T& a, const T& b) {
  const T c = gamma_const(a, b);
  const double lx = std::log(x);
  return (c + (a - 1.0) * lx) - b * x;
}

// Inverse-gamma (shape a, scale b) log densities of the values x.
template <typename T>
T invgamma_core(const T& x, const T& a, const T& b) {
  const T c = gamma_const(a, b);
  const T bx = b / x;  // the scale's size first in a size error
  return (c - (a + 1.0) % arma::log(x)) - bx;
}

// x set against every column of a matrix with `cols` columns.
arma::mat spread_columns(const arma::vec& x, arma::uword cols) {
  return x * arma::ones<arma::rowvec>(cols);
}

}  // namespace

// ---- standard normal -------------------------------------------------------

double pdfn1_(double x) { return LN_NOR0 - x * x * 0.5; }
arma::mat pdfn1_(arma::mat X) { return LN_NOR0 - X % X * 0.5; }
arma::vec pdfn1_(arma::vec x) { return LN_NOR0 - x % x * 0.5; }
arma::rowvec pdfn1_(arma::rowvec x) { return LN_NOR0 - x % x * 0.5; }

// ---- normal by variance ----------------------------------------------------

kvdensity::NormalLogDensity::NormalLogDensity(double v) : s_(std::sqrt(v)), k_(LN_NOR0 - std::log(s_)) {}

double pdfnor1_(double x, double m, double v) { return kvdensity::NormalLogDensity(v)(x - m); }

arma::vec pdfnor1_(arma::vec x, arma::vec m, arma::vec v) {
  const arma::vec d = x - m;
  return normal_from_diff<arma::vec>(d, arma::sqrt(v));
}

arma::vec pdfnor1_(arma::vec x, arma::vec m, double v) {
  const arma::vec d = x - m;
  return normal_from_diff<arma::vec>(d, std::sqrt(v));
}

arma::vec pdfnor1_(double x, arma::vec m, arma::vec v) {
  const arma::vec d = x * arma::ones<arma::vec>(m.n_elem) - m;
  return normal_from_diff<arma::vec>(d, arma::sqrt(v));
}

arma::mat pdfnor1_(arma::mat X, arma::mat M, arma::mat V) {
  const arma::mat D = X - M;
  return normal_from_diff<arma::mat>(D, arma::sqrt(V));
}

arma::mat pdfnor1_(arma::mat X, arma::mat M, double v) {
  const arma::mat D = X - M;
  return normal_from_diff<arma::mat>(D, std::sqrt(v));
}

arma::mat pdfnor1_(arma::vec x, arma::mat M, double v) {
  const arma::mat D = spread_columns(x, M.n_cols) - M;
  return normal_from_diff<arma::mat>(D, std::sqrt(v));
}

arma::mat pdfnor1_(arma::vec x, arma::mat M, arma::mat V) {
  const arma::mat D = spread_columns(x, M.n_cols) - M;
  return normal_from_diff<arma::mat>(D, arma::sqrt(V));
}

arma::mat pdfnor1_(arma::mat X, arma::vec m, double v) {
  const arma::mat D = X - spread_columns(m, X.n_cols);
  return normal_from_diff<arma::mat>(D, std::sqrt(v));
}

// ---- normal by precision ---------------------------------------------------

arma::vec pdfnor11_(arma::vec x, arma::vec m, double c) {
  const double r = std::sqrt(c);
  const arma::vec z = (x - m) * r;
  return (std::log(r) + LN_NOR0) - (0.5 * z) % z;
}

// ---- Student-t -------------------------------------------------------------

kvdensity::StudentLogDensity::StudentLogDensity(double s2, double nu) : h_(0.0), k_(0.0), c_(nu * s2) {
  k_ = student_const(s2, nu, h_);
}

double pdft1_(double x, double m, double s2, double nu) { return kvdensity::StudentLogDensity(s2, nu)(x - m); }

arma::vec pdft1_(arma::vec x, arma::vec m, double s2, double nu) {
  const arma::vec d = x - m;
  return student_from_diff(d, s2, nu);
}

arma::vec pdft1vv_(arma::vec x, arma::vec m, double s2, double nu) {
  const arma::vec d = x - m;
  return student_from_diff(d, s2, nu);
}

arma::vec pdft1v_(arma::vec x, double m, double s2, double nu) {
  const arma::vec d = x - m;
  return student_from_diff(d, s2, nu);
}

// ---- gamma (shape, rate) ---------------------------------------------------

double pdfg1_(double x, double a, double b) {
  return ((std::log(b) * a - lngamma_(a)) + (a - 1.0) * std::log(x)) - b * x;
}

arma::vec pdfg1_(arma::vec x, arma::vec a, arma::vec b) { return gamma_core<arma::vec>(x, a, b); }
arma::mat pdfg1_(arma::mat X, arma::mat A, arma::mat B) { return gamma_core<arma::mat>(X, A, B); }
arma::vec pdfg1_(double x, arma::vec a, arma::vec b) { return gamma_scalar_x<arma::vec>(x, a, b); }
arma::rowvec pdfg1r_(double x, arma::rowvec a, arma::rowvec b) {
  return gamma_scalar_x<arma::rowvec>(x, a, b);
}
arma::mat pdfg1_(double x, arma::mat A, arma::mat B) { return gamma_scalar_x<arma::mat>(x, A, B); }

arma::mat pdfg1_(arma::vec x, arma::mat A, arma::mat B) {
  return gamma_core<arma::mat>(spread_columns(x, A.n_cols), A, B);
}

// ---- inverse gamma (shape, scale) ------------------------------------------

double pdfig1_(double x, double a, double b) {
  return ((std::log(b) * a - lngamma_(a)) - (a + 1.0) * std::log(x)) - b / x;
}

arma::vec pdfig1vvv_(arma::vec x, arma::vec a, arma::vec b) {
  return invgamma_core<arma::vec>(x, a, b);
}
arma::mat pdfig1_(arma::mat X, arma::mat A, arma::mat B) { return invgamma_core<arma::mat>(X, A, B); }

arma::vec pdfig1_(double x, arma::vec a, arma::vec b) {
  return invgamma_core<arma::vec>(x * arma::ones<arma::vec>(a.n_elem), a, b);
}
arma::rowvec pdfig1r_(double x, arma::rowvec a, arma::rowvec b) {
  return invgamma_core<arma::rowvec>(x * arma::ones<arma::rowvec>(a.n_elem), a, b);
}
arma::mat pdfig1_(double x, arma::mat A, arma::mat B) {
  return invgamma_core<arma::mat>(x * arma::ones<arma::mat>(A.n_rows, A.n_cols), A, B);
}

arma::mat pdfig1vmm_(arma::vec x, arma::mat A, arma::mat B) {
  return invgamma_core<arma::mat>(spread_columns(x, A.n_cols), A, B);
}

// ---- log-mean-exp ----------------------------------------------------------

double pdfavg_(arma::rowvec x, arma::rowvec& w) {
  const arma::uword n = x.n_elem;
  if (n == 0) {
    // The matrix library raises its own error for the maximum of nothing.
    const double unreachable = arma::max(x);
    return unreachable;
  }
  // Shift by the largest entry (NaN never replaces the running maximum) so
  // that no exponential overflows and the largest ones are exactly 1.
  double mx = -std::numeric_limits<double>::infinity();
  for (arma::uword g = 0; g < n; ++g)
    if (x(g) > mx) mx = x(g);
  w.set_size(n);
  for (arma::uword g = 0; g < n; ++g) w(g) = std::exp(x(g) - mx);
  return mx + std::log(arma::mean(w));
}
