// Univariate log densities: normal (standard, by variance, by precision),
// Student-t (location, squared scale, degrees of freedom), gamma (shape, rate)
// and inverse gamma (shape, scale), for one value and element-wise over vectors
// and matrices (never summed), and pdfavg_, the log of the mean of exp(x).
#ifndef KOLVANTEX_DISTRIBUTIONS_DENSITIES_H
#define KOLVANTEX_DISTRIBUTIONS_DENSITIES_H

#include "kolvantex_config.h"

#include <cmath>

// Standard normal.
double pdfn1_(double x);
arma::mat pdfn1_(arma::mat X);
arma::vec pdfn1_(arma::vec x);
arma::rowvec pdfn1_(arma::rowvec x);

// Normal with mean m and VARIANCE v.
double pdfnor1_(double x, double m, double v);
arma::vec pdfnor1_(arma::vec x, arma::vec m, arma::vec v);
arma::vec pdfnor1_(arma::vec x, arma::vec m, double v);
arma::vec pdfnor1_(double x, arma::vec m, arma::vec v);
arma::mat pdfnor1_(arma::mat X, arma::mat M, arma::mat V);
arma::mat pdfnor1_(arma::mat X, arma::mat M, double v);
arma::mat pdfnor1_(arma::vec x, arma::mat M, double v);
arma::mat pdfnor1_(arma::vec x, arma::mat M, arma::mat V);
arma::mat pdfnor1_(arma::mat X, arma::vec m, double v);

// The same two log densities for many differences d = x - m under one
// variance (one squared scale and nu): the part that depends on the variance
// alone is formed once. NormalLogDensity(v)(x - m) equals pdfnor1_(x, m, v) and
// StudentLogDensity(s2, nu)(x - m) equals pdft1_(x, m, s2, nu), to the last bit.
namespace kvdensity {

class NormalLogDensity {
 public:
  explicit NormalLogDensity(double v);
  double operator()(double d) const {
    const double z = d / s_;
    return k_ - (0.5 * z) * z;
  }

 private:
  double s_, k_;  // sqrt(v), -log(2 pi)/2 - log sqrt(v)
};

class StudentLogDensity {
 public:
  StudentLogDensity(double s2, double nu);
  double operator()(double d) const { return k_ - h_ * std::log(d * d / c_ + 1.0); }

 private:
  double h_, k_, c_;  // (nu + 1)/2, the normalising constant, nu s2
};

}  // namespace kvdensity

// Normal with mean m and PRECISION c.
arma::vec pdfnor11_(arma::vec x, arma::vec m, double c);

// Student-t: location m, SQUARED scale s2, nu degrees of freedom.
double pdft1_(double x, double m, double s2, double nu);
arma::vec pdft1_(arma::vec x, arma::vec m, double s2, double nu);
arma::vec pdft1vv_(arma::vec x, arma::vec m, double s2, double nu);
arma::vec pdft1v_(arma::vec x, double m, double s2, double nu);

// Gamma: shape a, RATE b.
double pdfg1_(double x, double a, double b);
arma::vec pdfg1_(arma::vec x, arma::vec a, arma::vec b);
arma::mat pdfg1_(arma::mat X, arma::mat A, arma::mat B);
arma::vec pdfg1_(double x, arma::vec a, arma::vec b);
arma::rowvec pdfg1r_(double x, arma::rowvec a, arma::rowvec b);
arma::mat pdfg1_(double x, arma::mat A, arma::mat B);
arma::mat pdfg1_(arma::vec x, arma::mat A, arma::mat B);

// Inverse gamma: shape a, SCALE b.
double pdfig1_(double x, double a, double b);
arma::vec pdfig1vvv_(arma::vec x, arma::vec a, arma::vec b);
arma::mat pdfig1_(arma::mat X, arma::mat A, arma::mat B);
arma::vec pdfig1_(double x, arma::vec a, arma::vec b);
arma::rowvec pdfig1r_(double x, arma::rowvec a, arma::rowvec b);
arma::mat pdfig1_(double x, arma::mat A, arma::mat B);
arma::mat pdfig1vmm_(arma::vec x, arma::mat A, arma::mat B);

// log((1/n) sum_g exp(x_g)) without overflow or underflow; w receives
// exp(x_g - max x), the weights relative to the largest entry.
double pdfavg_(arma::rowvec x, arma::rowvec& w);

#endif
