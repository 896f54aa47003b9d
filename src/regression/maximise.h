// Optimisation toolkit: a maximiser of a sum of per-observation contributions
// by the outer product of gradients (BHHH) with step halving, a backtracking
// line search with quadratic and cubic interpolation (for the whole vector or
// an index subset), the modified Cholesky factorisation of Gill, Murray and
// Wright, and a quadratic form.
#ifndef KOLVANTEX_REGRESSION_MAXIMISE_H
#define KOLVANTEX_REGRESSION_MAXIMISE_H

#include "kolvantex_config.h"
#include "regression/numderiv.h"

// Maximises sum_i f_i(theta) from the start point theta (left unchanged), for
// at most maxit iterations; writes the last gradient of the negative sum g,
// the maximiser thetahat, info = J'J at thetahat and cov = info^-1.
void maximize_(contribution_objective f, arma::vec& y, arma::mat& X, arma::vec& theta, int maxit,
               arma::vec& g, arma::vec& thetahat, arma::mat& cov, arma::mat& info);

// Backtracking along p from xold (objective value fold, gradient g) for the
// minimisation of func; p is rescaled in place when longer than stpmax. On
// return x is the accepted point and f its value; check is true when the step
// became negligible (x is then xold). A direction that is not a descent
// direction throws the bare message "Roundoff problem in linesearch".
void linesearch(arma::vec& xold, double fold, arma::vec& g, arma::vec& p, arma::vec& x, double& f,
                double stpmax, bool& check, double (*func)(arma::vec));
// The same over the coordinates idx only; the other entries of x are passed
// to func as the caller set them.
void linesearchp(arma::vec& xold, double fold, arma::vec& g, arma::vec& p, arma::vec& x,
                 double& f, double stpmax, bool& check, double (*func)(arma::vec), arma::uvec idx);

// Upper triangular R with R'R = A + E, E diagonal and non-negative, zero when
// A is safely positive definite.
arma::mat modchol_(arma::mat A);

// (x - m)' A (x - m).
double quadratic_(arma::vec x, arma::vec m, arma::mat A);

#endif
