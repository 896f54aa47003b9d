#include "kolvantex_config.h"

#include "splines/heldvalues.h"

#include "splines/blockprior.h"
#include "splines/oublocks.h"
#include "splines/splinebasis.h"
#include "splines/threshold.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kvsplines {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A value shared by this many units is one the units hold; tiedvalues asks
// the same of its groups.
constexpr arma::uword kShared = 3;

// z with its stray values taken as the nearest shared ones (heldvalues), or z
// itself where it has no such values.
arma::vec strayheld(const arma::vec& z, bool right) {
  if (z.is_empty() || !z.is_finite()) return z;
  const arma::vec sorted = arma::sort(z);
  std::vector<double> shared;
  arma::uword stray = 0;
  for (arma::uword i = 0; i < sorted.n_elem;) {
    arma::uword j = i;
    while (j < sorted.n_elem && sorted(j) == sorted(i)) ++j;
    if (j - i >= kShared)
      shared.push_back(sorted(i));
    else
      stray += j - i;
    i = j;
  }
  if (shared.size() < 2 || stray == 0 ||
      static_cast<double>(stray) > kStrayShare * static_cast<double>(z.n_elem))
    return z;
  // The shared value farthest from tau and the strays around and beyond it
  // take the side's extreme, as tiedvalues' last group takes its largest
  // value: the knots end at the extreme and must reach its unit.
  const double extreme = right ? sorted(sorted.n_elem - 1) : sorted(0);
  const double farthest = right ? shared.back() : shared.front();
  arma::vec out = z;
  for (arma::uword k = 0; k < z.n_elem; ++k) {
    const double x = z(k);
    // The nearest shared value: beyond the farthest, that one; between tau
    // and the shared value nearest to it, that one; otherwise the nearer of
    // the two around x.
    double nearest;
    if (right ? x >= farthest : x <= farthest) {
      nearest = farthest;
    } else {
      const auto above = std::lower_bound(shared.begin(), shared.end(), x);
      if (above == shared.end()) {
        nearest = shared.back();
      } else if (above == shared.begin()) {
        nearest = shared.front();
      } else {
        const double hi = *above, lo = *(above - 1);
        nearest = (x - lo <= hi - x) ? lo : hi;
      }
    }
    out(k) = nearest == farthest ? extreme : nearest;
  }
  return out;
}

// The value at tau of one placement, over the values as they are (raw) and
// over the held values (held): variances per unit of error variance,
// infinite where the placement places no knots. `alternative` says whether
// the held values differ from z at all, `clusters` whether they are
// clusters, `agree` whether the two placements' knots agree (kAgreeReach).
struct placementview {
  double raw = kInf, held = kInf;
  bool alternative = false, clusters = false, agree = false;
  double n = 0.0;
};

// The variance at tau of the one-sided piece with these knots at the units z.
double piecevariance(const arma::vec& z, const arma::vec& knots, bool right) {
  const arma::mat B = makesplinedat_(z, knots, 0, 0, 0).Z;
  return coefvariance(B, right ? 0 : B.n_cols - 1);
}

// A one-sided piece on the units z whose held values are v.
placementview viewonesided(const arma::vec& z, const arma::vec& v, double tau, double p, int mz,
                           int mztau, int dfar, int dnear, bool right) {
  placementview out;
  out.n = static_cast<double>(z.n_elem);
  if (z.is_empty()) return out;
  out.alternative = arma::any(v != z);
  double del = 0.0;
  arma::vec raw, held;
  const bool placed =
      placeonesided(z, tau, p, mz, mztau, dfar, dnear, 0, right, false, del, raw) ==
      placement::placed;
  if (placed) out.raw = piecevariance(z, raw, right);
  if (!out.alternative) return out;
  out.clusters = clustered(z, tau);
  if (placeonesided(z, tau, p, mz, mztau, dfar, dnear, 0, right, true, del, held) ==
      placement::placed) {
    out.held = piecevariance(z, held, right);
    if (placed && out.clusters && raw.n_elem == held.n_elem)
      out.agree = arma::abs(raw - held).max() <= kAgreeReach * arma::abs(z - v).max();
  }
  return out;
}

// The complier rules of placeheld for one piece, the variance of the other
// piece of the jump being vother.
bool notidentified(const placementview& s, double vother) {
  if (!s.alternative) return false;
  if (s.agree) return true;
  const double ratio = s.clusters ? kJumpVarianceRatio : kStrayVarianceRatio;
  if (std::isfinite(s.held)) return s.raw + vother > ratio * (s.held + vother);
  return !std::isfinite(s.raw) || s.raw * s.n > kUnplacedLeverage;
}

// The spline across the threshold, its value at tau being the coefficient of
// the knot tau (the basis drops the first knot and the type's intercept
// stands beside it).
double acrossvariance(const arma::vec& zl, const arma::vec& zr, double tau,
                      const arma::vec& knots) {
  const arma::uvec at = arma::find(knots == tau, 1);
  if (at.is_empty() || at(0) == 0) return kInf;
  arma::mat Z, J;
  splineacross(zl, zr, tau, knots, Z, J);
  return coefvariance(arma::join_rows(arma::ones<arma::vec>(Z.n_rows), Z), at(0));
}

// The spline of one type across the threshold: its knots over the values as
// they are and over the held values, each where its walks place them.
placementview viewacross(const arma::vec& zl, const arma::vec& zr, double tau,
                         const arma::ivec& nk, arma::uword least) {
  placementview out;
  out.alternative = !zl.is_empty() && !zr.is_empty() &&
                    (arma::any(heldvalues(zl, tau, false) != zl) ||
                     arma::any(heldvalues(zr, tau, true) != zr));
  if (!out.alternative) return out;
  auto variance = [&](bool held) {
    try {
      return acrossvariance(zl, zr, tau, knotsacross(zl, zr, tau, nk, least, held));
    } catch (const std::exception&) {
      return kInf;
    }
  };
  out.raw = variance(false);
  out.held = variance(true);
  return out;
}

bool acrossnotidentified(const placementview& a) {
  return a.alternative && std::isfinite(a.held) && !(a.raw <= kAcrossRatio * a.held);
}

}  // namespace

arma::vec heldvalues(const arma::vec& z, double tau, bool right) {
  const arma::vec v = tiedvalues(z, tau);
  if (arma::any(v != z)) return v;
  return strayheld(z, right);
}

bool clustered(const arma::vec& z, double tau) { return arma::any(tiedvalues(z, tau) != z); }

double coefvariance(const arma::mat& B, arma::uword col) {
  if (B.is_empty() || col >= B.n_cols || !B.is_finite()) return kInf;
  const arma::mat G = B.t() * B;
  const arma::vec d = G.diag();
  if (!(d.min() > 0.0)) return kInf;
  const arma::vec s = 1.0 / arma::sqrt(d);
  const arma::mat H = arma::symmatu(G % (s * s.t()));
  arma::vec ev;
  arma::mat U;
  if (!arma::eig_sym(ev, U, H)) return kInf;
  // Eigenvalues within the rounding of the largest carry no information: the
  // design is singular to working precision.
  const double floor = static_cast<double>(H.n_cols) * std::numeric_limits<double>::epsilon() *
                       ev.max();
  if (!(ev.min() > floor)) return kInf;
  const arma::rowvec u = U.row(col);
  return arma::accu(arma::square(u).t() / ev) * s(col) * s(col);
}

bool placeheld(const zsample& s) {
  // The held values of the two pieces first: where neither piece has any,
  // the pieces are placed once, by the builders.
  arma::vec held[2];
  bool any = false;
  for (arma::uword side = 0; side < 2; ++side) {
    held[side] = heldvalues(s.cells(side, side), s.tau, side == 1);
    any = any || arma::any(held[side] != s.cells(side, side));
  }
  if (any) {
    placementview piece[2];
    for (arma::uword side = 0; side < 2; ++side)
      piece[side] = viewonesided(s.cells(side, side), held[side], s.tau, s.p(side), s.mz(side),
                                 s.mzdel(side), 1, 1, side == 1);
    for (arma::uword side = 0; side < 2; ++side) {
      const placementview& other = piece[1 - side];
      if (notidentified(piece[side], std::min(other.raw, other.held))) return true;
    }
  }
  if (!s.across) return false;
  for (arma::uword x = 0; x < 2; ++x) {
    const arma::ivec nk = s.K.col(x);
    if (acrossnotidentified(viewacross(s.cells(0, x), s.cells(1, x), s.tau, nk, s.least)))
      return true;
  }
  return false;
}

bool placeheldonesided(const arma::vec& z, double tau, double p, int mz, int mztau, int dfar,
                       int dnear, bool right) {
  const arma::vec v = heldvalues(z, tau, right);
  if (!arma::any(v != z)) return false;
  return notidentified(viewonesided(z, v, tau, p, mz, mztau, dfar, dnear, right), 0.0);
}

bool placeheldacross(const arma::vec& zl, const arma::vec& zr, double tau, const arma::ivec& nk,
                     arma::uword least) {
  return acrossnotidentified(viewacross(zl, zr, tau, nk, least));
}

}  // namespace kvsplines
