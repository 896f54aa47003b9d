#include "kolvantex_config.h"
#include "models/binsmoothreg.h"

#include <functional>

#include "distributions/mvdensities.h"
#include "models/binaryreg.h"
#include "models/frame.h"
#include "models/smoothblocks.h"
#include "models/studentreg.h"
#include "regression/binary.h"

namespace {

// One sweep of the latent blocks given the prior precision B0inv and
// c = B0inv b0: beta is updated in place; returns the log ordinate of bstar
// under the coefficient full conditional when flag is 1.
using Sweep = std::function<double(const arma::vec& c, const arma::mat& B0inv,
                                   const arma::vec& bstar, int flag, arma::vec& beta)>;

// The block sampler shared by both links: start values, main run (latent
// blocks, then the lamst step with unit variance), posterior means, the
// averaged lamst ordinate, a reduced run for the beta ordinate with lambda at
// its posterior mean, and the record. loglik evaluates the likelihood at beta*.
qorreg binsmoothfit(const arma::vec& y, const arma::mat& X, const arma::vec& b0,
                    const arma::mat& A0inv, smoothblocks::Blocks& sb, const arma::vec& lamstmean,
                    int n0, int m, const Sweep& sweep,
                    const std::function<double(const arma::vec&)>& loglik) {
  using namespace kvmodels;
  const int k = static_cast<int>(X.n_cols);
  arma::mat betam(static_cast<arma::uword>(k), static_cast<arma::uword>(m), arma::fill::zeros);

  sb.start(lamstmean);
  // Ridge-type start from the observed 0/1 outcomes; b0 plays no part.
  const arma::mat B0start = sb.scaled(A0inv, k);
  arma::vec beta = arma::inv(X.t() * X + B0start) * (X.t() * y);

  runmain(
      n0, m, 500,
      [&](int) {
        const arma::mat B0inv = sb.scaled(A0inv, k);
        const arma::vec c = B0inv * b0;
        sweep(c, B0inv, arma::vec(), 0, beta);
        // The latent scale is fixed at 1, so the block deviations are unscaled.
        sb.step(beta, 1.0);
      },
      [&](int g) {
        printhead(g);
        printvalue("this is lam1", sb.lambda);
        printstars();
      },
      [&](int j) {
        betam.col(static_cast<arma::uword>(j)) = beta;
        sb.keep(static_cast<arma::uword>(j));
      });

  const arma::vec betastar = postmeans(betam);
  sb.means();
  sb.printposteriormean("", 0.0);

  arma::rowvec w0, w1;
  const double pdflamst = sb.ordinate(w0);

  const arma::mat B0inv = sb.scaled(A0inv, sb.lambdastar, k);
  const arma::vec c = B0inv * b0;
  const double pdfbeta =
      averagedrun(m, [&](int) { return sweep(c, B0inv, betastar, 1, beta); }, w1);

  qorreg out;
  out.betam = betam;
  out.lamm = sb.lamm;
  out.B0inv = B0inv;
  out.lammean = sb.lambdastar;
  out.nu0lam = sb.nu0lam;
  out.delta0lam = sb.delta0lam;
  out.loglik = loglik(betastar);
  out.priorbeta = pdfmvn1_(betastar, b0, B0inv);
  out.priorlamst = sb.priordensity();
  out.pdflamst = pdflamst;
  out.pdfbeta = pdfbeta;
  out.logmarg = ((out.loglik + out.priorbeta) + out.priorlamst) - (pdflamst + pdfbeta);
  out.nse = nse({w0, w1});
  return out;
}

}  // namespace

qorreg binprobnufixedlamk_(arma::vec y, arma::mat X, arma::vec b0, arma::field<arma::vec> b0p,
                           arma::mat A0inv, arma::field<arma::mat> /*A0invp*/, arma::mat /*A0*/,
                           arma::field<arma::mat> /*A0p*/, arma::field<arma::mat> Fp,
                           arma::ivec kf, arma::vec lamstmean, arma::vec lamstsd,
                           arma::vec escale, int n0, int m) {
  kvmodels::checkchain(n0, m);
  smoothblocks::Blocks sb(b0p, Fp, kf, lamstmean, lamstsd, escale, m);
  const int n = static_cast<int>(y.n_elem);
  const arma::vec ones(static_cast<arma::uword>(n), arma::fill::ones);
  return binsmoothfit(
      y, X, b0, A0inv, sb, lamstmean, n0, m,
      [&](const arma::vec& c, const arma::mat& B0inv, const arma::vec& bstar, int flag,
          arma::vec& beta) {
        const arma::vec z = zgenbinprobit_(y, n, arma::vec(X * beta), ones);
        double ord = 0.0;
        beta = kvmodels::tbetablock(z, X, 1.0, c, B0inv, bstar, flag, ord);
        return ord;
      },
      [&](const arma::vec& betastar) { return likbinprob_(y, X, betastar); });
}

qorreg tbinprobnufixedlamk_(arma::vec y, arma::mat X, arma::vec b0, arma::field<arma::vec> b0p,
                            arma::mat A0inv, arma::field<arma::mat> /*A0invp*/, arma::mat /*A0*/,
                            arma::field<arma::mat> /*A0p*/, arma::field<arma::mat> Fp,
                            arma::ivec kf, arma::vec lamstmean, arma::vec lamstsd,
                            arma::vec escale, double nu, int n0, int m) {
  kvmodels::checkchain(n0, m);
  smoothblocks::Blocks sb(b0p, Fp, kf, lamstmean, lamstsd, escale, m);
  // Root weights of the previous sweep; unit scales for the first latent draw.
  arma::vec s(y.n_elem, arma::fill::ones);
  return binsmoothfit(
      y, X, b0, A0inv, sb, lamstmean, n0, m,
      [&](const arma::vec& c, const arma::mat& B0inv, const arma::vec& bstar, int flag,
          arma::vec& beta) {
        return kvmodels::tlinksweep(y, X, nu, c, B0inv, bstar, flag, beta, s);
      },
      [&](const arma::vec& betastar) { return likbinregt_(y, X, betastar, nu); });
}
