/*
 * Maximises a sum of per-observation contributions, and adds helpers for minimising a scalar
 * function, factorising a matrix and evaluating a quadratic form. maximize_ takes its derivatives
 * from jacobp_, uses J'J in place of second derivatives and halves its own steps without calling
 * the backtracking search. linesearch and linesearchp share one routine and differ only in the
 * coordinates they move.
 */
#include "kolvantex_config.h"
#include "regression/maximise.h"

#include <algorithm>
#include <cmath>

#include "toolkit/matrix.h"

namespace {

const double kEps = 2.220446049250313e-16;  // 2^-52

// Sum of the contributions at t.
double total(contribution_objective f, arma::vec& y, arma::mat& X, arma::vec& t) {
  return arma::accu(f(y, X, t));
}

// The stopping test: go on while the largest absolute gradient entry exceeds
// 1e-4; a NaN entry makes the maximum undefined and stops.
bool gradient_large(const arma::vec& a) {
  const double m = a.max();
  return !a.has_nan() && m > 1e-4;
}

}  // namespace

// a starts at ones so that the first test passes. Later it holds the gradient taken before the
// step, so a step is still made from the point where the gradient first counts as small. g
// therefore belongs to the iterate before thetahat, and with maxit <= 0 it is not written.
void maximize_(contribution_objective f, arma::vec& y, arma::mat& X, arma::vec& theta, int maxit,
               arma::vec& g, arma::vec& thetahat, arma::mat& cov, arma::mat& info) {
  arma::vec x = theta;
  arma::vec a(theta.n_rows, arma::fill::ones);
  for (int i = 1; i <= maxit && gradient_large(a); ++i) {
    const arma::mat J = jacobp_(f, y, X, x);
    const arma::mat A = J.t() * J;
    g = -arma::sum(J, 0).t();
    const arma::vec dir = -arma::inv(A) * g;
    arma::vec t = x + (2.0 * dir) / 2.0;
    double s1 = total(f, y, X, t);
    double d;
    if (s1 > s1 - 1.0) {
      // Halve while the half step improves on the last sum.
      d = 1.0;
      for (;;) {
        // d is the last accepted factor and t tries half of it. Sums of -10, -8 and -9 at the
        // full, half and quarter step leave d = 0.5.
        t = x + (dir * d) * 0.5;
        const double s = total(f, y, X, t);
        if (!(s > s1)) break;
        d = d / 2.0;
        s1 = s;
      }
    } else {
      d = 2.0;
    }
    const arma::vec xnew = x + dir * d;
    a = arma::abs(g);
    x = xnew;
  }
  thetahat = x;
  // The loop's J predates the last step, so info and cov need a fresh one at thetahat.
  const arma::mat J = jacobp_(f, y, X, thetahat);
  info = J.t() * J;
  cov = arma::inv(info);
}

namespace {

// Backtracking over the coordinates pos of x.
void line_search(arma::vec& xold, double fold, arma::vec& g, arma::vec& p, arma::vec& x,
                 double& f, double stpmax, bool& check, double (*func)(arma::vec),
                 const arma::uvec& pos) {
  check = false;
  const arma::uword k = pos.n_elem;
  double sum = 0.0;
  for (arma::uword i = 0; i < k; ++i) sum += p(pos(i)) * p(pos(i));
  const double norm = std::sqrt(sum);
  if (norm > stpmax)
    for (arma::uword i = 0; i < k; ++i) p(pos(i)) = (p(pos(i)) * stpmax) / norm;
  double slope = 0.0;
  for (arma::uword i = 0; i < k; ++i) slope += g(pos(i)) * p(pos(i));
  // With finite g, a zero p also stops here, before test could become a zero divisor.
  if (slope >= 0.0) throw "Roundoff problem in linesearch";
  double test = 0.0;
  for (arma::uword i = 0; i < k; ++i) {
    const double ax = std::fabs(xold(pos(i)));
    const double temp = std::fabs(p(pos(i))) / (ax > 1.0 ? ax : 1.0);
    if (temp > test) test = temp;
  }
  // test is the largest step relative to max(|xold|, 1): xold = 2 and p = 0.5 give test = 0.25 and
  // alamin = 4 kEps.
  const double alamin = kEps / test;
  double alam = 1.0, alam2 = 0.0, f2 = 0.0;
  for (;;) {
    for (arma::uword i = 0; i < k; ++i) x(pos(i)) = xold(pos(i)) + alam * p(pos(i));
    f = func(x);
    // A step that has shrunk below resolution, or to nothing at all, gives up.
    if (alam < alamin || alam == 0.0) {
      // Only x goes back to the start; f keeps the value of the last trial, not fold.
      for (arma::uword i = 0; i < k; ++i) x(pos(i)) = xold(pos(i));
      check = true;
      return;
    }
    // Sufficient decrease: fold = 10, slope = -2 and alam = 1 require f <= 9.9998. A NaN f fails
    // and shrinks the step.
    if (f <= (1e-4 * alam) * slope + fold) return;
    double tmplam;
    if (alam == 1.0) {
      // Minimiser of the quadratic through fold, slope and f.
      tmplam = -slope / (2.0 * (f - fold - slope));
    } else {
      // Minimiser of the cubic through the last two trial values.
      const double rhs1 = f - fold - alam * slope;
      const double rhs2 = f2 - fold - alam2 * slope;
      const double a = (rhs1 / (alam * alam) - rhs2 / (alam2 * alam2)) / (alam - alam2);
      const double b = (-alam2 * rhs1 / (alam * alam) + alam * rhs2 / (alam2 * alam2)) /
                       (alam - alam2);
      if (a == 0.0) {
        tmplam = -slope / (2.0 * b);
      } else {
        // A negative disc means the cubic has no stationary point. The two root formulas below are
        // algebraically equal; the sign of b picks the one without cancellation.
        const double disc = b * b - 3.0 * a * slope;
        if (disc < 0.0)
          tmplam = 0.5 * alam;
        else if (b <= 0.0)
          tmplam = (std::sqrt(disc) - b) / (3.0 * a);
        else
          tmplam = -slope / (b + std::sqrt(disc));
      }
      // At most half the last step; a NaN interpolant (from NaN objective
      // values) takes the half step, so the search still shrinks and ends.
      const double half = 0.5 * alam;
      tmplam = tmplam < half ? tmplam : half;
    }
    alam2 = alam;
    f2 = f;
    const double tenth = 0.1 * alam;
    alam = tmplam > tenth ? tmplam : tenth;
  }
}

}  // namespace

void linesearch(arma::vec& xold, double fold, arma::vec& g, arma::vec& p, arma::vec& x, double& f,
                double stpmax, bool& check, double (*func)(arma::vec)) {
  line_search(xold, fold, g, p, x, f, stpmax, check, func,
              seqai_(0, 1, static_cast<int>(xold.n_rows)));
}

// idx must hold distinct positions: a repeated one counts twice in the norm and slope, and its p
// entry is rescaled twice.
void linesearchp(arma::vec& xold, double fold, arma::vec& g, arma::vec& p, arma::vec& x,
                 double& f, double stpmax, bool& check, double (*func)(arma::vec), arma::uvec idx) {
  line_search(xold, fold, g, p, x, f, stpmax, check, func, idx);
}

// Builds a unit lower triangular L and pivots d column by column, raising pivots that are too
// small. For A = [1 2; 2 1], beta is 1, the first pivot becomes max(1, 2^2) = 4 and L(1, 0) = 0.5;
// the second comes out as 0 and is raised to delta.
arma::mat modchol_(arma::mat A) {
  const arma::uword n = A.n_rows;
  const double gamma = arma::max(arma::abs(arma::vec(A.diag())));
  const double xi = arma::abs(A - arma::diagmat(A.diag())).max();
  const double delta = kEps * std::max(gamma + xi, 1.0);
  const double beta = std::sqrt(std::max(std::max(gamma, xi / static_cast<double>(n)), kEps));
  arma::mat L(n, n, arma::fill::eye);
  arma::vec d(n, arma::fill::zeros);
  arma::vec w(n);
  for (arma::uword j = 0; j < n; ++j) {
    // w = d(0..j-1) .* L(j, 0..j-1)'.
    for (arma::uword s = 0; s < j; ++s) w(s) = d(s) * L(j, s);
    double cjj = A(j, j);
    for (arma::uword s = 0; s < j; ++s) cjj -= L(j, s) * w(s);
    if (j + 1 < n) {
      arma::vec c(n - j - 1);
      double theta = 0.0;
      for (arma::uword i = j + 1; i < n; ++i) {
        double ci = A(i, j);
        for (arma::uword s = 0; s < j; ++s) ci -= L(i, s) * w(s);
        c(i - j - 1) = ci;
        if (std::fabs(ci) > theta) theta = std::fabs(ci);
      }
      const double tb = theta / beta;
      // tb * tb keeps |L(i, j)| * sqrt(d(j)) within beta, and delta keeps the divisor positive.
      d(j) = std::max(std::max(std::fabs(cjj), tb * tb), delta);
      for (arma::uword i = j + 1; i < n; ++i) L(i, j) = c(i - j - 1) / d(j);
    } else {
      d(j) = std::max(std::fabs(cjj), delta);
    }
  }
  for (arma::uword j = 0; j < n; ++j) L.col(j) *= std::sqrt(d(j));
  return L.t();
}

// The product conforms only for a square A, which takes the first branch.
double quadratic_(arma::vec x, arma::vec m, arma::mat A) {
  const arma::vec v = x - m;
  arma::mat r;
  if (A.n_rows >= A.n_cols) {
    const arma::rowvec vA = v.t() * A;
    r = vA * v;
  } else {
    const arma::vec Av = A * v;
    r = v.t() * Av;
  }
  return arma::as_scalar(r);
}
