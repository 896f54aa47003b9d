// The Student-t regression with smoothness blocks on a design that the model
// builds itself from raw covariates: the columns of X0 enter linearly and form
// block 0 (prior precision X0'X0); every column of Xs is one further block, a
// cubic spline in knot-value form under an Ornstein-Uhlenbeck prior when its
// knot count is above 4, otherwise the column itself (prior precision x'x).
#ifndef KOLVANTEX_MODELS_TSMOOTHBASIS_H
#define KOLVANTEX_MODELS_TSMOOTHBASIS_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// nk(i), useq(i): knot count and knot rule (1: quantiles, else a grid) of
// column i of Xs. b0 is the prior mean in the compact form of the basis
// builder: one entry per column of X0, then two per spline column (the means
// of its first two knot values) and one per linear column of Xs. The builder
// expands it to the prior mean of every coefficient, which centres both the
// coefficient draws and the smoothness draws. lamstmean, lamstsd and escale
// hold one entry per block (the columns of Xs plus one).
qorreg tregnufixedlamk0_(arma::vec y, arma::mat X0, arma::mat Xs, arma::ivec nk, arma::ivec useq,
                         arma::vec b0, double s2mean, double s2sd, arma::vec lamstmean,
                         arma::vec lamstsd, arma::vec escale, double nu, int n0, int m);

#endif
