#include "kolvantex_config.h"

#include "splines/oublocks.h"
#include "splines/blockprior.h"
#include "splines/heldvalues.h"
#include "splines/zdesign.h"
#include "splines/knots.h"
#include "splines/splinebasis.h"
#include "toolkit/rstats.h"

#include <algorithm>
#include <string>

qormakebasisdatOU_::qormakebasisdatOU_() = default;
qormakebasisdatOU_::qormakebasisdatOU_(const qormakebasisdatOU_& other) = default;
qormakebasisdatOU_& qormakebasisdatOU_::operator=(const qormakebasisdatOU_& other) = default;
qormakebasisdatOU_::~qormakebasisdatOU_() = default;

namespace kvsplines {

namespace {

// Whether the data z identify the spline on `knots`: the knots increase
// strictly (a near segment a rounding wide repeats tau) and its basis at z
// (the threshold's own row, which holds no unit, left out) has independent
// columns.
bool identifies(const arma::vec& z, const arma::vec& knots) {
  return increasing(knots) && wellconditioned(makesplinedat_(z, knots, 0, 0, 0).Z);
}

// Knots of a side whose running variable repeats its values (ages, years,
// school grades). The walk counts units, and a grid finer than the spacing of
// the values puts knots between them until the spline has more knot values
// than the data have distinct values, which no likelihood identifies. Here
// the knots are the threshold and sample quantiles, at equally spaced
// probabilities, of the side's distinct values but the one next to the
// threshold: that value stays inside the interval at tau, which so holds two
// distinct values (with tau itself where units lie at it), as the walk's
// minimum count asks, and the value at tau is read from the data next to it.
// They number at most `count`, the knots of the walk's grids, and as many fewer
// as the data need, but at least three, as the Ornstein-Uhlenbeck form of the
// block's prior asks (two free knot values and an innovation). False when no
// such knots are identified: the side has fewer than three distinct values,
// or they lie so that none of the placements carries the spline.
bool distinctvalueknots(const arma::vec& z, double tau, bool right, int count, arma::vec& knots) {
  const arma::vec values = arma::unique(z);
  if (values.n_elem < 3) return false;
  const arma::vec rest = right ? values.tail(values.n_elem - 1) : values.head(values.n_elem - 1);
  const int most = std::min(std::max(count, 3), static_cast<int>(rest.n_elem) + 1);
  for (int n = most; n >= 3; --n) {
    const arma::vec k = seqa1q_(rest, tau, n, right ? 1 : 0);
    if (identifies(z, k)) {
      knots = k;
      return true;
    }
  }
  return false;
}

// Width of the near segment (from tau to the side's p-quantile) and its grid
// count; both 0 when the side's extreme next to tau is that quantile.
void nearsegment(const arma::vec& z, double tau, double p, int mztau, bool right, double& del,
                 int& mznear) {
  const double extreme = right ? arma::min(z) : arma::max(z);
  const double q = quantiles_(z, p);
  del = 0.0;
  mznear = 0;
  if (extreme != q) {
    del = right ? q - tau : tau - q;
    mznear = (del != 0.0) ? mztau : 0;
  }
}

}  // namespace

placement placeonvalues(const arma::vec& v, double tau, double p, int mz, int mztau, int dfar,
                        int dnear, bool right, double& del, arma::vec& knots,
                        walkfailure* failure, double rounding) {
  int mznear = 0;
  nearsegment(v, tau, p, mztau, right, del, mznear);
  const bool walked = trytwosegmentknots(v, tau, del, mz, mznear, right ? 1 : 0, dfar, dnear,
                                         knots, failure, rounding);
  if (walked && identifies(v, knots)) return placement::placed;
  arma::vec alternative;
  const int count = mznear >= 2 ? mznear + mz - 1 : mz;
  if (hasties(v) && distinctvalueknots(v, tau, right, count, alternative)) {
    knots = alternative;
    return placement::placed;
  }
  return walked ? placement::unidentified : placement::walkfails;
}

}  // namespace kvsplines

namespace kvsplines {

// Fills a one-sided block from its knots: the basis at the points x, the
// threshold's row dropped (the last row on the left, the first on the
// right), and the O-U prior whose free knot values are those away from the
// threshold. n, the number of values of the side's running variable, divides
// the cross-product of the basis. Without withprior only the prior mean is
// filled: covariance, precision and factor stay empty.
qormakebasisdatOU_ onesidedblock(const arma::vec& x, const arma::vec& knots, double n,
                                 const arma::vec& mu, double del, bool right, bool withprior) {
  qorsplinemakedat S = makesplinedat_(x, knots, 0, 0, 0);
  const arma::uword F = S.Z.n_rows;
  arma::mat Zdat;
  if (right) {
    // the threshold's row must exist before it is dropped
    [[maybe_unused]] const arma::rowvec taurow = S.Z.row(0);
    Zdat = S.Z.rows(1, F - 1);
  } else {
    Zdat = S.Z.rows(0, F - 2);
  }
  const arma::mat& T = right ? S.K : S.J;

  qormakebasisdatOU_ out;
  out.Zdat = Zdat;
  if (withprior) {
    const kvsplines::priorblock blk = kvsplines::ouprior(Zdat, T, n, mu, 0, right);
    out.A0 = blk.C;
    out.A0inv = blk.P;
    out.R = blk.F;
    out.beta0 = blk.b;
  } else {
    out.beta0 = kvsplines::oumean(T, mu, 0, right);
  }
  out.knots = knots;
  out.del = del;
  out.k = static_cast<int>(Zdat.n_cols);
  return out;
}

namespace {

// A block on its own decides its knots as the estimator decides a sample's,
// the block's units being the sample (zdesign.h); quantile knots take the
// values as they are.
qormakebasisdatOU_ standaloneblock(const arma::vec& z, const arma::vec& x, double tau, double p,
                                   int mz, int mztau, int dfar, int dnear, int useq,
                                   const arma::vec& mu, bool right) {
  double del = 0.0;
  arma::vec knots;
  if (useq != 0) {
    int mznear = 0;
    nearsegment(z, tau, p, mztau, right, del, mznear);
    knots = seqa1q_(z, tau, mz, right ? 1 : 0);
  } else {
    zspline piece = complierpiece(z, right, p, mz, mztau);
    piece.dfar = dfar;
    piece.dnear = dnear;
    const zdesign d = describe({piece}, tau, z);
    knots = d.knotsof(0);
    del = d.knots[0].del;
  }
  return onesidedblock(x, knots, static_cast<double>(z.n_elem), mu, del, right, true);
}

}  // namespace

}  // namespace kvsplines

qormakebasisdatOU_ makebasisdatleftOU_(arma::vec z, arma::vec x, double tau, double p,
                                       int mz, int mztau, int dfar, int dnear, int useq,
                                       arma::vec mu) {
  return kvsplines::standaloneblock(z, x, tau, p, mz, mztau, dfar, dnear, useq, mu, false);
}

qormakebasisdatOU_ makebasisdatrightOU_(arma::vec z, arma::vec x, double tau, double p,
                                        int mz, int mztau, int dfar, int dnear, int useq,
                                        arma::vec mu) {
  return kvsplines::standaloneblock(z, x, tau, p, mz, mztau, dfar, dnear, useq, mu, true);
}

qormakebasisdatOU_ makebasisdatOU_(arma::vec z, int nk, int useq, int drop, arma::vec mu) {
  qormakebasisdatOU_ out;
  // The block has no threshold, so its near-segment width does not exist.
  out.del = arma::datum::nan;
  if (!kvsplines::splinecovariate(nk)) {
    out.Z = z;
    out.k = 1;
    out.beta0 = arma::vec{mu(0)};
    out.A0inv = z.t() * z;
    out.A0 = arma::inv(out.A0inv);
    out.R = arma::chol(out.A0inv);
    return out;
  }
  arma::vec knots;
  if (useq == 1)
    knots = quantile_(z, arma::linspace<arma::vec>(0.0, 1.0, nk));
  else
    knots = seqa1mixed0_(z, arma::min(z), arma::max(z), nk, 1);
  qorsplinemakedat S = makesplinedat_(z, knots, drop, 0, 1);
  const kvsplines::priorblock blk =
      kvsplines::ouprior(S.Z, S.J, static_cast<double>(z.n_elem), mu, 0, false);
  out.Z = S.Z;
  out.A0 = blk.C;
  out.A0inv = blk.P;
  out.R = blk.F;
  out.beta0 = blk.b;
  out.knots = knots;
  out.k = static_cast<int>(S.Z.n_cols);
  return out;
}
