#include "kolvantex_config.h"
#include "distributions/mvdensities.h"
#include "distributions/cdf.h"
#include "distributions/densities.h"
#include "toolkit/matrix.h"

#include <cmath>

namespace {

const double LOG2PI = 1.8378770664093453;
const double LOG2 = 0.6931471805599453;
const double PI = 3.141592653589793;

// Sum of the logs of the diagonal of an upper Cholesky factor: log|P|/2.
double half_logdet(const arma::mat& U) { return arma::accu(arma::log(U.diag())); }

// Squared length of U (x - mu).
double quad_form(const arma::mat& U, const arma::vec& d) {
  const arma::vec z = U * d;
  return arma::dot(z, z);
}

double mvn_from_factor(const arma::vec& x, const arma::vec& mu, const arma::mat& U) {
  const double k = x.n_rows;
  const arma::vec d = x - mu;
  const double q = quad_form(U, d);
  const double L = half_logdet(U);
  return (-(0.5 * k)) * LOG2PI + L - 0.5 * q;
}

// log G((k + nu)/2) - log G(nu/2) - (k/2) log(pi nu); h receives (k + nu)/2.
double mvt_const(double k, double nu, double& h) {
  h = (k + nu) * 0.5;
  return lngamma_(h) - lngamma_(nu * 0.5) - (0.5 * k) * std::log(PI * nu);
}

// Terms shared by the Wishart and inverse-Wishart densities of a k x k W
// (k >= 2) with parameter matrix A: b = nu/2, log Gamma_k(b), log|A|, log|W|.
struct WishartTerms {
  double k, b, lmg, ldA, ldW;
};

WishartTerms wishart_terms(const arma::mat& W, const arma::mat& A, double nu) {
  WishartTerms w;
  w.k = static_cast<double>(W.n_rows);
  w.b = nu * 0.5;
  w.lmg = lnmgamma_(static_cast<int>(W.n_rows), w.b);
  w.ldA = lndet1_(arma::chol(A));
  w.ldW = lndet1_(arma::chol(W));
  return w;
}

}  // namespace

double pdfmvn1_(arma::vec x, arma::vec mu, arma::mat P) {
  const arma::mat U = arma::chol(P);
  return mvn_from_factor(x, mu, U);
}

double pdfmvn1a_(arma::vec x, arma::vec mu, arma::mat U) { return mvn_from_factor(x, mu, U); }

arma::vec pdfmvn1_(arma::mat X, arma::mat M, arma::mat P) {
  const arma::mat U = arma::chol(P);
  const double L = half_logdet(U);
  const double k = X.n_rows;
  const arma::mat D = X - M;
  arma::vec out(X.n_cols, arma::fill::zeros);
  for (arma::uword j = 0; j < D.n_cols; ++j)
    out(j) = L + (-(0.5 * k)) * LOG2PI - 0.5 * quad_form(U, D.col(j));
  return out;
}

double pdfmvt1_(double x, double m, double p, double nu) {
  const double h = (nu + 1.0) * 0.5;
  return lngamma_(h) - lngamma_(nu * 0.5) - 0.5 * std::log(PI * nu) + 0.5 * std::log(p) -
         h * std::log((x - m) * (p * (x - m)) / nu + 1.0);
}

double pdfmvt1_(arma::vec x, arma::vec mu, arma::mat P, double nu) {
  double h;
  const double C = mvt_const(x.n_rows, nu, h);
  const arma::mat U = arma::chol(P);
  const double L = half_logdet(U);
  const double q = quad_form(U, x - mu);
  return C + L - h * std::log(q / nu + 1.0);
}

arma::vec pdfmvt1_(arma::mat X, arma::mat M, arma::mat P, double nu) {
  double h;
  const double C = mvt_const(X.n_rows, nu, h);
  const arma::mat U = arma::chol(P);
  const double L = half_logdet(U);
  const arma::mat D = X - M;
  arma::vec out(X.n_cols, arma::fill::zeros);
  for (arma::uword j = 0; j < D.n_cols; ++j)
    out(j) = C + L - h * std::log(quad_form(U, D.col(j)) / nu + 1.0);
  return out;
}

arma::vec pdfmvt1a_(arma::mat X, arma::mat M, arma::mat P, double nu) {
  double h;
  const double C = mvt_const(X.n_rows, nu, h);
  const arma::mat U = arma::chol(P);
  const double c = C + half_logdet(U);
  const arma::uword n = X.n_cols;
  const arma::vec ones = arma::ones<arma::vec>(n);
  // All quadratic forms D_j' P D_j at once: column sums of D % (P D).
  const arma::mat D = X - M;
  const arma::mat B = P * D;
  const arma::vec q = arma::sum(D % B, 0).t();
  return c * ones - h * arma::log(ones + q / nu);
}

arma::vec pdfmvn2_(double x, double m, double c, arma::rowvec lam) {
  arma::vec out(lam.n_cols);
  for (arma::uword g = 0; g < lam.n_cols; ++g) out(g) = pdfnor1_(x, m, (1.0 / c) / lam(g));
  return out;
}

arma::vec pdfmvt2_(double x, double m, double c, arma::rowvec lam, arma::vec nu) {
  arma::vec out(lam.n_cols);
  for (arma::uword g = 0; g < lam.n_cols; ++g)
    out(g) = pdft1_(x, m, (1.0 / c) / lam(g), nu(g));
  return out;
}

arma::vec pdfmvn2_(arma::vec y, arma::vec mu, arma::mat P, arma::rowvec lam) {
  const double k = y.n_rows;
  const arma::rowvec r = arma::sqrt(lam);
  const arma::mat U = arma::chol(P);
  const arma::vec z = U * (y - mu);
  // Column g of Z is sqrt(lam_g) U (y - mu), so its standard normal log
  // densities sum to the kernel under the precision lam_g P.
  const arma::mat Z = z * r;
  const double ld = lndet1_(U);
  const arma::vec s = arma::sum(pdfn1_(Z), 0).t();
  return 0.5 * ld + k * arma::log(r.t()) + s;
}

arma::vec pdfmvt2_(arma::vec y, arma::vec mu, arma::mat P, arma::rowvec lam, arma::vec nu) {
  const double k = y.n_rows;
  const arma::rowvec r = arma::sqrt(lam);
  const arma::vec h = (nu + k) * 0.5;
  const arma::vec a = lngammav_(h) - lngammav_(nu / 2.0) - (0.5 * k) * arma::log(PI * nu);
  const arma::mat U = arma::chol(P);
  const double L = half_logdet(U);
  const arma::vec z = U * (y - mu);
  const arma::mat Z = z * r;
  const arma::vec q = arma::sum(Z % Z, 0).t();
  const arma::vec qn = q / nu;  // a nu of another length than lam fails here
  return a + k * arma::log(r.t()) + L - h % arma::log(1.0 + qn);
}

double pdfwish1_(arma::mat W, arma::mat P, double nu) {
  if (W.n_rows == 1) return pdfg1_(W(0, 0), nu / 2.0, P(0, 0) / 2.0);
  const WishartTerms w = wishart_terms(W, P, nu);
  // trace(W P) as a sum of products; the product matrix is not formed.
  const double t = 0.5 * arma::trace(W * P);
  return w.k * w.b * (-LOG2) - w.lmg + w.b * w.ldA + (nu - w.k - 1.0) * 0.5 * w.ldW - t;
}

double pdfiwish1_(arma::mat W, arma::mat S, double nu) {
  if (W.n_rows == 1) return pdfig1_(W(0, 0), nu / 2.0, S(0, 0) / 2.0);
  const WishartTerms w = wishart_terms(W, S, nu);
  const arma::mat Wi = arma::inv(W);
  const double t = 0.5 * arma::trace(Wi * S);
  return w.b * w.ldA + (w.k * w.b * (-LOG2) - w.lmg) - (w.k + nu + 1.0) * 0.5 * w.ldW - t;
}

double pdfdir_(arma::vec x, arma::vec alpha) {
  const double kernel = arma::accu((alpha - 1.0) % arma::log(x));
  const double lgsum = arma::accu(lngamma_(arma::mat(alpha)));
  return lngamma_(arma::accu(alpha)) - lgsum + kernel;
}
