/*
 * Range selections go through agreeing_positions and differ only in which ends are closed; the
 * selif functions then store the positions in idx and gather from y or X with them. Classification
 * finds the largest cut point once and leaves the search to interval_of. The extreme finders
 * compute the maximum or minimum first, then look up where it occurs. Other arguments come by
 * value, so callers' data stays unchanged except for idx and the x of vecinsrt_.
 */
#include "kolvantex_config.h"
#include "toolkit/selection.h"

namespace {

enum class Bound { open, closed };

// Positions 0..n-1 whose lower and upper comparisons agree. Requiring agreement
// (rather than both tests true) makes a NaN z(i) selected, and turns lo > hi
// into the complementary interval between hi and lo.
arma::uvec agreeing_positions(const arma::vec& z, arma::uword n, double lo, double hi,
                              Bound lower, Bound upper) {
  // The comparisons are elementwise, so z must have exactly n entries; Armadillo raises an error
  // on a size mismatch.
  arma::vec locol(n);
  locol.fill(lo);
  arma::vec hicol(n);
  hicol.fill(hi);
  const arma::umat A = (lower == Bound::closed) ? arma::umat(z >= locol) : arma::umat(z > locol);
  const arma::umat B = (upper == Bound::closed) ? arma::umat(z <= hicol) : arma::umat(z < hicol);
  // With lo equal to hi and both ends open, a z on that value fails both tests and is therefore
  // kept; with one end closed it is dropped.
  return arma::find(A == B);
}

// The 1-based interval of x given the largest cut point m: interval i covers
// [c(i-1), c(i)), the last one closed at the maximum; c(0) is never compared.
int interval_of(double x, const arma::vec& c, double m) {
  const int n = static_cast<int>(c.n_elem);
  // Tested first because the loop's strict comparison would miss the maximum. With cuts 0, 1, 2, x
  // = 2 and x = 1 give 2, 0.5 and -5 give 1, and 3 gives 0. The loop stops at the first cut above
  // x, so the cuts must ascend.
  if (x == m) return n - 1;
  if (n < 2) return 0;
  for (int i = 1; i < n; ++i) {
    if (x < c(i)) return i;
  }
  return 0;
}

int unique_position(const arma::vec& x, double extreme) {
  const arma::uvec at = arma::find(x == extreme);
  // Converting to a single int throws unless exactly one position was found, which rejects ties
  // and also input that is all NaN.
  return arma::conv_to<int>::from(at);
}

}  // namespace

arma::vec selifgele_(arma::vec y, arma::vec z, double lo, double hi, arma::uvec& idx) {
  idx = agreeing_positions(z, y.n_elem, lo, hi, Bound::closed, Bound::closed);
  return y.elem(idx);
}

arma::vec selifgtlt_(arma::vec y, arma::vec z, double lo, double hi, arma::uvec& idx) {
  idx = agreeing_positions(z, y.n_elem, lo, hi, Bound::open, Bound::open);
  return y.elem(idx);
}

arma::vec selif_(arma::vec y, arma::vec z, double lo, double hi, arma::uvec& idx) {
  idx = agreeing_positions(z, y.n_elem, lo, hi, Bound::open, Bound::open);
  return y.elem(idx);
}

// Half-open, so adjoining ranges share no position: z = 1 falls in [1, 2) and not in [0, 1).
arma::vec selifge_(arma::vec y, arma::vec z, double lo, double hi, arma::uvec& idx) {
  idx = agreeing_positions(z, y.n_elem, lo, hi, Bound::closed, Bound::open);
  return y.elem(idx);
}

arma::mat selif_(arma::mat X, arma::vec z, double lo, double hi, arma::uvec& idx) {
  idx = agreeing_positions(z, X.n_rows, lo, hi, Bound::open, Bound::open);
  return X.rows(idx);
}

arma::mat selifge_(arma::mat X, arma::vec z, double lo, double hi, arma::uvec& idx) {
  idx = agreeing_positions(z, X.n_rows, lo, hi, Bound::closed, Bound::open);
  return X.rows(idx);
}

arma::uvec findind_(arma::vec z, double lo, double hi) {
  return agreeing_positions(z, z.n_elem, lo, hi, Bound::open, Bound::open);
}

arma::uvec findindge_(arma::vec z, double lo, double hi) {
  return agreeing_positions(z, z.n_elem, lo, hi, Bound::closed, Bound::open);
}

arma::uvec findnz_(arma::vec x) { return arma::find(x != 0.0); }

arma::uvec findz_(arma::vec x) { return arma::find(x == 0.0); }

arma::vec vecxtrct_(arma::vec x, arma::uvec idx) {
  arma::vec r(idx.n_elem);
  for (arma::uword i = 0; i < idx.n_elem; ++i) r(i) = x(idx(i));
  return r;
}

// Writes in the order of idx, so for a repeated position the last value wins.
void vecinsrt_(arma::vec& x, arma::vec v, arma::uvec idx) {
  for (arma::uword i = 0; i < idx.n_elem; ++i) x(idx(i)) = v(i);
}

int catind_(double x, arma::vec c) {
  const double m = arma::max(c);
  return interval_of(x, c, m);
}

int catinds_(double x, arma::vec c) {
  const double m = arma::max(c);
  // The top cut point closes interval n - 2 (0-based), even when that is -1.
  if (x == m) return static_cast<int>(c.n_elem) - 2;
  const int i = interval_of(x, c, m);
  // An x above the largest cut gives 0, the same number as the first interval.
  return i == 0 ? 0 : i - 1;
}

arma::vec catind_(arma::vec x, arma::vec c) {
  const double m = arma::max(c);
  arma::vec r(x.n_elem, arma::fill::zeros);
  for (arma::uword i = 0; i < x.n_elem; ++i) r(i) = interval_of(x(i), c, m);
  return r;
}

int maxindcc_(arma::vec x) { return unique_position(x, arma::max(x)); }

int minindcc_(arma::vec x) { return unique_position(x, arma::min(x)); }

// A tie in a single column throws for the whole matrix.
arma::ivec maxindc_(arma::mat X) {
  const arma::rowvec m = arma::max(X, 0);
  arma::ivec r(X.n_cols, arma::fill::zeros);
  for (arma::uword j = 0; j < X.n_cols; ++j) r(j) = unique_position(X.col(j), m(j));
  return r;
}

arma::ivec minindc_(arma::mat X) {
  const arma::rowvec m = arma::min(X, 0);
  arma::ivec r(X.n_cols, arma::fill::zeros);
  for (arma::uword j = 0; j < X.n_cols; ++j) r(j) = unique_position(X.col(j), m(j));
  return r;
}
