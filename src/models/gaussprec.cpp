/*
 * Runs the shared Gibbs chain with its precision switch on, then adds the log likelihood and
 * priors at the posterior means and subtracts the two posterior ordinates to get the log marginal
 * likelihood.
 */
#include "kolvantex_config.h"
#include "models/gaussprec.h"

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "models/frame.h"
#include "models/gaussmodel.h"
#include "regression/gaussreg.h"

qorreg gaussreg1_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double nu0,
                  double delta0, int n0, int m) {
  kvmodels::GaussChain ch = kvmodels::gausschain(y, X, b0, B0, nu0, delta0, n0, m, true);
  // The point of evaluation is the mean of the precision draws themselves.
  const double tau2star = ch.vstar;

  arma::rowvec w;
  const double pdftau2 = kvmodels::gordinate(tau2star, ch.a1d, ch.d1d, w);
  const double loglik = likreg1_(y, X, ch.betastar, tau2star);
  const double priorbeta = pdfmvn1_(ch.betastar, b0, ch.B0inv);
  const double priortau2 = pdfg1_(tau2star, 0.5 * nu0, 0.5 * delta0);

  qorreg out;
  out.betam = ch.betad;
  // Inverted draw by draw, so the row mean of s2m is generally not 1 / tau2star: precisions 1 and
  // 4 give variances averaging 0.625, but 1 / 2.5 is 0.4.
  out.s2m = 1.0 / ch.vd;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.pdfbeta = ch.pdfbeta;
  out.priortau2 = priortau2;
  out.pdftau2 = pdftau2;
  out.logmarg = ((priorbeta + priortau2) + loglik) - (ch.pdfbeta + pdftau2);
  out.nse = kvmodels::nse({w});
  return out;
}
