/*
 * Handles psi = log s, the log of the squared scale of Student-t errors e. The likelihood,
 * gradient and Hessian in psi feed a Newton search for its maximum. A Metropolis-Hastings draw
 * then combines that likelihood with a normal prior and proposes from a Student-t that ignores the
 * current value. Two further results, num from the draw and the value of rst_, are the parts of an
 * estimate of the posterior density at a fixed point psistar.
 */
#include "kolvantex_config.h"
#include "regression/logvariance.h"

#include <algorithm>
#include <cmath>

#include "distributions/densities.h"
#include "distributions/random.h"
#include "toolkit/matrix.h"

double logliktpsi_(double psi, arma::vec e, double nu) {
  return arma::accu(pdft1v_(e, 0.0, std::exp(psi), nu));
}

// d/dpsi of log t_nu(e_i; 0, s), s = exp(psi):
//   ((nu + 1)/2) e_i^2 / (e_i^2 + nu s) - 1/2.
double tgrad_(double psi, arma::vec e, double nu) {
  const double l = (1.0 + nu) * 0.5;
  const double b = nu * std::exp(psi);
  double g = 0.0;
  for (arma::uword i = 0; i < e.n_elem; ++i) {
    const double e2 = e(i) * e(i);
    // A zero error adds -1/2 and a huge one nearly nu/2, so no single outlier dominates. With nu =
    // 4, psi = 0, e_i = 2 the term is 2.5 * 4 / 8 - 0.5 = 0.75.
    g += (l * e2) / (e2 + b) - 0.5;
  }
  return g;
}

// d2/dpsi2: -((nu + 1)/2) e_i^2 h / (h + e_i^2)^2 with h = nu exp(psi).
double thess_(double psi, arma::vec e, double nu) {
  const double h = std::exp(psi) * nu;
  const double c = -((nu + 1.0) * 0.5);
  double H = 0.0;
  for (arma::uword i = 0; i < e.n_elem; ++i) {
    const double e2 = e(i) * e(i);
    const double den = h + e2;
    H += c * (e2 * h) / (den * den);
  }
  return H;
}

// Newton steps on the likelihood alone, without the prior. v is -1/H at the point before the last
// step. For nu = 4, psi0 = 0 and the single error 2, g = 0.75 and H = -0.625, so one step gives
// psi = 1.2 and v = 1.6; the maximum is log 4 = 1.386.
double newtonraphsontpsi_(double psi0, arma::vec e, double nu, int iters, double& v) {
  if (iters <= 0) {
    v = -0.0;
    return 0.0;
  }
  double psi = psi0;
  double hinv = 0.0;
  for (int it = 0; it < iters; ++it) {
    const double g = tgrad_(psi, e, nu);
    const double H = thess_(psi, e, nu);
    hinv = 1.0 / H;
    psi = psi - g * hinv;
  }
  v = -hinv;
  return psi;
}

namespace {

// The log posterior kernel of psi and the log proposal density.
struct PsiKernels {
  // Held by reference, so e must outlive the struct.
  const arma::vec& e;
  double nu, mpsi, vpsi, df, loc, scale;
  double lp(double x) const { return logliktpsi_(x, e, nu) + pdfnor1_(x, mpsi, vpsi); }
  double lq(double x) const { return pdft1_(x, loc, scale, df); }
};

// Accepts when the log ratio is at least log(u); a NaN ratio rejects.
bool mh_accepts(double logratio, double u) { return logratio >= std::log(u); }

}  // namespace

double psigenmh_(arma::vec e, double psiold, double nu, double mpsi, double vpsi, double df,
                 double loc, double scale, double /*unused*/, double psistar, int flag,
                 int& accept, double& num) {
  const PsiKernels K{e, nu, mpsi, vpsi, df, loc, scale};
  const double psinew = rndt_(df, loc, scale);
  const double lpold = K.lp(psiold);
  const double lpnew = K.lp(psinew);
  const double lqold = K.lq(psiold);
  const double lqnew = K.lq(psinew);
  const double u = rndu_();
  accept = mh_accepts(((lpnew - lpold) + lqold) - lqnew, u) ? 1 : 0;
  const double kept = accept == 1 ? psinew : psiold;
  if (flag == 1) {
    const double lpkept = accept == 1 ? lpnew : lpold;
    const double lqkept = accept == 1 ? lqnew : lqold;
    const double lqstar = K.lq(psistar);
    // Probability of moving from the kept value to psistar, before capping at 1; num multiplies it
    // by the proposal density at psistar.
    const double ratio = std::exp((lqkept + (K.lp(psistar) - lpkept)) - lqstar);
    num = std::min(1.0, ratio) * std::exp(lqstar);
  } else {
    num = 0.0;
  }
  return kept;
}

double rst_(arma::vec e, double nu, double mpsi, double vpsi, double df, double loc,
            double scale, double /*unused*/, double psistar) {
  const PsiKernels K{e, nu, mpsi, vpsi, df, loc, scale};
  const double psi = rndt_(df, loc, scale);
  // The reverse move, from psistar to a fresh proposal. The mean of num over posterior draws,
  // divided by the mean of this capped ratio, estimates the posterior density at psistar.
  const double ratio = std::exp(((K.lp(psi) + K.lq(psistar)) - K.lp(psistar)) - K.lq(psi));
  // The smaller element of (1, ratio): a NaN ratio gives 1.
  return rbind_(1.0, ratio).min();
}

double psiprior_(double m, double sd, double& v) {
  // Matches moments: an inverse gamma with shape alpha and scale m(alpha - 1) has mean m and
  // variance m^2 / (alpha - 2) = sd^2. For m = 2, sd = 1 these are 6 and 10. The log moments come
  // from simulation, so they vary with the random stream.
  const double alpha = (m * m) / (sd * sd) + 2.0;
  const arma::vec lg = arma::log(rndig_(10000, alpha, m * (alpha - 1.0)));
  const double sdl = arma::stddev(lg);
  v = sdl * sdl;
  return arma::mean(lg);
}

double mhstep_(double xnew, double xold, double lpnew, double lpold, double lqold,
               double lqnew, double& lp, double& lq, int& accept) {
  // Drawn even when acceptance is certain, so every call uses one uniform.
  const double u = rndu_();
  accept = mh_accepts(((lpnew - lpold) + lqold) - lqnew, u) ? 1 : 0;
  if (accept == 1) {
    lp = lpnew;
    lq = lqnew;
    return xnew;
  }
  lp = lpold;
  lq = lqold;
  return xold;
}
