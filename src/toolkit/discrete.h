// Draws from finite discrete distributions by inverting cumulative
// probabilities. Each draw takes exactly one uniform from rndu_(), in draw
// order, before its search range is examined; a uniform not below any running
// sum of the range leaves the draw unresolved, which gives 0 (or a zero row).
// Category numbers are 1-based.
#ifndef KOLVANTEX_TOOLKIT_DISCRETE_H
#define KOLVANTEX_TOOLKIT_DISCRETE_H

#include "kolvantex_config.h"

arma::vec discret1_(arma::vec values, arma::vec p, int n);
arma::vec discret3_(arma::vec values, arma::vec p, int n);
arma::vec discret1_(arma::vec values, int n);
arma::ivec discrete1_(int k, int n);
int discret1_(arma::ivec values, arma::vec p);
arma::vec discret3_(arma::mat P);
arma::vec discret3_(arma::mat V, arma::mat P);
arma::mat discret3_(arma::mat V, arma::vec p, int n);

#endif
