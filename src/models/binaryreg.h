// Binary-response regressions P(y_i = 1) = F(x_i'beta), beta ~ N(b0, B0),
// written through latent data z_i = x_i'beta + eps_i with y_i = 1 exactly when
// z_i > 0: the probit link (eps_i standard normal) and the Student-t link
// (eps_i a normal scale mixture with unit scale, its degrees of freedom on a
// grid with given prior probabilities).
#ifndef KOLVANTEX_MODELS_BINARYREG_H
#define KOLVANTEX_MODELS_BINARYREG_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

qorreg binprobit_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, int n0, int m);

qorreg bintprobit_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, arma::vec nugrid,
                   arma::vec nuprior, int n0, int m);

namespace kvmodels {

// One pass of the Student-t-link latent blocks at nu, given the prior
// precision B0inv of beta and c = B0inv b0: the latent data at the scale s of
// the previous root weights (n uniform variates), the root weights on the
// latent data with unit variance and the current beta (n chi-square variates),
// then beta on the re-weighted latent data (k standard normal variates). beta
// and s are updated in place; returns the log ordinate of bstar under the
// coefficient full conditional when flag is 1, otherwise 0. Latent data at the
// previous weights are right only while nu stays fixed: bintprobit_, which
// draws nu, draws them with the weights integrated out instead.
double tlinksweep(const arma::vec& y, const arma::mat& X, double nu, const arma::vec& c,
                  const arma::mat& B0inv, const arma::vec& bstar, int flag, arma::vec& beta,
                  arma::vec& s);

}  // namespace kvmodels

#endif
