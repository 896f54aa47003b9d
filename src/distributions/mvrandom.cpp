#include "kolvantex_config.h"
#include "distributions/mvrandom.h"
#include "distributions/random.h"

#include <cmath>

namespace {

// With U the upper factor of a precision matrix P, the solution x of U x = z
// has covariance (U'U)^-1 = P^-1. The system is solved as triangular.
arma::vec solve_upper(const arma::mat& U, const arma::vec& z) {
  return arma::solve(arma::trimatu(U), z);
}

}  // namespace

arma::vec rndmvn_(arma::vec mu, arma::mat Sigma) {
  const arma::uword k = mu.n_elem;
  const arma::mat U = arma::chol(Sigma);
  const arma::vec z = rndn_(static_cast<int>(k));
  return mu + U.t() * z;
}

arma::vec rndmvt_(double nu, arma::vec mu, arma::mat Sigma) {
  const arma::uword k = mu.n_elem;
  const arma::mat U = arma::chol(Sigma);
  const arma::vec z = rndn_(static_cast<int>(k));
  const arma::vec y = U.t() * z;
  const double c = rndc_(nu);
  const double d = std::sqrt(c / nu);
  return y / d + mu;
}

arma::vec rndmvn1_(arma::vec mu, arma::mat P) {
  const arma::uword k = mu.n_elem;
  const arma::mat U = arma::chol(P);
  const arma::vec z = rndn_(static_cast<int>(k));
  const arma::vec x = solve_upper(U, z);
  return mu + x;
}

arma::vec rndmvt1_(double nu, arma::vec mu, arma::mat P) {
  const arma::uword k = mu.n_elem;
  const arma::mat U = arma::chol(P);
  const arma::vec z = rndn_(static_cast<int>(k));
  const arma::vec x = solve_upper(U, z);
  const double c = rndc_(nu);
  const double g = std::sqrt(c / nu);
  return x / g + mu;
}

// Bartlett decomposition: with T lower triangular, T(i, i)^2 ~ chi-square(nu - i)
// and standard normals below the diagonal, T T' ~ Wishart(nu, I), and
// U' T T' U ~ Wishart(nu, S) for S = U'U. T is filled row by row, each row's
// normals before its chi-square.
arma::mat rndw_(double nu, arma::mat S) {
  const arma::uword k = S.n_rows;
  arma::mat T(k, k, arma::fill::zeros);
  for (arma::uword i = 0; i < k; ++i) {
    for (arma::uword j = 0; j < i; ++j) T(i, j) = rndn_();
    T(i, i) = std::sqrt(rndc_(nu - static_cast<double>(i)));
  }
  const arma::mat A = T * T.t();
  const arma::mat U = arma::chol(S);
  return U.t() * A * U;
}

arma::mat rndiw_(double nu, arma::mat S) {
  const arma::mat Si = arma::inv(S);
  const arma::mat W = rndw_(nu, Si);
  return arma::inv(W);
}

// Normalised independent Gamma(alpha(i), 1) variates. A zero parameter gives
// an exact 0 without a draw.
arma::vec rndiric_(arma::vec alpha) {
  const arma::vec g = rndg_(alpha);
  const double s = arma::accu(g);
  return g / s;
}
