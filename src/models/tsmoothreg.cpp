/*
 * Fits the block model by a Gibbs chain and turns its output into a marginal likelihood estimate.
 * tregnufixedlamk_ builds the priors and start values, and tblockfit runs the chain, takes
 * posterior means and evaluates the ordinates there. Blocks is shared state: the chain changes its
 * lambda, and the later steps read its draws and means, so records can be made only after
 * tblockfit has returned.
 */
#include "kolvantex_config.h"
#include "models/tsmoothreg.h"

#include "distributions/priors.h"
#include "models/frame.h"
#include "models/studentreg.h"
#include "regression/gaussreg.h"

namespace smoothblocks {

TFit tblockfit(const arma::vec& y, const arma::mat& X, const arma::vec& b0,
               const arma::mat& A0inv, double nu0, double delta0, double nu, Blocks& sb,
               arma::vec beta, double s2, bool print, int n0, int m) {
  const int k = static_cast<int>(X.n_cols);
  TFit fit;
  fit.betam.zeros(k, m);
  fit.tau2m.zeros(1, m);
  fit.s2m.zeros(1, m);

  kvmodels::runmain(
      n0, m, print ? 15000 : 0,
      [&](int) {
        // The smoothness step at the end of the previous iteration changed lambda, so the prior
        // precision and its product with b0 are rebuilt before beta is drawn. Reusing old values
        // would draw beta under a different prior.
        const arma::mat B0inv = sb.scaled(A0inv, k);
        const arma::vec c = B0inv * b0;
        double a1 = 0.0, d1 = 0.0;
        kvmodels::tsweep(y, X, nu, c, B0inv, nu0, delta0, beta, s2, a1, d1);
        // The scale is 1 because the prior of beta does not involve s2.
        sb.step(beta, 1.0);
      },
      [&](int g) {
        kvmodels::printhead(g);
        kvmodels::printvalue("this is tau2", s2);
        sb.printlabels();
        kvmodels::printstars();
      },
      [&](int j) {
        fit.betam.col(j) = beta;
        fit.tau2m(0, j) = s2;
        // The error variance exceeds the squared scale: s2 = 3 with nu = 5 stores 3 * 5 / 3 = 5.
        // It is finite and positive only for nu above 2.
        fit.s2m(0, j) = s2 * nu / (nu - 2.0);
        sb.keep(static_cast<arma::uword>(j));
      });

  const arma::vec betastar = kvmodels::postmeans(fit.betam);
  const double s2star = kvmodels::postmean(fit.tau2m);
  // Must precede the rebuild of the prior below, which reads lambdastar.
  sb.means();
  if (print) sb.printposteriormean("tau2", s2star);

  arma::rowvec wlam, ws2, wbeta;
  fit.pdflamst = sb.ordinate(wlam);
  fit.B0inv = sb.scaled(A0inv, sb.lambdastar, k);
  const arma::vec c = fit.B0inv * b0;
  // The reduced runs receive beta and s2 as the chain left them, together with the prior precision
  // now held fixed at lambdastar.
  const qorreg r = kvmodels::tmarglik(y, X, b0, fit.B0inv, c, nu0, delta0, nu, betastar, s2star,
                                      m, beta, s2, ws2, wbeta);
  fit.loglik = r.loglik;
  fit.priorbeta = r.priorbeta;
  fit.priortau2 = r.priortau2;
  fit.pdftau2 = r.pdftau2;
  fit.pdfbeta = r.pdfbeta;
  fit.nse = kvmodels::nse({wlam, ws2, wbeta});
  return fit;
}

void TFit::write(qorreg& out, const Blocks& sb) const {
  out.betam = betam;
  out.s2m = s2m;
  out.tau2m = tau2m;
  out.lamm = sb.lamm;
  out.B0inv = B0inv;
  out.nu0lam = sb.nu0lam;
  out.delta0lam = sb.delta0lam;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.priortau2 = priortau2;
  out.pdftau2 = pdftau2;
  out.pdfbeta = pdfbeta;
  out.nse = nse;
}

qorreg TFit::kblockrecord(const Blocks& sb, double nu0, double delta0) const {
  const double priorlamst = sb.priordensity();
  qorreg out;
  write(out, sb);
  out.lammean = sb.lambdastar;
  out.nu0 = nu0;
  out.delta0 = delta0;
  out.priorlamst = priorlamst;
  out.pdflamst = pdflamst;
  // All terms are logs: likelihood plus priors minus posterior ordinates at one point. For
  // example, loglik -100, priors -5, -2 and -1 and ordinates 1, 2 and 3 give -108 - 6 = -114.
  out.logmarg = (((loglik + priorbeta) + priorlamst) + priortau2) -
                ((pdflamst + pdftau2) + pdfbeta);
  return out;
}

}  // namespace smoothblocks

qorreg tregnufixedlamk_(arma::vec y, arma::mat X, arma::vec b0, arma::field<arma::vec> b0p,
                        arma::mat A0inv, arma::field<arma::mat> /*A0invp*/, arma::mat /*A0*/,
                        arma::field<arma::mat> /*A0p*/, arma::field<arma::mat> Fp, arma::ivec kf,
                        double s2mean, double s2sd, arma::vec lamstmean, arma::vec lamstsd,
                        arma::vec escale, double nu, int n0, int m) {
  kvmodels::checkchain(n0, m);
  const int n = static_cast<int>(y.n_elem);
  const int k = static_cast<int>(X.n_cols);
  const double yty = arma::dot(y, y);
  const arma::vec Xty = X.t() * y;
  const arma::mat XtX = X.t() * X;
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);
  smoothblocks::Blocks sb(b0p, Fp, kf, lamstmean, lamstsd, escale, m);
  // Sets the lambda that scaled() reads for the start draw, so it has to come first.
  sb.start(lamstmean);

  // Start values from one conjugate draw (no weights, prior of beta scaled by
  // s2) at the start value of lambda.
  const arma::mat B0inv = sb.scaled(A0inv, k);
  const arma::vec c = B0inv * b0;
  const qorreg st = betas2reggen1_(yty, Xty, n, XtX, k, b0, c, B0inv, nu0, delta0,
                                   arma::zeros(k), 0.0, 0);

  const smoothblocks::TFit fit =
      smoothblocks::tblockfit(y, X, b0, A0inv, nu0, delta0, nu, sb, st.beta, st.s2, true, n0, m);
  return fit.kblockrecord(sb, nu0, delta0);
}
