#include "kolvantex_config.h"
#include "regression/panel.h"

#include "distributions/random.h"
#include "toolkit/matrix.h"
#include "toolkit/matrix_count.h"

using arma::uword;

namespace {

// Rows r0 .. r1 of group g, given the first row r0 of the group; r0 moves on
// to the next group. A size below 1 makes an empty or wrapped span, which the
// bounds checks of rows() refuse.
void group_rows(const arma::ivec& T, int g, uword& r0, uword& r1) {
  const arma::sword n = T(static_cast<uword>(g));
  r1 = r0 + static_cast<uword>(n) - 1u;
}

}  // namespace

arma::mat matinverse_(arma::mat A, arma::mat B, arma::mat C) {
  const arma::mat AB = A * B;
  const arma::mat S = C + B.t() * AB;
  const arma::mat Sinv = invpd_(S);
  return A - mult_(AB, Sinv, AB.t());
}

arma::mat betapanelupdate_(arma::vec y, int G, arma::mat X, int k, arma::mat W,
                           int /*q*/, arma::ivec T, double s2, arma::mat Dinv,
                           arma::mat c, arma::mat B0inv, arma::vec& b1,
                           arma::mat& B1) {
  kvmatrix::count_arg(G, "betapanelupdate_()", "G");
  const uword K = kvmatrix::count_arg(k, "betapanelupdate_()", "k");
  arma::mat H(K, K, arma::fill::zeros);
  arma::vec h(K, arma::fill::zeros);
  uword r0 = 0, r1 = 0;
  for (int g = 0; g < G; ++g) {
    group_rows(T, g, r0, r1);
    const arma::vec yg = y.rows(r0, r1);
    const arma::mat Xg = X.rows(r0, r1);
    const arma::mat Wg = W.rows(r0, r1);
    const arma::mat Ag = eye_(T(static_cast<uword>(g))) / s2;
    // V_g^-1 = (s2 I + W_g D W_g')^-1 without inverting a T(g) x T(g) matrix.
    const arma::mat Vinv = matinverse_(Ag, Wg, Dinv);
    const arma::mat Q = Xg.t() * Vinv;
    H = H + Q * Xg;
    h = h + Q * yg;
    r0 = r1 + 1u;
  }
  const arma::mat B1inv = H + B0inv;
  const arma::mat V = arma::inv(B1inv);
  B1 = V;
  const arma::vec mean = V * (c + h);
  b1 = mean;
  return B1inv;
}

arma::mat bipanelgen_(arma::vec y, int G, arma::mat X, int /*k*/, arma::mat W,
                      int q, arma::ivec T, arma::vec beta, double s2,
                      arma::mat Dinv, arma::vec& fit) {
  const uword nG = kvmatrix::count_arg(G, "bipanelgen_()", "G");
  const uword Q = kvmatrix::count_arg(q, "bipanelgen_()", "q");
  const arma::vec e = y - X * beta;
  arma::mat M(Q, nG, arma::fill::zeros);
  const double is2 = 1.0 / s2;
  uword r0 = 0, r1 = 0;
  for (int g = 0; g < G; ++g) {
    group_rows(T, g, r0, r1);
    const arma::vec eg = e.rows(r0, r1);
    const arma::mat Wg = W.rows(r0, r1);
    // b_g | beta, s2 ~ N(V_g W_g' e_g / s2, V_g), V_g = (Dinv + W_g'W_g / s2)^-1.
    const arma::mat Pg = Dinv + (Wg.t() * Wg) * is2;
    const arma::mat Vg = arma::inv(Pg);
    const arma::vec mg = mult_(Vg, Wg.t(), eg) * is2;
    const arma::mat z = rndn_(q, 1);
    const arma::mat U = arma::chol(Vg);  // upper: U'U = V_g
    const arma::vec bg = mg + U.t() * z;
    M.col(static_cast<uword>(g)) = bg;
    fit.rows(r0, r1) = Wg * bg;
    r0 = r1 + 1u;
  }
  return M;
}
