/*
 * Runs the conjugate block sampler for two smoothness blocks and reports the second stage
 * separately for each. The chain starts from the lambda that twoblocks leaves in sb, and
 * conjugatefit then updates sb in place.
 */
#include "kolvantex_config.h"
#include "models/smoothreg2.h"

#include "distributions/priors.h"
#include "models/frame.h"
#include "models/smoothblocks.h"
#include "models/smoothreg.h"

qorreg gaussregclam2_(arma::vec y, arma::mat X, arma::vec b0, arma::mat A0inv,
                      arma::field<arma::mat> /*A0p*/, arma::field<arma::mat> A0invp,
                      double s2mean, double s2sd, arma::vec lamstmean, arma::vec lamstsd,
                      arma::vec escale, int n0, int m) {
  kvmodels::checkchain(n0, m);
  const arma::vec Xty = X.t() * y;
  const arma::mat XtX = X.t() * X;

  smoothblocks::Blocks sb = smoothblocks::twoblocks(b0, A0invp, lamstmean, lamstsd, escale, m);
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);

  const smoothblocks::BlockFit fit =
      smoothblocks::conjugatefit(y, X, Xty, XtX, b0, A0inv, nu0, delta0, sb, n0, m);
  // Only a block index is passed, so the evaluation point comes from sb; this has to follow
  // conjugatefit, which forms the posterior means. Both log densities are added in logmarg.
  const double priorlamst1 = sb.priordensity(0);
  const double priorlamst2 = sb.priordensity(1);

  qorreg out;
  fit.write(out, sb);
  out.lammean1 = sb.lambdastar(0);
  out.lammean2 = sb.lambdastar(1);
  out.priorlamst1 = priorlamst1;
  out.priorlamst2 = priorlamst2;
  out.logmarg = fit.priorbeta + fit.priors2 + priorlamst1 + priorlamst2 + fit.loglik -
                (fit.pdfs2 + fit.pdfbeta + fit.pdflamst);
  return out;
}
