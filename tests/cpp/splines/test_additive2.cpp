#include "rtest.h"

#include "splines/additive2.h"
#include "splines/knots.h"
#include "splines/splinebasis.h"
#include "designchecks.h"

using kvtest::reval;
using kvtest::rmat;
using kvtest::rvec;
using kvcheck::checkblocks;
using kvcheck::checksplineprior;
using kvcheck::expectnear;

namespace {

// 120 units: a linear block (1, w) and three covariates: a0 on [0, 1] with a
// regular grid, a1 and a2 irregular.
struct Sample {
  arma::mat X0, Xs;
};

Sample sample() {
  reval("set.seed(41); nn <- 120; a0 <- (0:(nn - 1)) / (nn - 1); a1 <- rnorm(nn);"
        "a2 <- runif(nn, -2, 3); w <- rexp(nn); X0 <- cbind(1, w); Xs <- cbind(a0, a1, a2)");
  return {rmat("X0"), rmat("Xs")};
}

// A linear function with knot values summing to zero, so that the reduced
// basis (first knot dropped) reproduces it from the values at the other knots.
void expectlinearreproduced(const arma::mat& B, const arma::vec& x, const arma::vec& t) {
  const arma::vec f = t - arma::mean(t);
  expectnear(B * f.tail(t.n_elem - 1), x - arma::mean(t), 1e-10, "reduced basis, linear f");
}

}  // namespace

// Full spline bases: one column per knot, rows summing to one, the knots
// themselves mapped onto the data (linear functions are reproduced).
TEST(DesignOnly, FullBasesOnQuantileAndGridKnots) {
  const Sample s = sample();
  const arma::mat D = makebasisdat_(s.X0, s.Xs, arma::ivec{3, 5, 6}, arma::ivec{9, 1, 0});
  const arma::vec tq = rvec("quantile(a1, 0:4 / 4)");
  const arma::vec tg = seqa1mixed0_(s.Xs.col(2), s.Xs.col(2).min(), s.Xs.col(2).max(), 6, 1);
  ASSERT_EQ(D.n_cols, 2 + 1 + tq.n_elem + tg.n_elem);
  expectnear(D.head_cols(3), arma::join_rows(s.X0, s.Xs.col(0)), 0, "X0 and the linear column");
  const arma::mat Bq = D.cols(3, 7), Bg = D.tail_cols(tg.n_elem);
  expectnear(arma::sum(Bq, 1), arma::ones(120), 1e-12, "rows sum to one");
  expectnear(Bq * tq, s.Xs.col(1), 1e-10, "quantile-knot basis times knots");
  expectnear(Bg * tg, s.Xs.col(2), 1e-10, "grid-knot basis times knots");
  expectnear(Bq, makesplinedat_(s.Xs.col(1), tq, 0, 0, 0).Z, 0, "quantile block");

  // No columns of Xs: X0 alone; X0 of 0 x 0: the column blocks alone.
  expectnear(makebasisdat_(s.X0, arma::mat(120, 0), arma::ivec(), arma::ivec()), s.X0, 0, "X0 only");
  expectnear(makebasisdat_(arma::mat(), s.Xs, arma::ivec{3, 5, 6}, arma::ivec{9, 1, 0}),
             D.tail_cols(D.n_cols - 2), 0, "blocks only");
}

TEST(DesignOnly, EquallySpacedKnotsWithTheFirstDropped) {
  const Sample s = sample();
  const arma::mat D = makebasisdatorig_(s.X0, s.Xs, arma::ivec{5, 5, 4}, arma::ivec{0, 1, 1});
  ASSERT_EQ(D.n_cols, 2u + 4 + 4 + 1);
  const arma::vec tg{0.0, 0.25, 0.5, 0.75, 1.0};  // a0 runs from 0 to 1
  const arma::mat Bg = D.cols(2, 5), Bq = D.cols(6, 9);
  expectlinearreproduced(Bg, s.Xs.col(0), tg);
  expectlinearreproduced(Bq, s.Xs.col(1), rvec("quantile(a1, 0:4 / 4)"));
  expectnear(D.tail_cols(1), s.Xs.col(2), 0, "linear column");

  // With the same quantile knots the full basis has one column more.
  EXPECT_EQ(makebasisdat_(arma::mat(), s.Xs.col(1), arma::ivec{5}, arma::ivec{1}).n_cols, 5u);
  EXPECT_EQ(makebasisdatorig_(arma::mat(), s.Xs.col(1), arma::ivec{5}, arma::ivec{1}).n_cols, 4u);

  // A constant column would put all grid knots on one value.
  EXPECT_THROW_MSG(makebasisdatorig_(arma::mat(), arma::ones(10, 1), arma::ivec{5}, arma::ivec{0}),
                   "strictly increasing");
}

TEST(DesignOnly, Failures) {
  const Sample s = sample();
  EXPECT_THROW_MSG(makebasisdat_(s.X0, s.Xs, arma::ivec{3, 5}, arma::ivec{0, 0, 0}),
                   "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(makebasisdatorig_(s.X0, s.Xs, arma::ivec{3, 3, 5}, arma::ivec{0, 0}),
                   "Mat::operator(): index out of bounds");
  // useq is read for spline columns only.
  EXPECT_NO_THROW(makebasisdat_(s.X0, s.Xs, arma::ivec{3, 3, 3}, arma::ivec()));
  EXPECT_THROW_MSG(makebasisdat_(s.X0.head_rows(100), s.Xs, arma::ivec{3, 3, 3}, arma::ivec()),
                   "join_rows() / join_horiz(): number of rows must be the same");
}

// O-U design with the caller's knots for spline columns with useq != 1.
TEST(GivenKnotsDesign, BlocksPriorsAndTheFlatterLinearBlock) {
  const Sample s = sample();
  const arma::vec ta{0.0, 0.2, 0.45, 0.7, 0.85, 1.0};
  arma::field<arma::vec> knots(3, 1);
  knots(0) = ta;  // cells 1 and 2 stay empty: a1 uses quantile knots, a2 is linear
  const arma::vec mu{0.3, -0.2, 1.5, 2.5, -1.0, 0.5, 4.0, 99.0};
  const qorreg D = makebasisdatgivenknotsOU_(s.X0, s.Xs, arma::ivec{6, 5, 2}, arma::ivec{0, 1, 1},
                                             knots, mu);
  ASSERT_EQ(D.kf.n_elem, 4u);
  EXPECT_EQ(D.kf(0), 2);
  EXPECT_EQ(D.kf(1), 5);
  EXPECT_EQ(D.kf(2), 4);
  EXPECT_EQ(D.kf(3), 1);
  EXPECT_EQ(D.Kf.n_elem, 0u);
  checkblocks(D, D.Bx);

  expectnear(D.A0invp(0), rmat("crossprod(X0) / (10 * nrow(X0))"), 1e-12, "X0 precision");
  expectnear(D.b0p(0), mu.head(2), 0, "X0 mean");
  const qorsplinemakedat Sa = makesplinedat_(s.Xs.col(0), ta, 1, 0, 1);
  expectnear(D.Bp(1), Sa.Z, 0, "given-knot basis");
  checksplineprior(Sa.Z, Sa.J, D.b0p(1), D.A0p(1), D.A0invp(1), 120, 1.5, 2.5, false);
  const qorsplinemakedat Sq = makesplinedat_(s.Xs.col(1), rvec("quantile(a1, 0:4 / 4)"), 1, 0, 1);
  expectnear(D.Bp(2), Sq.Z, 1e-14, "quantile-knot basis");
  checksplineprior(Sq.Z, Sq.J, D.b0p(2), D.A0p(2), D.A0invp(2), 120, -1.0, 0.5, false);
  expectnear(D.A0invp(3), rmat("crossprod(a2)"), 1e-9, "linear column precision x'x");
  EXPECT_EQ(D.b0p(3)(0), 4.0);
}

TEST(GivenKnotsDesign, Failures) {
  const Sample s = sample();
  arma::field<arma::vec> knots(1, 1);
  knots(0) = arma::vec{0.0, 0.3, 0.6, 0.8, 1.0};
  const arma::vec mu(10, arma::fill::ones);
  // Column 1 is a spline with given knots, but the field has no cell 1.
  EXPECT_THROW_MSG(makebasisdatgivenknotsOU_(s.X0, s.Xs, arma::ivec{5, 5, 2}, arma::ivec{0, 0, 0},
                                             knots, mu),
                   "field::operator(): index out of bounds");
  EXPECT_THROW_MSG(makebasisdatgivenknotsOU_(s.X0, s.Xs, arma::ivec{5, 2, 2}, arma::ivec{0, 0, 0},
                                             knots, mu.head(3)),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(makebasisdatgivenknotsOU_(arma::mat(120, 0), s.Xs, arma::ivec{2, 2, 2},
                                             arma::ivec{0, 0, 0}, knots, mu),
                   "Col::rows(): indices out of bounds or incorrectly used");
  // A zero column of X0: the linear block's precision X0'X0 / (10 n) has a
  // zero row and column, singular in floating point and not only in exact
  // arithmetic, so its inverse fails whatever the LAPACK.
  EXPECT_THROW_MSG(makebasisdatgivenknotsOU_(arma::join_rows(s.X0, arma::zeros(120)), s.Xs,
                                             arma::ivec{2, 2, 2}, arma::ivec{0, 0, 0}, knots, mu),
                   "inv(): matrix is singular");
}

TEST(SingleLinearBlock, PriorWithUnitInformationPrecision) {
  const Sample s = sample();
  const qorreg D = makebasisdatOU_(s.X0, arma::vec{0.5, -1.0, 7.0});
  ASSERT_EQ(D.kf.n_elem, 1u);
  EXPECT_EQ(D.kf(0), 2);
  EXPECT_EQ(D.Bp.n_elem, 1u);
  EXPECT_EQ(D.Kf.n_elem, 0u);
  checkblocks(D, D.Bx);
  expectnear(D.Bx, s.X0, 0, "design");
  expectnear(D.A0inv, rmat("crossprod(X0) / nrow(X0)"), 1e-12, "precision");
  expectnear(D.A0, rmat("solve(crossprod(X0) / nrow(X0))"), 1e-10, "covariance");
  expectnear(D.Fp(0), rmat("chol(crossprod(X0) / nrow(X0))"), 1e-12, "factor");
  expectnear(D.beta0, arma::vec{0.5, -1.0}, 0, "mean");
  EXPECT_THROW_MSG(makebasisdatOU_(s.X0, arma::vec{0.5}),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(makebasisdatOU_(arma::mat(5, 0), arma::vec{0.5}),
                   "Col::rows(): indices out of bounds or incorrectly used");
}
