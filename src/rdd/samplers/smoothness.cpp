// Smoothness of the coefficient blocks. Block j of a coefficient vector has
// prior precision lambda_j F_j'F_j around b0_j with lambda_j = lamst_j / c_j and
// lamst_j ~ Gamma(a0_j/2, rate d0_j/2). With z_j = F_j (beta_j - b0_j) / sqrt(c_j)
// the full conditional is lamst_j ~ Gamma((a0_j + s_j)/2, rate (d0_j + z_j'z_j)/2),
// s_j the block size. A block that no row of the data informs has the joint
// prior of (beta_j, lamst_j) as its conditional; the sampler then draws the
// pair from it (rddsteps::lamtypedraw).
#include "kolvantex_config.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/stepsupport.h"
#include "regression/gaussreg.h"
#include "toolkit/matrix.h"

#include <cmath>

using rddsteps::kTypeSlots;

namespace {

// One block's draw; r is the block's first coefficient.
void drawblock(const arma::vec& beta, int r, int s, const arma::vec& b0, const arma::mat& F,
               double a0, double d0, double c, double& lamst, double& a1, double& d1,
               double& lambda) {
  const arma::vec diff = beta.rows(r, r + s - 1) - b0;
  const arma::vec z = (F * diff) / std::sqrt(c);
  lamst = tau2reggen_(z, s, a0, d0, a1, d1);
  lambda = lamst / c;
}

}  // namespace

namespace rddsteps {

EmptyBlocks emptyblocks(const qortyperddreg& types, const arma::field<int>& Nf,
                        const arma::ivec& kcf, const arma::ivec& knf, const arma::ivec& kaf) {
  return emptyblocks(types.ncf(0, 0), types.nof(0, 0), types.ncf(1, 1), types.nof(1, 1), Nf,
                     kcf, knf, kaf);
}

EmptyBlocks emptyblocks(int nc00, int no00, int nc11, int no11, const arma::field<int>& Nf,
                        const arma::ivec& kcf, const arma::ivec& knf, const arma::ivec& kaf) {
  // Rows of each type this iteration: compliers by mixed cell, the others over
  // their pure cell and their group in the mixed cell.
  const arma::vec rows = typetotals(nc00, no00, nc11, no11, Nf(1, 0), Nf(0, 1));
  const arma::ivec* sizes[3] = {&kcf, &knf, &kaf};
  EmptyBlocks e;
  for (int t = 0; t < 3; ++t) {
    e.block[t].assign(sizes[t]->n_elem, rows(t) == 0.0);
    e.any = e.any || (rows(t) == 0.0 && sizes[t]->n_elem > 0);
  }
  // The complier pieces left and right of the threshold see only their own
  // mixed cell (their columns are zero in the other one).
  if (kcf.n_elem > 0 && nc00 == 0) e.block[0][0] = e.any = true;
  if (kcf.n_elem > 1 && nc11 == 0) e.block[0][1] = e.any = true;
  return e;
}

qortyperddreg lamtypedraw(arma::field<arma::vec>& betaf, const arma::field<arma::vec>& lamold,
                          const arma::ivec& kcf, const arma::ivec& knf, const arma::ivec& kaf,
                          const arma::field<arma::vec>& b0cp, const arma::field<arma::vec>& b0np,
                          const arma::field<arma::vec>& b0ap, const arma::field<arma::mat>& Fcp,
                          const arma::field<arma::mat>& Fnp, const arma::field<arma::mat>& Fap,
                          const arma::field<arma::vec>& ulamf,
                          const arma::field<arma::vec>& vlamf, const arma::vec& lamscalec,
                          const arma::vec& lamscalen, const arma::vec& lamscalea,
                          const EmptyBlocks* empty) {
  const arma::ivec* sizes[3] = {&kcf, &knf, &kaf};
  const arma::field<arma::vec>* b0[3] = {&b0cp, &b0np, &b0ap};
  const arma::field<arma::mat>* F[3] = {&Fcp, &Fnp, &Fap};
  const arma::vec* scale[3] = {&lamscalec, &lamscalen, &lamscalea};

  arma::field<arma::vec> lamf(2, 2), lamstf(2, 2), shlamf(2, 2), rtlamf(2, 2);
  for (int t = 0; t < 3; ++t) {
    const arma::uword sr = kTypeSlots[t].r, sc = kTypeSlots[t].c;
    arma::vec& beta = betaf(sr, sc);
    const arma::vec& a0 = ulamf(sr, sc);
    const arma::vec& d0 = vlamf(sr, sc);
    const arma::uword nb = sizes[t]->n_elem;
    arma::vec lam(nb, arma::fill::zeros), lamst(nb, arma::fill::zeros);
    arma::vec a1(nb, arma::fill::zeros), d1(nb, arma::fill::zeros);
    int r = 0;
    for (arma::uword j = 0; j < nb; ++j) {
      const int s = (*sizes[t])(j);
      const double c = (*scale[t])(j);
      if (empty != nullptr && empty->block[t][j]) {
        // No row informs the block: (beta_j, lamst_j) given the rest is their
        // joint prior. lamst_j is drawn from its gamma prior (the same single
        // gamma variate in the same place), and beta_j, drawn in this
        // iteration from N(b0_j, (lambda_old F'F)^-1), is moved to
        // b0_j + sqrt(lambda_old / lambda_new) (beta_j - b0_j), which is
        // N(b0_j, (lambda_new F'F)^-1): the pair is then an exact draw of its
        // conditional, and no information-free block can drift.
        const arma::vec none;
        lamst(j) = tau2reggen_(none, 0, a0(j), d0(j), a1(j), d1(j));
        lam(j) = lamst(j) / c;
        const arma::vec& m = (*b0[t])(j);
        beta.rows(r, r + s - 1) = m + std::sqrt(lamold(sr, sc)(j) / lam(j)) *
                                          (beta.rows(r, r + s - 1) - m);
      } else {
        drawblock(beta, r, s, (*b0[t])(j), (*F[t])(j), a0(j), d0(j), c, lamst(j), a1(j), d1(j),
                  lam(j));
      }
      r += s;
    }
    lamf(sr, sc) = lam;
    lamstf(sr, sc) = lamst;
    shlamf(sr, sc) = a1;
    rtlamf(sr, sc) = d1;
  }
  qortyperddreg out;
  out.lamf = std::move(lamf);
  out.lamstf = std::move(lamstf);
  out.shlamf = std::move(shlamf);
  out.rtlamf = std::move(rtlamf);
  return out;
}

}  // namespace rddsteps

qortyperddreg lamtyperddgen_(arma::field<arma::vec> betaf, arma::ivec kcf, arma::ivec knf,
                             arma::ivec kaf, const arma::field<arma::vec>& b0cp,
                             const arma::field<arma::vec>& b0np,
                             const arma::field<arma::vec>& b0ap,
                             const arma::field<arma::mat>& Fcp, const arma::field<arma::mat>& Fnp,
                             const arma::field<arma::mat>& Fap,
                             const arma::field<arma::vec>& ulamf,
                             const arma::field<arma::vec>& vlamf, arma::vec lamscalec,
                             arma::vec lamscalen, arma::vec lamscalea) {
  const arma::field<arma::vec> unused;
  return rddsteps::lamtypedraw(betaf, unused, kcf, knf, kaf, b0cp, b0np, b0ap, Fcp, Fnp, Fap,
                               ulamf, vlamf, lamscalec, lamscalen, lamscalea, nullptr);
}

arma::vec lamstgen_(arma::vec beta, arma::field<arma::vec> b0, arma::field<arma::mat> K,
                    arma::ivec sizes, arma::vec nu0, arma::vec delta0, int nblocks, arma::vec c,
                    arma::vec& shape, arma::vec& rate, arma::vec& lambda) {
  if (nblocks < 0) throw std::invalid_argument("lamstgen_: negative number of blocks");
  arma::vec lamst(nblocks, arma::fill::zeros);
  int r = 0;
  for (int j = 0; j < nblocks; ++j) {
    const int s = sizes(j);
    drawblock(beta, r, s, b0(j), K(j), nu0(j), delta0(j), c(j), lamst(j), shape(j), rate(j),
              lambda(j));
    r += s;
  }
  return lamst;
}

// B with its diagonal block i (rows and columns r_i .. r_i + s_i - 1) scaled by
// lambda_i; off-diagonal blocks and trailing rows and columns keep B's values.
arma::mat makeB0inv_(arma::mat B, arma::vec lambda, arma::ivec sizes, int k, int nblocks) {
  if (k < 0) throw std::invalid_argument("makeB0inv_: negative dimension");
  arma::mat out = arma::zeros<arma::mat>(k, k) + B;
  int r = 0;
  for (int i = 0; i < nblocks; ++i) {
    const int s = sizes(i);
    const double l = lambda(i);
    out.submat(r, r, r + s - 1, r + s - 1) = l * B.submat(r, r, r + s - 1, r + s - 1);
    r += s;
  }
  return out;
}

arma::field<arma::vec> fieldBinvfieldb0(arma::field<arma::mat> Bf, arma::field<arma::vec> b0f) {
  arma::field<arma::vec> out(2, 2);
  const arma::uword cells[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& cell : cells)
    out(cell[0], cell[1]) = invpd_(Bf(cell[0], cell[1])) * b0f(cell[0], cell[1]);
  return out;
}
