#include "kolvantex_config.h"
#include "models/smoothregind.h"

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/priors.h"
#include "models/frame.h"
#include "models/smoothblocks.h"
#include "models/smoothreg.h"
#include "regression/gaussreg.h"

qorreg gaussregnclamk_(arma::vec y, arma::mat X, arma::vec b0, arma::field<arma::vec> b0p,
                       arma::mat A0inv, arma::field<arma::mat> /*A0invp*/, arma::mat /*A0*/,
                       arma::field<arma::mat> /*A0p*/, arma::field<arma::mat> Fp, arma::ivec kf,
                       double s2mean, double s2sd, arma::vec lamstmean, arma::vec lamstsd,
                       arma::vec escale, int n0, int m) {
  kvmodels::checkchain(n0, m);
  const int n = static_cast<int>(y.n_elem);
  const int k = static_cast<int>(X.n_cols);
  const arma::vec Xty = X.t() * y;
  const arma::mat XtX = X.t() * X;
  const double yty = arma::dot(y, y);
  smoothblocks::Blocks sb(b0p, Fp, kf, lamstmean, lamstsd, escale, m);
  smoothblocks::BlockFit fit(k, m);
  sb.start(lamstmean);
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);

  arma::mat B0inv = sb.scaled(A0inv, k);
  arma::vec c = B0inv * b0;
  const arma::vec unused(k, arma::fill::zeros);  // evaluation point of draws without ordinate

  // The start value of s2 comes from one conjugate joint draw; its beta is not
  // used, since every iteration draws beta first.
  double s2 = betas2reggen1_(yty, Xty, n, XtX, k, b0, c, B0inv, nu0, delta0, unused, 0.0, 0).s2;

  arma::vec beta, b1;
  arma::mat B1, B1inv;
  double a1 = 0.0, d1 = 0.0, ord = 0.0;
  // beta | s2, lambda, then s2 | beta.
  auto drawbetas2 = [&](const arma::vec& bstar) {
    beta = betareggen_(y, n, X, k, s2, c, B0inv, bstar, 0, b1, B1, B1inv, ord);
    const arma::vec e = y - X * beta;
    s2 = s2reggen_(e, n, nu0, delta0, a1, d1);
  };

  kvmodels::runmain(
      n0, m, 10000,
      [&](int) {
        B0inv = sb.scaled(A0inv, k);
        c = B0inv * b0;
        drawbetas2(unused);
        // The prior of beta does not involve s2.
        sb.step(beta, 1.0);
      },
      [&](int g) {
        kvmodels::printhead(g);
        kvmodels::printvalue("this is beta1", beta);
        kvmodels::printvalue("this is s2", s2);
        sb.printlabels();
        kvmodels::printstars();
      },
      [&](int j) { fit.keep(static_cast<arma::uword>(j), beta, s2, sb); });

  arma::vec betastar;
  double s2star = 0.0;
  fit.means(sb, betastar, s2star);

  arma::rowvec wlam, ws2;
  fit.pdflamst = sb.ordinate(wlam);

  B0inv = sb.scaled(A0inv, sb.lambdastar, k);
  c = B0inv * b0;

  // Reduced run with lambda at its posterior mean, continuing from the last s2
  // of the main run: the ordinate of s2* given each beta, averaged.
  fit.pdfs2 = kvmodels::averagedrun(
      m,
      [&](int) {
        drawbetas2(betastar);
        return pdfig1_(s2star, a1 * 0.5, d1 * 0.5);
      },
      ws2);

  // beta given s2* and lambda at its posterior mean: exact.
  betareggen_(y, n, X, k, s2star, c, B0inv, betastar, 1, b1, B1, B1inv, fit.pdfbeta);

  fit.B0inv = B0inv;
  fit.loglik = likreg_(y, X, betastar, s2star);
  fit.priorbeta = pdfmvn1_(betastar, b0, B0inv);
  fit.priors2 = pdfig1_(s2star, nu0 * 0.5, delta0 * 0.5);
  fit.nse = kvmodels::nse({wlam, ws2});

  qorreg out;
  const double priorlamst = fit.writek(out, sb, nu0, delta0);
  out.logmarg = fit.loglik + fit.priorbeta + priorlamst + fit.priors2 -
                (fit.pdflamst + fit.pdfs2 + fit.pdfbeta);
  return out;
}
