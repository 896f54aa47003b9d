// Gaussian regression whose coefficients fall into smoothness blocks, with the
// conjugate prior
//   beta | s2, lambda ~ N(b0, s2 B0inv(lambda)^-1),  s2 ~ IG(nu0/2, delta0/2),
//   lamst_j ~ Gamma(nu0lam_j/2, rate delta0lam_j/2),  lambda_j = lamst_j / escale_j,
// where B0inv(lambda) is the precision base A0inv with diagonal block j scaled
// by lambda_j.
#ifndef KOLVANTEX_MODELS_SMOOTHREG_H
#define KOLVANTEX_MODELS_SMOOTHREG_H

#include "kolvantex_config.h"
#include "models/smoothblocks.h"
#include "regression/qorreg.h"

// Any number of blocks, of sizes kf. A0invp, A0 and A0p are accepted and not read.
qorreg gaussregclamk_(arma::vec y, arma::mat X, arma::vec b0, arma::field<arma::vec> b0p,
                      arma::mat A0inv, arma::field<arma::mat> A0invp, arma::mat A0,
                      arma::field<arma::mat> A0p, arma::field<arma::mat> Fp, arma::ivec kf,
                      double s2mean, double s2sd, arma::vec lamstmean, arma::vec lamstsd,
                      arma::vec escale, int n0, int m);

namespace smoothblocks {

// The pieces of a Gaussian block fit.
struct BlockFit {
  arma::mat betam, s2m;
  arma::mat B0inv;  // the prior precision at the posterior means of lambda
  double loglik = 0.0, priorbeta = 0.0, priors2 = 0.0, pdfbeta = 0.0, pdfs2 = 0.0, pdflamst = 0.0,
         nse = 0.0;

  // Zero draw matrices for k coefficients and m kept draws.
  BlockFit(int k, int m);
  // Kept draw j of beta, s2 and the smoothness state of sb.
  void keep(arma::uword j, const arma::vec& beta, double s2, Blocks& sb);
  // Posterior means of beta and s2 (into betastar and s2star) and of sb's
  // draws, then the "POSTERIOR MEAN" block with the label "s2".
  void means(Blocks& sb, arma::vec& betastar, double& s2star) const;
  // Writes the draws (with sb's lambda draws), B0inv, sb's smoothness prior,
  // the likelihood, the priors of beta and s2, the three ordinates and the
  // numerical standard error into out.
  void write(qorreg& out, const Blocks& sb) const;
  // write, then the members of the models with any number of blocks: lammean,
  // nu0, delta0 and priorlamst, which is returned.
  double writek(qorreg& out, const Blocks& sb, double nu0, double delta0) const;
};

// Runs the conjugate block sampler from the start value in sb.lambda: each
// iteration draws (beta, s2) jointly given lambda, then lamst and lambda
// (v = s2), printing a progress block every 15000 iterations; then prints the
// "POSTERIOR MEAN" block and evaluates the averaged lamst ordinate, the exact
// ordinates of s2 and beta given the posterior mean of lambda, the likelihood
// and the prior densities of beta and s2 at the posterior means. sb keeps its
// draws and posterior means.
BlockFit conjugatefit(const arma::vec& y, const arma::mat& X, const arma::vec& Xty,
                          const arma::mat& XtX, const arma::vec& b0, const arma::mat& A0inv,
                          double nu0, double delta0, Blocks& sb, int n0, int m);

}  // namespace smoothblocks

#endif
