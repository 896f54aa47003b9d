// The values of the running variable that the knot placements walk over: the
// values as they are (or up to rounding), or the values that the units hold
// at one rung of a ladder of scales built from the sample's own values.
// Neighbouring values whose gaps are small against the gaps to their own
// neighbours are taken as the one value they nearly are (whole numbers with
// a jitter, noise of a few ulps, values that sums or unit conversions leave a
// rounding apart), and values that few units hold beside values that many
// hold are taken as the nearest value that many hold (whole numbers with a
// few records carrying decimals or halves). What counts as one value is read
// from the values next to it, on the sample's own scale: a far code, tail,
// window or bulk never decides it, nor does the origin or unit of z.
// Which scale a sample's splines take is decided at their knots (zdesign.h).
#ifndef KOLVANTEX_SPLINES_HELDVALUES_H
#define KOLVANTEX_SPLINES_HELDVALUES_H

#include "kolvantex_config.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kvsplines {

// The factor by which a scale must stand apart to be a rung of the ladder:
// the gaps merged at a rung are at most a fifth of the narrowest gap left
// between its groups, and values are held by few units where values beside
// them are held by this many times as many. Jittered whole
// numbers step up by 8 (a jitter of a tenth of the spacing on half the
// units) to 10^12 (a few ulps), and R's jitter by 15 and more; a few records
// at other values beside whole numbers held by dozens of units by 10 and
// more. Continuous samples step up so far only between their smallest gaps
// or largest ones, which merge a few neighbours or split off far values.
constexpr double kBand = 5.0;

// Groups of values that span at most this share of the gap to their nearer
// neighbour, and are blurs of one value, are near ties, the values they
// nearly are: a jitter of up to a ninth of the spacing of whole numbers,
// which leaves groups an eighth of the gaps between them wide. Such a group
// next to tau that would be as narrow with tau among its values takes tau,
// one that holds values on both sides of tau stands for tau, messages call
// such groups "clusters of nearly equal values", and a walk that follows near
// ties takes them (zdesign.h).
constexpr double kNearTie = 0.125;

// Runs of values that lie within this share of the gaps that bound them,
// read as blurs of one value from the values beside them, are a rounding of
// one value: a unit round trip or a conversion at a few decimals, on all
// records or some, however many values it leaves exact, a jitter of up to 2%
// of the spacing however many decimals it was recorded to. A rounding is
// never a value of its own: the ladder starts from the values up to
// rounding, a value within it of a walk's position lies on it, and gaps that
// differ by it are one step of a grid. Days kept one by one beside months, a
// 28th of their gaps apart, are values; so are days a 50th of theirs apart
// beside years held exactly, and a body of values beside far codes.
constexpr double kRounding = 0.025;

// The number of ulps within which values are one value whatever lies beside
// them: a unit conversion and back leaves whole numbers a few ulps off, and
// so does arithmetic on the values before they are centred or moved. Noise
// is judged on the values it separates: on their magnitude, or on that of
// values kFar times their spacing beside them (the same records centred at
// tau read alike), never on the magnitude of a far record or a tail.
constexpr double kNoise = 16.0;

// The factor by which a record lies beyond the body of a sample's values to
// be far from it: a typo, a fill value for a missing record. The body grows
// from the values next to tau (one value up to noise counted once) over the
// gaps next to it, each at most kFar times as wide as the body so far; what
// lies beyond a wider gap is far, however many records it holds and however
// they spread, unless the body is a point of it (a value of a grid beyond
// it, jittered by a thousandth of the spacing or less, or a close pair of
// records among more units beyond). Codes such as 999 beside values from 1
// to 7, or beside a margin from -1 to 1 (a gap 500 times its extent), are
// part of the body; 99999 beside whole numbers 1 to 10, a mistyped 1e12, a
// fill value of 9.97e36, a small cluster of records a million times the
// body's width away, or the rest of a sample whose threshold lies in a block
// of values ten thousand times that block's width from it, are not; nor is a
// mass point any reason to call the values beside it far. The ladder reads
// the body alone: a spline whose units reach far records takes the farthest
// as its own end knot (zdesign.h).
constexpr double kFar = 1000.0;

// The number of units at which a group of values counts as shared by units:
// a walk that places the knots of near ties takes them only where units share
// each of the ties (zdesign.h). Two values close together are common in any
// continuous sample, three or more in a narrow group beside every other
// group are not.
constexpr arma::uword kShared = 3;

// The values the units hold at one scale of the ladder of a pool of values (a
// sample's running variable), or the values as they are.
//  - A scale that merges: the pool's distinct values fall into groups, runs of
//    neighbouring values whose gaps are at most the scale's, the gaps between
//    groups being kBand times wider or more. A group's units take its
//    smallest value, those of the last group (the largest values) its largest,
//    and a side of tau whose units hold one group its extreme away from tau,
//    so that knots over them reach every unit; the group next to tau takes tau
//    where, with tau among its values, it would still span at most kNearTie
//    of the gap to its nearer neighbour and the side's units hold several of
//    its values.
//  - Blurs, at a rung that merges: a group that holds one value up to
//    arithmetic's noise, or whose nearest neighbours that kShared units
//    hold (kBand times kShared where they hold one value; those within
//    kBand times its nearer gap) are all blurred (more than one value up to
//    noise), one of them at least a kBand-squared-th as wide as it;
//    a group wider than a rounding also needs three blurred groups in a
//    row. A jitter or a rounding blurs a run of values;
//    a window of distinct records beside values held exactly or with a few
//    strays, or a body of values beside a far code that the same jitter
//    blurred, is a set of values. So is a group of two or more values that
//    units share (holding half of its units, each held by kShared units and
//    a kBand-squared-th of them): it is never a near tie. Every group of the
//    values up to rounding is one value, a tie.
//  - Idle groups, at every scale: a run of neighbouring groups whose units,
//    kBand times over, are at most those of the group on either side of it
//    (of the one inside the range, for a run at an end of it). Their records
//    identify nothing: beside values that many units hold, each may be drawn
//    as any type.
//  - Few-held groups: the idle ones, and each group that kBand times fewer
//    units hold than some group on each side of it.
//  - Strays: the idle groups off the grid of the others, records that a
//    merge or data entry left there (a few decimals or halves between whole
//    numbers, a code far beyond them). An idle group on that grid (each gap
//    next to it, to a rounding, the step between the two nearest groups
//    beyond it that are not few-held: the lowest income bracket beside the
//    next ones) is a value, however few units hold it: a spline may rest on
//    it, though as a few records it fixes the spline loosely.
//  - A scale that absorbs: the few-held groups take the nearest of the other
//    (shared) groups (the smaller of two equally near); the held value
//    farthest from tau, with the units beyond it, takes the units' extreme.
//    A set of units holding fewer than two shared groups is left as merging
//    makes it.
class valuescale {
 public:
  // The values as they are, every unit identifying.
  valuescale() = default;

  // Whether the scale leaves the values as they are.
  bool asis() const { return !merges_ && !absorbs_; }
  // Whether it merges neighbouring values, whether it absorbs few-held ones.
  bool merges() const { return merges_; }
  bool absorbs() const { return absorbs_; }

  // The values that the units z of one side of tau (right: at or above tau;
  // else below it) hold at this scale; z itself for the values as they are.
  // The units must come from the pool of the ladder.
  arma::vec values(const arma::vec& z, double tau, bool right) const;

  // The units of z that identify a spline at this scale: those outside the
  // idle groups, in their order.
  arma::vec identifying(const arma::vec& z) const;

  // The units of z whose values can carry a spline (those outside the
  // strays), each at its value in `at` (z itself, or the values they hold
  // at a scale), in their order.
  arma::vec carrying(const arma::vec& z, const arma::vec& at) const;
  arma::vec carrying(const arma::vec& z) const { return carrying(z, z); }

  // The group of the pool that each unit of z falls in (merging only; the
  // distinct values otherwise), as an index into the pool's groups.
  arma::uvec groups(const arma::vec& z) const;

  // Whether each group of the units z is a near tie: a blur of one value
  // within kNearTie of the gap to its nearer neighbour.
  bool neartie(const arma::vec& z) const;
  // The same where a pair of values that units share counts too: blurred
  // alike with its neighbours within kNearTie of its gap (a conversion that
  // leaves half of the records a few hundredths of the spacing off, the
  // other half exact), it keeps its records' sides of tau, but its values
  // are one value to a spline that rests on them. Three values or more that
  // units share (a body of values beside far codes) are values.
  bool closeties(const arma::vec& z) const;

  // The smallest value of the pool below tau that stands for tau (tau where
  // none does): the values within noise below tau (noisetau()), those of a
  // rounding (a group of the values up to rounding) that holds values at or
  // above tau too, and at a coarser rung those of a near tie that does so
  // and is no set of values (two or more values that units share). Such
  // records are tau's, as the value they stand for is.
  double standsfortau(double tau) const;
  // Whether the scale reads the values up to rounding: its merged groups are
  // roundings, not wider ties.
  bool rounds() const { return rounds_; }

  // The body of the pool's values: records below bodylo() or above bodyhi()
  // are far (kFar). The smallest value that is tau up to arithmetic's noise
  // (kNoise): that of the run of values within noise of each other that
  // holds the last value below tau, where the run lies within noise of tau
  // (tau where none does, and for a pool or a tau that is not finite).
  double bodylo() const { return bodylo_; }
  double bodyhi() const { return bodyhi_; }
  double noisetau() const { return noisetau_; }
  // The units of the pool within the body and beyond it (far).
  double held() const { return held_; }
  double far() const { return far_; }

  // The pool's merge bound and the narrowest gap between its groups (0 where
  // the scale does not merge), for tests.
  double gap() const { return gap_; }
  double between() const { return between_; }

  // The rounding of the pool's values: kRounding of the narrowest gap
  // between the groups of its coarsest merging rung that merges only
  // roundings (0 where no rung does). The walks take a value within it of a
  // position as lying on it.
  double rounding() const { return rounding_; }

 private:
  friend std::vector<valuescale> ladder(const arma::vec& pool, double tau);
  arma::uvec outside(const arma::vec& z, const std::vector<char>& out) const;
  // merging: whether group g is a near tie (a rounding, or a blur of one
  // value within kNearTie of its nearer gap that is no set of values)
  bool tie(arma::uword g, bool sets = false) const;
  arma::vec v_;                  // the pool's distinct values, ascending
  arma::uvec group_;             // the group of each (nondecreasing)
  std::vector<char> idle_;       // per group, whether its units identify nothing
  std::vector<char> stray_;      // per group, whether it is idle off the grid of the others
  std::vector<char> few_;        // per group, whether few units hold it
  std::vector<double> lo_, hi_;  // per group, its smallest and largest value
  std::vector<double> near_;     // merging: per group, the gap to its nearer neighbour
  std::vector<char> blur_;       // merging: per group, whether it is a blur of one value
  // per group, the values that many units share in it where it is a set of
  // them (two or more; 3 for three or more), else 0
  std::vector<char> values_;
  bool merges_ = false, absorbs_ = false, rounds_ = false;
  double gap_ = 0.0, between_ = 0.0, rounding_ = 0.0;
  double noisetau_ = std::numeric_limits<double>::quiet_NaN();
  double bodylo_ = -std::numeric_limits<double>::infinity();
  double bodyhi_ = std::numeric_limits<double>::infinity();
  double held_ = 0.0, far_ = 0.0;
};

// The scales of the ladder of the values of pool, read about tau, from the
// finest to the coarsest: the values up to rounding (the values as they are
// where nothing is a rounding), with their few-held values marked, its
// absorbing rung, then each merging rung followed by its absorbing rung.
//  - Far records (kFar) are set apart first: every scale holds the body of
//    the values alone, and its noise, roundings and rungs are the body's.
//  - The values up to rounding are read from the values next to each, on
//    the scale of the values: values within arithmetic's noise of each other
//    (kNoise) are one value, and a run of values at most kRounding of the
//    gaps that bound it wide is one value where two or more of the groups
//    beside it that units share (within kBand times its narrower bounding
//    gap) tell of it, on one side mostly blurred alike, holding more units
//    than the single records about it, and none is the same blur a little
//    wider; a blur far narrower than the run, clusters of values
//    apart within one group, or beside a pair of values that many units
//    hold a pair spaced exactly alike (a second grid), tell against it. A
//    run that holds two or more values that many units share needs three
//    groups beside it. A blur that many units hold reaches past a stray
//    record or two, and a continuous stretch touching it does not bound
//    it. A run on the
//    grid of the roundings about it, which hold most of the units there, is
//    a rounding too where no wider than they are. The coarsest such run is
//    taken. No far record, tail, code, block, cluster or window decides how
//    the values next to tau are read.
//  - Merging rungs stand where the sorted gaps between the values up to
//    rounding step up by kBand or more (every gap up to the step merged) and
//    at least two groups that are not few-held remain; an absorbing rung
//    where some groups are few-held and at least two others remain.
// Just the values as they are for a pool with nothing to hold.
std::vector<valuescale> ladder(const arma::vec& pool, double tau);

// The number of distinct values of v, the values a placement walks over of
// the units z, in words for a message: `plain` after it ("4 distinct");
// where v has fewer distinct values than z, "4 clusters of nearly equal
// values" (the scale merges values that are near ties in z), "4 groups of
// neighbouring values" (it merges wider groups) or "4 shared values" (it only
// absorbs few-held values), in the singular for one.
std::string valuecount(const arma::vec& z, const arma::vec& v, const valuescale& scale,
                       const std::string& plain);

}  // namespace kvsplines

#endif
