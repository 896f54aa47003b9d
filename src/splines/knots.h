// Knot placement for the cubic-spline bases: quantile knots, knots on a grid
// with minimum data counts per interval, two-segment knots on either side of a
// threshold, and two-segment knots from plain grids.
#ifndef KOLVANTEX_SPLINES_KNOTS_H
#define KOLVANTEX_SPLINES_KNOTS_H

#include "kolvantex_config.h"

#include <string>

// Sample quantiles of z at n - 1 equally spaced probabilities from 0 to 1,
// with tau put first (taufirst != 0) or last.
arma::vec seqa1q_(arma::vec z, double tau, int n, int taufirst);

// Knots from lo towards hi on the n-point grid step, each interval holding
// more than dmin data values of x (sparse intervals are widened to data).
arma::vec seqa1mixed0_(arma::vec x, double lo, double hi, int n, int dmin);

// Knots of one side of the threshold tau (side != 0: right, tau first; 0:
// left, tau last): a near segment of width reaching del beyond the data
// extreme next to tau on an mztau-point grid, then a far segment to the other
// data extreme on an mz-point grid, with minimum counts dnear and dfar.
arma::vec seqa1mixed_(arma::vec z, double tau, double del, int mz, int mztau, int side, int dfar,
                      int dnear);

// As above, with the near segment anchored at the data extreme next to the
// threshold instead of at the threshold.
arma::vec seqa1mixed_(arma::vec z, double del, int mz, int mztau, int side, int dfar, int dnear);

namespace kvsplines {
// The failure of a walk that was only tried, raised where its knots are asked
// for as seqa1mixed_ raises it: the matrix library's failures with their
// console line, the module's own as they are.
struct walkfailure {
  enum kinds { none, bounds, logic, argument } kind = none;
  std::string message;
  [[noreturn]] void raise() const;
};

// The knots of seqa1mixed_ (the 8-argument form) where its walk can place
// them: false, with nothing written to the console, where seqa1mixed_ would
// fail; failure, where given, receives that failure. Over values known up to
// a rounding (heldvalues.h), a value within it of a walk's position lies on
// it.
bool trytwosegmentknots(const arma::vec& z, double tau, double del, int mz, int mztau, int side,
                        int dfar, int dnear, arma::vec& knots, walkfailure* failure = nullptr,
                        double rounding = 0.0);

// The knots of seqa1mixed0_ over values known up to a rounding.
arma::vec gridknots(const arma::vec& x, double lo, double hi, int n, int dmin, double rounding);
}  // namespace kvsplines

// The same two-segment layout from plain grids over [zlo, zhi], with tau
// replacing the range end next to the threshold when withtau == 1.
arma::vec seqa1_(double zlo, double zhi, double tau, double del, int mz, int mztau, int side,
                 int withtau);

#endif
