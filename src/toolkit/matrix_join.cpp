#include "kolvantex_config.h"
#include "toolkit/matrix.h"
#include "toolkit/matrix_count.h"

using arma::uword;
using kvmatrix::count_arg;

// ---- joins ----------------------------------------------------------------
// Side-by-side joins need equal row counts and stacking joins equal column
// counts, except that a 0 x 0 operand joins with anything and adds nothing.

arma::vec rbind_(double a, double b) { return arma::vec{a, b}; }
arma::ivec rbind_(int a, int b) { return arma::ivec{a, b}; }
arma::rowvec cbind_(double a, double b) { return arma::rowvec{a, b}; }

arma::vec rbind_(arma::vec x, double a) { return arma::join_cols(x, arma::vec{a}); }
arma::vec rbind_(double a, arma::vec x) { return arma::join_cols(arma::vec{a}, x); }
arma::vec rbind_(arma::vec x, arma::vec y) { return arma::join_cols(x, y); }
arma::vec rbindvv_(arma::vec x, arma::vec y) { return arma::join_cols(x, y); }
arma::ivec rbind_(arma::ivec x, int a) { return arma::join_cols(x, arma::ivec{a}); }
arma::ivec rbind_(int a, arma::ivec x) { return arma::join_cols(arma::ivec{a}, x); }
arma::ivec rbind_(arma::ivec x, arma::ivec y) { return arma::join_cols(x, y); }
arma::uvec rbind_(arma::uvec x, int a) {
  return arma::join_cols(x, arma::uvec{static_cast<uword>(a)});
}
arma::mat rbind_(arma::rowvec r, arma::rowvec s) { return arma::join_cols(r, s); }
arma::mat rbind_(arma::mat A, arma::mat B) { return arma::join_cols(A, B); }

arma::mat cbind_(arma::vec x, arma::vec y) { return arma::join_rows(x, y); }
arma::mat cbindvv_(arma::vec x, arma::vec y) { return arma::join_rows(x, y); }
arma::mat cbind_(arma::vec x, arma::mat A) { return arma::join_rows(x, A); }
arma::mat cbindvm_(arma::vec x, arma::mat A) { return arma::join_rows(x, A); }
arma::mat cbindmv_(arma::mat A, arma::vec x) { return arma::join_rows(A, x); }
arma::mat cbind_(arma::mat A, arma::mat B) { return arma::join_rows(A, B); }
arma::rowvec cbind_(arma::rowvec r, arma::rowvec s) { return arma::join_rows(r, s); }
arma::rowvec cbind_(arma::rowvec r, double a) { return arma::join_rows(r, arma::rowvec{a}); }

// ---- reshaping ------------------------------------------------------------

arma::vec vecc_(arma::mat X) { return arma::vectorise(X); }
arma::vec vecc_(arma::vec x) { return x; }
arma::vec vecr_(arma::mat X) { return arma::vectorise(X.t()); }

// Element X(i,j), j <= i, sits at position i(i+1)/2 + j.
arma::vec vech_(arma::mat X) {
  const uword n = X.n_rows;
  arma::vec v(n * (n + 1) / 2, arma::fill::zeros);
  v(0) = X(0, 0);
  for (uword i = 1; i < n; ++i) {
    const uword start = i * (i + 1) / 2;
    v.subvec(start, start + i) = X(i, arma::span(0, i)).t();
  }
  return v;
}

arma::mat xpnd_(arma::vec v) {
  const uword L = v.n_elem;
  // Largest n with n(n+1)/2 <= L; surplus elements are ignored.
  const int n = static_cast<int>((std::sqrt(8.0 * double(L) + 1.0) - 1.0) * 0.5);
  const uword N = static_cast<uword>(n);
  arma::mat X(N, N, arma::fill::zeros);
  X(0, 0) = v(0);
  if (N == 1) return X;
  for (uword i = 1; i < N; ++i) {
    const uword start = i * (i + 1) / 2;
    X(i, arma::span(0, i)) = v.subvec(start, start + i).t();
  }
  // Mirror the strict lower triangle without doubling the diagonal.
  const arma::vec d = X.diag();
  X = X + X.t();
  X.diag() = d;
  return X;
}

arma::vec xpnd_(arma::vec x, arma::imat R) {
  const uword n = x.n_elem;
  const arma::ivec s = R.col(0);
  const arma::ivec e = R.col(1);
  // The last run's end fixes the length. A negative end leaves the result
  // empty, so that every run is then refused by the bounds check below.
  const long long len = static_cast<long long>(e(n - 1)) + 1;
  // Rows that no run covers are zero.
  arma::vec y(len > 0 ? static_cast<uword>(len) : 0u, arma::fill::zeros);
  for (uword i = 0; i < n; ++i) {
    y.rows(static_cast<uword>(s(i)), static_cast<uword>(e(i))).fill(x(i));
  }
  return y;
}

// Consecutive blocks of r elements become the columns of an r x (n/r)
// matrix; the last n - r*(n/r) elements are dropped.
static arma::mat blocks_as_columns(const arma::vec& x, int r, const char* refusal) {
  if (r <= 0) throw std::logic_error(refusal);
  const uword R = static_cast<uword>(r);
  const uword C = x.n_elem / R;
  arma::mat X(R, C, arma::fill::zeros);
  for (uword i = 0; i < C; ++i) X.col(i) = x.subvec(i * R, i * R + R - 1);
  return X;
}

arma::mat vectomatbycol_(arma::vec x, int r) {
  return blocks_as_columns(x, r, "vectomatbycol_(): the row count r must be positive");
}

arma::mat vectomatbyrow_(arma::vec x, int c) {
  return blocks_as_columns(x, c, "vectomatbyrow_(): the column count c must be positive").t();
}

// ---- lags -----------------------------------------------------------------
// k outside 0 .. n-1 (a negative k wraps to a huge row number) is refused by
// the bounds check of the row ranges.

arma::vec lag_(arma::vec x, int k) {
  const uword n = x.n_elem, K = static_cast<uword>(k);
  arma::vec y(n, arma::fill::zeros);
  y.rows(K, n - 1) = x.rows(0, n - 1 - K);
  return y;
}

arma::mat lagmat_(arma::mat X, int k) {
  const uword n = X.n_rows, K = static_cast<uword>(k);
  arma::mat Y(n, X.n_cols, arma::fill::zeros);
  Y.rows(K, n - 1) = X.rows(0, n - 1 - K);
  return Y;
}

// ---- diagonals and blocks -------------------------------------------------

arma::vec diag_(arma::mat X) { return X.diag(); }

arma::mat diagrv_(arma::mat X, arma::vec d) {
  X.diag() = d;
  return X;
}

arma::cx_mat diagrv_(arma::cx_mat X, arma::cx_vec d) {
  X.diag() = d;
  return X;
}

arma::mat blockdiag_(arma::mat A, arma::mat B) {
  const uword rA = A.n_rows, cA = A.n_cols, rB = B.n_rows, cB = B.n_cols;
  arma::mat Z(rA + rB, cA + cB, arma::fill::zeros);
  Z.submat(0, 0, rA - 1, cA - 1) = A;
  Z.submat(rA, cA, rA + rB - 1, cA + cB - 1) = B;
  return Z;
}

// ---- repetition and cumulative sums ---------------------------------------
// Products with a vector of ones copy every element exactly.

arma::mat repcol_(arma::vec x, int k) {
  return x * arma::rowvec(count_arg(k, "repcol_()", "k"), arma::fill::ones);
}

arma::mat reprow_(arma::rowvec r, int k) {
  return arma::vec(count_arg(k, "reprow_()", "k"), arma::fill::ones) * r;
}

arma::mat cumsumc_(arma::mat X) { return arma::cumsum(X, 0); }
arma::vec cumsumc_(arma::vec x) { return arma::cumsum(x); }
