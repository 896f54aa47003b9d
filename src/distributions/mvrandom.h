// Multivariate variates built from the basic variates: normal and Student-t
// (given a covariance or a precision matrix), Wishart, inverse Wishart and
// Dirichlet. The normals of a draw are always taken before its chi-square.
// Cholesky factors are upper triangular: M = U'U.
#ifndef KOLVANTEX_DISTRIBUTIONS_MVRANDOM_H
#define KOLVANTEX_DISTRIBUTIONS_MVRANDOM_H

#include "kolvantex_config.h"

arma::vec rndmvn_(arma::vec mu, arma::mat Sigma);
arma::vec rndmvt_(double nu, arma::vec mu, arma::mat Sigma);
arma::vec rndmvn1_(arma::vec mu, arma::mat P);
arma::vec rndmvt1_(double nu, arma::vec mu, arma::mat P);
arma::mat rndw_(double nu, arma::mat S);
arma::mat rndiw_(double nu, arma::mat S);
arma::vec rndiric_(arma::vec alpha);

#endif
