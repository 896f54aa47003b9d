// qorreg: the general result record of the regression code.
//
// One plain record serves three kinds of producer: the stand-alone regression
// models (draws, summaries and marginal-likelihood pieces), the spline design
// builders (designs with their block-structured priors) and the joint
// coefficient-and-variance draw. Each producer fills only the members it uses;
// the rest keep their default-constructed state (empty Armadillo objects, scalar
// slots equal to 0).
#ifndef KOLVANTEX_REGRESSION_QORREG_H
#define KOLVANTEX_REGRESSION_QORREG_H

#include "kolvantex_config.h"

class qorreg {
 public:
  // Draw matrices and posterior / prior matrices.
  arma::mat betam;    // coefficient draws, k x m
  arma::mat s2m;      // variance (or precision) draws
  arma::mat s2tm;     // skew-normal s2t draws
  arma::mat psim;     // log-variance draws
  arma::mat tau2m;    // squared Student-t scale draws
  arma::mat nuvalm;   // drawn degrees of freedom on a grid
  arma::mat nupm;     // grid probabilities of nu at each draw
  arma::mat mat8;
  arma::mat lamm;     // smoothness draws lambda_j
  arma::mat mat10;
  arma::mat B1inv;    // conjugate posterior precision factor
  arma::mat B1;       // its inverse
  arma::mat betavar;  // marginal posterior covariance of beta
  arma::mat B0inv;    // prior precision rescaled by posterior smoothness means
  arma::mat mat15;
  arma::mat A0;       // block-diagonal prior covariance of a design
  arma::mat A0inv;    // block-diagonal prior precision of a design
  arma::mat Bx;       // full design

  // Scalar slots (log densities, ordinates, prior and posterior parameters).
  double loglik;
  double priorbeta;
  double priors2;
  double dbl22;
  double pdfbeta;
  double pdfs2;
  double priortau2;
  double pdftau2;
  double dbl27;
  double dbl28;
  double logmarg;
  double nse;
  double dbl31;
  double dbl32;
  double priorlamst1;
  double priorlamst2;
  double dbl35;
  double pdflamst;
  double priorlamst;
  double dbl38;
  double pdfpsi;
  double nu1;
  double delta1;
  double s2mean;
  double s2sd;
  double nu0;
  double delta0;
  double s2;
  double ordbeta;
  double ords2;
  double lammean1;
  double lammean2;
  double priorpsi;
  double dbl52;
  double priors2t;
  double pdfs2t;

  // Vectors.
  arma::vec b1;         // conjugate posterior mean
  arma::vec beta;       // coefficient draw of the joint draw
  arma::vec beta0;      // prior mean of a design
  arma::vec nu0lam;     // Gamma prior nu0 of each smoothness block
  arma::vec delta0lam;  // Gamma prior delta0 of each smoothness block
  arma::vec lammean;    // posterior means of lambda_j

  // Per-block pieces of a design.
  arma::field<arma::mat> Bp;
  arma::field<arma::mat> A0p;
  arma::field<arma::mat> A0invp;
  arma::field<arma::mat> Fp;
  arma::field<arma::mat> Bx1f;
  arma::field<arma::mat> Bx2f;
  arma::field<arma::vec> b0p;
  arma::field<arma::vec> Kf;
  arma::ivec kf;  // block sizes

  // Combined per-cell designs.
  arma::mat Bx1;
  arma::mat Bx2;
  arma::mat Bs;

  qorreg();
  qorreg(const qorreg&) = default;
  qorreg& operator=(const qorreg& other);
  ~qorreg();
};

#endif
