#include "kolvantex_config.h"

#include "splines/zdesign.h"

#include "splines/blockprior.h"
#include "splines/splinebasis.h"
#include "splines/threshold.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <sstream>
#include <stdexcept>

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

// Whether the walk placed two or more of its knots strictly inside one
// group of the sorted units x that a scale merges (g their groups): the walk
// resolved what the scale would take as one value. Values that a scale only
// absorbs are each their own group, and knots at them are what absorbing
// them removes.
bool resolves(const arma::vec& x, const arma::uvec& g, const arma::vec& knots) {
  std::map<arma::uword, int> inside;
  for (const double k : knots) {
    const auto below = std::lower_bound(x.begin(), x.end(), k);
    const auto above = std::upper_bound(x.begin(), x.end(), k);
    if (below == x.begin() || above == x.end()) continue;
    const arma::uword gb = g(static_cast<arma::uword>(below - x.begin()) - 1);
    const arma::uword ga = g(static_cast<arma::uword>(above - x.begin()));
    if (gb == ga && ++inside[gb] >= 2) return true;
  }
  return false;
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

// Whether the groups of a complier cell's sorted values at a merging scale
// are each shared by units (at least kShared).
bool sharedgroups(const arma::vec& z, const valuescale& scale) {
  return scale.merges() && !scale.absorbs() && !z.is_empty() &&
         shortestrun(scale.groups(z)) >= kShared;
}

// Whether the knots b at a scale agree with the walk's a over the values as
// they are: as many, none moved by more than kAgreeReach times the farthest
// distance of a unit from its held value.
bool agree(const zknots& a, const zknots& b, const arma::vec& z) {
  if (!a.placed() || !b.placed() || a.knots.n_elem != b.knots.n_elem) return false;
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

zknots placeat(const zspline& s, double tau, const valuescale& scale) {
  zknots k;
  if (!s.across) {
    k.v = scale.values(s.z, tau, s.right);
    k.status = placeonvalues(k.v, tau, s.p, s.mz, s.mztau, s.dfar, s.dnear, s.right, k.del,
                             k.knots);
    if (!k.placed()) return k;
    const arma::uword m = k.knots.n_elem;
    k.variance = piecevariance(s.z, k.knots, s.right);
    k.near = m < 3 ? static_cast<double>(s.z.n_elem)
                   : (s.right ? unitsbetween(s.z, tau, k.knots(2))
                              : unitsbetween(s.z, k.knots(m - 3), tau));
    return k;
  }
  k.v = scale.values(s.z, tau, false);
  k.vr = scale.values(s.zr, tau, true);
  try {
    k.knots = knotsacross(s.z, s.zr, k.v, k.vr, tau, s.nk, s.least, scale);
  } catch (const std::exception&) {
    k.status = placement::unidentified;
    return k;
  }
  k.status = placement::placed;
  k.variance = acrossvariance(s.z, s.zr, tau, k.knots);
  const arma::uword m = k.knots.n_elem;
  const arma::uword at = static_cast<arma::uword>(
      std::find(k.knots.begin(), k.knots.end(), tau) - k.knots.begin());
  const double lo = at >= 2 ? k.knots(at - 2) : k.knots(0);
  const double hi = at + 2 < m ? k.knots(at + 2) : k.knots(m - 1);
  k.near = unitsbetween(s.z, lo, tau) + unitsbetween(s.zr, tau, hi);
  return k;
}

const arma::vec& zdesign::knotsof(std::size_t i) const {
  const zknots& k = knots[i];
  if (k.placed()) return k.knots;
  // The placement failed: placing it again with its error raises that error
  // (the walk's own, or a prior_error that counts the values walked over).
  const zspline& s = splines[i];
  if (s.across) {
    knotsacross(s.z, s.zr, k.v, k.vr, tau, s.nk, s.least, scale);
  } else {
    double del = 0.0;
    onesidedknots(s.z, tau, s.p, s.mz, s.mztau, s.dfar, s.dnear, 0, s.right, scale, del);
  }
  throw std::logic_error("a knot placement that failed placed knots when done again");
}

zdesign describe(std::vector<zspline> splines, double tau, const arma::vec& pool) {
  zdesign d;
  d.tau = tau;
  d.splines = std::move(splines);
  const std::size_t n = d.splines.size();
  const valuescale asis;
  std::vector<zknots> walks(n);
  for (std::size_t i = 0; i < n; ++i) walks[i] = placeat(d.splines[i], tau, asis);
  // A spline across the threshold with fewer knots than its prior form takes
  // is refused by the checks, as one that is not placed.
  auto usable = [&](const zknots& k, const zspline& s) {
    return k.placed() && (!s.across || k.knots.n_elem >= s.least);
  };

  // The splines whose walks leave their value at tau loose, and the complier
  // pieces whose cells hold values that few units hold (candidates for
  // knots that agree over near ties).
  std::vector<std::size_t> loose, pieces;
  for (std::size_t i = 0; i < n; ++i) {
    if (!usable(walks[i], d.splines[i]) || !(walks[i].looseness() <= kLooseAtTau))
      loose.push_back(i);
    if (!d.splines[i].across && walks[i].placed() && shortestrun(d.splines[i].z) < kShared)
      pieces.push_back(i);
  }
  d.knots = walks;

  if (!loose.empty() || !pieces.empty()) {
    // The rung that repairs the most loose splines, of those the one that
    // identifies their values at tau best (the least product of their
    // variances), the finest where they tie; where none repairs any, the
    // finest whose knots agree with the walks'.
    std::size_t best = 0;
    double bestlog = kInf;
    bool agreed = false;
    for (const valuescale& rung : ladder(pool)) {
      std::vector<zknots> at(n);
      std::vector<char> done(n, 0);
      auto placed = [&](std::size_t i) -> const zknots& {
        if (!done[i]) {
          at[i] = placeat(d.splines[i], tau, rung);
          done[i] = 1;
        }
        return at[i];
      };
      std::size_t repaired = 0;
      double logs = 0.0;
      for (const std::size_t i : loose) {
        const zknots& k = placed(i);
        const zspline& s = d.splines[i];
        logs += usable(k, s) ? std::log(k.variance) : kInf;
        // A walk so loose that its units identify no spline on these knots
        // is repaired by any rung that places the spline more tightly, or
        // that leaves it unplaceable as values that few units hold are.
        if (!(walks[i].looseness() <= kVoidLoose)) {
          if (!usable(k, s) || walks[i].variance > kRepairRatio * k.variance) ++repaired;
          continue;
        }
        if (!usable(k, s) || !(walks[i].variance > kRepairRatio * k.variance)) continue;
        if (rung.merges() && (resolves(s.z, rung.groups(s.z), walks[i].knots) ||
                              (s.across && resolves(s.zr, rung.groups(s.zr), walks[i].knots))))
          continue;
        ++repaired;
      }
      // A walk agrees with a merging rung over groups that units share: over
      // near ties the rung is taken; over wider groups only where it leaves
      // a spline unplaceable, whose units then hold too few values for it.
      bool agrees = false, nearties = false;
      if (repaired == 0 && best == 0 && !agreed)
        for (const std::size_t i : pieces)
          if (!agrees && sharedgroups(d.splines[i].z, rung) &&
              agree(walks[i], placed(i), d.splines[i].z)) {
            agrees = true;
            nearties = rung.neartie(d.splines[i].z);
          }
      if (agrees && !nearties) {
        bool fails = false;
        for (std::size_t i = 0; i < n && !fails; ++i) fails = !usable(placed(i), d.splines[i]);
        agrees = fails;
      }
      const bool better = repaired > best || (repaired == best && repaired > 0 && logs < bestlog);
      if (!better && !(best == 0 && agrees && !agreed)) continue;
      // A rung that repairs may make unplaceable only splines whose walks
      // were loose. One taken because a walk agrees with it holds values
      // that are near ties: a spline its units cannot carry is refused, as
      // on the tied values.
      bool keeps = true;
      for (std::size_t i = 0; i < n && keeps && better; ++i)
        if (std::find(loose.begin(), loose.end(), i) == loose.end())
          keeps = usable(placed(i), d.splines[i]);
      if (!keeps) continue;
      for (std::size_t i = 0; i < n; ++i) placed(i);
      d.scale = rung;
      d.knots = std::move(at);
      best = repaired;
      bestlog = logs;
      agreed = agreed || agrees;
      if (loose.empty() && agreed) break;
    }
  }

  double loosest = kWarnLoose;
  for (std::size_t i = 0; i < n; ++i)
    if (usable(d.knots[i], d.splines[i]) && d.knots[i].looseness() > loosest) {
      loosest = d.knots[i].looseness();
      d.loose = static_cast<int>(i);
    }
  return d;
}

zdesign describesample(const arma::field<arma::vec>& cells, double tau, const arma::vec& p,
                       const arma::ivec& mz, const arma::ivec& mzdel, const arma::imat& K,
                       bool across, arma::uword least) {
  std::vector<zspline> splines{complierpiece(cells(0, 0), false, p(0), mz(0), mzdel(0)),
                               complierpiece(cells(1, 1), true, p(1), mz(1), mzdel(1))};
  if (across) {
    splines.push_back(acrossspline(cells(0, 0), cells(1, 0), K.col(0), least));
    splines.push_back(acrossspline(cells(0, 1), cells(1, 1), K.col(1), least));
  }
  const arma::vec pool = arma::join_cols(arma::join_cols(cells(0, 0), cells(1, 0)),
                                         arma::join_cols(cells(0, 1), cells(1, 1)));
  return describe(std::move(splines), tau, pool);
}

std::string loosewarning(const zdesign& d, const std::vector<std::string>& names) {
  if (d.loose < 0) return "";
  const std::size_t i = static_cast<std::size_t>(d.loose);
  const zknots& k = d.knots[i];
  // The knots within two intervals of tau.
  const arma::uword m = k.knots.n_elem;
  const arma::uword at = static_cast<arma::uword>(
      std::find(k.knots.begin(), k.knots.end(), d.tau) - k.knots.begin());
  const arma::uword first = at >= 2 ? at - 2 : 0, last = std::min<arma::uword>(m - 1, at + 2);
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
      << ", loosely identified by the units of z: its least-squares variance there is "
      << k.looseness()
      << " times that of the mean of the " << static_cast<long long>(k.near)
      << " units within two knot intervals of tau (below " << kLooseAtTau
      << " where the units identify the knots). "
      << (d.scale.asis()
              ? "No grouping of the values of z into values that its units hold (tight groups "
                "taken as one value, values that few units hold taken to their neighbours) "
                "identifies it better. "
              : "It is so on the values that its units hold (tight groups taken as one value, "
                "values that few units hold taken to their neighbours). ")
      << "If z holds values meant to be equal (whole numbers with rounding noise or a jitter, "
      << "or a few records with other values), round z to the values they stand for; "
      << "otherwise give the spline fewer knots near tau or more data.";
  return msg.str();
}

}  // namespace kvsplines
