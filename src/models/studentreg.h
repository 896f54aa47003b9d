// Student-t linear regression y = X beta + e with known degrees of freedom nu,
// written as a normal scale mixture: e_i | lambda_i ~ N(0, s2 / lambda_i),
// lambda_i ~ Gamma(nu/2, rate nu/2), beta ~ N(b0, B0), s2 ~ IG(nu0/2, delta0/2).
//
// Besides the estimator the header carries the Gibbs blocks that every
// Student-t model (and the Student-t-link binary model, on its latent data)
// shares: the scale-mixture step, the coefficient block on the re-weighted data
// and the variance block.
#ifndef KOLVANTEX_MODELS_STUDENTREG_H
#define KOLVANTEX_MODELS_STUDENTREG_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

qorreg tregnufixed_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                    double s2sd, double nu, int n0, int m);

namespace kvmodels {

// Scale-mixture step: draws the root weights r_i = sqrt(lambda_i) at the
// residuals y - X beta (variance v, nu degrees of freedom; n chi-square
// variates) and returns them; ystar = y % r and Xstar = X with row i scaled by
// r_i are the data of the coefficient and variance blocks that follow.
arma::vec tmixstep(const arma::vec& y, const arma::mat& X, const arma::vec& beta, double v,
                   double nu, arma::vec& ystar, arma::mat& Xstar);

// Coefficient block on the re-weighted data with variance v: one draw from
// N(b1, B1), B1inv = B0inv + Xstar'Xstar / v, b1 = B1 (c + Xstar'ystar / v)
// (k standard normal variates). With flag 1, ord receives the log ordinate of
// bstar under that full conditional; otherwise 0.
arma::vec tbetablock(const arma::vec& ystar, const arma::mat& Xstar, double v, const arma::vec& c,
                     const arma::mat& B0inv, const arma::vec& bstar, int flag, double& ord);

// Variance block: s2 ~ IG(a1/2, d1/2) with a1 = nu0 + n and d1 = delta0 + e'e
// at the re-weighted residuals e = ystar - Xstar beta (one gamma variate).
double tvarblock(const arma::vec& ystar, const arma::mat& Xstar, const arma::vec& beta, double nu0,
                 double delta0, double& a1, double& d1);

// One full sweep of the three blocks at nu: weights at the current (beta, s2),
// then beta given s2, then the new s2 given beta. beta and s2 are updated in
// place; a1 and d1 receive the parameters of the variance full conditional.
void tsweep(const arma::vec& y, const arma::mat& X, double nu, const arma::vec& c,
            const arma::mat& B0inv, double nu0, double delta0, arma::vec& beta, double& s2,
            double& a1, double& d1);

// One sweep with the variance held at v: weights, then beta given v; returns
// the log ordinate of bstar under the coefficient full conditional and leaves
// the draw in beta. With flag 0 no ordinate is formed (0 is returned) and
// bstar is not read.
double tbetasweep(const arma::vec& y, const arma::mat& X, double nu, double v,
                  const arma::vec& c, const arma::mat& B0inv, const arma::vec& bstar,
                  arma::vec& beta, int flag = 1);

// Marginal-likelihood pieces of a Student-t model at nu, evaluated at
// (betastar, s2star) and continuing the chain from (beta, s2): an ordinate run
// of m full sweeps averages log IG(s2star; a1/2, d1/2) over the variance
// blocks' parameters, then a reduced run of m sweeps with s2 held at s2star
// averages the ordinate of betastar. Returns a record holding loglik (the
// Student-t likelihood), priorbeta, priortau2, pdftau2, pdfbeta, nse (both
// weights rows, 20 lags) and logmarg = ((loglik + priorbeta) + priortau2) -
// (pdftau2 + pdfbeta).
qorreg tmarglik(const arma::vec& y, const arma::mat& X, const arma::vec& b0,
                const arma::mat& B0inv, const arma::vec& c, double nu0, double delta0, double nu,
                const arma::vec& betastar, double s2star, int m, arma::vec& beta, double& s2);
// The same, also handing out the weights rows of the two averaged ordinates
// (w0 of s2*, w1 of beta*) for a standard error that covers further ordinates.
qorreg tmarglik(const arma::vec& y, const arma::mat& X, const arma::vec& b0,
                const arma::mat& B0inv, const arma::vec& c, double nu0, double delta0, double nu,
                const arma::vec& betastar, double s2star, int m, arma::vec& beta, double& s2,
                arma::rowvec& w0, arma::rowvec& w1);

}  // namespace kvmodels

#endif
