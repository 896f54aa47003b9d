/*
 * Assembles the design record of the type model from a sorted sample. startrecord copies the cells
 * and sizes the block fields, complierpieces fills blocks 0 and 1, and compliercovariates appends
 * covariate blocks to what the pieces left, so that order is fixed. typedesigns fills the
 * never-taker and always-taker parts from a builder passed in by the caller. Stacked rows follow
 * the cell order throughout, which lets the full matrices be cut back into cells by their counts.
 */
#include "kolvantex_config.h"

#include "rdd/data/frame.h"

#include "splines/blockprior.h"
#include "splines/oublocks.h"
#include "toolkit/matrix.h"

namespace kvrdd {

namespace {

// Rows first .. first + count - 1; a count of 0 is the library's range error
// (every cell must hold a unit).
arma::mat rowrange(const arma::mat& M, int first, int count) {
  // Both ends are inclusive: first 5 and count 3 give rows 5 to 7.
  return M.rows(static_cast<arma::uword>(first), static_cast<arma::uword>(first + count - 1));
}

}  // namespace

// Q is the number of complier blocks and nknots the number of knot vectors. They differ when a
// linear covariate block is present, since it has no knots. Both must leave room for the two
// spline pieces in slots 0 and 1.
qortyperddnewdat startrecord(const qortyperddnewdat& S, arma::uword Q, arma::uword nknots) {
  qortyperddnewdat R;
  R.ysrt = S.ysrt;
  R.xsrt = S.xsrt;
  R.zsrt = S.zsrt;
  R.Wlsrt = S.Wlsrt;
  R.Wssrt = S.Wssrt;
  R.indzx = S.indzx;
  R.ysf = S.ysf;
  R.xsf = S.xsf;
  R.zsf = S.zsf;
  R.zgf = S.zgf;
  R.Wlf = S.Wlf;
  R.Wsf = S.Wsf;
  R.Nf = S.Nf;

  R.kcf.zeros(Q);
  R.Kcf.set_size(nknots, 1);
  R.Bzp.set_size(Q, 1);
  R.A0cp.set_size(Q, 1);
  R.A0invcp.set_size(Q, 1);
  R.b0cp.set_size(Q, 1);
  R.Fcp.set_size(Q, 1);
  R.del.zeros(2);
  R.Bzf.set_size(2, 2);
  R.Bnf.set_size(2, 2);
  R.Baf.set_size(2, 2);
  return R;
}

// Stores one complier block: basis, prior mean, covariance, precision and factor. j must be below
// the Q given to startrecord, and the block size is read off the columns of B.
void setblock(qortyperddnewdat& R, arma::uword j, const arma::mat& B, const arma::vec& b,
              const arma::mat& C, const arma::mat& P, const arma::mat& F) {
  R.Bzp(j) = B;
  R.b0cp(j) = b;
  R.A0cp(j) = C;
  R.A0invcp(j) = P;
  R.Fcp(j) = F;
  R.kcf(j) = static_cast<int>(B.n_cols);
}

// Expects the rows of cell (0,0) on top of those of cell (1,1). With n00 = 3 and n11 = 2 they get
// rows 0 to 2 and 3 to 4; the other two cells stay empty.
arma::field<arma::mat> compliercells(const arma::mat& M, int n00, int n11) {
  arma::field<arma::mat> f(2, 2);
  f(0, 0) = rowrange(M, 0, n00);
  f(1, 1) = rowrange(M, n00, n11);
  return f;
}

// The result refers to either *given or own, so the caller must keep own alive for as long as it
// uses the reference.
const kvsplines::zdesign& placements(const kvsplines::zdesign* given, kvsplines::zdesign& own,
                                     const qortyperddnewdat& S, double tau, const arma::ivec& mz,
                                     const arma::ivec& mztau, const arma::imat& K,
                                     const arma::vec& p, int flag, bool gprior) {
  if (given) return *given;
  own = kvsplines::describesample(S.zsf, tau, p, mz, mztau, K, flag != 0, gprior ? 3 : 4);
  return own;
}

// Reads the first four entries of mu: 0 and 1 for the left piece, 2 and 3 for the right. It
// assigns the joint complier members outright, so it must run before any covariate block is
// appended.
void complierpieces(qortyperddnewdat& R, const qortyperddnewdat& S, const kvsplines::zdesign& d,
                    const arma::vec& mu, bool gprior) {
  const int n00 = S.Nf(0, 0), n11 = S.Nf(1, 1);
  arma::mat C[2], P[2];
  qormakebasisdatOU_ piece[2];
  for (arma::uword side = 0; side < 2; ++side) {
    // The piece's two prior means; the g-prior form takes the basis, knots
    // and prior mean of the piece, its Ornstein-Uhlenbeck covariance and
    // factor are not formed.
    const arma::vec mean = mu.rows(2 * side, 2 * side + 1);
    const arma::uword c = side;
    const char* name = side == 0 ? "the complier piece left of the threshold"
                                 : "the complier piece right of the threshold";
    piece[side] = kvsplines::named(name, [&] {
      return kvsplines::onesidedblock(S.zgf(c, c), d.knotsof(side),
                                      static_cast<double>(S.zsf(c, c).n_elem), mean,
                                      d.knots[side].del, side == 1, !gprior);
    });
    const qormakebasisdatOU_& Pc = piece[side];
    arma::mat F;
    if (gprior) {
      // Unit information of the piece's own cell. The smoothness draw scales
      // the prior precision F'F of the block, so its factor must be that of
      // this precision, not of the piece's Ornstein-Uhlenbeck precision:
      // otherwise the coefficient step and the smoothness step would belong
      // to two different priors.
      P[side] = Pc.Zdat.t() * Pc.Zdat / static_cast<double>(side == 0 ? n00 : n11);
      // Both the inverse and the Cholesky factor need a basis of full column rank in its cell;
      // otherwise Armadillo throws.
      C[side] = arma::inv(P[side]);
      F = arma::chol(P[side]);
    } else {
      P[side] = Pc.A0inv;
      C[side] = Pc.A0;
      F = Pc.R;
    }
    R.del(side) = Pc.del;
    R.Kcf(side) = Pc.knots;
    setblock(R, side, Pc.Zdat, Pc.beta0, C[side], P[side], F);
  }
  // The zero off-diagonal blocks keep each cell's rows from loading on the other piece's
  // coefficients.
  R.Bz = blockdiag_(piece[0].Zdat, piece[1].Zdat);
  R.Bzf = compliercells(R.Bz, n00, n11);
  R.beta0rc = arma::join_cols(piece[0].beta0, piece[1].beta0);
  R.A0c = blockdiag_(C[0], C[1]);
  R.A0invc = blockdiag_(P[0], P[1]);
}

// Extends Bz, beta0rc, A0c and A0invc in the same column order, so coefficients, means and priors
// stay aligned. A second call would append to beta0rc and the prior matrices again.
void compliercovariates(qortyperddnewdat& R, const qorreg& G) {
  const int n00 = R.Nf(0, 0), n11 = R.Nf(1, 1);
  R.Bw = G.Bx;
  R.Bwf = compliercells(R.Bw, n00, n11);
  R.Bzw = arma::join_rows(R.Bz, R.Bw);
  R.Bzwf = compliercells(R.Bzw, n00, n11);
  R.beta0rc = arma::join_cols(R.beta0rc, G.beta0);
  R.A0c = blockdiag_(R.A0c, G.A0);
  R.A0invc = blockdiag_(R.A0invc, G.A0inv);
  R.kwf = G.kf;
  for (arma::uword j = 0; j < G.Bp.n_elem; ++j)
    setblock(R, j + 2, G.Bp(j), G.b0p(j), G.A0p(j), G.A0invp(j), G.Fp(j));
  // Knot vectors are counted apart from blocks. With a linear block first, Kcf has one slot fewer
  // than Bzp, so equal indices need not mean the same block.
  for (arma::uword j = 0; j < G.Kf.n_elem; ++j) R.Kcf(j + 2) = G.Kf(j);
}

// One block whose prior precision is X0'X0, not divided by the number of rows. An intercept over
// 50 units gets precision 50, variance 0.02 and factor 7.07. Kf stays empty as there are no knots.
qorreg linearonly(const arma::mat& X0, const arma::vec& mean) {
  qorreg D;
  D.Bx = X0;
  D.beta0 = mean;
  D.A0inv = X0.t() * X0;
  D.A0 = arma::inv(D.A0inv);
  D.Bp = arma::field<arma::mat>(1, 1);
  D.Bp(0) = X0;
  D.b0p = arma::field<arma::vec>(1, 1);
  D.b0p(0) = mean;
  D.A0p = arma::field<arma::mat>(1, 1);
  D.A0p(0) = D.A0;
  D.A0invp = arma::field<arma::mat>(1, 1);
  D.A0invp(0) = D.A0inv;
  D.Fp = arma::field<arma::mat>(1, 1);
  D.Fp(0) = arma::chol(D.A0inv);
  D.kf = arma::ivec{static_cast<int>(X0.n_cols)};
  return D;
}

// Cell a goes above cell b, the order in which typedesigns cuts the design rows apart again.
arma::mat typecells::stacked(const arma::field<arma::mat>& f) const {
  return arma::join_cols(f(a), f(b));
}

arma::vec typecells::stacked(const arma::field<arma::vec>& f) const {
  return arma::join_cols(f(a), f(b));
}

void typedesigns(qortyperddnewdat& R, const std::function<qorreg(const typecells&)>& make) {
  // Cells are numbered down the columns of the 2 by 2 field: 0 and 1 are (0,0) and (1,0), 2 and 3
  // are (0,1) and (1,1). Never-takers thus use the first column and always-takers the second.
  for (const typecells t : {typecells{true, 0, 1}, typecells{false, 2, 3}}) {
    const qorreg D = kvsplines::named(
        t.never ? "the never-taker design" : "the always-taker design", [&] { return make(t); });
    const int na = R.Nf(t.a), nb = R.Nf(t.b);
    arma::mat& B = t.never ? R.Bn : R.Ba;
    arma::field<arma::mat>& Bf = t.never ? R.Bnf : R.Baf;
    B = D.Bx;
    (t.never ? R.beta0rn : R.beta0ra) = D.beta0;
    (t.never ? R.A0n : R.A0a) = D.A0;
    (t.never ? R.A0invn : R.A0inva) = D.A0inv;
    (t.never ? R.Bnp : R.Bap) = D.Bp;
    (t.never ? R.b0np : R.b0ap) = D.b0p;
    (t.never ? R.A0np : R.A0ap) = D.A0p;
    (t.never ? R.A0invnp : R.A0invap) = D.A0invp;
    (t.never ? R.Fnp : R.Fap) = D.Fp;
    (t.never ? R.Knf : R.Kaf) = D.Kf;
    (t.never ? R.knf : R.kaf) = D.kf;
    // The design must have na + nb rows in stacked order; the cells of the other type are left
    // empty in this field.
    Bf(t.a) = rowrange(B, 0, na);
    Bf(t.b) = rowrange(B, na, nb);
  }
}

}  // namespace kvrdd
