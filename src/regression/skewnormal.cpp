/*
 * Two conditional draws and a likelihood for skew-normal errors. Both draws take z and delta as
 * given and reduce V^-1 to products with z; the likelihood needs neither z nor g. betareggensn_
 * conditions on s2 and s2treggensn_ on beta, so each takes what the other draws.
 */
#include "kolvantex_config.h"
#include "regression/skewnormal.h"

#include <cmath>

#include "distributions/cdf.h"
#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/random.h"
#include "regression/gaussreg.h"
#include "toolkit/matrix.h"

arma::vec betareggensn_(arma::vec y, int /*n*/, arma::mat X, int k, arma::mat XtX, arma::vec z,
                        double delta, double g, double s2, arma::vec c, arma::mat B0inv,
                        arma::vec bstar, int flag, arma::vec& b1, arma::mat& B1,
                        arma::mat& B1inv, double& logpdf) {
  // X' V^-1 X = X'X - g (X'z)(X'z)' / w and X' V^-1 r = X'r - g (X'z) z'r / w.
  const arma::vec u = X.t() * z;
  const double zz = arma::dot(z, z);
  // For g >= 0, w is at least 1, so the divisions below are well defined; g = 0 turns M back into
  // X'X.
  const double w = g * zz + 1.0;
  const arma::mat M = XtX - ((u * g) * u.t()) / w;
  const double f = 1.0 / s2;
  B1inv = B0inv + M * f;
  B1 = invpd_(B1inv);
  const arma::vec r = y - delta * z;
  const double zr = arma::dot(z, r);
  b1 = B1 * (c + (X.t() * r - ((u * g) * zr) / w) * f);
  // Armadillo's chol is upper triangular with U'U = B1, so U' e0 has covariance B1.
  const arma::mat U = arma::chol(B1);
  const arma::mat e0 = rndn_(k, 1);
  arma::vec draw = b1 + U.t() * e0;
  logpdf = (flag == 1) ? pdfmvn1_(bstar, b1, B1inv) : 0.0;
  return draw;
}

double s2treggensn_(arma::vec y, int n, arma::mat X, arma::vec beta, arma::vec z, double delta,
                    double g, double a0, double d0, double& a1, double& d1) {
  a1 = static_cast<double>(n) + a0;
  const arma::vec r = y - X * beta - z * delta;
  const double rz = arma::dot(r, z);
  // With r'r = 10, d0 = 2, g = 0.5, rz = 2 and z'z = 6, d1 = 12 - 2/4 = 11.5.
  d1 = (arma::dot(r, r) + d0) - ((g * rz) * rz) / (g * arma::dot(z, z) + 1.0);
  return kvregression::s2draw(a1, d1);
}

// y_i - x_i beta is skew-normal with squared scale w2 = s2 + delta^2 and shape
// delta / sqrt(s2): density 2 N(r; 0, w2) Phi(a r), a = (delta/w2) / sqrt(1 - delta^2/w2).
double likregsn_(arma::vec y, arma::mat X, arma::vec theta, double s2) {
  const arma::uword k = X.n_cols;
  const double delta = theta(k);
  const arma::vec beta = theta.rows(0, k - 1);
  const arma::vec mu = X * beta;
  const arma::vec r = y - mu;
  const double w2 = s2 + delta * delta;
  const double L1 = arma::accu(pdfnor1_(y, mu, w2));
  // Needs s2 > 0, since 1 - delta^2/w2 = s2/w2. For delta = 3, s2 = 16: w2 = 25 and a = 0.12/0.8 =
  // 0.15.
  const double a = (delta / w2) / std::sqrt(1.0 - (delta * delta) / w2);
  const double L2 = arma::accu(arma::log(cdfnv_(a * r)));
  return static_cast<double>(y.n_elem) * 0.6931471805599453 + L1 + L2;
}
