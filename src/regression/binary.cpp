#include "kolvantex_config.h"
#include "regression/binary.h"

#include <cmath>

#include "distributions/cdf.h"
#include "distributions/random.h"
#include "toolkit/discrete.h"
#include "toolkit/matrix.h"

arma::vec zgenbinprobit_(arma::vec y, int n, arma::vec mu, arma::vec s) {
  const arma::vec m = mu % s;
  const arma::vec u = rndu_(n, 1);
  const arma::vec c = cdfnv_(-m);
  // p_i = u_i c_i below the threshold (y_i = 0) and c_i + u_i (1 - c_i) above
  // it (y_i = 1): a uniform position within the allowed side.
  arma::vec above = u + c;
  above = above % y;
  const arma::vec below = (u % c) % (1.0 - 2.0 * y);
  const arma::vec p = below + above;
  return cdfninv_(p) / s + mu;
}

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
  const double m = ll.max();
  post = prior % arma::exp(ll - m);
  post = post / arma::accu(post);
  return discret1_(nugrid, post, 1)(0);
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
