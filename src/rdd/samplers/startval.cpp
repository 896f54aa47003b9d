#include "kolvantex_config.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/stepsupport.h"
#include "regression/gaussreg.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

// Before any unit has a type, each type's start values are the least-squares
// fit over every unit of the two cells in which the type can occur.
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
    arma::vec se;
    const arma::vec b =
        instep("the least-squares start", t, [&] { return ols_(y, X, s2, se); });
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
