/*
 * Assembles additive designs block by block, X0 first and then the columns of Xs in order. The two
 * matrix-only builders share one loop and differ only in the basis function they hand it. The two
 * prior builders instead collect prior blocks in a blockdesign, whose fill writes the joined and
 * per-block pieces into the result.
 */
#include "kolvantex_config.h"

#include "splines/additive2.h"
#include "splines/blockprior.h"
#include "splines/oublocks.h"
#include "splines/splinebasis.h"
#include "splines/splinevariants.h"

namespace {

// The design alone: X0 followed by one block per column of Xs. A spline
// column's block is produced by `basis` from the column and its knot count.
template <class Basis>
arma::mat designonly(const arma::mat& X0, const arma::mat& Xs, const arma::ivec& nk,
                     const arma::ivec& useq, const Basis& basis) {
  arma::mat D = X0;
  for (arma::uword i = 0; i < Xs.n_cols; ++i) {
    const arma::vec x = Xs.col(i);
    const int nki = nk(i);
    D = arma::join_rows(D, kvsplines::splinecovariate(nki) ? basis(x, nki, useq(i)) : arma::mat(x));
  }
  return D;
}

}  // namespace

arma::mat makebasisdat_(arma::mat X0, arma::mat Xs, arma::ivec nk, arma::ivec useq) {
  return designonly(X0, Xs, nk, useq, [](const arma::vec& x, int nki, int u) {
    // With `least` 0 the grid never gives way to quantile knots, so a column with empty stretches
    // may get fewer than nki knots.
    return makesplinedat_(x, kvsplines::covariateknots(x, nki, u, 0), 0, 0, 0).Z;
  });
}

arma::mat makebasisdatorig_(arma::mat X0, arma::mat Xs, arma::ivec nk, arma::ivec useq) {
  return designonly(X0, Xs, nk, useq, [](const arma::vec& x, int nki, int u) {
    const arma::vec t = (u == 1)
                            ? kvsplines::covariateknots(x, nki, u, 0)
                            : arma::vec(arma::linspace<arma::vec>(x.min(), x.max(), nki));
    return makesplinedat_(x, t, 1).Z;
  });
}

qorreg makebasisdatgivenknotsOU_(arma::mat X0, arma::mat Xs, arma::ivec nk, arma::ivec useq,
                                 arma::field<arma::vec> knots, arma::vec mu) {
  const arma::uword m = Xs.n_cols;
  const double n = static_cast<double>(Xs.n_rows);
  const arma::uword h = X0.n_cols;

  kvsplines::blockdesign D(m + 1);
  // The linear block's prior is ten times flatter than unit information.
  D.add(0, kvsplines::linearblock(X0, 10.0 * n, mu.rows(0, h - 1)));
  // With two columns in X0, a spline column first in Xs reads mu(2) and mu(3), and a linear one
  // after it mu(4).
  arma::uword p = h;  // cursor into mu

  for (arma::uword i = 0; i < m; ++i) {
    // Only these columns read their cell of `knots`; the cells of the others may stay empty.
    if (kvsplines::splinecovariate(nk(i)) && useq(i) != 1) {
      const arma::vec x = Xs.col(i);
      const qorsplinemakedat S = makesplinedat_(x, knots(i, 0), 1, 0, 1);
      D.add(i + 1, kvsplines::ouprior(S.Z, S.J, n, mu, p, false));
      p += 2;
    } else {
      // Takes p by reference and advances it itself, so only the branch above moves the cursor by
      // hand.
      kvsplines::addcovariate(D, i + 1, Xs.col(i), nk(i), useq, i, n, mu, p, false);
    }
  }

  qorreg out;
  D.fill(out, arma::field<arma::vec>());
  return out;
}

qorreg makebasisdatOU_(arma::mat X, arma::vec mu) {
  const arma::uword p = X.n_cols;
  kvsplines::blockdesign D(1);
  D.add(0, kvsplines::linearblock(X, static_cast<double>(X.n_rows), mu.rows(0, p - 1)));
  qorreg out;
  D.fill(out, arma::field<arma::vec>());
  return out;
}
