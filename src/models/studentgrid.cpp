/*
 * Runs a Gibbs chain for a Student-t regression in which nu moves over a finite grid, then
 * evaluates the log marginal likelihood at one grid point. Each iteration of treg_ redraws nu and
 * hands it to tsweep, which updates beta and s2 for the next draw of nu. The kept grid
 * probabilities go through gridmode, and tmarglik then continues from the last beta and s2 with nu
 * fixed.
 */
#include "kolvantex_config.h"
#include "models/studentgrid.h"

#include <cmath>

#include "distributions/priors.h"
#include "models/frame.h"
#include "models/studentreg.h"
#include "regression/studentt.h"
#include "toolkit/selection.h"

namespace kvmodels {

void gridmode(const arma::mat& nupdraws, const arma::vec& nugrid, const arma::vec& nuprior,
              double& nustar, double& p0, double& p1) {
  const arma::vec nupmean = postmeans(nupdraws);
  // The index found in the row means also reads nugrid and nuprior, so all three must share one
  // order. Means (0.2, 0.5, 0.3) on the grid (4, 8, 16) give nustar = 8 and p1 = 0.5.
  const arma::uword index = static_cast<arma::uword>(maxindc_(nupmean)(0));
  nustar = nugrid(index);
  p0 = nuprior(index);
  p1 = nupmean(index);
}

}  // namespace kvmodels

qorreg treg_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean, double s2sd,
             arma::vec nugrid, arma::vec nuprior, int n0, int m) {
  using namespace kvmodels;
  checkchain(n0, m);
  const int k = static_cast<int>(X.n_cols);
  const int G = static_cast<int>(nugrid.n_elem);
  const arma::mat B0inv = arma::inv(B0);
  const arma::vec c = B0inv * b0;
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);

  arma::mat betad(k, m, arma::fill::zeros), s2d(1, m, arma::fill::zeros);
  arma::mat vard(1, m, arma::fill::zeros), nud(1, m, arma::fill::zeros);
  arma::mat nupd(G, m, arma::fill::zeros);

  arma::vec beta;
  double s2 = lsvariance(y, X, beta);
  double nu = 0.0, a1 = 0.0, d1 = 0.0;
  arma::vec post;
  runmain(
      n0, m, 0,
      [&](int) {
        // nu first, from the likelihood at the previous iteration's beta and
        // s2 with the weights integrated out; the blocks follow at this nu.
        nu = nureggen_(y, X, beta, s2, nugrid, nuprior, post);
        tsweep(y, X, nu, c, B0inv, nu0, delta0, beta, s2, a1, d1);
      },
      nullptr,
      [&](int j) {
        betad.col(j) = beta;
        s2d(0, j) = s2;
        vard(0, j) = s2 * nu / (nu - 2.0);
        nud(0, j) = nu;
        nupd.col(j) = post;
      });

  const double s2star = postmean(s2d);
  const arma::vec betastar = postmeans(betad);
  double nustar = 0.0, p0 = 0.0, p1 = 0.0;
  gridmode(nupd, nugrid, nuprior, nustar, p0, p1);

  // Both ordinate runs hold nu at nu*, which enters through p0 and p1.
  qorreg out = tmarglik(y, X, b0, B0inv, c, nu0, delta0, nustar, betastar, s2star, m, beta, s2);
  out.betam = betad;
  out.s2m = vard;
  out.tau2m = s2d;
  out.nuvalm = nud;
  out.nupm = nupd;
  // Replaces the value from tmarglik, which takes nu as known. With p0 = 0.1 and p1 = 0.4 the
  // change is log(0.25), about -1.39.
  out.logmarg = (std::log(p0) + ((out.loglik + out.priorbeta) + out.priortau2)) -
                ((std::log(p1) + out.pdftau2) + out.pdfbeta);
  return out;
}
