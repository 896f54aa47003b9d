// Normal and Student-t distribution and quantile functions, log-gamma and the
// log multivariate gamma function. Every value is R's own: the arguments travel
// through temporary R vectors to R's mathematical library (and, for qtg_ and
// qtgv_, to the function qt of the attached stats package).
#ifndef KOLVANTEX_DISTRIBUTIONS_CDF_H
#define KOLVANTEX_DISTRIBUTIONS_CDF_H

#include "kolvantex_config.h"

// Standard normal distribution function (lower tail).
double cdfn_(double x);
arma::mat cdfn_(arma::mat X);
arma::vec cdfnv_(arma::vec x);

// Standard normal quantile function.
double cdfninv_(double p);
arma::mat cdfninv_(arma::mat P);
arma::vec cdfninv_(arma::vec p);

// Student-t distribution function with nu degrees of freedom (lower tail).
double cdft_(double x, double nu);
arma::mat cdft_(arma::mat X, double nu);
arma::vec cdftv_(arma::vec x, double nu);

// Student-t quantile function with nu degrees of freedom.
double cdftinv_(double p, double nu);
arma::mat cdftinv_(arma::mat P, double nu);
arma::vec cdftinv_(arma::vec p, double nu);

// Natural log of |Gamma(x)|; lngammap_ sums it over a vector.
double lngamma_(double x);
arma::mat lngamma_(arma::mat X);
arma::vec lngammav_(arma::vec x);
double lngammap_(arma::vec x);

// log Gamma_p(a) = p(p-1)/4 log(pi) + sum_{j=1..p} log Gamma(a - (j-1)/2).
double lnmgamma_(int p, double a);

// Location-scale Student-t quantiles m + s * qt(p_j, nu), by stats::qt.
arma::vec qtg_(double m, double s, double nu, arma::vec p);
// Row i holds m_i + s_i * qt(p_j, nu), one evaluation of qt for all rows.
arma::mat qtgv_(arma::vec m, arma::vec s, double nu, arma::vec p);

#endif
