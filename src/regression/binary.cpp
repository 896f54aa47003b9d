#include "kolvantex_config.h"
#include "regression/binary.h"

#include <cmath>
#include <stdexcept>

#include "distributions/cdf.h"
#include "distributions/random.h"
#include "regression/studentt.h"
#include "toolkit/discrete.h"
#include "toolkit/matrix.h"

namespace {

// p_i = u_i c_i below the threshold (y_i = 0) and c_i + u_i (1 - c_i) above it
// (y_i = 1), with c_i = F(-m_i): a uniform position within the allowed side.
arma::vec sideposition(const arma::vec& y, const arma::vec& u, const arma::vec& c) {
  arma::vec above = u + c;
  above = above % y;
  const arma::vec below = (u % c) % (1.0 - 2.0 * y);
  return below + above;
}

// log F(x) and F^-1(exp(lp)) of the latent error distribution (nu unused by
// the normal).
using LogCdf = double (*)(double x, double nu);
using LogQuantile = double (*)(double lp, double nu);

double lognormcdf(double x, double) { return ::Rf_pnorm5(x, 0.0, 1.0, 1, 1); }
double lognormquantile(double lp, double) { return ::Rf_qnorm5(lp, 0.0, 1.0, 1, 1); }
double logtcdf(double x, double nu) { return ::Rf_pt(x, nu, 1, 1); }
double logtquantile(double lp, double nu) { return ::Rf_qt(lp, nu, 1, 1); }

// q_i = F^-1(p_i) is infinite where p_i rounded to 0 or 1, that is where the
// allowed side lies far in a tail of F (y_i = 1 with m_i << 0, y_i = 0 with
// m_i >> 0). There the same uniform is inverted on the log scale of that tail:
// below the threshold F^-1(u c) = F^-1(exp(log u + log F(-m))), and above it,
// F being symmetric, F^-1(c + u (1 - c)) = -F^-1((1 - u) F(m)). Finite q_i are
// left exactly as they are, and nothing is drawn.
void mendtails(arma::vec& q, const arma::vec& y, const arma::vec& m, const arma::vec& u,
               LogCdf logcdf, LogQuantile logquantile, double nu) {
  for (arma::uword i = 0; i < q.n_elem; ++i) {
    if (std::isfinite(q(i))) continue;
    if (y(i) == 1.0)
      q(i) = -logquantile(std::log1p(-u(i)) + logcdf(m(i), nu), nu);
    else if (y(i) == 0.0)
      q(i) = logquantile(std::log(u(i)) + logcdf(-m(i), nu), nu);
  }
}

}  // namespace

arma::vec zgenbinprobit_(arma::vec y, int n, arma::vec mu, arma::vec s) {
  const arma::vec m = mu % s;
  const arma::vec u = rndu_(n, 1);
  const arma::vec c = cdfnv_(-m);
  arma::vec q = cdfninv_(sideposition(y, u, c));
  mendtails(q, y, m, u, lognormcdf, lognormquantile, 0.0);
  return q / s + mu;
}

namespace kvregression {

arma::vec zgentlink(const arma::vec& y, const arma::vec& mu, double nu) {
  const arma::vec u = rndu_(static_cast<int>(y.n_elem), 1);
  const arma::vec c = cdftv_(-mu, nu);
  arma::vec q = cdftinv_(sideposition(y, u, c), nu);
  mendtails(q, y, mu, u, logtcdf, logtquantile, nu);
  return q + mu;
}

}  // namespace kvregression

namespace {

// Sum of log(P_i) over the ones and log(1 - P_i) over the zeros.
double binary_loglik(const arma::vec& y, const arma::vec& P) {
  const arma::vec v = y % P + (1.0 - y) % (1.0 - P);
  return arma::accu(arma::log(v));
}

// log(1 + exp(x)) without overflow for large x.
double log_one_plus_exp(double x) { return x > 0.0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x)); }

}  // namespace

double likbinprob_(arma::vec y, arma::mat X, arma::vec beta) {
  return binary_loglik(y, cdfnv_(X * beta));
}

double likbinregt_(arma::vec y, arma::mat X, arma::vec beta, double nu) {
  return binary_loglik(y, cdftv_(X * beta, nu));
}

double nubinreggen_(arma::vec y, arma::mat X, arma::vec beta, arma::vec nugrid, arma::vec prior,
                    arma::vec& post) {
  arma::vec ll(nugrid.n_elem);
  for (arma::uword j = 0; j < nugrid.n_elem; ++j) ll(j) = likbinregt_(y, X, beta, nugrid(j));
  return kvregression::gridnudraw(nugrid, prior, ll, post, "nubinreggen_");
}

// log(exp(y_i xb_i) / (1 + exp(xb_i))) = y_i xb_i - log(1 + exp(xb_i)), in a
// form that stays finite where exp(xb_i) overflows.
double likbinprobl_(arma::vec y, arma::mat X, arma::vec beta) {
  const arma::vec xb = X * beta;
  const arma::vec yxb = y % xb;
  double s = 0.0;
  for (arma::uword i = 0; i < xb.n_elem; ++i) s += yxb(i) - log_one_plus_exp(xb(i));
  return s;
}

arma::vec likbinproblgradhess_(arma::vec y, arma::mat X, arma::vec beta, arma::mat& V) {
  const arma::vec xb = X * beta;
  const arma::vec P = 1.0 / (1.0 + arma::exp(-xb));
  const arma::vec g = X.t() * (y - P);
  const arma::vec w = (1.0 - P) % P;
  arma::mat Xw = X;
  Xw.each_col() %= w;
  V = invpd_(X.t() * Xw);
  return g;
}
