// Normal conditional posterior of the stacked coefficients b = vec(B) of the
// multivariate regression Y (n x m) = X (n x k) B + E, rows of E ~ N(0, Sigma),
// given Sigma, from the sufficient statistics XtX = X'X, XtY = vec(X'Y) and
// Sinv = Sigma^-1. The data give b the precision kron(Sinv, XtX) and the
// right-hand side kron(Sinv, I_k) XtY; the four forms differ in the prior
// precision (full, diagonal lam d, Kronecker kron(S0inv, A0inv), and a
// one-equation form). Each returns the posterior precision and mean.
#ifndef KOLVANTEX_REGRESSION_MVREG_H
#define KOLVANTEX_REGRESSION_MVREG_H

#include "kolvantex_config.h"

// Posterior precision B1inv and mean b1 (the solution of B1inv b1 = rhs);
// vec3 is never filled by the updates and stays empty.
class qorupdate {
 public:
  arma::mat B1inv;
  arma::vec b1;
  arma::vec vec3;

  qorupdate();
  qorupdate(const qorupdate&) = default;
  qorupdate& operator=(const qorupdate& other);
  ~qorupdate();
};

// Full prior precision B0inv with c = B0inv b0.
qorupdate Bregupdate_(arma::vec XtY, arma::mat XtX, int k, arma::mat Sinv,
                      arma::vec c, arma::mat B0inv);
// Diagonal prior precision lam d, prior mean b0.
qorupdate Bregupdate1_(arma::vec XtY, arma::mat XtX, int k, arma::mat Sinv,
                       arma::vec b0, double lam, arma::vec d);
// One equation: precision h A + diag(lam d), right-hand side lam d .* b0 + A v.
qorupdate Bregupdate2_(arma::vec v, double h, arma::mat A, arma::vec b0,
                       double lam, arma::vec d);
// Kronecker prior precision kron(S0inv, A0inv), prior mean b0.
qorupdate Bregupdate3_(arma::vec XtY, arma::mat XtX, int k, arma::mat Sinv,
                       arma::vec b0, arma::mat A0inv, arma::mat S0inv);

#endif
