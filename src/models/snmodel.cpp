/*
 * Samples a regression with skew-normal errors by alternating between the latent z, the variance
 * s2t and the coefficients theta, whose last element is om. gaussregsn00_ runs the main chain and
 * hands its draws and last theta to snmarglik, which continues from there with s2t fixed to obtain
 * the log marginal likelihood. The total variance w2 = s2t + om^2 links the steps, so it has to be
 * refreshed whenever s2t or om changes, before z is drawn again.
 */
#include "kolvantex_config.h"
#include "models/snmodel.h"

#include <cmath>

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/priors.h"
#include "models/frame.h"
#include "regression/binary.h"
#include "regression/gaussreg.h"
#include "regression/skewnormal.h"

namespace kvmodels {

arma::vec snlatent(const arma::vec& y, const arma::mat& X, const arma::vec& beta, double om,
                   double w2) {
  const int n = static_cast<int>(y.n_elem);
  // With om = 1, s2t = 3 and a residual of 2, w2 is 4, the mean is 1 * 2 / 4 = 0.5 and the
  // variance is 1 - 1/4 = 0.75. The root below needs om^2 no larger than w2, which holds when w2
  // was formed from the same om and a positive s2t.
  const arma::vec mu = om * (y - X * beta) / w2;
  // 1 - om^2 / w2 = s2t / w2: the conditional variance of z_i.
  const double sd = std::sqrt(1.0 - om * om / w2);
  // Outcomes that are all one select the positive side of the truncation for every z_i. The last
  // argument is the reciprocal of the standard deviation, not the deviation itself.
  const arma::vec ones = arma::ones<arma::vec>(n);
  return zgenbinprobit_(ones, n, mu, ones / sd);
}

double snstart(const arma::vec& y, const arma::mat& X, arma::vec& theta0) {
  const int n = static_cast<int>(y.n_elem);
  // Mean zero and unit scale, truncated to the positive side, give the half-normal start.
  const arma::vec z0 = zgenbinprobit_(arma::ones<arma::vec>(n), n, arma::zeros<arma::vec>(n),
                                      arma::ones<arma::vec>(n));
  return lsvariance(y, arma::join_rows(X, z0), theta0);
}

arma::mat snprec(arma::mat B0, arma::uword k, double v) {
  // B0 is a copy, so the caller's matrix keeps its unscaled element and can be passed again with
  // the next v. Index k is the last of k + 1: an element of 10 with v = 0.5 becomes 5.
  B0(k, k) = B0(k, k) * v;
  return arma::inv(B0);
}

arma::vec sncoef(const arma::vec& y, const arma::mat& X, const arma::vec& z, double v,
                 const arma::vec& c, const arma::mat& B0inv, const arma::vec& bstar, int flag,
                 double& ord) {
  // The cross products cannot be formed once outside the chain, since the last column is the
  // current z.
  const arma::mat Xz = arma::join_rows(X, z);
  arma::vec b1;
  arma::mat B1, B1inv;
  return betareggen1_(Xz.t() * y, static_cast<int>(y.n_elem), Xz.t() * Xz,
                      static_cast<int>(Xz.n_cols), v, c, B0inv, bstar, flag, b1, B1, B1inv, ord);
}

void snprint(int g, const arma::vec& beta, double s2t, double om) {
  printhead(g);
  printvalue("this is beta", beta);
  printvalue("this is s2t", s2t);
  printvalue("this is om", om);
  printstars();
}

}  // namespace kvmodels

qorreg gaussregsn00_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                     double s2sd, int n0, int m) {
  kvmodels::checkchain(n0, m);
  const int n = static_cast<int>(y.n_elem);
  const arma::uword k = X.n_cols;
  // Prior mean and variance factor of om, which the variance step uses alone.
  const double b0k = b0(k);
  const double B0kk = B0(k, k);
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);

  // Without a fill: runmain stores every column before any is read.
  arma::mat thetad(k + 1, m, arma::fill::none), s2td(1, m, arma::fill::none);
  arma::mat a1d(1, m, arma::fill::none), d1d(1, m, arma::fill::none);

  arma::vec theta;
  const double s2start = kvmodels::snstart(y, X, theta);
  // s2start serves only this first w2; s2t itself is drawn before anything reads it.
  double w2 = s2start + theta(k) * theta(k);
  double s2t = 0.0, a1 = 0.0, d1 = 0.0, ord = 0.0;

  kvmodels::runmain(
      n0, m, 10000,
      [&](int) {
        const arma::vec beta = theta.head(k);
        const arma::vec z = kvmodels::snlatent(y, X, beta, theta(k), w2);
        // Uses om's prior, not its current value. The om in theta therefore belongs to the old s2t
        // until theta is redrawn below, and z must not be drawn in between.
        s2t = s2treggensn_(y, n, X, beta, z, b0k, B0kk, nu0, delta0, a1, d1);
        // The prior of theta changes with s2t: its precision is rebuilt.
        const arma::mat B0inv = kvmodels::snprec(B0, k, s2t);
        theta = kvmodels::sncoef(y, X, z, s2t, B0inv * b0, B0inv, arma::vec(), 0, ord);
        w2 = s2t + theta(k) * theta(k);
      },
      [&](int g) { kvmodels::snprint(g, theta, s2t, theta(k)); },
      [&](int j) {
        thetad.col(j) = theta;
        s2td(0, j) = s2t;
        // a1 and d1 are the parameters of the conditional this s2t was drawn from; the ordinate of
        // s2t* is averaged over them later.
        a1d(0, j) = a1;
        d1d(0, j) = d1;
      });

  const double s2tstar = kvmodels::postmean(s2td);
  // Reduced run: s2t held at its posterior mean, z and theta drawn.
  const arma::mat B0invstar = kvmodels::snprec(B0, k, s2tstar);
  const arma::vec cstar = B0invstar * b0;
  return kvmodels::snmarglik(y, X, b0, B0invstar, cstar, nu0, delta0, m, k, theta, thetad, s2td,
                             a1d, d1d, s2tstar);
}

namespace kvmodels {

qorreg snmarglik(const arma::vec& y, const arma::mat& X, const arma::vec& b0, const arma::mat& B0inv,
                 const arma::vec& c, double nu0, double delta0, int m, arma::uword k,
                 arma::vec& theta, const arma::mat& thetad, const arma::mat& s2td,
                 const arma::mat& a1d, const arma::mat& d1d, double s2tstar) {
  const arma::vec thetastar = postmeans(thetad);
  arma::rowvec W0, W1;
  const double pdfs2t = igordinate(s2tstar, a1d, d1d, W0);
  const double pdfbeta = averagedrun(
      m,
      [&](int) {
        const double om = theta(k);
        // s2t is fixed, but om still moves, so the total variance is formed anew in each pass.
        const arma::vec z = snlatent(y, X, theta.head(k), om, s2tstar + om * om);
        double o = 0.0;
        // One call does both jobs: o receives the ordinate at thetastar for the current z, and the
        // new theta feeds the next z.
        theta = sncoef(y, X, z, s2tstar, c, B0inv, thetastar, 1, o);
        return o;
      },
      W1);

  const double loglik = likregsn_(y, X, thetastar, s2tstar);
  const double priorbeta = pdfmvn1_(thetastar, b0, B0inv);
  const double priors2t = pdfig1_(s2tstar, nu0 * 0.5, delta0 * 0.5);

  qorreg out;
  out.betam = thetad;
  out.s2tm = s2td;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.priors2t = priors2t;
  out.pdfbeta = pdfbeta;
  out.pdfs2t = pdfs2t;
  // Log prior plus log likelihood minus log posterior ordinates. Priors of -5 and -2, a likelihood
  // of -120 and ordinates of 1.5 and 3 give -127 - 4.5 = -131.5. The theta terms include om.
  out.logmarg = ((priorbeta + priors2t) + loglik) - (pdfs2t + pdfbeta);
  out.nse = nse({W0, W1});
  return out;
}

}  // namespace kvmodels
