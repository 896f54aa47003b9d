// Gaussian linear regression parametrised by the error precision tau2 = 1/s2:
// y = X beta + e, e ~ N(0, I / tau2), beta ~ N(b0, B0), tau2 ~ Gamma(nu0/2,
// rate delta0/2) with nu0 and delta0 given directly.
#ifndef KOLVANTEX_MODELS_GAUSSPREC_H
#define KOLVANTEX_MODELS_GAUSSPREC_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// n0 burn-in iterations and m kept draws (m >= 20). Writes betam, s2m (the
// reciprocals 1/tau2 of the precision draws), loglik, priorbeta, pdfbeta,
// priortau2, pdftau2, logmarg and nse.
qorreg gaussreg1_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double nu0,
                  double delta0, int n0, int m);

#endif
