#include "kolvantex_config.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/stepsupport.h"
#include "rdd/samplers/startval.h"
#include "distributions/densities.h"
#include "regression/gaussreg.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

// Before any unit has a type, each type's start values are the least-squares
// fit over every unit of the two cells in which the type can occur: the fit
// of ols_ without its standard errors, which the start does not use and which
// fail on designs whose columns are nearly dependent (a covariate that
// repeats z to 1e-8 of its length) although the fit itself is sound.
qortyperddreg startvaltype_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                            arma::field<arma::mat> Bnf, arma::field<arma::mat> Baf) {
  using namespace rddsteps;
  struct Source { const arma::field<arma::mat>* B; arma::uword r1, c1, r2, c2; };
  const Source src[3] = {{&Bcf, 0, 0, 1, 1}, {&Bnf, 0, 0, 1, 0}, {&Baf, 0, 1, 1, 1}};

  arma::field<arma::vec> betastf(2, 2);
  arma::field<double> s2stf = field22(std::numeric_limits<double>::quiet_NaN());
  for (int t = 0; t < 3; ++t) {
    const Source& s = src[t];
    arma::vec y = arma::join_cols(ysf(s.r1, s.c1), ysf(s.r2, s.c2));
    arma::mat X = arma::join_cols((*s.B)(s.r1, s.c1), (*s.B)(s.r2, s.c2));
    // e'e / (n - k) is no variance unless there are more units than coefficients.
    if (X.n_rows <= X.n_cols) {
      std::ostringstream msg;
      msg << "start values: the " << kTypeNames[t] << " have " << X.n_rows
          << " units for " << X.n_cols << " coefficients; more units than coefficients are needed";
      throw std::invalid_argument(msg.str());
    }
    double s2 = 0.0;
    const arma::vec b =
        instep("the least-squares start", t, [&] { return kvregression::leastsquares(y, X, s2); });
    if (!std::isfinite(s2) || s2 <= 0.0) {
      std::ostringstream msg;
      msg << "start values: the least-squares error variance of the " << kTypeNames[t]
          << " is " << s2 << ", not a positive number";
      throw std::invalid_argument(msg.str());
    }
    betastf(kTypeSlots[t].r, kTypeSlots[t].c) = b;
    s2stf(kTypeSlots[t].r, kTypeSlots[t].c) = s2;
  }
  qortyperddreg out;
  out.betastf = betastf;
  out.s2stf = s2stf;
  return out;
}

namespace {

using rddsteps::kTypeSlots;

constexpr double kAnchorSds = 2.5;     // split window of a mixed cell, in anchor sds
constexpr arma::uword kRowsPerCoef = 3;  // fewest rows per coefficient of a start fit
constexpr double kMinRcond = 1e-10;    // of the cross-product scaled to unit diagonal
constexpr int kMaxPasses = 20;

// Least squares of y on X when the fit is well determined: at least 3 rows
// per column and a cross-product whose correlation form is far from
// singular (the scaling makes the test blind to the units of the columns).
// Writes b and s2 = e'e / (n - k) and returns true; returns false, writing
// nothing, otherwise. Prints nothing.
bool guardedfit(const arma::vec& y, const arma::mat& X, arma::vec& b, double& s2) {
  const arma::uword n = X.n_rows, k = X.n_cols;
  if (k == 0 || n < kRowsPerCoef * k || y.n_elem != n) return false;
  const arma::mat XtX = X.t() * X;
  const arma::vec d = arma::sqrt(XtX.diag());
  if (!d.is_finite() || arma::any(d <= 0.0)) return false;
  const arma::mat C = XtX / (d * d.t());
  const double rc = arma::rcond(C);
  if (!(rc >= kMinRcond)) return false;
  arma::mat R;
  if (!arma::chol(R, C)) return false;
  // (D C D) b = X'y with D = diag(d): C (D b) = D^-1 X'y.
  const arma::vec w = (X.t() * y) / d;
  const arma::vec v = arma::solve(arma::trimatu(R), arma::solve(arma::trimatl(R.t()), w));
  const arma::vec bb = v / d;
  const arma::vec e = y - X * bb;
  const double ss = arma::dot(e, e) / static_cast<double>(n - k);
  if (!bb.is_finite() || !std::isfinite(ss) || ss <= 0.0) return false;
  b = bb;
  s2 = ss;
  return true;
}

// The anchor design of a never-taker or always-taker cell: the columns of
// block 0, then the columns of block 1 (knot values of the spline in z, the
// first knot dropped) times the knot index 1, 2, ..., so that the knot values
// lie on a straight line through 0 at the first knot. Empty when the block
// sizes do not fit the design.
arma::mat anchordesign(const arma::mat& B, const arma::ivec& kf) {
  if (kf.n_elem < 2 || kf(0) < 1 || kf(1) < 1) return arma::mat();
  const arma::uword k0 = kf(0), k1 = kf(1);
  if (k0 + k1 > B.n_cols) return arma::mat();
  const arma::vec idx = arma::regspace<arma::vec>(1.0, static_cast<double>(k1));
  return arma::join_rows(B.cols(0, k0 - 1), B.cols(k0, k0 + k1 - 1) * idx);
}

// Rows of a mixed cell's outcome and design that carry the given indicator.
void pick(const arma::vec& y, const arma::mat& B, const arma::ivec& typ, int which,
          arma::vec& ys, arma::mat& Bs) {
  const arma::uvec rows = arma::find(typ == which);
  ys = y.elem(rows);
  Bs = B.rows(rows);
}

// The units of each type under the current split of the mixed cells.
void groups(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
            const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
            const arma::ivec& typ00, const arma::ivec& typ11, arma::vec (&y)[3],
            arma::mat (&X)[3]) {
  arma::vec yc0, yc1, yo;
  arma::mat Xc0, Xc1, Xo;
  pick(ysf(0, 0), Bcf(0, 0), typ00, 1, yc0, Xc0);
  pick(ysf(1, 1), Bcf(1, 1), typ11, 1, yc1, Xc1);
  y[0] = arma::join_cols(yc0, yc1);
  X[0] = arma::join_cols(Xc0, Xc1);
  pick(ysf(0, 0), Bnf(0, 0), typ00, 0, yo, Xo);
  y[1] = arma::join_cols(yo, ysf(1, 0));
  X[1] = arma::join_cols(Xo, Bnf(1, 0));
  pick(ysf(1, 1), Baf(1, 1), typ11, 0, yo, Xo);
  y[2] = arma::join_cols(ysf(0, 1), yo);
  X[2] = arma::join_cols(Baf(0, 1), Xo);
}

// Units of a mixed cell whose residual from the anchor of the other type lies
// within kAnchorSds anchor sds and below their residual from the complier
// fit start as that type (0); the others as compliers (1).
arma::ivec split(const arma::vec& y, const arma::mat& Bc, const arma::vec& bc,
                 const arma::mat& Ao, const arma::vec& bo, double s2o) {
  const arma::vec ro = arma::abs(y - Ao * bo);
  const arma::vec rc = arma::abs(y - Bc * bc);
  const double lim = kAnchorSds * std::sqrt(s2o);
  arma::ivec typ(y.n_elem, arma::fill::ones);
  for (arma::uword i = 0; i < y.n_elem; ++i)
    if (ro(i) <= lim && ro(i) < rc(i)) typ(i) = 0;
  return typ;
}

// Moves every unit of a mixed cell to the type of larger log q_t + log
// N(y; x_t'b_t, s2_t) (ties to the complier); returns the number moved.
int reassign(const arma::vec& y, const arma::mat& Bc, const arma::mat& Bo,
             const arma::vec& bc, const arma::vec& bo, double s2c, double s2o, double logqc,
             double logqo, arma::ivec& typ) {
  const arma::vec Lc = pdfnor1_(y, arma::vec(Bc * bc), s2c) + logqc;
  const arma::vec Lo = pdfnor1_(y, arma::vec(Bo * bo), s2o) + logqo;
  int moved = 0;
  for (arma::uword i = 0; i < y.n_elem; ++i) {
    const int t = Lc(i) >= Lo(i) ? 1 : 0;
    if (t != typ(i)) {
      typ(i) = t;
      ++moved;
    }
  }
  return moved;
}

}  // namespace

namespace rddsteps {

qortyperddreg startvalues(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
                          const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
                          const arma::ivec& knf, const arma::ivec& kaf, StartReport* report) {
  qortyperddreg out = startvaltype_(ysf, Bcf, Bnf, Baf);
  StartReport rep;

  // Anchors on the pure cells.
  const arma::mat An10 = anchordesign(Bnf(1, 0), knf), An00 = anchordesign(Bnf(0, 0), knf);
  const arma::mat Aa01 = anchordesign(Baf(0, 1), kaf), Aa11 = anchordesign(Baf(1, 1), kaf);
  arma::vec bn, ba;
  double s2n = 0.0, s2a = 0.0;
  const bool anchors = An00.n_cols == An10.n_cols && Aa11.n_cols == Aa01.n_cols &&
                       guardedfit(ysf(1, 0), An10, bn, s2n) &&
                       guardedfit(ysf(0, 1), Aa01, ba, s2a);
  if (!anchors) {
    if (report) *report = rep;
    return out;
  }
  rep.anchored = true;

  // Split the mixed cells against the anchors and the whole-cell complier fit.
  const arma::vec& bc0 = out.betastf(0, 0);
  rep.typ00 = split(ysf(0, 0), Bcf(0, 0), bc0, An00, bn, s2n);
  rep.typ11 = split(ysf(1, 1), Bcf(1, 1), bc0, Aa11, ba, s2a);

  // Fit each type on its units; refit after every pass that moves a unit.
  // A type whose group cannot carry a fit takes the whole-cell start.
  arma::vec beta[3];
  double s2[3];
  auto refit = [&] {
    arma::vec y[3];
    arma::mat X[3];
    groups(ysf, Bcf, Bnf, Baf, rep.typ00, rep.typ11, y, X);
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      rep.fitted[t] = X[t].n_cols == out.betastf(r, c).n_elem &&
                      guardedfit(y[t], X[t], beta[t], s2[t]);
      if (!rep.fitted[t]) {
        beta[t] = out.betastf(r, c);
        s2[t] = out.s2stf(r, c);
      }
    }
  };
  refit();
  const double N = ysf(0, 0).n_elem + ysf(1, 0).n_elem + ysf(0, 1).n_elem + ysf(1, 1).n_elem;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const arma::vec n = typetotals(rep.typ00, rep.typ11, ysf(1, 0).n_elem, ysf(0, 1).n_elem);
    const double lqc = std::log(n(0) / N), lqn = std::log(n(1) / N), lqa = std::log(n(2) / N);
    const int moved =
        reassign(ysf(0, 0), Bcf(0, 0), Bnf(0, 0), beta[0], beta[1], s2[0], s2[1], lqc, lqn,
                 rep.typ00) +
        reassign(ysf(1, 1), Bcf(1, 1), Baf(1, 1), beta[0], beta[2], s2[0], s2[2], lqc, lqa,
                 rep.typ11);
    if (moved == 0) break;
    rep.passes = pass + 1;
    refit();
  }

  for (int t = 0; t < 3; ++t) {
    out.betastf(kTypeSlots[t].r, kTypeSlots[t].c) = beta[t];
    out.s2stf(kTypeSlots[t].r, kTypeSlots[t].c) = s2[t];
  }
  if (report) *report = std::move(rep);
  return out;
}

arma::vec startcounts(const StartReport& report, const arma::field<int>& Nf) {
  if (!report.anchored) return arma::zeros<arma::vec>(3);
  return typetotals(report.typ00, report.typ11, Nf(1, 0), Nf(0, 1));
}

}  // namespace rddsteps
