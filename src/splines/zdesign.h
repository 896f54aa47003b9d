// The knot placements of a sample's splines in its running variable, decided
// once per sample and handed to the checks and the data builders: the
// complier pieces below and at or above tau and, where the sample has them,
// the never-takers' and always-takers' splines across the threshold. Each is
// placed by its walk over the values as they are, or, for the whole sample,
// over the values its units hold at one rung of the ladder of its values
// (heldvalues.h).
//
// The walk's knots stand unless they leave a spline's value at tau loose:
// its least-squares variance there (per unit of error variance) times the
// units within two knot intervals of tau, which for knots the units identify
// stays near the variance of a cubic's end value over them, and grows with
// the square of the distance over which the walk extrapolates to tau from a
// tight group of values, or with the share of the units near tau that rest
// on a few (kLooseAtTau). A rung of the ladder then takes the sample's
// splines where it places a loose spline's knots with a variance at tau
// kRepairRatio times smaller, its groups not merging values between which the
// walk placed two knots or more (a walk that resolves a continuous bulk is
// kept; one that cuts tight groups of values is not); of the rungs, the one
// that repairs the most splines, and of those the one with the least
// variances. Where no rung repairs, a merging rung whose knots agree with
// the walk's over a complier cell whose groups units share (kAgreeReach) is
// taken where the groups are near ties (the walk resolves nothing within
// them) or where it leaves a spline with too few values for its knots. A
// rung taken for loose splines may leave unplaceable only those; the
// splines a rung leaves unplaceable are refused as on the values they nearly
// are.
#ifndef KOLVANTEX_SPLINES_ZDESIGN_H
#define KOLVANTEX_SPLINES_ZDESIGN_H

#include "kolvantex_config.h"
#include "splines/heldvalues.h"
#include "splines/oublocks.h"

#include <limits>
#include <string>
#include <vector>

namespace kvsplines {

// Looseness at tau above which a walk's knots are set against the ladder.
// Complier pieces on continuous samples, bulks beside far values or far bulks
// and whole numbers come at 4 to 12 (up to 44 on 21 values spaced 5 apart
// with tau between two, which no rung repairs), splines across the threshold
// at 1 to 20; walks that cut jittered whole numbers next to tau at 30 to
// 10^12, and walks whose knot at tau rests on 2 to 8 units of a value beside
// values that a hundred units hold at 20 to 300.
constexpr double kLooseAtTau = 15.0;

// Factor by which a rung must shrink a loose spline's variance at tau to take
// the sample: where it is chosen over the walk, the walk's posterior standard
// deviation of the value at tau is at least twice the rung's.
constexpr double kRepairRatio = 4.0;

// Knots agree when they are as many and none moves by more than this many
// times the farthest distance of a unit from its held value: the walk's
// positions are sums of steps whose ends move by up to that distance.
constexpr double kAgreeReach = 4.0;

// Looseness at tau of a placement that the sample keeps above which the
// estimator warns: its value at tau rests on knots its units hardly identify.
// Ordinary samples stay below 50.
constexpr double kWarnLoose = 150.0;

// Looseness at tau beyond which a walk's knots are taken as identifying no
// spline at all: any rung that places the spline more tightly repairs it,
// whatever the walk resolved, and so does one that leaves it unplaceable
// (its units hold too few values for a spline, as at whole numbers). Walks
// that cut jittered whole numbers come at 10^3 to 10^12, the walk of a bulk
// beside a heavy missing-value code at 20 to 300.
constexpr double kVoidLoose = kWarnLoose * kRepairRatio;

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
// error variance, and the units within two knot intervals of it.
struct zknots {
  placement status = placement::walkfails;
  arma::vec knots;
  double del = 0.0;    // complier piece: width of the near segment
  arma::vec v, vr;     // the values walked over (below and at or above tau)
  double variance = std::numeric_limits<double>::infinity();
  double near = 0.0;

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

  // The knots of spline i; its placement's own error where it failed.
  const arma::vec& knotsof(std::size_t i) const;
};

// The sample's placements, the ladder built from the values of pool (all of
// its units). Splines are described in the order given.
zdesign describe(std::vector<zspline> splines, double tau, const arma::vec& pool);

// The description of the type model's sample from its four cells (side of
// the threshold, treatment): the complier pieces on cells (0,0) and (1,1)
// with near-segment probabilities p, grid counts mz far from tau and mzdel
// near it; with across, the never-takers' spline on cells (0,0) and (1,0) and
// the always-takers' on (0,1) and (1,1), grid counts K.col(0) and K.col(1),
// at least `least` knots (3 for the g-prior form, 4 for the
// Ornstein-Uhlenbeck form).
zdesign describesample(const arma::field<arma::vec>& cells, double tau, const arma::vec& p,
                       const arma::ivec& mz, const arma::ivec& mzdel, const arma::imat& K,
                       bool across, arma::uword least);

// The warning of a description whose loose spline it names ("the complier
// spline above tau", ...), empty when there is none.
std::string loosewarning(const zdesign& d, const std::vector<std::string>& names);

// The least-squares variance, per unit of error variance, of the complier
// piece's value at tau on the units z with these knots, and of the spline
// across the threshold's value at tau (with its type's intercept) on the
// units zl and zr; infinite where the units do not identify it.
double piecevariance(const arma::vec& z, const arma::vec& knots, bool right);
double acrossvariance(const arma::vec& zl, const arma::vec& zr, double tau,
                      const arma::vec& knots);

}  // namespace kvsplines

#endif
