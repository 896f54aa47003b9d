/*
 * Sorts units into four cells by side of a threshold and treatment, builds spline designs and
 * block priors from them, and checks the result for each builder overload. makesample creates the
 * data in R and copies it to C++, and the R vectors it leaves behind are read again by the
 * helpers, so it has to run first. checkframe covers the complier parts common to the builders,
 * while checknever and checkalways pass the members of one type to checktype. Both ends rely on
 * checkblockprior. The tests then add what differs between overloads: the covariate blocks, the
 * prior divisors and the errors.
 */
#include "rtest.h"

#include "rdd/data/rdddata.h"
#include "splines/oublocks.h"
#include "splines/splinebasis.h"
#include "splines/threshold.h"
#include "../splines/designchecks.h"

using kvtest::reval;
using kvtest::rnum;
using kvtest::rvec;
using kvcheck::expectnear;

namespace {

// Allows a braced index list to be compared directly with the index vectors of the sorter.
arma::uvec uv(std::initializer_list<arma::uword> l) { return arma::uvec(l); }

// The realistic sample: 200 units on a regular grid in (-1, 1), threshold 0;
// every tenth unit a never-taker (untreated), every tenth with offset 5 an
// always-taker (treated), compliers treated at or above 0. Cells: (0,0) 90,
// (1,0) 10, (0,1) 10, (1,1) 90. Two covariates w1, w2 in R.
struct Sample {
  arma::vec y, z;
  arma::ivec x;
  arma::mat W;  // columns w1, w2
};

// Must be called before checkframe and pieces, which read z00 and z11 from R by name instead of
// taking them as arguments.
Sample makesample() {
  kvcheck::makecells();
  reval("yy <- sin(2 * zz) + 0.5 * xx + cos(7 * ii) / 10;"
        "w1 <- cos(5 * ii) + zz / 3; w2 <- sin(3 * ii) + zz^2");
  Sample s;
  s.y = rvec("yy");
  s.z = rvec("zz");
  // R hands the treatment over as doubles here, and the sorter takes integers.
  s.x = arma::conv_to<arma::ivec>::from(rvec("xx"));
  s.W = arma::join_rows(rvec("w1"), rvec("w2"));
  return s;
}

// Estimator-like settings: mz = (4, 4), mztau = (3, 3), all knot counts 5,
// p = (0.8, 0.2).
const arma::ivec kMz{4, 4}, kMztau{3, 3};
// Used as the knot counts of all blocks in z. The failure tests shrink it to one column to show
// that both columns are read.
const arma::imat kK = arma::imat(2, 2, arma::fill::value(5));
// Entry 0 is the quantile level in the left cell, entry 1 that in the right cell; checkframe finds
// the same levels in R.del.
const arma::vec kP{0.8, 0.2};

// The prior the smoothness draw assumes: the type's precision base is
// block-diagonal with the block precisions on its diagonal, and each block's
// factor F satisfies F'F = that block's precision. The coefficient step
// scales exactly these blocks, so both steps then belong to one prior.
void checkblockprior(const arma::mat& A0inv, const arma::field<arma::mat>& A0invp,
                     const arma::field<arma::mat>& Fp, const arma::ivec& kf) {
  // D starts at zero and receives only the diagonal blocks, so comparing it with A0inv also proves
  // that the entries between blocks are zero.
  arma::mat D(A0inv.n_rows, A0inv.n_cols, arma::fill::zeros);
  arma::uword col = 0;
  for (arma::uword j = 0; j < kf.n_elem; ++j) {
    SCOPED_TRACE(testing::Message() << "block " << j);
    const arma::uword kj = kf(j);
    D.submat(col, col, col + kj - 1, col + kj - 1) = A0invp(j);
    // Precisions can be large, so the tolerance is scaled by the largest entry of the block; the
    // 1.0 keeps it sensible for small ones.
    expectnear(Fp(j).t() * Fp(j), A0invp(j), 1e-8 * (1.0 + arma::abs(A0invp(j)).max()),
               "factor of the block precision");
    // The product F'F alone would accept other square roots; this also fixes the shape to upper
    // triangular.
    EXPECT_TRUE(Fp(j).is_trimatu());
    col += kj;
  }
  // The block sizes must use up the whole matrix. Without this a trailing part that no block
  // covers would be seen only as a difference from D.
  EXPECT_EQ(col, A0inv.n_rows);
  expectnear(A0inv, D, 0, "block-diagonal precision base");
}

// Members every builder fills from the cells and the complier pieces.
void checkframe(const qortyperddnewdat& R, const Sample& s, const qormakebasisdatOU_& PL,
                const qormakebasisdatOU_& PR) {
  // The sorter is run again as the expected result; its own correctness is tested separately below
  // with hand-worked cells.
  const qortyperddnewdat S = sorttyperdall_(s.y, s.x, s.z, 0.0);
  expectnear(R.ysrt, S.ysrt, 0, "ysrt");
  EXPECT_TRUE(arma::all(R.xsrt == S.xsrt));
  expectnear(R.zsrt, S.zsrt, 0, "zsrt");
  // The sorter itself fills indd, but the builders leave it empty in their result.
  EXPECT_TRUE(R.indd.is_empty());
  // One index walks the 2 x 2 fields by column: 0 is (0,0), 1 is (1,0), 2 is (0,1), 3 is (1,1).
  // The first subscript is the side of the threshold, the second the treatment.
  for (arma::uword c = 0; c < 4; ++c) {
    EXPECT_EQ(R.Nf(c), S.Nf(c));
    EXPECT_TRUE(arma::all(R.indzx(c) == S.indzx(c)));
    expectnear(R.zgf(c), S.zgf(c), 0, "zgf");
  }
  EXPECT_EQ(R.Nf(0, 0), 90);
  EXPECT_EQ(R.Nf(1, 0), 10);
  EXPECT_EQ(R.Nf(0, 1), 10);
  EXPECT_EQ(R.Nf(1, 1), 90);

  // The two complier pieces.
  EXPECT_EQ(R.kcf(0), PL.k);
  EXPECT_EQ(R.kcf(1), PR.k);
  expectnear(R.Kcf(0), PL.knots, 0, "left knots");
  expectnear(R.Kcf(1), PR.knots, 0, "right knots");
  // Both pieces have a knot exactly at the threshold 0, as the last knot on the left and the first
  // on the right.
  EXPECT_EQ(R.Kcf(0)(R.Kcf(0).n_elem - 1), 0.0);
  EXPECT_EQ(R.Kcf(1)(0), 0.0);
  expectnear(R.Bzp(0), PL.Zdat, 0, "left basis");
  expectnear(R.Bzp(1), PR.Zdat, 0, "right basis");
  expectnear(R.b0cp(0), PL.beta0, 0, "left mean");
  expectnear(R.b0cp(1), PR.beta0, 0, "right mean");
  // del holds distances from the threshold, so the left quantile, which is negative, changes sign.
  EXPECT_NEAR(R.del(0), -rnum("quantile(z00, 0.8)[[1]]"), 1e-12);
  EXPECT_NEAR(R.del(1), rnum("quantile(z11, 0.2)[[1]]"), 1e-12);

  // Block-diagonal complier spline design split by cell.
  const arma::uword kl = PL.k, kr = PR.k;
  // Only compliers enter Bz: 90 rows from cell (0,0), then 90 from cell (1,1).
  ASSERT_EQ(R.Bz.n_rows, 180u);
  ASSERT_EQ(R.Bz.n_cols, kl + kr);
  expectnear(R.Bz.submat(0, 0, 89, kl - 1), PL.Zdat, 0, "Bz left");
  expectnear(R.Bz.submat(90, kl, 179, kl + kr - 1), PR.Zdat, 0, "Bz right");
  // A left unit has no weight on right coefficients and the reverse, so both off-diagonal parts
  // must be exactly zero.
  EXPECT_EQ(arma::abs(R.Bz.submat(0, kl, 89, kl + kr - 1)).max(), 0.0);
  EXPECT_EQ(arma::abs(R.Bz.submat(90, 0, 179, kl - 1)).max(), 0.0);
  expectnear(R.Bzf(0, 0), R.Bz.rows(0, 89), 0, "Bzf(0,0)");
  expectnear(R.Bzf(1, 1), R.Bz.rows(90, 179), 0, "Bzf(1,1)");
  EXPECT_TRUE(R.Bzf(1, 0).is_empty() && R.Bzf(0, 1).is_empty());

  // Complier prior as a whole: sizes and inverse pieces.
  const arma::uword K = arma::accu(R.kcf);
  // With covariates the full complier design is Bzw, which extends Bz to the right; without them
  // Bzw is empty and Bz is already complete.
  const arma::mat& Bc = R.Bzw.is_empty() ? R.Bz : R.Bzw;
  EXPECT_EQ(Bc.n_cols, K);
  EXPECT_EQ(R.beta0rc.n_elem, K);
  // Covariance and precision are stored separately, so their product is checked against the
  // identity. The tolerance is wide because the inverse of a spline prior loses digits.
  expectnear(R.A0c * R.A0invc, arma::eye(K, K), 1e-6, "complier A0c A0invc");
  arma::uword col = 0;
  for (arma::uword j = 0; j < R.kcf.n_elem; ++j) {
    SCOPED_TRACE(testing::Message() << "complier block " << j);
    const arma::uword kj = R.kcf(j);
    // The pieces carry the rows of their own cell, covariate blocks all rows.
    const arma::mat cols = Bc.cols(col, col + kj - 1);
    // Blocks 0 and 1 hold just the rows of their own cell, so the zero rows of the full design are
    // cut off before comparing.
    expectnear(R.Bzp(j), j == 0 ? cols.rows(0, 89) : j == 1 ? cols.rows(90, 179) : cols, 0,
               "block columns");
    expectnear(R.b0cp(j), R.beta0rc.rows(col, col + kj - 1), 0, "block mean");
    expectnear(R.A0cp(j), R.A0c.submat(col, col, col + kj - 1, col + kj - 1), 0, "covariance");
    expectnear(R.A0invcp(j), R.A0invc.submat(col, col, col + kj - 1, col + kj - 1), 0, "precision");
    expectnear(R.A0cp(j) * R.A0invcp(j), arma::eye(kj, kj), 1e-6, "block inverse");
    col += kj;
  }
  checkblockprior(R.A0invc, R.A0invcp, R.Fcp, R.kcf);
}

// A never-taker or always-taker design: rows of its two cells, sizes adding
// up, pieces inverse to each other, factors of the precisions.
void checktype(const arma::mat& B, const arma::vec& beta0, const arma::mat& A0,
               const arma::mat& A0inv, const arma::field<arma::mat>& Bp,
               const arma::field<arma::vec>& b0p, const arma::field<arma::mat>& A0p,
               const arma::field<arma::mat>& A0invp, const arma::field<arma::mat>& Fp,
               const arma::ivec& kf, const arma::field<arma::mat>& Bf, arma::uword ca,
               arma::uword cb, arma::uword na, arma::uword nb) {
  // ca and cb are the column-wise cell numbers of the type, na and nb their row counts. The rows
  // of cell ca come first in B.
  ASSERT_EQ(B.n_rows, na + nb);
  EXPECT_EQ(B.n_cols, arma::accu(kf));
  EXPECT_EQ(beta0.n_elem, B.n_cols);
  expectnear(A0 * A0inv, arma::eye(B.n_cols, B.n_cols), 1e-6, "A0 A0inv");
  expectnear(B.col(0), arma::ones(na + nb), 0, "intercept");
  expectnear(Bf(ca), B.rows(0, na - 1), 0, "first cell");
  expectnear(Bf(cb), B.rows(na, na + nb - 1), 0, "second cell");
  // Cells that belong to the other type must stay empty, so a loop over all four cells can't pick
  // up foreign rows.
  for (arma::uword c = 0; c < 4; ++c)
    if (c != ca && c != cb) EXPECT_TRUE(Bf(c).is_empty());
  // col is the running offset of the current block; advancing it by kj keeps the columns, means
  // and prior pieces in step.
  arma::uword col = 0;
  for (arma::uword j = 0; j < kf.n_elem; ++j) {
    const arma::uword kj = kf(j);
    expectnear(Bp(j), B.cols(col, col + kj - 1), 0, "type block");
    expectnear(b0p(j), beta0.rows(col, col + kj - 1), 0, "type block mean");
    expectnear(A0p(j) * A0invp(j), arma::eye(kj, kj), 1e-6, "type block inverse");
    col += kj;
  }
  checkblockprior(A0inv, A0invp, Fp, kf);
}

// Untreated units on both sides: cell 0 is (0,0) and cell 1 is (1,0), in the realistic sample 90 +
// 10 = 100 rows.
void checknever(const qortyperddnewdat& R) {
  SCOPED_TRACE("never-takers");
  checktype(R.Bn, R.beta0rn, R.A0n, R.A0invn, R.Bnp, R.b0np, R.A0np, R.A0invnp, R.Fnp, R.knf,
            R.Bnf, 0, 1, R.Nf(0, 0), R.Nf(1, 0));
}

// Treated units: cell 2 is (0,1) and cell 3 is (1,1). Here the small cell comes first, 10 rows
// before 90.
void checkalways(const qortyperddnewdat& R) {
  SCOPED_TRACE("always-takers");
  checktype(R.Ba, R.beta0ra, R.A0a, R.A0inva, R.Bap, R.b0ap, R.A0ap, R.A0invap, R.Fap, R.kaf,
            R.Baf, 2, 3, R.Nf(0, 1), R.Nf(1, 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// Cell sorter

TEST(CellSorter, WorkedExample) {
  // Treated means x > 0, so 2 counts as treated and -1 as untreated. At tau = 0.5 the two units
  // with z = 0.5 lie on the upper side, since the threshold belongs to it.
  const arma::vec y{1, 2, 3, 4, 5, 6};
  const arma::ivec x{0, 1, 0, 1, 2, -1};
  const arma::vec z{0.1, 0.9, 0.7, 0.2, 0.5, 0.5};
  struct Case {
    double tau;
    arma::vec g00, g11;
  };
  // Moving tau to 0.4 changes no cell, only the grid values: tau is appended to the (0,0) values
  // and put in front of the (1,1) values.
  for (const Case& c : {Case{0.5, {0.1, 0.5}, {0.5, 0.9, 0.5}}, Case{0.4, {0.1, 0.4}, {0.4, 0.9, 0.5}}}) {
    SCOPED_TRACE(c.tau);
    const qortyperddnewdat S = sorttyperdall_(y, x, z, c.tau);
    const arma::uvec cells[4] = {uv({0}), uv({2, 5}), uv({3}), uv({1, 4})};
    for (arma::uword k = 0; k < 4; ++k) {
      EXPECT_TRUE(arma::all(S.indzx(k) == cells[k])) << "cell " << k;
      EXPECT_EQ(S.Nf(k), static_cast<int>(cells[k].n_elem));
    }
    // Cells are stacked in the order (0,0), (1,0), (0,1), (1,1), so the units come as 0, 2, 5, 3,
    // 1, 4 and y follows as 1, 3, 6, 4, 2, 5.
    expectnear(S.ysrt, arma::vec{1, 3, 6, 4, 2, 5}, 0, "ysrt");
    EXPECT_TRUE(arma::all(S.xsrt == arma::ivec{0, 0, -1, 1, 1, 2}));
    expectnear(S.zsrt, arma::vec{0.1, 0.7, 0.5, 0.2, 0.9, 0.5}, 0, "zsrt");
    ASSERT_EQ(S.indd.n_rows, 2u);
    // indd groups by treatment alone and keeps the original order of the units, without regard to
    // the side of the threshold.
    EXPECT_TRUE(arma::all(S.indd(0) == uv({0, 2, 5})));
    EXPECT_TRUE(arma::all(S.indd(1) == uv({1, 3, 4})));
    expectnear(S.zgf(0, 0), c.g00, 1e-15, "g00");
    expectnear(S.zgf(1, 1), c.g11, 1e-15, "g11");
    expectnear(S.zgf(1, 0), arma::vec{0.7, 0.5}, 0, "zgf(1,0)");
    expectnear(S.zgf(0, 1), arma::vec{0.2}, 0, "zgf(0,1)");
    EXPECT_TRUE(arma::all(S.xsf(1, 1) == arma::ivec{1, 2}));
    expectnear(S.ysf(1, 0), arma::vec{3, 6}, 0, "ysf(1,0)");
    // Only the sorter's members are filled.
    EXPECT_TRUE(S.kcf.is_empty() && S.Bz.is_empty() && S.Bn.is_empty() && S.Wlsrt.is_empty() &&
                S.Wssrt.is_empty() && S.Wlf.is_empty() && S.del.is_empty());
  }
}

// Covariate rows follow their units; each overload fills its own members.
TEST(CellSorter, CovariateOverloads) {
  const arma::vec y{1, 2, 3, 4, 5, 6, 7};
  const arma::ivec x{0, 1, 0, 1, 2, -1, 3};
  const arma::vec z{0.1, 0.9, 0.7, 0.2, 0.5, arma::datum::nan, 0.5};
  // The first column repeats y, so a row can be traced to its unit. V uses other functions of y,
  // which makes a swap of the two matrices visible.
  const arma::mat W = arma::join_rows(y, 10 * y);
  const arma::mat V = arma::join_rows(-y, y % y, y + 1);
  const qortyperddnewdat A = sorttyperdall_(y, x, z, 0.5, W);
  const qortyperddnewdat B = sorttyperdall0_(y, x, z, 0.5, W);
  const qortyperddnewdat C = sorttyperdall_(y, x, z, 0.5, W, V);
  // The unit whose z is not a number is below; x = 3 at the threshold is treated.
  EXPECT_TRUE(arma::all(A.indzx(0, 0) == uv({0, 5})));
  EXPECT_TRUE(arma::all(A.indzx(1, 1) == uv({1, 4, 6})));
  EXPECT_TRUE(arma::all(A.xsrt == arma::ivec{0, -1, 0, 1, 1, 2, 3}));

  // Wssrt receives the matrix in the plain overload, Wlsrt in the one whose name ends in 0; the
  // overload with two matrices fills both.
  expectnear(A.Wssrt.col(0), A.ysrt, 0, "spline rows follow units");
  EXPECT_TRUE(A.Wlsrt.is_empty() && A.Wlf.is_empty());
  expectnear(B.Wlsrt, A.Wssrt, 0, "linear overload");
  EXPECT_TRUE(B.Wssrt.is_empty() && B.Wsf.is_empty());
  expectnear(C.Wlsrt, A.Wssrt, 0, "two-matrix overload, linear");
  expectnear(C.Wssrt.col(0), -C.ysrt, 0, "two-matrix overload, spline");
  for (arma::uword k = 0; k < 4; ++k) {
    expectnear(A.Wsf(k), W.rows(A.indzx(k)), 0, "Wsf");
    expectnear(C.Wsf(k), V.rows(C.indzx(k)), 0, "Wsf two");
    expectnear(C.Wlf(k), W.rows(C.indzx(k)), 0, "Wlf two");
  }

  // An empty cell (0,1): 0 rows and every column.
  const arma::ivec x2{0, 1, 0, 0, 2, -1, 3};
  const qortyperddnewdat E = sorttyperdall_(y, x2, z, 0.5, W, V);
  EXPECT_EQ(E.Nf(0, 1), 0);
  EXPECT_EQ(E.zsf(0, 1).n_elem, 0u);
  EXPECT_EQ(E.Wlf(0, 1).n_rows, 0u);
  // The column count survives with zero rows, so later joins of cell matrices still fit.
  EXPECT_EQ(E.Wlf(0, 1).n_cols, 2u);
  EXPECT_EQ(E.Wsf(0, 1).n_cols, 3u);
  EXPECT_EQ(E.ysrt.n_elem, 7u);
}

TEST(CellSorter, Failures) {
  const arma::vec y{1, 2, 3, 4, 5};
  const arma::ivec x{0, 1, 0, 1, 1};
  const arma::vec z{0.1, 0.9, 0.7, 0.2, 0.6};
  // The two expectations look at different parts of one message: the operation, and the sizes that
  // disagree.
  EXPECT_THROW_MSG(sorttyperdall_(y, x, arma::vec{0.1, 0.9, 0.7, 0.2}, 0.5), "subtraction");
  EXPECT_THROW_MSG(sorttyperdall_(y, x, arma::vec{0.1, 0.9, 0.7, 0.2}, 0.5), "5x1 and 4x1");
  // Here z and x agree, so the cells are found and the error comes only when unit 4 is picked from
  // the shorter y.
  EXPECT_THROW_MSG(sorttyperdall_(y.rows(0, 3), x, z, 0.5), "Mat::elem(): index out of bounds");
  // No treated unit at or above tau: cell (1,1) empty, even when tau is NaN.
  EXPECT_THROW_MSG(sorttyperdall_(y, arma::ivec{0, 0, 0, 1, 0}, z, 0.5),
                   "min(): object has no elements");
  EXPECT_THROW_MSG(sorttyperdall_(y, x, z, arma::datum::nan), "min(): object has no elements");
  EXPECT_THROW_MSG(sorttyperdall0_(y, x, z, 0.5, arma::mat(4, 2, arma::fill::ones)),
                   "Mat::elem(): index out of bounds");
  // Extra rows and a longer y are never picked.
  const qortyperddnewdat S = sorttyperdall_(arma::join_cols(y, arma::vec{9}), x, z, 0.5,
                                            arma::mat(8, 1, arma::fill::ones));
  // x and z fix the number of units at five; the sixth y and the three extra covariate rows have
  // no index pointing to them.
  EXPECT_EQ(S.ysrt.n_elem, 5u);
  EXPECT_EQ(S.Wssrt.n_rows, 5u);
}

// ---------------------------------------------------------------------------
// Data builder without covariates

TEST(DataBuilderPlain, RealisticSample) {
  const Sample s = makesample();
  const arma::vec mu{0.1, 0.2, 0.3, 0.4, 55.0};  // entry 4 is not read
  // Three means per type: one for the intercept and two for the spline in z. Different values for
  // the two types would reveal a swap.
  const arma::vec mun{1.0, 0.5, -0.5}, mua{2.0, -0.5, 0.5};
  const qortyperddnewdat R = maketyperdddat_(s.y, s.x, s.z, 0.0, 1, kMz, kMztau, kK, kP, mu, mun, mua);

  const arma::vec z00 = rvec("z00"), z11 = rvec("z11");
  const qormakebasisdatOU_ PL = makebasisdatleftOU_(z00, arma::join_cols(z00, arma::vec{0.0}), 0.0,
                                                    0.8, 4, 3, 1, 1, 0, mu.rows(0, 1));
  // The threshold is added in front of the right-hand data, as it is added behind the left-hand
  // data, so both pieces reach 0. Entries 2 and 3 of mu belong to this piece, 0 and 1 to the left
  // one.
  const qormakebasisdatOU_ PR = makebasisdatrightOU_(z11, arma::join_cols(arma::vec{0.0}, z11), 0.0,
                                                     0.2, 4, 3, 1, 1, 0, mu.rows(2, 3));
  checkframe(R, s, PL, PR);

  // Two complier blocks under the unit-information g-prior of each cell, with
  // the one-sided blocks' means and the factors of the g-prior precisions.
  ASSERT_EQ(R.kcf.n_elem, 2u);
  ASSERT_EQ(R.Bzp.n_elem, 2u);
  // The divisor is the size of the piece's own cell, 90, and not the 180 compliers together.
  expectnear(R.A0invcp(0), PL.Zdat.t() * PL.Zdat / 90.0, 1e-12, "QL");
  expectnear(R.A0invcp(1), PR.Zdat.t() * PR.Zdat / 90.0, 1e-12, "QR");
  expectnear(R.Fcp(0), arma::chol(R.A0invcp(0)), 1e-12, "left factor of QL");
  expectnear(R.Fcp(1), arma::chol(R.A0invcp(1)), 1e-12, "right factor of QR");
  expectnear(R.beta0rc, arma::join_cols(PL.beta0, PR.beta0), 0, "beta0rc");

  // Intercept and spline in z across the threshold, g-prior.
  checknever(R);
  checkalways(R);
  ASSERT_EQ(R.knf.n_elem, 2u);
  ASSERT_EQ(R.kaf.n_elem, 2u);
  EXPECT_EQ(R.knf(0), 1);
  EXPECT_EQ(R.kaf(0), 1);
  const arma::vec& tn = R.Knf(0);
  // The threshold must occur among the knots exactly once; a doubled knot would leave an interval
  // of length zero.
  EXPECT_EQ(arma::accu(tn == 0.0), 1u);
  // A spline block has one column fewer than it has knots.
  EXPECT_EQ(R.knf(1), static_cast<int>(tn.n_elem) - 1);
  // Cell (0,0) before cell (1,0), the row order of Bn; any other order would compare the wrong
  // rows.
  const arma::vec zn = arma::join_cols(z00, rvec("z10"));
  // The knots are taken from the result itself, so this checks the basis for given knots and not
  // where the knots were placed.
  const qorsplinemakedat Sn = makesplinedat_(zn, tn, 1, 0, 1);
  expectnear(R.Bnp(1), Sn.Z, 1e-12, "never-taker spline");
  expectnear(R.A0invnp(1), Sn.Z.t() * Sn.Z / 100.0, 1e-12, "never-taker g-prior");
  EXPECT_EQ(R.b0np(0)(0), 1.0);
  EXPECT_EQ(R.b0ap(0)(0), 2.0);
  // The first 10 rows belong to cell (0,1), so cell (1,1) takes rows 10 to 99.
  expectnear(R.Baf(1, 1), R.Ba.rows(10, 99), 0, "always-taker cell (1,1)");
  EXPECT_EQ(arma::accu(R.Kaf(0) == 0.0), 1u);

  EXPECT_TRUE(R.kwf.is_empty() && R.Bw.is_empty() && R.Bzw.is_empty() && R.Bwf.is_empty() &&
              R.Bzwf.is_empty() && R.Wlsrt.is_empty() && R.Wssrt.is_empty() && R.Wlf.is_empty() &&
              R.Wsf.is_empty());

  // A record copy-assigned from the result equals it, members the result
  // leaves empty included.
  qortyperddnewdat held;
  EXPECT_TRUE(held.kcf.is_empty() && held.Bz.is_empty() && held.Nf.is_empty() &&
              held.ysrt.n_rows == 0 && held.ysrt.n_cols == 1);
  // Filled on purpose before the assignment: an assignment that skipped empty members would leave
  // these ones behind.
  held.Bw = arma::ones(3, 3);
  held = R;
  expectnear(held.A0invn, R.A0invn, 0, "copy");
  expectnear(held.Bzf(1, 1), R.Bzf(1, 1), 0, "copy of a field");
  EXPECT_EQ(held.Kcf.n_elem, 2u);
  EXPECT_TRUE(held.Bw.is_empty());
}

// Divisors of the complier g-prior follow each cell's own count.
TEST(DataBuilderPlain, CellCountsDivideTheirOwnPiece) {
  // Of the 60 points below 0 only the multiples of 3 stay untreated, which gives 20 in cell (0,0).
  // Above 0 the five points with jj %% 12 equal to 7 are untreated, which leaves 55 in cell (1,1).
  reval("jj <- 1:120; zq <- -1 + (2 * jj - 1) / 120;"
        "xq <- ifelse(jj %% 12 == 1, 1L, ifelse(jj %% 12 == 7, 0L, as.integer(zq >= 0)));"
        "xq[zq < 0 & jj %% 3 != 0 & xq == 0] <- 1L");  // thin out cell (0,0)
  const arma::vec z = rvec("zq");
  const arma::ivec x = arma::conv_to<arma::ivec>::from(rvec("xq"));
  const qortyperddnewdat R = maketyperdddat_(arma::sin(z), x, z, 0.0, 1, kMz, kMztau, kK, kP,
                                             arma::vec{0, 0, 0, 0}, arma::vec{0, 0, 0},
                                             arma::vec{0, 0, 0});
  const int n00 = R.Nf(0, 0), n11 = R.Nf(1, 1);
  // With equal counts, as in the realistic sample, a swapped or shared divisor would go unnoticed.
  ASSERT_NE(n00, n11);
  expectnear(R.A0invcp(0), R.Bzp(0).t() * R.Bzp(0) / n00, 1e-12, "left divisor");
  expectnear(R.A0invcp(1), R.Bzp(1).t() * R.Bzp(1) / n11, 1e-12, "right divisor");
}

// Without the spline in z, the never-takers and always-takers get an
// intercept with the undivided precision; the knot counts are not read.
TEST(DataBuilderPlain, InterceptOnly) {
  const Sample s = makesample();
  const arma::vec mun{1.0};
  const qortyperddnewdat R = maketyperdddat_(s.y, s.x, s.z, 0.0, 0, kMz, kMztau, arma::imat(),
                                             kP, arma::vec{0, 0, 0, 0}, mun, arma::vec{5.0});
  // A column of 100 ones has the cross-product 100. Left undivided it gives precision 100,
  // covariance 0.01 and factor 10.
  expectnear(R.Bn, arma::ones(100), 0, "Bn");
  EXPECT_EQ(R.A0invn(0, 0), 100.0);
  EXPECT_NEAR(R.A0n(0, 0), 0.01, 1e-15);
  EXPECT_NEAR(R.Fnp(0)(0, 0), 10.0, 1e-12);
  EXPECT_TRUE(arma::all(R.knf == arma::ivec{1}));
  EXPECT_TRUE(R.Knf.is_empty());
  expectnear(R.beta0rn, mun, 0, "mun");
  expectnear(R.beta0ra, arma::vec{5.0}, 0, "mua");
  checknever(R);
  checkalways(R);
  // The prior mean is taken whole, whatever its length.
  const arma::vec longer{1.0, 2.0, 3.0};
  const qortyperddnewdat L = maketyperdddat_(s.y, s.x, s.z, 0.0, 0, kMz, kMztau, arma::imat(),
                                             kP, arma::vec{0, 0, 0, 0}, longer, longer);
  expectnear(L.beta0rn, longer, 0, "whole mun");
}

TEST(DataBuilderPlain, Failures) {
  const Sample s = makesample();
  const arma::vec mu{0, 0, 0, 0}, mt{0, 0, 0};
  // Everything but the treatment, the complier means and the knot counts is held fixed, so an
  // error can only come from the argument a case changes.
  auto build = [&](const arma::ivec& x, const arma::vec& m, const arma::imat& K) {
    return maketyperdddat_(s.y, x, s.z, 0.0, 1, kMz, kMztau, K, kP, m, mt, mt);
  };
  // Empty cells: (0,0), (1,0), (0,1) and (1,1) in turn.
  arma::ivec x = s.x;
  // Turning all untreated units below 0 into treated ones empties cell (0,0) and enlarges (0,1).
  // The next cases do the same for the other cells, each from a new copy of s.x.
  x.elem(arma::find(s.z < 0 && x == 0)).fill(1);
  EXPECT_THROW_MSG(build(x, mu, kK), "max(): object has no elements");
  x = s.x;
  x.elem(arma::find(s.z >= 0 && x == 0)).fill(1);
  EXPECT_THROW_MSG(build(x, mu, kK), "max(): object has no elements");
  x = s.x;
  x.elem(arma::find(s.z < 0 && x == 1)).fill(0);
  EXPECT_THROW_MSG(build(x, mu, kK), "min(): object has no elements");
  x = s.x;
  x.elem(arma::find(s.z >= 0 && x == 1)).fill(0);
  EXPECT_THROW_MSG(build(x, mu, kK), "min(): object has no elements");
  // A single never-taker above the threshold would get an all-zero spline row.
  x = s.x;
  // above0 lists the never-takers at or above the threshold. All but the first are switched to
  // treated, so exactly one remains there.
  const arma::uvec above0 = arma::find(s.z >= 0 && x == 0);
  x.elem(above0.rows(1, above0.n_elem - 1)).fill(1);
  EXPECT_THROW_MSG(build(x, mu, kK), "no knot above tau");
  // Prior means and knot counts too short.
  EXPECT_THROW_MSG(build(s.x, arma::vec{0, 0, 0}, kK),
                   "Col::rows(): indices out of bounds or incorrectly used");
  // With one column of knot counts the left side can be built, but there is none to read for the
  // second column.
  EXPECT_THROW_MSG(build(s.x, mu, arma::imat(2, 1, arma::fill::value(5))),
                   "Mat::col(): index out of bounds");
  EXPECT_THROW_MSG(maketyperdddat_(s.y, s.x, s.z, 0.0, 1, arma::ivec{4}, kMztau, kK, kP, mu, mt, mt),
                   "Mat::operator(): index out of bounds");
  // The spline in z needs two means after the intercept, so two entries in all are one too few.
  EXPECT_THROW_MSG(maketyperdddat_(s.y, s.x, s.z, 0.0, 1, kMz, kMztau, kK, kP, mu, mt,
                                   arma::vec{0, 0}),
                   "Col::rows(): indices out of bounds or incorrectly used");
}

// ---------------------------------------------------------------------------
// Data builder with a linear covariate matrix

namespace {

// The complier pieces of the estimator's settings on the realistic cells.
void pieces(const arma::vec& mu, qormakebasisdatOU_& PL, qormakebasisdatOU_& PR) {
  // Expects z00 and z11 to exist in R. Of mu only the four spline means are used, so it may carry
  // covariate means after them.
  const arma::vec z00 = rvec("z00"), z11 = rvec("z11");
  PL = makebasisdatleftOU_(z00, arma::join_cols(z00, arma::vec{0.0}), 0.0, 0.8, 4, 3, 1, 1, 0,
                           mu.rows(0, 1));
  PR = makebasisdatrightOU_(z11, arma::join_cols(arma::vec{0.0}, z11), 0.0, 0.2, 4, 3, 1, 1, 0,
                            mu.rows(2, 3));
}

// The pieces keep their own O-U priors.
void checkoupieces(const qortyperddnewdat& R, const qormakebasisdatOU_& PL,
                   const qormakebasisdatOU_& PR) {
  // The tolerance is 0 because these builders should take the pieces over as they are, without
  // computing the priors anew.
  expectnear(R.A0cp(0), PL.A0, 0, "left covariance");
  expectnear(R.A0invcp(0), PL.A0inv, 0, "left precision");
  expectnear(R.A0cp(1), PR.A0, 0, "right covariance");
  expectnear(R.A0invcp(1), PR.A0inv, 0, "right precision");
  expectnear(R.Fcp(0), PL.R, 0, "left factor");
  expectnear(R.Fcp(1), PR.R, 0, "right factor");
}

// Covariate rows of the complier cells, (0,0) then (1,1).
arma::mat compliercovrows(const Sample& s, const arma::mat& W) {
  // find returns ascending indices, so units keep their original order within a cell, as in the
  // sorter. Only then do the rows line up with Bw.
  const arma::uvec c00 = arma::find(s.z < 0 && s.x <= 0), c11 = arma::find(s.z >= 0 && s.x > 0);
  return arma::join_cols(W.rows(c00), W.rows(c11));
}

// Selection takes two steps. zc has positions within the type, so find on it gives places in
// cells, and cells.elem turns them back into unit numbers. With cells = (2, 5, 9) and only the
// middle z below 0, a holds 5 and b holds 2 and 9.
arma::mat typecovrows(const Sample& s, const arma::mat& W, bool never) {
  const arma::uvec treated = arma::find(s.x > 0), untreated = arma::find(s.x <= 0);
  const arma::uvec& cells = never ? untreated : treated;
  const arma::vec zc = s.z.elem(cells);
  const arma::uvec a = cells.elem(arma::find(zc < 0)), b = cells.elem(arma::find(zc >= 0));
  return arma::join_cols(W.rows(a), W.rows(b));
}

}  // namespace

TEST(DataBuilderLinear, OneAndSeveralCovariates) {
  const Sample s = makesample();
  for (const arma::uword q : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << q << " covariate column(s)");
    const arma::mat W = s.W.cols(0, q - 1);
    // All means differ, so one read from the wrong position can't match by chance. There are four
    // for the pieces and one per covariate.
    const arma::vec mu = arma::regspace(1, 4 + q) / 10.0;
    // Intercept, q covariates and two spline means make q + 3. The sign separates the two types.
    const arma::vec mun = arma::regspace(1, q + 3) / 5.0, mua = -mun;
    const qortyperddnewdat R =
        maketyperdddat0_(s.y, s.x, s.z, 0.0, W, 1, kMz, kMztau, kK, kP, mu, mun, mua);
    qormakebasisdatOU_ PL, PR;
    pieces(mu, PL, PR);
    checkframe(R, s, PL, PR);
    checkoupieces(R, PL, PR);

    // Third complier block: all columns of W on the complier rows, the plain
    // cross-product as its covariance.
    const arma::mat Wc = compliercovrows(s, W);
    // The covariates form a single block whatever q is, so the block count stays at three.
    ASSERT_EQ(R.kcf.n_elem, 3u);
    EXPECT_EQ(R.kcf(2), static_cast<int>(q));
    EXPECT_TRUE(arma::all(R.kwf == arma::ivec{static_cast<int>(q)}));
    // The linear block has no knots, so Kcf is one shorter than kcf.
    EXPECT_EQ(R.Kcf.n_elem, 2u);
    expectnear(R.Bw, Wc, 0, "Bw");
    expectnear(R.A0cp(2), Wc.t() * Wc, 1e-9, "covariate covariance");
    expectnear(R.Fcp(2).t() * R.Fcp(2), R.A0invcp(2), 1e-10, "covariate factor");
    expectnear(R.b0cp(2), mu.rows(4, 3 + q), 0, "covariate mean");
    // A complier row is laid out as left spline, right spline, covariates. In the left cell the
    // PR.k columns in the middle are zero.
    expectnear(R.Bzwf(0, 0), arma::join_rows(PL.Zdat, arma::zeros(90, PR.k), Wc.rows(0, 89)), 0,
               "Bzwf(0,0)");
    expectnear(R.Bzwf(1, 1), arma::join_rows(arma::zeros(90, PL.k), PR.Zdat, Wc.rows(90, 179)), 0,
               "Bzwf(1,1)");
    expectnear(R.Bwf(1, 1), Wc.rows(90, 179), 0, "Bwf(1,1)");

    // Never-takers and always-takers: [1, W] as one block, then the spline in z, O-U prior.
    checknever(R);
    checkalways(R);
    ASSERT_EQ(R.knf.n_elem, 2u);
    // The intercept shares a block with the q covariates, which makes q + 1 columns under one
    // smoothness scale.
    EXPECT_EQ(R.knf(0), static_cast<int>(q + 1));
    EXPECT_EQ(R.Knf.n_elem, 1u);
    const arma::mat Xn = arma::join_rows(arma::ones(100), typecovrows(s, W, true));
    expectnear(R.Bnp(0), Xn, 0, "never-taker linear block");
    expectnear(R.A0invnp(0), Xn.t() * Xn / 100.0, 1e-10, "divided by the type's count");
    expectnear(R.b0np(0), mun.rows(0, q), 0, "never-taker linear mean");
    // Column 0 is the intercept, so the covariates start at column 1.
    expectnear(R.Bap(0).cols(1, q), typecovrows(s, W, false), 0, "always-taker covariates");
    expectnear(R.Wlsrt, sorttyperdall0_(s.y, s.x, s.z, 0.0, W).Wlsrt, 0, "Wlsrt");
    EXPECT_TRUE(R.Wssrt.is_empty() && R.Wsf.is_empty() && R.indd.is_empty());
  }
}

TEST(DataBuilderLinear, InterceptAndCovariatesOnly) {
  const Sample s = makesample();
  const arma::mat W = s.W;
  // The third argument from W on is 0, which switches the spline in z off; an empty knot matrix is
  // then accepted because it isn't read.
  const qortyperddnewdat R = maketyperdddat0_(s.y, s.x, s.z, 0.0, W, 0, kMz, kMztau, arma::imat(),
                                              kP, arma::vec{0, 0, 0, 0, 0, 0}, arma::vec{1, 2, 3},
                                              arma::vec{4, 5, 6});
  const arma::mat Xn = arma::join_rows(arma::ones(100), typecovrows(s, W, true));
  expectnear(R.Bn, Xn, 0, "Bn");
  // Without the spline in z the single block keeps the full cross-product. With the spline it is
  // divided by the type's count of 100.
  expectnear(R.A0invn, Xn.t() * Xn, 1e-9, "undivided");
  EXPECT_TRUE(arma::all(R.knf == arma::ivec{3}));
  EXPECT_TRUE(R.Knf.is_empty());
  checknever(R);
  checkalways(R);
}

// The complier prior mean must hold 4 + q entries: four spline means and one
// per covariate column.
TEST(DataBuilderLinear, PriorMeanLengthMustMatchTheDesign) {
  const Sample s = makesample();
  const arma::vec mt{0, 0, 0, 0, 0, 0};
  // The type means mt are longer than needed, so that only the complier means can cause the error.
  auto build = [&](const arma::mat& W, const arma::vec& mu) {
    return maketyperdddat0_(s.y, s.x, s.z, 0.0, W, 1, kMz, kMztau, kK, kP, mu, mt, mt);
  };
  EXPECT_THROW_MSG(build(s.W, arma::zeros(7)), "the complier prior mean has 7 entries");
  EXPECT_THROW_MSG(build(s.W, arma::zeros(5)), "needs 4 + 2");
  EXPECT_THROW_MSG(build(s.W.col(0), arma::zeros(6)), "the complier prior mean has 6 entries");
  // With just the four spline means, taking the covariate range fails before the message about the
  // length is reached.
  EXPECT_THROW_MSG(build(s.W, arma::zeros(4)),
                   "Col::rows(): indices out of bounds or incorrectly used");
  // The right length goes through, and the block sizes then add up to the columns of the design.
  EXPECT_EQ(arma::accu(build(s.W, arma::zeros(6)).kcf), build(s.W, arma::zeros(6)).Bzw.n_cols);
  // A covariate that is zero on every complier row; no covariate column.
  EXPECT_THROW_MSG(build(arma::join_rows(s.W, arma::zeros(200)), arma::zeros(7)), "inv(): matrix");
  EXPECT_THROW_MSG(build(arma::mat(200, 0), arma::zeros(5)),
                   "Mat::submat(): indices out of bounds or incorrectly used");
  // Never-taker means too short for the linear block and the spline in z.
  EXPECT_THROW_MSG(maketyperdddat0_(s.y, s.x, s.z, 0.0, s.W, 1, kMz, kMztau, kK, kP, arma::zeros(6),
                                    arma::zeros(4), mt),
                   "Col::rows(): indices out of bounds or incorrectly used");
}

// ---------------------------------------------------------------------------
// Data builder with a spline covariate matrix

TEST(DataBuilderSpline, OneAndSeveralCovariates) {
  const Sample s = makesample();
  struct Case {
    arma::uword c;
    arma::imat KW;  // one row per covariate: compliers, never-takers, always-takers
  };
  // A knot count of 4 or less makes the covariate a plain linear column, a larger one makes it a
  // spline. The second case mixes both within a type: for the compliers covariate 0 is linear and
  // covariate 1 a spline.
  const Case cases[] = {{1, arma::imat{{5, 5, 5}}}, {2, arma::imat{{4, 5, 6}, {6, 4, 5}}}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.c << " covariate column(s)");
    const arma::mat W = s.W.cols(0, cs.c - 1);
    // Means: 4 spline means, then 1 per linear and 2 per spline covariate.
    const arma::vec mu = arma::regspace(1, 4 + 2 * cs.c) / 10.0;
    // Sized for the case that all covariates are splines: one intercept, two means for z and two
    // per covariate. A linear covariate uses up fewer.
    const arma::vec mun = arma::regspace(1, 3 + 2 * cs.c) / 5.0, mua = -mun;
    const qortyperddnewdat R =
        maketyperdddat_(s.y, s.x, s.z, 0.0, W, 1, kMz, kMztau, kK, cs.KW, kP, mu, mun, mua);
    qormakebasisdatOU_ PL, PR;
    pieces(mu, PL, PR);
    checkframe(R, s, PL, PR);
    checkoupieces(R, PL, PR);

    // One complier block per covariate, after the two pieces.
    const arma::mat Wc = compliercovrows(s, W);
    ASSERT_EQ(R.kcf.n_elem, cs.c + 2);
    // Here each covariate has its own entry in Kcf, left empty if it is linear, so blocks and
    // knots share the index j + 2.
    ASSERT_EQ(R.Kcf.n_elem, cs.c + 2);
    ASSERT_EQ(R.kwf.n_elem, cs.c);
    EXPECT_TRUE(arma::all(R.kwf == R.kcf.rows(2, cs.c + 1)));
    EXPECT_EQ(R.Bw.n_cols, arma::accu(R.kwf));
    // p follows the next unread mean. In the second case the linear covariate takes mu(4) and the
    // spline takes mu(5) and mu(6).
    arma::uword p = 4;
    for (arma::uword j = 0; j < cs.c; ++j) {
      SCOPED_TRACE(testing::Message() << "covariate " << j);
      const arma::vec w = Wc.col(j);
      if (cs.KW(j, 0) <= 4) {
        EXPECT_EQ(R.kcf(j + 2), 1);
        EXPECT_TRUE(R.Kcf(j + 2).is_empty());
        expectnear(R.Bzp(j + 2), w, 0, "linear covariate");
        // A single column has the precision w'w, a plain number, here without a divisor.
        EXPECT_NEAR(R.A0invcp(j + 2)(0, 0), arma::dot(w, w), 1e-9);
        EXPECT_EQ(R.b0cp(j + 2)(0), mu(p));
        p += 1;
      } else {
        const arma::vec& t = R.Kcf(j + 2);
        // The outer knots sit on the smallest and largest complier value, so no data point lies
        // outside the basis.
        EXPECT_EQ(t(0), w.min());
        EXPECT_EQ(t(t.n_elem - 1), w.max());
        EXPECT_EQ(R.kcf(j + 2), static_cast<int>(t.n_elem) - 1);
        const qorsplinemakedat S = makesplinedat_(w, t, 1, 0, 1);
        expectnear(R.Bzp(j + 2), S.Z, 1e-12, "covariate spline");
        // A spline block has more coefficients than means given; its first two entries carry the
        // given means.
        EXPECT_NEAR(R.b0cp(j + 2)(0), mu(p), 1e-12);
        EXPECT_NEAR(R.b0cp(j + 2)(1), mu(p + 1), 1e-12);
        p += 2;
      }
    }
    EXPECT_EQ(R.beta0rc.n_elem, R.Bzw.n_cols);

    // Never-takers and always-takers: intercept, spline in z, one block per covariate.
    checknever(R);
    checkalways(R);
    ASSERT_EQ(R.knf.n_elem, cs.c + 2);
    // The intercept has no knots, so Knf is one shorter than knf: covariate j is block j + 2 but
    // knot entry j + 1.
    ASSERT_EQ(R.Knf.n_elem, cs.c + 1);
    EXPECT_EQ(R.knf(0), 1);
    EXPECT_EQ(arma::accu(R.Knf(0) == 0.0), 1u);
    for (arma::uword j = 0; j < cs.c; ++j) {
      // A size of 1 marks a linear covariate. Columns 1 and 2 of KW are read for never-takers and
      // always-takers, so one covariate can be linear in one type and a spline in another.
      EXPECT_EQ(R.knf(j + 2) == 1, cs.KW(j, 1) <= 4);
      EXPECT_EQ(R.kaf(j + 2) == 1, cs.KW(j, 2) <= 4);
      EXPECT_EQ(R.Knf(j + 1).is_empty(), cs.KW(j, 1) <= 4);
    }
    EXPECT_TRUE(R.Wlsrt.is_empty() && R.Wlf.is_empty() && R.indd.is_empty());
    expectnear(R.Wssrt, sorttyperdall_(s.y, s.x, s.z, 0.0, W).Wssrt, 0, "Wssrt");
  }
}

TEST(DataBuilderSpline, WithoutSplineInZ) {
  const Sample s = makesample();
  const arma::imat KW{{5, 6, 3}, {3, 5, 6}};
  // The compliers need 4 means for the pieces, 2 for the spline of the first covariate and 1 for
  // the linear second one.
  const arma::vec mu = arma::zeros(4 + 3);
  // Never-takers: intercept and two splines; always-takers: intercept, a
  // linear column and a spline.
  const qortyperddnewdat R = maketyperdddat_(s.y, s.x, s.z, 0.0, s.W, 0, kMz, kMztau, arma::imat(),
                                             KW, kP, mu, arma::zeros(5), arma::zeros(4));
  ASSERT_EQ(R.knf.n_elem, 3u);
  // Without the spline in z, the knot entries start with the first covariate, so covariate j is
  // block j + 1 and knot entry j.
  EXPECT_EQ(R.Knf.n_elem, 2u);
  EXPECT_EQ(R.knf(0), 1);
  EXPECT_EQ(R.knf(2), static_cast<int>(R.Knf(1).n_elem) - 1);
  EXPECT_EQ(R.kaf(1), 1);
  EXPECT_TRUE(R.Kaf(0).is_empty());
  expectnear(R.Bnp(0), arma::ones(100), 0, "intercept block");
  expectnear(R.A0invnp(0), arma::mat{100.0}, 1e-12, "undivided intercept precision");
  checknever(R);
  checkalways(R);
}

TEST(DataBuilderSpline, Failures) {
  const Sample s = makesample();
  const arma::imat KW{{5, 5, 5}, {5, 5, 5}};
  // One intercept, two means for z and two for each of two splines: seven, so the type means are
  // long enough in all cases here.
  const arma::vec mt = arma::zeros(7);
  auto build = [&](const arma::mat& W, const arma::imat& KWx, const arma::vec& mu) {
    return maketyperdddat_(s.y, s.x, s.z, 0.0, W, 1, kMz, kMztau, kK, KWx, kP, mu, mt, mt);
  };
  EXPECT_THROW_MSG(build(s.W, KW, arma::zeros(4)),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(build(s.W, arma::imat(2, 0), arma::zeros(8)), "Mat::col(): index out of bounds");
  // One column serves the compliers; the error comes when the column for the never-takers is
  // wanted.
  EXPECT_THROW_MSG(build(s.W, KW.cols(0, 0), arma::zeros(8)), "Mat::col(): index out of bounds");
  EXPECT_THROW_MSG(build(arma::mat(200, 0), KW, arma::zeros(8)),
                   "Mat::rows(): indices out of bounds or incorrectly used");
  // Two covariates with a single row of knot counts: the second covariate finds no row.
  EXPECT_THROW_MSG(build(s.W, KW.rows(0, 0), arma::zeros(8)), "Mat::operator(): index out of bounds");
}

// ---------------------------------------------------------------------------
// Data builder with linear and spline covariate matrices

TEST(DataBuilderBoth, OneAndSeveralCovariates) {
  const Sample s = makesample();
  // ii and zz are still defined in R from makesample, so the linear covariates belong to the same
  // units.
  reval("w3 <- cos(2 * ii) * zz; w4 <- sin(13 * ii)");
  const arma::mat Wl = arma::join_rows(rvec("w3"), rvec("w4"));
  struct Case {
    arma::uword h, q;
    arma::imat KW;
  };
  const Case cases[] = {{1, 1, arma::imat{{5, 5, 5}}}, {2, 2, arma::imat{{3, 5, 6}, {6, 4, 5}}}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.h << " linear, " << cs.q << " spline column(s)");
    const arma::mat W1 = Wl.cols(0, cs.h - 1), W2 = s.W.cols(0, cs.q - 1);
    // The order is four spline means, one per linear column, then up to two per spline column.
    const arma::vec mu = arma::regspace(1, 4 + cs.h + 2 * cs.q) / 10.0;
    const arma::vec mun = arma::regspace(1, 3 + cs.h + 2 * cs.q) / 5.0, mua = -mun;
    const qortyperddnewdat R = maketyperdddat_(s.y, s.x, s.z, 0.0, W1, W2, 1, kMz, kMztau, kK,
                                               cs.KW, kP, mu, mun, mua);
    qormakebasisdatOU_ PL, PR;
    pieces(mu, PL, PR);
    checkframe(R, s, PL, PR);

    // The pieces under the unit-information g-prior with its factors, their O-U means kept.
    expectnear(R.A0invcp(0), PL.Zdat.t() * PL.Zdat / 90.0, 1e-12, "QL");
    expectnear(R.A0invcp(1), PR.Zdat.t() * PR.Zdat / 90.0, 1e-12, "QR");
    expectnear(R.Fcp(1), arma::chol(R.A0invcp(1)), 1e-12, "right factor of QR");

    // Block 2: all of W1 with the undivided cross-product; then W2 column by column.
    ASSERT_EQ(R.kcf.n_elem, cs.q + 3);
    // The linear block has no knot entry, so the covariate at block j + 3 has its knots at j + 2.
    ASSERT_EQ(R.Kcf.n_elem, cs.q + 2);
    ASSERT_EQ(R.kwf.n_elem, cs.q + 1);
    EXPECT_EQ(R.kcf(2), static_cast<int>(cs.h));
    const arma::mat Wlc = compliercovrows(s, W1), Wsc = compliercovrows(s, W2);
    expectnear(R.Bzp(2), Wlc, 0, "linear block");
    expectnear(R.A0invcp(2), Wlc.t() * Wlc, 1e-9, "linear block precision, undivided");
    expectnear(R.b0cp(2), mu.rows(4, 3 + cs.h), 0, "linear block mean");
    for (arma::uword j = 0; j < cs.q; ++j) {
      const arma::vec w = Wsc.col(j);
      const bool linear = cs.KW(j, 0) <= 4;
      EXPECT_EQ(R.Kcf(j + 2).is_empty(), linear);
      if (linear) {
        EXPECT_EQ(R.kcf(j + 3), 1);
        // Single columns are divided by the 180 compliers in this builder, while the joint linear
        // block above keeps its full cross-product.
        EXPECT_NEAR(R.A0invcp(j + 3)(0, 0), arma::dot(w, w) / 180.0, 1e-10);
      } else {
        const qorsplinemakedat S = makesplinedat_(w, R.Kcf(j + 2), 1, 0, 1);
        expectnear(R.Bzp(j + 3), S.Z, 1e-12, "covariate spline");
        // The whole complier sample fills this block, so the divisor is 180 and not the 90 of one
        // cell.
        expectnear(R.A0invcp(j + 3), S.Z.t() * S.Z / 180.0, 1e-12, "g-prior of the spline");
      }
    }
    EXPECT_EQ(R.beta0rc.n_elem, R.Bzw.n_cols);

    // Never-takers and always-takers: [1, W1] as one block, the spline in z, then W2.
    checknever(R);
    checkalways(R);
    ASSERT_EQ(R.knf.n_elem, cs.q + 2);
    // The joint block of intercept and linear covariates has no knots, so the entries are the
    // spline in z and then one per column of W2.
    ASSERT_EQ(R.Kaf.n_elem, cs.q + 1);
    EXPECT_EQ(R.knf(0), static_cast<int>(cs.h + 1));
    // typecovrows gives the rows in the order of the type's two cells, so a column of ones in
    // front completes the expected block.
    const arma::mat Xa = arma::join_rows(arma::ones(100), typecovrows(s, W1, false));
    expectnear(R.Bap(0), Xa, 0, "always-taker linear block");
    expectnear(R.A0invap(0), Xa.t() * Xa / 100.0, 1e-10, "always-taker linear precision");
    expectnear(R.A0invap(1), R.Bap(1).t() * R.Bap(1) / 100.0, 1e-12, "g-prior of z");
    EXPECT_TRUE(R.indd.is_empty());
    // Each matrix is compared with the sorter run on it alone, which shows that the linear and
    // spline parts were not exchanged.
    expectnear(R.Wlsrt, sorttyperdall0_(s.y, s.x, s.z, 0.0, W1).Wlsrt, 0, "Wlsrt");
    expectnear(R.Wssrt, sorttyperdall_(s.y, s.x, s.z, 0.0, W2).Wssrt, 0, "Wssrt");
  }
}

TEST(DataBuilderBoth, WithoutSplineInZAndFailures) {
  const Sample s = makesample();
  const arma::mat W1 = s.W.col(1), W2 = s.W.col(0);
  const arma::imat KW{{5, 5, 5}};
  // Compliers need 4 + 1 + 2 = 7 means. A type with the spline in z needs 2 + 2 + 2 = 6, which is
  // also enough without it.
  const arma::vec mu = arma::zeros(7), mt = arma::zeros(6);
  const qortyperddnewdat R = maketyperdddat_(s.y, s.x, s.z, 0.0, W1, W2, 0, kMz, kMztau,
                                             arma::imat(), KW, kP, mu, mt, mt);
  // Two columns for the intercept and the one linear covariate, then the spline of W2 as block 1,
  // since there is no spline in z.
  EXPECT_EQ(R.Bn.n_cols, 2u + R.knf(1));
  EXPECT_EQ(R.knf.n_elem, 2u);
  checknever(R);
  checkalways(R);

  auto build = [&](const arma::imat& KWx, const arma::vec& m) {
    return maketyperdddat_(s.y, s.x, s.z, 0.0, W1, W2, 1, kMz, kMztau, kK, KWx, kP, m, mt, mt);
  };
  EXPECT_THROW_MSG(build(KW, arma::zeros(4)), "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(build(KW.cols(0, 0), mu), "Mat::col(): index out of bounds");
  // Two columns of knot counts serve compliers and never-takers, so this call gets further than
  // the previous one and stops at the always-takers.
  EXPECT_THROW_MSG(build(KW.cols(0, 1), mu), "Mat::col(): index out of bounds");
  EXPECT_THROW_MSG(maketyperdddat_(s.y, s.x, s.z, 0.0, arma::mat(200, 0), W2, 1, kMz, kMztau, kK, KW,
                                   kP, mu, mt, mt),
                   "Col::rows(): indices out of bounds or incorrectly used");
}
