// Autocorrelation and correlation diagnostics of MCMC output. Lags are 1-based:
// element (or row) k-1 of a result belongs to lag k, which compares the leading
// segment x(k..n-1) of a chain with its trailing segment x(0..n-1-k).
#ifndef KOLVANTEX_TOOLKIT_AUTOCORR_H
#define KOLVANTEX_TOOLKIT_AUTOCORR_H

#include "kolvantex_config.h"

// Pearson correlations of a chain with its lagged copy, lags 1..L.
arma::vec autocor_(arma::vec x, int L);

// X: k parameters x n draws. Column i of the L x k result holds autocor_ of
// row i.
arma::mat gibbscor_(arma::mat X, int L);

// Slopes of the regressions (with intercept) of x(t) on x(t-k), lags 1..p.
arma::vec autocorr_(arma::vec x, int p);

// X: n draws x c parameters. Column j of the p x c result holds autocorr_ of
// column j.
arma::mat autocorrm_(arma::mat X, int p);

// Pearson correlations: 1 x 1 for two vectors, otherwise between the columns
// of A and the columns of B.
arma::mat corr_(arma::mat A, arma::mat B);

// X: k x n draws. Long-run covariance of the k row means with q lag terms;
// m receives the row means.
arma::mat gibbsnw_(arma::mat X, int q, arma::vec& m);

#endif
