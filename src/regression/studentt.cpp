/*
 * Latent weights, likelihood and a grid draw of nu for Student-t errors. nureggen_ scores each
 * grid value with the same density sum as likregt_, then gridnudraw turns the scores into
 * probabilities and draws, using fn only in its error text.
 */
#include "kolvantex_config.h"
#include "regression/studentt.h"
#include "distributions/random.h"
#include "distributions/densities.h"
#include "toolkit/discrete.h"

#include <cmath>
#include <stdexcept>
#include <string>

arma::vec lamreggen_(arma::vec y, int n, arma::mat X, arma::vec beta, double s2, double nu) {
  const arma::vec e = y - X * beta;
  // A Gamma(a/2, rate b/2) variable is chi2(a) / b, and d holds these b.
  const arma::vec d = e % e / s2 + nu;
  const arma::vec c = rndc_(n, 1.0 + nu);  // all n chi-square draws at once
  return arma::sqrt(c / d);
}

double likregt_(arma::vec y, arma::mat X, arma::vec beta, double s2, double nu) {
  return arma::accu(pdft1_(y, arma::vec(X * beta), s2, nu));
}

double nureggen_(arma::vec y, arma::mat X, arma::vec beta, double s2, arma::vec nugrid,
                 arma::vec prior, arma::vec& post) {
  // The data enter the grid log-likelihoods through the location alone, formed
  // once (and only when there is a grid point).
  arma::vec mu;
  arma::vec ll(nugrid.n_elem, arma::fill::zeros);
  for (arma::uword j = 0; j < nugrid.n_elem; ++j) {
    if (j == 0) mu = X * beta;
    ll(j) = arma::accu(pdft1_(y, mu, s2, nugrid(j)));
  }
  return kvregression::gridnudraw(nugrid, prior, ll, post, "nureggen_");
}

namespace kvregression {

double gridnudraw(const arma::vec& nugrid, const arma::vec& prior, const arma::vec& ll,
                  arma::vec& post, const char* fn) {
  // Subtracting the maximum avoids underflow: ll = (-1000, -1001) gives factors 1 and 0.37 instead
  // of two zeros.
  post = prior % arma::exp(ll - ll.max());
  const double tot = arma::accu(post);
  post = post / tot;
  // The negated comparison also catches NaN; post is already overwritten when this throws.
  if (!(tot > 0.0) || !std::isfinite(tot))
    throw std::runtime_error(std::string(fn) + "(): the grid weights have no positive finite sum");
  return discret1_(nugrid, post, 1)(0);
}

}  // namespace kvregression
