// Designs of the never-takers and always-takers: one cubic spline in the
// running variable z across the threshold (tau an interior knot), a block of
// linearly entered columns in front and optional covariate blocks behind,
// under an Ornstein-Uhlenbeck or a g-prior.
#ifndef KOLVANTEX_SPLINES_THRESHOLD_H
#define KOLVANTEX_SPLINES_THRESHOLD_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"
#include "splines/heldvalues.h"

namespace kvsplines {
// Knots of the never-takers' or always-takers' spline in z through the
// threshold over the values vl of the units zl below tau and vr of the units
// zr at or above it (the units' own values, or those they hold at `scale`):
// grid walks with minimum count 1 over vl (nk(0) points from its smallest
// value to tau) and vr (nk(1) + 1 points from tau to its largest value), tau
// a knot once. Where the units repeat their values and do not identify the
// spline on these knots (with the type's intercept), the walks run over the
// distinct values instead (a side of one value over its units, which end it
// at that value), when these place at least `least` knots (3 for the
// g-prior form, 4 for the Ornstein-Uhlenbeck form: two free values and an
// innovation after the first knot is dropped). Fails with a prior_error when
// the units cannot identify the spline; messages count the values walked
// over. Whether the knots reach every unit is checked where they are placed
// (zdesign.h).
arma::vec knotsacross(const arma::vec& zl, const arma::vec& zr, const arma::vec& vl,
                      const arma::vec& vr, double tau, const arma::ivec& nk, arma::uword least,
                      const valuescale& scale);

// Reduced basis (first knot dropped) of that spline at the units of zl
// followed by those of zr, and its forward difference transform J.
void splineacross(const arma::vec& zl, const arma::vec& zr, double tau, const arma::vec& knots,
                  arma::mat& Z, arma::mat& J);

// The never-taker or always-taker design of makebasisdatOUrddna_ (gprior =
// false) or makebasisdatgpriorrddna_ (gprior = true), its spline in z on the
// given knots. The exported builders, on their own, place these knots as the
// estimator places a sample's (zdesign.h), their units being the sample.
qorreg designacross(const arma::mat& X0, const arma::vec& zleft, const arma::vec& zright,
                    double tau, const arma::mat& W, const arma::vec& knots, const arma::ivec& nkw,
                    const arma::ivec& useqw, const arma::vec& mu, bool gprior);
}  // namespace kvsplines

// X0: linear block (rows: units of zleft, then of zright); W: column 0 a
// placeholder giving the unit count, columns 1.. covariates; nk: grid sizes
// of the knots in z left and right of tau; nkw(l-1), useqw(l): knot count and
// knot rule of covariate column l; mu: prior means in block order.
qorreg makebasisdatOUrddna_(arma::mat X0, arma::vec zleft, arma::vec zright, double tau,
                            arma::mat W, arma::ivec nk, arma::ivec nkw, arma::ivec useqw,
                            arma::vec mu);

qorreg makebasisdatgpriorrddna_(arma::mat X0, arma::vec zleft, arma::vec zright, double tau,
                                arma::mat W, arma::ivec nk, arma::ivec nkw, arma::ivec useqw,
                                arma::vec mu);

// All four cells (side, treatment) pooled into one spline in z, with two
// alternative linear designs built from the per-cell matrices Xf1 and Xf2.
qorreg makebasisdatOUrddcna_(arma::field<arma::mat> Xf1, arma::field<arma::mat> Xf2,
                             arma::field<arma::vec> zf, double tau, arma::ivec nk, arma::vec mu);

#endif
