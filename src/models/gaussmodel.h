// Gaussian linear regression y = X beta + e, e ~ N(0, s2 I), under the
// independent priors beta ~ N(b0, B0) and s2 ~ inverse gamma with prior mean
// s2mean and standard deviation s2sd, estimated by Gibbs sampling with the log
// marginal likelihood at the posterior means.
#ifndef KOLVANTEX_MODELS_GAUSSMODEL_H
#define KOLVANTEX_MODELS_GAUSSMODEL_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// n0 burn-in iterations and m kept draws (m >= 20). Writes betam, s2m, loglik,
// priorbeta, priors2, pdfbeta, pdfs2, logmarg and nse.
qorreg gaussreg_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                 double s2sd, int n0, int m);

namespace kvmodels {

// The chain of the Gaussian regression, in variance form (the second block
// draws s2 ~ IG(a1/2, d1/2)) or in precision form (it draws the precision
// tau2 ~ Gamma(a1/2, rate d1/2)), with a1 = nu0 + n and d1 = delta0 + e'e.
struct GaussChain {
  arma::mat betad;     // k x m coefficient draws
  arma::mat vd;        // 1 x m draws of s2, or of tau2 in precision form
  arma::mat a1d, d1d;  // 1 x m full-conditional parameters of those draws
  arma::vec betastar;  // posterior means
  double vstar = 0.0;
  double pdfbeta = 0.0;  // exact log ordinate of betastar given vstar
  arma::mat B0inv;       // inv(B0)
};

// Runs the main run (progress blocks every 10000 iterations, labelled
// "this is beta1" / "this is s2", or "this is beta2" / "this is om22inv" in
// precision form), forms the posterior means and the exact coefficient
// ordinate; the chain starts from the least-squares variance (precision).
GaussChain gausschain(const arma::vec& y, const arma::mat& X, const arma::vec& b0,
                      const arma::mat& B0, double nu0, double delta0, int n0, int m,
                      bool precision);

}  // namespace kvmodels

#endif
