#include "kolvantex_config.h"
#include "toolkit/autocorr.h"
#include "toolkit/matrix_count.h"
#include "toolkit/nse.h"

namespace {

// The two segments of a chain compared at lag k (1-based). The bounds are
// computed unsigned on purpose: a lag beyond the last draw, or a chain of
// fewer than two draws, makes the row range invalid and the matrix library's
// bounds check reports it.
arma::vec leading(const arma::vec& x, arma::uword k) { return x.rows(k, x.n_elem - 1); }
arma::vec trailing(const arma::vec& x, arma::uword k) { return x.rows(0, x.n_elem - 1 - k); }

}  // namespace

arma::vec autocor_(arma::vec x, int L) {
  const arma::uword nl = kvmatrix::count_arg(L, "autocor_", "L");
  arma::vec r(nl, arma::fill::zeros);
  for (arma::uword k = 1; k <= nl; ++k) {
    r(k - 1) = arma::as_scalar(arma::cor(leading(x, k), trailing(x, k)));
  }
  return r;
}

arma::mat gibbscor_(arma::mat X, int L) {
  const arma::uword nl = kvmatrix::count_arg(L, "gibbscor_", "L");
  arma::mat out(nl, X.n_rows, arma::fill::zeros);
  if (nl == 0) return out;
  for (arma::uword i = 0; i < X.n_rows; ++i) {
    out.col(i) = autocor_(X.row(i).t(), L);
  }
  return out;
}

arma::vec autocorr_(arma::vec x, int p) {
  const arma::uword np = kvmatrix::count_arg(p, "autocorr_", "p");
  arma::vec r(np, arma::fill::zeros);
  for (arma::uword k = 1; k <= np; ++k) {
    const arma::vec y = leading(x, k);
    const arma::vec b = trailing(x, k);
    arma::mat D(b.n_elem, 2);
    D.col(0).ones();
    D.col(1) = b;
    // The library's default solver: a square system (two observations) by LU,
    // falling back to the approximate solution when singular; otherwise the
    // minimum-norm least-squares solution.
    const arma::vec coef = arma::solve(D, y);
    r(k - 1) = coef(1);
  }
  return r;
}

arma::mat autocorrm_(arma::mat X, int p) {
  const arma::uword np = kvmatrix::count_arg(p, "autocorrm_", "p");
  arma::mat out(np, X.n_cols, arma::fill::zeros);
  if (np == 0) return out;
  for (arma::uword j = 0; j < X.n_cols; ++j) {
    out.col(j) = autocorr_(X.col(j), p);
  }
  return out;
}

arma::mat corr_(arma::mat A, arma::mat B) {
  // No correlation can be formed with an empty argument: the answer is empty,
  // whatever the other argument's shape (the library would first compare the
  // row counts and call a 0 x 0 argument a size mismatch).
  if (A.is_empty() || B.is_empty()) return arma::mat();
  return arma::cor(A, B);
}

arma::mat gibbsnw_(arma::mat X, int q, arma::vec& m) {
  return kvtoolkit::longruncov(X, q, m);
}
