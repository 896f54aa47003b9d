// The values of the running variable that the knot placements take: the
// values as they are, or the values that its units hold (values that cluster
// as the tied values they nearly are, or a few stray values among values that
// many units share as the nearest shared value), and the choice between the
// two, which looks at the knots that each places.
#ifndef KOLVANTEX_SPLINES_HELDVALUES_H
#define KOLVANTEX_SPLINES_HELDVALUES_H

#include "kolvantex_config.h"

namespace kvsplines {

// The largest share of a side's units that may sit at stray values, each
// shared by fewer than three units, among values that three or more share,
// for those values to be taken as the nearest shared ones. Whole numbers
// with a few records carrying decimals (ages or scores) are the case; a
// sample in which many units hold values of their own is not.
constexpr double kStrayShare = 0.1;

// The values that the units of one side of tau hold (right: at or above tau;
// else below it). Values that cluster are those of tiedvalues. Otherwise,
// where at least two values are each shared by three units or more and the
// units at the other (stray) values are at most kStrayShare of the side, a
// stray value takes the nearest shared value (the smaller of two equally
// near); the shared value farthest from tau, with the strays nearest to it
// and those beyond it, takes the side's extreme instead, so that knots
// placed on these values still reach every unit (as tiedvalues' last group
// takes its largest value). Any other z is returned as it is.
arma::vec heldvalues(const arma::vec& z, double tau, bool right);

// Whether the values of z cluster: tiedvalues takes them as tied values, and
// heldvalues gives those (not stray values taken as shared ones).
bool clustered(const arma::vec& z, double tau);

// The variance, per unit of error variance, of the least-squares estimate of
// the coefficient in column col of the design B: the col-th diagonal entry of
// inv(B'B). Computed on the unit-diagonal form of B'B; infinite where B has a
// zero column or B'B is singular to working precision.
double coefvariance(const arma::mat& B, arma::uword col);

// The knot placements of one sample's splines in z, as the data builders make
// them: the complier pieces on cells (0,0) below tau and (1,1) at or above it
// (near-segment probabilities p, grid counts mz far from tau and mzdel near
// it, minimum counts 1), and, with across, the never-takers' spline on cells
// (0,0) and (1,0) and the always-takers' on (0,1) and (1,1), with the grid
// counts K.col(0) and K.col(1) below and above tau and at least `least`
// knots (3 for the g-prior form, 4 for the Ornstein-Uhlenbeck form).
struct zsample {
  arma::field<arma::vec> cells;  // z of the cells, 2 x 2, (side, treatment)
  double tau = 0.0;
  arma::vec p;
  arma::ivec mz, mzdel;
  arma::imat K;
  bool across = false;
  arma::uword least = 3;
};

// Whether the knot placements of the sample take z at the values its units
// hold (heldvalues of the units of each placement) rather than as they are.
// The walk's knots over the values as they are stand unless a placement shows
// that its units do not identify them:
//  - a complier piece whose value at tau (a knot of the piece, the end of the
//    jump) the walk over the values as they are determines so much less
//    precisely than the placement over the held values that the variance of
//    the jump, that piece's variance plus the other piece's, is more than
//    kJumpVarianceRatio times as large (kStrayVarianceRatio for stray
//    values);
//  - a complier piece whose held values carry no spline while the values as
//    they are carry one only at a variance at tau more than kUnplacedLeverage
//    times that of a unit's mean (or carry none either);
//  - a complier piece whose values cluster and whose knots over the values as
//    they are and over the clusters are the same to the reach of the
//    clusters (the walk does not resolve anything within them);
//  - a never-taker or always-taker spline whose value at tau the values as
//    they are determine with more than kAcrossRatio times the variance over
//    the held values.
// Where no placement has values to hold other than its own, nothing is
// placed twice.
bool placeheld(const zsample& s);

// The same choice for one block on its own, without the other piece of the
// jump: a one-sided block (the complier rules, the other piece's variance
// taken as 0) and a spline across the threshold.
bool placeheldonesided(const arma::vec& z, double tau, double p, int mz, int mztau, int dfar,
                       int dnear, bool right);
bool placeheldacross(const arma::vec& zl, const arma::vec& zr, double tau, const arma::ivec& nk,
                     arma::uword least);

// The factor by which the variance of the jump may grow over that of the
// held values before the walk's knots are taken as not identified: the
// jump's posterior standard deviation doubled. The walks over jittered whole
// numbers that put knots inside the clusters come at 4 to 10^10 (10^2 and
// more where they cut the clusters next to tau); the walks over continuous
// bulks beside far values or far bulks, which resolve the bulk next to tau
// where the clusters' values would make it one value, at 1 to 2.3.
constexpr double kJumpVarianceRatio = 4.0;

// The same factor where the held values are stray values taken as the nearest
// shared ones: the jump's posterior standard deviation grown by 70%. These
// move at most a tenth of the units, each by less than the spacing of the
// shared values, so the walk's knots need less to give way. Where they stand
// between shared values that only the stray values tell apart (whole numbers
// 1 to 10 or 1 to 30 with 0.2% to 5% of other values), the variance comes at
// 3.8 to 10^6; where the strays do not matter (heaped incomes, ages or
// scores with 1% to 5% decimals or halves, dates with a few half days), at
// 1 to 2.1.
constexpr double kStrayVarianceRatio = 3.0;

// Variance of a complier piece's value at tau, times its unit count, above
// which a piece whose held values carry no spline is taken as not identified
// by its units: walks inside two clusters of jittered whole numbers come at
// 3e4 (a jitter of 0.03 of the spacing) to 10^10, the walks of continuous
// bulks beside far values at 28 to 71, those of ordinary samples at 5 to
// 200.
constexpr double kUnplacedLeverage = 1e3;

// Ratio of the variances at tau of a spline across the threshold over the
// values as they are and over the held values above which the former is
// taken as not identified. Continuous bulks beside far bulks, whose held
// values lose the bulks' knots, come at up to 700; walks that cut clusters of
// jittered whole numbers next to tau at 10^2 to 10^6, and those below 10^4
// are left to the complier pieces, whose walks cut the same clusters.
constexpr double kAcrossRatio = 1e4;

// Knots over the values as they are and over the clusters agree when they
// are as many and none differs by more than this many times the farthest
// distance of a unit from its cluster's value: the walk's positions are sums
// of steps whose ends move by up to that distance.
constexpr double kAgreeReach = 4.0;

}  // namespace kvsplines

#endif
