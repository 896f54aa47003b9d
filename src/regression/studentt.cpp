#include "kolvantex_config.h"
#include "regression/studentt.h"
#include "distributions/random.h"
#include "distributions/densities.h"
#include "toolkit/discrete.h"

arma::vec lamreggen_(arma::vec y, int n, arma::mat X, arma::vec beta, double s2, double nu) {
  const arma::vec e = y - X * beta;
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
  const double m = ll.max();
  post = prior % arma::exp(ll - m);
  post = post / arma::accu(post);
  return discret1_(nugrid, post, 1)(0);
}
