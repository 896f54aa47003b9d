// Pieces of the binary-response regressions (y_i in {0, 1}): the latent-data
// draw of the probit model (z_i > 0 exactly when y_i = 1), the probit,
// Student-t-link and logit log-likelihoods, the grid draw of the Student-t
// link's degrees of freedom, and the logit score with the inverse information.
#ifndef KOLVANTEX_REGRESSION_BINARY_H
#define KOLVANTEX_REGRESSION_BINARY_H

#include "kolvantex_config.h"

// z_i ~ N(mu_i, 1/s_i^2) truncated to (-inf, 0] when y_i = 0 and to (0, inf)
// when y_i = 1, by inverting the normal distribution function; n uniforms.
// Where the allowed side lies so far in a tail that the inversion would give
// +-inf, the same uniform is inverted on the log scale instead.
arma::vec zgenbinprobit_(arma::vec y, int n, arma::vec mu, arma::vec s);

namespace kvregression {

// The latent data of the Student-t link with the scale-mixture weights
// integrated out: z_i = mu_i + t_i, t_i Student-t with nu degrees of freedom
// truncated to z_i > 0 when y_i = 1 and to z_i <= 0 when y_i = 0, by inverting
// the Student-t distribution function as zgenbinprobit_ inverts the normal
// one (one uniform per observation, tails likewise on the log scale).
arma::vec zgentlink(const arma::vec& y, const arma::vec& mu, double nu);

}  // namespace kvregression

// Log-likelihoods with P_i = Phi(x_i beta), the Student-t distribution
// function with nu degrees of freedom at x_i beta, or the logistic function.
double likbinprob_(arma::vec y, arma::mat X, arma::vec beta);
double likbinregt_(arma::vec y, arma::mat X, arma::vec beta, double nu);
double likbinprobl_(arma::vec y, arma::mat X, arma::vec beta);

// One grid value of nu drawn with probabilities prior x likelihood of the
// Student-t link; post receives the normalised probabilities. Weights without
// a positive finite sum are refused (std::runtime_error) before the draw.
double nubinreggen_(arma::vec y, arma::mat X, arma::vec beta, arma::vec nugrid, arma::vec prior,
                    arma::vec& post);

// Logit score X'(y - P); V = (X' diag(P(1 - P)) X)^-1.
arma::vec likbinproblgradhess_(arma::vec y, arma::mat X, arma::vec beta, arma::mat& V);

#endif
