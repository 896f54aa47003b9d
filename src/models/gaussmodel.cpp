#include "kolvantex_config.h"
#include "models/gaussmodel.h"

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/priors.h"
#include "models/frame.h"
#include "regression/gaussreg.h"

qorreg gaussreg_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                 double s2sd, int n0, int m) {
  kvmodels::checkchain(n0, m);
  const int n = static_cast<int>(y.n_elem);
  const int k = static_cast<int>(X.n_cols);
  // The coefficient draw works from the sufficient statistics alone.
  const arma::vec Xty = X.t() * y;
  const arma::mat XtX = X.t() * X;
  const arma::mat B0inv = arma::inv(B0);
  const arma::vec c = B0inv * b0;
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);

  arma::mat betad(k, m, arma::fill::zeros), s2d(1, m, arma::fill::zeros);
  arma::mat a1d(1, m, arma::fill::zeros), d1d(1, m, arma::fill::zeros);

  // The chain starts with a draw of beta given the least-squares variance.
  arma::vec bls;
  double s2 = kvmodels::lsvariance(y, X, bls);
  arma::vec beta, b1;
  arma::mat B1, B1inv;
  double a1 = 0.0, d1 = 0.0, ord = 0.0;

  kvmodels::runmain(
      n0, m, 10000,
      [&](int) {
        beta = betareggen1_(Xty, n, XtX, k, s2, c, B0inv, arma::vec(), 0, b1, B1, B1inv, ord);
        const arma::vec e = y - X * beta;
        s2 = s2reggen_(e, n, nu0, delta0, a1, d1);
      },
      [&](int g) {
        kvmodels::printhead(g);
        kvmodels::printvalue("this is beta1", beta);
        kvmodels::printvalue("this is s2", s2);
        kvmodels::printstars();
      },
      [&](int j) {
        betad.col(j) = beta;
        s2d(0, j) = s2;
        a1d(0, j) = a1;
        d1d(0, j) = d1;
      });

  const arma::vec betastar = kvmodels::postmeans(betad);
  const double s2star = kvmodels::postmean(s2d);

  // s2 ordinate averaged over the kept draws; beta given s2* exactly.
  arma::rowvec w;
  const double pdfs2 = kvmodels::igordinate(s2star, a1d, d1d, w);
  double pdfbeta = 0.0;
  betareggen1_(Xty, n, XtX, k, s2star, c, B0inv, betastar, 1, b1, B1, B1inv, pdfbeta);

  const double loglik = likreg_(y, X, betastar, s2star);
  const double priorbeta = pdfmvn1_(betastar, b0, B0inv);
  const double priors2 = pdfig1_(s2star, nu0 * 0.5, delta0 * 0.5);

  qorreg out;
  out.betam = betad;
  out.s2m = s2d;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.priors2 = priors2;
  out.pdfbeta = pdfbeta;
  out.pdfs2 = pdfs2;
  out.logmarg = ((priorbeta + priors2) + loglik) - (pdfbeta + pdfs2);
  out.nse = kvmodels::nse({w});
  return out;
}
