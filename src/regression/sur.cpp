#include "kolvantex_config.h"
#include "regression/sur.h"

#include <cmath>
#include <stdexcept>

#include "distributions/mvdensities.h"
#include "distributions/random.h"
#include "regression/studentt.h"
#include "toolkit/discrete.h"
#include "toolkit/matrix.h"
#include "toolkit/matrix_count.h"

using arma::uword;

// ---------------------------------------------------------------------------
// The result record

qorsure::qorsure()
    : loglik(0.0), priorbeta(0.0), priorominv(0.0), pdfbeta(0.0),
      pdfominv(0.0), dbl13(0.0), dbl14(0.0), dbl15(0.0), dbl16(0.0),
      logmarg(0.0), nse(0.0) {}

qorsure& qorsure::operator=(const qorsure& o) {
  betam = o.betam;
  omegam = o.omegam;
  mat3 = o.mat3;
  mat4 = o.mat4;
  mat5 = o.mat5;
  mat6 = o.mat6;
  R0 = o.R0;
  loglik = o.loglik;
  priorbeta = o.priorbeta;
  priorominv = o.priorominv;
  pdfbeta = o.pdfbeta;
  pdfominv = o.pdfominv;
  dbl13 = o.dbl13;
  dbl14 = o.dbl14;
  dbl15 = o.dbl15;
  dbl16 = o.dbl16;
  logmarg = o.logmarg;
  nse = o.nse;
  return *this;
}

// Members are destroyed in reverse declaration order by the compiler.
qorsure::~qorsure() {}

// ---------------------------------------------------------------------------
// Helpers

namespace {

const double LOG2PI = 1.8378770664093453;

// First and last stacked row of unit t (m rows per unit). Unsigned wrap-around
// for m <= 0 yields an empty or out-of-range span, which the bounds checks of
// rows() refuse.
void unit_rows(int t, int m, uword& r0, uword& r1) {
  r0 = static_cast<uword>(t) * static_cast<uword>(m);
  r1 = r0 + static_cast<uword>(m) - 1u;
}

// Sum over units t < n of w_t X_t' Ominv X_t and w_t X_t' Ominv y_t, with
// w_t = 1 when w is empty (unweighted form).
void sur_crossproducts(const arma::vec& y, int n, const arma::mat& X, uword K,
                       const arma::mat& Ominv, int m, const arma::vec* w,
                       arma::mat& XWX, arma::vec& XWy) {
  XWX.zeros(K, K);
  XWy.zeros(K);
  for (int t = 0; t < n; ++t) {
    uword r0, r1;
    unit_rows(t, m, r0, r1);
    const arma::vec yt = y.rows(r0, r1);
    const arma::mat Xt = X.rows(r0, r1);
    const arma::mat A = Xt.t() * Ominv;
    if (w == nullptr) {
      XWX = XWX + A * Xt;
      XWy = XWy + A * yt;
    } else {
      const double wt = (*w)(static_cast<uword>(t));
      XWX = XWX + wt * (A * Xt);
      XWy = XWy + wt * (A * yt);
    }
  }
}

// B1inv = B0inv + XWX, B1 = B1inv^-1 (written), b1 = B1 (c + XWy) (written).
arma::mat finish_update(const arma::mat& XWX, const arma::vec& XWy,
                        const arma::mat& c, const arma::mat& B0inv,
                        arma::vec& b1, arma::mat& B1) {
  arma::mat B1inv = B0inv + XWX;
  B1 = invpd_(B1inv);
  const arma::vec mean = B1 * (c + XWy);
  b1 = mean;
  return B1inv;
}

// Residual cross-product S = sum_t e_t e_t' (optionally with the residuals of
// unit t scaled by lam_t), and the shared tail of the precision updates.
arma::mat finish_precision(const arma::mat& S, int n, double nu0,
                           const arma::mat& R0inv, double& nu1,
                           arma::vec& vechS) {
  vechS = vech_(S);
  nu1 = static_cast<double>(n) + nu0;
  return invpd_(R0inv + S);
}

}  // namespace

// ---------------------------------------------------------------------------
// Designs

arma::mat suremat_(arma::mat X, arma::ivec k) {
  // A negative count would turn the column total into a huge allocation.
  for (uword j = 0; j < k.n_elem; ++j) {
    if (k(j) < 0)
      throw std::invalid_argument(
          "suremat_(): the regressor counts k must not be negative");
  }
  const int T = static_cast<int>(X.n_rows);
  const int m = static_cast<int>(k.n_elem);
  arma::ivec cs(k.n_elem + 1, arma::fill::zeros);
  for (uword j = 0; j < k.n_elem; ++j) cs(j + 1) = cs(j) + k(j);
  const uword K = static_cast<uword>(cs(k.n_elem));
  arma::mat Z(static_cast<uword>(T) * static_cast<uword>(m), K,
              arma::fill::zeros);
  for (int j = 0; j < m; ++j) {
    const arma::uvec rows = arma::conv_to<arma::uvec>::from(seqaby_(j, m, T));
    // Column positions cs(j) .. cs(j+1) - 1; a zero count still yields one
    // spaced point, which the subtraction of k(j) ones refuses.
    const arma::vec pos = seqav_(cs(j) + 1.0, double(cs(j + 1)), k(j)) -
                          arma::ones<arma::vec>(static_cast<uword>(k(j)));
    const arma::uvec cols = arma::conv_to<arma::uvec>::from(pos);
    Z.submat(rows, cols) = X.cols(cols);
  }
  return Z;
}

arma::mat multbpWsure_(arma::rowvec b, arma::mat W) {
  const uword p = b.n_cols;
  // With no columns in b there is no block size to divide W by.
  if (p == 0)
    throw std::invalid_argument("multbpWsure_(): b must have at least one column");
  const uword nb = W.n_rows / p;
  arma::mat M(nb, W.n_cols, arma::fill::zeros);
  for (uword i = 0; i < nb; ++i) M.row(i) = b * W.rows(i * p, i * p + p - 1);
  return M;
}

// ---------------------------------------------------------------------------
// Coefficients

arma::mat betasureupdate_(arma::vec y, int n, arma::mat X, int k,
                          arma::mat Ominv, int m, arma::mat c,
                          arma::mat B0inv, arma::vec& b1, arma::mat& B1) {
  const uword K = kvmatrix::count_arg(k, "betasureupdate_()", "k");
  if (m == 1) {
    // One equation: the Gaussian update with variance 1 / Ominv(0,0).
    const double u = 1.0 / (1.0 / Ominv(0, 0));
    arma::mat B1inv = B0inv + u * (X.t() * X);
    B1 = invpd_(B1inv);
    const arma::vec mean = B1 * (c + u * (X.t() * y));
    b1 = mean;
    return B1inv;
  }
  arma::mat XWX;
  arma::vec XWy;
  sur_crossproducts(y, n, X, K, Ominv, m, nullptr, XWX, XWy);
  return finish_update(XWX, XWy, c, B0inv, b1, B1);
}

arma::vec betasuregen_(arma::vec y, int n, arma::mat X, int k, arma::mat Ominv,
                       int m, arma::mat c, arma::mat B0inv, arma::vec bstar,
                       int flag, arma::vec& b1, arma::mat& B1,
                       arma::mat& B1inv, double& logpdf) {
  B1inv = betasureupdate_(y, n, X, k, Ominv, m, c, B0inv, b1, B1);
  const arma::mat R = arma::chol(B1);  // upper: R'R = B1
  const arma::mat z = rndn_(k, 1);
  const arma::vec beta = b1 + R.t() * z;
  logpdf = (flag == 1) ? pdfmvn1_(bstar, b1, B1inv) : 0.0;
  return beta;
}

arma::mat betasuretupdate_(arma::vec y, int n, arma::mat X, int k,
                           arma::mat Ominv, int m, arma::vec lam, arma::mat c,
                           arma::mat B0inv, arma::vec& b1, arma::mat& B1) {
  const uword K = kvmatrix::count_arg(k, "betasuretupdate_()", "k");
  const arma::vec w = lam % lam;
  arma::mat XWX;
  arma::vec XWy;
  sur_crossproducts(y, n, X, K, Ominv, m, &w, XWX, XWy);
  return finish_update(XWX, XWy, c, B0inv, b1, B1);
}

// ---------------------------------------------------------------------------
// Error precision

arma::mat ominvsureupdate_(arma::vec y, int n, arma::mat X, int /*k*/,
                           arma::vec beta, int m, double nu0, arma::mat R0inv,
                           double& nu1, arma::vec& vechS) {
  const arma::vec e = y - X * beta;
  arma::mat S;
  if (m == 1) {
    S = e.t() * e;
  } else {
    const arma::mat E = vectomatbycol_(e, m);
    S = E * E.t();
  }
  return finish_precision(S, n, nu0, R0inv, nu1, vechS);
}

arma::mat ominvsuretupdate_(arma::vec y, int n, arma::mat X, int /*k*/,
                            arma::vec beta, int m, arma::vec lam, double nu0,
                            arma::mat R0inv, double& nu1, arma::vec& vechS) {
  const arma::vec e = y - X * beta;
  arma::mat S;
  if (m == 1) {
    const arma::rowvec r = e.t() % lam.t();
    S = r * r.t();
  } else {
    const arma::mat E = vectomatbycol_(e, m);
    // Column t of L is lam(t) in every row.
    const arma::mat L = arma::ones<arma::vec>(E.n_rows) * lam.t();
    const arma::mat EL = E % L;
    S = EL * EL.t();
  }
  return finish_precision(S, n, nu0, R0inv, nu1, vechS);
}

// ---------------------------------------------------------------------------
// Log-likelihoods

double liksure_(arma::vec y, int n, int m, arma::mat X, arma::vec beta,
                arma::mat Omega) {
  const arma::vec e = y - X * beta;
  const arma::mat E = vectomatbycol_(e, m);
  const arma::mat Oinv = invpd_(Omega);
  const double q = arma::accu((Oinv * E) % E);
  const double ld = lndet_(Omega);
  const double dn = static_cast<double>(n), dm = static_cast<double>(m);
  return -(dn * dm * 0.5) * LOG2PI - (dn * 0.5) * ld - 0.5 * q;
}

double liksuret_(arma::vec y, int n, int m, arma::mat X, arma::vec beta,
                 arma::mat P, double nu) {
  const arma::vec e = y - X * beta;
  const arma::mat E = vectomatbycol_(e, m);
  const arma::vec zero(E.n_rows, arma::fill::zeros);
  double s = 0.0;
  for (int t = 0; t < n; ++t)
    s += pdfmvt1_(arma::vec(E.col(static_cast<uword>(t))), zero, P, nu);
  return s;
}

// ---------------------------------------------------------------------------
// Student-t latent pieces

arma::vec lamsuregen_(arma::vec y, int n, int m, arma::vec mu, arma::mat P,
                      double nu) {
  const uword N = kvmatrix::count_arg(n, "lamsuregen_()", "n");
  const arma::vec e = y - mu;
  const arma::mat E = vectomatbycol_(e, m);
  const arma::vec q = arma::sum(E % (P * E), 0).t();
  // lambda_t ~ Gamma((nu + m)/2, rate (nu + q_t)/2) = chi2(nu + m) / (nu + q_t).
  const arma::vec denom = q + nu * arma::ones<arma::vec>(N);
  const arma::vec g = rndc_(n, static_cast<double>(m) + nu);
  return arma::sqrt(g / denom);
}

double nusuregen_(arma::vec y, int n, int m, arma::mat X, arma::vec beta,
                  arma::mat P, arma::vec nugrid, arma::vec prior,
                  arma::vec& post) {
  arma::vec ll(nugrid.n_elem);
  for (uword j = 0; j < nugrid.n_elem; ++j)
    ll(j) = liksuret_(y, n, m, X, beta, P, nugrid(j));
  return kvregression::gridnudraw(nugrid, prior, ll, post, "nusuregen_");
}
