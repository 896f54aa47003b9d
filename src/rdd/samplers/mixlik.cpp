// Observed-data log-likelihood of the type model at one parameter point:
//   sum_(0,0) log(q_c f_c + q_n f_n) + sum_(1,0) log(q_n f_n)
//   + sum_(0,1) log(q_a f_a) + sum_(1,1) log(q_c f_c + q_a f_a),
// f the normal or Student-t error density of each type. The two-component terms
// are formed as m + log(q_1 e^(l_1 - m) + q_2 e^(l_2 - m)), m = max(l_1, l_2),
// so that a far outlier, whose densities underflow to 0 as exponentials, still
// contributes its finite log density.
#include "kolvantex_config.h"
#include "rdd/samplers/typesteps.h"
#include "distributions/densities.h"

#include <cmath>
#include <limits>

namespace {

// sum_i log(q1 exp(l1_i) + q2 exp(l2_i)); a size mismatch is the library's
// "addition" error, as for the direct form.
double mixturesum(const arma::vec& l1, double q1, const arma::vec& l2, double q2) {
  if (l1.n_elem != l2.n_elem) arma::vec(l1 + l2);  // raises the size error of the sum
  arma::vec m = arma::max(l1, l2);
  arma::vec v = q1 * arma::exp(l1 - m) + q2 * arma::exp(l2 - m);
  double s = 0.0;
  for (arma::uword i = 0; i < m.n_elem; ++i) {
    // Both log densities -inf: the mixture density is 0.
    s += (m(i) == -std::numeric_limits<double>::infinity()) ? m(i) : m(i) + std::log(v(i));
  }
  return s;
}

// sum_i log(q exp(l_i)) = n log q + sum_i l_i.
double singlesum(const arma::vec& l, double q) {
  double s = 0.0;
  for (arma::uword i = 0; i < l.n_elem; ++i) s += std::log(q) + l(i);
  return s;
}

template <class LogDensity>
double typeloglik(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
                  const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
                  const arma::vec& betac, const arma::vec& betan, const arma::vec& betaa,
                  double s2c, double s2n, double s2a, const arma::vec& q, const LogDensity& ld) {
  const double qc = q(0), qn = q(1), qa = q(2);
  const double S00 = mixturesum(ld(ysf(0, 0), Bcf(0, 0) * betac, s2c), qc,
                                ld(ysf(0, 0), Bnf(0, 0) * betan, s2n), qn);
  const double S10 = singlesum(ld(ysf(1, 0), Bnf(1, 0) * betan, s2n), qn);
  const double S01 = singlesum(ld(ysf(0, 1), Baf(0, 1) * betaa, s2a), qa);
  const double S11 = mixturesum(ld(ysf(1, 1), Bcf(1, 1) * betac, s2c), qc,
                                ld(ysf(1, 1), Baf(1, 1) * betaa, s2a), qa);
  return ((S00 + S10) + S01) + S11;
}

}  // namespace

double liktyperdd_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                   arma::field<arma::mat> Bnf, arma::field<arma::mat> Baf,
                   arma::field<arma::vec> betaf, arma::field<double> s2f, arma::vec q) {
  auto ld = [](const arma::vec& y, const arma::vec& mu, double s2) { return pdfnor1_(y, mu, s2); };
  return typeloglik(ysf, Bcf, Bnf, Baf, betaf(0, 0), betaf(1, 0), betaf(0, 1), s2f(0, 0),
                    s2f(1, 0), s2f(0, 1), q, ld);
}

double likttyperdd_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                    arma::field<arma::mat> Bnf, arma::field<arma::mat> Baf,
                    arma::field<arma::vec> betaf, arma::field<double> s2f, arma::vec q,
                    double nu) {
  auto ld = [nu](const arma::vec& y, const arma::vec& mu, double s2) {
    return pdft1vv_(y, mu, s2, nu);
  };
  return typeloglik(ysf, Bcf, Bnf, Baf, betaf(0, 0), betaf(1, 0), betaf(0, 1), s2f(0, 0),
                    s2f(1, 0), s2f(0, 1), q, ld);
}

// One coefficient vector for all three types; Bnaf holds the never-taker rows in
// (0,0) and (1,0) and the always-taker rows in (0,1) and (1,1).
double liktyperddr_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                    arma::field<arma::mat> Bnaf, arma::vec beta, arma::field<double> s2f,
                    arma::vec q) {
  auto ld = [](const arma::vec& y, const arma::vec& mu, double s2) { return pdfnor1_(y, mu, s2); };
  return typeloglik(ysf, Bcf, Bnaf, Bnaf, beta, beta, beta, s2f(0, 0), s2f(1, 0), s2f(0, 1), q,
                    ld);
}

// Probability-weighted sum of log densities (no mixture); the compliers of cell
// (1,1) take their parameters from slot (1,1).
double liktype_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                arma::field<arma::mat> Bnaf, arma::field<arma::vec> betaf,
                arma::field<double> s2f, arma::vec q) {
  const double qc = q(0), qn = q(1), qa = q(2);
  const arma::vec lc00 = pdfnor1_(ysf(0, 0), arma::vec(Bcf(0, 0) * betaf(0, 0)), s2f(0, 0));
  const arma::vec ln00 = pdfnor1_(ysf(0, 0), arma::vec(Bnaf(0, 0) * betaf(1, 0)), s2f(1, 0));
  const arma::vec ln10 = pdfnor1_(ysf(1, 0), arma::vec(Bnaf(1, 0) * betaf(1, 0)), s2f(1, 0));
  const arma::vec la01 = pdfnor1_(ysf(0, 1), arma::vec(Bnaf(0, 1) * betaf(0, 1)), s2f(0, 1));
  const arma::vec lc11 = pdfnor1_(ysf(1, 1), arma::vec(Bcf(1, 1) * betaf(1, 1)), s2f(1, 1));
  const arma::vec la11 = pdfnor1_(ysf(1, 1), arma::vec(Bnaf(1, 1) * betaf(0, 1)), s2f(0, 1));
  const double S00 = arma::accu(qc * lc00 + qn * ln00);
  const double S10 = arma::accu(qn * ln10);
  const double S01 = arma::accu(qa * la01);
  const double S11 = arma::accu(qc * lc11 + qa * la11);
  return ((S00 + S10) + S01) + S11;
}
