#include "kolvantex_config.h"
#include "toolkit/matrix.h"
#include "toolkit/matrix_count.h"

using kvmatrix::count_arg;

int rows_(arma::mat X) { return static_cast<int>(X.n_rows); }
int rows_(arma::vec x) { return static_cast<int>(x.n_rows); }
int rows_(arma::uvec x) { return static_cast<int>(x.n_rows); }
int rows_(arma::ivec x) { return static_cast<int>(x.n_rows); }
int cols_(arma::mat X) { return static_cast<int>(X.n_cols); }
int cols_(arma::vec) { return 1; }

// Counts are checked one statement at a time, rows first, so that a call with
// both negative names its rows whatever order the compiler evaluates the
// arguments of a call in.
arma::mat zeros_(int r, int c) {
  const arma::uword R = count_arg(r, "zeros_()", "r");
  return arma::mat(R, count_arg(c, "zeros_()", "c"), arma::fill::zeros);
}
arma::vec zeros_(int n) { return arma::vec(count_arg(n, "zeros_()", "n"), arma::fill::zeros); }
arma::rowvec zerosr_(int n) {
  return arma::rowvec(count_arg(n, "zerosr_()", "n"), arma::fill::zeros);
}
arma::mat ones_(int r, int c) {
  const arma::uword R = count_arg(r, "ones_()", "r");
  return arma::mat(R, count_arg(c, "ones_()", "c"), arma::fill::ones);
}
arma::vec ones_(int n) { return arma::vec(count_arg(n, "ones_()", "n"), arma::fill::ones); }
arma::rowvec onesr_(int n) {
  return arma::rowvec(count_arg(n, "onesr_()", "n"), arma::fill::ones);
}
arma::mat eye_(int n) {
  const arma::uword N = count_arg(n, "eye_()", "n");
  return arma::mat(N, N, arma::fill::eye);
}
arma::cx_mat eyecx_(int n) {
  const arma::uword N = count_arg(n, "eyecx_()", "n");
  return arma::cx_mat(N, N, arma::fill::eye);
}

// Equally spaced points; the end point is set exactly so that it carries no
// rounding error, and fewer than two points give the end point alone.
static arma::vec spaced_points(double a, double b, int n, const char* fn) {
  const arma::uword N = count_arg(n, fn, "n");
  if (N < 2) return arma::vec{b};
  arma::vec x(N);
  const double d = (b - a) / double(N - 1);
  for (arma::uword i = 0; i + 1 < N; ++i) x(i) = a + double(i) * d;
  x(N - 1) = b;
  return x;
}

arma::mat seqa_(double a, double b, int n) { return spaced_points(a, b, n, "seqa_()"); }
arma::vec seqav_(double a, double b, int n) { return spaced_points(a, b, n, "seqav_()"); }

arma::ivec seqa_(int a, int b, int n) {
  const arma::uword N = count_arg(n, "seqa_()", "n");
  if (N < 2) return arma::ivec{b};
  // The difference is taken in the direction that keeps it non-negative, so
  // a falling sequence has a negative step of the same magnitude.
  // (Widened so that the difference of extreme ints cannot overflow.)
  const long long diff = (b >= a) ? static_cast<long long>(b) - a : static_cast<long long>(a) - b;
  const double d = (b >= a) ? double(diff) / double(N - 1) : -(double(diff) / double(N - 1));
  arma::ivec x(N);
  for (arma::uword i = 0; i + 1 < N; ++i) x(i) = static_cast<int>(double(a) + double(i) * d);
  x(N - 1) = b;
  return x;
}

arma::vec seqaby_(double a, double step, int n) {
  arma::vec x(count_arg(n, "seqaby_()", "n"), arma::fill::zeros);
  x.row(0) = a;
  // A running sum: rounding accumulates as in repeated addition.
  for (arma::uword i = 1; i < x.n_elem; ++i) x(i) = x(i - 1) + step;
  return x;
}

arma::ivec seqaby_(int a, int step, int n) {
  arma::ivec x(count_arg(n, "seqaby_()", "n"), arma::fill::zeros);
  x.row(0) = a;
  for (arma::uword i = 1; i < x.n_elem; ++i) x(i) = x(i - 1) + step;
  return x;
}

arma::uvec seqai_(int a, int step, int n) {
  arma::uvec x(count_arg(n, "seqai_()", "n"));
  // Unsigned arithmetic wraps exactly like 32-bit int arithmetic, so a
  // negative value is stored as 2^32 minus its magnitude.
  const arma::uword ua = static_cast<arma::uword>(a);
  const arma::uword us = static_cast<arma::uword>(step);
  for (arma::uword i = 0; i < x.n_elem; ++i) x(i) = ua + i * us;
  return x;
}

arma::mat permutation_(arma::ivec p) {
  const arma::uword n = p.n_elem;
  arma::mat P(n, n, arma::fill::zeros);
  // An entry outside 1 .. n wraps to an out-of-range column and is refused by
  // the bounds check.
  for (arma::uword i = 0; i < n; ++i) P(i, static_cast<arma::uword>(p(i)) - 1u) = 1.0;
  return P;
}

arma::ivec vectoivec_(arma::vec x) { return arma::conv_to<arma::ivec>::from(x); }
arma::imat mattoimat_(arma::mat X) { return arma::conv_to<arma::imat>::from(X); }

arma::umat imattoumat_(arma::imat X) {
  arma::umat U(X.n_rows, X.n_cols);
  for (arma::uword i = 0; i < X.n_elem; ++i) U(i) = X(i) < 0 ? 0u : static_cast<arma::uword>(X(i));
  return U;
}

double rectangle(double a, double b) { return a * b; }

double sphere::volume() { return radius * radius * radius * 12.566370614359172 / 3; }
