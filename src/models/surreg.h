// Bayesian seemingly-unrelated regression: p equations observed on the same T
// units, y_i = X_i beta + e_i with e_i ~ N_p(0, Omega) independent over units,
// beta ~ N(b0, B0) and Omega^-1 ~ Wishart(nu0, R0), R0 = ((nu0 - p - 1)
// Omega0)^-1, so that the prior mean of Omega is Omega0. A Gibbs sampler
// alternates beta given Omega^-1 and Omega^-1 given beta; the log marginal
// likelihood is evaluated at the element-wise posterior medians, with the
// precision ordinate averaged over the kept draws and the coefficient ordinate
// exact.
#ifndef KOLVANTEX_MODELS_SURREG_H
#define KOLVANTEX_MODELS_SURREG_H

#include "kolvantex_config.h"
#include "regression/sur.h"

// Y: T x p responses; X: T x K regressors of all equations side by side, k
// their number per equation (equation j owns the column range starting at
// k_0 + ... + k_(j-1), k_j wide). Progress block every 1000 iterations.
// Writes betam, omegam (vech of Omega per kept draw), R0, loglik, priorbeta,
// priorominv, pdfbeta, pdfominv, logmarg and nse.
qorsure gausssure_(arma::mat Y, arma::mat X, arma::ivec k, arma::vec b0, arma::mat B0,
                   double nu0, arma::mat Omega0, int n0, int m);

// The same sampler on data already stacked unit by unit: y has T p elements,
// X is the T p x K stacked design (a y whose length T does not divide, or an X
// with another number of rows, is refused before anything is drawn). Progress
// block every 2000 iterations; R0 is left empty.
qorsure gausssure1_(arma::vec y, int T, arma::mat X, int K, arma::vec b0, arma::mat B0,
                    double nu0, arma::mat Omega0, int n0, int m);

#endif
