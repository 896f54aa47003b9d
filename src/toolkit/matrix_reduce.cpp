#include "kolvantex_config.h"
#include "toolkit/matrix.h"

using arma::uword;

// ---- column reductions ----------------------------------------------------
// A reduction over dimension 0 yields a 1 x c row (0 x c for mean, extremes,
// median and standard deviation of a matrix without rows, which then cannot
// take column-vector form); it is returned as a column of c values.

double sumc_(arma::vec x) { return arma::accu(x); }
int sumc_(arma::ivec x) { return arma::accu(x); }
arma::vec sumc_(arma::mat X) { return arma::sum(X, 0).t(); }
arma::mat prodc_(arma::mat X) { return arma::prod(X, 0).t(); }

// The extremes start from -inf (+inf) and take an element only when it
// compares greater (smaller), so NaN elements never enter.
double maxc_(arma::vec x) { return arma::max(x); }
int maxc_(arma::ivec x) { return arma::max(x); }
arma::vec maxc_(arma::mat X) { return arma::max(X, 0).t(); }
double maxc_(double a, double b) { return arma::max(arma::vec{a, b}); }
double minc_(arma::vec x) { return arma::min(x); }
int minc_(arma::ivec x) { return arma::min(x); }
arma::vec minc_(arma::mat X) { return arma::min(X, 0).t(); }

arma::vec meanc_(arma::mat X) { return arma::mean(X, 0).t(); }
// For an even count: the upper middle value u plus half the distance to the
// lower middle value.
double medianc_(arma::vec x) { return arma::median(x); }
arma::vec medianc_(arma::mat X) { return arma::median(X, 0).t(); }
// Divisor n - 1; fewer than two values give 0.
arma::vec stdc_(arma::mat X) { return arma::stddev(X, 0, 0).t(); }
double stdc1_(arma::vec x) { return arma::stddev(x); }

// ---- small matrix algebra -------------------------------------------------

// Cholesky factor A = L L' of the lower triangle, then the inverse from the
// factor; the lower triangle of the inverse is mirrored, so the result is
// exactly symmetric and the upper triangle of A is never read.
arma::mat invpd_(arma::mat A) {
  if (!A.is_square()) arma::arma_stop_logic_error("inv_sympd(): given matrix must be square sized");
  if (A.is_empty()) return A;
  char uplo = 'L';
  arma::blas_int n = static_cast<arma::blas_int>(A.n_rows);
  arma::blas_int info = 0;
  arma::lapack::potrf(&uplo, &n, A.memptr(), &n, &info);
  if (info == 0) arma::lapack::potri(&uplo, &n, A.memptr(), &n, &info);
  if (info != 0) {
    A.reset();
    arma::arma_stop_runtime_error("inv_sympd(): matrix is singular or not positive definite");
  }
  return arma::symmatl(A);
}

// Sum of log |pivot| of the LU factorisation with partial pivoting; the sign
// is dropped and a zero pivot gives -inf.
double lndet_(arma::mat X) {
  if (!X.is_square()) arma::arma_stop_logic_error("log_det(): given matrix must be square sized");
  if (X.is_empty()) return 0.0;
  arma::blas_int n = static_cast<arma::blas_int>(X.n_rows);
  arma::blas_int info = 0;
  arma::podarray<arma::blas_int> ipiv(X.n_rows);
  arma::lapack::getrf(&n, &n, X.memptr(), &n, ipiv.memptr(), &info);
  double val = 0.0;
  for (uword i = 0; i < X.n_rows; ++i) val += std::log(std::abs(X(i, i)));
  return val;
}

double lndet1_(arma::mat C) { return 2.0 * arma::accu(arma::log(C.diag())); }

arma::mat mult_(arma::mat A, arma::mat B) { return A * B; }

// Associate so that the intermediate product is the smaller one.
arma::mat mult_(arma::mat A, arma::mat B, arma::mat C) {
  if (B.n_rows * C.n_cols < A.n_rows * B.n_cols) {
    const arma::mat BC = B * C;
    return A * BC;
  }
  const arma::mat AB = A * B;
  return AB * C;
}

// x_j | x_o ~ N(mu_j - (1/P_jj) sum_{i != j} P_ij (x_i - mu_i), 1/P_jj).
int fcdn_(arma::vec x, arma::vec mu, arma::mat, arma::mat P, int j, double& m, double& s) {
  const uword k = P.n_cols;
  const uword jj = static_cast<uword>(j) - 1u;
  // The other coordinates, in ascending order; j outside 1 .. k is refused.
  arma::uvec o(k);
  for (uword i = 0; i < k; ++i) o(i) = i;
  o.shed_row(jj);
  const double pjj = P(jj, jj);
  s = std::sqrt(1.0 / pjj);
  if (k == 1) {
    m = mu(0);
  } else {
    const arma::vec v = -P(o, arma::uvec{jj}) * (1.0 / pjj);
    const double mj = mu(jj);
    m = mj + arma::as_scalar(v.t() * (x(o) - mu(o)));
  }
  return j - 1;
}
