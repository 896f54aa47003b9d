#include "kolvantex_config.h"
#include "regression/ivreg.h"

#include <cmath>

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "toolkit/matrix.h"

using arma::uword;

double likiv_(arma::vec y, arma::vec y2, arma::mat X, arma::mat Z, arma::vec b,
              arma::vec g, double s2, arma::mat Pv) {
  const int d = static_cast<int>(Pv.n_cols);
  const uword N = y.n_elem;
  const arma::vec V = y2 - Z * g;
  // Row i of Vm holds the first-stage errors v_i of observation i; d = 0
  // (no endogenous variable) is refused here.
  const arma::mat Vm = vectomatbyrow_(V, d);
  const arma::vec f = pdfmvn1_(arma::mat(Vm.t()),
                               arma::mat(static_cast<uword>(d), N, arma::fill::zeros), Pv);
  const arma::vec m = arma::join_rows(X, Vm) * b;
  const arma::vec h = pdfnor1_(y, m, s2);
  const arma::vec fh = f + h;
  return arma::accu(fh);
}

namespace {

enum class Precision { entries, logchol };

// Log-likelihood of the two-equation model. With p and idx given, theta(idx)
// = p is applied after the columns of data have been taken out.
double iv2_loglik(arma::vec theta, const arma::mat& data, Precision form,
                  const arma::vec* p, const arma::uvec* idx) {
  const arma::vec y1 = data.col(0);
  const arma::vec y2 = data.col(1);
  const arma::vec z = data.col(2);
  const arma::mat W = data.cols(3, data.n_cols - 1);
  const uword c = W.n_cols;
  const uword N = data.n_rows;
  if (p != nullptr) theta.elem(*idx) = *p;

  const arma::vec b1 = theta.rows(0, c - 1);
  const double delta = theta(c);
  const arma::vec b2 = theta.rows(c + 1, 2 * c);
  const double eta = theta(2 * c + 1);
  const double t1 = theta(2 * c + 2), t2 = theta(2 * c + 3), t3 = theta(2 * c + 4);

  arma::mat S(2, 2);
  if (form == Precision::entries) {
    S = {{t1, t2}, {t2, t3}};
  } else {
    // Upper Cholesky factor of S with log-diagonal parameters: S is positive
    // definite for every real t1, t2, t3.
    const arma::mat L = {{std::exp(t1), t2}, {0.0, std::exp(t3)}};
    S = L.t() * L;
  }
  // (y1, y2)' = Binv (w'b1, eta z + w'b2)' + Binv u, so its precision is
  // B'SB with B = [[1, -delta], [0, 1]] and det B = 1.
  const arma::mat B = {{1.0, -delta}, {0.0, 1.0}};
  const arma::mat P = B.t() * S * B;

  double s = 0.0;
  for (uword i = 0; i < N; ++i) {
    const double a = arma::dot(W.row(i), b1);
    const double a2 = z(i) * eta + arma::dot(W.row(i), b2);
    const arma::vec mu = {a + delta * a2, a2};
    const arma::vec yi = {y1(i), y2(i)};
    s += pdfmvn1_(yi, mu, P);
  }
  return s;
}

}  // namespace

double likiv1_(arma::vec theta, arma::mat data) {
  return iv2_loglik(theta, data, Precision::entries, nullptr, nullptr);
}

double likivlogchol_(arma::vec theta, arma::mat data) {
  return iv2_loglik(theta, data, Precision::logchol, nullptr, nullptr);
}

double likivlogcholN_(arma::vec theta, arma::mat data) {
  return -iv2_loglik(theta, data, Precision::logchol, nullptr, nullptr);
}

double likivlogcholN1_(arma::vec p, arma::vec theta, arma::uvec idx,
                       arma::mat data) {
  return -iv2_loglik(theta, data, Precision::logchol, &p, &idx);
}
