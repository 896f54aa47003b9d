// The Student-t regression with smoothness blocks for exactly two blocks given
// by their precision bases: block 1 covers the first k1 coefficients, block 2
// the next k2, k1 and k2 being the orders of the two bases.
#ifndef KOLVANTEX_MODELS_TSMOOTHREG2_H
#define KOLVANTEX_MODELS_TSMOOTHREG2_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// A0invp cells 0 and 1 are the precision bases of the two blocks, whose upper
// Cholesky factors measure the block deviations; A0inv holds the bases that are
// scaled. A0p is accepted and not read. Entries after the second of lamstmean,
// lamstsd and escale are not used by the sampler. Prints nothing.
qorreg tregnufixedlam2_(arma::vec y, arma::mat X, arma::vec b0, arma::mat A0inv,
                        arma::field<arma::mat> A0p, arma::field<arma::mat> A0invp, double s2mean,
                        double s2sd, arma::vec lamstmean, arma::vec lamstsd, arma::vec escale,
                        double nu, int n0, int m);

#endif
