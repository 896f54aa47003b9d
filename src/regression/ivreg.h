// Log-likelihoods of linear instrumental-variable models with normal errors.
//
// likiv_: the control-function form with d endogenous variables per
// observation: v_i = y2_i - Z_i g ~ N_d(0, Pv^-1) (Pv a PRECISION) and
// y_i = x_i'b_X + v_i'b_V + e_i, e_i ~ N(0, s2) (s2 a VARIANCE).
//
// The two-equation model takes data = [y1, y2, z, W] and the packed vector
// theta = (b1, delta, b2, eta, t1, t2, t3), c = columns of W:
//   y2_i = eta z_i + w_i'b2 + u2_i,  y1_i = delta y2_i + w_i'b1 + u1_i,
// (u1_i, u2_i) ~ N_2(0, S^-1), S a PRECISION: S = [[t1, t2], [t2, t3]] in
// likiv1_, S = L'L with L = [[exp(t1), t2], [0, exp(t3)]] in the log-Cholesky
// forms. The N forms return the negative log-likelihood; likivlogcholN1_
// first writes the free values p into the positions idx (0-based) of theta.
#ifndef KOLVANTEX_REGRESSION_IVREG_H
#define KOLVANTEX_REGRESSION_IVREG_H

#include "kolvantex_config.h"

double likiv_(arma::vec y, arma::vec y2, arma::mat X, arma::mat Z, arma::vec b,
              arma::vec g, double s2, arma::mat Pv);
double likiv1_(arma::vec theta, arma::mat data);
double likivlogchol_(arma::vec theta, arma::mat data);
double likivlogcholN_(arma::vec theta, arma::mat data);
double likivlogcholN1_(arma::vec p, arma::vec theta, arma::uvec idx,
                       arma::mat data);

#endif
