#include "kolvantex_config.h"
#include "models/surreg.h"

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/mvrandom.h"
#include "distributions/priors.h"
#include "distributions/random.h"
#include "models/frame.h"
#include "toolkit/matrix.h"
#include "toolkit/nse.h"

#include <stdexcept>

namespace {

// Median of each row of a draw matrix (for an even number of draws the mean of
// the two middle values); with no draws the matrix library reports
// "median(): object has no elements".
arma::vec rowmedians(const arma::mat& draws) {
  arma::vec out(draws.n_rows);
  for (arma::uword i = 0; i < draws.n_rows; ++i) out(i) = arma::median(draws.row(i));
  return out;
}

// The sampler on stacked data (y: T p elements, Xs: T p x K), printing every
// `every` iterations. R0 is written; the caller clears it when it must not be.
qorsure surechain(const arma::vec& y, int T, int p, const arma::mat& Xs, int K,
                  const arma::vec& b0, const arma::mat& B0, double nu0, const arma::mat& Omega0,
                  int n0, int m, int every) {
  kvmodels::checkchain(n0, m);
  if (K < 0) throw std::invalid_argument("K, the number of coefficients, must not be negative");
  const int q = static_cast<int>((1 + p) * p * 0.5);

  const arma::mat B0inv = invpd_(B0);
  const arma::mat c = B0inv * b0;
  const arma::mat R0 = paramwish_(nu0, Omega0);
  const arma::mat R0inv = invpd_(R0);

  arma::mat betam(K, m, arma::fill::zeros), omegam(q, m, arma::fill::zeros),
      ominvm(q, m, arma::fill::zeros), Sm(q, m, arma::fill::zeros);

  // The chain starts from a prior draw of the error precision.
  arma::mat Ominv = rndw_(nu0, R0);
  arma::vec beta, b1, vechS;
  arma::mat B1, Omega;
  double nu1 = 0.0;

  kvmodels::runmain(
      n0, m, every,
      [&](int) {
        betasureupdate_(y, T, Xs, K, Ominv, p, c, B0inv, b1, B1);
        beta = b1 + arma::chol(B1).t() * rndn_(K, 1);
        const arma::mat R1 = ominvsureupdate_(y, T, Xs, K, beta, p, nu0, R0inv, nu1, vechS);
        Ominv = rndw_(nu1, R1);
        Omega = invpd_(Ominv);
      },
      [&](int g) {
        kvmodels::printhead(g);
        kvmodels::printvalue("this is beta", beta);
        kvmodels::printvalue("this is omega", vech_(Omega));
        kvmodels::printstars();
      },
      [&](int j) {
        betam.col(j) = beta;
        ominvm.col(j) = vech_(Ominv);
        omegam.col(j) = vech_(Omega);
        Sm.col(j) = vechS;
      });

  // Point of evaluation: element-wise medians; Omegahat is the inverse of the
  // median precision, not a median of the covariance draws.
  const arma::vec betahat = rowmedians(betam);
  const arma::mat Ominvhat = xpnd_(rowmedians(ominvm));
  const arma::mat Omegahat = invpd_(Ominvhat);

  // Precision ordinate averaged over the Wishart full conditionals of the
  // kept draws (nu0 + T degrees of freedom, inverse scale R0inv + S_l).
  arma::rowvec ord(static_cast<arma::uword>(m), arma::fill::zeros);
  for (int l = 0; l < m; ++l)
    ord(l) = pdfwish1_(Ominvhat, R0inv + xpnd_(arma::vec(Sm.col(l))), T + nu0);
  arma::rowvec w;
  const double pdfominv = pdfavg_(ord, w);

  // Exact coefficient ordinate given the median precision; nothing is drawn.
  const arma::mat B1inv = betasureupdate_(y, T, Xs, K, Ominvhat, p, c, B0inv, b1, B1);
  const double pdfbeta = pdfmvn1_(betahat, b1, B1inv);

  const double loglik = liksure_(y, T, p, Xs, betahat, Omegahat);
  const double priorbeta = pdfmvn1_(betahat, b0, B0inv);
  const double priorominv = pdfwish1_(Ominvhat, R0inv, nu0);

  qorsure out;
  out.betam = betam;
  out.omegam = omegam;
  out.R0 = R0;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.priorominv = priorominv;
  out.pdfbeta = pdfbeta;
  out.pdfominv = pdfominv;
  out.logmarg = ((priorbeta + priorominv) + loglik) - (pdfominv + pdfbeta);
  out.nse = kvmodels::nse({w});
  return out;
}

}  // namespace

qorsure gausssure_(arma::mat Y, arma::mat X, arma::ivec k, arma::vec b0, arma::mat B0,
                   double nu0, arma::mat Omega0, int n0, int m) {
  const int T = static_cast<int>(Y.n_rows);
  const int p = static_cast<int>(Y.n_cols);
  const int K = static_cast<int>(arma::accu(k));
  return surechain(vecr_(Y), T, p, suremat_(X, k), K, b0, B0, nu0, Omega0, n0, m, 1000);
}

qorsure gausssure1_(arma::vec y, int T, arma::mat X, int K, arma::vec b0, arma::mat B0,
                    double nu0, arma::mat Omega0, int n0, int m) {
  // The number of equations is len(y) / T; without units it is undefined, and
  // a length that T does not divide would leave trailing data unused.
  if (T <= 0) throw std::invalid_argument("T, the number of units, must be positive");
  if (y.n_elem == 0 || y.n_elem % static_cast<arma::uword>(T) != 0)
    throw std::invalid_argument(
        "y must hold T p values, p >= 1 per unit: its length is not a positive multiple of T");
  if (X.n_rows != y.n_elem)
    throw std::invalid_argument("X, the stacked design, must have one row per element of y");
  const int p = static_cast<int>(y.n_elem) / T;
  qorsure out = surechain(y, T, p, X, K, b0, B0, nu0, Omega0, n0, m, 2000);
  out.R0.reset();
  return out;
}
