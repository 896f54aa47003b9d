// The smoothness-block machinery of the block regression models.
//
// The coefficients fall into consecutive blocks j = 0 .. nblocks - 1 of sizes
// kf_j starting at coefficient 0. Block j has the prior precision
// lambda_j F_j'F_j around b0p_j (scaled by the error variance in conjugate
// models), with lambda_j = lamst_j / escale_j and a smoothness precision
//   lamst_j ~ Gamma(nu0lam_j / 2, rate delta0lam_j / 2),
// whose prior is given by a mean and a standard deviation. Coefficients after
// the last block belong to no block.
//
// Blocks holds the block layout, the smoothness prior, the iteration state
// (lambda, lamst and the full-conditional parameters a1_j, d1_j of the last
// lamst draw) and the kept draws, and performs the named steps in the order
// in which a model calls them:
//   set-up       Blocks(...) (smoothness prior and kept-draw matrices), then
//                start() for the start value of lambda;
//   each sweep   scaled() for the block-scaled prior precision,
//                step(beta, v) for the lamst draw, printlabels() inside a
//                progress block, keep(j) for a kept draw;
//   afterwards   means(), printposteriormean(), ordinate(), priordensity(),
//                scaled() again with the posterior mean of lambda.
#ifndef KOLVANTEX_MODELS_SMOOTHBLOCKS_H
#define KOLVANTEX_MODELS_SMOOTHBLOCKS_H

#include "kolvantex_config.h"

#include <string>

namespace smoothblocks {

class Blocks {
 public:
  // Layout and prior: nu0lam_j = 2 mean_j^2 / sd_j^2, delta0lam_j = 2 mean_j / sd_j^2
  // (so that lamst_j has the given prior mean and standard deviation); the
  // four kept-draw matrices are nblocks x m zeros.
  Blocks(arma::field<arma::vec> b0p, arma::field<arma::mat> Fp, arma::ivec kf,
         const arma::vec& lamstmean, const arma::vec& lamstsd, arma::vec escale, int m);

  // Start value lambda = lamstmean / escale, element by element.
  void start(const arma::vec& lamstmean);

  // The prior precision base A0inv (k x k) with diagonal block j multiplied by
  // lam_j; rows and columns outside the blocks keep A0inv's values.
  arma::mat scaled(const arma::mat& A0inv, const arma::vec& lam, int k) const;
  arma::mat scaled(const arma::mat& A0inv, int k) const { return scaled(A0inv, lambda, k); }

  // Draws lamst block by block, block 0 first, one gamma variate each:
  // z_j = F_j (beta_j - b0p_j) / sqrt(escale_j v), a1_j = nu0lam_j + kf_j,
  // d1_j = delta0lam_j + z_j'z_j, lamst_j ~ Gamma(a1_j/2, rate d1_j/2) and
  // lambda_j = lamst_j / escale_j. v is the error variance when the prior of
  // beta is scaled by it, 1 otherwise.
  void step(const arma::vec& beta, double v);

  // The progress lines of the smoothness state: "this is lamst1", lamst,
  // "this is lam1", lambda (vectors as rows).
  void printlabels() const;

  // Kept draw j: lambda, lamst, a1 and d1 into column j.
  void keep(arma::uword j);

  // Posterior means of lamst and lambda over the kept draws.
  void means();

  // The block after the main run: "POSTERIOR MEAN", then `label` and `value`
  // unless the label is empty, "lambast", lamststar, "lambda", lambdastar and
  // the closing line of asterisks.
  void printposteriormean(const std::string& label, double value) const;

  // Log posterior ordinate of lamststar averaged over the kept draws: the log
  // of the mean over draws g of prod_j Gamma(lamststar_j; a1_jg/2, rate d1_jg/2);
  // w receives the weights row for the numerical standard error.
  double ordinate(arma::rowvec& w) const;

  // Log prior density of lamststar, summed over the blocks.
  double priordensity() const;
  // Log prior density of lamststar_j alone.
  double priordensity(arma::uword j) const;

  int nblocks;
  arma::field<arma::vec> b0p;
  arma::field<arma::mat> Fp;
  arma::ivec kf;
  arma::vec escale;
  arma::vec nu0lam, delta0lam;
  // Iteration state.
  arma::vec lambda, lamst, a1, d1;
  // Kept draws, one column per draw.
  arma::mat lamm, lamstm, a1lamm, d1lamm;
  // Posterior means.
  arma::vec lamststar, lambdastar;
};

// The two-block layout: block 1 the first k1 coefficients, block 2 the next
// k2, k1 and k2 the orders of cells 0 and 1 of A0invp; F_j the upper Cholesky
// factor of cell j - 1 and b0_j the matching entries of b0. lambda starts at
// lamstmean_j / escale_j for the two blocks; later entries are not read.
Blocks twoblocks(const arma::vec& b0, const arma::field<arma::mat>& A0invp,
                 const arma::vec& lamstmean, const arma::vec& lamstsd, const arma::vec& escale,
                 int m);

}  // namespace smoothblocks

#endif
