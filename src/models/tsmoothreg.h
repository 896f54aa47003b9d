// Student-t regression with fixed degrees of freedom nu whose coefficients
// fall into smoothness blocks:
//   y_i = x_i' beta + e_i,  e_i | q_i ~ N(0, s2 / q_i),  q_i ~ Gamma(nu/2, rate nu/2),
//   beta | lambda ~ N(b0, B0inv(lambda)^-1),  s2 ~ IG(nu0/2, delta0/2),
//   lamst_j ~ Gamma(nu0lam_j/2, rate delta0lam_j/2),  lambda_j = lamst_j / escale_j,
// B0inv(lambda) being the precision base A0inv with diagonal block j scaled by
// lambda_j. Unlike the conjugate block model, the prior of beta does not
// involve s2.
#ifndef KOLVANTEX_MODELS_TSMOOTHREG_H
#define KOLVANTEX_MODELS_TSMOOTHREG_H

#include "kolvantex_config.h"
#include "models/smoothblocks.h"
#include "regression/qorreg.h"

// Any number of blocks, of sizes kf. A0invp, A0 and A0p are accepted and not read.
qorreg tregnufixedlamk_(arma::vec y, arma::mat X, arma::vec b0, arma::field<arma::vec> b0p,
                        arma::mat A0inv, arma::field<arma::mat> A0invp, arma::mat A0,
                        arma::field<arma::mat> A0p, arma::field<arma::mat> Fp, arma::ivec kf,
                        double s2mean, double s2sd, arma::vec lamstmean, arma::vec lamstsd,
                        arma::vec escale, double nu, int n0, int m);

namespace smoothblocks {

// The pieces of a Student-t block fit. betam, s2m (error variances
// s2 nu / (nu - 2)) and tau2m (s2) are the kept draws; B0inv the prior
// precision at the posterior means of lambda; the record's loglik, priorbeta,
// priortau2, pdftau2, pdfbeta come from the two reduced runs, pdflamst is the
// lamst ordinate averaged over the chain and nse covers all three averaged
// ordinates.
struct TFit {
  arma::mat betam, s2m, tau2m, B0inv;
  double loglik, priorbeta, priortau2, pdflamst, pdftau2, pdfbeta, nse;

  // Writes the members every Student-t block model returns: the draws, lamm,
  // B0inv, nu0lam, delta0lam, loglik, priorbeta, priortau2, pdftau2, pdfbeta
  // and nse.
  void write(qorreg& out, const Blocks& sb) const;

  // The record of a model with any number of blocks: the members of write(),
  // lammean, nu0, delta0, priorlamst, pdflamst and
  // logmarg = (((loglik + priorbeta) + priorlamst) + priortau2)
  //           - ((pdflamst + pdftau2) + pdfbeta).
  qorreg kblockrecord(const Blocks& sb, double nu0, double delta0) const;
};

// Runs the Student-t block sampler from (beta, s2) and the start value in
// sb.lambda. Each iteration: precision weights at the current (beta, s2), beta
// given s2 under the block-scaled prior, s2 given beta, then lamst and lambda
// (v = 1). With print set, a progress block every 15000 iterations and the
// "POSTERIOR MEAN" block after the chain. Then the lamst ordinate, the prior
// rebuilt at the posterior mean of lambda and the two reduced runs of the
// Student-t model. sb keeps its draws and posterior means.
TFit tblockfit(const arma::vec& y, const arma::mat& X, const arma::vec& b0,
               const arma::mat& A0inv, double nu0, double delta0, double nu, Blocks& sb,
               arma::vec beta, double s2, bool print, int n0, int m);

}  // namespace smoothblocks

#endif
