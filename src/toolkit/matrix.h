// Matrix toolkit: shapes, constructors, sequences, type conversions, joins,
// reshaping, column reductions and small matrix algebra, in the manner of a
// matrix programming language. Every function is a free function taking and
// returning Armadillo values by value.
#ifndef KOLVANTEX_TOOLKIT_MATRIX_H
#define KOLVANTEX_TOOLKIT_MATRIX_H

#include "kolvantex_config.h"

// ---- sizes ----------------------------------------------------------------
int rows_(arma::mat X);
int rows_(arma::vec x);
int rows_(arma::uvec x);
int rows_(arma::ivec x);
int cols_(arma::mat X);
int cols_(arma::vec x);

// ---- filled constructors (negative counts are rejected) -------------------
arma::mat zeros_(int r, int c);
arma::vec zeros_(int n);
arma::rowvec zerosr_(int n);
arma::mat ones_(int r, int c);
arma::vec ones_(int n);
arma::rowvec onesr_(int n);
arma::mat eye_(int n);
arma::cx_mat eyecx_(int n);

// ---- sequences ------------------------------------------------------------
// n equally spaced points from a to b (n < 2 gives the single value b).
arma::mat seqa_(double a, double b, int n);
arma::vec seqav_(double a, double b, int n);
arma::ivec seqa_(int a, int b, int n);
// a, a+step, ... as a running sum (n = 0 is an error).
arma::vec seqaby_(double a, double step, int n);
arma::ivec seqaby_(int a, int step, int n);
// a, a+step, ... in int arithmetic, stored as unsigned (n = 0 gives empty).
arma::uvec seqai_(int a, int step, int n);

// ---- permutation matrix and element-type conversions ----------------------
// Row i holds a one in column p(i)-1 (p is 1-based).
arma::mat permutation_(arma::ivec p);
arma::ivec vectoivec_(arma::vec x);
arma::imat mattoimat_(arma::mat X);
arma::umat imattoumat_(arma::imat X);

double rectangle(double a, double b);

class sphere {
 public:
  double radius;
  double volume();
};

// ---- joins ----------------------------------------------------------------
arma::vec rbind_(double a, double b);
arma::ivec rbind_(int a, int b);
arma::rowvec cbind_(double a, double b);
arma::vec rbind_(arma::vec x, double a);
arma::vec rbind_(double a, arma::vec x);
arma::vec rbind_(arma::vec x, arma::vec y);
arma::vec rbindvv_(arma::vec x, arma::vec y);
arma::ivec rbind_(arma::ivec x, int a);
arma::ivec rbind_(int a, arma::ivec x);
arma::ivec rbind_(arma::ivec x, arma::ivec y);
arma::uvec rbind_(arma::uvec x, int a);
arma::mat rbind_(arma::rowvec r, arma::rowvec s);
arma::mat rbind_(arma::mat A, arma::mat B);
arma::mat cbind_(arma::vec x, arma::vec y);
arma::mat cbindvv_(arma::vec x, arma::vec y);
arma::mat cbind_(arma::vec x, arma::mat A);
arma::mat cbindvm_(arma::vec x, arma::mat A);
arma::mat cbindmv_(arma::mat A, arma::vec x);
arma::mat cbind_(arma::mat A, arma::mat B);
arma::rowvec cbind_(arma::rowvec r, arma::rowvec s);
arma::rowvec cbind_(arma::rowvec r, double a);

// ---- reshaping, lags, diagonals, repetition, cumulative sums --------------
arma::vec vecc_(arma::mat X);
arma::vec vecc_(arma::vec x);
arma::vec vecr_(arma::mat X);
// Lower triangle, row by row: X(0,0), X(1,0), X(1,1), X(2,0), ...
arma::vec vech_(arma::mat X);
// Symmetric matrix from its lower triangle in vech_ order.
arma::mat xpnd_(arma::vec v);
// Run expansion: x(i) fills rows R(i,0) .. R(i,1); uncovered rows are zero.
arma::vec xpnd_(arma::vec x, arma::imat R);
arma::mat vectomatbycol_(arma::vec x, int r);
arma::mat vectomatbyrow_(arma::vec x, int c);
arma::vec lag_(arma::vec x, int k);
arma::mat lagmat_(arma::mat X, int k);
arma::vec diag_(arma::mat X);
arma::mat diagrv_(arma::mat X, arma::vec d);
arma::cx_mat diagrv_(arma::cx_mat X, arma::cx_vec d);
arma::mat blockdiag_(arma::mat A, arma::mat B);
arma::mat repcol_(arma::vec x, int k);
arma::mat reprow_(arma::rowvec r, int k);
arma::mat cumsumc_(arma::mat X);
arma::vec cumsumc_(arma::vec x);

// ---- column reductions ----------------------------------------------------
double sumc_(arma::vec x);
int sumc_(arma::ivec x);
arma::vec sumc_(arma::mat X);
arma::mat prodc_(arma::mat X);
double maxc_(arma::vec x);
int maxc_(arma::ivec x);
arma::vec maxc_(arma::mat X);
double maxc_(double a, double b);
double minc_(arma::vec x);
int minc_(arma::ivec x);
arma::vec minc_(arma::mat X);
arma::vec meanc_(arma::mat X);
double medianc_(arma::vec x);
arma::vec medianc_(arma::mat X);
arma::vec stdc_(arma::mat X);
double stdc1_(arma::vec x);

// ---- small matrix algebra -------------------------------------------------
// Inverse of a symmetric positive-definite matrix; reads the lower triangle.
arma::mat invpd_(arma::mat A);
// log |det X| by LU with partial pivoting.
double lndet_(arma::mat X);
// 2 * sum log C(i,i) of a Cholesky factor C.
double lndet1_(arma::mat C);
arma::mat mult_(arma::mat A, arma::mat B);
arma::mat mult_(arma::mat A, arma::mat B, arma::mat C);
// Normal full conditional of coordinate j (1-based) given the others, for a
// vector with mean mu and precision P; returns j - 1.
int fcdn_(arma::vec x, arma::vec mu, arma::mat unused, arma::mat P, int j,
          double& m, double& s);

#endif
