#include "kolvantex_config.h"

#include "splines/additive.h"
#include "splines/blockprior.h"

namespace {

// The four builders in one: withX0 puts X0 in front as block 0 (precision
// X0'X0, undivided in both forms); gprior selects the g-prior form of the
// column blocks (precision B'B / n, linear columns x'x / n) over the
// Ornstein-Uhlenbeck form (linear columns x'x).
qorreg additive(const arma::mat& X0, const arma::mat& Xs, const arma::ivec& nk,
                const arma::ivec& useq, const arma::vec& mu, bool withX0, bool gprior) {
  const arma::uword m = Xs.n_cols;
  const double n = static_cast<double>(Xs.n_rows);
  const arma::uword first = withX0 ? 1 : 0;  // cell of column 0 of Xs

  kvsplines::blockdesign D(m + first);
  arma::field<arma::vec> Kf(m, 1);
  arma::uword p = 0;  // cursor into mu

  if (withX0) {
    const arma::uword h = X0.n_cols;
    D.add(0, kvsplines::linearblock(X0, 1.0, mu.rows(0, h - 1)));
    p = h;
  }

  for (arma::uword i = 0; i < m; ++i)
    Kf(i) = kvsplines::addcovariatecolumn(D, i + first, Xs.col(i), nk(i), useq, i, n, mu, p,
                                          gprior, i + 1);

  qorreg out;
  D.fill(out, Kf);
  return out;
}

}  // namespace

qorreg makebasisdatOU_(arma::mat X0, arma::mat Xs, arma::ivec nk, arma::ivec useq, arma::vec mu) {
  return additive(X0, Xs, nk, useq, mu, true, false);
}

qorreg makebasisdatOU_(arma::mat Xs, arma::ivec nk, arma::ivec useq, arma::vec mu) {
  return additive(arma::mat(), Xs, nk, useq, mu, false, false);
}

qorreg makebasisdatgprior_(arma::mat X0, arma::mat Xs, arma::ivec nk, arma::ivec useq,
                           arma::vec mu) {
  return additive(X0, Xs, nk, useq, mu, true, true);
}

qorreg makebasisdatgprior_(arma::mat Xs, arma::ivec nk, arma::ivec useq, arma::vec mu) {
  return additive(arma::mat(), Xs, nk, useq, mu, false, true);
}
