#include "kolvantex_config.h"
#include "models/binaryreg.h"

#include <cmath>

#include "distributions/mvdensities.h"
#include "models/frame.h"
#include "models/studentgrid.h"
#include "models/studentreg.h"
#include "regression/binary.h"
#include "regression/gaussreg.h"

qorreg binprobit_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, int n0, int m) {
  using namespace kvmodels;
  checkchain(n0, m);
  const int n = static_cast<int>(y.n_elem);
  const int k = static_cast<int>(X.n_cols);
  const arma::mat XtX = X.t() * X;
  const arma::mat B0inv = arma::inv(B0);
  const arma::vec c = B0inv * b0;

  // Every iteration is stored, burn-in included, with its full-conditional
  // mean: the beta ordinate is averaged over those of the kept iterations.
  arma::mat betad(k, n0 + m, arma::fill::zeros), b1d(k, n0 + m, arma::fill::zeros);

  arma::vec beta = arma::solve(X, y);
  const arma::vec s(n, arma::fill::ones);
  arma::vec b1;
  arma::mat B1, B1inv;
  double ord = 0.0;
  runmain(
      0, n0 + m, 0,
      [&](int) {
        const arma::vec z = zgenbinprobit_(y, n, arma::vec(X * beta), s);
        // Unit error variance: the precision B0inv + X'X never changes, only X'z.
        beta = betareggen1_(X.t() * z, n, XtX, k, 1.0, c, B0inv, arma::vec(), 0, b1, B1, B1inv,
                            ord);
      },
      nullptr,
      [&](int g) {
        betad.col(g) = beta;
        b1d.col(g) = b1;
      });

  const arma::mat betam = betad.cols(n0, n0 + m - 1);
  const arma::vec betastar = postmeans(betam);
  const arma::mat P1 = XtX + B0inv;
  arma::rowvec w;
  const double pdfbeta = averagedrun(
      m, [&](int j) { return pdfmvn1_(betastar, arma::vec(b1d.col(n0 + j)), P1); }, w);
  const double loglik = likbinprob_(y, X, betastar);
  const double priorbeta = pdfmvn1_(betastar, b0, B0inv);

  qorreg out;
  out.betam = betam;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.pdfbeta = pdfbeta;
  out.logmarg = (loglik + priorbeta) - pdfbeta;
  out.nse = nse({w});
  return out;
}

namespace kvmodels {

double tlinksweep(const arma::vec& y, const arma::mat& X, double nu, const arma::vec& c,
                  const arma::mat& B0inv, const arma::vec& bstar, int flag, arma::vec& beta,
                  arma::vec& s) {
  const int n = static_cast<int>(y.n_elem);
  const arma::vec z = zgenbinprobit_(y, n, arma::vec(X * beta), s);
  arma::vec zstar;
  arma::mat Xstar;
  const arma::vec r = kvmodels::tmixstep(z, X, beta, 1.0, nu, zstar, Xstar);
  double ord = 0.0;
  beta = kvmodels::tbetablock(zstar, Xstar, 1.0, c, B0inv, bstar, flag, ord);
  s = r;
  return ord;
}

}  // namespace kvmodels

qorreg bintprobit_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, arma::vec nugrid,
                   arma::vec nuprior, int n0, int m) {
  using namespace kvmodels;
  checkchain(n0, m);
  const int n = static_cast<int>(y.n_elem);
  const int k = static_cast<int>(X.n_cols);
  const int G = static_cast<int>(nugrid.n_elem);
  const arma::mat B0inv = arma::inv(B0);
  const arma::vec c = B0inv * b0;

  arma::mat betad(k, m, arma::fill::zeros), nud(1, m, arma::fill::zeros);
  arma::mat nupd(G, m, arma::fill::zeros);

  arma::vec beta = arma::solve(X, y);
  arma::vec s(n, arma::fill::ones);
  arma::vec post;
  double nu = 0.0;
  runmain(
      n0, m, 0,
      [&](int) {
        // nu from the binary likelihood, latent data and weights integrated out.
        nu = nubinreggen_(y, X, beta, nugrid, nuprior, post);
        tlinksweep(y, X, nu, c, B0inv, arma::vec(), 0, beta, s);
      },
      nullptr,
      [&](int j) {
        betad.col(j) = beta;
        nud(0, j) = nu;
        nupd.col(j) = post;
      });

  const arma::vec betastar = postmeans(betad);
  double nustar = 0.0, p0 = 0.0, p1 = 0.0;
  gridmode(nupd, nugrid, nuprior, nustar, p0, p1);

  // Ordinate of beta* given nu*, averaged over a reduced run at nu*.
  arma::rowvec w;
  const double pdfbeta = averagedrun(
      m, [&](int) { return tlinksweep(y, X, nustar, c, B0inv, betastar, 1, beta, s); }, w);
  const double loglik = likbinregt_(y, X, betastar, nustar);
  const double priorbeta = pdfmvn1_(betastar, b0, B0inv);

  qorreg out;
  out.betam = betad;
  out.nuvalm = nud;
  out.nupm = nupd;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.pdfbeta = pdfbeta;
  out.logmarg = (std::log(p0) + (loglik + priorbeta)) - (std::log(p1) + pdfbeta);
  out.nse = nse({w});
  return out;
}
