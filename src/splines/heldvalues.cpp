#include "kolvantex_config.h"

#include "splines/heldvalues.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>
#include <numeric>
#include <utility>

namespace kvsplines {

namespace {

// Index of x among the ascending values v: the value equal to it, or the
// nearer neighbour for a value that is not among them.
arma::uword indexof(const arma::vec& v, double x) {
  const auto it = std::lower_bound(v.begin(), v.end(), x);
  if (it == v.end()) return v.n_elem - 1;
  const arma::uword i = static_cast<arma::uword>(it - v.begin());
  if (*it == x || i == 0) return i;
  return (x - v(i - 1) <= *it - x) ? i - 1 : i;
}

// The groups present among some units, in ascending order of their values,
// with the smallest and largest value of each among the units and whether
// they hold several distinct values there.
struct present {
  std::vector<arma::uword> id;
  std::vector<double> lo, hi;
  std::vector<char> several;
};

present presentgroups(const arma::vec& z, const arma::uvec& g) {
  present p;
  const arma::uvec order = arma::stable_sort_index(g);
  for (arma::uword k = 0; k < order.n_elem; ++k) {
    const arma::uword i = order(k);
    if (p.id.empty() || p.id.back() != g(i)) {
      p.id.push_back(g(i));
      p.lo.push_back(z(i));
      p.hi.push_back(z(i));
      p.several.push_back(0);
      continue;
    }
    if (z(i) != p.lo.back() || z(i) != p.hi.back()) p.several.back() = 1;
    p.lo.back() = std::min(p.lo.back(), z(i));
    p.hi.back() = std::max(p.hi.back(), z(i));
  }
  return p;
}

// The groups of a grouping (ascending, from lo[j] to hi[j], held[j] units
// each) whose units identify nothing (idle), those of them off the grid of
// the others (stray), and those that few units hold beside groups that many
// hold (few).
//  - idle: a run of neighbouring groups whose units, kBand times over, are
//    at most those of the group on either side of it (of the one inside the
//    range, for a run at an end of it): the records that a merge or data
//    entry left between whole numbers or past the outermost one, or a thin
//    value on the grid of the others.
//  - few: every idle group, and each group that kBand times fewer units hold
//    than some group on each side of it.
// The idle run of a group is found by growing the run from the group over
// each neighbour too light to bound it (a lighter neighbour cannot bound the
// larger run either), until its neighbours bound it, it spans the range, or
// no group of the pool could bound it.
void fewgroups(const std::vector<double>& held, const std::vector<double>& lo,
               const std::vector<double>& hi, std::vector<char>& idle, std::vector<char>& few,
               std::vector<char>& stray) {
  const std::size_t G = held.size();
  idle.assign(G, 0);
  const double most = *std::max_element(held.begin(), held.end());
  for (std::size_t j = 0; j < G; ++j) {
    std::size_t a = j, b = j;
    double units = held[j];
    while (!idle[j] && kBand * units <= most && (a > 0 || b + 1 < G)) {
      const bool below = a == 0 || kBand * units <= held[a - 1];
      const bool above = b + 1 == G || kBand * units <= held[b + 1];
      if (below && above)
        std::fill(idle.begin() + static_cast<std::ptrdiff_t>(a),
                  idle.begin() + static_cast<std::ptrdiff_t>(b) + 1, 1);
      if (!below) units += held[--a];
      if (!above) units += held[++b];
    }
  }
  few = idle;
  double below = 0.0;
  std::vector<double> above(G, 0.0);
  for (std::size_t j = G - 1; j-- > 0;) above[j] = std::max(above[j + 1], held[j + 1]);
  for (std::size_t j = 0; j < G; ++j) {
    if (kBand * held[j] <= std::min(below, above[j])) few[j] = 1;
    below = std::max(below, held[j]);
  }

  // Strays: the idle groups off the grid of the others. Each gap next to an
  // idle group on that grid is, to a rounding, the step of the grid on that
  // side, between the two nearest groups beyond it that are not few-held (or
  // on the other side, where that side has fewer than two).
  const auto gap = [&](std::size_t a, std::size_t b) { return lo[b] - hi[a]; };  // a < b
  const auto onestep = [](double g, double step) {
    return std::fabs(g - step) <= kRounding * step;
  };
  std::vector<std::size_t> shared;  // the groups that are not few-held, ascending
  for (std::size_t j = 0; j < G; ++j)
    if (!few[j]) shared.push_back(j);
  stray = idle;
  for (std::size_t j = 0; j < G; ++j) {
    if (!idle[j]) continue;
    // shared[k] is the first of them above j; steps of 0 are none
    const std::size_t k = static_cast<std::size_t>(
        std::upper_bound(shared.begin(), shared.end(), j) - shared.begin());
    double down = k >= 2 ? gap(shared[k - 2], shared[k - 1]) : 0.0;
    double up = k + 1 < shared.size() ? gap(shared[k], shared[k + 1]) : 0.0;
    if (down == 0.0) down = up;
    if (up == 0.0) up = down;
    if (down > 0.0 && (j == 0 || onestep(gap(j - 1, j), down)) &&
        (j + 1 == G || onestep(gap(j, j + 1), up)))
      stray[j] = 0;
  }
}

}  // namespace

arma::uvec valuescale::groups(const arma::vec& z) const {
  arma::uvec g(z.n_elem);
  for (arma::uword k = 0; k < z.n_elem; ++k) {
    const arma::uword i = v_.is_empty() ? 0 : indexof(v_, z(k));
    g(k) = group_.is_empty() ? i : group_(i);
  }
  return g;
}

arma::vec valuescale::values(const arma::vec& z, double tau, bool right) const {
  // Far records (a spline of them alone: the others are placed without them)
  // hold their own values.
  if (asis() || z.is_empty() || z.min() < bodylo_ || z.max() > bodyhi_) return z;
  const arma::uvec g = groups(z);
  const present p = presentgroups(z, g);
  const std::size_t G = p.id.size();

  // Merged groups take their smallest value, the last its largest, so that
  // knots over them reach every unit of the side (its one group, where it has
  // one, the extreme away from tau); the group next to tau takes tau where it
  // stays a near tie with it.
  std::vector<double> rep(p.lo);
  if (merges_ && G == 1) {
    rep[0] = right ? p.hi[0] : p.lo[0];
  } else if (merges_) {
    rep[G - 1] = p.hi[G - 1];
    if (right && p.several[0] && p.hi[0] - tau <= kNearTie * near_[p.id[0]]) rep[0] = tau;
    if (!right && p.several[G - 1] && tau - p.lo[G - 1] <= kNearTie * near_[p.id[G - 1]])
      rep[G - 1] = tau;
  }
  arma::vec held(z.n_elem);
  for (arma::uword k = 0; k < z.n_elem; ++k)
    held(k) = merges_ ? rep[std::lower_bound(p.id.begin(), p.id.end(), g(k)) - p.id.begin()]
                      : z(k);
  if (!absorbs_) return held;

  // The held values of the shared groups among these units; units of the
  // others take the nearest of them (the smaller of two equally near), those
  // beyond the one farthest from tau that one; the farthest takes the
  // extreme, as the last merged group takes its largest value.
  std::vector<double> sv;
  for (std::size_t j = 0; j < G; ++j)
    if (!few_[p.id[j]]) sv.push_back(merges_ ? rep[j] : p.lo[j]);
  std::sort(sv.begin(), sv.end());
  sv.erase(std::unique(sv.begin(), sv.end()), sv.end());
  if (sv.size() < 2) return held;
  const double extreme = right ? z.max() : z.min();
  const double farthest = right ? sv.back() : sv.front();
  arma::vec out(z.n_elem);
  for (arma::uword k = 0; k < z.n_elem; ++k) {
    const double x = held(k);
    double nearest = x;
    if (few_[g(k)]) {
      if (right ? x >= farthest : x <= farthest) {
        nearest = farthest;
      } else {
        const auto above = std::lower_bound(sv.begin(), sv.end(), x);
        if (above == sv.end()) {
          nearest = sv.back();
        } else if (above == sv.begin()) {
          nearest = sv.front();
        } else {
          const double hi = *above, lo = *(above - 1);
          nearest = (x - lo <= hi - x) ? lo : hi;
        }
      }
    }
    out(k) = nearest == farthest ? extreme : nearest;
  }
  return out;
}

// The positions of the units of z outside the groups that `out` marks, in
// their order.
arma::uvec valuescale::outside(const arma::vec& z, const std::vector<char>& out) const {
  if (z.is_empty()) return arma::uvec();
  arma::uvec keep(z.n_elem);
  if (std::find(out.begin(), out.end(), 1) == out.end()) {
    std::iota(keep.begin(), keep.end(), arma::uword{0});
    return keep;
  }
  const arma::uvec g = groups(z);
  arma::uword n = 0;
  for (arma::uword k = 0; k < z.n_elem; ++k)
    if (!out[g(k)]) keep(n++) = k;
  // no head of nothing: an empty view binds its reference through a null pointer
  return n == 0 ? arma::uvec() : arma::uvec(keep.head(n));
}

arma::vec valuescale::identifying(const arma::vec& z) const {
  if (std::find(idle_.begin(), idle_.end(), 1) == idle_.end()) return z;
  return z.elem(outside(z, idle_));
}

arma::vec valuescale::carrying(const arma::vec& z, const arma::vec& at) const {
  if (std::find(stray_.begin(), stray_.end(), 1) == stray_.end()) return at;
  return at.elem(outside(z, stray_));
}

bool valuescale::tie(arma::uword g, bool sets) const {
  return rounds_ ||
         (blur_[g] && (!values_[g] || (sets && values_[g] == 2)) &&
          hi_[g] - lo_[g] <= kNearTie * near_[g]);
}

bool valuescale::neartie(const arma::vec& z) const {
  if (!merges_ || z.is_empty()) return false;
  const arma::uvec g = groups(z);
  return std::all_of(g.begin(), g.end(), [&](arma::uword j) { return tie(j); });
}

bool valuescale::closeties(const arma::vec& z) const {
  if (!merges_ || z.is_empty()) return false;
  const arma::uvec g = groups(z);
  return std::all_of(g.begin(), g.end(), [&](arma::uword j) { return tie(j, true); });
}

double valuescale::standsfortau(double tau) const {
  const auto above = std::lower_bound(v_.begin(), v_.end(), tau);
  if (above == v_.begin()) return tau;
  // Values within noise below tau, which arithmetic on tau's value leaves.
  double from = noisetau_;
  if (!merges_ || above == v_.end()) return from;
  // A rounding, or a near tie, holding values below tau and at or above it.
  const arma::uword i = static_cast<arma::uword>(above - v_.begin());
  const arma::uword g = group_(i);
  if (group_(i - 1) == g && tie(g)) from = std::min(from, lo_[g]);
  return from;
}

namespace {

// Arithmetic's noise on values of magnitude `scale`: kNoise ulps of it.
double noiseof(double scale) { return kNoise * std::numeric_limits<double>::epsilon() * scale; }

// Whether values lo to hi are one value up to arithmetic's noise: on their
// magnitude or on `about`, that of the values about them (values centred at
// tau carry the noise of the records they were, whose magnitude was no
// smaller than that of the values about them).
bool withinnoise(double lo, double hi, double about) {
  return hi - lo <= noiseof(std::max({std::fabs(lo), std::fabs(hi), about}));
}

// The largest magnitude of the values about values l to r (distinct,
// ascending): those they reach over gaps at most `reach` wide, kFar times
// the narrower gap that bounds them (a record of tau centred at 0 carries
// the noise of the values beyond one that lies close beside it; a typo lies
// beyond a wider gap).
double magnitudeabout(const std::vector<double>& values, std::size_t l, std::size_t r,
                      double reach) {
  while (l > 0 && values[l] - values[l - 1] <= reach) --l;
  while (r + 1 < values.size() && values[r + 1] - values[r] <= reach) ++r;
  return std::max(std::fabs(values[l]), std::fabs(values[r]));
}

// The run of distinct values (ascending) about values a to b that is one
// value up to arithmetic's noise: the coarsest of the runs of the tree of
// gaps that hold a to b that lies within kNoise ulps of the largest
// magnitude of the values about it, its gaps no finer than a quarter of an
// ulp of that magnitude (the records of one value through arithmetic,
// centred at tau or not; a run finer than it may not be, its values about it
// being its own); {D, D} where none is (magnitudeabout: a body of values
// beside a typo may reach the typo's magnitude, but its gaps are then far
// finer than its ulps, or it lies farther from it than its noise).
std::pair<std::size_t, std::size_t> noiseabout(const std::vector<double>& values, std::size_t a,
                                               std::size_t b) {
  const std::size_t D = values.size();
  std::pair<std::size_t, std::size_t> run{D, D};
  double inner = 0.0, finest = std::numeric_limits<double>::infinity();  // its widest, finest gap
  for (std::size_t k = a; k < b; ++k) {
    inner = std::max(inner, values[k + 1] - values[k]);
    finest = std::min(finest, values[k + 1] - values[k]);
  }
  // (no run wider than noise of the largest magnitude of the values is one)
  const double most = noiseof(std::max(std::fabs(values.front()), std::fabs(values.back())));
  for (std::size_t l = a, r = b;;) {
    for (; l > 0 && values[l] - values[l - 1] <= inner; --l)
      finest = std::min(finest, values[l] - values[l - 1]);
    for (; r + 1 < D && values[r + 1] - values[r] <= inner; ++r)
      finest = std::min(finest, values[r + 1] - values[r]);
    if ((l == 0 && r + 1 == D) || values[r] - values[l] > most) return run;
    inner = std::min(l > 0 ? values[l] - values[l - 1] : values[r + 1] - values[r],
                     r + 1 < D ? values[r + 1] - values[r] : values[l] - values[l - 1]);
    const double magnitude = magnitudeabout(values, l, r, kFar * inner);
    if (values[r] - values[l] <= noiseof(magnitude) &&
        std::numeric_limits<double>::epsilon() * magnitude <= 4.0 * finest)
      run = {l, r};
  }
}

// The body of a pool's distinct values (ascending, `units` holding each), as
// the indices of its first and last value.
//  - It starts from the values next to tau: the last below it and the first
//    above it (tau's own between them), the two nearest where every value
//    lies on one side; where these are one value up to arithmetic's noise
//    (a heap of tau's records through a unit round trip), that value and
//    the values beside it.
//  - It grows over each next value whose gap to it is at most kFar times as
//    wide as the body so far. A wider body only lets more gaps in.
//  - Where every gap beside it is wider, it takes the next value on a side
//    that is a grid of which it is one value: that value (its records within
//    a rounding of the gap of each other) is blurred alike with the body, at
//    least a kBand-squared-th as wide, and the gap beyond that value, or the
//    gap on the other side of the body, is the same step to a rounding
//    (whole numbers jittered by a thousandth or a millionth of their
//    spacing, tau among the records of one of them; not typos or codes held
//    exactly a like step apart). It takes the next value on each side that
//    holds a gap beyond that value where these sides hold more units than
//    the body (tau between a close pair of records of a continuous sample).
// What lies beyond a wider gap otherwise is far: a fill value, typos, codes,
// a cluster of records, or the rest of a sample whose threshold lies in a
// block of values far from it, which is the body.
std::pair<std::size_t, std::size_t> bodyof(const std::vector<double>& values,
                                           const std::vector<double>& units, double tau) {
  const long D = static_cast<long>(values.size());
  if (D < 2) return {0, 0};
  std::vector<double> upto(static_cast<std::size_t>(D) + 1, 0.0);  // the units before each value
  std::partial_sum(units.begin(), units.end(), upto.begin() + 1);
  const long first = std::lower_bound(values.begin(), values.end(), tau) - values.begin();
  const long past = std::upper_bound(values.begin(), values.end(), tau) - values.begin();
  long a = std::min(std::max(first - 1, 0L), D - 2), b = std::max(std::min(past, D - 1), 1L);
  const std::pair<std::size_t, std::size_t> heap = noiseabout(values, a, b);
  if (heap.first < values.size()) {
    a = std::max(static_cast<long>(heap.first) - 1, 0L);
    b = std::min(static_cast<long>(heap.second) + 1, D - 1);
  }
  // values[i], NaN beyond the ends (no gap there, which no comparison takes)
  auto at = [&](long i) {
    return i >= 0 && i < D ? values[i] : std::numeric_limits<double>::quiet_NaN();
  };
  auto alike = [](double x, double g) { return std::fabs(x - g) <= kRounding * g; };
  for (;;) {
    for (bool grew = true; grew;) {
      grew = false;
      for (; a > 0 && values[a] - values[a - 1] <= kFar * (values[b] - values[a]); grew = true) --a;
      for (; b + 1 < D && values[b + 1] - values[b] <= kFar * (values[b] - values[a]); grew = true)
        ++b;
    }
    // Beyond each side (0 below the body, 1 above it): the gap to the nearest
    // value, its width and the gap beyond it.
    double gap[2], width[2], next[2];
    for (const long k : {0, 1}) {
      const long step = 2 * k - 1, end = k ? b : a;
      long last = end + step;  // the last record of the nearest value
      gap[k] = std::fabs(at(last) - values[end]);
      while (std::fabs(at(last + step) - at(last)) <= kRounding * gap[k]) last += step;
      width[k] = std::fabs(at(last) - at(end + step));
      next[k] = std::fabs(at(last + step) - at(last));
    }
    // a value blurred alike with the body: at least a kBand-squared-th as wide
    const double body = values[b] - values[a];
    const bool blur[2] = {kBand * kBand * width[0] >= body, kBand * kBand * width[1] >= body};
    const double spread =
        (next[0] > 0.0 ? upto[a] : 0.0) + (next[1] > 0.0 ? upto[D] - upto[b + 1] : 0.0);
    bool takes[2];
    for (const long k : {0, 1})
      takes[k] = (blur[k] && (alike(next[k], gap[k]) || alike(gap[1 - k], gap[k]))) ||
                 (next[k] > 0.0 && spread > upto[b + 1] - upto[a]);
    if (!takes[0] && !takes[1]) return {static_cast<std::size_t>(a), static_cast<std::size_t>(b)};
    a -= takes[0];
    b += takes[1];
  }
}

// For each gap of a sequence, the nearest wider gap on its left and on its
// right (-1 where there is none): the gaps that bound the run of values
// about it whose inner gaps are at most as wide (monotone stacks).
std::vector<std::pair<std::size_t, std::size_t>> boundinggaps(const std::vector<double>& gap) {
  const std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::pair<std::size_t, std::size_t>> bounds(gap.size(), {none, none});
  std::vector<std::size_t> stack;
  for (std::size_t j = 0; j < gap.size(); ++j) {
    while (!stack.empty() && gap[stack.back()] <= gap[j]) stack.pop_back();
    if (!stack.empty()) bounds[j].first = stack.back();
    stack.push_back(j);
  }
  stack.clear();
  for (std::size_t j = gap.size(); j-- > 0;) {
    while (!stack.empty() && gap[stack.back()] <= gap[j]) stack.pop_back();
    if (!stack.empty()) bounds[j].second = stack.back();
    stack.push_back(j);
  }
  return bounds;
}

// The runs of a body's distinct values (ascending, two or more) that lie
// within noise of each other (withinnoise, on kFar times the narrower gap
// that bounds them or on the values about them, magnitudeabout), as the
// index of the run of each value: a run is a node of the tree of gaps
// (every inner gap narrower than the two that bound it), and the coarsest
// run within noise takes its values.
std::vector<arma::uword> noiseruns(const std::vector<double>& values) {
  const std::size_t D = values.size();
  // gap[k]: between values k - 1 and k, infinite past the ends
  std::vector<double> gap(D + 1, std::numeric_limits<double>::infinity());
  std::adjacent_difference(values.begin(), values.end(), gap.begin());
  gap[0] = gap[D];
  const std::vector<std::pair<std::size_t, std::size_t>> bounds = boundinggaps(gap);
  // (the whole body, which no gap bounds, is spaced by its extent)
  const double extent = values.back() - values.front();
  const double body = std::max(std::fabs(values.front()), std::fabs(values.back()));
  // the runs within noise: gap k lies inside one where inside[1..k] sums above 0
  std::vector<long> inside(D + 1, 0);
  for (std::size_t k = 1; k < D; ++k) {
    const auto [l, r] = bounds[k];
    const double reach = kFar * std::min({gap[l], gap[r], extent});
    bool one = withinnoise(values[l], values[r - 1], reach);
    // The values about it (magnitudeabout's), where they may tell: the node
    // of the tree of gaps above it whose bounding gaps are the first wider
    // than the reach, found up the tree (a scan from each of the many runs
    // of noise of a large centred sample would be quadratic).
    for (std::size_t p = k; !one && values[r - 1] - values[l] <= noiseof(body);) {
      const auto [a, b] = bounds[p];
      const std::size_t q = gap[a] <= gap[b] ? a : b;
      if (gap[q] <= reach) {
        p = q;
        continue;
      }
      one = withinnoise(values[l], values[r - 1],
                        std::max(std::fabs(values[a]), std::fabs(values[b - 1])));
      break;
    }
    if (one) {
      ++inside[l + 1];
      --inside[r];
    }
  }
  std::vector<arma::uword> run(D, 0);
  long open = 0;
  for (std::size_t k = 1; k < D; ++k) {
    open += inside[k];
    run[k] = run[k - 1] + (open == 0);
  }
  return run;
}

// A run of the pool's distinct values (indices first to last) that lie
// within arithmetic's noise of each other: one value whatever lies beside it.
struct item {
  arma::uword first = 0, last = 0;
  double lo = 0.0, hi = 0.0;
  double held = 0.0;  // units
};

// The factor by which a neighbour's blur may be narrower than a run and
// still tell that the run is a rounding: a conversion leaves some values a
// few hundredths of their spacing off and others a ten-thousandth (pounds at
// one decimal), while a code that carries the jitter of a body of values
// beside it is thousands of times narrower than the body.
constexpr double kFarNarrower = kBand * kBand * kBand * kBand;

// Whether a part (a value, or a rounding) of a group holding `held` units
// is one that units share: kShared units and a kBand-squared-th of them.
bool sharedpart(double part, double held) { return part >= kShared && kBand * kBand * part >= held; }

// Whether a part of a group holding `held` units is a value that many units
// hold: kBand times kShared of them (as a value that tells of a blur beside
// it) and a kBand-squared-th of the group's.
bool manypart(double part, double held) { return part >= kBand * kShared && sharedpart(part, held); }

// Whether a group is a set of values that many units hold: two or more parts
// that many hold (manypart), holding half of its units. Two values a tenth of
// the spacing apart that dozens of units hold, or a body of values, are such
// a set; a jitter recorded to a few decimals, a few records at each value,
// is not.
// `n` such parts holding `many` units.
bool manyvalues(std::size_t n, double many, double held) { return n >= 2 && 2.0 * many >= held; }
bool manyvalues(const std::vector<double>& parts, double held) {
  double many = 0.0;
  std::size_t n = 0;
  for (const double h : parts)
    if (manypart(h, held)) {
      ++n;
      many += h;
    }
  return manyvalues(n, many, held);
}

// What a group's parts (the units held by each of its values, or roundings)
// show of it: values that units share (a grid, as roundings or codes leave
// them: two or more shared parts holding half of its units), a continuous
// blur (kBand times kShared values held by one unit each, holding half of
// its units), or too little to tell.
enum class blurkind { grid, continuous, unknown };
blurkind kindof(const std::vector<double>& parts, double held) {
  double shared = 0.0, single = 0.0;
  int nshared = 0, nsingle = 0;
  for (const double h : parts) {
    if (sharedpart(h, held)) {
      ++nshared;
      shared += h;
    } else if (h == 1.0) {
      ++nsingle;
      single += h;
    }
  }
  if (nshared >= 2 && 2.0 * shared >= held) return blurkind::grid;
  if (nsingle >= kBand * kShared && 2.0 * single >= held) return blurkind::continuous;
  return blurkind::unknown;
}
bool otherkind(blurkind a, blurkind b) {
  return (a == blurkind::grid && b == blurkind::continuous) ||
         (a == blurkind::continuous && b == blurkind::grid);
}

// Neighbouring items taken as one group, for the reading of the values
// beside a candidate: its range, units and kind.
struct neighbour {
  double lo, hi, held;
  bool several;  // holds values that are not one value up to noise
  blurkind kind;
  std::size_t end = 0;  // its item farthest from the run
};

// The values up to rounding of the distinct values of a pool (ascending,
// `units` holding each), read from the values next to each and on the
// sample's own scale: the group of each value, the merged groups' widest
// inner gap, the narrowest gap that bounds them and the rounding of the
// reading (kRounding of that gap; 0 where nothing merges).
//  - Noise: values of one run of `noiserun` (noiseruns) are one value.
//  - A candidate is a run of values (a node of the tree of gaps: every inner
//    gap narrower than the two that bound it) at most kRounding of its
//    narrower bounding gap wide. Candidates nest or lie apart.
//  - The groups beside a candidate are read at its scale (values within
//    kBand squared times its width of each other taken as one), within
//    kBand times its narrower bounding gap. A single record is thin. Each
//    other group is measured against its nearer gap to a group that is not
//    thin.
//  - A candidate is a rounding of one value where the groups beside it tell
//    of the same blur: on one side more of them are blurred alike (several
//    values within kRounding of their own nearer gap, and not of another
//    kind: values that units share beside a continuous blur) than are not
//    (values held exactly, a blur kFarNarrower times narrower than the
//    candidate, or another kind, clusters of values far apart within one
//    group among them), they hold more units than the thin records about it
//    (one by one around a close pair of a continuous sample), and none is
//    the same blur as a near tie wider than a rounding (at most kBand times
//    as wide, held by a fifth of its units, with no thin records right
//    beside it): a rounding blurs a run of values alike, and a jitter a
//    little wider is read as a tie, not in patches. One side suffices: a
//    jitter on one side of tau leaves values held exactly on the other. One
//    group does not: two groups or more tell of a rounding, never one
//    beside it (two jittered values, a body beside a small cluster of
//    records a hundred times its width away, ages beside a far block). A
//    candidate that holds two or more values (or roundings) that many units
//    hold is a set of values unless the groups of both sides tell of it and
//    three or more lie that close: a body of values beside one or two far
//    codes is as narrow beside their gap as a rounding, but shows no grid
//    it rounds to.
//  - A run that many units hold reaches past a stray record or two beside
//    it, and a continuous stretch (records one by one, spread evenly)
//    touching it does not bound it: it reaches as far as its other side
//    tells.
//  - A candidate on the grid of the roundings about it (within kBand squared
//    times its nearer gap), which hold most of the units there, no wider
//    than they are, is a rounding too (two jittered records in a sparse tail
//    of whole numbers). Roundings far from a value tell nothing of it.
//  - The reading takes the coarsest rounding of each run, and exists where a
//    group it merges is held by kShared units (two noisy records of a
//    continuous sample are left as they are).
struct reading {
  std::vector<arma::uword> group;
  double gap = 0.0, between = 0.0, rounding = 0.0;
  bool merges = false;
};

reading readroundings(const std::vector<double>& values, const std::vector<double>& units,
                      const std::vector<arma::uword>& noiserun) {
  const std::size_t D = values.size();
  std::vector<item> items;
  for (arma::uword i = 0; i < D; ++i) {
    if (i > 0 && noiserun[i] == noiserun[i - 1]) {
      item& t = items.back();
      t.last = i;
      t.hi = values[i];
      t.held += units[i];
      continue;
    }
    items.push_back({i, i, values[i], values[i], units[i]});
  }
  const std::size_t M = items.size();
  std::vector<double> gap(M > 0 ? M - 1 : 0);
  for (std::size_t j = 0; j + 1 < M; ++j) gap[j] = items[j + 1].lo - items[j].hi;
  constexpr double inf = std::numeric_limits<double>::infinity();

  // Candidates: for each gap, the run of items about it whose gaps are at
  // most as wide, bounded by the nearest wider gaps.
  const std::size_t none = static_cast<std::size_t>(-1);
  const std::vector<std::pair<std::size_t, std::size_t>> bounds = boundinggaps(gap);
  struct node {
    std::size_t a, b;  // first and last item
    double nearer;     // its reach on its nearer side (infinite at an end of the pool)
  };
  // The units of the items before each.
  std::vector<double> upto(M + 1, 0.0);
  for (std::size_t i = 0; i < M; ++i) upto[i + 1] = upto[i] + items[i].held;
  // Whether the 2 kBand items beyond item `from` (step -1 or +1) are
  // records one by one, spread over kBand times `width` or more, none of
  // them as far from the next as `apart`: a continuous stretch, which tells
  // nothing of how far a run of values beside it reaches.
  auto inside = [&](long j) { return j >= 0 && j < static_cast<long>(M); };  // item j exists
  auto stretch = [&](std::size_t from, long step, double width, double apart) {
    long j = static_cast<long>(from);
    double last = items[from].lo;
    for (int k = 0; k < 2 * kBand; ++k) {
      j += step;
      if (!inside(j)) return false;
      const item& t = items[static_cast<std::size_t>(j)];
      if (t.held > 1.0 || (k > 0 && std::fabs(t.lo - last) >= apart)) return false;
      last = t.lo;
    }
    return std::fabs(last - items[static_cast<std::size_t>(static_cast<long>(from) + step)].lo) >=
           kBand * width;
  };
  std::vector<node> nodes;
  for (std::size_t j = 0; j < gap.size(); ++j) {
    const auto [l, r] = bounds[j];
    if (l == none && r == none) continue;
    const std::size_t a = l == none ? 0 : l + 1;
    const std::size_t b = r == none ? M - 1 : r;
    const double width = items[b].hi - items[a].lo;
    double below = a == 0 ? inf : gap[a - 1], above = b + 1 == M ? inf : gap[b];
    // A blur, kShared values or more that many units hold (kBand times
    // kShared: jittered whole numbers), whose next items on a side lie kBand
    // times its width or more away reaches past two of them, whatever they
    // hold, to the third (a stray record or two beside it). Where a
    // continuous stretch touches it, the stretch does not bound it either:
    // its reach on each side a stretch touches is the wider of its two.
    if (b - a + 1 >= kShared && upto[b + 1] - upto[a] >= kBand * kShared) {
      if (a > 0 && below >= kBand * width)
        below = items[a].lo - items[a - std::min<std::size_t>(kShared, a)].hi;
      if (b + 1 < M && above >= kBand * width)
        above = items[b + std::min<std::size_t>(kShared, M - 1 - b)].lo - items[b].hi;
      const bool lo = stretch(a, -1, width, above), hi = stretch(b, 1, width, below);
      const double wider = std::max(below, above);
      if (lo) below = wider;
      if (hi) above = wider;
    }
    const double nearer = std::min(below, above);
    if (width <= kRounding * nearer) nodes.push_back({a, b, nearer});
  }
  // Outer runs first; a run's inner candidates follow it.
  std::sort(nodes.begin(), nodes.end(), [](const node& x, const node& y) {
    return x.a != y.a ? x.a < y.a : x.b > y.b;
  });
  nodes.erase(std::unique(nodes.begin(), nodes.end(),
                          [](const node& x, const node& y) { return x.a == y.a && x.b == y.b; }),
              nodes.end());

  // The groups beside a run, outwards from item `from` in direction `step`:
  // items within `within` of each other taken as one, those that begin
  // within `reach` of `edge` and the first beyond it.
  std::vector<neighbour> beside;
  std::vector<double> parts;
  // A group whose records fall into two or more clusters that many units
  // hold, apart by more than `apart`, is values that units share (a grid),
  // however its records are blurred: codes 998 and 999 that carry a jitter
  // beside a continuous body of values.
  std::vector<double> clusters;
  // Outwards in direction step (-1 or +1): the end of a range away from a
  // run, and how far a range lies beyond x.
  auto outer = [](long step, const auto& t) { return step > 0 ? t.hi : t.lo; };
  auto beyond = [](long step, double x, const auto& t) { return step > 0 ? t.lo - x : x - t.hi; };
  auto collect = [&](long from, long step, double within, double edge, double reach,
                     double apart) {
    beside.clear();
    for (long j = from; inside(j);) {
      const item& t = items[static_cast<std::size_t>(j)];
      neighbour n{t.lo, t.hi, t.held, false, blurkind::unknown, static_cast<std::size_t>(j)};
      parts.assign(1, t.held);
      clusters.assign(1, t.held);
      for (j += step; inside(j); j += step) {
        const item& u = items[static_cast<std::size_t>(j)];
        const double gap = beyond(step, outer(step, n), u);
        if (gap > within) break;
        n.lo = std::min(n.lo, u.lo);
        n.hi = std::max(n.hi, u.hi);
        n.held += u.held;
        n.end = static_cast<std::size_t>(j);
        parts.push_back(u.held);
        if (gap > apart)
          clusters.push_back(u.held);
        else
          clusters.back() += u.held;
      }
      n.several = parts.size() > 1;
      n.kind = manyvalues(clusters, n.held) ? blurkind::grid : kindof(parts, n.held);
      const bool far = beyond(step, edge, n) > reach;
      beside.push_back(n);
      if (far) return;
    }
  };

  // Post-order over the nested candidates: a run's inner candidates are
  // decided before it, so that the finer reading inside it is known.
  const std::size_t K = nodes.size();
  std::vector<char> accepted(K, 0);
  std::vector<std::vector<std::size_t>> children(K);
  std::vector<std::size_t> stack;
  for (std::size_t k = 0; k < K; ++k) {
    while (!stack.empty() && nodes[stack.back()].b < nodes[k].a) stack.pop_back();
    if (!stack.empty()) children[stack.back()].push_back(k);
    stack.push_back(k);
  }
  // The finer reading inside node k: its accepted inner runs and the items
  // outside them, as units held each.
  std::function<void(std::size_t, std::vector<double>&)> finer;
  finer = [&](std::size_t k, std::vector<double>& out) {
    std::size_t at = nodes[k].a;
    for (const std::size_t c : children[k]) {
      for (; at < nodes[c].a; ++at) out.push_back(items[at].held);
      if (accepted[c]) {
        out.push_back(upto[nodes[c].b + 1] - upto[nodes[c].a]);
      } else {
        finer(c, out);
      }
      at = nodes[c].b + 1;
    }
    for (; at <= nodes[k].b; ++at) out.push_back(items[at].held);
  };
  std::vector<double> inner;
  for (std::size_t k = K; k-- > 0;) {
    const node& c = nodes[k];
    const double held = upto[c.b + 1] - upto[c.a];
    const double width = items[c.b].hi - items[c.a].lo;
    const double nearer = c.nearer;
    inner.clear();
    finer(k, inner);
    const blurkind kind = kindof(inner, held);
    const bool grid = manyvalues(inner, held);
    // A pair of values that many units hold, more than a fifth of a rounding
    // of the gaps that bound it apart (a jitter recorded to one decimal more
    // than the values leaves pairs closer).
    const bool pair = grid && inner.size() == 2 && kBand * width > kRounding * nearer;
    // Groups beside it are read at its own scale: items within kBand
    // squared times its width of each other are one group.
    const double within = std::min(kRounding * nearer, kBand * kBand * width);
    // A group too thin to tell of a blur: a single record. Two jittered
    // records tell of their jitter.
    auto thin = [&](const neighbour& n) { return n.held < 2.0; };
    // What the groups on each side tell (0 below the run, 1 above it).
    struct told {
      double vouch = 0, against = 0, vouching = 0, thins = 0;
    } sides[2];
    bool wider = false;
    // The groups on one side within reach, each measured against its
    // nearer gap to a group that is not thin (or to the run).
    auto tell = [&](long step, double reach) {
      auto& [vouch, against, vouching, thins] = sides[step > 0];
      const double edge = step > 0 ? items[c.b].hi : items[c.a].lo;
      const long from = static_cast<long>(step > 0 ? c.b : c.a) + step;
      if (!inside(from)) return;
      collect(from, step, within, edge, reach, width / kBand);
      // the magnitude of the run's values and of a group beside it
      auto magnitude = [&](const neighbour& n) {
        return std::max(std::fabs(std::min(n.lo, items[c.a].lo)),
                        std::fabs(std::max(n.hi, items[c.b].hi)));
      };
      double last = edge;  // the end of the last group that is not thin
      for (std::size_t i = 0; i < beside.size(); ++i) {
        const neighbour& n = beside[i];
        if (beyond(step, edge, n) > reach) break;
        if (thin(n)) {
          thins += n.held;
          continue;
        }
        double gap = beyond(step, last, n);
        for (std::size_t h = i + 1; h < beside.size(); ++h)
          if (!thin(beside[h])) {
            gap = std::min(gap, beyond(step, outer(step, n), beside[h]));
            break;
          }
        last = outer(step, n);
        // records that fewer than kShared units hold right beside it (a
        // stray or two), or the records of a continuous stretch beyond a
        // group that many units hold, may have joined it or cut its gap
        auto stray = [&](std::size_t h) { return beside[h].held < kShared; };
        const bool strays = (i > 0 && stray(i - 1)) || (i + 1 < beside.size() && stray(i + 1)) ||
            (n.held >= kBand * kShared && stretch(n.end, step, n.hi - n.lo, gap));
        const double w = n.hi - n.lo;
        if (!n.several || kFarNarrower * w < width ||
            (pair && std::fabs(w - width) <= noiseof(magnitude(n)))) {
          // a value held exactly, a blur far narrower than the run (a code
          // that carries the jitter of a body beside it), or, beside a pair
          // of values that many units hold, a pair spaced exactly alike: a
          // second grid (prices a cent below whole amounts), where a blur
          // spaces its values differently at each value
          against += 1;
        } else if (otherkind(n.kind, kind)) {
          against += 1;  // values that units share beside a continuous blur, or the reverse
        } else if (w <= kRounding * gap) {
          vouch += 1;  // the same rounding
          vouching += n.held;
        } else if (w <= kBand * width && w <= kNearTie * gap && !strays &&
                   kBand * n.held >= held) {
          // the same blur, a near tie wider than a rounding (not a few
          // records of a continuous stretch that happen to lie close)
          wider = true;
        } else {
          against += 1;
        }
      }
    };
    tell(1, kBand * nearer);
    tell(-1, kBand * nearer);
    const auto [vouch, against, vouching, thins] =
        told{sides[0].vouch + sides[1].vouch, sides[0].against + sides[1].against,
             sides[0].vouching + sides[1].vouching, sides[0].thins + sides[1].thins};
    // Two groups or more of one side may tell of it alone (a jitter on one
    // side of tau, values held exactly beyond it). A set of values that units
    // share needs three groups beside it (a body of values beside one or two
    // far codes is values). One window of days after a reform beside its
    // follow-up a year later, years held exactly before it, is values.
    auto oneside = [](const told& t) { return t.vouch >= 2 && t.vouch > t.against; };
    const bool tells = (vouch > against && vouch >= 2) || oneside(sides[0]) || oneside(sides[1]);
    if (wider || !tells || vouching <= thins) continue;
    if (grid && vouch + against < 3) continue;
    accepted[k] = 1;
  }

  // A run about which the roundings hold most of the units (within kBand
  // squared times its nearer gap) is a rounding too where it lies on their
  // grid (its gaps as wide as those next to them) and is no wider than the
  // widest of them, though few units beside it tell of it (two jittered
  // records in a sparse tail of whole numbers). A continuous sample has no
  // such roundings to tell, close pairs in a continuous tail lie off the
  // grid, and roundings far away tell nothing of the values next to tau.
  // (Widths are compared up to noise: 97.001 - 97 exceeds 1.001 - 1 by a few
  // ulps of 97.)
  std::vector<std::size_t> runs;  // the outermost accepted runs, ascending
  for (std::size_t k = 0, end = 0; k < K; ++k) {
    if (!accepted[k] || nodes[k].a < end) continue;
    end = nodes[k].b + 1;
    runs.push_back(k);
  }
  for (std::size_t k = 0; k < K; ++k) {
    if (accepted[k]) continue;
    const node& c = nodes[k];
    const double reach = kBand * kBand * c.nearer;
    const double width = items[c.b].hi - items[c.a].lo;
    const double lo = items[c.a].lo - reach, hi = items[c.b].hi + reach;
    // the items within reach: [ia, ib)
    const std::size_t ia = static_cast<std::size_t>(
        std::lower_bound(items.begin(), items.end(), lo,
                         [](const item& t, double x) { return t.hi < x; }) - items.begin());
    const std::size_t ib = static_cast<std::size_t>(
        std::upper_bound(items.begin(), items.end(), hi,
                         [](double x, const item& t) { return x < t.lo; }) - items.begin());
    const double total = upto[ib] - upto[ia] - (upto[c.b + 1] - upto[c.a]);
    double rounded = 0.0, widest = 0.0, narrowest = inf;
    // the magnitude of the run's values and of the roundings'
    double magnitude = std::max(std::fabs(items[c.a].lo), std::fabs(items[c.b].hi));
    auto r = std::lower_bound(runs.begin(), runs.end(), ia,
                              [&](std::size_t q, std::size_t i) { return nodes[q].b < i; });
    for (; r != runs.end() && nodes[*r].a < ib; ++r) {
      const node& n = nodes[*r];
      if (n.a >= c.a && n.b <= c.b) continue;  // inside the run itself
      rounded += upto[std::min(n.b + 1, ib)] - upto[std::max(n.a, ia)];
      widest = std::max(widest, items[n.b].hi - items[n.a].lo);
      magnitude = std::max({magnitude, std::fabs(items[n.a].lo), std::fabs(items[n.b].hi)});
      narrowest = std::min(narrowest, n.nearer);
    }
    // (with no rounding about it, narrowest is infinite)
    accepted[k] = 2.0 * rounded >= total &&
                  width <= widest + noiseof(magnitude) &&
                  c.nearer >= narrowest - widest;
  }

  // The groups: each item, the coarsest accepted run taking its items.
  reading r;
  r.group.assign(D, 0);
  std::vector<std::size_t> groupof(M);
  double merged = 0.0;  // the most units a merged group holds
  r.between = inf;
  std::size_t g = 0;
  for (std::size_t j = 0, k = 0; j < M;) {
    while (k < K && (nodes[k].a < j || !accepted[k])) ++k;
    std::size_t last = j;
    if (k < K && nodes[k].a == j) last = nodes[k].b;
    double held = 0.0;
    for (std::size_t i = j; i <= last; ++i) {
      groupof[i] = g;
      held += items[i].held;
    }
    if (items[last].last > items[j].first) {
      merged = std::max(merged, held);
      for (std::size_t i = items[j].first; i < items[last].last; ++i)
        r.gap = std::max(r.gap, values[i + 1] - values[i]);
      if (j > 0) r.between = std::min(r.between, gap[j - 1]);
      if (last + 1 < M) r.between = std::min(r.between, gap[last]);
    }
    ++g;
    j = last + 1;
  }
  if (merged < kShared) return reading{};
  for (std::size_t j = 0; j < M; ++j)
    for (std::size_t i = items[j].first; i <= items[j].last; ++i) r.group[i] = groupof[j];
  r.merges = true;
  if (!std::isfinite(r.between)) r.between = 0.0;
  r.rounding = kRounding * r.between;
  return r;
}

}  // namespace

std::vector<valuescale> ladder(const arma::vec& pool, double tau) {
  std::vector<valuescale> scales(1);
  scales[0].noisetau_ = tau;
  // (a pool whose range overflows has no gaps to read)
  if (pool.n_elem < 2 || !pool.is_finite() || !std::isfinite(pool.max() - pool.min()))
    return scales;
  const arma::vec sorted = arma::sort(pool);
  std::vector<double> values, units;
  for (const double x : sorted) {
    if (values.empty() || x != values.back()) {
      values.push_back(x);
      units.push_back(1.0);
    } else {
      units.back() += 1.0;
    }
  }
  // Far records are set apart here, once: the ladder reads the body alone.
  const std::pair<std::size_t, std::size_t> span = bodyof(values, units, tau);
  const auto cut = [&](std::vector<double>& x) {
    x.erase(x.begin() + static_cast<std::ptrdiff_t>(span.second) + 1, x.end());
    x.erase(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(span.first));
  };
  cut(values);
  cut(units);
  const arma::uword D = values.size();
  scales[0].bodylo_ = values.front();
  scales[0].bodyhi_ = values.back();
  scales[0].held_ = std::accumulate(units.begin(), units.end(), 0.0);
  scales[0].far_ = static_cast<double>(pool.n_elem) - scales[0].held_;
  if (D < 2) return scales;
  // The values within noise of each other, and the smallest that is tau up
  // to noise: the run of values within noise of each other that holds the
  // last value below tau, where it lies within noise of tau (the gap below
  // the run its spacing).
  const std::vector<arma::uword> noiserun = noiseruns(values);
  double noisetau = tau;
  std::size_t at =
      static_cast<std::size_t>(std::lower_bound(values.begin(), values.end(), tau) - values.begin());
  if (at > 0 && std::isfinite(tau)) {
    at = static_cast<std::size_t>(
        std::lower_bound(noiserun.begin(), noiserun.end(), noiserun[at - 1]) - noiserun.begin());
    const double spacing = at > 0 ? values[at] - values[at - 1] : 0.0;
    if (withinnoise(values[at], tau, kFar * spacing)) noisetau = values[at];
  }
  const arma::vec v(values);

  // The units that hold each group of a grouping, and its smallest and
  // largest value; each group's gap to its nearer neighbour.
  auto bounds = [&](valuescale& s, std::vector<double>& held) {
    const arma::uword G = s.group_(D - 1) + 1;
    held.assign(G, 0.0);
    s.lo_.assign(G, 0.0);
    s.hi_.assign(G, 0.0);
    for (arma::uword i = 0; i < D; ++i) {
      const arma::uword g = s.group_(i);
      if (held[g] == 0.0) s.lo_[g] = values[i];
      held[g] += units[i];
      s.hi_[g] = values[i];
    }
    if (!s.merges_) return;
    s.near_.assign(G, std::numeric_limits<double>::infinity());
    for (arma::uword g = 0; g < G; ++g) {
      if (g > 0) s.near_[g] = s.lo_[g] - s.hi_[g - 1];
      if (g + 1 < G) s.near_[g] = std::min(s.near_[g], s.lo_[g + 1] - s.hi_[g]);
    }
  };
  // Marks the idle, few-held and stray groups of a grouping; returns the
  // number of groups that units share (the others).
  auto markfew = [&](valuescale& s, const std::vector<double>& held) -> arma::uword {
    fewgroups(held, s.lo_, s.hi_, s.idle_, s.few_, s.stray_);
    return static_cast<arma::uword>(std::count(s.few_.begin(), s.few_.end(), 0));
  };
  // Per group, whether it is a set of values that many units hold
  // (manyvalues), never a tie whose records take tau's side.
  auto markvalues = [&](valuescale& s, const std::vector<double>& held) {
    const arma::uword G = held.size();
    std::vector<std::size_t> n(G, 0);
    std::vector<double> many(G, 0.0);
    for (arma::uword i = 0; i < D; ++i) {
      const arma::uword g = s.group_(i);
      if (!manypart(units[i], held[g])) continue;
      ++n[g];
      many[g] += units[i];
    }
    s.values_.assign(G, 0);
    for (arma::uword g = 0; g < G; ++g)
      s.values_[g] = manyvalues(n[g], many[g], held[g]) ? static_cast<char>(std::min<std::size_t>(n[g], 3)) : 0;
  };
  // Reads the groups of a merging rung against their own neighbours: whether
  // each is a blur of one value.
  //  - A group is a blur where it holds one value up to arithmetic's noise,
  //    or where its nearest neighbours that kShared units hold, within kBand
  //    times its nearer gap, are all blurred and it is at most kBand squared
  //    times as wide as the widest of them; wider than a rounding, it also
  //    needs three blurred groups in a row. A group is blurred where it
  //    holds more than one value up to noise. A jitter blurs a run of
  //    values, while a window of distinct records beside values held exactly
  //    or with a few strays (days or times after a reform beside months or
  //    years) is a set of values, and so is a body of values beside a far
  //    code, or codes, that the same jitter blurred. A far code or window is
  //    no neighbour of the values it lies far from.
  auto readties = [&](valuescale& s, const std::vector<double>& held) {
    const arma::uword G = held.size();
    // a group is blurred where its values are not one value up to noise
    std::vector<double> width(G);
    std::vector<char> blurred(G);
    auto noiseat = [&](double x) {
      return noiserun[std::lower_bound(values.begin(), values.end(), x) - values.begin()];
    };
    for (arma::uword g = 0; g < G; ++g) {
      width[g] = s.hi_[g] - s.lo_[g];
      blurred[g] = noiseat(s.lo_[g]) != noiseat(s.hi_[g]);
    }
    // The neighbour of group g on one side (step -1 or +1) that bears on its
    // blur: the nearest that kShared units hold, within kBand times g's
    // nearer gap; G where there is none. Thinner groups are passed over, and
    // so are those that fewer than kBand times kShared units hold at one
    // value: a handful of records at one value tells nothing of a blur.
    auto beside = [&](arma::uword g, long step, double reach) -> arma::uword {
      for (long h = static_cast<long>(g) + step; h >= 0 && h < static_cast<long>(G); h += step) {
        const arma::uword j = static_cast<arma::uword>(h);
        if (held[j] < (width[j] > 0.0 ? 1.0 : kBand) * kShared) continue;
        const double gap = step < 0 ? s.lo_[g] - s.hi_[j] : s.lo_[j] - s.hi_[g];
        return gap <= reach ? j : G;
      }
      return G;
    };
    s.blur_.assign(G, 1);
    for (arma::uword g = 0; g < G; ++g) {
      if (!blurred[g]) continue;
      // Blurred neighbours, all of them, one at least a kBand-squared-th as
      // wide as g (the range of a few jittered records varies that much);
      // and for a group wider than a rounding, three blurred groups in a row:
      // a jitter blurs a run of values, not one group beside another.
      const bool within = width[g] <= kRounding * s.near_[g];
      arma::uword count = 0;
      bool all = true, run = false;
      double widest = 0.0;
      for (const long step : {-1L, 1L}) {
        const arma::uword h = beside(g, step, kBand * s.near_[g]);
        if (h == G) continue;
        ++count;
        all = all && blurred[h];
        widest = std::max(widest, width[h]);
        const arma::uword far = beside(h, step, kBand * s.near_[h]);
        run = run || (far < G && blurred[far]);
      }
      s.blur_[g] = count > 0 && all && width[g] <= kBand * kBand * widest &&
                   (within || count == 2 || run);
    }
  };

  // The absorbing rung of a grouping, where some groups are few-held and at
  // least two others remain.
  auto absorbing = [&](const valuescale& s, arma::uword shared) {
    if (shared == s.few_.size() || shared < 2) return;
    scales.push_back(s);
    scales.back().absorbs_ = true;
  };

  // The first scale: the values up to rounding where some merge, else the
  // values as they are.
  const reading read = readroundings(values, units, noiserun);
  std::vector<double> held;
  valuescale& first = scales[0];
  first.v_ = v;
  if (read.merges) {
    first.group_ = arma::uvec(read.group);
    first.merges_ = first.rounds_ = true;
    first.gap_ = read.gap;
    first.between_ = read.between;
  } else {
    first.group_ = arma::regspace<arma::uvec>(0, D - 1);
  }
  bounds(first, held);
  if (read.merges) {
    markvalues(first, held);
    first.blur_.assign(held.size(), 1);  // each group is one value
  }
  // Marked before the copy that the absorbing rung takes of it; the ends of
  // its groups serve only ties, which values as they are have none of.
  const arma::uword shared = markfew(first, held);
  if (!first.merges_) {
    std::vector<double>().swap(first.lo_);
    std::vector<double>().swap(first.hi_);
  }
  absorbing(first, shared);

  // Merging rungs, over the gaps between the values up to rounding: every
  // gap up to gs(j) merged, where the next gap in size is kBand times wider,
  // and at least two groups that units share remain (a continuous bulk
  // beside a few far records is one value at such a scale, and no spline
  // rests on one value).
  const arma::vec gaps = arma::diff(v);
  const arma::uvec base = scales[0].group_;  // a copy: scales grows below
  std::vector<double> between;
  for (arma::uword i = 0; i + 1 < D; ++i)
    if (base(i + 1) != base(i)) between.push_back(gaps(i));
  std::sort(between.begin(), between.end());
  for (std::size_t j = 0; j + 1 < between.size(); ++j) {
    if (!(between[j] > 0.0) || between[j + 1] < kBand * between[j]) continue;
    valuescale r;
    r.v_ = v;
    r.group_.set_size(D);
    r.group_(0) = 0;
    for (arma::uword i = 1; i < D; ++i)
      r.group_(i) = r.group_(i - 1) + (base(i) != base(i - 1) && gaps(i - 1) > between[j] ? 1 : 0);
    r.merges_ = true;
    r.gap_ = between[j];
    r.between_ = between[j + 1];
    bounds(r, held);
    const arma::uword shared = markfew(r, held);
    if (shared < 2) continue;
    markvalues(r, held);
    readties(r, held);
    scales.push_back(std::move(r));
    absorbing(scales.back(), shared);
  }
  for (valuescale& s : scales) {
    s.rounding_ = read.rounding;
    s.noisetau_ = noisetau;
    s.bodylo_ = values.front();
    s.bodyhi_ = values.back();
    s.held_ = scales[0].held_;
    s.far_ = scales[0].far_;
  }
  return scales;
}

std::string valuecount(const arma::vec& z, const arma::vec& v, const valuescale& scale,
                       const std::string& plain) {
  const arma::uword k = arma::vec(arma::unique(v)).n_elem;
  if (k < arma::vec(arma::unique(z)).n_elem) {
    bool merged = false;
    if (scale.merges()) {
      const arma::uvec g = scale.groups(z);
      const arma::uvec order = arma::sort_index(z);
      for (arma::uword i = 1; i < order.n_elem && !merged; ++i)
        merged = g(order(i)) == g(order(i - 1)) && z(order(i)) != z(order(i - 1));
    }
    const bool one = k == 1;
    const char* what = !merged            ? (one ? " shared value" : " shared values")
                       : scale.closeties(z) ? (one ? " cluster of nearly equal values"
                                                 : " clusters of nearly equal values")
                                          : (one ? " group of neighbouring values"
                                                 : " groups of neighbouring values");
    return std::to_string(k) + what;
  }
  return plain.empty() ? std::to_string(k) : std::to_string(k) + " " + plain;
}

}  // namespace kvsplines
