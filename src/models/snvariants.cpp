/*
 * Provides two further samplers for the skew-normal regression, differing in the prior and in how
 * the coefficients are drawn. gaussregsn0_ draws beta and om together under a prior free of s2t
 * and leaves the marginal likelihood to snmarglik. gaussregsn_ scales om's prior variance by s2t,
 * draws s2t and beta with om integrated out, and then draws om by itself, so it needs two reduced
 * runs of its own. In both, w2 has to match the current s2t and om before the latent z is drawn.
 */
#include "kolvantex_config.h"
#include "models/snvariants.h"

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/priors.h"
#include "models/frame.h"
#include "models/snmodel.h"
#include "regression/gaussreg.h"
#include "regression/skewnormal.h"
#include "toolkit/matrix.h"

qorreg gaussregsn0_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                    double s2sd, int n0, int m) {
  kvmodels::checkchain(n0, m);
  const int n = static_cast<int>(y.n_elem);
  const arma::uword k = X.n_cols;
  // The prior of theta does not involve s2t: its precision is formed once.
  const arma::mat B0inv = arma::inv(B0);
  const arma::vec c = B0inv * b0;
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);

  arma::mat thetad(k + 1, m, arma::fill::zeros), s2td(1, m, arma::fill::zeros);
  arma::mat a1d(1, m, arma::fill::zeros), d1d(1, m, arma::fill::zeros);

  arma::vec theta;
  // The first theta draw uses the start variance.
  double s2t = kvmodels::snstart(y, X, theta);
  double w2 = s2t + theta(k) * theta(k);
  double a1 = 0.0, d1 = 0.0, ord = 0.0;

  kvmodels::runmain(
      n0, m, 10000,
      [&](int) {
        const arma::vec z = kvmodels::snlatent(y, X, theta.head(k), theta(k), w2);
        theta = kvmodels::sncoef(y, X, z, s2t, c, B0inv, arma::vec(), 0, ord);
        // Both the regression part and the latent part are removed, since s2t is drawn here given
        // om; what remains is the normal error e_i.
        const arma::vec e = y - X * theta.head(k) - z * theta(k);
        s2t = s2reggen_(e, n, nu0, delta0, a1, d1);
        w2 = s2t + theta(k) * theta(k);
      },
      [&](int g) { kvmodels::snprint(g, theta, s2t, theta(k)); },
      [&](int j) {
        thetad.col(j) = theta;
        s2td(0, j) = s2t;
        a1d(0, j) = a1;
        d1d(0, j) = d1;
      });

  const double s2tstar = kvmodels::postmean(s2td);
  // The B0inv and c of the main run are passed unchanged, because they do not depend on s2t and so
  // also hold at s2tstar.
  return kvmodels::snmarglik(y, X, b0, B0inv, c, nu0, delta0, m, k, theta, thetad, s2td, a1d, d1d,
                             s2tstar);
}

namespace {

// Draw of om given beta's residual e, z and the variance v: the regression of
// e on z under om ~ N(b0k, B0kk v); one standard normal variate.
double omstep(const arma::vec& e, const arma::vec& z, double v, double b0k, double B0kk,
              double bstar, int flag, double& ord) {
  double b1 = 0.0, B1 = 0.0, B1inv = 0.0;
  // Precision and precision times mean, as the coefficient draw expects: b0k = 3, B0kk = 4 and v =
  // 0.5 give a prior variance of 2, so P0 = 0.5 and the linear term is 3 / 2 = 1.5.
  const double P0 = 1.0 / (B0kk * v);
  return betareggen_(e, static_cast<int>(e.n_elem), z, 1, v, b0k / (B0kk * v), P0, bstar, flag, b1,
                     B1, B1inv, ord);
}

}  // namespace

qorreg gaussregsn_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                   double s2sd, int n0, int m) {
  kvmodels::checkchain(n0, m);
  const int n = static_cast<int>(y.n_elem);
  const int k = static_cast<int>(X.n_cols);
  const arma::uword ku = X.n_cols;
  // The prior in parts: beta's block, then om's mean and variance factor.
  const arma::vec b0beta = b0.rows(0, ku - 1);
  const arma::mat B0beta = B0.submat(0, 0, ku - 1, ku - 1);
  const double b0k = b0(ku);
  const double B0kk = B0(ku, ku);
  const arma::mat B0betainv = arma::inv(B0beta);
  const arma::vec cbeta = B0betainv * b0beta;
  const arma::mat XtX = X.t() * X;
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);

  arma::mat betad(ku, m, arma::fill::zeros), omd(1, m, arma::fill::zeros);
  arma::mat s2td(1, m, arma::fill::zeros), a1d(1, m, arma::fill::zeros),
      d1d(1, m, arma::fill::zeros);

  arma::vec theta0;
  const double s2start = kvmodels::snstart(y, X, theta0);
  arma::vec beta = theta0.head(ku);
  double om = theta0(ku);
  double w2 = s2start + om * om;
  double s2t = 0.0, a1 = 0.0, d1 = 0.0, ord = 0.0;
  arma::vec b1;
  arma::mat B1, B1inv;

  // Beta with om integrated out, given z and the variance v.
  auto betastep = [&](const arma::vec& z, double v, const arma::vec& bstar, int flag, double& o) {
    return betareggensn_(y, n, X, k, XtX, z, b0k, B0kk, v, cbeta, B0betainv, bstar, flag, b1, B1,
                         B1inv, o);
  };

  kvmodels::runmain(
      n0, m, 10000,
      [&](int) {
        const arma::vec z = kvmodels::snlatent(y, X, beta, om, w2);
        // The order matters: s2t and then beta are drawn without reference to the current om, and
        // om is drawn last given both. A z drawn before that would pair the new s2t and beta with
        // an old om.
        s2t = s2treggensn_(y, n, X, beta, z, b0k, B0kk, nu0, delta0, a1, d1);
        beta = betastep(z, s2t, arma::vec(), 0, ord);
        om = omstep(y - X * beta, z, s2t, b0k, B0kk, 0.0, 0, ord);
        w2 = s2t + om * om;
      },
      [&](int g) { kvmodels::snprint(g, beta, s2t, om); },
      [&](int j) {
        betad.col(j) = beta;
        omd(0, j) = om;
        s2td(0, j) = s2t;
        a1d(0, j) = a1;
        d1d(0, j) = d1;
      });

  const arma::vec betastar = kvmodels::postmeans(betad);
  const double omstar = kvmodels::postmean(omd);
  const double s2tstar = kvmodels::postmean(s2td);

  arma::rowvec W0, W1, W2;
  const double pdfs2t = kvmodels::igordinate(s2tstar, a1d, d1d, W0);

  // Reduced run 1: s2t at s2t*, z, beta and om drawn; the beta ordinate.
  const double pdfbeta = kvmodels::averagedrun(
      m,
      [&](int) {
        // The chain continues from the last beta and om of the main run, with s2tstar replacing
        // the drawn s2t in the total variance.
        const arma::vec z = kvmodels::snlatent(y, X, beta, om, s2tstar + om * om);
        double o = 0.0;
        beta = betastep(z, s2tstar, betastar, 1, o);
        // No om ordinate is needed yet, but the next z depends on om. The outer ord is passed so
        // that o keeps the beta ordinate.
        om = omstep(y - X * beta, z, s2tstar, b0k, B0kk, 0.0, 0, ord);
        return o;
      },
      W1);

  // Reduced run 2: s2t and beta held, z and om drawn; the om ordinate.
  const arma::vec estar = y - X * betastar;
  const double pdfom = kvmodels::averagedrun(
      m,
      [&](int) {
        const arma::vec z = kvmodels::snlatent(y, X, betastar, om, s2tstar + om * om);
        double o = 0.0;
        // The residual estar stays fixed because beta is held at betastar; only z and om vary.
        // Flag 1 returns the ordinate at omstar.
        om = omstep(estar, z, s2tstar, b0k, B0kk, omstar, 1, o);
        return o;
      },
      W2);

  const double loglik = likregsn_(y, X, rbind_(betastar, omstar), s2tstar);
  const double pb = pdfmvn1_(betastar, b0beta, B0betainv);
  const double priors2t = pdfig1_(s2tstar, nu0 * 0.5, delta0 * 0.5);
  // This call takes the variance, where the one for beta takes a precision: B0kk = 4 and s2tstar =
  // 0.5 give 2.
  const double po = pdfnor1_(omstar, b0k, B0kk * s2tstar);

  qorreg out;
  out.betam = arma::join_cols(betad, omd);
  out.s2tm = s2td;
  out.loglik = loglik;
  out.priorbeta = pb + po;
  out.priors2t = priors2t;
  out.pdfbeta = pdfbeta;
  out.pdfs2t = pdfs2t;
  // The posterior is factored as s2t, then beta given s2t, then om given both, one ordinate for
  // each. pdfom enters only here, while priorbeta above already includes om's prior.
  out.logmarg = (((pb + priors2t) + po) + loglik) - ((pdfs2t + pdfbeta) + pdfom);
  out.nse = kvmodels::nse({W0, W1, W2});
  return out;
}
