#include "kolvantex_config.h"
#include "models/tsmoothmh.h"

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/priors.h"
#include "models/argcheck.h"
#include "models/frame.h"
#include "models/smoothblocks.h"
#include "models/studentreg.h"
#include "regression/logvariance.h"
#include "regression/studentt.h"
#include "toolkit/matrix.h"
#include "toolkit/nse.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Degrees of freedom of the Student-t proposal of psi.
constexpr double kProposalDf = 10.0;
// Newton-Raphson for the proposal's centre: longest step (in psi = log s2),
// step below which the mode counts as found, and the most steps taken.
constexpr double kMaxStep = 1.0;
constexpr double kModeTol = 1e-10;
constexpr int kModeSteps = 200;

// The mode of ell(psi) + log N(psi; m, v) from psi0, ell(psi) = sum_i log
// t_nu(e_i; 0, exp(psi)), and the curvature H of that function there; false
// when no mode was reached. v = infinity leaves the normal term out.
//
// ell is concave in psi (strictly when a residual is non-zero; the normal
// term only adds curvature) but nearly linear far from its mode, in both
// directions, so a plain Newton step from a start far away (s2 = 1 against
// data of scale 1e3) overshoots by orders of magnitude and the iteration
// diverges. The steps are therefore at most kMaxStep long, a non-negative
// curvature gives a step of that length uphill, and once the gradient has
// changed sign the mode is bracketed and a step reaching the far end of the
// bracket is replaced by the midpoint. From any start the result is the same
// mode, so that the proposal depends on beta alone, as the independence step
// and the two averages of the ordinate of psi require.
bool psimode(const arma::vec& e, double nu, double m, double v, double psi0, double& psi,
             double& H) {
  const double inf = std::numeric_limits<double>::infinity();
  const double pv = std::isinf(v) ? 0.0 : 1.0 / v;  // prior precision
  double lo = -inf, hi = inf;
  psi = psi0;
  for (int it = 0; it < kModeSteps; ++it) {
    const double g = tgrad_(psi, e, nu) - (psi - m) * pv;
    H = thess_(psi, e, nu) - pv;
    if (!std::isfinite(g) || !std::isfinite(H)) return false;
    if (g > 0.0)
      lo = psi;
    else if (g < 0.0)
      hi = psi;
    else
      return true;
    const double uphill = g > 0.0 ? kMaxStep : -kMaxStep;
    const double step = H < 0.0 ? std::clamp(-g / H, -kMaxStep, kMaxStep) : uphill;
    const double far = g > 0.0 ? hi : lo;
    double next = psi + step;
    if (std::isfinite(far) && (g > 0.0 ? next >= far : next <= far)) next = 0.5 * (psi + far);
    const bool found = std::fabs(next - psi) <= kModeTol;
    psi = next;
    if (found) {
      H = thess_(psi, e, nu) - pv;
      return true;
    }
  }
  return false;
}

// The log-scale step: the target of psi given beta is
//   lp(psi) = ell(psi) + log N(psi; mpsi, vpsi),
// ell the Student-t log-likelihood of the residuals y - X beta.
struct LogScale {
  const arma::vec& y;
  const arma::mat& X;
  double nu, mpsi, vpsi;

  // The proposal: Student-t with kProposalDf degrees of freedom at the mode of
  // ell with squared scale -1/ell'' there. A likelihood without a mode or
  // without negative curvature there (residuals all zero: ell falls linearly
  // in psi) gives no such proposal; the mode and curvature of the whole
  // target lp, which the prior makes strictly concave, take their place, and
  // the prior's centre and variance when even these are not finite.
  void proposal(const arma::vec& e, double psi0, double& loc, double& scale) const {
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {inf, vpsi}) {
      double H = 0.0;
      if (psimode(e, nu, mpsi, v, psi0, loc, H) && H < 0.0 && std::isfinite(-1.0 / H)) {
        scale = -1.0 / H;
        return;
      }
    }
    loc = mpsi;
    scale = vpsi;
  }

  // One independence step from psi at the current beta (a Student-t proposal
  // draw, then a uniform). With flag 1, num receives the numerator term of
  // the ordinate at psistar.
  double step(const arma::vec& beta, double psi, double psistar, int flag, double& num) const {
    const arma::vec e = y - X * beta;
    double loc = 0.0, scale = 0.0;
    proposal(e, psi, loc, scale);
    int accept = 0;
    return psigenmh_(e, psi, nu, mpsi, vpsi, kProposalDf, loc, scale, 1.0 / scale, psistar, flag,
                     accept, num);
  }

  // The denominator term of the ordinate at psistar: the acceptance
  // probability of a move from psistar to one proposal draw.
  double denominator(const arma::vec& beta, double psistar) const {
    const arma::vec e = y - X * beta;
    double loc = 0.0, scale = 0.0;
    proposal(e, psistar, loc, scale);
    return rst_(e, nu, mpsi, vpsi, kProposalDf, loc, scale, 1.0 / scale, psistar);
  }
};

}  // namespace

qorreg tregnufixedlamkMH_(arma::vec y, arma::mat X, arma::vec b0, arma::field<arma::vec> b0p,
                          arma::mat A0inv, arma::field<arma::mat> /*A0invp*/, arma::mat /*A0*/,
                          arma::field<arma::mat> /*A0p*/, arma::field<arma::mat> Fp, arma::ivec kf,
                          double s2mean, double s2sd, arma::vec lamstmean, arma::vec lamstsd,
                          arma::vec escale, double nu, int n0, int m) {
  using namespace kvmodels;
  checkchain(n0, m);
  checkblockargs(y, X, b0, b0p, A0inv, Fp, kf, lamstmean, lamstsd, escale);
  const int k = static_cast<int>(X.n_cols);

  // The inverse-gamma parameters are returned; the sampler uses the normal
  // prior of psi (10,000 gamma variates).
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);
  double vpsi = 0.0;
  const double mpsi = psiprior_(s2mean, s2sd, vpsi);
  smoothblocks::Blocks sb(b0p, Fp, kf, lamstmean, lamstsd, escale, m);

  arma::mat betam(k, m, arma::fill::zeros), tau2m(1, m, arma::fill::zeros);
  arma::mat s2m(1, m, arma::fill::zeros), psim(1, m, arma::fill::zeros);
  sb.start(lamstmean);

  // beta starts at the least-squares solution (no variance is needed, so
  // the data need no residual degrees of freedom), psi at 0; no draw before
  // the chain.
  arma::vec beta = arma::solve(X, y);
  double psi = 0.0, s2 = 1.0;
  const LogScale ls{y, X, nu, mpsi, vpsi};

  runmain(
      n0, m, 15000,
      [&](int) {
        double num = 0.0;
        psi = ls.step(beta, psi, 0.0, 0, num);
        s2 = std::exp(psi);
        const arma::mat B0inv = sb.scaled(A0inv, k);
        tbetasweep(y, X, nu, s2, B0inv * b0, B0inv, arma::vec(), beta, 0);
        sb.step(beta, 1.0);
      },
      [&](int g) {
        printhead(g);
        printvalue("this is tau2", s2);
        sb.printlabels();
        printstars();
      },
      [&](int j) {
        betam.col(j) = beta;
        tau2m(0, j) = s2;
        psim(0, j) = psi;
        s2m(0, j) = s2 * nu / (nu - 2.0);
        sb.keep(static_cast<arma::uword>(j));
      });

  // One point for the whole identity: psi* and s2* = exp(psi*).
  const arma::vec betastar = postmeans(betam);
  const double s2post = postmean(tau2m);
  const double psistar = postmean(psim);
  const double s2star = std::exp(psistar);
  sb.means();
  sb.printposteriormean("tau2", s2post);

  arma::rowvec wlam, wbeta;
  const double pdflamst = sb.ordinate(wlam);
  const arma::mat B0inv = sb.scaled(A0inv, sb.lambdastar, k);
  const arma::vec c = B0inv * b0;

  // Numerator of the psi ordinate: (psi, beta) drawn with lambda at lambda*.
  arma::rowvec numr(static_cast<arma::uword>(m), arma::fill::zeros);
  for (int i = 0; i < m; ++i) {
    Rcpp::checkUserInterrupt();
    psi = ls.step(beta, psi, psistar, 1, numr(i));
    tbetasweep(y, X, nu, std::exp(psi), c, B0inv, arma::vec(), beta, 0);
  }
  // Denominator of the psi ordinate and the beta ordinate: beta drawn with
  // psi held at psi*.
  arma::rowvec denr(static_cast<arma::uword>(m), arma::fill::zeros);
  const double pdfbeta = averagedrun(
      m,
      [&](int i) {
        denr(i) = ls.denominator(beta, psistar);
        return tbetasweep(y, X, nu, s2star, c, B0inv, betastar, beta);
      },
      wbeta);
  const double pdfpsi = std::log(arma::mean(numr) / arma::mean(denr));

  arma::mat W = arma::join_cols(arma::join_cols(wlam, wbeta), arma::join_cols(numr, denr));
  arma::ivec sign = rbind_(1, 1);
  sign = rbind_(sign, 1);
  sign = rbind_(sign, -1);

  qorreg out;
  out.betam = betam;
  out.tau2m = tau2m;
  out.psim = psim;
  out.s2m = s2m;
  out.lamm = sb.lamm;
  out.lammean = sb.lambdastar;
  out.B0inv = B0inv;
  out.loglik = likregt_(y, X, betastar, s2star, nu);
  out.priorbeta = pdfmvn1_(betastar, b0, B0inv);
  out.priorpsi = pdfnor1_(psistar, mpsi, vpsi);
  out.priorlamst = sb.priordensity();
  out.nu0 = nu0;
  out.delta0 = delta0;
  out.nu0lam = sb.nu0lam;
  out.delta0lam = sb.delta0lam;
  out.pdflamst = pdflamst;
  out.pdfpsi = pdfpsi;
  out.pdfbeta = pdfbeta;
  out.logmarg = (((out.loglik + out.priorbeta) + out.priorlamst) + out.priorpsi) -
                ((pdflamst + pdfpsi) + pdfbeta);
  out.nse = margmhnse_(W, sign, kNseLags);
  return out;
}
