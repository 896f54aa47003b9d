// Further forms of the cubic spline basis in knot-value form: a basis in which
// two knots are merged into one (the spline is held constant between them),
// bases that carry the value and first-derivative parts only with a matrix of
// secant-slope differences in place of the Ornstein-Uhlenbeck transform, and
// the linear extension of a fitted spline beyond an end knot.
#ifndef KOLVANTEX_SPLINES_SPLINEVARIANTS_H
#define KOLVANTEX_SPLINES_SPLINEVARIANTS_H

#include "kolvantex_config.h"
#include "splines/splinebasis.h"

// Basis on `knots` with knots pair(0) < pair(1) merged into their midpoint:
// the two value columns are added, points strictly between the two knots get
// the unit row of the merged knot. The options act on the merged knots as in
// the five-argument makesplinedat_; J, K and h belong to the merged knots,
// Psi, Phi, S, A and C3 to the given ones. dZ and d2Z stay empty.
qorsplinemakedat makesplinedat_(arma::vec x, arma::vec knots, arma::ivec pair, int dropknot,
                                int intercept, int dropfirst);

// Value and first-derivative bases; dropknot == 1 drops the first knot (its
// value is minus the sum of the others). J holds the secant-slope differences
// of the knot values, (m-1) x (m-1); d2Z, K and h stay empty. Needs 3 knots.
qorsplinemakedat makesplinedat_(arma::vec x, arma::vec knots, int dropknot);

// As above; intercept == 1 puts a column of ones in front of Z.
qorsplinemakedat makesplinedat_(arma::vec x, arma::vec knots, int dropknot, int intercept);

// Value at x of a fitted spline extended along the tangent slope of its first
// (first == 1) or last knot: the fit at the data point z nearest that end plus
// (x - end knot) times the slope there. Z, beta and S come from a basis built
// with the first knot dropped and a leading column of ones on m knots.
double predictbeyondfirstorlastknot_(double x, arma::vec z, arma::mat Z, arma::vec beta,
                                     arma::vec knots, arma::mat S, int m, int first);

#endif
