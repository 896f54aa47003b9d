/*
 * Every sampler here turns probabilities into running sums once, then for each draw passes a
 * uniform to one shared linear search and maps the position found to a value, a 1-based number or
 * a matrix row. Results start out as zeros, so a draw the search cannot place needs no extra
 * handling. The probabilities are used as given, without rescaling. The overloads differ mainly in
 * whether the values or the running sums set the length of the search.
 */
#include "kolvantex_config.h"
#include "toolkit/discrete.h"
#include "distributions/random.h"

#include <stdexcept>

namespace {

// Inversion: the first position j < m (0-based) with u < cp(j), or -1 when
// there is none. cp is read with bounds checking, so a search that runs past
// the end of the running sums raises the matrix library's index error.
long long invert(double u, const arma::vec& cp, arma::uword m) {
  for (arma::uword j = 0; j < m; ++j) {
    // The strict comparison keeps a category of probability zero from being chosen: with sums 0.2,
    // 0.2, 1 and u = 0.2, the search passes both equal entries and returns 2.
    if (u < cp(j)) return static_cast<long long>(j);
  }
  return -1;
}

arma::vec equal_probabilities(arma::uword k) {
  arma::vec p(k, arma::fill::none);
  p.fill(1.0 / static_cast<double>(k));
  return p;
}

}  // namespace

arma::vec discret1_(arma::vec values, arma::vec p, int n) {
  kvrandom::require_count(n, "discret1_()");
  const arma::vec cp = arma::cumsum(p);
  arma::vec out(n, arma::fill::zeros);
  for (int i = 0; i < n; ++i) {
    const double u = rndu_();
    // The values set the search length. Surplus probabilities are never reached, so a uniform
    // falling in their share gives 0, while too few probabilities can run the search off the end
    // of cp.
    const long long j = invert(u, cp, values.n_elem);
    if (j >= 0) out(i) = values(static_cast<arma::uword>(j));
  }
  return out;
}

arma::vec discret3_(arma::vec values, arma::vec p, int n) {
  kvrandom::require_count(n, "discret3_()");
  const arma::vec cp = arma::cumsum(p);
  arma::vec out(n, arma::fill::zeros);
  for (int i = 0; i < n; ++i) {
    const double u = rndu_();
    // Here the running sums set the length, so a position beyond the end of values is caught by
    // the bounds check of the element access below.
    const long long j = invert(u, cp, cp.n_elem);
    if (j >= 0) out(i) = values(static_cast<arma::uword>(j));
  }
  return out;
}

arma::vec discret1_(arma::vec values, int n) {
  kvrandom::require_count(n, "discret1_()");
  return discret1_(values, equal_probabilities(values.n_elem), n);
}

arma::ivec discrete1_(int k, int n) {
  kvrandom::require_count(k, "discrete1_()");
  kvrandom::require_count(n, "discrete1_()");
  const arma::vec cp = arma::cumsum(equal_probabilities(k));
  arma::ivec out(n, arma::fill::zeros);
  for (int i = 0; i < n; ++i) {
    const double u = rndu_();
    const long long j = invert(u, cp, cp.n_elem);
    // With k = 4 the sums are 0.25, 0.5, 0.75 and 1, so u = 0.6 stops at j = 2 and gives category
    // 3.
    if (j >= 0) out(i) = static_cast<int>(j + 1);
  }
  return out;
}

int discret1_(arma::ivec values, arma::vec p) {
  const arma::vec cp = arma::cumsum(p);
  // Drawn ahead of the empty test, so that an empty call still advances the random stream by one.
  const double u = rndu_();
  if (values.is_empty()) return 0;
  const long long j = invert(u, cp, values.n_elem);
  return j >= 0 ? values(static_cast<arma::uword>(j)) : 0;
}

arma::vec discret3_(arma::mat P) {
  // Summing down the rows makes each column a distribution of its own, and each column gets one
  // draw.
  const arma::mat C = arma::cumsum(P, 0);
  arma::vec out(P.n_cols, arma::fill::zeros);
  for (arma::uword i = 0; i < P.n_cols; ++i) {
    const double u = rndu_();
    const long long j = invert(u, C.col(i), C.n_rows);
    if (j >= 0) out(i) = static_cast<double>(j + 1);
  }
  return out;
}

arma::vec discret3_(arma::mat V, arma::mat P) {
  const arma::mat C = arma::cumsum(P, 0);
  arma::vec out(P.n_cols, arma::fill::zeros);
  for (arma::uword i = 0; i < P.n_cols; ++i) {
    const double u = rndu_();
    const long long j = invert(u, C.col(i), C.n_rows);
    // The column index i is shared with P, so each column of V supplies the values for its own
    // distribution.
    if (j >= 0) out(i) = V(static_cast<arma::uword>(j), i);
  }
  return out;
}

arma::mat discret3_(arma::mat V, arma::vec p, int n) {
  kvrandom::require_count(n, "discret3_()");
  const arma::vec cp = arma::cumsum(p);
  arma::mat out(n, V.n_cols, arma::fill::zeros);
  for (int i = 0; i < n; ++i) {
    const double u = rndu_();
    const long long j = invert(u, cp, cp.n_elem);
    // One position selects a whole row, so values that belong together in V stay together in the
    // draw.
    if (j >= 0) out.row(i) = V.row(static_cast<arma::uword>(j));
  }
  return out;
}
