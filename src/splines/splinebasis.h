// Cubic spline bases in knot-value form.
//
// The coefficients of a spline block are the values of a cubic spline at its
// knots; the knot slopes follow from them through a fixed linear map, and
// between two knots the spline is the cubic Hermite interpolant of the two
// values and the two slopes.
#ifndef KOLVANTEX_SPLINES_SPLINEBASIS_H
#define KOLVANTEX_SPLINES_SPLINEBASIS_H

#include "kolvantex_config.h"

// Basis record of one spline block (plain value record).
struct qorsplinemakedat {
  arma::mat Z;    // basis at the points (reduced / with ones as requested)
  arma::mat dZ;   // first derivative of the basis with respect to the point
  arma::mat d2Z;  // second derivative of the basis
  arma::mat Psi;  // Hermite slope pieces, one column per knot
  arma::mat Phi;  // Hermite value pieces, one column per knot
  arma::mat S;    // slope map: knot slopes = S * knot values
  arma::mat J;    // forward Ornstein-Uhlenbeck difference transform
  arma::mat A;    // tridiagonal matrix of the slope system A s = C3 g
  arma::mat C3;   // right-hand side of the slope system (times 3)
  arma::mat K;    // backward Ornstein-Uhlenbeck difference transform
  arma::vec h;    // knot gaps, h(0) = first knot, h(j) = t_j - t_(j-1)

  // Defined out of line so that they are exported with the library.
  qorsplinemakedat();
  qorsplinemakedat(const qorsplinemakedat& other);
  qorsplinemakedat& operator=(const qorsplinemakedat& other);
  ~qorsplinemakedat();
};

// Basis of the natural-end cubic spline on `knots` (strictly increasing, at
// least 2) evaluated at `x`. dropknot == 1 gives the reduced (sum-to-zero)
// form with the first knot (dropfirst == 1) or the last knot dropped, and
// intercept == 1 then puts a column of ones in front of Z.
qorsplinemakedat makesplinedat_(arma::vec x, arma::vec knots, int dropknot, int intercept,
                                int dropfirst);

namespace kvsplines {
// Whether knots are finite and strictly increasing, as makesplinedat_ asks (a
// walk's near segment a rounding wide can repeat a knot).
bool increasing(const arma::vec& knots);
}  // namespace kvsplines

#endif
