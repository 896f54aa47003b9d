// One-sided spline blocks with an Ornstein-Uhlenbeck prior: the two pieces of
// the complier regression function left and right of the threshold, and the
// block of a single covariate over its whole range.
#ifndef KOLVANTEX_SPLINES_OUBLOCKS_H
#define KOLVANTEX_SPLINES_OUBLOCKS_H

#include "kolvantex_config.h"
#include "splines/knots.h"

// A spline block in knot-value form with its prior: beta ~ N(beta0, A0),
// A0inv the precision, R its upper Cholesky factor (R'R = A0inv).
struct qormakebasisdatOU_ {
  arma::mat Z;        // basis at the covariate (single-covariate block only)
  arma::mat Zdat;     // basis at the data points, threshold row dropped (one-sided blocks)
  arma::mat A0;       // prior covariance of the knot values
  arma::mat A0inv;    // prior precision of the knot values
  arma::mat R;        // upper Cholesky factor of A0inv
  arma::mat mat6;     // unused
  arma::vec beta0;    // prior mean of the knot values
  arma::vec knots;    // knot vector, ascending
  double del = 0.0;   // width of the near-threshold segment of the knots
  int k = 0;          // number of basis columns

  // Defined out of line so that they are exported with the library.
  qormakebasisdatOU_();
  qormakebasisdatOU_(const qormakebasisdatOU_& other);
  qormakebasisdatOU_& operator=(const qormakebasisdatOU_& other);
  ~qormakebasisdatOU_();
};

// Piece left of tau: z the side's running variable, x its data points with
// tau last; the two smallest knot values are the free ones.
qormakebasisdatOU_ makebasisdatleftOU_(arma::vec z, arma::vec x, double tau, double p,
                                       int mz, int mztau, int dfar, int dnear, int useq,
                                       arma::vec mu);

// Piece at or right of tau: x holds tau first, then the data points; the two
// largest knot values are the free ones.
qormakebasisdatOU_ makebasisdatrightOU_(arma::vec z, arma::vec x, double tau, double p,
                                        int mz, int mztau, int dfar, int dnear, int useq,
                                        arma::vec mu);

namespace kvsplines {
// A covariate given nk knots enters as a spline when nk > 4 (two free knot
// values under the prior), and as itself, linearly, otherwise.
inline bool splinecovariate(int nk) { return nk > 4; }

// How the knots of a one-sided block were placed: by the walk or, on a
// running variable that repeats its values, on its distinct values; or not,
// because the walk fails or because the side's data cannot identify the
// spline on the knots the walk places.
enum class placement { placed, walkfails, unidentified };

// Knots of a one-sided block (right: at or above tau, tau first; else below
// tau, tau last) over the values v of the side's units: the two-segment
// knots of seqa1mixed_ with minimum counts dfar and dnear, the near segment
// reaching from tau to the p-quantile of v (del receives its width, 0 when it
// vanishes). Where the walk fails or places knots that the values cannot
// identify (more knot values than they have distinct values between them) and
// v repeats its values, the knots are the quantiles of its distinct values.
// Prints nothing; `knots` holds the walk's knots when they are not
// identified, nothing when the walk fails, and failure (where given) the
// walk's own failure.
placement placeonvalues(const arma::vec& v, double tau, double p, int mz, int mztau, int dfar,
                        int dnear, bool right, double& del, arma::vec& knots,
                        walkfailure* failure = nullptr, double rounding = 0.0);

// The left (right = false) or right one-sided block at the points x (the
// side's data points with tau last, or tau first) on these knots, n the
// number of the side's units, which divides the cross-product of the basis.
// With withprior = false the record holds the basis, knots, near width and
// the prior mean only: the data builders that give the complier pieces the
// g-prior form need nothing else of the Ornstein-Uhlenbeck prior.
qormakebasisdatOU_ onesidedblock(const arma::vec& x, const arma::vec& knots, double n,
                                 const arma::vec& mu, double del, bool right, bool withprior);
}  // namespace kvsplines

// Block of one covariate z: linear for nk <= 4, otherwise a spline on nk
// quantile knots (useq == 1) or grid knots; drop == 1 drops the first knot.
qormakebasisdatOU_ makebasisdatOU_(arma::vec z, int nk, int useq, int drop, arma::vec mu);

#endif
