/*
 * Draws normals restricted to an interval and evaluates their log densities, both through the
 * probability that the interval holds under the unrestricted normal. Each routine takes the square
 * root of the variance, standardises the bounds with it and passes them to cdfn_. The draws then
 * place a uniform from rndu_ inside that probability range and map it back with cdfninv_, so they
 * advance R's random stream; the densities subtract the log of the range's width and draw nothing.
 * The vector and matrix densities share three templates, which work element by element.
 */
#include "kolvantex_config.h"
#include "distributions/truncnorm.h"
#include "distributions/cdf.h"
#include "distributions/densities.h"
#include "distributions/random.h"

#include <cmath>
#include <iostream>

namespace {

void report_empty_interval() { std::cout << "a is not smaller than b" << std::endl; }

// Standard normal probabilities of standardised values, element-wise through
// the matrix form of the distribution function.
arma::mat phi(const arma::mat& z) { return cdfn_(z); }

}  // namespace

// ---- draws ------------------------------------------------------------------

double rndnab_(double mu, double v, double a, double b) {
  const double sd = std::sqrt(v);
  const double Fa = cdfn_((a - mu) / sd);
  const double Fb = cdfn_((b - mu) / sd);
  // Written as a negation because comparisons with NaN are false: a plain a >= b would let a NaN
  // bound through. Equal bounds are rejected too.
  if (!(a < b)) {
    report_empty_interval();
    return 0.0;
  }
  const double u = rndu_();
  // With mu = 10, v = 4, a = 8, b = 12 the standardised bounds are -1 and 1, so Fa is about 0.159
  // and Fb 0.841; u = 0.25 gives p near 0.329, whose quantile -0.44 scales back to about 9.12.
  const double p = Fa + u * (Fb - Fa);
  return cdfninv_(p) * sd + mu;
}

arma::mat rndnab_(arma::mat MU, arma::mat V, double a, double b) {
  const arma::mat SD = arma::sqrt(V);
  const arma::mat FA = phi((a - MU) / SD);
  const arma::mat FB = phi((b - MU) / SD);
  if (!(a < b)) {
    report_empty_interval();
    return arma::mat(MU.n_rows, MU.n_cols, arma::fill::zeros);
  }
  // rndu_ fills by column, so the order of the uniforms fixes which element gets which draw for a
  // given seed.
  const arma::mat U = rndu_(static_cast<int>(MU.n_rows), static_cast<int>(MU.n_cols));
  const arma::mat P = U % (FB - FA) + FA;
  return MU + SD % cdfninv_(P);
}

double rndnna_(double mu, double v, double b) {
  const double sd = std::sqrt(v);
  const double Fb = cdfn_((b - mu) / sd);
  const double u = rndu_();
  // A lower bound of minus infinity has probability 0, so p is just u * Fb; for b = mu, p stays
  // below 0.5.
  return cdfninv_(u * Fb) * sd + mu;
}

arma::mat rndnna_(arma::mat MU, double v, double b) {
  const double sd = std::sqrt(v);
  const arma::mat FB = phi((b - MU) / sd);
  const arma::mat U = rndu_(static_cast<int>(MU.n_rows), static_cast<int>(MU.n_cols));
  // Building a matrix from the unevaluated product gives cdfninv_ an argument of definite type.
  return MU + cdfninv_(arma::mat(U % FB)) * sd;
}

arma::mat rndnna_(arma::mat MU, arma::mat V, double b) {
  const arma::mat SD = arma::sqrt(V);
  const arma::mat FB = phi((b - MU) / SD);
  const arma::mat U = rndu_(static_cast<int>(MU.n_rows), static_cast<int>(MU.n_cols));
  return MU + SD % cdfninv_(arma::mat(U % FB));
}

// Each element has its own bound here, so B must have the dimensions of MU and V.
arma::mat rndnna_(arma::mat MU, arma::mat V, arma::mat B) {
  const arma::mat SD = arma::sqrt(V);
  const arma::mat FB = phi((B - MU) / SD);
  const arma::mat U = rndu_(static_cast<int>(MU.n_rows), static_cast<int>(MU.n_cols));
  return MU + SD % cdfninv_(arma::mat(U % FB));
}

// ---- log densities ------------------------------------------------------------
// The normal log density minus the log probability of the interval.

double pdfnor1ab_(double x, double mu, double v, double a, double b) {
  const double sd = std::sqrt(v);
  // For bounds one sd either side of mu the probability is about 0.683, which raises the log
  // density by about 0.38.
  return pdfnor1_(x, mu, v) - std::log(cdfn_((b - mu) / sd) - cdfn_((a - mu) / sd));
}

double pdfnor1na_(double x, double mu, double v, double b) {
  const double sd = std::sqrt(v);
  return pdfnor1_(x, mu, v) - std::log(cdfn_((b - mu) / sd));
}

double pdfnor1an_(double x, double mu, double v, double a) {
  const double sd = std::sqrt(v);
  return pdfnor1_(x, mu, v) - std::log(1.0 - cdfn_((a - mu) / sd));
}

namespace {

// Element-wise forms, shared by the vector and matrix overloads (T is
// arma::vec or arma::mat; pdfnor1_ picks the overload of the same type).
template <typename T>
T logdens_ab(const T& x, const T& mu, const T& v, const T& a, const T& b) {
  const T lp = pdfnor1_(x, mu, v);
  const T sd = arma::sqrt(v);
  // phi returns a matrix even for vector input; its single column still matches lp, and the
  // difference converts back to T.
  const arma::mat Fb = phi((b - mu) / sd);
  const arma::mat Fa = phi((a - mu) / sd);
  return lp - arma::log(Fb - Fa);
}

template <typename T>
T logdens_na(const T& x, const T& mu, const T& v, const T& b) {
  const T lp = pdfnor1_(x, mu, v);
  const T sd = arma::sqrt(v);
  return lp - arma::log(phi((b - mu) / sd));
}

template <typename T>
T logdens_an(const T& x, const T& mu, const T& v, const T& a) {
  const T lp = pdfnor1_(x, mu, v);
  const T sd = arma::sqrt(v);
  return lp - arma::log(1.0 - phi((a - mu) / sd));
}

}  // namespace

arma::vec pdfnor1ab_(arma::vec x, arma::vec mu, arma::vec v, arma::vec a, arma::vec b) {
  return logdens_ab(x, mu, v, a, b);
}

arma::mat pdfnor1ab_(arma::mat X, arma::mat MU, arma::mat V, arma::mat A, arma::mat B) {
  return logdens_ab(X, MU, V, A, B);
}

arma::vec pdfnor1na_(arma::vec x, arma::vec mu, arma::vec v, arma::vec b) {
  return logdens_na(x, mu, v, b);
}

arma::mat pdfnor1na_(arma::mat X, arma::mat MU, arma::mat V, arma::mat B) {
  return logdens_na(X, MU, V, B);
}

arma::vec pdfnor1an_(arma::vec x, arma::vec mu, arma::vec v, arma::vec a) {
  return logdens_an(x, mu, v, a);
}

arma::mat pdfnor1an_(arma::mat X, arma::mat MU, arma::mat V, arma::mat A) {
  return logdens_an(X, MU, V, A);
}
