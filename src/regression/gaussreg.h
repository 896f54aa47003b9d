// Conditional posterior steps of the Gaussian linear regression
//   y = X beta + e,  e ~ N(0, s2 I),
// from which the Gibbs samplers are assembled.
//
// Coefficient priors are passed as the prior precision B0inv and c = B0inv b0.
// The ...update_ functions return the posterior precision B1inv and write the
// posterior mean b1 and covariance B1; the ...gen_ functions draw, and with
// flag == 1 also give the log posterior ordinate of a fixed point.
// Variances use the inverse-gamma (a/2, d/2) form: a1 = a0 + n, d1 = d0 + e'e.
#ifndef KOLVANTEX_REGRESSION_GAUSSREG_H
#define KOLVANTEX_REGRESSION_GAUSSREG_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// Variance and precision steps.
double s2regupdate_(arma::vec e, int n, double a0, double d0, double& a1);
double s2reggen_(arma::vec e, int n, double a0, double d0, double& a1,
                 double& d1);
double tau2reggen_(arma::vec e, int n, double a0, double d0, double& a1,
                   double& d1);

namespace kvregression {
// The variance draw of s2reggen_ from the updated parameters: s2 = (d1/2) / G
// with G ~ Gamma(a1/2, 1), i.e. s2 ~ IG(a1/2, d1/2); one gamma variate.
double s2draw(double a1, double d1);
}  // namespace kvregression

// Coefficient updates given the variance s2.
arma::mat betaregupdate_(arma::vec y, int n, arma::mat X, int k, double s2,
                         arma::vec c, arma::mat B0inv, arma::vec& b1,
                         arma::mat& B1);
arma::mat betaregupdate1_(arma::vec Xty, int n, arma::mat XtX, int k,
                          double s2, arma::vec c, arma::mat B0inv,
                          arma::vec& b1, arma::mat& B1);
double betaregupdate_(arma::vec y, int n, arma::vec x, int k, double s2,
                      double c, double B0inv, double& b1, double& B1);

// Coefficient draws given the variance s2.
arma::vec betareggen_(arma::vec y, int n, arma::mat X, int k, double s2,
                      arma::vec c, arma::mat B0inv, arma::vec bstar, int flag,
                      arma::vec& b1, arma::mat& B1, arma::mat& B1inv,
                      double& logpdf);
arma::vec betareggen1_(arma::vec Xty, int n, arma::mat XtX, int k, double s2,
                       arma::vec c, arma::mat B0inv, arma::vec bstar, int flag,
                       arma::vec& b1, arma::mat& B1, arma::mat& B1inv,
                       double& logpdf);
double betareggen_(arma::vec y, int n, arma::vec x, int k, double s2, double c,
                   double B0inv, double bstar, int flag, double& b1,
                   double& B1, double& B1inv, double& logpdf);

// Joint conjugate draw of (beta, s2) under beta | s2 ~ N(b0, s2 B0),
// s2 ~ IG(a0/2, d0/2). Fills the members s2, beta and, with flag == 1,
// ordbeta and ords2 of the returned record.
qorreg betas2reggen1_(double yty, arma::vec Xty, int n, arma::mat XtX, int k,
                      arma::vec b0, arma::vec c, arma::mat B0inv, double a0,
                      double d0, arma::vec betastar, double s2star, int flag);

// Gaussian log-likelihoods with variance s2 or precision tau.
double likreg_(arma::vec y, arma::mat X, arma::vec beta, double s2);
double likreg1_(arma::vec y, arma::mat X, arma::vec beta, double tau);

namespace kvregression {
// Least squares of y on X: returns b = solve(X, y) and writes
// s2 = e'e / (n - k). solve() fits by Householder QR of X, whose accuracy
// follows the condition number of X (and falls back to the minimum-norm SVD
// solution where the QR's triangle is singular to rounding); nothing here
// forms X'X, whose condition number is the square of that of X. s2 is
// written only once b is found; with n <= k the division gives NaN, an
// infinity or a value <= 0, as it stands.
arma::vec leastsquares(const arma::vec& y, const arma::mat& X, double& s2);
}  // namespace kvregression

// Ordinary least squares: returns b, writes s2 = e'e / (n - k) (both those of
// kvregression::leastsquares) and the standard errors sqrt(s2 diag((X'X)^-1)).
// The standard errors invert X'X, and fail where the columns of X are
// dependent to working precision although the fit itself is sound.
arma::vec ols_(arma::vec y, arma::mat X, double& s2, arma::vec& se);

#endif
