#include "kolvantex_config.h"
#include "distributions/cdf.h"
#include "toolkit/rconvert.h"
#include "toolkit/rstats.h"

#include <stdexcept>

// Each value is computed by R's mathematical library, element by element, so
// that the module's numbers are exactly R's. The values pass through no R
// vector: the log densities call these functions once per unit inside the
// samplers' loops.

namespace {

typedef double (*rmathfun)(double, double);

// Normal distribution function as R's vectorised pnorm applies it: NaN stays
// NaN, the infinities map to 0 and 1, finite values go to pnorm_both.
double r_pnorm(double x, double) {
  if (ISNAN(x)) return x + 1.0;
  if (!R_FINITE(x)) return x < 0 ? 0.0 : 1.0;
  double lower, upper;
  ::Rf_pnorm_both(x, &lower, &upper, 0, 0);
  return lower;
}

double r_qnorm(double p, double) { return ::Rf_qnorm5(p, 0.0, 1.0, 1, 0); }
double r_pt(double x, double nu) { return ::Rf_pt(x, nu, 1, 0); }
double r_qt(double p, double nu) { return ::Rf_qt(p, nu, 1, 0); }
double r_lgamma(double x, double) { return ::Rf_lgammafn(x); }

double apply_scalar(double x, rmathfun f, double nu) { return f(x, nu); }

arma::vec apply_vector(const arma::vec& x, rmathfun f, double nu) {
  arma::vec out(x.n_elem, arma::fill::none);
  for (arma::uword i = 0; i < x.n_elem; ++i) out(i) = f(x(i), nu);
  return out;
}

arma::mat apply_matrix(const arma::mat& X, rmathfun f, double nu) {
  arma::mat out(X.n_rows, X.n_cols, arma::fill::none);
  for (arma::uword i = 0; i < X.n_elem; ++i) out(i) = f(X(i), nu);
  return out;
}

}  // namespace

double cdfn_(double x) { return apply_scalar(x, r_pnorm, 0.0); }
arma::mat cdfn_(arma::mat X) { return apply_matrix(X, r_pnorm, 0.0); }
arma::vec cdfnv_(arma::vec x) { return apply_vector(x, r_pnorm, 0.0); }

double cdfninv_(double p) { return apply_scalar(p, r_qnorm, 0.0); }
arma::mat cdfninv_(arma::mat P) { return apply_matrix(P, r_qnorm, 0.0); }
arma::vec cdfninv_(arma::vec p) { return apply_vector(p, r_qnorm, 0.0); }

double cdft_(double x, double nu) { return apply_scalar(x, r_pt, nu); }
arma::mat cdft_(arma::mat X, double nu) { return apply_matrix(X, r_pt, nu); }
arma::vec cdftv_(arma::vec x, double nu) { return apply_vector(x, r_pt, nu); }

double cdftinv_(double p, double nu) { return apply_scalar(p, r_qt, nu); }
arma::mat cdftinv_(arma::mat P, double nu) { return apply_matrix(P, r_qt, nu); }
arma::vec cdftinv_(arma::vec p, double nu) { return apply_vector(p, r_qt, nu); }

double lngamma_(double x) { return apply_scalar(x, r_lgamma, 0.0); }
arma::mat lngamma_(arma::mat X) { return apply_matrix(X, r_lgamma, 0.0); }
arma::vec lngammav_(arma::vec x) { return apply_vector(x, r_lgamma, 0.0); }

double lngammap_(arma::vec x) {
  arma::vec lg = apply_vector(x, r_lgamma, 0.0);
  return arma::accu(lg);
}

double lnmgamma_(int p, double a) {
  // A negative dimension would turn into an enormous unsigned point count.
  if (p < 0) throw std::invalid_argument("lnmgamma_(): the dimension p must not be negative");
  const double b = a - 0.5 * (p - 1);
  // p points evenly spaced from a down to b (the single point b when p < 2).
  const arma::uword count = p < 2 ? 1u : static_cast<arma::uword>(p);
  arma::vec points = arma::linspace<arma::vec>(a, b, count);
  return (p - 1) * p * 0.25 * 1.1447298858494002 + lngammap_(points);
}

namespace {

// qt(p, nu) evaluated by the function qt of the attached stats package, with
// R's defaults for the other arguments; p travels as an n x 1 R matrix.
arma::vec stats_qt(const arma::vec& p, double nu) {
  Rcpp::NumericVector rnu(1, nu);
  Rcpp::RObject q = kvr::rpackagecall("stats", "qt", Rcpp::List::create(p, rnu));
  return rtoaclone_(q);
}

}  // namespace

arma::vec qtg_(double m, double s, double nu, arma::vec p) {
  const arma::vec q = stats_qt(p, nu);
  return m * arma::ones<arma::vec>(q.n_elem) + s * q;
}

arma::mat qtgv_(arma::vec m, arma::vec s, double nu, arma::vec p) {
  const arma::vec q = stats_qt(p, nu);
  const arma::vec ones = arma::ones<arma::vec>(q.n_elem);
  arma::mat out(m.n_elem, q.n_elem, arma::fill::zeros);
  for (arma::uword i = 0; i < m.n_elem; ++i) out.row(i) = (m(i) * ones + s(i) * q).t();
  return out;
}
