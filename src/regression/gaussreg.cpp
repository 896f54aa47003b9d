#include "kolvantex_config.h"
#include "regression/gaussreg.h"

#include <cmath>

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/random.h"
#include "toolkit/matrix.h"

// ---------------------------------------------------------------------------
// Variance and precision

double s2regupdate_(arma::vec e, int n, double a0, double d0, double& a1) {
  a1 = a0 + static_cast<double>(n);
  return d0 + arma::dot(e, e);
}

double s2reggen_(arma::vec e, int n, double a0, double d0, double& a1,
                 double& d1) {
  d1 = s2regupdate_(e, n, a0, d0, a1);
  return kvregression::s2draw(a1, d1);
}

double kvregression::s2draw(double a1, double d1) {
  const double g = rndg_(0.5 * a1);
  return (0.5 * d1) / g;
}

double tau2reggen_(arma::vec e, int n, double a0, double d0, double& a1,
                   double& d1) {
  d1 = s2regupdate_(e, n, a0, d0, a1);
  // tau2 = G / (d1/2) ~ Gamma(shape a1/2, rate d1/2).
  const double g = rndg_(0.5 * a1);
  return g / (0.5 * d1);
}

// ---------------------------------------------------------------------------
// Coefficients given s2

arma::mat betaregupdate_(arma::vec y, int /*n*/, arma::mat X, int /*k*/,
                         double s2, arma::vec c, arma::mat B0inv, arma::vec& b1,
                         arma::mat& B1) {
  const double f = 1.0 / s2;
  arma::mat B1inv = B0inv + f * (X.t() * X);
  B1 = invpd_(B1inv);
  b1 = B1 * (c + f * (X.t() * y));
  return B1inv;
}

arma::mat betaregupdate1_(arma::vec Xty, int /*n*/, arma::mat XtX, int /*k*/,
                          double s2, arma::vec c, arma::mat B0inv,
                          arma::vec& b1, arma::mat& B1) {
  const double f = 1.0 / s2;
  arma::mat B1inv = B0inv + f * XtX;
  B1 = invpd_(B1inv);
  b1 = B1 * (c + f * Xty);
  return B1inv;
}

double betaregupdate_(arma::vec y, int /*n*/, arma::vec x, int /*k*/,
                      double s2, double c, double B0inv, double& b1,
                      double& B1) {
  const double f = 1.0 / s2;
  const double B1inv = arma::as_scalar(x.t() * x) * f + B0inv;
  B1 = 1.0 / B1inv;
  b1 = (c + f * arma::as_scalar(x.t() * y)) * B1;
  return B1inv;
}

// Draw beta ~ N(b1, B1) as b1 + U'z with U'U = B1 and z the next k standard
// normals of R's stream; with flag == 1 the log ordinate of bstar under the
// same normal (precision B1inv) is written, otherwise 0.
static arma::vec draw_normal_given_moments(const arma::vec& b1,
                                           const arma::mat& B1,
                                           const arma::mat& B1inv, int k,
                                           const arma::vec& bstar, int flag,
                                           double& logpdf) {
  const arma::mat U = arma::chol(B1);
  const arma::mat z = rndn_(k, 1);
  arma::vec draw = b1 + U.t() * z;
  logpdf = (flag == 1) ? pdfmvn1_(bstar, b1, B1inv) : 0.0;
  return draw;
}

arma::vec betareggen_(arma::vec y, int n, arma::mat X, int k, double s2,
                      arma::vec c, arma::mat B0inv, arma::vec bstar, int flag,
                      arma::vec& b1, arma::mat& B1, arma::mat& B1inv,
                      double& logpdf) {
  B1inv = betaregupdate_(y, n, X, k, s2, c, B0inv, b1, B1);
  return draw_normal_given_moments(b1, B1, B1inv, k, bstar, flag, logpdf);
}

arma::vec betareggen1_(arma::vec Xty, int n, arma::mat XtX, int k, double s2,
                       arma::vec c, arma::mat B0inv, arma::vec bstar, int flag,
                       arma::vec& b1, arma::mat& B1, arma::mat& B1inv,
                       double& logpdf) {
  B1inv = betaregupdate1_(Xty, n, XtX, k, s2, c, B0inv, b1, B1);
  return draw_normal_given_moments(b1, B1, B1inv, k, bstar, flag, logpdf);
}

double betareggen_(arma::vec y, int n, arma::vec x, int k, double s2, double c,
                   double B0inv, double bstar, int flag, double& b1,
                   double& B1, double& B1inv, double& logpdf) {
  B1inv = betaregupdate_(y, n, x, k, s2, c, B0inv, b1, B1);
  const double z = rndn_();
  logpdf = (flag == 1) ? pdfnor1_(bstar, b1, B1) : 0.0;
  return b1 + z * std::sqrt(B1);
}

// ---------------------------------------------------------------------------
// Joint conjugate draw

qorreg betas2reggen1_(double yty, arma::vec Xty, int n, arma::mat XtX, int k,
                      arma::vec b0, arma::vec c, arma::mat B0inv, double a0,
                      double d0, arma::vec betastar, double s2star, int flag) {
  qorreg out;
  // Posterior of beta given s2: N(b1, s2 B1) with B1 = (B0inv + X'X)^-1.
  const arma::mat B1inv = B0inv + XtX;
  const arma::mat B1 = arma::inv(B1inv);
  const arma::vec b1 = B1 * (c + Xty);
  const double q0 = arma::as_scalar(b0.t() * B0inv * b0);
  const double q1 = arma::as_scalar(b1.t() * B1inv * b1);
  const arma::mat L = arma::chol(B1).t();  // L L' = B1

  // Marginal posterior of s2: IG(h, half) with
  // half = (y'y + d0 + b0'B0inv b0 - b1'B1inv b1) / 2.
  const double h = 0.5 * (n + a0);
  const arma::mat g = rndg_(1, 1, h);
  const arma::mat z = rndn_(k, 1);
  const double half = 0.5 * ((yty + d0) + (q0 - q1));
  const double s2 = 1.0 / arma::as_scalar(g / half);

  out.s2 = s2;
  out.beta = b1 + std::sqrt(s2) * (L * z);
  if (flag == 1) {
    out.ords2 = pdfig1_(s2star, h, half);
    out.ordbeta = pdfmvn1_(betastar, b1, (1.0 / s2star) * B1inv);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Likelihoods and least squares

double likreg_(arma::vec y, arma::mat X, arma::vec beta, double s2) {
  const arma::vec mu = X * beta;
  return arma::accu(pdfnor1_(y, mu, s2));
}

double likreg1_(arma::vec y, arma::mat X, arma::vec beta, double tau) {
  const arma::vec mu = X * beta;
  return arma::accu(pdfnor11_(y, mu, tau));
}

arma::vec kvregression::leastsquares(const arma::vec& y, const arma::mat& X, double& s2) {
  const int n = static_cast<int>(X.n_rows);
  const int k = static_cast<int>(X.n_cols);
  const arma::vec b = arma::solve(X, y);
  const arma::vec e = y - X * b;
  // The residual degrees of freedom may be zero or negative (k >= n); the
  // division then gives NaN, an infinity or a negative value, as it stands.
  s2 = arma::dot(e, e) / static_cast<double>(n - k);
  return b;
}

arma::vec ols_(arma::vec y, arma::mat X, double& s2, arma::vec& se) {
  const arma::vec b = kvregression::leastsquares(y, X, s2);
  se = arma::sqrt(s2 * arma::diagvec(invpd_(X.t() * X)));
  return b;
}
