// Data builders of the type model: sort the sample into cells, build the two
// one-sided complier spline pieces, the complier covariate blocks and the
// never-taker and always-taker designs across the threshold, with their block
// priors. flag nonzero gives never-takers and always-takers a spline in z
// across the threshold; 0 an intercept (and covariate terms) only.
#ifndef KOLVANTEX_RDD_DATA_BUILDERS_H
#define KOLVANTEX_RDD_DATA_BUILDERS_H

#include "kolvantex_config.h"
#include "rdd/data/qortyperddnewdat.h"
#include "splines/zdesign.h"

// No covariates; complier pieces under a unit-information g-prior.
qortyperddnewdat maketyperdddat_(arma::vec y, arma::ivec x, arma::vec z, double tau, int flag,
                                 arma::ivec mz, arma::ivec mztau, arma::imat K, arma::vec p,
                                 arma::vec mu, arma::vec mun, arma::vec mua);

// Linear covariates W (q columns); mu must hold 4 + q entries.
qortyperddnewdat maketyperdddat0_(arma::vec y, arma::ivec x, arma::vec z, double tau, arma::mat W,
                                  int flag, arma::ivec mz, arma::ivec mztau, arma::imat K,
                                  arma::vec p, arma::vec mu, arma::vec mun, arma::vec mua);

// Spline covariates W; KW(j, t): knot count of column j in the function of
// type t (0 compliers, 1 never-takers, 2 always-takers).
qortyperddnewdat maketyperdddat_(arma::vec y, arma::ivec x, arma::vec z, double tau, arma::mat W,
                                 int flag, arma::ivec mz, arma::ivec mztau, arma::imat K,
                                 arma::imat KW, arma::vec p, arma::vec mu, arma::vec mun,
                                 arma::vec mua);

// Linear covariates W1 and spline covariates W2, all under g-priors.
qortyperddnewdat maketyperdddat_(arma::vec y, arma::ivec x, arma::vec z, double tau, arma::mat W1,
                                 arma::mat W2, int flag, arma::ivec mz, arma::ivec mztau,
                                 arma::imat K, arma::imat KW, arma::vec p, arma::vec mu,
                                 arma::vec mun, arma::vec mua);

namespace kvrdd {
// The four builders above with the sample's knot placements given (given
// not null: the estimator's, which its checks made from the same units), or
// made from the sorted sample (null), as the exported builders do.
qortyperddnewdat typedata(const arma::vec& y, const arma::ivec& x, const arma::vec& z, double tau,
                          int flag, const arma::ivec& mz, const arma::ivec& mztau,
                          const arma::imat& K, const arma::vec& p, const arma::vec& mu,
                          const arma::vec& mun, const arma::vec& mua,
                          const kvsplines::zdesign* given);
qortyperddnewdat typedata0(const arma::vec& y, const arma::ivec& x, const arma::vec& z, double tau,
                           const arma::mat& W, int flag, const arma::ivec& mz,
                           const arma::ivec& mztau, const arma::imat& K, const arma::vec& p,
                           const arma::vec& mu, const arma::vec& mun, const arma::vec& mua,
                           const kvsplines::zdesign* given);
qortyperddnewdat typedata(const arma::vec& y, const arma::ivec& x, const arma::vec& z, double tau,
                          const arma::mat& W, int flag, const arma::ivec& mz,
                          const arma::ivec& mztau, const arma::imat& K, const arma::imat& KW,
                          const arma::vec& p, const arma::vec& mu, const arma::vec& mun,
                          const arma::vec& mua, const kvsplines::zdesign* given);
qortyperddnewdat typedata(const arma::vec& y, const arma::ivec& x, const arma::vec& z, double tau,
                          const arma::mat& W1, const arma::mat& W2, int flag,
                          const arma::ivec& mz, const arma::ivec& mztau, const arma::imat& K,
                          const arma::imat& KW, const arma::vec& p, const arma::vec& mu,
                          const arma::vec& mun, const arma::vec& mua,
                          const kvsplines::zdesign* given);
}  // namespace kvrdd

#endif
