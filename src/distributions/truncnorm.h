// Normal variates restricted to an interval, drawn by the inverse-cdf method,
// and the log densities of restricted normals. Every function takes the
// normal's variance v (not its standard deviation). Suffixes: ab for (a, b),
// na for (-inf, b), an for (a, +inf).
#ifndef KOLVANTEX_DISTRIBUTIONS_TRUNCNORM_H
#define KOLVANTEX_DISTRIBUTIONS_TRUNCNORM_H

#include "kolvantex_config.h"

// One draw of N(mu, v) restricted to (a, b); one uniform. When a is not
// smaller than b (or a bound is NaN) the line "a is not smaller than b" is
// printed and 0 is returned without drawing.
double rndnab_(double mu, double v, double a, double b);
// Element-wise means and variances, one interval; r x c uniforms, column by
// column (none, and a zero matrix, when a is not smaller than b).
arma::mat rndnab_(arma::mat MU, arma::mat V, double a, double b);

// Draws restricted to (-inf, b); one uniform per element.
double rndnna_(double mu, double v, double b);
arma::mat rndnna_(arma::mat MU, double v, double b);
arma::mat rndnna_(arma::mat MU, arma::mat V, double b);
arma::mat rndnna_(arma::mat MU, arma::mat V, arma::mat B);

// Log densities; x is not compared with the bounds.
double pdfnor1ab_(double x, double mu, double v, double a, double b);
arma::vec pdfnor1ab_(arma::vec x, arma::vec mu, arma::vec v, arma::vec a, arma::vec b);
arma::mat pdfnor1ab_(arma::mat X, arma::mat MU, arma::mat V, arma::mat A, arma::mat B);
double pdfnor1na_(double x, double mu, double v, double b);
arma::vec pdfnor1na_(arma::vec x, arma::vec mu, arma::vec v, arma::vec b);
arma::mat pdfnor1na_(arma::mat X, arma::mat MU, arma::mat V, arma::mat B);
double pdfnor1an_(double x, double mu, double v, double a);
arma::vec pdfnor1an_(arma::vec x, arma::vec mu, arma::vec v, arma::vec a);
arma::mat pdfnor1an_(arma::mat X, arma::mat MU, arma::mat V, arma::mat A);

#endif
