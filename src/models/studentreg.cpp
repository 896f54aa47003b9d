/*
 * Samples a linear regression with Student-t errors by rescaling the observations so that the
 * remaining updates are those of a normal model. tsweep and tbetasweep chain the block functions,
 * the first with s2 moving, the second with it held. tregnufixed_ averages the kept draws of the
 * main chain into one point for tmarglik, which continues from the last beta and s2 and overwrites
 * both.
 */
#include "kolvantex_config.h"
#include "models/studentreg.h"

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/priors.h"
#include "models/frame.h"
#include "regression/gaussreg.h"
#include "regression/studentt.h"

namespace kvmodels {

arma::vec tmixstep(const arma::vec& y, const arma::mat& X, const arma::vec& beta, double v,
                   double nu, arma::vec& ystar, arma::mat& Xstar) {
  const arma::vec r = lamreggen_(y, static_cast<int>(y.n_elem), X, beta, v, nu);
  // An error with variance v / lambda_i has variance v once multiplied by r_i. With lambda_i =
  // 0.25, r_i is 0.5 and a residual of 4 enters as 2, so its square counts 4 instead of 16.
  ystar = y % r;
  Xstar = X.each_col() % r;
  return r;
}

arma::vec tbetablock(const arma::vec& ystar, const arma::mat& Xstar, double v, const arma::vec& c,
                     const arma::mat& B0inv, const arma::vec& bstar, int flag, double& ord) {
  arma::vec b1;
  arma::mat B1, B1inv;
  return betareggen_(ystar, static_cast<int>(ystar.n_elem), Xstar, static_cast<int>(Xstar.n_cols),
                     v, c, B0inv, bstar, flag, b1, B1, B1inv, ord);
}

double tvarblock(const arma::vec& ystar, const arma::mat& Xstar, const arma::vec& beta, double nu0,
                 double delta0, double& a1, double& d1) {
  const arma::vec e = ystar - Xstar * beta;
  return s2reggen_(e, static_cast<int>(e.n_elem), nu0, delta0, a1, d1);
}

void tsweep(const arma::vec& y, const arma::mat& X, double nu, const arma::vec& c,
            const arma::mat& B0inv, double nu0, double delta0, arma::vec& beta, double& s2,
            double& a1, double& d1) {
  arma::vec ystar;
  arma::mat Xstar;
  double ord = 0.0;
  tmixstep(y, X, beta, s2, nu, ystar, Xstar);
  // Both blocks must use the same ystar and Xstar, weighted at the old beta and s2; the variance
  // block comes last because its residuals need the new beta.
  beta = tbetablock(ystar, Xstar, s2, c, B0inv, arma::vec(), 0, ord);
  s2 = tvarblock(ystar, Xstar, beta, nu0, delta0, a1, d1);
}

double tbetasweep(const arma::vec& y, const arma::mat& X, double nu, double v,
                  const arma::vec& c, const arma::mat& B0inv, const arma::vec& bstar,
                  arma::vec& beta, int flag) {
  arma::vec ystar;
  arma::mat Xstar;
  double ord = 0.0;
  tmixstep(y, X, beta, v, nu, ystar, Xstar);
  beta = tbetablock(ystar, Xstar, v, c, B0inv, bstar, flag, ord);
  return ord;
}

qorreg tmarglik(const arma::vec& y, const arma::mat& X, const arma::vec& b0,
                const arma::mat& B0inv, const arma::vec& c, double nu0, double delta0, double nu,
                const arma::vec& betastar, double s2star, int m, arma::vec& beta, double& s2) {
  arma::rowvec w0, w1;
  return tmarglik(y, X, b0, B0inv, c, nu0, delta0, nu, betastar, s2star, m, beta, s2, w0, w1);
}

qorreg tmarglik(const arma::vec& y, const arma::mat& X, const arma::vec& b0,
                const arma::mat& B0inv, const arma::vec& c, double nu0, double delta0, double nu,
                const arma::vec& betastar, double s2star, int m, arma::vec& beta, double& s2,
                arma::rowvec& w0, arma::rowvec& w1) {
  // Ordinate of s2*: the full sampler runs on, each variance block supplying
  // the parameters of its inverse-gamma full conditional.
  const double pdftau2 = averagedrun(
      m,
      [&](int) {
        // tsweep fills these from the weights and beta of this sweep, not from the s2 it draws, so
        // the density at s2star does not depend on that draw.
        double a1 = 0.0, d1 = 0.0;
        tsweep(y, X, nu, c, B0inv, nu0, delta0, beta, s2, a1, d1);
        return pdfig1_(s2star, a1 * 0.5, d1 * 0.5);
      },
      w0);
  // Ordinate of beta* given s2*: only the weights and beta move.
  const double pdfbeta = averagedrun(
      m, [&](int) { return tbetasweep(y, X, nu, s2star, c, B0inv, betastar, beta); }, w1);

  qorreg out;
  out.loglik = likregt_(y, X, betastar, s2star, nu);
  out.priorbeta = pdfmvn1_(betastar, b0, B0inv);
  out.priortau2 = pdfig1_(s2star, nu0 * 0.5, delta0 * 0.5);
  out.pdftau2 = pdftau2;
  out.pdfbeta = pdfbeta;
  // The second run held s2 at s2star, so the two log ordinates add up to the joint one. Log
  // likelihood -100, log priors -3 and -2 and log ordinates 1 and 2 give -105 - 3 = -108.
  out.logmarg = ((out.loglik + out.priorbeta) + out.priortau2) - (pdftau2 + pdfbeta);
  out.nse = nse({w0, w1});
  return out;
}

}  // namespace kvmodels

qorreg tregnufixed_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                    double s2sd, double nu, int n0, int m) {
  using namespace kvmodels;
  checkchain(n0, m);
  const int k = static_cast<int>(X.n_cols);
  const arma::mat B0inv = arma::inv(B0);
  const arma::vec c = B0inv * b0;
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);

  arma::mat betad(k, m, arma::fill::zeros), s2d(1, m, arma::fill::zeros);
  arma::mat vard(1, m, arma::fill::zeros);

  // Start from least squares; the first weights use its residuals.
  arma::vec beta;
  double s2 = lsvariance(y, X, beta);
  double a1 = 0.0, d1 = 0.0;
  runmain(
      n0, m, 0, [&](int) { tsweep(y, X, nu, c, B0inv, nu0, delta0, beta, s2, a1, d1); }, nullptr,
      [&](int j) {
        betad.col(j) = beta;
        s2d(0, j) = s2;
        // Error variance rather than the squared scale s2, finite only for nu above 2: s2 = 3 and
        // nu = 6 give 4.5.
        vard(0, j) = s2 * nu / (nu - 2.0);
      });

  // The point uses the draws of s2, not the variances in vard, because the densities in tmarglik
  // are written in s2.
  const double s2star = postmean(s2d);
  const arma::vec betastar = postmeans(betad);

  qorreg out = tmarglik(y, X, b0, B0inv, c, nu0, delta0, nu, betastar, s2star, m, beta, s2);
  out.betam = betad;
  out.s2m = vard;
  out.tau2m = s2d;
  return out;
}
