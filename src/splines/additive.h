// Additive regression designs: an optional block of linearly entered columns
// X0, then one block per column of Xs, linear (knot count 4 or less) or a
// cubic spline in knot-value form with the first knot dropped, each block
// with a Gaussian prior of Ornstein-Uhlenbeck or g-prior form.
#ifndef KOLVANTEX_SPLINES_ADDITIVE_H
#define KOLVANTEX_SPLINES_ADDITIVE_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// nk(i): knot count of column i of Xs; useq(i) == 1: quantile knots, else
// grid knots; mu: prior means in block order (the columns of X0, then one per
// linear column and two per spline column).
qorreg makebasisdatOU_(arma::mat X0, arma::mat Xs, arma::ivec nk, arma::ivec useq, arma::vec mu);
qorreg makebasisdatOU_(arma::mat Xs, arma::ivec nk, arma::ivec useq, arma::vec mu);
qorreg makebasisdatgprior_(arma::mat X0, arma::mat Xs, arma::ivec nk, arma::ivec useq,
                           arma::vec mu);
qorreg makebasisdatgprior_(arma::mat Xs, arma::ivec nk, arma::ivec useq, arma::vec mu);

#endif
