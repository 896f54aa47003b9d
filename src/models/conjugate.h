// Gaussian linear regression under the conjugate prior
//   beta | s2 ~ N(b0, s2 P0^-1),  s2 ~ IG(nu0/2, delta0/2),
// with nu0 and delta0 from the prior mean and standard deviation of s2: the
// posterior in closed form with the exact log marginal likelihood, and
// simulated prior-predictive bands of the outcomes.
#ifndef KOLVANTEX_MODELS_CONJUGATE_H
#define KOLVANTEX_MODELS_CONJUGATE_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

// Prior-predictive summary per observation: the mean of the simulated
// outcomes and the mean minus and plus two standard deviations (divisor the
// number of simulations).
class qorpriorysim {
 public:
  arma::vec ymean;
  arma::vec ylower;
  arma::vec yupper;

  qorpriorysim();
  qorpriorysim(const qorpriorysim& other);
  qorpriorysim& operator=(const qorpriorysim& other);
  ~qorpriorysim();
};

// Closed-form posterior; B0 is not used, B0inv is the prior precision factor
// P0. Writes B1inv, B1, betavar, b1, nu1, delta1, s2mean and s2sd (posterior
// moments of s2), nu0, delta0, loglik, priorbeta, priors2, pdfbeta, pdfs2 and
// logmarg, all evaluated at b1 and the posterior mean of s2.
qorreg gaussregc_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0, arma::mat B0inv,
                  double s2mean, double s2sd);

// nsim outcome vectors drawn from the prior predictive of the design X with
// beta | s2 ~ N(b0, s2 B0) (B0 symmetric positive definite); per simulation
// one gamma, k and then n standard normal variates. nsim must be positive.
qorpriorysim gaussregcpriorysim_(arma::mat X, arma::vec b0, arma::mat B0, double s2mean,
                                 double s2sd, int nsim);

#endif
