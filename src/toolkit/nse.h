// Numerical standard errors of estimates built from logarithms of averages
// over MCMC draws (delta method on a lag-weighted long-run covariance).
#ifndef KOLVANTEX_TOOLKIT_NSE_H
#define KOLVANTEX_TOOLKIT_NSE_H

#include "kolvantex_config.h"

// H: k x n, one row per averaged quantity (natural scale), one column per draw.
// Standard error of sum_j log(mean of row j), with q lag terms.
double margnse_(arma::mat H, int q);

// Standard error of sum_j s(j) log(mean of row j).
double margmhnse_(arma::mat H, arma::ivec s, int q);

namespace kvtoolkit {

// Lags of the numerical standard errors of the samplers: a chain needs at
// least this many kept draws.
constexpr int kNseLags = 20;

// The chain lengths a sampler with a numerical standard error accepts:
// n0 >= 0 burn-in iterations and m >= kNseLags kept draws. Anything else is
// refused with std::invalid_argument naming the argument, so that the call
// fails before its first draw instead of after the whole run.
void requirechain(int n0, int m);

// Long-run covariance V of the row means of H (k x n) with q lag terms, as used
// by the standard errors above; hbar receives the k row means. Shared with the
// correlation diagnostics.
arma::mat longruncov(const arma::mat& H, int q, arma::vec& hbar);

}  // namespace kvtoolkit

#endif
