#include "kolvantex_config.h"
#include "models/groupvarreg.h"

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/priors.h"
#include "models/frame.h"
#include "regression/gaussreg.h"
#include "splines/grouprows.h"
#include "toolkit/matrix.h"

#include <cmath>

namespace {

// Divides y and the rows of X by the per-row standard deviations, so that the
// rescaled rows have unit error variance. The element-wise division reports
// per-row variances whose length differs from the number of rows.
void rescale(const arma::vec& y, const arma::mat& X, const arma::vec& s2row, arma::vec& yw,
             arma::mat& Xw) {
  const arma::vec sdinv = arma::ones<arma::vec>(y.n_elem) / arma::sqrt(s2row);
  yw = y % sdinv;
  Xw = X.each_col() % sdinv;
}

}  // namespace

qorreg gaussregh_(arma::vec y, arma::mat X, arma::field<arma::uvec> groups, arma::vec b0,
                  arma::mat B0, double s2mean, double s2sd, int n0, int m) {
  kvmodels::checkchain(n0, m);
  const int n = static_cast<int>(y.n_elem);
  const int k = static_cast<int>(X.n_cols);
  const arma::imat bounds = grouplowupprowind(groups);
  const arma::uword G = groups.n_rows;
  const arma::mat B0inv = invpd_(B0);
  const arma::vec c = B0inv * b0;
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);

  arma::mat betam(k, m, arma::fill::zeros), s2m(G, m, arma::fill::zeros),
      a1m(G, m, arma::fill::zeros), d1m(G, m, arma::fill::zeros);

  // Every group starts at the least-squares variance; the first block draws
  // beta.
  arma::vec bls;
  const double s2ls = kvmodels::lsvariance(y, X, bls);
  arma::vec s2vec(G);
  s2vec.fill(s2ls);
  arma::vec s2row = xpnd_(s2vec, bounds);

  arma::vec beta, b1, yw, a1v(G), d1v(G);
  arma::mat B1, B1inv, Xw;
  double ord = 0.0;

  kvmodels::runmain(
      n0, m, 1000,
      [&](int) {
        rescale(y, X, s2row, yw, Xw);
        beta = betareggen_(yw, n, Xw, k, 1.0, c, B0inv, arma::vec(), 0, b1, B1, B1inv, ord);
        // The full conditional of s2_g given beta is IG((nu0 + n_g)/2,
        // (delta0 + e_g'e_g)/2) with the residuals of the original rows: the
        // rescaled ones, divided by the previous deviations, would make each
        // draw target s2_g / s2_g(previous) instead of s2_g.
        const arma::vec e = y - X * beta;
        for (arma::uword j = 0; j < G; ++j) {
          const arma::vec ej = e.rows(bounds(j, 0), bounds(j, 1));
          s2vec(j) = s2reggen_(ej, static_cast<int>(ej.n_elem), nu0, delta0, a1v(j), d1v(j));
        }
        s2row = xpnd_(s2vec, bounds);
      },
      [&](int g) {
        kvmodels::printhead(g);
        kvmodels::printvalue("this is beta1", beta);
        kvmodels::printvalue("this is s2", s2vec);
        kvmodels::printstars();
      },
      [&](int j) {
        betam.col(j) = beta;
        s2m.col(j) = s2vec;
        a1m.col(j) = a1v;
        d1m.col(j) = d1v;
      });

  const arma::vec betastar = arma::mean(betam, 1);
  const arma::vec s2star = arma::mean(s2m, 1);

  // The G variances are independent given beta: the joint full-conditional
  // log density of a kept draw is the sum of its G inverse-gamma terms.
  const arma::rowvec v = arma::sum(pdfig1vmm_(s2star, a1m / 2.0, d1m / 2.0), 0);
  arma::rowvec w;
  const double pdfs2 = pdfavg_(v, w);

  // Exact coefficient ordinate on the rows rescaled at the posterior means;
  // the draw that comes with it is discarded.
  rescale(y, X, xpnd_(s2star, bounds), yw, Xw);
  double pdfbeta = 0.0;
  betareggen_(yw, n, Xw, k, 1.0, c, B0inv, betastar, 1, b1, B1, B1inv, pdfbeta);

  // Log likelihood of y: the rescaled rows have unit variance, and the
  // Jacobian of the rescaling adds -log s2_g / 2 for every row of group g.
  // (Without it the sum would be the density of rows that themselves depend
  // on the variances, and the marginal likelihood would not be that of y.)
  double logjac = 0.0;
  for (arma::uword g = 0; g < G; ++g)
    logjac -= 0.5 * static_cast<double>(bounds(g, 1) - bounds(g, 0) + 1) * std::log(s2star(g));
  const double loglik = likreg_(yw, Xw, betastar, 1.0) + logjac;
  const double priorbeta = pdfmvn1_(betastar, b0, B0inv);
  double priors2 = 0.0;
  for (arma::uword g = 0; g < G; ++g) priors2 += pdfig1_(s2star(g), nu0 * 0.5, delta0 * 0.5);

  qorreg out;
  out.betam = betam;
  out.s2m = s2m;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.priors2 = priors2;
  out.pdfbeta = pdfbeta;
  out.pdfs2 = pdfs2;
  out.logmarg = ((priors2 + priorbeta) + loglik) - (pdfbeta + pdfs2);
  out.nse = kvmodels::nse({w});
  return out;
}
