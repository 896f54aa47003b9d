#include "kolvantex_config.h"

#include "splines/zdesign.h"

#include "splines/blockprior.h"
#include "splines/splinebasis.h"
#include "splines/threshold.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kvsplines {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Units per block of the basis evaluations below: the cross-products of a
// million units' bases are summed a block at a time, so that no basis of
// them all is held at once.
constexpr arma::uword kBlock = 1u << 15;

// The cross-product X'X of the basis of the spline on these knots at the
// units x (makesplinedat_ with dropknot and dropfirst), with a column of ones
// in front where intercept.
arma::mat basiscrossproduct(const arma::vec& x, const arma::vec& knots, int dropknot,
                            int dropfirst, bool intercept) {
  arma::mat G;
  for (arma::uword a = 0; a < x.n_elem; a += kBlock) {
    const arma::uword b = std::min<arma::uword>(x.n_elem, a + kBlock) - 1;
    arma::mat Z = makesplinedat_(x.rows(a, b), knots, dropknot, 0, dropfirst).Z;
    if (intercept) Z = arma::join_rows(arma::ones<arma::vec>(Z.n_rows), Z);
    const arma::mat part = Z.t() * Z;
    if (G.is_empty())
      G = part;
    else
      G += part;
  }
  return G;
}

// Units of the sorted x in [lo, hi].
double unitsbetween(const arma::vec& x, double lo, double hi) {
  return static_cast<double>(std::upper_bound(x.begin(), x.end(), hi) -
                             std::lower_bound(x.begin(), x.end(), lo));
}

// The length of the shortest run of equal entries of a sorted vector: the
// fewest units that hold one of its values (or one of its groups).
template <class V>
arma::uword shortestrun(const V& sorted) {
  arma::uword shortest = sorted.n_elem;
  for (arma::uword i = 0, j; i < sorted.n_elem; i = j) {
    for (j = i; j < sorted.n_elem && sorted(j) == sorted(i); ++j) {
    }
    shortest = std::min(shortest, j - i);
  }
  return shortest;
}

// The knots within two knot intervals of tau, which is one of them: the
// indices of the first and the last.
std::pair<arma::uword, arma::uword> neartau(const arma::vec& knots, double tau) {
  const arma::uword m = knots.n_elem;
  const arma::uword at =
      static_cast<arma::uword>(std::find(knots.begin(), knots.end(), tau) - knots.begin());
  return {at >= 2 ? at - 2 : 0, std::min<arma::uword>(m - 1, at + 2)};
}

// Whether the sorted units z (a complier cell, or the two sides of a spline
// across the threshold) are near ties at a scale that merges
// (valuescale::neartie), each of them shared by units (at least kShared).
bool sharedties(const arma::vec& z, const valuescale& scale, bool sets = false) {
  return (sets ? scale.closeties(z) : scale.neartie(z)) &&
         shortestrun(scale.groups(z)) >= kShared;
}

// Whether the placement b at a scale agrees with the walk's a over the values
// as they are: both fail, or their knots are as many and none moved by more
// than kAgreeReach times the farthest distance of a unit from its held value.
bool agree(const zknots& a, const zknots& b, const arma::vec& z) {
  if (!a.placed() || !b.placed()) return !a.placed() && !b.placed();
  if (a.knots.n_elem != b.knots.n_elem) return false;
  return arma::abs(a.knots - b.knots).max() <= kAgreeReach * arma::abs(z - b.v).max();
}

}  // namespace

zspline complierpiece(const arma::vec& z, bool right, double p, int mz, int mztau) {
  zspline s;
  s.z = arma::sort(z);
  s.right = right;
  s.p = p;
  s.mz = mz;
  s.mztau = mztau;
  return s;
}

zspline acrossspline(const arma::vec& zl, const arma::vec& zr, const arma::ivec& nk,
                     arma::uword least) {
  zspline s;
  s.across = true;
  s.z = arma::sort(zl);
  s.zr = arma::sort(zr);
  s.nk = nk;
  s.least = least;
  return s;
}

double zknots::looseness() const { return placed() ? variance * near : kInf; }

double zknots::seenlooseness() const {
  return placed() && std::isfinite(seen) ? seen * seennear : kInf;
}

double piecevariance(const arma::vec& z, const arma::vec& knots, bool right) {
  if (z.is_empty() || knots.n_elem < 2) return kInf;
  const arma::mat G = basiscrossproduct(z, knots, 0, 0, false);
  arma::vec e(knots.n_elem, arma::fill::zeros);
  e(right ? 0 : knots.n_elem - 1) = 1.0;
  return inversequadratic(G, e);
}

double acrossvariance(const arma::vec& zl, const arma::vec& zr, double tau,
                      const arma::vec& knots) {
  const arma::uvec at = arma::find(knots == tau, 1);
  if (at.is_empty() || at(0) == 0) return kInf;
  // The reduced basis drops the first knot, and every basis row sums to one:
  // at tau the spline is the intercept plus the coefficient of tau's column.
  const arma::mat G = basiscrossproduct(arma::join_cols(zl, zr), knots, 1, 1, true);
  arma::vec r(knots.n_elem, arma::fill::zeros);
  r(0) = 1.0;
  r(at(0)) = 1.0;
  return inversequadratic(G, r);
}

// The least-squares variance at tau of spline s with these knots, per unit
// of error variance, on the sorted units l (below tau, or the complier cell)
// and r (at or above tau); with near, those units within two knot intervals
// of tau.
double variance(const zspline& s, const arma::vec& knots, double tau, const arma::vec& l,
                const arma::vec& r, double* near = nullptr) {
  if (near) {
    const auto window = neartau(knots, tau);
    const double lo = knots(window.first), hi = knots(window.second);
    *near = unitsbetween(l, lo, hi) + unitsbetween(r, lo, hi);
  }
  return s.across ? acrossvariance(l, r, tau, knots) : piecevariance(l, knots, s.right);
}

zknots placeat(const zspline& s, double tau, const valuescale& scale) {
  zknots k;
  if (!s.across) {
    k.v = scale.values(s.z, tau, s.right);
    k.status = placeonvalues(k.v, tau, s.p, s.mz, s.mztau, s.dfar, s.dnear, s.right, k.del,
                             k.knots, &k.walk, scale.rounding());
  } else {
    k.v = scale.values(s.z, tau, false);
    k.vr = scale.values(s.zr, tau, true);
    try {
      k.knots = knotsacross(s.z, s.zr, k.v, k.vr, tau, s.nk, s.least, scale);
      k.status = placement::placed;
    } catch (const std::exception&) {
      k.status = placement::unidentified;
      k.error = std::current_exception();
    }
  }
  if (!k.placed()) return k;

  // Knots that leave a unit of their spline outside them are no placement:
  // the basis is zero there, and the unit would silently lose its function
  // of z. A side with too few units can do so (a single unit above tau
  // yields no knot above tau).
  const arma::vec units = arma::join_cols(s.z, s.zr);
  const bool above = units.max() > k.knots.max(), below = units.min() < k.knots.min();
  if (above || below) {
    k.status = placement::unidentified;
    k.error = std::make_exception_ptr(std::invalid_argument(
        std::string("no knot ") +
        (above ? "above tau reaches the units at or above" : "below tau reaches the units below") +
        " the threshold; that side has too few units to place one"));
    return k;
  }

  // The looseness at tau, on the units that identify the spline.
  k.variance = variance(s, k.knots, tau, scale.identifying(s.z), scale.identifying(s.zr),
                        &k.near);
  k.carried = std::isfinite(k.variance) ||
              std::isfinite(variance(s, k.knots, tau, scale.carrying(s.z), scale.carrying(s.zr)));
  return k;
}

const arma::vec& zdesign::knotsof(std::size_t i) const {
  const zknots& k = knots[i];
  if (k.placed()) return k.knots;
  if (k.error) std::rethrow_exception(k.error);
  if (k.status == placement::walkfails) k.walk.raise();
  const zspline& s = splines[i];
  throw prior_error("its " + std::to_string(s.z.n_elem) + " values of the running variable (" +
                    valuecount(s.z, k.v, scale, "distinct") + ") cannot identify the " +
                    std::to_string(k.knots.n_elem) +
                    " knot values of the spline that its grids place: give fewer knots");
}

namespace {

// The units of a spline beyond the body of the pool's values, away from tau:
// far records, placed apart from the others.
struct farunits {
  arma::vec below, above;  // sorted; below the body, above it
};

// The units of sorted z beyond the body [lo, hi] join the far units below
// and above it; z keeps the others. Nothing moves where no unit would be
// left.
void splitfar(arma::vec& z, farunits& far, double lo, double hi) {
  const arma::uword first =
      static_cast<arma::uword>(std::lower_bound(z.begin(), z.end(), lo) - z.begin());
  const arma::uword last =
      static_cast<arma::uword>(std::upper_bound(z.begin(), z.end(), hi) - z.begin());
  if (first >= last || (first == 0 && last == z.n_elem)) return;
  if (first > 0) far.below = arma::join_cols(far.below, z.head(first));
  if (last < z.n_elem) far.above = arma::join_cols(far.above, z.tail(z.n_elem - last));
  z = arma::vec(z.subvec(first, last - 1));
}

// Whether spline s has units beyond the body [lo, hi].
bool reachesfar(const zspline& s, double lo, double hi) {
  auto beyond = [&](const arma::vec& z) {
    return !z.is_empty() && (z(0) < lo || z(z.n_elem - 1) > hi);
  };
  return beyond(s.z) || beyond(s.zr);
}

// The placement k of a spline, made without its far units, with them: their
// farthest value is the spline's end knot, and they hold their own values.
void withfar(zknots& k, const zspline& s, const farunits& far) {
  if (!far.below.is_empty()) {
    k.v = arma::join_cols(far.below, k.v);
    if (k.placed()) k.knots = arma::join_cols(arma::vec{far.below.min()}, k.knots);
  }
  if (!far.above.is_empty()) {
    arma::vec& v = s.across ? k.vr : k.v;
    v = arma::join_cols(v, far.above);
    if (k.placed()) k.knots = arma::join_cols(k.knots, arma::vec{far.above.max()});
  }
}

}  // namespace

zdesign describe(std::vector<zspline> splines, double tau, const arma::vec& pool) {
  return describe(std::move(splines), tau, ladder(pool, tau));
}

zdesign describe(std::vector<zspline> splines, double tau,
                 const std::vector<valuescale>& scales) {
  zdesign d;
  d.tau = tau;
  const std::size_t n = splines.size();
  // The decision reads the splines' units within the body of the values; far
  // units (all of them beyond the body away from tau, which lies inside it)
  // take their end knots once it is made.
  const double lo = scales[0].bodylo(), hi = scales[0].bodyhi();
  const bool anyfar = std::any_of(splines.begin(), splines.end(),
                                  [&](const zspline& s) { return reachesfar(s, lo, hi); });
  std::vector<farunits> far(anyfar ? n : 0);
  if (anyfar) {
    d.splines = splines;
    for (std::size_t i = 0; i < n; ++i) {
      splitfar(d.splines[i].z, far[i], lo, hi);
      splitfar(d.splines[i].zr, far[i], lo, hi);
    }
  } else {
    d.splines = std::move(splines);
  }

  // Spline i placed at scale r, when first asked for.
  std::vector<std::vector<zknots>> tried(scales.size(), std::vector<zknots>(n));
  std::vector<std::vector<char>> done(scales.size(), std::vector<char>(n, 0));
  auto knotsat = [&](std::size_t r, std::size_t i) -> const zknots& {
    if (!done[r][i]) {
      tried[r][i] = placeat(d.splines[i], tau, scales[r]);
      done[r][i] = 1;
    }
    return tried[r][i];
  };

  // Whether the units of spline i are near ties at rung r: only a rung that
  // merges more than the first scale (not the absorbing rung of the values
  // up to rounding) has any.
  auto ties = [&](std::size_t i, std::size_t r, bool sets = false) {
    const zspline& s = d.splines[i];
    const arma::vec z = s.across ? arma::vec(arma::join_cols(s.z, s.zr)) : s.z;
    return scales[r].gap() > scales[0].gap() && sharedties(z, scales[r], sets);
  };
  // A rung may leave without a placement only the splines whose value at tau
  // the walk leaves unidentified by the units whose values can carry it
  // (where it places them at all), and those whose units it takes as near
  // ties: the values these units identify are the ties, and a spline that
  // the ties cannot carry is refused as on them. blocking(r): the first
  // spline that keeps rung r from taking the sample, n where none does.
  auto blocking = [&](std::size_t r) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!knotsat(0, i).carried || knotsat(r, i).placed()) continue;
      if (!ties(i, r)) return i;
    }
    return n;
  };
  auto admissible = [&](std::size_t r) { return blocking(r) == n; };

  // 1. Where the walk over the values as they are leaves splines loose at
  // tau, the rung that repairs the most of them, placing them with a
  // variance at tau kRepairRatio times smaller, and of those the one with the
  // least product of their variances.
  std::vector<std::size_t> loose;
  for (std::size_t i = 0; i < n; ++i)
    if (!(knotsat(0, i).looseness() <= kLooseAtTau)) loose.push_back(i);
  // Rung r repairs loose spline i where it places it with a variance at tau
  // kRepairRatio times smaller and, where its units are near ties at some
  // rung, without looseness to warn of: placed loosely, it still reads inside
  // the records of one value.
  std::vector<char> amongties(n, 0);
  for (const std::size_t i : loose)
    for (std::size_t r = 1; r < scales.size() && !amongties[i]; ++r) amongties[i] = ties(i, r);
  auto repair = [&](std::size_t r, std::size_t i) {
    return knotsat(0, i).variance > kRepairRatio * knotsat(r, i).variance &&
           (!amongties[i] || knotsat(r, i).looseness() <= kWarnLoose);
  };
  std::size_t taken = 0, repairs = 0;
  double leastlog = kInf;
  for (std::size_t r = 1; r < scales.size() && !loose.empty(); ++r) {
    std::size_t repaired = 0;
    double logs = 0.0;
    for (const std::size_t i : loose) {
      logs += std::log(knotsat(r, i).variance);  // infinite where nothing is placed
      if (repair(r, i)) ++repaired;
    }
    if ((repaired > repairs || (repaired == repairs && repaired > 0 && logs < leastlog)) &&
        admissible(r)) {
      taken = r;
      repairs = repaired;
      leastlog = logs;
    }
  }

  // 2. Where none repairs, the finest rung of near ties that the walk itself
  // follows: on a complier cell whose ties units share, it places their knots
  // or fails where they fail. The values are those ties.
  for (std::size_t r = 1; r < scales.size() && taken == 0; ++r) {
    bool follows = false;
    for (std::size_t i = 0; i < n && !follows; ++i)
      follows = !d.splines[i].across && ties(i, r) &&
                agree(knotsat(0, i), knotsat(r, i), d.splines[i].z);
    if (follows && admissible(r)) taken = r;
  }

  // Where the walk leaves a spline looser than the warning allows and places
  // another on units that are close ties at a rung that cannot place it
  // (near ties, or sets of values blurred alike within an eighth of their
  // gaps), it rests on differences within the ties: the values those units
  // identify are the ties, and the finest rung where every spline the walk
  // places is placed or so tied takes the sample, which is refused as on
  // them. (Continuous bulks far apart are such ties too, but the walk
  // places them soundly.)
  bool warned = false;
  for (std::size_t i = 0; i < n; ++i)
    warned = warned || (knotsat(0, i).placed() && knotsat(0, i).looseness() > kWarnLoose);
  for (std::size_t r = 1; r < scales.size() && taken == 0 && warned; ++r) {
    bool fails = false, others = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (!knotsat(0, i).placed() || knotsat(r, i).placed()) continue;
      if (ties(i, r, true))
        fails = true;
      else
        others = false;
    }
    if (fails && others) taken = r;
  }

  // 3. Otherwise the walk's knots stand (over the values as they are or up
  // to rounding).
  d.scale = scales[taken];
  // Records that stand for tau: those of a near tie at the scale taken, or
  // at the finest rung of near ties that places every spline that the walk
  // places (a continuous bulk at tau is no tie where its values carry a
  // spline that one value cannot), that holds values on both sides of tau.
  auto placesall = [&](std::size_t r) {
    for (std::size_t i = 0; i < n; ++i)
      if (knotsat(0, i).placed() && !knotsat(r, i).placed()) return false;
    return true;
  };
  d.attau = d.scale.standsfortau(tau);
  for (std::size_t r = 1; r < scales.size() && !(d.attau < tau); ++r)
    if (scales[r].merges() && scales[r].standsfortau(tau) < tau && placesall(r))
      d.attau = scales[r].standsfortau(tau);
  // Records that only a tie wider than a rounding takes to tau move with a
  // warning; noise and roundings of tau move silently.
  d.widetie = d.attau < scales[0].standsfortau(tau);
  for (std::size_t i = 0; i < n; ++i) d.knots.push_back(knotsat(taken, i));

  // The kept placement loosest beyond kWarnLoose, for the warning. What the
  // posterior sees of its value at tau rests on every unit whose value can
  // carry it (a thin value on the grid of the others is a value), each at
  // the value it holds at the scale taken (the roundings of a value are that
  // value): a rounded sample warns as the sample it rounds.
  double loosest = kWarnLoose;
  for (std::size_t i = 0; i < n; ++i) {
    zknots& k = d.knots[i];
    if (!(k.placed() && k.looseness() > kWarnLoose)) continue;
    const zspline& s = d.splines[i];
    const arma::vec l = arma::sort(d.scale.carrying(s.z, k.v));
    const arma::vec r = arma::sort(d.scale.carrying(s.zr, k.vr));
    k.seen = variance(s, k.knots, tau, l, r, &k.seennear);
    if (k.seenlooseness() > loosest) {
      loosest = k.seenlooseness();
      d.loose = static_cast<int>(i);
    }
  }
  // Where the walk's knots stand, the rung that would have repaired it most
  // and the spline that kept that rung from taking the sample (the placement
  // warned of is among step 1's loose ones, so every rung that repairs it
  // has a spline that blocks it).
  static_assert(kWarnLoose >= kLooseAtTau, "a warned placement must be loose at tau");
  if (d.loose >= 0 && taken == 0) {
    const std::size_t i = static_cast<std::size_t>(d.loose);
    for (std::size_t r = 1; r < scales.size(); ++r) {
      const double ratio = knotsat(0, i).variance / knotsat(r, i).variance;
      if (!(repair(r, i) && ratio > d.tighter)) continue;
      d.tighter = ratio;
      d.blocked = static_cast<int>(blocking(r));
    }
  }
  if (anyfar) {
    for (std::size_t i = 0; i < n; ++i) withfar(d.knots[i], splines[i], far[i]);
    d.splines = std::move(splines);
  }
  return d;
}

zdesign describesample(const arma::field<arma::vec>& cells, double tau, const arma::vec& p,
                       const arma::ivec& mz, const arma::ivec& mzdel, const arma::imat& K,
                       bool across, arma::uword least, const std::vector<valuescale>* read) {
  std::vector<zspline> splines{complierpiece(cells(0, 0), false, p(0), mz(0), mzdel(0)),
                               complierpiece(cells(1, 1), true, p(1), mz(1), mzdel(1))};
  if (across) {
    splines.push_back(acrossspline(cells(0, 0), cells(1, 0), K.col(0), least));
    splines.push_back(acrossspline(cells(0, 1), cells(1, 1), K.col(1), least));
  }
  if (read) return describe(std::move(splines), tau, *read);
  const arma::vec pool = arma::join_cols(arma::join_cols(cells(0, 0), cells(1, 0)),
                                         arma::join_cols(cells(0, 1), cells(1, 1)));
  return describe(std::move(splines), tau, pool);
}

std::string loosewarning(const zdesign& d, const std::vector<std::string>& names) {
  if (d.loose < 0) return "";
  const std::size_t i = static_cast<std::size_t>(d.loose);
  const zknots& k = d.knots[i];
  const auto [first, last] = neartau(k.knots, d.tau);
  std::ostringstream knots;
  knots << std::setprecision(7);
  for (arma::uword j = first; j <= last; ++j) {
    if (j > first) knots << (j == last ? " and " : ", ");
    knots << k.knots(j);
  }
  std::ostringstream msg;
  msg << std::setprecision(3) << "the knots of " << names[i] << " next to the threshold ("
      << knots.str() << ") leave its value at tau, "
      << (d.splines[i].across ? "on which the split of the units near tau into types rests"
                              : "on which the jump rests")
      << ", loosely identified by the units of z: ";
  if (std::isfinite(k.seenlooseness()))
    msg << "its least-squares variance there is " << k.seenlooseness()
        << " times that of the mean of the " << static_cast<long long>(k.seennear)
        << " units within two knot intervals of tau. ";
  else
    msg << "the units do not determine it. ";
  const std::string scales =
      "the values that its units hold (tight groups taken as one value, values that few units "
      "hold taken to their neighbours)";
  if (d.blocked >= 0) {
    msg << "A scale of " << scales << " places it";
    if (std::isfinite(d.tighter)) msg << " with a variance there " << d.tighter << " times smaller";
    msg << ", but cannot place " << names[static_cast<std::size_t>(d.blocked)]
        << ", which the values as they are carry; its knots stand. ";
  } else if (!d.scale.asis()) {
    msg << "It is so on " << scales << ". ";
  } else {
    msg << "No scale of " << scales << " places it with a variance there "
        << static_cast<int>(kRepairRatio) << " times smaller without leaving it as loose. ";
  }
  msg
      << "If z holds values meant to be equal (whole numbers with rounding noise or a jitter, "
      << "or a few records with other values), round z to the values they stand for; "
      << "otherwise give the spline fewer knots near tau or more data.";
  return msg.str();
}

namespace {

// "12 records of z below tau, the farthest 0.004 below it, were taken as tau
// (6)".
std::string movedrecords(arma::uword moved, double farthest, double tau) {
  std::ostringstream msg;
  msg << std::setprecision(3) << moved << (moved == 1 ? " record" : " records")
      << " of z below tau, the farthest " << farthest << " below it, "
      << (moved == 1 ? "was" : "were") << " taken as tau (" << std::setprecision(7) << tau
      << ")";
  return msg.str();
}

}  // namespace

std::string movedwarning(arma::uword moved, double farthest, double tau) {
  return movedrecords(moved, farthest, tau) +
         ": with the records at or just above tau they form one tight cluster of values, as a "
         "jitter of tau leaves them. If they are values below the threshold, record z to the "
         "values it stands for.";
}

std::string movednote(arma::uword moved, double farthest, double tau) {
  return "counted after " + movedrecords(moved, farthest, tau) +
         ", as the value they stand for";
}

std::string farwarning(const valuescale& s, const arma::vec& z) {
  if (!(s.far() > s.held())) return "";
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const double v : z)
    if (v < s.bodylo() || v > s.bodyhi()) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  std::ostringstream msg;
  msg << std::setprecision(15) << "tau lies among " << s.held() << " units of z from "
      << s.bodylo() << " to " << s.bodyhi() << ", and the other " << s.far() << " (from " << lo
      << " to " << hi
      << ") lie beyond a gap more than a thousand times as wide as those values: they are taken "
         "as far from tau, each spline that reaches them takes the farthest of them as its end "
         "knot, and the jump rests on the "
      << s.held()
      << " units about tau alone. If the far values are codes or errors, recode them; otherwise "
         "the threshold lies in a small part of the sample that the rest cannot inform.";
  return msg.str();
}

}  // namespace kvsplines
