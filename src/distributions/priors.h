// Prior parameter conversions and prior summaries.
//
// Scalar priors are used in the (nu, delta) form: Gamma(nu/2, rate delta/2) for
// precisions and smoothness parameters, IG(nu/2, scale delta/2) for variances.
// Conversions from a (mean, sd) pair return delta and write nu into their last
// argument; conversions back return the mean and write the standard deviation.
#ifndef KOLVANTEX_DISTRIBUTIONS_PRIORS_H
#define KOLVANTEX_DISTRIBUTIONS_PRIORS_H

#include "kolvantex_config.h"

double paramg_(double m, double s, double& nu);
arma::vec paramgv_(arma::vec m, arma::vec s, arma::vec& nu);
double paramig_(double m, double s, double& nu);

double gammsd_(double nu, double delta, double& sd);
arma::vec gammsdv_(arma::vec nu, arma::vec delta, arma::vec& sd);
// Prints a line when the mean (nu/2 <= 1) or the standard deviation
// (nu/2 <= 2) does not exist; sd is then left as it was.
double igammsd_(double nu, double delta, double& sd);

// Means of Dirichlet(alpha); sd receives the standard deviations.
arma::vec diricms_(arma::vec alpha, arma::vec& sd);

// Wishart scale R with E[P^-1] = M for P ~ Wishart(nu, R).
arma::mat paramwish_(double nu, arma::mat M);
// Split of a Wishart(nu, R) precision along its first variable: a gamma component
// (nu1, delta1), the normal regression component (b, C) and the Wishart(nu2, C)
// component of the remaining variables. Returns C.
arma::mat paramwishtoigamnorgam_(double nu, arma::mat M, arma::mat& R, double& nu1,
                                 double& delta1, arma::vec& b, arma::mat& C, double& nu2);

// Prior summary rows: mean, sd, median, 2.5% and 97.5% quantiles, 1.
arma::mat summaryig_(double nu, double delta);
arma::mat summarymvt_(arma::vec m, arma::mat S, arma::mat V, double nu);

#endif
