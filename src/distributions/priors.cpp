/*
 * Converts between a distribution's moments and its parameters, and tabulates summaries of the
 * inverse gamma and Student-t. Gamma and inverse-gamma parameters travel as the pair (nu, delta),
 * twice the shape and twice the rate or scale. Second results come back through reference
 * arguments. The summary rows hold mean, standard deviation, median, 2.5% and 97.5% quantiles,
 * then a 1.
 */
#include "kolvantex_config.h"
#include "distributions/priors.h"
#include "distributions/cdf.h"
#include "distributions/random.h"
#include "toolkit/matrix.h"
#include "toolkit/rstats.h"

#include <cmath>
#include <iostream>
#include <limits>

namespace {

// Probabilities of the quantile columns of a summary row: median, 2.5%, 97.5%.
arma::vec summary_probs() { return arma::vec{0.5, 0.025, 0.975}; }

}  // namespace

// Returns delta and writes nu. With m = 2 and s = 1, r = 2, so nu = 8 and delta = 4; gammsd_(8, 4)
// recovers 2 and 1.
double paramg_(double m, double s, double& nu) {
  const double r = m / (s * s);
  nu = 2.0 * (m * r);
  return 2.0 * r;
}

arma::vec paramgv_(arma::vec m, arma::vec s, arma::vec& nu) {
  const arma::vec r = m / (s % s);
  nu = 2.0 * (m % r);
  return 2.0 * r;
}

// The added 2 keeps the shape above 2 for nonzero m and finite nonzero s, so both moments exist. m
// = s = 1 gives nu = 6, delta = 4.
double paramig_(double m, double s, double& nu) {
  const double alpha = m * m / (s * s) + 2.0;
  nu = 2.0 * alpha;
  return 2.0 * (m * (alpha - 1.0));
}

double gammsd_(double nu, double delta, double& sd) {
  const double mean = (nu / 2.0) / (delta / 2.0);
  sd = std::sqrt(mean / (delta / 2.0));
  return mean;
}

arma::vec gammsdv_(arma::vec nu, arma::vec delta, arma::vec& sd) {
  const arma::vec a = nu / 2.0;
  const arma::vec b = delta / 2.0;
  const arma::vec mean = a / b;
  sd = arma::sqrt(mean / b);
  return mean;
}

double igammsd_(double nu, double delta, double& sd) {
  const double a = nu / 2.0, b = delta / 2.0;
  double mean;
  if (a <= 1.0) {
    std::cout << "the mean does not exist for nu/2 <= 1" << std::endl;
    mean = std::numeric_limits<double>::quiet_NaN();
  } else {
    mean = b / (a - 1.0);
  }
  if (a <= 2.0) {
    // sd keeps the caller's value here, so callers must initialise it.
    std::cout << "the std. dev does not exist for nu/2 <= 2" << std::endl;
  } else {
    sd = std::sqrt(mean * mean / (a - 2.0));
  }
  return mean;
}

arma::vec diricms_(arma::vec alpha, arma::vec& sd) {
  const double s = arma::accu(alpha);
  const arma::vec mean = alpha / s;
  // E[theta_i^2] - E[theta_i]^2 under Dirichlet(alpha).
  sd = arma::sqrt((alpha + 1.0) % alpha / ((s + 1.0) * s) - mean % mean);
  return mean;
}

arma::mat paramwish_(double nu, arma::mat M) {
  const double k = M.n_cols;
  // nu must exceed k + 1, or a positive definite M is scaled to zero or negative definite.
  return invpd_(((nu - k) - 1.0) * M);
}

arma::mat paramwishtoigamnorgam_(double nu, arma::mat M, arma::mat& R, double& nu1,
                                 double& delta1, arma::vec& b, arma::mat& C, double& nu2) {
  // M must be at least 2 x 2, because the blocks below start at index 1.
  R = paramwish_(nu, M);
  const arma::uword k = M.n_cols;
  const double R11 = R(0, 0);
  const arma::vec r = R(arma::span(1, k - 1), 0);
  const arma::rowvec rt = R(0, arma::span(1, k - 1));
  const arma::mat R22 = R(arma::span(1, k - 1), arma::span(1, k - 1));
  // Schur complement of R11 in R.
  const arma::mat Cnew = R22 - (r * rt) / R11;
  nu1 = nu;
  delta1 = 1.0 / R11;
  b = -(1.0 / R11) * r;
  C = Cnew;
  nu2 = nu - 1.0;
  return Cnew;
}

arma::mat summaryig_(double nu, double delta) {
  // The standard deviation does not exist for nu/2 <= 2: the row then shows NaN.
  double sd = std::numeric_limits<double>::quiet_NaN();
  const double mean = igammsd_(nu, delta, sd);
  // The quantiles are simulated, so they vary with the random stream, while mean and sd are exact.
  const arma::mat D = rndig_(20000, 1, nu / 2.0, delta / 2.0);
  const arma::mat Q = quantilem_(D, summary_probs());
  arma::rowvec row = cbind_(mean, sd);
  row = cbind_(row, Q(0, 0));
  row = cbind_(row, Q(0, 1));
  row = cbind_(row, Q(0, 2));
  row = cbind_(row, 1.0);
  return row;
}

arma::mat summarymvt_(arma::vec m, arma::mat S, arma::mat V, double nu) {
  const arma::vec sd = arma::sqrt(diag_(V));
  // Quantiles are scaled by S, standard deviations come from V.
  const arma::mat Q = qtgv_(m, arma::sqrt(diag_(S)), nu, summary_probs());
  arma::mat table = cbind_(m, sd);
  table = cbind_(table, Q);
  table = cbindmv_(table, arma::ones<arma::vec>(m.n_elem));
  return table;
}
