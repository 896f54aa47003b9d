#include "kolvantex_config.h"
#include "regression/countcensored.h"

#include <cmath>

#include "distributions/cdf.h"
#include "distributions/truncnorm.h"
#include "toolkit/matrix.h"

double likpoiss_(arma::vec y, arma::mat X, arma::vec c, arma::vec beta) {
  const arma::vec eta = c + X * beta;
  const arma::vec mu = arma::exp(eta);
  const arma::vec yeta = y % eta;
  const arma::vec lf = lngammav_(y + 1.0);  // log(y_i!)
  return arma::accu((-mu + yeta) - lf);
}

double likpoissnc_(arma::vec y, arma::mat X, arma::vec c, arma::vec beta) {
  const arma::vec eta = c + X * beta;
  const arma::vec mu = arma::exp(eta);
  return arma::accu(y % eta - mu);
}

arma::vec likpoissgradhess_(arma::vec y, arma::mat X, arma::vec c, arma::vec beta, arma::mat& V) {
  const arma::vec eta = c + X * beta;
  const arma::vec mu = arma::exp(eta);
  const arma::vec g = X.t() * (y - mu);
  arma::mat Xmu = X;
  Xmu.each_col() %= mu;
  V = invpd_(X.t() * Xmu);
  return g;
}

namespace {

// The coordinate number of an index entry, truncated toward zero. Entries
// that have no int value (NaN, infinities, beyond the int range) become 0,
// which the full-conditional helper refuses as out of range.
int coordinate(double e) {
  if (!(e > -2147483648.0 && e < 2147483648.0)) return 0;
  return static_cast<int>(e);
}

}  // namespace

arma::vec zigenmvtobit_(arma::vec z, arma::vec idx, arma::vec mu, arma::mat A, arma::mat P,
                        arma::vec zstar, int flag, double& logpdf) {
  arma::vec w = z;
  for (arma::uword e = 0; e < idx.n_elem; ++e) {
    const int j = coordinate(idx(e));
    double m = 0.0, s = 0.0;
    fcdn_(w, mu, A, P, j, m, s);
    const arma::uword pos = static_cast<arma::uword>(j - 1);
    w(pos) = rndnna_(m, s * s, 0.0);
    if (flag == 1) {
      // log of the N(m, s^2) density at x, renormalised to (-inf, 0].
      const double x = zstar(pos);
      const double r = (x - m) / s;
      logpdf = -0.9189385332046727 - std::log(s) - r * r / 2.0 - std::log(cdfn_(-m / s)) + logpdf;
    }
  }
  return w;
}
