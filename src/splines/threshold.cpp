#include "kolvantex_config.h"

#include "splines/threshold.h"

#include <stdexcept>
#include <string>

#include "splines/blockprior.h"
#include "splines/heldvalues.h"
#include "splines/zdesign.h"
#include "splines/knots.h"
#include "splines/splinebasis.h"
#include "toolkit/matrix.h"

namespace kvsplines {

namespace {

// Knots of the spline in z through the threshold: a grid walk over zl from its
// smallest value up to tau, and one over zr from tau up to its largest value
// with its first element (normally tau) removed, so that tau is a knot once.
arma::vec walkacross(const arma::vec& zl, const arma::vec& zr, double lo, double tau, double hi,
                     const arma::ivec& nk, double rounding) {
  const arma::vec left = gridknots(zl, lo, tau, nk(0), 1, rounding);
  arma::vec right = gridknots(zr, tau, hi, nk(1) + 1, 1, rounding);
  right.shed_row(0);
  return arma::join_cols(left, right);
}

// Whether the units identify the spline with the type's intercept: the
// reduced basis has no constant of its own.
bool identifiesacross(const arma::vec& zl, const arma::vec& zr, double tau,
                      const arma::vec& knots) {
  if (!increasing(knots)) return false;
  arma::mat Z, J;
  splineacross(zl, zr, tau, knots, Z, J);
  return wellconditioned(arma::join_rows(arma::ones<arma::vec>(Z.n_rows), Z));
}

// The values a distinct-value walk counts on one side: its distinct values,
// or the units themselves where they hold one value. One point is too few for
// any interval of the walk, whose closing step would move tau onto the side's
// value and so drop the only knot on that side; the units, as many as they
// are, end the side at their value.
arma::vec distinctcounted(const arma::vec& v) {
  const arma::vec u = arma::unique(v);
  return u.n_elem == 1 ? v : u;
}

}  // namespace

arma::vec knotsacross(const arma::vec& zleft, const arma::vec& zright, const arma::vec& zl,
                      const arma::vec& zr, double tau, const arma::ivec& nk, arma::uword least,
                      const valuescale& scale) {
  // The walks take the values zl and zr; these keep the range of the units
  // on either side.
  const double lo = arma::min(zl);
  const double hi = arma::max(zr);
  const arma::vec knots = walkacross(zl, zr, lo, tau, hi, nk, scale.rounding());

  // A running variable that repeats its values (ages, years) can hold many
  // units in an interval of a grid finer than the spacing of its values, and
  // the walk, which counts units, then places more knots between the values
  // than they identify. The same walks over the distinct values place knots
  // where the values are, as long as they are as many as the prior takes.
  // Knots the units identify are kept as they are.
  if (identifiesacross(zl, zr, tau, knots)) return knots;
  if (hasties(zl) || hasties(zr)) {
    const arma::vec alternative =
        walkacross(distinctcounted(zl), distinctcounted(zr), lo, tau, hi, nk, scale.rounding());
    if (alternative.n_elem >= least && identifiesacross(zl, zr, tau, alternative))
      return alternative;
  }
  throw prior_error("spline in z across the threshold: its units, at " +
                    valuecount(zleft, zl, scale, "distinct values") + " of z below tau and " +
                    valuecount(zright, zr, scale, "") + " at or above it, cannot identify the " +
                    std::to_string(knots.n_elem) +
                    " knot values that its grids place: give fewer knots");
}

void splineacross(const arma::vec& zl, const arma::vec& zr, double tau, const arma::vec& knots,
                  arma::mat& Z, arma::mat& J) {
  const arma::vec zall = arma::join_cols(rbind_(zl, tau), zr);
  qorsplinemakedat S = makesplinedat_(zall, knots, 1, 0, 1);
  Z = S.Z;
  Z.shed_row(zl.n_elem);
  J = S.J;
}

}  // namespace kvsplines

namespace kvsplines {

qorreg designacross(const arma::mat& X0, const arma::vec& zleft, const arma::vec& zright,
                    double tau, const arma::mat& W, const arma::vec& knots, const arma::ivec& nkw,
                    const arma::ivec& useqw, const arma::vec& mu, bool gprior) {
  const arma::uword p0 = X0.n_cols;
  const arma::uword q = W.n_cols;
  const double n = static_cast<double>(W.n_rows);

  kvsplines::blockdesign D(q + 1);
  arma::field<arma::vec> Kf(q, 1);

  // Block 0: the linear columns, precision X0'X0 / n in both forms.
  D.add(0, kvsplines::linearblock(X0, n, mu.rows(0, p0 - 1)));

  // Block 1: the spline in z; its two free knot values take mu(p0), mu(p0+1).
  Kf(0) = knots;
  arma::mat Z, J;
  splineacross(zleft, zright, tau, knots, Z, J);
  D.add(1, gprior ? kvsplines::gprior(Z, J, n, mu, p0) : ouprior(Z, J, n, mu, p0, false));
  arma::uword pos = p0 + 2;

  // Blocks 2..q: covariate column l of W with knot count nkw(l-1) and knot
  // rule useqw(l).
  for (arma::uword l = 1; l < q; ++l)
    Kf(l) = kvsplines::addcovariatecolumn(D, l + 1, W.col(l), nkw(l - 1), useqw, l, n, mu, pos,
                                          gprior, l);

  qorreg out;
  D.fill(out, Kf);
  return out;
}

}  // namespace kvsplines

namespace {

// An exported design on its own places its knots as the estimator places a
// sample's, its units being the sample (zdesign.h).
arma::vec standaloneknots(const arma::vec& zleft, const arma::vec& zright, double tau,
                          const arma::ivec& nk, arma::uword least) {
  return kvsplines::describe({kvsplines::acrossspline(zleft, zright, nk, least)}, tau,
                             arma::join_cols(zleft, zright))
      .knotsof(0);
}

qorreg standalonedesign(const arma::mat& X0, const arma::vec& zleft, const arma::vec& zright,
                        double tau, const arma::mat& W, const arma::ivec& nk,
                        const arma::ivec& nkw, const arma::ivec& useqw, const arma::vec& mu,
                        bool gprior) {
  const arma::vec knots = standaloneknots(zleft, zright, tau, nk, gprior ? 3 : 4);
  return kvsplines::designacross(X0, zleft, zright, tau, W, knots, nkw, useqw, mu, gprior);
}

}  // namespace

qorreg makebasisdatOUrddna_(arma::mat X0, arma::vec zleft, arma::vec zright, double tau,
                            arma::mat W, arma::ivec nk, arma::ivec nkw, arma::ivec useqw,
                            arma::vec mu) {
  return standalonedesign(X0, zleft, zright, tau, W, nk, nkw, useqw, mu, false);
}

qorreg makebasisdatgpriorrddna_(arma::mat X0, arma::vec zleft, arma::vec zright, double tau,
                                arma::mat W, arma::ivec nk, arma::ivec nkw, arma::ivec useqw,
                                arma::vec mu) {
  return standalonedesign(X0, zleft, zright, tau, W, nk, nkw, useqw, mu, true);
}

qorreg makebasisdatOUrddcna_(arma::field<arma::mat> Xf1, arma::field<arma::mat> Xf2,
                             arma::field<arma::vec> zf, double tau, arma::ivec nk, arma::vec mu) {
  const arma::vec z00 = zf(0, 0), z10 = zf(1, 0), z01 = zf(0, 1), z11 = zf(1, 1);
  const arma::uword N00 = z00.n_elem, N10 = z10.n_elem, N01 = z01.n_elem, N11 = z11.n_elem;
  const double N = static_cast<double>(N00 + N10 + N01 + N11);

  arma::field<arma::vec> Kf(1, 1);
  const arma::vec b_0 = mu.rows(0, 3);

  // Two linear designs, rows in the cell order (0,0), (1,0), (0,1), (1,1).
  const arma::mat X1 = arma::join_cols(arma::join_cols(Xf1(0, 0), Xf2(1, 0)),
                                       arma::join_cols(Xf2(0, 1), Xf1(1, 1)));
  const arma::mat X2 = arma::join_cols(arma::join_cols(Xf2(0, 0), Xf2(1, 0)),
                                       arma::join_cols(Xf2(0, 1), Xf2(1, 1)));
  kvsplines::blockdesign D(2);
  D.add(0, kvsplines::linearblock(X1, N, b_0));

  // One spline in z over every unit: the left sample is every unit below
  // tau, the right sample every unit at or above it.
  const arma::vec zl = arma::join_cols(z00, z01);
  const arma::vec zr = arma::join_cols(z10, z11);
  const arma::vec knots = standaloneknots(zl, zr, tau, nk, 4);
  Kf(0) = knots;
  arma::mat Z, J;
  kvsplines::splineacross(zl, zr, tau, knots, Z, J);

  // The rows of Z come as z00, z01, z10, z11; restack them in cell order.
  const arma::mat Bs = arma::join_cols(
      arma::join_cols(Z.rows(0, N00 - 1), Z.rows(N00 + N01, N00 + N01 + N10 - 1)),
      arma::join_cols(Z.rows(N00, N00 + N01 - 1), Z.rows(N00 + N01 + N10, Z.n_rows - 1)));
  D.add(1, kvsplines::ouprior(Bs, J, N, mu, 4, false));

  // This variant carries two designs instead of one, and counts its linear
  // block as four columns whatever the width of the cell matrices.
  qorreg out;
  D.fill(out, Kf);
  out.Bx.reset();
  out.kf(0) = 4;
  out.Bs = Bs;
  out.Bx1 = arma::join_rows(X1, Bs);
  out.Bx2 = arma::join_rows(X2, Bs);

  // Row blocks of both designs by cell.
  const arma::uword first[4] = {0, N00, N00 + N10, N00 + N10 + N01};
  const arma::uword count[4] = {N00, N10, N01, N11};
  out.Bx1f.set_size(2, 2);
  out.Bx2f.set_size(2, 2);
  for (arma::uword c = 0; c < 4; ++c) {
    out.Bx1f(c % 2, c / 2) = out.Bx1.rows(first[c], first[c] + count[c] - 1);
    out.Bx2f(c % 2, c / 2) = out.Bx2.rows(first[c], first[c] + count[c] - 1);
  }
  return out;
}
