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

namespace {

// The root weights given the latent data z, beta and nu (n chi-square
// variates), then beta given the re-weighted latent data (k standard normal
// variates). beta is updated in place; returns the root weights and writes the
// log ordinate of bstar to ord when flag is 1.
arma::vec tlinkweightsbeta(const arma::vec& z, const arma::mat& X, double nu, const arma::vec& c,
                           const arma::mat& B0inv, const arma::vec& bstar, int flag,
                           arma::vec& beta, double& ord) {
  arma::vec zstar;
  arma::mat Xstar;
  const arma::vec r = kvmodels::tmixstep(z, X, beta, 1.0, nu, zstar, Xstar);
  beta = kvmodels::tbetablock(zstar, Xstar, 1.0, c, B0inv, bstar, flag, ord);
  return r;
}

// One pass of the Student-t-link blocks with nu just drawn from its grid given
// beta alone (z and the weights integrated out): the latent data given beta
// and nu with the weights integrated out (truncated Student-t, n uniform
// variates), then the weights and beta. Drawing z, then the weights, from
// their joint conditional given (beta, nu) completes the draw of (nu, z,
// weights) given beta, so the chain leaves the posterior invariant; latent
// data drawn at the weights of the previous nu would not.
double tlinkcollapsedsweep(const arma::vec& y, const arma::mat& X, double nu, const arma::vec& c,
                           const arma::mat& B0inv, const arma::vec& bstar, int flag,
                           arma::vec& beta) {
  const arma::vec z = kvregression::zgentlink(y, arma::vec(X * beta), nu);
  double ord = 0.0;
  tlinkweightsbeta(z, X, nu, c, B0inv, bstar, flag, beta, ord);
  return ord;
}

}  // namespace

double tlinksweep(const arma::vec& y, const arma::mat& X, double nu, const arma::vec& c,
                  const arma::mat& B0inv, const arma::vec& bstar, int flag, arma::vec& beta,
                  arma::vec& s) {
  const int n = static_cast<int>(y.n_elem);
  const arma::vec z = zgenbinprobit_(y, n, arma::vec(X * beta), s);
  double ord = 0.0;
  s = tlinkweightsbeta(z, X, nu, c, B0inv, bstar, flag, beta, ord);
  return ord;
}

}  // namespace kvmodels

qorreg bintprobit_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, arma::vec nugrid,
                   arma::vec nuprior, int n0, int m) {
  using namespace kvmodels;
  checkchain(n0, m);
  const int k = static_cast<int>(X.n_cols);
  const int G = static_cast<int>(nugrid.n_elem);
  const arma::mat B0inv = arma::inv(B0);
  const arma::vec c = B0inv * b0;

  arma::mat betad(k, m, arma::fill::zeros), nud(1, m, arma::fill::zeros);
  arma::mat nupd(G, m, arma::fill::zeros);

  arma::vec beta = arma::solve(X, y);
  arma::vec post;
  double nu = 0.0;
  runmain(
      n0, m, 0,
      [&](int) {
        // nu given beta from the binary likelihood, then the latent data and
        // the weights given (beta, nu), then beta.
        nu = nubinreggen_(y, X, beta, nugrid, nuprior, post);
        tlinkcollapsedsweep(y, X, nu, c, B0inv, arma::vec(), 0, beta);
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
      m, [&](int) { return tlinkcollapsedsweep(y, X, nustar, c, B0inv, betastar, 1, beta); }, w);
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
