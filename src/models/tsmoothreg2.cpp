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

  // The two blocks as a general block layout.
  arma::field<arma::mat> Fp(2);
  Fp(0) = arma::chol(A0invp(0));
  Fp(1) = arma::chol(A0invp(1));
  const int k1 = static_cast<int>(A0invp(0).n_cols);
  const int k2 = static_cast<int>(A0invp(1).n_cols);
  arma::field<arma::vec> b0p(2);
  b0p(0) = b0.rows(0, k1 - 1);
  b0p(1) = b0.rows(k1, k1 + k2 - 1);
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);
  smoothblocks::Blocks sb(b0p, Fp, arma::ivec{k1, k2}, lamstmean, lamstsd, escale, m);

  // Start from least squares; no random numbers before the chain.
  arma::vec beta;
  const double s2 = kvmodels::lsvariance(y, X, beta);
  sb.lambda = arma::vec{lamstmean(0) / escale(0), lamstmean(1) / escale(1)};

  const smoothblocks::TFit fit =
      smoothblocks::tblockfit(y, X, b0, A0inv, nu0, delta0, nu, sb, beta, s2, false, n0, m);
  const double priorlamst1 = sb.priordensity(0);
  const double priorlamst2 = sb.priordensity(1);

  qorreg out;
  out.betam = fit.betam;
  out.s2m = fit.s2m;
  out.tau2m = fit.tau2m;
  out.lamm = sb.lamm;
  out.lammean1 = sb.lambdastar(0);
  out.lammean2 = sb.lambdastar(1);
  out.B0inv = fit.B0inv;
  out.nu0lam = sb.nu0lam;
  out.delta0lam = sb.delta0lam;
  out.loglik = fit.loglik;
  out.priorbeta = fit.priorbeta;
  out.priortau2 = fit.priortau2;
  out.priorlamst1 = priorlamst1;
  out.priorlamst2 = priorlamst2;
  out.pdftau2 = fit.pdftau2;
  out.pdfbeta = fit.pdfbeta;
  // The averaged lamst ordinate enters the estimate and is not kept.
  out.logmarg = ((((fit.loglik + fit.priorbeta) + priorlamst1) + priorlamst2) + fit.priortau2) -
                ((fit.pdflamst + fit.pdftau2) + fit.pdfbeta);
  out.nse = fit.nse;
  return out;
}
