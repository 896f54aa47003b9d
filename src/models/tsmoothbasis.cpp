#include "kolvantex_config.h"
#include "models/tsmoothbasis.h"

#include "distributions/priors.h"
#include "models/argcheck.h"
#include "models/frame.h"
#include "models/smoothblocks.h"
#include "models/tsmoothreg.h"
#include "splines/additive.h"
#include "splines/oublocks.h"

#include <string>

namespace {

// The arguments the basis builder and the sampler read, checked against each
// other before anything is built or drawn.
void checkbasisargs(const arma::vec& y, const arma::mat& X0, const arma::mat& Xs,
                    const arma::ivec& nk, const arma::ivec& useq, const arma::vec& b0,
                    const arma::vec& lamstmean, const arma::vec& lamstsd, const arma::vec& escale) {
  using kvmodels::require;
  require(!y.is_empty(), "y", "not be empty");
  require(X0.n_rows == y.n_elem, "X0", "have one row per element of y");
  require(X0.n_cols > 0, "X0", "have at least one column");
  const arma::uword s = Xs.n_cols;
  require(s == 0 || Xs.n_rows == y.n_elem, "Xs", "have one row per element of y");
  require(nk.n_elem == s, "nk", "have one element per column of Xs");
  require(useq.n_elem == s, "useq", "have one element per column of Xs");
  arma::uword compact = X0.n_cols;
  for (arma::uword i = 0; i < s; ++i) compact += kvsplines::splinecovariate(nk(i)) ? 2 : 1;
  require(b0.n_elem == compact, "b0",
          "have " + std::to_string(compact) +
              " elements: one per column of X0, then two per spline column (nk > 4) and one "
              "per linear column of Xs");
  kvmodels::checkblockpriors(lamstmean, lamstsd, escale, s + 1,
                             "have one element per block (columns of Xs + 1)");
}

}  // namespace

qorreg tregnufixedlamk0_(arma::vec y, arma::mat X0, arma::mat Xs, arma::ivec nk, arma::ivec useq,
                         arma::vec b0, double s2mean, double s2sd, arma::vec lamstmean,
                         arma::vec lamstsd, arma::vec escale, double nu, int n0, int m) {
  kvmodels::checkchain(n0, m);
  checkbasisargs(y, X0, Xs, nk, useq, b0, lamstmean, lamstsd, escale);

  // The design, the precision base and the block pieces. The builder's
  // stacked prior mean (block means one after the other) is the prior mean of
  // the coefficients; its cells centre the smoothness draws, so that both
  // read the same mean.
  const qorreg basis = makebasisdatOU_(X0, Xs, nk, useq, b0);
  const arma::mat& X = basis.Bx;
  const arma::vec& beta0 = basis.beta0;

  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);
  smoothblocks::Blocks sb(basis.b0p, basis.Fp, basis.kf, lamstmean, lamstsd, escale, m);

  // Start from least squares on the built design; no draw before the chain.
  arma::vec beta;
  const double s2 = kvmodels::lsvariance(y, X, beta);
  sb.start(lamstmean);

  const smoothblocks::TFit fit =
      smoothblocks::tblockfit(y, X, beta0, basis.A0inv, nu0, delta0, nu, sb, beta, s2, true, n0, m);
  return fit.kblockrecord(sb, nu0, delta0);
}
