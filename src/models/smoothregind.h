// Gaussian regression with smoothness blocks and a prior of beta that does not
// involve the error variance:
//   beta | lambda ~ N(b0, B0inv(lambda)^-1),  s2 ~ IG(nu0/2, delta0/2),
//   lamst_j ~ Gamma(nu0lam_j/2, rate delta0lam_j/2),  lambda_j = lamst_j / escale_j.
#ifndef KOLVANTEX_MODELS_SMOOTHREGIND_H
#define KOLVANTEX_MODELS_SMOOTHREGIND_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// Arguments as gaussregclamk_; A0invp, A0 and A0p are accepted and not read.
qorreg gaussregnclamk_(arma::vec y, arma::mat X, arma::vec b0, arma::field<arma::vec> b0p,
                       arma::mat A0inv, arma::field<arma::mat> A0invp, arma::mat A0,
                       arma::field<arma::mat> A0p, arma::field<arma::mat> Fp, arma::ivec kf,
                       double s2mean, double s2sd, arma::vec lamstmean, arma::vec lamstsd,
                       arma::vec escale, int n0, int m);

#endif
