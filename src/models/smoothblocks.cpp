/*
 * Carries the smoothness precisions of coefficient blocks through a Gibbs run. Each step
 * overwrites the current lambda, lamst, a1 and d1, which keep copies into one column of the
 * kept-draw matrices. After the chain, means reduces those columns to the point that ordinate and
 * priordensity read, so it must run before them. step writes lambda by index, so start or
 * twoblocks must have given it its length.
 */
#include "kolvantex_config.h"
#include "models/smoothblocks.h"
#include "distributions/densities.h"
#include "distributions/priors.h"
#include "models/frame.h"
#include "rdd/samplers/typesteps.h"

#include <iostream>
#include <utility>

namespace smoothblocks {

// Members initialise in declaration order: nblocks comes before kf in the class, so it counts kf_
// before kf_ is moved from.
Blocks::Blocks(arma::field<arma::vec> b0p_, arma::field<arma::mat> Fp_, arma::ivec kf_,
               const arma::vec& lamstmean, const arma::vec& lamstsd, arma::vec escale_, int m)
    : nblocks(static_cast<int>(kf_.n_elem)),
      b0p(std::move(b0p_)),
      Fp(std::move(Fp_)),
      kf(std::move(kf_)),
      escale(std::move(escale_)) {
  delta0lam = paramgv_(lamstmean, lamstsd, nu0lam);
  const arma::uword nb = static_cast<arma::uword>(nblocks);
  const arma::uword mm = static_cast<arma::uword>(m);
  lamm.zeros(nb, mm);
  lamstm.zeros(nb, mm);
  a1lamm.zeros(nb, mm);
  d1lamm.zeros(nb, mm);
  lamst.zeros(nb);
  a1.zeros(nb);
  d1.zeros(nb);
}

void Blocks::start(const arma::vec& lamstmean) { lambda = lamstmean / escale; }

arma::mat Blocks::scaled(const arma::mat& A0inv, const arma::vec& lam, int k) const {
  return makeB0inv_(A0inv, lam, kf, k, nblocks);
}

void Blocks::step(const arma::vec& beta, double v) {
  // The block scales times v divide the block deviations; lambda itself is
  // scaled by the block scales alone.
  arma::vec lamnew(nblocks);
  // With escale 2, v 3 and a draw lamst of 4, the deviations are divided using 6, yet lambda
  // becomes 4 / 2 = 2.
  lamst = lamstgen_(beta, b0p, Fp, kf, nu0lam, delta0lam, nblocks, escale * v, a1, d1, lamnew);
  for (int j = 0; j < nblocks; ++j) lambda(j) = lamst(j) / escale(j);
}

void Blocks::printlabels() const {
  kvmodels::printvalue("this is lamst1", lamst);
  kvmodels::printvalue("this is lam1", lambda);
}

void Blocks::keep(arma::uword j) {
  lamm.col(j) = lambda;
  lamstm.col(j) = lamst;
  a1lamm.col(j) = a1;
  d1lamm.col(j) = d1;
}

void Blocks::means() {
  lambdastar = kvmodels::postmeans(lamm);
  lamststar = kvmodels::postmeans(lamstm);
}

void Blocks::printposteriormean(const std::string& label, double value) const {
  std::cout << "POSTERIOR MEAN" << std::endl;
  if (!label.empty()) kvmodels::printvalue(label.c_str(), value);
  kvmodels::printvalue("lambast", lamststar);
  kvmodels::printvalue("lambda", lambdastar);
  kvmodels::printstars();
}

double Blocks::ordinate(arma::rowvec& w) const {
  arma::rowvec h(lamstm.n_cols, arma::fill::zeros);
  // Block log densities are added within a draw before averaging over draws. Densities (1, 3) and
  // (3, 1) in two draws give log 3; averaging each block separately would give log 4.
  for (int j = 0; j < nblocks; ++j)
    h += pdfg1r_(lamststar(j), a1lamm.row(j) / 2.0, d1lamm.row(j) / 2.0);
  return pdfavg_(h, w);
}

double Blocks::priordensity(arma::uword j) const {
  return pdfg1_(lamststar(j), nu0lam(j) * 0.5, delta0lam(j) * 0.5);
}

double Blocks::priordensity() const {
  double s = 0.0;
  for (int j = 0; j < nblocks; ++j) s += priordensity(static_cast<arma::uword>(j));
  return s;
}

Blocks twoblocks(const arma::vec& b0, const arma::field<arma::mat>& A0invp,
                 const arma::vec& lamstmean, const arma::vec& lamstsd, const arma::vec& escale,
                 int m) {
  arma::field<arma::mat> Fp(2);
  Fp(0) = arma::chol(A0invp(0));
  Fp(1) = arma::chol(A0invp(1));
  const int k1 = static_cast<int>(A0invp(0).n_cols);
  const int k2 = static_cast<int>(A0invp(1).n_cols);
  arma::field<arma::vec> b0p(2);
  b0p(0) = b0.rows(0, k1 - 1);
  b0p(1) = b0.rows(k1, k1 + k2 - 1);
  Blocks sb(b0p, Fp, arma::ivec{k1, k2}, lamstmean, lamstsd, escale, m);
  // Reads two entries only, so lambda has length two even when lamstmean and escale are longer;
  // start would keep the extra ones.
  sb.lambda = arma::vec{lamstmean(0) / escale(0), lamstmean(1) / escale(1)};
  return sb;
}

}  // namespace smoothblocks
