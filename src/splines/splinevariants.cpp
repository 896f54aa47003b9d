#include "kolvantex_config.h"

#include "splines/splinevariants.h"
#include "toolkit/selection.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

qorsplinemakedat makesplinedat_(arma::vec x, arma::vec knots, arma::ivec pair, int dropknot,
                                int intercept, int dropfirst) {
  // Value basis, slope system and Hermite pieces on the given knots.
  const qorsplinemakedat given = makesplinedat_(x, knots, 0, 0, 0);
  arma::mat Z = given.Z;

  // Negative positions wrap around and fail the column bounds checks.
  const arma::uword p = static_cast<arma::uword>(pair(0));
  const arma::uword q = static_cast<arma::uword>(pair(1));
  const arma::vec colq = Z.col(q);
  Z.col(p) += colq;
  if (p >= q) {
    // Removing column q before p would shift the merged column.
    std::ostringstream msg;
    msg << "makesplinedat_: the knots to merge must be given in increasing order, pair(0) < "
           "pair(1) (got "
        << pair(0) << " and " << pair(1) << ")";
    throw std::invalid_argument(msg.str());
  }
  Z.shed_col(q);

  // Between the two knots the spline stays at the value of the merged knot.
  // (A point that is not a number is outside every interval and keeps its
  // zero row.)
  const arma::uvec between = findind_(x, knots(p), knots(q));
  for (arma::uword i : between) {
    if (std::isnan(x(i))) continue;
    Z.row(i).zeros();
    Z(i, p) = 1.0;
  }

  arma::vec merged = knots;
  merged(p) = (knots(p) + knots(q)) / 2.0;
  merged.shed_row(q);
  // Gaps and difference transforms of the merged knots (no points needed).
  const qorsplinemakedat onmerged = makesplinedat_(arma::vec(), merged, dropknot, intercept,
                                                   dropfirst);

  if (dropknot == 1) {
    const arma::uword mm = Z.n_cols;  // merged knot count
    arma::mat R = (dropfirst == 1) ? arma::mat(Z.cols(1, mm - 1).each_col() - Z.col(0))
                                   : arma::mat(Z.cols(0, mm - 2).each_col() - Z.col(mm - 1));
    if (intercept == 1) R = arma::join_rows(arma::ones<arma::mat>(Z.n_rows, 1), R);
    Z = R;
  }

  qorsplinemakedat out;
  out.Z = Z;
  out.Psi = given.Psi;
  out.Phi = given.Phi;
  out.S = given.S;
  out.J = onmerged.J;
  out.A = given.A;
  out.C3 = given.C3;
  out.K = onmerged.K;
  out.h = onmerged.h;
  return out;
}

namespace {

// Value and first-derivative bases with the secant-slope difference matrix.
qorsplinemakedat valueslopebasis(const arma::vec& x, const arma::vec& knots, int dropknot,
                                 bool ones) {
  const arma::uword m = knots.n_elem;
  const arma::vec h = knots - arma::join_cols(arma::zeros<arma::vec>(1), knots.rows(0, m - 2));

  // With v_j = (g_j - g_(j-1)) / h_j the secant slope of interval j and the
  // coefficients (g_1, ..., g_(m-1)), g_0 = -(g_1 + ... + g_(m-1)): row 0 is
  // v_1, rows k = 1..m-3 are v_(k+2) - v_(k+1), row m-2 is v_(m-1).
  arma::mat J(m - 1, m - 1, arma::fill::zeros);
  J.submat(0, 1, 0, m - 2).fill(1.0 / h(1));  // needs at least 3 knots
  J(0, 0) = 2.0 / h(1);
  for (arma::uword k = 1; k + 2 < m; ++k) {
    J(k, k - 1) = 1.0 / h(k + 1);
    J(k, k) = -(1.0 / h(k + 1) + 1.0 / h(k + 2));
    J(k, k + 1) = 1.0 / h(k + 2);
  }
  J(m - 2, m - 3) = -1.0 / h(m - 1);
  J(m - 2, m - 2) = 1.0 / h(m - 1);

  const qorsplinemakedat b = makesplinedat_(x, knots, dropknot == 1 ? 1 : 0, 0, 1);
  qorsplinemakedat out;
  out.Z = ones ? arma::mat(arma::join_rows(arma::ones<arma::mat>(b.Z.n_rows, 1), b.Z)) : b.Z;
  out.dZ = b.dZ;
  out.Psi = b.Psi;
  out.Phi = b.Phi;
  out.S = b.S;
  out.J = J;
  out.A = b.A;
  out.C3 = b.C3;
  return out;
}

}  // namespace

qorsplinemakedat makesplinedat_(arma::vec x, arma::vec knots, int dropknot) {
  return valueslopebasis(x, knots, dropknot, false);
}

qorsplinemakedat makesplinedat_(arma::vec x, arma::vec knots, int dropknot, int intercept) {
  return valueslopebasis(x, knots, dropknot, intercept == 1);
}

double predictbeyondfirstorlastknot_(double x, arma::vec z, arma::mat Z, arma::vec beta,
                                     arma::vec knots, arma::mat S, int m, int first) {
  // A negative m - 1 wraps around and fails the bounds check of knots.
  const double e = (first == 1) ? knots(0) : knots(static_cast<arma::uword>(m - 1));
  const int istar = (first == 1) ? minindcc_(z) : maxindcc_(z);

  // Fit at the data point nearest the end knot.
  const double f = arma::as_scalar(Z.row(static_cast<arma::uword>(istar)) * beta);

  // Knot values with the dropped first one restored, then the knot slopes.
  arma::vec g = beta;
  g(0) = -arma::accu(beta.rows(1, static_cast<arma::uword>(m - 1)));
  const arma::vec s = S * g;

  if (first == 1) return f - (e - x) * s(0);
  return f + (x - e) * s(static_cast<arma::uword>(m - 1));
}
