// Student-t linear regression whose degrees of freedom take one of G grid
// values with given prior probabilities. nu is drawn from its full conditional
// with the scale-mixture weights integrated out; the other blocks are those of
// the fixed-nu model. The marginal likelihood is evaluated at the grid value
// with the largest mean posterior probability.
#ifndef KOLVANTEX_MODELS_STUDENTGRID_H
#define KOLVANTEX_MODELS_STUDENTGRID_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

qorreg treg_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, double s2mean, double s2sd,
             arma::vec nugrid, arma::vec nuprior, int n0, int m);

namespace kvmodels {

// Modal grid point from the G x m grid probabilities of the kept draws: the
// grid value nustar whose mean probability is largest, its prior probability
// p0 and that mean probability p1 (the posterior ordinate of nustar). Exact
// ties for the largest mean raise the error of maxindc_.
void gridmode(const arma::mat& nupdraws, const arma::vec& nugrid, const arma::vec& nuprior,
              double& nustar, double& p0, double& p1);

}  // namespace kvmodels

#endif
