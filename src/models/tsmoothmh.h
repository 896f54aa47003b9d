// Student-t regression with fixed degrees of freedom nu and coefficients in
// smoothness blocks, with the squared scale sampled on the log scale:
//   y_i = x_i' beta + e_i,  e_i | q_i ~ N(0, exp(psi) / q_i),  q_i ~ Gamma(nu/2, rate nu/2),
//   psi ~ N(mpsi, vpsi),  beta | lambda ~ N(b0, B0inv(lambda)^-1),
//   lamst_j ~ Gamma(nu0lam_j/2, rate delta0lam_j/2),  lambda_j = lamst_j / escale_j.
// The normal prior of psi matches the inverse-gamma prior of s2 with mean
// s2mean and standard deviation s2sd (by simulation). psi is drawn given beta
// with the weights integrated out, by an independence Metropolis-Hastings step
// whose Student-t proposal sits at the mode of the Student-t likelihood in psi;
// the weights, beta and the smoothness precisions are Gibbs steps.
#ifndef KOLVANTEX_MODELS_TSMOOTHMH_H
#define KOLVANTEX_MODELS_TSMOOTHMH_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// The k-block arguments with nu after escale; A0invp, A0 and A0p are accepted
// and not read. The log marginal likelihood is evaluated at beta*, lambda*
// (posterior means), psi* = the posterior mean of psi and s2* = exp(psi*); the
// ordinate of psi* is the Metropolis-Hastings estimate from two reduced runs.
qorreg tregnufixedlamkMH_(arma::vec y, arma::mat X, arma::vec b0, arma::field<arma::vec> b0p,
                          arma::mat A0inv, arma::field<arma::mat> A0invp, arma::mat A0,
                          arma::field<arma::mat> A0p, arma::field<arma::mat> Fp, arma::ivec kf,
                          double s2mean, double s2sd, arma::vec lamstmean, arma::vec lamstsd,
                          arma::vec escale, double nu, int n0, int m);

#endif
