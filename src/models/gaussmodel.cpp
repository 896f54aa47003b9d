#include "kolvantex_config.h"
#include "models/gaussmodel.h"

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/priors.h"
#include "models/frame.h"
#include "regression/gaussreg.h"

namespace kvmodels {

GaussChain gausschain(const arma::vec& y, const arma::mat& X, const arma::vec& b0,
                      const arma::mat& B0, double nu0, double delta0, int n0, int m,
                      bool precision) {
  checkchain(n0, m);
  const int n = static_cast<int>(y.n_elem);
  const int k = static_cast<int>(X.n_cols);
  // The coefficient draw works from the sufficient statistics alone.
  const arma::vec Xty = X.t() * y;
  const arma::mat XtX = X.t() * X;
  GaussChain ch;
  ch.B0inv = arma::inv(B0);
  const arma::vec c = ch.B0inv * b0;

  // Without a fill: runmain stores every column before any is read.
  ch.betad.set_size(k, m);
  ch.vd.set_size(1, m);
  ch.a1d.set_size(1, m);
  ch.d1d.set_size(1, m);

  // The chain starts with a draw of beta given the least-squares variance.
  arma::vec bls;
  const double s2ls = lsvariance(y, X, bls);
  double v = precision ? 1.0 / s2ls : s2ls;
  arma::vec beta, b1;
  arma::mat B1, B1inv;
  double a1 = 0.0, d1 = 0.0, ord = 0.0;

  runmain(
      n0, m, 10000,
      [&](int) {
        const double s2 = precision ? 1.0 / v : v;
        beta = betareggen1_(Xty, n, XtX, k, s2, c, ch.B0inv, arma::vec(), 0, b1, B1, B1inv, ord);
        const arma::vec e = y - X * beta;
        v = precision ? tau2reggen_(e, n, nu0, delta0, a1, d1) : s2reggen_(e, n, nu0, delta0, a1, d1);
      },
      [&](int g) {
        printhead(g);
        printvalue(precision ? "this is beta2" : "this is beta1", beta);
        printvalue(precision ? "this is om22inv" : "this is s2", v);
        printstars();
      },
      [&](int j) {
        ch.betad.col(j) = beta;
        ch.vd(0, j) = v;
        ch.a1d(0, j) = a1;
        ch.d1d(0, j) = d1;
      });

  ch.betastar = postmeans(ch.betad);
  ch.vstar = postmean(ch.vd);
  // The exact ordinate: one more coefficient draw at the posterior mean of the
  // variance, whose draw is discarded.
  betareggen1_(Xty, n, XtX, k, precision ? 1.0 / ch.vstar : ch.vstar, c, ch.B0inv, ch.betastar,
               1, b1, B1, B1inv, ch.pdfbeta);
  return ch;
}

}  // namespace kvmodels

qorreg gaussreg_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                 double s2sd, int n0, int m) {
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);
  kvmodels::GaussChain ch = kvmodels::gausschain(y, X, b0, B0, nu0, delta0, n0, m, false);
  const double s2star = ch.vstar;

  // The s2 ordinate averaged over the stored full-conditional parameters.
  arma::rowvec w;
  const double pdfs2 = kvmodels::igordinate(s2star, ch.a1d, ch.d1d, w);
  const double loglik = likreg_(y, X, ch.betastar, s2star);
  const double priorbeta = pdfmvn1_(ch.betastar, b0, ch.B0inv);
  const double priors2 = pdfig1_(s2star, nu0 * 0.5, delta0 * 0.5);

  qorreg out;
  out.betam = ch.betad;
  out.s2m = ch.vd;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.priors2 = priors2;
  out.pdfbeta = ch.pdfbeta;
  out.pdfs2 = pdfs2;
  out.logmarg = ((priorbeta + priors2) + loglik) - (ch.pdfbeta + pdfs2);
  out.nse = kvmodels::nse({w});
  return out;
}
