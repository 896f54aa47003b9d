// Student-t regression errors as a scale mixture of normals:
//   e_i | lambda_i ~ N(0, s2 / lambda_i),  lambda_i ~ Gamma(nu/2, rate nu/2).
#ifndef KOLVANTEX_REGRESSION_STUDENTT_H
#define KOLVANTEX_REGRESSION_STUDENTT_H

#include "kolvantex_config.h"

// Draws the latent weights from their full conditionals
// Gamma((nu + 1)/2, rate (nu + e_i^2/s2)/2) and returns their square roots.
arma::vec lamreggen_(arma::vec y, int n, arma::mat X, arma::vec beta, double s2, double nu);

// Student-t regression log-likelihood (location X beta, squared scale s2).
double likregt_(arma::vec y, arma::mat X, arma::vec beta, double s2, double nu);

// Draws nu from a finite grid with prior probabilities `prior`; writes the
// normalised posterior grid probabilities to `post`.
double nureggen_(arma::vec y, arma::mat X, arma::vec beta, double s2, arma::vec nugrid,
                 arma::vec prior, arma::vec& post);

namespace kvregression {

// The draw of nu from a grid given the grid's log-likelihoods ll: posterior
// weights post = prior exp(ll - max ll) normalised to sum 1 (written out),
// then one discrete draw. Without a positive finite total (a NaN or all-zero
// prior, or log-likelihoods that are -inf or NaN at every grid point) there is
// no distribution on the grid, and the draw would return a value outside it:
// "<fn>(): the grid weights have no positive finite sum".
double gridnudraw(const arma::vec& nugrid, const arma::vec& prior, const arma::vec& ll,
                  arma::vec& post, const char* fn);

}  // namespace kvregression

#endif
