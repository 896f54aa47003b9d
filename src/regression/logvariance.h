// Log-variance steps of the Student-t regression whose squared scale is
// sampled as psi = log s2:
//   e_i | psi ~ t_nu(0, exp(psi)),  psi ~ N(mpsi, vpsi).
// The conditional posterior of psi is drawn by an independence
// Metropolis-Hastings step with a Student-t proposal centred at the posterior
// mode (found by Newton-Raphson), and its ordinate at a fixed point psistar is
// estimated as the ratio of the averaged numerator terms (psigenmh_) to the
// averaged denominator terms (rst_).
#ifndef KOLVANTEX_REGRESSION_LOGVARIANCE_H
#define KOLVANTEX_REGRESSION_LOGVARIANCE_H

#include "kolvantex_config.h"

// Sum of the log Student-t densities of e with location 0, squared scale
// exp(psi) and nu degrees of freedom, and its first and second derivatives in psi.
double logliktpsi_(double psi, arma::vec e, double nu);
double tgrad_(double psi, arma::vec e, double nu);
double thess_(double psi, arma::vec e, double nu);

// psi after exactly `iters` Newton steps from psi0; v = -1/H at the last
// iterate used. With iters <= 0 no step is taken: the result is 0, v = -0.0.
double newtonraphsontpsi_(double psi0, arma::vec e, double nu, int iters, double& v);

// One independence MH step with proposal t_df(loc, scale); the ninth argument
// is not read. accept tells whether the proposal was kept; with flag == 1,
// num = min(1, ratio of the move kept -> psistar) * q(psistar), otherwise 0.
double psigenmh_(arma::vec e, double psiold, double nu, double mpsi, double vpsi, double df,
                 double loc, double scale, double unused, double psistar, int flag, int& accept,
                 double& num);

// Acceptance probability of a move from psistar to a fresh proposal draw.
double rst_(arma::vec e, double nu, double mpsi, double vpsi, double df, double loc,
            double scale, double unused, double psistar);

// Normal prior on psi = log s2 matching an inverse-gamma prior of s2 with mean
// m and standard deviation sd, by simulation (10,000 draws); returns the mean
// and writes the variance.
double psiprior_(double m, double sd, double& v);

// Generic MH accept/reject: keeps xnew with probability
// min(1, exp(lpnew - lpold + lqold - lqnew)), passing on its log kernels.
double mhstep_(double xnew, double xold, double lpnew, double lpold, double lqold,
               double lqnew, double& lp, double& lq, int& accept);

#endif
