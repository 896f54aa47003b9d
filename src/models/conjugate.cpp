#include "kolvantex_config.h"
#include "models/conjugate.h"

#include <limits>
#include <stdexcept>

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/priors.h"
#include "distributions/random.h"
#include "regression/gaussreg.h"

qorpriorysim::qorpriorysim() = default;
qorpriorysim::qorpriorysim(const qorpriorysim& other) = default;
qorpriorysim& qorpriorysim::operator=(const qorpriorysim& other) = default;
qorpriorysim::~qorpriorysim() = default;

qorreg gaussregc_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, arma::mat B0inv,
                  double s2mean, double s2sd) {
  (void)B0;
  const double n = static_cast<double>(y.n_elem);
  const arma::vec Xty = X.t() * y;
  const arma::mat XtX = X.t() * X;
  const arma::mat& P0 = B0inv;
  const arma::vec P0b0 = P0 * b0;
  const arma::mat P1 = P0 + XtX;
  const arma::mat B1 = arma::inv(P1);
  const arma::vec b1 = B1 * (P0b0 + Xty);

  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);
  const double nu1 = n + nu0;
  const double delta1 =
      (arma::dot(y, y) + delta0) + (arma::dot(b0, P0b0) - arma::as_scalar(b1.t() * P1 * b1));
  // Marginal posterior covariance of beta, a Student-t with nu1 degrees of
  // freedom and scale B1 delta1 / nu1.
  const arma::mat betavar = ((B1 * (delta1 / nu1)) * nu1) / (nu1 - 2.0);

  // Posterior moments of s2; the standard deviation does not exist when
  // nu1/2 <= 2 and is then NaN.
  double sd = std::numeric_limits<double>::quiet_NaN();
  const double s2star = igammsd_(nu1, delta1, sd);

  // The joint posterior N(b1, s2 B1) IG(nu1/2, delta1/2) is known exactly: the
  // identity holds at any point, here (b1, s2*).
  const double pdfs2 = pdfig1_(s2star, nu1 * 0.5, delta1 * 0.5);
  const double pdfbeta = pdfmvn1_(b1, b1, P1 / s2star);
  const double loglik = likreg_(y, X, b1, s2star);
  const double priorbeta = pdfmvn1_(b1, b0, P0 / s2star);
  const double priors2 = pdfig1_(s2star, nu0 * 0.5, delta0 * 0.5);

  qorreg out;
  out.B1inv = P1;
  out.B1 = B1;
  out.betavar = betavar;
  out.b1 = b1;
  out.nu1 = nu1;
  out.delta1 = delta1;
  out.s2mean = s2star;
  out.s2sd = sd;
  out.nu0 = nu0;
  out.delta0 = delta0;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.priors2 = priors2;
  out.pdfbeta = pdfbeta;
  out.pdfs2 = pdfs2;
  out.logmarg = ((priorbeta + priors2) + loglik) - (pdfs2 + pdfbeta);
  return out;
}

qorpriorysim gaussregcpriorysim_(arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                                 double s2sd, int nsim) {
  // The bands divide by nsim: without a simulation they would be NaN.
  if (nsim <= 0) throw std::invalid_argument("nsim, the number of simulations, must be positive");
  const int n = static_cast<int>(X.n_rows);
  const int k = static_cast<int>(X.n_cols);
  const arma::mat L = arma::chol(B0).t();
  const double alpha = s2mean * s2mean / (s2sd * s2sd) + 2.0;
  arma::vec S(n, arma::fill::zeros), Q(n, arma::fill::zeros);
  for (int i = 0; i < nsim; ++i) {
    Rcpp::checkUserInterrupt();
    // s2 ~ IG(alpha, s2mean (alpha - 1)), then beta and y given s2.
    const double G = rndg_(1, 1, alpha)(0, 0);
    const double t = std::sqrt((s2mean * (alpha - 1.0)) / G);
    const arma::vec beta = b0 + t * (L * rndn_(k, 1));
    const arma::vec ysim = X * beta + t * arma::vec(rndn_(n, 1));
    S += ysim;
    Q += ysim % ysim;
  }
  qorpriorysim out;
  out.ymean = S / static_cast<double>(nsim);
  // Q / nsim - ymean^2 is a variance, but where the simulated outcomes are
  // (nearly) equal the difference can round below zero: it is clamped at zero.
  const arma::vec var = Q / static_cast<double>(nsim) - out.ymean % out.ymean;
  const arma::vec sd = arma::sqrt(arma::clamp(var, 0.0, arma::datum::inf));
  out.ylower = out.ymean - 2.0 * sd;
  out.yupper = out.ymean + 2.0 * sd;
  return out;
}
