// More builders of additive designs: the design matrix alone (full spline
// bases, or equally spaced knots with the value-and-slope basis), the
// Ornstein-Uhlenbeck design on knots given by the caller, and the prior of a
// single linear block.
#ifndef KOLVANTEX_SPLINES_ADDITIVE2_H
#define KOLVANTEX_SPLINES_ADDITIVE2_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// [X0, B_0, ..., B_(m-1)]: column i of Xs enters as itself when nk(i) <= 4,
// otherwise as the full spline basis (one column per knot) on quantile knots
// (useq(i) == 1) or grid knots with minimum counts.
arma::mat makebasisdat_(arma::mat X0, arma::mat Xs, arma::ivec nk, arma::ivec useq);

// As makebasisdat_, with grid knots equally spaced from min to max and the
// value-and-slope basis with the first knot dropped.
arma::mat makebasisdatorig_(arma::mat X0, arma::mat Xs, arma::ivec nk, arma::ivec useq);

// Additive Ornstein-Uhlenbeck design whose spline columns with useq(i) != 1
// use the knot vector knots(i); the block of X0 has precision X0'X0 / (10 n).
// Kf is not written.
qorreg makebasisdatgivenknotsOU_(arma::mat X0, arma::mat Xs, arma::ivec nk, arma::ivec useq,
                                 arma::field<arma::vec> knots, arma::vec mu);

// One linear block X with prior mean mu(0..p-1) and precision X'X / n.
qorreg makebasisdatOU_(arma::mat X, arma::vec mu);

#endif
