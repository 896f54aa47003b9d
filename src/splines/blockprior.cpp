#include "kolvantex_config.h"

#include "splines/blockprior.h"
#include "splines/knots.h"
#include "splines/oublocks.h"
#include "splines/splinebasis.h"
#include "toolkit/matrix.h"
#include "toolkit/rstats.h"

namespace kvsplines {

priorblock ouprior(const arma::mat& B, const arma::mat& T, double n,
                   const arma::vec& mu, arma::uword p, bool freelast) {
  priorblock out;
  out.B = B;
  const arma::uword k = B.n_cols;
  const int kfree = static_cast<int>(k) - 2;  // number of O-U innovations

  const arma::mat Tinv = freelast ? arma::mat(arma::inv(arma::trimatu(T)))
                                  : arma::mat(arma::inv(arma::trimatl(T)));

  // Means of the transformed values: the two free knot values, then zeros.
  arma::vec e(k, arma::fill::zeros);
  if (freelast)
    e.rows(k - 2, k - 1) = mu.rows(p, p + 1);
  else
    e.rows(0, 1) = mu.rows(p, p + 1);
  out.b = Tinv * e;

  // Unit-information covariance of the free values.
  const arma::mat Q = B.t() * B / n;
  const arma::mat Qinv = arma::inv(Q);
  const arma::mat V2 = freelast ? arma::mat(Qinv.submat(k - 2, k - 2, k - 1, k - 1))
                                : arma::mat(Qinv.submat(0, 0, 1, 1));
  const arma::mat V2inv = arma::inv(V2);

  const arma::mat D1 = freelast ? blockdiag_(eye_(kfree), V2inv) : blockdiag_(V2inv, eye_(kfree));
  const arma::mat D2 = freelast ? blockdiag_(eye_(kfree), V2) : blockdiag_(V2, eye_(kfree));

  out.P = T.t() * D1 * T;
  out.C = Tinv * D2 * Tinv.t();
  out.F = arma::chol(out.P);
  return out;
}

priorblock gprior(const arma::mat& B, const arma::mat& J, double n,
                  const arma::vec& mu, arma::uword p) {
  priorblock out;
  out.B = B;
  const arma::mat Linv = arma::inv(arma::trimatl(J));
  arma::vec e(B.n_cols, arma::fill::zeros);
  e.rows(0, 1) = mu.rows(p, p + 1);
  out.b = Linv * e;
  out.P = B.t() * B / n;
  out.C = arma::inv(out.P);
  out.F = arma::chol(out.P);
  return out;
}

priorblock linearblock(const arma::mat& X, double divisor, const arma::vec& mean) {
  priorblock out;
  out.B = X;
  out.b = mean;
  out.P = X.t() * X / divisor;
  out.C = arma::inv(out.P);
  out.F = arma::chol(out.P);
  return out;
}

arma::vec covariateknots(const arma::vec& x, int nk, int useq) {
  if (useq == 1) return quantile_(x, arma::linspace<arma::vec>(0.0, 1.0, nk));
  return seqa1mixed0_(x, arma::min(x), arma::max(x), nk, 1);
}

void covariatespline(const arma::vec& x, int nk, int useq, arma::vec& knots,
                     arma::mat& B, arma::mat& J) {
  knots = covariateknots(x, nk, useq);
  qorsplinemakedat S = makesplinedat_(x, knots, 1, 0, 1);
  B = S.Z;
  J = S.J;
}

blockdesign::blockdesign(arma::uword nblocks)
    : Bp(nblocks, 1), A0p(nblocks, 1), A0invp(nblocks, 1), Fp(nblocks, 1),
      b0p(nblocks, 1), kf(nblocks, arma::fill::zeros) {}

void blockdesign::add(arma::uword j, const priorblock& blk) {
  if (!started) {
    design = blk.B;
    C = blk.C;
    P = blk.P;
    mean = blk.b;
    started = true;
  } else {
    design = arma::join_rows(design, blk.B);
    C = blockdiag_(C, blk.C);
    P = blockdiag_(P, blk.P);
    mean = arma::join_cols(mean, blk.b);
  }
  Bp(j) = blk.B;
  A0p(j) = blk.C;
  A0invp(j) = blk.P;
  b0p(j) = blk.b;
  Fp(j) = blk.F;
  kf(j) = static_cast<int>(blk.B.n_cols);
}

arma::vec addcovariate(blockdesign& D, arma::uword j, const arma::vec& w, int nk,
                       const arma::ivec& useq, arma::uword iuseq, double n, const arma::vec& mu,
                       arma::uword& p, bool gprior) {
  arma::vec knots;
  if (splinecovariate(nk)) {
    arma::mat B, J;
    covariatespline(w, nk, useq(iuseq), knots, B, J);
    D.add(j, gprior ? kvsplines::gprior(B, J, n, mu, p) : ouprior(B, J, n, mu, p, false));
    p += 2;
  } else {
    const arma::vec mean{mu(p)};
    D.add(j, linearblock(w, gprior ? n : 1.0, mean));
    p += 1;
  }
  return knots;
}

void blockdesign::fill(qorreg& out, const arma::field<arma::vec>& Kf) const {
  out.Bx = design;
  out.beta0 = mean;
  out.A0 = C;
  out.A0inv = P;
  out.Bp = Bp;
  out.b0p = b0p;
  out.A0p = A0p;
  out.A0invp = A0invp;
  out.Fp = Fp;
  out.Kf = Kf;
  out.kf = kf;
}

}  // namespace kvsplines
