#include "kolvantex_config.h"

#include "splines/blockprior.h"
#include "splines/knots.h"
#include "splines/oublocks.h"
#include "splines/splinebasis.h"
#include "toolkit/matrix.h"
#include "toolkit/rstats.h"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kvsplines {

arma::vec oumean(const arma::mat& T, const arma::vec& mu, arma::uword p, bool freelast) {
  // Band row i of the forward transform reads
  //   ((g_i - g_(i-1)) - r_i (g_(i-1) - g_(i-2))) / sigma_i,  r_i = 1 - gap,
  // and its mean is 0, so the mean increments follow d_i = r_i d_(i-1) from
  // d_1 = mu(p+1) - mu(p); the backward transform runs the same recursion
  // from the last knot down. Solving T g = e by substitution instead would
  // cancel terms of the size of r_i at every row, and r_i grows with the knot
  // gaps in the units of the variable; this way equal free means give a flat
  // mean exactly, whatever the units.
  const arma::uword k = T.n_cols;
  arma::vec g(k, arma::fill::zeros);
  if (freelast) {
    g.rows(k - 2, k - 1) = mu.rows(p, p + 1);
    double d = g(k - 2) - g(k - 1);
    for (arma::uword q = k - 2; q-- > 0;) {
      if (d != 0.0) d *= T(q, q + 2) / T(q, q);
      g(q) = g(q + 1) + d;
    }
  } else {
    g.rows(0, 1) = mu.rows(p, p + 1);
    double d = g(1) - g(0);
    for (arma::uword i = 2; i < k; ++i) {
      if (d != 0.0) d *= T(i, i - 2) / T(i, i);
      g(i) = g(i - 1) + d;
    }
  }
  return g;
}

bool wellconditioned(const arma::mat& B) {
  if (B.is_empty() || !B.is_finite()) return false;
  arma::vec sv;
  if (!arma::svd(sv, B)) return false;
  return sv.min() >= 1e-6 * sv.max();
}

bool hasties(const arma::vec& z) { return arma::vec(arma::unique(z)).n_elem < z.n_elem; }

bool unitdiagonal(const arma::mat& P, arma::vec& s, arma::mat& H) {
  if (P.is_empty() || !P.is_finite()) return false;
  const arma::vec d = P.diag();
  if (arma::any(d <= 0.0)) return false;
  s = 1.0 / arma::sqrt(d);
  H = arma::symmatu(P % (s * s.t()));
  return true;
}

double scaledeigenratio(const arma::mat& P) {
  arma::vec s, ev;
  arma::mat H;
  if (!unitdiagonal(P, s, H)) return 0.0;
  if (!arma::eig_sym(ev, H)) return 0.0;
  return ev.max() > 0.0 ? ev.min() / ev.max() : 0.0;
}

double inversequadratic(const arma::mat& P, const arma::vec& r) {
  const double inf = std::numeric_limits<double>::infinity();
  arma::vec s, ev;
  arma::mat H, U;
  if (!unitdiagonal(P, s, H) || r.n_elem != P.n_rows || !arma::eig_sym(ev, U, H)) return inf;
  // Eigenvalues within the rounding of the largest carry no information.
  const double floor = static_cast<double>(H.n_cols) * std::numeric_limits<double>::epsilon() *
                       ev.max();
  if (!(ev.min() > floor)) return inf;
  const arma::vec w = U.t() * (r % s);
  return arma::accu(arma::square(w) / ev);
}

bool factoredwithmargin(const arma::mat& P) { return scaledeigenratio(P) >= kPrecisionMargin; }

std::string marginshortfall(double ratio) {
  std::ostringstream msg;
  msg << "its smallest eigenvalue, on a unit diagonal, is ";
  if (ratio < 1e-15)
    msg << "0 to rounding";
  else
    msg << std::setprecision(3) << ratio << " of its largest, less than " << kPrecisionMargin;
  return msg.str();
}

namespace {

// Largest knot gap behind an Ornstein-Uhlenbeck transform: each band row
// holds r = 1 - gap as the ratio of its outer to its diagonal coefficient.
double largestgap(const arma::mat& T, bool freelast) {
  const arma::uword k = T.n_cols;
  double gap = 0.0;
  for (arma::uword i = 2; i < k; ++i) {
    const double r = freelast ? T(i - 2, i) / T(i - 2, i - 2) : T(i, i - 2) / T(i, i);
    gap = std::max(gap, 1.0 - r);
  }
  return gap;
}

}  // namespace

priorblock ouprior(const arma::mat& B, const arma::mat& T, double n,
                   const arma::vec& mu, arma::uword p, bool freelast) {
  priorblock out;
  out.B = B;
  const arma::uword k = B.n_cols;
  const int kfree = static_cast<int>(k) - 2;  // number of O-U innovations

  const arma::mat Tinv = freelast ? arma::mat(arma::inv(arma::trimatu(T)))
                                  : arma::mat(arma::inv(arma::trimatl(T)));

  // Means of the transformed values: the two free knot values, then zeros.
  out.b = oumean(T, mu, p, freelast);

  // Unit-information covariance of the free values.
  const arma::mat Q = B.t() * B / n;
  const arma::mat Qinv = arma::inv(Q);
  const arma::mat V2 = freelast ? arma::mat(Qinv.submat(k - 2, k - 2, k - 1, k - 1))
                                : arma::mat(Qinv.submat(0, 0, 1, 1));
  const arma::mat V2inv = arma::inv(V2);

  const arma::mat D1 = freelast ? blockdiag_(eye_(kfree), V2inv) : blockdiag_(V2inv, eye_(kfree));
  const arma::mat D2 = freelast ? blockdiag_(eye_(kfree), V2) : blockdiag_(V2, eye_(kfree));

  out.P = T.t() * D1 * T;
  out.C = Tinv * D2 * Tinv.t();
  // The autoregression of the increments has coefficient 1 - gap, the gap in
  // the units of the spline's variable: with gaps above 2 the increments
  // alternate and grow by that factor from knot to knot, and with enough knots
  // the precision, though positive definite in exact arithmetic, is singular
  // in floating point. With smaller gaps it comes near singular only with many
  // knots (a hundred and more), its smallest eigenvalue falling with the
  // number of knots. Either way it must factorise with a margin: the samplers
  // scale it by a smoothness value and factorise it again, alone, in the prior
  // ordinate of the marginal likelihood after the whole run, and a precision
  // that only just factorises here fails there for some scalings and not for
  // others (factoredwithmargin).
  const double ratio = scaledeigenratio(out.P);
  const double gap = largestgap(T, freelast);
  arma::mat Cfactor;
  if (ratio < kPrecisionMargin && gap <= 2.0) {
    std::ostringstream msg;
    msg << "the Ornstein-Uhlenbeck prior of the spline's knot values cannot be factorised with "
           "the margin the samplers need: its "
        << k << " knot values make its precision nearly singular in floating point ("
        << marginshortfall(ratio) << "); give the spline fewer knots";
    throw prior_error(msg.str());
  }
  if (ratio < kPrecisionMargin || !arma::chol(out.F, out.P) || !arma::chol(Cfactor, out.C)) {
    std::ostringstream msg;
    msg << "the Ornstein-Uhlenbeck prior of the spline's knot values cannot be factorised: "
           "its knot gaps (the largest is "
        << std::setprecision(6) << gap
        << " in the units of the spline's variable) make its precision or covariance "
           "singular in floating point; the prior's autoregression coefficient is 1 minus the gap, so "
           "express the variable in units in which the gaps are of order 1 or below";
    throw prior_error(msg.str());
  }
  return out;
}

priorblock gprior(const arma::mat& B, const arma::mat& J, double n,
                  const arma::vec& mu, arma::uword p) {
  priorblock out;
  out.B = B;
  out.b = oumean(J, mu, p, false);
  out.P = B.t() * B / n;
  out.C = arma::inv(out.P);
  out.F = arma::chol(out.P);
  return out;
}

priorblock linearblock(const arma::mat& X, double divisor, const arma::vec& mean) {
  priorblock out;
  out.B = X;
  out.b = mean;
  out.P = X.t() * X / divisor;
  out.C = arma::inv(out.P);
  out.F = arma::chol(out.P);
  return out;
}

arma::vec covariateknots(const arma::vec& x, int nk, int useq, arma::uword least) {
  const arma::vec probs = arma::linspace<arma::vec>(0.0, 1.0, nk);
  if (useq == 1) return quantile_(x, probs);
  const arma::vec grid = seqa1mixed0_(x, arma::min(x), arma::max(x), nk, 1);
  // A value far from the others stretches the grid so that the intervals
  // between the bulk of the data and that value are empty; they add no knot,
  // and the grid can leave fewer knots than the block takes (`least`). The
  // sample quantiles at nk equally spaced probabilities then place the knots
  // where the data are.
  if (grid.n_elem >= least) return grid;
  const arma::vec q = quantile_(x, probs);
  if (arma::all(arma::diff(q) > 0.0)) return q;
  std::ostringstream msg;
  msg << "its values (from " << std::setprecision(6) << arma::min(x) << " to " << arma::max(x)
      << ") leave " << grid.n_elem << " grid knots and tied quantiles of the " << nk
      << " knots asked for, fewer than the " << least
      << " distinct knots its spline takes; give the column "
         "4 or fewer knots so that it enters linearly";
  throw prior_error(msg.str());
}

arma::vec addcovariatecolumn(blockdesign& D, arma::uword j, const arma::vec& w, int nk,
                             const arma::ivec& useq, arma::uword iuseq, double n,
                             const arma::vec& mu, arma::uword& p, bool gprior,
                             arma::uword column) {
  return named("spline covariate column " + std::to_string(column) + " of Ws",
               [&] { return addcovariate(D, j, w, nk, useq, iuseq, n, mu, p, gprior); });
}

void covariatespline(const arma::vec& x, int nk, int useq, arma::uword least, arma::vec& knots,
                     arma::mat& B, arma::mat& J) {
  knots = covariateknots(x, nk, useq, least);
  qorsplinemakedat S = makesplinedat_(x, knots, 1, 0, 1);
  B = S.Z;
  J = S.J;
}

blockdesign::blockdesign(arma::uword nblocks)
    : Bp(nblocks, 1), A0p(nblocks, 1), A0invp(nblocks, 1), Fp(nblocks, 1),
      b0p(nblocks, 1), kf(nblocks, arma::fill::zeros) {}

void blockdesign::add(arma::uword j, const priorblock& blk) {
  if (!started) {
    design = blk.B;
    C = blk.C;
    P = blk.P;
    mean = blk.b;
    started = true;
  } else {
    design = arma::join_rows(design, blk.B);
    C = blockdiag_(C, blk.C);
    P = blockdiag_(P, blk.P);
    mean = arma::join_cols(mean, blk.b);
  }
  Bp(j) = blk.B;
  A0p(j) = blk.C;
  A0invp(j) = blk.P;
  b0p(j) = blk.b;
  Fp(j) = blk.F;
  kf(j) = static_cast<int>(blk.B.n_cols);
}

arma::vec addcovariate(blockdesign& D, arma::uword j, const arma::vec& w, int nk,
                       const arma::ivec& useq, arma::uword iuseq, double n, const arma::vec& mu,
                       arma::uword& p, bool gprior) {
  arma::vec knots;
  if (splinecovariate(nk)) {
    arma::mat B, J;
    // The first knot is dropped; the g-prior form takes the two remaining
    // knot values of three knots, the O-U form needs one innovation beyond
    // its two free values, so four knots.
    covariatespline(w, nk, useq(iuseq), gprior ? 3 : 4, knots, B, J);
    D.add(j, gprior ? kvsplines::gprior(B, J, n, mu, p) : ouprior(B, J, n, mu, p, false));
    p += 2;
  } else {
    const arma::vec mean{mu(p)};
    D.add(j, linearblock(w, gprior ? n : 1.0, mean));
    p += 1;
  }
  return knots;
}

void blockdesign::fill(qorreg& out, const arma::field<arma::vec>& Kf) const {
  out.Bx = design;
  out.beta0 = mean;
  out.A0 = C;
  out.A0inv = P;
  out.Bp = Bp;
  out.b0p = b0p;
  out.A0p = A0p;
  out.A0invp = A0invp;
  out.Fp = Fp;
  out.Kf = Kf;
  out.kf = kf;
}

}  // namespace kvsplines
