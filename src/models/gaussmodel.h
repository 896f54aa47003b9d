// Gaussian linear regression y = X beta + e, e ~ N(0, s2 I), under the
// independent priors beta ~ N(b0, B0) and s2 ~ inverse gamma with prior mean
// s2mean and standard deviation s2sd, estimated by Gibbs sampling with the log
// marginal likelihood at the posterior means.
#ifndef KOLVANTEX_MODELS_GAUSSMODEL_H
#define KOLVANTEX_MODELS_GAUSSMODEL_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// n0 burn-in iterations and m kept draws (m >= 20). Writes betam, s2m, loglik,
// priorbeta, priors2, pdfbeta, pdfs2, logmarg and nse.
qorreg gaussreg_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                 double s2sd, int n0, int m);

#endif
