#include "kolvantex_config.h"

#include "splines/oublocks.h"
#include "splines/blockprior.h"
#include "splines/knots.h"
#include "splines/splinebasis.h"
#include "toolkit/rstats.h"

qormakebasisdatOU_::qormakebasisdatOU_() = default;
qormakebasisdatOU_::qormakebasisdatOU_(const qormakebasisdatOU_& other) = default;
qormakebasisdatOU_& qormakebasisdatOU_::operator=(const qormakebasisdatOU_& other) = default;
qormakebasisdatOU_::~qormakebasisdatOU_() = default;

namespace {

// Fills a one-sided block from its knots: the basis at the points x, the
// threshold's row dropped (the last row on the left, the first on the
// right), and the O-U prior whose free knot values are those away from the
// threshold. n, the number of values of the side's running variable, divides
// the cross-product of the basis. Without withprior only the prior mean is
// filled: covariance, precision and factor stay empty.
qormakebasisdatOU_ onesided(const arma::vec& x, const arma::vec& knots, double n,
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

}  // namespace

namespace kvsplines {

arma::vec onesidedknots(const arma::vec& z, double tau, double p, int mz, int mztau, int dfar,
                        int dnear, int useq, bool right, double& del) {
  // The near segment of the knots runs between the p-quantile and tau; it
  // vanishes when the side's extreme next to tau is that quantile.
  const double extreme = right ? arma::min(z) : arma::max(z);
  const double q = quantiles_(z, p);
  del = 0.0;
  int mznear = 0;
  if (extreme != q) {
    del = right ? q - tau : tau - q;
    mznear = (del != 0.0) ? mztau : 0;
  }
  const int side = right ? 1 : 0;
  return (useq != 0) ? seqa1q_(z, tau, mz, side)
                     : seqa1mixed_(z, tau, del, mz, mznear, side, dfar, dnear);
}

}  // namespace kvsplines

namespace kvsplines {

qormakebasisdatOU_ onesidedblock(const arma::vec& z, const arma::vec& x, double tau, double p,
                                 int mz, int mztau, int dfar, int dnear, int useq,
                                 const arma::vec& mu, bool right, bool withprior) {
  double del = 0.0;
  const arma::vec knots = onesidedknots(z, tau, p, mz, mztau, dfar, dnear, useq, right, del);
  return onesided(x, knots, static_cast<double>(z.n_elem), mu, del, right, withprior);
}

}  // namespace kvsplines

qormakebasisdatOU_ makebasisdatleftOU_(arma::vec z, arma::vec x, double tau, double p,
                                       int mz, int mztau, int dfar, int dnear, int useq,
                                       arma::vec mu) {
  return kvsplines::onesidedblock(z, x, tau, p, mz, mztau, dfar, dnear, useq, mu, false, true);
}

qormakebasisdatOU_ makebasisdatrightOU_(arma::vec z, arma::vec x, double tau, double p,
                                        int mz, int mztau, int dfar, int dnear, int useq,
                                        arma::vec mu) {
  return kvsplines::onesidedblock(z, x, tau, p, mz, mztau, dfar, dnear, useq, mu, true, true);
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
