// The knot placements of a sample's splines in its running variable, decided
// once per sample and handed to the checks and the data builders: the
// complier pieces below and at or above tau and, where the sample has them,
// the never-takers' and always-takers' splines across the threshold. Each is
// placed by its walk over the values as they are (up to rounding: values
// within a rounding of each other are one value), or, for the whole sample,
// over the values its units hold at one scale of the ladder of its values
// (heldvalues.h).
//
// The decision measures what the posterior will see of each spline's value
// at tau, its looseness: the least-squares variance of the value there (per
// unit of error variance) on the units that identify it, times those units
// within two knot intervals of tau. Records in idle runs, a few records
// beside values that many units hold, count for nothing: each may be drawn
// as any type. Knots that only such records, or differences within tight
// groups of values, tell apart leave the value loose or unidentified.
//
// A rung of the ladder may take the sample only where it places every
// spline whose value at tau the walk leaves identified, but those whose
// units it takes as near ties (the values those units identify are the
// ties). Of these rungs:
//  1. Where the walk leaves splines loose (looseness above kLooseAtTau), the
//     rung that repairs the most of them takes the sample, of those the one
//     with the least product of their variances. A rung repairs a loose
//     spline where it places it with a variance at tau kRepairRatio times
//     smaller and, where its units are near ties at some rung, without
//     looseness to warn of (kWarnLoose).
//  2. Where none repairs, the finest rung of near ties that the walk itself
//     follows takes it: on a complier cell whose ties units share, the walk
//     places their knots or fails where they fail. Where the walk leaves a
//     spline looser than kWarnLoose and places a spline on close ties (near
//     ties, or sets of values blurred alike within kNearTie of their gaps)
//     that a rung cannot place, the finest such rung takes it, and the
//     sample is refused as on those ties.
//  3. Otherwise the walk's knots stand.
// A spline's units beyond the body of the values away from tau (far records:
// typos, fill values; heldvalues.h) take no part in the decision: its knots
// are placed on the others, and the farthest far unit is its end knot.
// Near ties are groups of values that a rung merges, each a blur of one
// value within kNearTie of the gap to its nearer neighbour (heldvalues.h),
// held by kShared units or more: days kept one by one beside months, and
// times of day filling the days, beside values held exactly, are values.
// Knots that leave a unit of their spline outside them are no placement.
// Splines that the scale taken cannot place are refused, as on the values
// their units hold; a kept placement looser than kWarnLoose, as the units
// whose values can carry it see it at the values they hold, runs with a
// warning. Records below tau that stand for tau (a value within noise below
// it, a rounding of tau, or a near tie holding values on both sides of it
// that is no set of values units share) are reported, for the caller to
// move them to tau; those of a tie wider than a rounding with a warning.
#ifndef KOLVANTEX_SPLINES_ZDESIGN_H
#define KOLVANTEX_SPLINES_ZDESIGN_H

#include "kolvantex_config.h"
#include "splines/heldvalues.h"
#include "splines/oublocks.h"

#include <exception>
#include <limits>
#include <string>
#include <vector>

namespace kvsplines {

// Looseness at tau above which a walk's knots are set against the rungs of
// the ladder. On 432 ordinary samples of 27 shapes (bench/ordinary.R:
// continuous, skewed, dates, incomes, codes, far bulks; whole numbers,
// grids, halves, scores and counts) the complier pieces came at 1.0 to 30.7
// on continuous running variables (median 8.1) and 2.8 to 68.3 on those with
// few distinct values (median 10.8), the splines across the threshold at 1.5
// to 21: many pass it, and keep their knots because no rung places them four
// times more tightly. Walks that cut jittered whole numbers next to tau, or
// rest on a few records, leave the value at tau looser, or not identified
// by the other units at all.
constexpr double kLooseAtTau = 15.0;

// Factor by which a rung must shrink a loose spline's variance at tau to take
// the sample: the walk's standard error of the value at tau at least twice
// the rung's.
constexpr double kRepairRatio = 4.0;

// Knots agree when they are as many and none moves by more than this many
// times the farthest distance of a unit from its held value: the walk's
// positions are sums of steps whose ends move by up to that distance.
constexpr double kAgreeReach = 4.0;

// Looseness at tau of a placement that the sample keeps above which the
// estimator warns: its value at tau rests on knots its units hardly
// identify. It changes no placement. The ordinary samples kept 68 at most;
// a walk whose value at tau rests on one record at tau, beside whole numbers
// that many units hold, keeps several hundred.
constexpr double kWarnLoose = 150.0;

// The never-takers' and always-takers' splines among a sample's, after the
// complier pieces below tau (0) and at or above it (1).
constexpr std::size_t kNeverTakers = 2, kAlwaysTakers = 3;

// One spline of a sample: a complier piece on the units of its cell, or a
// spline across the threshold on the units below tau (z) and at or above it
// (zr). The units are kept sorted.
struct zspline {
  bool across = false;
  arma::vec z, zr;
  bool right = false;  // complier piece: at or above tau
  double p = 0.5;      // complier piece: quantile that ends the near segment
  int mz = 2, mztau = 2;
  int dfar = 1, dnear = 1;  // complier piece: minimum counts of the walk
  arma::ivec nk;       // spline across: grid counts below and above tau
  arma::uword least = 3;
};

zspline complierpiece(const arma::vec& z, bool right, double p, int mz, int mztau);
zspline acrossspline(const arma::vec& zl, const arma::vec& zr, const arma::ivec& nk,
                     arma::uword least);

// The knots of one spline at one scale, and what they leave of its value at
// tau: the least-squares variance of the spline's value there, per unit of
// error variance, on the units that identify it at that scale, and those
// units within two knot intervals of tau.
struct zknots {
  placement status = placement::walkfails;
  arma::vec knots;
  double del = 0.0;    // complier piece: width of the near segment
  arma::vec v, vr;     // the values walked over (below and at or above tau)
  double variance = std::numeric_limits<double>::infinity();
  double near = 0.0;
  // Whether the units whose values can carry the spline (valuescale::
  // carrying) identify its value at tau: where the variance is infinite
  // only because the values that identify it leave out a few records on
  // the grid of the others, the spline still rests on values.
  bool carried = false;
  // Kept placements looser than kWarnLoose: the variance at tau and the
  // units near it on the units whose values can carry the spline, at the
  // values they hold (what the warning reports).
  double seen = std::numeric_limits<double>::infinity(), seennear = 0.0;
  double seenlooseness() const;  // seen times seennear; infinite where seen is
  walkfailure walk;           // complier piece: the walk's failure, where it failed
  std::exception_ptr error;   // spline across: the failure of its placement

  bool placed() const { return status == placement::placed; }
  // variance times near; infinite where nothing is placed
  double looseness() const;
};

zknots placeat(const zspline& s, double tau, const valuescale& scale);

// A sample's splines with the scale they are placed at and their knots there.
struct zdesign {
  double tau = 0.0;
  std::vector<zspline> splines;
  valuescale scale;
  std::vector<zknots> knots;
  // The placement the estimator warns about: the kept spline whose value at
  // tau is loosest beyond kWarnLoose; -1 when none is.
  int loose = -1;
  // The records of the pool in [attau, tau) stand for tau at the scale taken
  // (valuescale::standsfortau); attau is tau where none does, and infinite
  // in a description that no placement has filled in (nothing moves).
  double attau = std::numeric_limits<double>::infinity();
  // Whether attau reaches below what noise and roundings of tau take to it:
  // a near tie wider than a rounding stands for tau, and the estimator says
  // how many records it moved and how far.
  bool widetie = false;
  // Where the walk's knots stand and a rung would have placed the loose
  // spline with its variance at tau `tighter` times smaller (above
  // kRepairRatio): the spline that the rung cannot place and the values as
  // they are carry; -1 otherwise.
  int blocked = -1;
  double tighter = 0.0;

  // The knots of spline i; where its placement failed, that failure (the
  // walk's own, which the matrix library reports, or a prior_error that
  // counts the values walked over).
  const arma::vec& knotsof(std::size_t i) const;
};

// The sample's placements on the ladder of the values of its pool (all of
// its units; ladder(pool)). Splines are described in the order given. A
// spline's units beyond the body of the pool, away from tau, are far: its
// knots are placed on the others, and the farthest of them is its end knot.
zdesign describe(std::vector<zspline> splines, double tau,
                 const std::vector<valuescale>& scales);
zdesign describe(std::vector<zspline> splines, double tau, const arma::vec& pool);

// The description of the type model's sample from its four cells (side of
// the threshold, treatment): the complier pieces on cells (0,0) and (1,1)
// with near-segment probabilities p, grid counts mz far from tau and mzdel
// near it; with across, the never-takers' spline on cells (0,0) and (1,0) and
// the always-takers' on (0,1) and (1,1), grid counts K.col(0) and K.col(1),
// at least `least` knots (3 for the g-prior form, 4 for the
// Ornstein-Uhlenbeck form). The values are read as `read` reads them where
// given (the ladder of the running variable as recorded, before records that
// stand for tau took its side: moving them does not change how the values
// beside them read), else from the cells.
zdesign describesample(const arma::field<arma::vec>& cells, double tau, const arma::vec& p,
                       const arma::ivec& mz, const arma::ivec& mzdel, const arma::imat& K,
                       bool across, arma::uword least,
                       const std::vector<valuescale>* read = nullptr);

// The warning of a description whose loose spline it names ("the complier
// spline above tau", ...), empty when there is none.
std::string loosewarning(const zdesign& d, const std::vector<std::string>& names);

// The warning that `moved` records below tau, the farthest `farthest` below
// it, were taken as tau because a near tie wider than a rounding holds them
// with the records at or just above tau.
std::string movedwarning(arma::uword moved, double farthest, double tau);

// The note that a refusal of the sample after such moves (of roundings of
// tau or near ties about it) carries: the cells it counts hold the moved
// records at tau.
std::string movednote(arma::uword moved, double farthest, double tau);

// The warning that tau lies among fewer units than lie far from them (the
// pool z read at scale s: far() above held()), empty where it does not: the
// jump rests on the units about tau alone.
std::string farwarning(const valuescale& s, const arma::vec& z);

// The least-squares variance, per unit of error variance, of the complier
// piece's value at tau on the units z with these knots, and of the spline
// across the threshold's value at tau (with its type's intercept) on the
// units zl and zr; infinite where the units do not identify it.
double piecevariance(const arma::vec& z, const arma::vec& knots, bool right);
double acrossvariance(const arma::vec& zl, const arma::vec& zr, double tau,
                      const arma::vec& knots);

}  // namespace kvsplines

#endif
