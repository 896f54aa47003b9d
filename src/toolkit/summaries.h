// Posterior summaries of MCMC draws: summary tables, inefficiency factors and
// coda chain objects.
//
// Orientation: summary_, summarywithoutineff_ and mcmc_ take draw matrices with
// one row per parameter and one column per draw (p x G); ineff_ and
// summaryout_ take the transpose (G x p, one row per draw).
#ifndef KOLVANTEX_TOOLKIT_SUMMARIES_H
#define KOLVANTEX_TOOLKIT_SUMMARIES_H

#include "kolvantex_config.h"

// p x 6: mean, sd (divisor G - 1), median, 0.025 and 0.975 quantiles,
// inefficiency factor (G / coda's effectiveSize).
arma::mat summary_(arma::mat X);

// p x 6 as summary_, but NA-removing mean and sd computed by R, and a last
// column of ones (coda is not used).
arma::mat summarywithoutineff_(arma::mat X);

// 5 x p: rows mean, sd, median, 0.025 and 0.975 quantiles of the columns of Y.
arma::mat summaryout_(arma::mat Y);

// Per column of Y: number of draws / coda's effectiveSize.
arma::vec ineff_(arma::mat Y);

// coda's mcmc(t(X), start = 1, end = G, thin = 1), returned unchanged.
Rcpp::NumericMatrix mcmc_(arma::mat X);

#endif
