// Multivariate log densities. The normal and Student-t forms take a PRECISION
// matrix P (inverse covariance, inverse scale); the Wishart takes the INVERSE
// of its scale matrix, the inverse Wishart its scale matrix. Column forms
// evaluate one point per column; per-draw forms evaluate one fixed point under
// a row of scale factors lam (and degrees of freedom nu), one entry per draw.
#ifndef KOLVANTEX_DISTRIBUTIONS_MVDENSITIES_H
#define KOLVANTEX_DISTRIBUTIONS_MVDENSITIES_H

#include "kolvantex_config.h"

double pdfmvn1_(arma::vec x, arma::vec mu, arma::mat P);
// U is the upper Cholesky factor of the precision, P = U'U.
double pdfmvn1a_(arma::vec x, arma::vec mu, arma::mat U);
arma::vec pdfmvn1_(arma::mat X, arma::mat M, arma::mat P);

// Univariate Student-t with precision p = 1/scale^2.
double pdfmvt1_(double x, double m, double p, double nu);
double pdfmvt1_(arma::vec x, arma::vec mu, arma::mat P, double nu);
arma::vec pdfmvt1_(arma::mat X, arma::mat M, arma::mat P, double nu);
arma::vec pdfmvt1a_(arma::mat X, arma::mat M, arma::mat P, double nu);

// Per draw g: variance (1/c)/lam_g (scalar point) or precision lam_g P.
arma::vec pdfmvn2_(double x, double m, double c, arma::rowvec lam);
arma::vec pdfmvt2_(double x, double m, double c, arma::rowvec lam, arma::vec nu);
arma::vec pdfmvn2_(arma::vec y, arma::vec mu, arma::mat P, arma::rowvec lam);
arma::vec pdfmvt2_(arma::vec y, arma::vec mu, arma::mat P, arma::rowvec lam, arma::vec nu);

// Wishart with E[W] = nu P^-1; inverse Wishart with E[W] = S/(nu - k - 1).
double pdfwish1_(arma::mat W, arma::mat P, double nu);
double pdfiwish1_(arma::mat W, arma::mat S, double nu);

double pdfdir_(arma::vec x, arma::vec alpha);

#endif
