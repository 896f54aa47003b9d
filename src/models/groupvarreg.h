// Gaussian linear regression whose rows fall into G consecutive groups, each
// with its own error variance: y_i = x_i' beta + e_i, e_i ~ N(0, s2_g) for a
// row i of group g, beta ~ N(b0, B0) and every s2_g ~ the inverse gamma with
// prior mean s2mean and standard deviation s2sd. A Gibbs sampler alternates
// beta given the variances (on rows divided by their group's standard
// deviation) and the G variances given beta; the log marginal likelihood is
// evaluated at the posterior means.
#ifndef KOLVANTEX_MODELS_GROUPVARREG_H
#define KOLVANTEX_MODELS_GROUPVARREG_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// groups: G x 1 field, one cell per group; only the cell sizes are read, and
// the rows of y and X hold group 0's rows first, then group 1's, and so on.
// Progress block every 1000 iterations. Writes betam, s2m (G x m), loglik,
// priorbeta, priors2, pdfbeta, pdfs2, logmarg and nse.
qorreg gaussregh_(arma::vec y, arma::mat X, arma::field<arma::uvec> groups, arma::vec b0,
                  arma::mat B0, double s2mean, double s2sd, int n0, int m);

#endif
