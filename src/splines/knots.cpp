#include "kolvantex_config.h"

#include "splines/knots.h"

#include "toolkit/matrix.h"
#include "toolkit/rstats.h"
#include "toolkit/selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// A negative grid size would reach the matrix library as an enormous unsigned
// size; it is refused before anything is allocated.
static void require_count(const char* fn, const char* name, int value, int least) {
  if (value < least) {
    std::ostringstream msg;
    msg << fn << ": " << name << " must be at least " << least << " (" << name << " = " << value
        << ")";
    throw std::invalid_argument(msg.str());
  }
}

// A placement that the walk cannot make, raised in place of the matrix
// library's failure (and of its console line) when the walk is only tried;
// it carries the failure that the library would raise.
namespace {
struct walk_failed {
  kvsplines::walkfailure failure;
};
constexpr const char* kReadPastData = "Mat::operator(): index out of bounds";
}  // namespace

// Step of the n-point grid from a to b: its second point minus its first. A
// grid of fewer than two points has no second point and the read fails (a
// tried walk reports it without reading).
static double grid_step(double a, double b, int n, bool trial = false) {
  if (trial && n < 2) throw walk_failed{{kvsplines::walkfailure::bounds, kReadPastData}};
  arma::vec g = arma::linspace(a, b, static_cast<arma::uword>(n));
  return g(1) - g(0);
}

// Number of sorted data values in [lo, hi], both ends included. A value
// within tol of an end lies on it: walk positions are accumulated sums, and a
// data value that a position meets in exact arithmetic (whole-number data,
// dates in days) must be counted alike whatever the origin of the data.
static long long interval_count(const arma::vec& xs, double lo, double hi, double tol) {
  arma::uvec idx;
  return static_cast<long long>(selifgele_(xs, xs, lo - tol, hi + tol, idx).n_elem);
}

// Reads xs(j); a position outside the data is read as the first position past
// the end, so that the read fails in the library's bounds check however far
// outside it lies (a tried walk reports it without reading).
static double data_at(const arma::vec& xs, long long j, bool trial) {
  const long long nx = static_cast<long long>(xs.n_elem);
  const bool outside = j < 0 || j >= nx;
  if (trial && outside) throw walk_failed{{kvsplines::walkfailure::bounds, kReadPastData}};
  const arma::uword at = outside ? xs.n_elem : static_cast<arma::uword>(j);
  return xs(at);
}

// Move of an upward walk out of a sparse interval starting at lo: to the
// (d+1)-th data value beyond the first one at or above lo. Clamped moves stop
// at the largest value; strict moves past the data fail.
static double move_up(const arma::vec& xs, double lo, int d, bool clamped, double tol,
                      bool trial) {
  const long long nx = static_cast<long long>(xs.n_elem);
  const long long i0 = std::lower_bound(xs.begin(), xs.end(), lo - tol) - xs.begin();
  long long j = i0 + static_cast<long long>(d) + 1;
  if (clamped && j >= nx - 1) j = nx - 1;
  return data_at(xs, j, trial);
}

// Mirror image for a downward walk out of [lo, hi]: i0 is the first position
// of the largest value in the interval.
static double move_down(const arma::vec& xs, double hi, int d, bool clamped, double tol,
                        bool trial) {
  const long long top = std::upper_bound(xs.begin(), xs.end(), hi + tol) - xs.begin();
  long long i0 = -1;
  if (top > 0) {
    const double v = xs(static_cast<arma::uword>(top - 1));
    i0 = std::lower_bound(xs.begin(), xs.end(), v) - xs.begin();
  }
  long long j = i0 - static_cast<long long>(d) - 1;
  if (clamped && j <= 0) j = 0;
  return data_at(xs, j, trial);
}

// How near a walk's position may come to the end of its segment and still
// count as having reached it. Positions are accumulated sums of the step, and
// the end and the step are themselves computed from data (a quantile, a data
// extreme, a grid of them), so a position that reaches the end in exact
// arithmetic can land a rounding error short of it or beyond it, and that
// error grows with the distance of the data from zero (a running variable in
// dollars around 20,000, dates in days). Whether the end is reached is a
// question about the data, so it is decided with this bound on the rounding of
// n steps at the size of the segment's ends, never more than a quarter step.
// The same bound decides whether a data value lies on a position.
static double reach_tolerance(double a, double b, double s, int n) {
  const double eps = std::numeric_limits<double>::epsilon();
  const double size = std::max(std::fabs(a), std::fabs(b));
  const double steps = std::max(n, 0) + 2.0;
  const double step = std::fabs(s);
  return std::min(0.25 * step, 1e-9 * step + eps * steps * size);
}

// The same over values known up to a rounding (the largest distance by which
// a value may lie from the one it stands for): a value within it of a
// position lies on it, as the value it stands for would, never more than a
// quarter step.
static double reach_tolerance(double a, double b, double s, int n, double rounding) {
  const double tol = reach_tolerance(a, b, s, n);
  return rounding > tol ? std::min(0.25 * std::fabs(s), rounding) : tol;
}

// Minimum-count walk upward from a towards b in steps of s. An interval that
// holds more than d values ends at a knot; an empty one is passed; a sparse one
// is widened to a data value. Returns the last position.
//
// The walk ends when the next position lies at the end (within tol) or beyond
// it, and as soon as it cannot advance: when the step no longer moves the
// position (a non-positive step, or one lost to rounding), or when a clamped
// move lands again on the largest data value, which happens while b lies more
// than a step beyond the data; that knot is kept once.
static double walk_up(const arma::vec& xs, double a, double b, double s, int d,
                      std::vector<double>& K, bool clamped, double tol, bool trial = false) {
  double lo = a, hi = a + s;
  while (b - hi > tol) {
    if (!(hi > lo)) break;
    const long long w = interval_count(xs, lo, hi, tol);
    if (w == 0) {
      lo = hi;
    } else if (w > d) {
      K.push_back(hi);
      lo = hi;
    } else {
      const double next = move_up(xs, lo, d, clamped, tol, trial);
      if (!(next > lo)) break;
      lo = next;
      K.push_back(lo);
    }
    hi = lo + s;
  }
  return lo;
}

// Downward mirror of walk_up, from a down towards b; returns the last position.
static double walk_down(const arma::vec& xs, double a, double b, double s, int d,
                        std::vector<double>& K, bool clamped, double tol, bool trial) {
  double hi = a, lo = a - s;
  while (lo - b > tol) {
    if (!(lo < hi)) break;
    const long long w = interval_count(xs, lo, hi, tol);
    if (w == 0) {
      hi = lo;
    } else if (w > d) {
      K.push_back(lo);
      hi = lo;
    } else {
      const double next = move_down(xs, hi, d, clamped, tol, trial);
      if (!(next < hi)) break;
      hi = next;
      K.push_back(hi);
    }
    lo = hi - s;
  }
  return hi;
}

static arma::vec to_vec(const std::vector<double>& K) { return arma::vec(K); }

// Closing step of a walk whose last position is `last`, towards the end value
// `end` (above it for an upward walk, below it for a downward one): the end is
// appended when the interval between them holds more than d values; otherwise
// the last knot is moved onto the end, merging the short last interval into
// the one before. Nothing happens when the walk already reached the end. A
// last knot within rounding (tol) of the end is the end itself: it is moved
// onto it, so that the end, a data extreme the basis must cover, is the last
// knot exactly and no second knot stands a rounding error from it.
static void close_at_end(const arma::vec& xs, std::vector<double>& K, double last, double end,
                         int d, bool upward, double tol) {
  const double gap = upward ? end - last : last - end;
  if (!(gap > 0.0)) return;
  if (gap <= tol && !K.empty() && K.back() == last) {
    K.back() = end;
    return;
  }
  const long long w =
      upward ? interval_count(xs, last, end, tol) : interval_count(xs, end, last, tol);
  if (w > d) {
    K.push_back(end);
  } else {
    K.back() = end;
  }
}

arma::vec seqa1q_(arma::vec z, double tau, int n, int taufirst) {
  require_count("seqa1q_", "n", n, 1);
  arma::vec probs = arma::linspace(0.0, 1.0, static_cast<arma::uword>(n - 1));
  arma::vec q = quantile_(z, probs);
  return taufirst != 0 ? rbind_(tau, q) : rbind_(q, tau);
}

arma::vec seqa1mixed0_(arma::vec x, double lo, double hi, int n, int dmin) {
  return kvsplines::gridknots(x, lo, hi, n, dmin, 0.0);
}

arma::vec kvsplines::gridknots(const arma::vec& x, double lo, double hi, int n, int dmin,
                               double rounding) {
  require_count("seqa1mixed0_", "n", n, 0);
  arma::vec xs = arma::sort(x);
  std::vector<double> K{lo};
  const double s = grid_step(lo, hi, n);
  const double tol = reach_tolerance(lo, hi, s, n, rounding);
  const double last = walk_up(xs, lo, hi, s, dmin, K, true, tol);
  close_at_end(xs, K, last, hi, dmin, true, tol);
  return to_vec(K);
}

// Closing step of the near segment from its last position `pos`: one more
// step (up or down); an empty interval adds nothing, one holding more than d
// values ends at a knot, a sparse one is widened to data by a strict move.
// Returns the position where the far segment starts.
static double close_near(const arma::vec& xs, std::vector<double>& K, double pos, double s,
                         int d, bool upward, double tol, bool trial) {
  const double next = upward ? pos + s : pos - s;
  const long long w =
      upward ? interval_count(xs, pos, next, tol) : interval_count(xs, next, pos, tol);
  if (w == 0) return pos;
  const double knot = w > d ? next
                            : (upward ? move_up(xs, pos, d, false, tol, trial)
                                      : move_down(xs, pos, d, false, tol, trial));
  K.push_back(knot);
  return knot;
}

// The knots after the shared start of the far segment's walk; a walk that
// appended nothing has no such knots, and the removal of its start fails.
static arma::vec without_start(const std::vector<double>& K, bool trial) {
  if (trial && K.size() < 2)
    throw walk_failed{{kvsplines::walkfailure::bounds,
                       "Col::rows(): indices out of bounds or incorrectly used"}};
  const arma::vec far = to_vec(K);
  return far.rows(1, far.n_elem - 1);
}

// Two-segment knots of one side. The near segment starts at `start` (the
// threshold or the data extreme next to it) and walks to `nearend` with strict
// moves; the far segment walks on from there to the data extreme away from the
// threshold with clamped moves. With `trial`, a placement the walk cannot make
// raises walk_failed instead of the matrix library's failure.
static arma::vec two_segment_knots(const char* fn, const arma::vec& z, double start,
                                   double del, bool anchored_at_data, int mz, int mztau,
                                   int side, int dfar, int dnear, bool trial = false,
                                   double rounding = 0.0) {
  require_count(fn, "mz", mz, 0);
  require_count(fn, "mztau", mztau, 0);
  if (trial && z.is_empty())
    throw walk_failed{{kvsplines::walkfailure::logic, "max(): object has no elements"}};
  const double zmax = arma::max(z);
  const double zmin = arma::min(z);
  arma::vec xs = arma::sort(z);
  std::vector<double> K1, K2;

  if (side != 0) {
    if (anchored_at_data) start = zmin;
    const double nearend = zmin + del;
    K1.push_back(start);
    const double s = grid_step(start, nearend, mztau, trial);
    const double tol = reach_tolerance(start, nearend, s, mztau, rounding);
    const double lo =
        close_near(xs, K1, walk_up(xs, start, nearend, s, dnear, K1, false, tol, trial), s,
                   dnear, true, tol, trial);
    if (lo > zmax) {
      throw std::invalid_argument(std::string(fn) +
                                  ": the near segment of the knots ends above the largest data "
                                  "value, so no knots are left for the far segment");
    }
    K2.push_back(lo);
    const double s2 = grid_step(lo, zmax, mz, trial);
    const double tol2 = reach_tolerance(lo, zmax, s2, mz, rounding);
    const double last = walk_up(xs, lo, zmax, s2, dfar, K2, true, tol2, trial);
    close_at_end(xs, K2, last, zmax, dfar, true, tol2);
    return arma::join_cols(to_vec(K1), without_start(K2, trial));
  }

  if (anchored_at_data) start = zmax;
  const double nearend = zmax - del;
  K1.push_back(start);
  const double s = grid_step(nearend, start, mztau, trial);
  const double tol = reach_tolerance(nearend, start, s, mztau, rounding);
  const double hi =
      close_near(xs, K1, walk_down(xs, start, nearend, s, dnear, K1, false, tol, trial), s,
                 dnear, false, tol, trial);
  if (hi < zmin) {
    throw std::invalid_argument(std::string(fn) +
                                ": the near segment of the knots ends below the smallest data "
                                "value, so no knots are left for the far segment");
  }
  K2.push_back(hi);
  const double s2 = grid_step(zmin, hi, mz, trial);
  const double tol2 = reach_tolerance(zmin, hi, s2, mz, rounding);
  const double last = walk_down(xs, hi, zmin, s2, dfar, K2, true, tol2, trial);
  close_at_end(xs, K2, last, zmin, dfar, false, tol2);
  return arma::flipud(arma::join_cols(to_vec(K1), without_start(K2, trial)));
}

arma::vec seqa1mixed_(arma::vec z, double tau, double del, int mz, int mztau, int side, int dfar,
                      int dnear) {
  return two_segment_knots("seqa1mixed_", z, tau, del, false, mz, mztau, side, dfar, dnear);
}

arma::vec seqa1mixed_(arma::vec z, double del, int mz, int mztau, int side, int dfar, int dnear) {
  return two_segment_knots("seqa1mixed_", z, 0.0, del, true, mz, mztau, side, dfar, dnear);
}

namespace kvsplines {

void walkfailure::raise() const {
  switch (kind) {
    case bounds:
      arma::arma_stop_bounds_error(message);
      break;
    case logic:
      arma::arma_stop_logic_error(message);
      break;
    case argument:
      throw std::invalid_argument(message);
  }
  throw std::logic_error("a walk that did not fail was raised as a failure");
}

bool trytwosegmentknots(const arma::vec& z, double tau, double del, int mz, int mztau, int side,
                        int dfar, int dnear, arma::vec& knots, walkfailure* failure,
                        double rounding) {
  try {
    knots = two_segment_knots("seqa1mixed_", z, tau, del, false, mz, mztau, side, dfar, dnear,
                              true, rounding);
    return true;
  } catch (const walk_failed& e) {
    if (failure) *failure = e.failure;
  } catch (const std::invalid_argument& e) {
    if (failure) *failure = {walkfailure::argument, e.what()};
  }
  knots.reset();
  return false;
}

}  // namespace kvsplines

// Grid of n points from a to b, after refusing a negative size.
static arma::vec grid(double a, double b, long long n, const char* name, int value) {
  require_count("seqa1_", name, value, 0);
  return arma::linspace(a, b, static_cast<arma::uword>(n));
}

static arma::vec minus_first(const arma::vec& g) { return g.rows(1, g.n_elem - 1); }
static arma::vec minus_last(const arma::vec& g) { return g.rows(0, g.n_elem - 2); }

arma::vec seqa1_(double zlo, double zhi, double tau, double del, int mz, int mztau, int side,
                 int withtau) {
  const bool with = (withtau == 1), right = (side != 0), near = (del != 0.0);
  if (right) {
    if (!near) {
      arma::vec g = grid(zlo, zhi, mz, "mz", mz);
      return with ? rbind_(tau, minus_first(g)) : g;
    }
    arma::vec a = grid(zlo, zlo + del, mztau, "mztau", mztau);
    arma::vec b = minus_first(grid(zlo + del, zhi, mz + 1LL, "mz", mz));
    if (with) return rbind_(tau, arma::join_cols(minus_first(a), b));
    return arma::join_cols(a, b);
  }
  if (!near) {
    arma::vec g = grid(zlo, zhi, mz, "mz", mz);
    return with ? rbind_(minus_last(g), tau) : g;
  }
  arma::vec a = minus_last(grid(zlo, zhi - del, mz + 1LL, "mz", mz));
  arma::vec b = grid(zhi - del, zhi, mztau, "mztau", mztau);
  if (with) return rbind_(arma::join_cols(a, minus_last(b)), tau);
  return arma::join_cols(a, b);
}
