// Poisson regression with a log link and an offset,
//   y_i ~ Poisson(mu_i),  log mu_i = x_i beta + c_i,
// and the Gibbs sweep of the multivariate tobit model, whose coordinates
// censored at 0 are redrawn from their truncated normal full conditionals.
#ifndef KOLVANTEX_REGRESSION_COUNTCENSORED_H
#define KOLVANTEX_REGRESSION_COUNTCENSORED_H

#include "kolvantex_config.h"

// Log-likelihood, and the same without the log(y_i!) terms; c is the offset.
double likpoiss_(arma::vec y, arma::mat X, arma::vec c, arma::vec beta);
double likpoissnc_(arma::vec y, arma::mat X, arma::vec c, arma::vec beta);

// Score X'(y - mu); V = (X' diag(mu) X)^-1.
arma::vec likpoissgradhess_(arma::vec y, arma::mat X, arma::vec c, arma::vec beta, arma::mat& V);

// Redraws the coordinates listed in idx (1-based, truncated toward zero) of z
// ~ N(mu, P^-1), one at a time, each below 0 given the current others. With
// flag == 1 the log ordinates of zstar under those conditionals are added to
// logpdf (never reset here); A is passed on unread.
arma::vec zigenmvtobit_(arma::vec z, arma::vec idx, arma::vec mu, arma::mat A, arma::mat P,
                        arma::vec zstar, int flag, double& logpdf);

#endif
