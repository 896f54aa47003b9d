#include "kolvantex_config.h"
#include "toolkit/sorting.h"

#include <algorithm>

arma::mat sortc_(arma::mat X, int c) {
  // Unsigned arithmetic on purpose: a key number below 1 wraps to a huge
  // column index, which the column bounds check rejects.
  const arma::uword k = static_cast<arma::uword>(c) - 1u;
  const arma::vec key = X.col(k);
  const arma::vec s = arma::sort(key);
  const arma::uvec p = arma::sort_index(key);
  arma::mat out = X.rows(p);
  out.col(k) = s;
  return out;
}

namespace {

// Distinct values of x (the matrix library's unique: ascending, NaN refused
// for two or more elements, sorted neighbours merged when their difference is
// zero), then a code and a count for every element. Because u is sorted, the
// lower bound is the first entry equal to x(i) whenever there is one.
template <typename V, typename C>
V tabulate(const V& x, C& counts, arma::ivec& codes) {
  const V u = arma::unique(x);
  codes.zeros(x.n_elem);
  counts.zeros(u.n_elem);
  for (arma::uword i = 0; i < x.n_elem; ++i) {
    const auto v = x(i);
    const auto it = std::lower_bound(u.begin(), u.end(), v);
    if (it != u.end() && *it == v) {
      const arma::uword j = static_cast<arma::uword>(it - u.begin());
      codes(i) = static_cast<int>(j) + 1;
      counts(j) += 1;
    }
  }
  return u;
}

}  // namespace

arma::vec matuniq_(arma::vec x, arma::ivec& counts, arma::ivec& codes) {
  return tabulate(x, counts, codes);
}

arma::vec matuniq_(arma::vec x, arma::vec& counts, arma::ivec& codes) {
  return tabulate(x, counts, codes);
}

arma::ivec matuniq_(arma::ivec x, arma::ivec& counts, arma::ivec& codes) {
  return tabulate(x, counts, codes);
}

arma::ivec matuniq_(arma::ivec& x, arma::vec& counts, arma::ivec& codes) {
  // x is only read: a copy keeps it intact when the caller passes the same
  // vector as codes, which is resized here.
  const arma::ivec xv = x;
  return tabulate(xv, counts, codes);
}

arma::vec uniquec_(arma::vec x, arma::vec& counts, arma::vec& xs, arma::uvec& perm) {
  xs = arma::sort(x);
  perm = arma::sort_index(x) + 1;
  const arma::uword n = x.n_elem;
  arma::vec u(n, arma::fill::zeros);
  // Checked element access: an empty x or too short a counts vector raises
  // the matrix library's index error instead of writing out of bounds.
  u(0) = xs(0);
  counts(0) = 1.0;
  arma::uword d = 0;
  for (arma::uword i = 1; i < n; ++i) {
    if (xs(i) != u(d)) {
      ++d;
      u(d) = xs(i);
      counts(d) = 1.0;
    } else {
      counts(d) = counts(d) + 1.0;
    }
  }
  counts = arma::vec(counts.head(d + 1));
  return u.head(d + 1);
}
