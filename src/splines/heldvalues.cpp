#include "kolvantex_config.h"

#include "splines/heldvalues.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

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
  if (asis() || z.is_empty()) return z;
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
  arma::uvec keep(z.n_elem);
  if (std::find(out.begin(), out.end(), 1) == out.end()) {
    std::iota(keep.begin(), keep.end(), arma::uword{0});
    return keep;
  }
  const arma::uvec g = groups(z);
  arma::uword n = 0;
  for (arma::uword k = 0; k < z.n_elem; ++k)
    if (!out[g(k)]) keep(n++) = k;
  return keep.head(n);
}

arma::vec valuescale::identifying(const arma::vec& z) const {
  return z.elem(outside(z, idle_));
}

arma::vec valuescale::carrying(const arma::vec& z, const arma::vec& at) const {
  return at.elem(outside(z, stray_));
}

bool valuescale::tie(arma::uword g) const {
  return blur_[g] && hi_[g] - lo_[g] <= kNearTie * near_[g];
}

bool valuescale::neartie(const arma::vec& z) const {
  if (!merges_ || z.is_empty()) return false;
  const arma::uvec g = groups(z);
  return std::all_of(g.begin(), g.end(), [&](arma::uword j) { return tie(j); });
}

double valuescale::standsfortau(double tau) const {
  const auto above = std::lower_bound(v_.begin(), v_.end(), tau);
  if (above == v_.begin()) return tau;
  // A value a few ulps below tau, which arithmetic on tau's value leaves.
  const double v = *(above - 1);
  double from = v >= noisebelow(tau) ? v : tau;
  if (!merges_ || above == v_.end()) return from;
  // A near tie that holds values below tau and at or above it.
  const arma::uword i = static_cast<arma::uword>(above - v_.begin());
  const arma::uword g = group_(i);
  if (group_(i - 1) == g && tie(g)) from = std::min(from, lo_[g]);
  return from;
}

std::vector<valuescale> ladder(const arma::vec& pool) {
  std::vector<valuescale> scales(1);
  if (pool.n_elem < 2 || !pool.is_finite()) return scales;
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
  const arma::uword D = values.size();
  if (D < 2) return scales;
  const arma::vec v(values);

  // The units that hold each group of a grouping, and its smallest and
  // largest value.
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
  };
  // Marks the idle, few-held and stray groups of a grouping; returns the
  // number of groups that units share (the others).
  auto markfew = [&](valuescale& s, const std::vector<double>& held) -> arma::uword {
    fewgroups(held, s.lo_, s.hi_, s.idle_, s.few_, s.stray_);
    return static_cast<arma::uword>(std::count(s.few_.begin(), s.few_.end(), 0));
  };
  // Reads the groups of a merging scale against their own neighbours: each
  // group's gap to its nearer neighbour, and whether it is a blur of one
  // value; returns the rounding of the scale where it merges only roundings
  // (0 otherwise).
  //  - A group is a blur where it holds one value, where its width is
  //    arithmetic's noise (kNoise ulps of its values), or where its nearest
  //    neighbours that kShared units hold, within kBand times its nearer
  //    gap, are all blurred and it is at most kBand squared times as wide as
  //    the widest of them; wider than a rounding, it also needs three blurred
  //    groups in a row (where no neighbour lies within that reach, the
  //    nearest beyond tells). A group is blurred where it is wider than that
  //    noise and its most-held value holds less than kBand squared times the
  //    units of its others (a value with a few records beside it, one in 25
  //    or fewer, is no blur). A jitter or a rounding blurs a run of values,
  //    while a window of distinct records beside values held exactly or with
  //    a few strays (days or times after a reform beside months or years) is
  //    a set of values, and so is a body of values beside a far code, or
  //    codes, that the same jitter or round trip blurred. A far code or
  //    window is no neighbour of the values it lies far from.
  //  - A scale merges only roundings where every group that merges values is
  //    a blur within kRounding of the gap to its nearer neighbour, and units
  //    share one of them; its rounding is kRounding of the narrowest gap
  //    between its groups.
  auto readgroups = [&](valuescale& s, const std::vector<double>& held) -> double {
    const arma::uword G = held.size();
    std::vector<double> width(G), below(G, std::numeric_limits<double>::infinity());
    std::vector<double> top(G, 0.0);  // the units of each group's most-held value
    for (arma::uword i = 0; i < D; ++i) top[s.group_(i)] = std::max(top[s.group_(i)], units[i]);
    std::vector<char> noise(G), blurred(G);
    s.near_.assign(G, std::numeric_limits<double>::infinity());
    for (arma::uword g = 0; g < G; ++g) {
      width[g] = s.hi_[g] - s.lo_[g];
      noise[g] = width[g] <= kNoise * std::numeric_limits<double>::epsilon() *
                                 std::max(std::fabs(s.lo_[g]), std::fabs(s.hi_[g]));
      blurred[g] = !noise[g] && top[g] < kBand * kBand * (held[g] - top[g]);
      if (g > 0) below[g] = s.lo_[g] - s.hi_[g - 1];
      s.near_[g] = std::min(below[g], g + 1 < G ? s.lo_[g + 1] - s.hi_[g] : below[g]);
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
    arma::uword shared = 0;
    bool roundings = true;
    for (arma::uword g = 0; g < G; ++g) {
      if (width[g] > 0.0 && held[g] >= kShared) ++shared;
      if (noise[g]) continue;
      // Blurred neighbours, all of them, one at least a kBand-squared-th as
      // wide as g (the range of a few jittered records varies that much);
      // and for a group wider than a rounding, three blurred groups in a row:
      // a jitter blurs a run of values, not one group beside another.
      const bool within = width[g] <= kRounding * s.near_[g];
      arma::uword count = 0;
      bool all = true, run = false;
      double widest = 0.0;
      // Where no neighbour lies within reach (values that few units hold one
      // by one around it), the nearest beyond tells.
      for (const double reach : {kBand * s.near_[g], std::numeric_limits<double>::infinity()}) {
        for (const long step : {-1L, 1L}) {
          const arma::uword h = beside(g, step, reach);
          if (h == G) continue;
          ++count;
          all = all && blurred[h];
          widest = std::max(widest, width[h]);
          const arma::uword far = beside(h, step, kBand * s.near_[h]);
          run = run || (far < G && blurred[far]);
        }
        if (count > 0) break;
      }
      s.blur_[g] = count > 0 && all && width[g] <= kBand * kBand * widest &&
                   (within || count == 2 || run);
      roundings = roundings && s.blur_[g] && within;
    }
    return roundings && shared >= 1 ? kRounding * s.between_ : 0.0;
  };

  // The absorbing rung of a grouping, where some groups are few-held and at
  // least two others remain.
  auto absorbing = [&](valuescale s, arma::uword shared) {
    if (shared == s.few_.size() || shared < 2) return;
    s.absorbs_ = true;
    scales.push_back(std::move(s));
  };

  std::vector<double> held;
  scales[0].v_ = v;
  scales[0].group_ = arma::regspace<arma::uvec>(0, D - 1);
  bounds(scales[0], held);
  // Marked before the copy that the absorbing rung takes of it.
  const arma::uword shared = markfew(scales[0], held);
  absorbing(scales[0], shared);

  // Merging rungs: every gap up to gs(j) merged, where the next gap in size
  // is kBand times wider, and at least two groups that units share remain
  // (a continuous bulk beside a few far records is one value at such a
  // scale, and no spline rests on one value).
  const arma::vec gaps = arma::diff(v);
  const arma::vec gs = arma::sort(gaps);
  double rounding = 0.0;
  for (arma::uword j = 0; j + 1 < gs.n_elem; ++j) {
    if (!(gs(j) > 0.0) || gs(j + 1) < kBand * gs(j)) continue;
    valuescale r;
    r.v_ = v;
    r.group_.set_size(D);
    r.group_(0) = 0;
    for (arma::uword i = 1; i < D; ++i)
      r.group_(i) = r.group_(i - 1) + (gaps(i - 1) > gs(j) ? 1 : 0);
    r.merges_ = true;
    r.gap_ = gs(j);
    r.between_ = gs(j + 1);
    bounds(r, held);
    const arma::uword shared = markfew(r, held);
    if (shared < 2) continue;
    // A rung that merges only roundings holds the values up to rounding: the
    // scales before it, the values as they are among them, hold roundings as
    // values and are no scale of the values.
    const double rounds = readgroups(r, held);
    if (rounds > 0.0) {
      rounding = rounds;
      scales.clear();
    }
    scales.push_back(r);
    absorbing(r, shared);
  }
  for (valuescale& s : scales) s.rounding_ = rounding;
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
                       : scale.neartie(z) ? (one ? " cluster of nearly equal values"
                                                 : " clusters of nearly equal values")
                                          : (one ? " group of neighbouring values"
                                                 : " groups of neighbouring values");
    return std::to_string(k) + what;
  }
  return plain.empty() ? std::to_string(k) : std::to_string(k) + " " + plain;
}

}  // namespace kvsplines
