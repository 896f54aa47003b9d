#include "kolvantex_config.h"
#include "toolkit/nse.h"

#include <stdexcept>
#include <string>

namespace kvtoolkit {

void requirechain(int n0, int m) {
  if (n0 < 0)
    throw std::invalid_argument("n0, the number of burn-in iterations, must not be negative");
  if (m < kNseLags) {
    const std::string lags = std::to_string(kNseLags);
    throw std::invalid_argument("m, the number of retained draws, must be at least " + lags +
                                " (the numerical standard error uses " + lags + " lags)");
  }
}

arma::mat longruncov(const arma::mat& H, int q, arma::vec& hbar) {
  const arma::uword k = H.n_rows;
  const arma::uword n = H.n_cols;
  const double dn = static_cast<double>(n);

  // Row means as a general matrix first: with no draws it is k x 0 and the
  // centring below reports the size mismatch.
  const arma::mat means = arma::mean(H.t(), 0).t();
  const arma::mat Hc = H - means * arma::ones<arma::rowvec>(n);
  hbar = means;
  const arma::mat Omega = (Hc * Hc.t()) / dn;

  // Bartlett-weighted autocovariances. The sum runs over lags 0 .. q-1 with
  // weights 1 - i/(q+1): lag 0 enters the sum too, so together with Omega it
  // is counted three times, and lag q is not included.
  arma::mat S(k, k, arma::fill::zeros);
  for (int i = 0; i < q; ++i) {
    const arma::uword lag = static_cast<arma::uword>(i);
    // k - 1 and n - 1 - lag are unsigned on purpose: with no rows, or a lag
    // beyond the last draw, the submatrix bounds check rejects the request.
    const arma::mat A = Hc.submat(0, lag, k - 1, n - 1);
    const arma::mat B = Hc.submat(0, 0, k - 1, n - 1 - lag);
    const arma::mat G = (B * A.t()) / dn + (A * B.t()) / dn;
    const double w = 1.0 - static_cast<double>(i) / (static_cast<double>(q) + 1.0);
    S = S + w * G;
  }
  return (Omega + S) / dn;
}

}  // namespace kvtoolkit

double margnse_(arma::mat H, int q) {
  arma::vec hbar;
  const arma::mat V = kvtoolkit::longruncov(H, q, hbar);
  const arma::vec g = arma::ones<arma::vec>(hbar.n_elem) / hbar;
  return std::sqrt(arma::as_scalar(g.t() * V * g));
}

double margmhnse_(arma::mat H, arma::ivec s, int q) {
  arma::vec hbar;
  const arma::mat V = kvtoolkit::longruncov(H, q, hbar);
  const arma::vec g = (arma::ones<arma::vec>(hbar.n_elem) / hbar) % arma::conv_to<arma::vec>::from(s);
  return std::sqrt(arma::as_scalar(g.t() * V * g));
}
