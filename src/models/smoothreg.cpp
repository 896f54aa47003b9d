/*
 * Fits the conjugate Gaussian block regression by simulation and turns the output into a log
 * marginal likelihood. gaussregclamk_ sets up the blocks and the variance prior, conjugatefit runs
 * the chain and evaluates densities at the posterior means, and BlockFit holds the results until
 * they go into a qorreg. The Blocks object is shared by these steps: the chain moves its lambda,
 * and the later stages need the posterior means it forms after the last kept draw.
 */
#include "kolvantex_config.h"
#include "models/smoothreg.h"

#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/priors.h"
#include "models/frame.h"
#include "regression/gaussreg.h"

namespace smoothblocks {

// One column per kept draw: k = 3 and m = 1000 give 3 x 1000 and 1 x 1000. Columns start at zero,
// so one that keep did not fill would pull the posterior means towards zero.
BlockFit::BlockFit(int k, int m) {
  betam.zeros(static_cast<arma::uword>(k), static_cast<arma::uword>(m));
  s2m.zeros(1, static_cast<arma::uword>(m));
}

void BlockFit::keep(arma::uword j, const arma::vec& beta, double s2, Blocks& sb) {
  betam.col(j) = beta;
  s2m(0, j) = s2;
  sb.keep(j);
}

void BlockFit::means(Blocks& sb, arma::vec& betastar, double& s2star) const {
  betastar = kvmodels::postmeans(betam);
  s2star = kvmodels::postmean(s2m);
  sb.means();
  sb.printposteriormean("s2", s2star);
}

void BlockFit::write(qorreg& out, const Blocks& sb) const {
  out.betam = betam;
  out.s2m = s2m;
  out.lamm = sb.lamm;
  out.B0inv = B0inv;
  out.nu0lam = sb.nu0lam;
  out.delta0lam = sb.delta0lam;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.priors2 = priors2;
  out.pdfbeta = pdfbeta;
  out.pdfs2 = pdfs2;
  out.pdflamst = pdflamst;
  out.nse = nse;
}

double BlockFit::writek(qorreg& out, const Blocks& sb, double nu0, double delta0) const {
  write(out, sb);
  out.lammean = sb.lambdastar;
  out.nu0 = nu0;
  out.delta0 = delta0;
  out.priorlamst = sb.priordensity();
  return out.priorlamst;
}

BlockFit conjugatefit(const arma::vec& y, const arma::mat& X, const arma::vec& Xty,
                          const arma::mat& XtX, const arma::vec& b0, const arma::mat& A0inv,
                          double nu0, double delta0, Blocks& sb, int n0, int m) {
  const int n = static_cast<int>(y.n_elem);
  const int k = static_cast<int>(X.n_cols);
  const double yty = arma::dot(y, y);
  BlockFit fit(k, m);

  const arma::vec unused(k, arma::fill::zeros);  // evaluation point of draws without ordinate
  // Chain state, captured by reference: the draw step sets it, and the printing and keeping steps
  // read it.
  arma::vec beta;
  double s2 = 0.0;
  kvmodels::runmain(
      n0, m, 15000,
      [&](int) {
        // Rebuilt in every iteration because sb.step below changes lambda; c depends on the
        // precision and has to follow it.
        const arma::mat B0inv = sb.scaled(A0inv, k);
        const arma::vec c = B0inv * b0;
        const qorreg d = betas2reggen1_(yty, Xty, n, XtX, k, b0, c, B0inv, nu0, delta0, unused,
                                        0.0, 0);
        beta = d.beta;
        s2 = d.s2;
        // The prior of beta is scaled by s2, and so is the deviation of each block.
        sb.step(beta, s2);
      },
      [&](int g) {
        kvmodels::printhead(g);
        kvmodels::printvalue("this is s2", s2);
        sb.printlabels();
        kvmodels::printstars();
      },
      [&](int j) { fit.keep(static_cast<arma::uword>(j), beta, s2, sb); });

  arma::vec betastar;
  double s2star = 0.0;
  // Has to precede the ordinates: they are taken at betastar, s2star and sb.lambdastar.
  fit.means(sb, betastar, s2star);

  arma::rowvec w;
  fit.pdflamst = sb.ordinate(w);

  // Given lambda at its posterior mean, (beta, s2) has a conjugate posterior:
  // both ordinates are exact.
  fit.B0inv = sb.scaled(A0inv, sb.lambdastar, k);
  const arma::vec c = fit.B0inv * b0;
  const qorreg o = betas2reggen1_(yty, Xty, n, XtX, k, b0, c, fit.B0inv, nu0, delta0, betastar,
                                  s2star, 1);
  fit.pdfs2 = o.ords2;
  fit.pdfbeta = o.ordbeta;

  fit.loglik = likreg_(y, X, betastar, s2star);
  // The prior covariance of beta carries the factor s2, so its precision is divided by s2star:
  // s2star = 4 multiplies B0inv by 0.25.
  fit.priorbeta = pdfmvn1_(betastar, b0, fit.B0inv * (1.0 / s2star));
  fit.priors2 = pdfig1_(s2star, nu0 * 0.5, delta0 * 0.5);
  // Only the lamst ordinate is averaged.
  fit.nse = kvmodels::nse({w});
  return fit;
}

}  // namespace smoothblocks

qorreg gaussregclamk_(arma::vec y, arma::mat X, arma::vec b0, arma::field<arma::vec> b0p,
                      arma::mat A0inv, arma::field<arma::mat> /*A0invp*/, arma::mat /*A0*/,
                      arma::field<arma::mat> /*A0p*/, arma::field<arma::mat> Fp, arma::ivec kf,
                      double s2mean, double s2sd, arma::vec lamstmean, arma::vec lamstsd,
                      arma::vec escale, int n0, int m) {
  kvmodels::checkchain(n0, m);
  const arma::vec Xty = X.t() * y;
  const arma::mat XtX = X.t() * X;
  smoothblocks::Blocks sb(b0p, Fp, kf, lamstmean, lamstsd, escale, m);
  sb.start(lamstmean);
  double nu0 = 0.0;
  const double delta0 = paramig_(s2mean, s2sd, nu0);

  const smoothblocks::BlockFit fit =
      smoothblocks::conjugatefit(y, X, Xty, XtX, b0, A0inv, nu0, delta0, sb, n0, m);
  qorreg out;
  const double priorlamst = fit.writek(out, sb, nu0, delta0);
  // Log prior plus log likelihood minus log posterior, at one point. The posterior is factored as
  // lamst, then s2 given lambda, then beta given both.
  out.logmarg = fit.priorbeta + fit.priors2 + priorlamst + fit.loglik -
                (fit.pdfs2 + fit.pdfbeta + fit.pdflamst);
  return out;
}
