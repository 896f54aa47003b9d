// Seemingly unrelated regressions: m equations observed on the same n units,
// each with its own regressors, errors correlated across equations.
//
// Stacking is unit-major: y(t m + j) is the response of equation j for unit t,
// and rows t m .. t m + m - 1 of the stacked design X form the m x k block X_t
// of unit t. With e_t = y_t - X_t beta ~ N(0, Omega) independently over units,
// the coefficient updates take the error precision Ominv, liksure_ takes the
// covariance Omega, and the Student-t pieces (e_t | lambda_t ~ N(0, Omega /
// lambda_t), lambda_t ~ Gamma(nu/2, rate nu/2)) take the precision P = Omega^-1
// and pass the weights as square roots lam_t = sqrt(lambda_t).
//
// Priors: beta ~ N(b0, B0) given as B0inv and c = B0inv b0; Omega^-1 ~
// Wishart(nu0, R0) given as nu0 and R0inv. Coefficient updates return B1inv
// and write b1 and B1; precision updates return the posterior scale R1 and
// write nu1 and vech of the residual cross-product S.
#ifndef KOLVANTEX_REGRESSION_SUR_H
#define KOLVANTEX_REGRESSION_SUR_H

#include "kolvantex_config.h"

// Result record of the SUR samplers. Members that no producer writes keep
// their default state (empty matrices, scalars 0).
class qorsure {
 public:
  arma::mat betam;   // draws of beta, one retained draw per column
  arma::mat omegam;  // vech of Omega per retained draw
  arma::mat mat3;
  arma::mat mat4;
  arma::mat mat5;
  arma::mat mat6;
  arma::mat R0;      // prior Wishart scale of Omega^-1

  double loglik;      // log-likelihood at the point estimates
  double priorbeta;   // log prior density of beta there
  double priorominv;  // log Wishart prior density of Omega^-1 there
  double pdfbeta;     // log posterior ordinate of beta
  double pdfominv;    // log posterior ordinate of Omega^-1
  double dbl13;
  double dbl14;
  double dbl15;
  double dbl16;
  double logmarg;     // log marginal likelihood
  double nse;         // its numerical standard error

  qorsure();
  qorsure(const qorsure&) = default;
  qorsure& operator=(const qorsure& other);
  ~qorsure();
};

// Stacked design (n m x sum k) from the equations' regressors side by side.
arma::mat suremat_(arma::mat X, arma::ivec k);
// One row b W_i for each full p-row block W_i of W (p = columns of b).
arma::mat multbpWsure_(arma::rowvec b, arma::mat W);

// Coefficients given the error precision.
arma::mat betasureupdate_(arma::vec y, int n, arma::mat X, int k,
                          arma::mat Ominv, int m, arma::mat c,
                          arma::mat B0inv, arma::vec& b1, arma::mat& B1);
arma::vec betasuregen_(arma::vec y, int n, arma::mat X, int k, arma::mat Ominv,
                       int m, arma::mat c, arma::mat B0inv, arma::vec bstar,
                       int flag, arma::vec& b1, arma::mat& B1,
                       arma::mat& B1inv, double& logpdf);
arma::mat betasuretupdate_(arma::vec y, int n, arma::mat X, int k,
                           arma::mat Ominv, int m, arma::vec lam, arma::mat c,
                           arma::mat B0inv, arma::vec& b1, arma::mat& B1);

// Error precision given the coefficients.
arma::mat ominvsureupdate_(arma::vec y, int n, arma::mat X, int k,
                           arma::vec beta, int m, double nu0, arma::mat R0inv,
                           double& nu1, arma::vec& vechS);
arma::mat ominvsuretupdate_(arma::vec y, int n, arma::mat X, int k,
                            arma::vec beta, int m, arma::vec lam, double nu0,
                            arma::mat R0inv, double& nu1, arma::vec& vechS);

// Log-likelihoods: normal with covariance Omega, Student-t with precision P.
double liksure_(arma::vec y, int n, int m, arma::mat X, arma::vec beta,
                arma::mat Omega);
double liksuret_(arma::vec y, int n, int m, arma::mat X, arma::vec beta,
                 arma::mat P, double nu);

// Student-t latent weights (square roots) and degrees of freedom on a grid.
arma::vec lamsuregen_(arma::vec y, int n, int m, arma::vec mu, arma::mat P,
                      double nu);
double nusuregen_(arma::vec y, int n, int m, arma::mat X, arma::vec beta,
                  arma::mat P, arma::vec nugrid, arma::vec prior,
                  arma::vec& post);

#endif
