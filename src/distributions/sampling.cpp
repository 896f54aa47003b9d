#include "kolvantex_config.h"
#include "distributions/sampling.h"
#include "distributions/random.h"

#include <cmath>
#include <utility>

int rndint_(int n) {
  kvrandom::require_count(n, "rndint_");
  return static_cast<int>(std::ceil(rndu_() * n));
}

arma::vec rndint_(int n, int m) {
  kvrandom::require_count(n, "rndint_");
  kvrandom::require_count(m, "rndint_");
  const arma::mat u = rndu_(m, 1);
  return arma::ceil(u.col(0) * static_cast<double>(n));
}

arma::vec rndint1_(arma::vec x, int m) {
  kvrandom::require_count(m, "rndint1_");
  const arma::vec d = rndint_(static_cast<int>(x.n_elem), m);
  arma::vec out(d.n_elem);
  for (arma::uword i = 0; i < d.n_elem; ++i) {
    // With an empty x every drawn integer is 0 and the position wraps to a
    // huge index, which the checked access rejects.
    out(i) = x(static_cast<arma::uword>(d(i)) - 1u);
  }
  return out;
}

namespace {

template <typename V>
V draw_without_replacement(const V& x, int m, const char* fn) {
  kvrandom::require_count(m, fn);
  const int n = static_cast<int>(x.n_elem);
  V pool = x;
  V out(static_cast<arma::uword>(m));
  for (int i = 0; i < m; ++i) {
    // Once the pool is empty (m larger than the length of x) rndint_(0) gives
    // 0 and the position -1 fails the bounds check of the pool.
    const int j = rndint_(n - i) - 1;
    const arma::uword pos = static_cast<arma::uword>(j);
    out(static_cast<arma::uword>(i)) = arma::as_scalar(pool.row(pos));
    pool.shed_row(pos);
  }
  return out;
}

}  // namespace

arma::uvec rndintwr_(arma::uvec x, int m) { return draw_without_replacement(x, m, "rndintwr_"); }

arma::ivec rndintwr_(arma::ivec x, int m) { return draw_without_replacement(x, m, "rndintwr_"); }

arma::uvec rndper_(arma::uvec x) {
  arma::uvec out = x;
  for (arma::uword i = out.n_elem; i > 1; --i) {
    const arma::uword j = static_cast<arma::uword>(std::ceil(rndu_() * static_cast<double>(i))) - 1u;
    std::swap(out(j), out(i - 1));
  }
  return out;
}

arma::mat rndper_(arma::mat X) {
  const arma::uword n = X.n_rows;
  // 1-based row numbers (regspace(1, 0) would count down, hence the guard).
  const arma::vec rownum = (n > 0) ? arma::regspace<arma::vec>(1, n) : arma::vec();
  arma::mat out = arma::join_rows(rownum, X);
  // n steps, the last (i = 0) swapping row 0 with itself; each takes a uniform.
  for (arma::uword s = n; s > 0; --s) {
    const arma::uword i = s - 1;
    const double u = rndu_(1, 1)(0, 0);
    const arma::uword j = static_cast<arma::uword>(std::ceil(u * static_cast<double>(i + 1))) - 1u;
    out.swap_rows(j, i);
  }
  return out;
}
