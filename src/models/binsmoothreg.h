// Binary-response regressions P(y_i = 1) = F(x_i'beta) whose coefficients fall
// into smoothness blocks:
//   beta | lambda ~ N(b0, B0inv(lambda)^-1),
//   lamst_j ~ Gamma(nu0lam_j/2, rate delta0lam_j/2),  lambda_j = lamst_j / escale_j,
// B0inv(lambda) being the precision base A0inv with diagonal block j scaled by
// lambda_j. The latent data z_i = x_i'beta + eps_i (y_i = 1 exactly when
// z_i > 0) have unit scale, so no variance enters the prior of beta. F is the
// standard normal distribution function (probit link) or the Student-t one
// with fixed degrees of freedom nu (Student-t link).
#ifndef KOLVANTEX_MODELS_BINSMOOTHREG_H
#define KOLVANTEX_MODELS_BINSMOOTHREG_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// Probit link. A0invp, A0 and A0p are accepted and not read.
qorreg binprobnufixedlamk_(arma::vec y, arma::mat X, arma::vec b0, arma::field<arma::vec> b0p,
                           arma::mat A0inv, arma::field<arma::mat> A0invp, arma::mat A0,
                           arma::field<arma::mat> A0p, arma::field<arma::mat> Fp, arma::ivec kf,
                           arma::vec lamstmean, arma::vec lamstsd, arma::vec escale, int n0,
                           int m);

// Student-t link with nu degrees of freedom, written as a normal scale mixture
// of the latent errors. A0invp, A0 and A0p are accepted and not read.
qorreg tbinprobnufixedlamk_(arma::vec y, arma::mat X, arma::vec b0, arma::field<arma::vec> b0p,
                            arma::mat A0inv, arma::field<arma::mat> A0invp, arma::mat A0,
                            arma::field<arma::mat> A0p, arma::field<arma::mat> Fp, arma::ivec kf,
                            arma::vec lamstmean, arma::vec lamstsd, arma::vec escale, double nu,
                            int n0, int m);

#endif
