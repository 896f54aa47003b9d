/*
 * Fits the two-block case with the shared sampler tblockfit, starting from least squares and with
 * printing off. It then fills a record with separate members for each block in place of the
 * vectors of the k-block record.
 */
#include "kolvantex_config.h"
#include "models/tsmoothreg2.h"

#include "distributions/priors.h"
#include "models/frame.h"
#include "models/smoothblocks.h"
#include "models/tsmoothreg.h"

qorreg tregnufixedlam2_(arma::vec y, arma::mat X, arma::vec b0, arma::mat A0inv,
                        arma::field<arma::mat> /*A0p*/, arma::field<arma::mat> A0invp,
                        double s2mean, double s2sd, arma::vec lamstmean, arma::vec lamstsd,
                        arma::vec escale, double nu, int n0, int m) {
  kvmodels::checkchain(n0, m);

  smoothblocks::Blocks sb = smoothblocks::twoblocks(b0, A0invp, lamstmean, lamstsd, escale, m);
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);

  // Start from least squares; no random numbers before the chain.
  arma::vec beta;
  // Fills beta with the coefficients and returns the variance, so both start values come from this
  // one call.
  const double s2 = kvmodels::lsvariance(y, X, beta);

  const smoothblocks::TFit fit =
      smoothblocks::tblockfit(y, X, b0, A0inv, nu0, delta0, nu, sb, beta, s2, false, n0, m);
  // The two prior densities are taken one by one because the record stores them separately; both
  // are added into logmarg below.
  const double priorlamst1 = sb.priordensity(0);
  const double priorlamst2 = sb.priordensity(1);

  qorreg out;
  fit.write(out, sb);
  out.lammean1 = sb.lambdastar(0);
  out.lammean2 = sb.lambdastar(1);
  out.priorlamst1 = priorlamst1;
  out.priorlamst2 = priorlamst2;
  // The averaged lamst ordinate enters the estimate and is not kept.
  out.logmarg = ((((fit.loglik + fit.priorbeta) + priorlamst1) + priorlamst2) + fit.priortau2) -
                ((fit.pdflamst + fit.pdftau2) + fit.pdfbeta);
  return out;
}
