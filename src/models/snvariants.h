// Two further samplers of the skew-normal regression
//   y_i = x_i'beta + om z_i + e_i,  z_i standard half-normal,  e_i ~ N(0, s2t),
// with the arguments of gaussregsn00_ (b0 and B0 of order k + 1, om last).
#ifndef KOLVANTEX_MODELS_SNVARIANTS_H
#define KOLVANTEX_MODELS_SNVARIANTS_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// theta = (beta; om) ~ N(b0, B0) independent of s2t; each iteration draws z,
// theta given s2t, then s2t given theta and z. One reduced run for the theta
// ordinate. Writes betam (om last), s2tm, loglik, priorbeta, priors2t, pdfbeta,
// pdfs2t, logmarg and nse.
qorreg gaussregsn0_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                    double s2sd, int n0, int m);

// beta ~ N(b0beta, B0beta) (the leading k elements of b0 and block of B0) and
// om ~ N(b0k, B0kk s2t); each iteration draws z, s2t and beta with om
// integrated out, then om. Two reduced runs (beta, then om). priorbeta holds
// the sum of the log priors of beta* and om*; pdfbeta the ordinate of beta*;
// the ordinate of om* enters logmarg only.
qorreg gaussregsn_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                   double s2sd, int n0, int m);

#endif
