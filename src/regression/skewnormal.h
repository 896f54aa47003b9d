// Regression pieces of the skew-normal models
//   y = X beta + delta z + e,  z_i half-normal,  e ~ N(0, s2 I).
// The coefficient and variance draws work on the model in which a further
// coefficient on z with prior variance g s2 is integrated out:
//   y - X beta - delta z ~ N(0, s2 V),  V = I + g z z',
// whose inverse is applied in the Sherman-Morrison form
//   V^-1 = I - g z z' / (g z'z + 1),
// so that no n x n matrix is formed. The log-likelihood integrates z out.
#ifndef KOLVANTEX_REGRESSION_SKEWNORMAL_H
#define KOLVANTEX_REGRESSION_SKEWNORMAL_H

#include "kolvantex_config.h"

// Draw of beta under the prior precision B0inv and c = B0inv b0; XtX must be
// X'X and k the number of coefficients (n is not read). Writes the posterior
// mean, covariance and precision; with flag == 1 logpdf is the log posterior
// ordinate of bstar, otherwise 0.
arma::vec betareggensn_(arma::vec y, int n, arma::mat X, int k, arma::mat XtX, arma::vec z,
                        double delta, double g, double s2, arma::vec c, arma::mat B0inv,
                        arma::vec bstar, int flag, arma::vec& b1, arma::mat& B1,
                        arma::mat& B1inv, double& logpdf);

// One IG(a1/2, d1/2) draw of s2 with a1 = a0 + n and d1 = d0 + r' V^-1 r.
double s2treggensn_(arma::vec y, int n, arma::mat X, arma::vec beta, arma::vec z, double delta,
                    double g, double a0, double d0, double& a1, double& d1);

// Skew-normal log-likelihood; theta = (beta; delta), s2 the normal variance.
double likregsn_(arma::vec y, arma::mat X, arma::vec theta, double s2);

#endif
