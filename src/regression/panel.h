// Gibbs pieces of the Gaussian random-effects (panel) regression
//   y_g = X_g beta + W_g b_g + e_g,  e_g ~ N(0, s2 I),  b_g ~ N(0, D),
// with the observations stacked group after group; T holds the group sizes
// and the first G groups are processed. The random-effects covariance enters
// as its precision Dinv = D^-1; the prior of beta as B0inv and c = B0inv b0.
#ifndef KOLVANTEX_REGRESSION_PANEL_H
#define KOLVANTEX_REGRESSION_PANEL_H

#include "kolvantex_config.h"

// (A^-1 + B C^-1 B')^-1 = A - (A B)(C + B' A B)^-1 (A B)' for a symmetric A.
arma::mat matinverse_(arma::mat A, arma::mat B, arma::mat C);

// Posterior of beta with the random effects integrated out (group covariance
// V_g = s2 I + W_g D W_g'): returns B1inv, writes B1 and b1.
arma::mat betapanelupdate_(arma::vec y, int G, arma::mat X, int k, arma::mat W,
                           int q, arma::ivec T, double s2, arma::mat Dinv,
                           arma::mat c, arma::mat B0inv, arma::vec& b1,
                           arma::mat& B1);

// One draw of every b_g given beta and s2 (column g of the result); the rows
// of group g in fit become W_g b_g.
arma::mat bipanelgen_(arma::vec y, int G, arma::mat X, int k, arma::mat W,
                      int q, arma::ivec T, arma::vec beta, double s2,
                      arma::mat Dinv, arma::vec& fit);

#endif
