// Linear regression with skew-normal errors through a latent variable:
//   y_i = x_i'beta + om z_i + e_i,  z_i standard half-normal,  e_i ~ N(0, s2t),
// so that y_i - x_i'beta is skew-normal with squared scale s2t + om^2. Given z
// the model is a Gaussian regression of y on [X, z] with coefficients
// theta = (beta; om), om last.
#ifndef KOLVANTEX_MODELS_SNMODEL_H
#define KOLVANTEX_MODELS_SNMODEL_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// Priors theta ~ N(b0, B0(s2t)), B0(s2t) being B0 with its last diagonal
// element multiplied by s2t, and s2t ~ inverse gamma with prior mean s2mean and
// standard deviation s2sd; b0 and B0 have k + 1 rows, k the columns of X.
// Gibbs sampling of z, s2t (om integrated out) and theta; the log marginal
// likelihood from an s2t ordinate averaged over the main run and a theta
// ordinate averaged over a reduced run at the posterior mean of s2t. Writes
// betam (theta draws, om last), s2tm, loglik, priorbeta, priors2t, pdfbeta,
// pdfs2t, logmarg and nse.
qorreg gaussregsn00_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                     double s2sd, int n0, int m);

namespace kvmodels {

// Draws the latent z from its full conditional given beta, om and the total
// variance w2 = s2t + om^2: z_i ~ N(om (y_i - x_i'beta) / w2, 1 - om^2 / w2)
// truncated to (0, infinity); n uniform variates.
arma::vec snlatent(const arma::vec& y, const arma::mat& X, const arma::vec& beta, double om,
                   double w2);

// Start values: z0 standard half-normal (n uniform variates), theta0 the least
// squares fit of y on [X, z0]; returns e'e / (n - k - 1).
double snstart(const arma::vec& y, const arma::mat& X, arma::vec& theta0);

// The general inverse of B0 with element (k, k) multiplied by v: the prior
// precision of theta when the prior variance of om scales with v.
arma::mat snprec(arma::mat B0, arma::uword k, double v);

// Coefficient draw of theta given z and the variance v under the prior
// precision B0inv and c = B0inv b0, on the augmented design [X, z]; k + 1
// standard normal variates. With flag 1, ord receives the log posterior
// ordinate of bstar.
arma::vec sncoef(const arma::vec& y, const arma::mat& X, const arma::vec& z, double v,
                 const arma::vec& c, const arma::mat& B0inv, const arma::vec& bstar, int flag,
                 double& ord);

// Progress block of the skew-normal models: beta (as given), s2t, om.
void snprint(int g, const arma::vec& beta, double s2t, double om);

// The marginal-likelihood stage shared by the skew-normal samplers: the
// ordinate of s2t* averaged over the kept full-conditional parameters (a1d,
// d1d), a reduced run with s2t held at s2t* drawing z and theta (prior
// precision B0inv and c = B0inv b0 at s2t*), the likelihood and priors at the
// point, logmarg and nse. theta carries the chain state into the reduced run.
qorreg snmarglik(const arma::vec& y, const arma::mat& X, const arma::vec& b0, const arma::mat& B0inv,
                 const arma::vec& c, double nu0, double delta0, int m, arma::uword k,
                 arma::vec& theta, const arma::mat& thetad, const arma::mat& s2td,
                 const arma::mat& a1d, const arma::mat& d1d, double s2tstar);

}  // namespace kvmodels

#endif
