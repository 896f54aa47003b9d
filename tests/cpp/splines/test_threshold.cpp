#include "rtest.h"

#include "splines/blockprior.h"
#include "splines/knots.h"
#include "splines/splinebasis.h"
#include "splines/threshold.h"
#include "designchecks.h"

using kvtest::reval;
using kvtest::rvec;
using kvcheck::checkblocks;
using kvcheck::expectnear;

// Never-taker and always-taker designs of the estimator's form: an intercept
// and the spline in z, under both prior forms.
TEST(ThresholdDesigns, InterceptAndSplineInZ) {
  kvcheck::makecells();
  const arma::vec mu{0.3, 1.0, -1.0, 99.0};  // the last entry is surplus
  struct Case {
    const char *zl, *zr;
    bool gprior;
  };
  for (const Case c : {Case{"z00", "z10", true}, Case{"z01", "z11", true}, Case{"z00", "z10", false},
                       Case{"z01", "z11", false}}) {
    SCOPED_TRACE(testing::Message() << c.zl << "/" << c.zr << (c.gprior ? " g-prior" : " O-U"));
    const arma::vec zl = rvec(c.zl), zr = rvec(c.zr);
    const arma::vec zt = arma::join_cols(zl, zr);
    const double n = zt.n_elem;
    ASSERT_EQ(n, 100.0);
    const arma::mat X0 = arma::ones(zt.n_elem, 1);
    const arma::ivec nk{5, 5}, unused{0};
    const qorreg D = c.gprior ? makebasisdatgpriorrddna_(X0, zl, zr, 0.0, zt, nk, unused, unused, mu)
                              : makebasisdatOUrddna_(X0, zl, zr, 0.0, zt, nk, unused, unused, mu);

    // Knots in z: strictly increasing from the smallest left unit to the
    // largest right unit, tau exactly once.
    ASSERT_EQ(D.Kf.n_elem, 1u);
    const arma::vec& t = D.Kf(0);
    EXPECT_TRUE(arma::all(arma::diff(t) > 0));
    EXPECT_EQ(arma::accu(t == 0.0), 1u);
    EXPECT_EQ(t(0), zl.min());
    EXPECT_EQ(t(t.n_elem - 1), zr.max());

    // Design: intercept, then the reduced basis (first knot dropped) at the
    // units in input order, no row for tau.
    ASSERT_EQ(D.kf.n_elem, 2u);
    EXPECT_EQ(D.kf(0), 1);
    EXPECT_EQ(D.kf(1), static_cast<int>(t.n_elem) - 1);
    ASSERT_EQ(D.Bx.n_rows, 100u);
    const qorsplinemakedat S = makesplinedat_(zt, t, 1, 0, 1);
    expectnear(D.Bx, arma::join_rows(X0, S.Z), 1e-12, "design");
    checkblocks(D, D.Bx);

    // Intercept block: precision 1'1 / n = 1.
    EXPECT_NEAR(D.A0invp(0)(0, 0), 1.0, 1e-14);
    EXPECT_NEAR(D.A0p(0)(0, 0), 1.0, 1e-14);
    EXPECT_NEAR(D.Fp(0)(0, 0), 1.0, 1e-14);
    EXPECT_EQ(D.b0p(0)(0), 0.3);
    kvcheck::checksplineprior(S.Z, S.J, D.b0p(1), D.A0p(1), D.A0invp(1), n, 1.0, -1.0, c.gprior);
  }
}

// Covariate columns of W: a count of 4 or less enters linearly (w'w in the
// O-U form, w'w / n in the g-prior form), above 4 a spline; useqw(l) == 1
// gives quantile knots; useqw(0) and nkw beyond the columns are not read.
TEST(ThresholdDesigns, CovariateColumns) {
  kvcheck::makecells();
  reval("w1 <- cos(3 * c(z00, z10)); w2 <- c(z00, z10)^2 + 0.1 * c(z00, z10)");
  const arma::vec zl = rvec("z00"), zr = rvec("z10");
  const arma::vec w1 = rvec("w1"), w2 = rvec("w2");
  const double n = 100.0;
  const arma::mat X0 = arma::ones(100, 1);
  const arma::mat W = arma::join_rows(arma::join_cols(zl, zr), w1, w2);
  const arma::vec mu{0.3, 1.0, -1.0, 0.7, 2.0, 3.0, 123.0};
  for (const bool gprior : {false, true}) {
    SCOPED_TRACE(gprior ? "g-prior" : "O-U");
    const arma::ivec nk{5, 5}, nkw{4, 6}, useqw{7, 0, 1};
    const qorreg D = gprior ? makebasisdatgpriorrddna_(X0, zl, zr, 0.0, W, nk, nkw, useqw, mu)
                            : makebasisdatOUrddna_(X0, zl, zr, 0.0, W, nk, nkw, useqw, mu);
    ASSERT_EQ(D.kf.n_elem, 4u);
    ASSERT_EQ(D.Kf.n_elem, 3u);
    EXPECT_EQ(D.kf(2), 1);
    EXPECT_TRUE(D.Kf(1).is_empty());
    expectnear(D.Kf(2), rvec("quantile(w2, seq(0, 1, length.out = 6))"), 1e-12, "quantile knots");
    EXPECT_EQ(D.kf(3), 5);
    checkblocks(D, D.Bx);

    expectnear(D.Bp(2), w1, 0, "linear column");
    EXPECT_NEAR(D.A0invp(2)(0, 0), arma::dot(w1, w1) / (gprior ? n : 1.0), 1e-9);
    EXPECT_EQ(D.b0p(2)(0), 0.7);
    const qorsplinemakedat S2 = makesplinedat_(w2, D.Kf(2), 1, 0, 1);
    expectnear(D.Bp(3), S2.Z, 1e-12, "covariate spline");
    kvcheck::checksplineprior(S2.Z, S2.J, D.b0p(3), D.A0p(3), D.A0invp(3), n, 2.0, 3.0, gprior);
  }
}

// Three knots in z (nk = (2, 1)): the g-prior gives a two-column block, the
// O-U form has no innovation block and fails.
TEST(ThresholdDesigns, ThreeKnotsInZ) {
  kvcheck::makecells();
  const arma::vec zl = rvec("z00"), zr = rvec("z10");
  const arma::vec zt = arma::join_cols(zl, zr);
  const arma::mat X0 = arma::ones(100, 1);
  const arma::ivec nk{2, 1}, unused{0};
  const arma::vec mu{0.0, 0.0, 0.0};
  const qorreg G = makebasisdatgpriorrddna_(X0, zl, zr, 0.0, zt, nk, unused, unused, mu);
  expectnear(G.Kf(0), arma::vec{zl.min(), 0.0, zr.max()}, 0, "knots");
  EXPECT_EQ(G.kf(1), 2);
  EXPECT_THROW_MSG(makebasisdatOUrddna_(X0, zl, zr, 0.0, zt, nk, unused, unused, mu),
                   "Mat::submat(): indices out of bounds or incorrectly used");
}

// Never-takers or always-takers whose running variable repeats its values:
// where the walks, which count units, place more knots between the values
// than these identify (with the intercept), the same walks over the distinct
// values place them; knots the units identify stand.
TEST(ThresholdDesigns, RunningVariableWithRepeatedValues) {
  struct Case {
    const char* what;
    arma::vec zl, zr;
    double tau;
    arma::ivec nk;
    arma::vec knots;
  };
  const arma::vec one = arma::ones(30);
  const Case cases[] = {
      // Below tau = 3 the units' walk (steps of 2/3 from 1) puts a knot at
      // 5/3 between the values 1 and 2, which they do not identify. Over the
      // distinct values {1, 2} the walk's first interval [1, 5/3] holds one
      // value, no more than the minimum count 1, so it moves on to the next
      // value, 2; from there no value is left to move to, and the closing
      // interval [2, 3] holds one value, so its last knot is moved onto tau:
      // 1 and 3. Above it, over {3, 4, 5} with steps of 1/2, the interval
      // [3, 3.5] holds one value and the move clamps at the largest, 5,
      // which ends the grid: tau and 5.
      {"two values below", arma::join_cols(one, 2 * one),
       arma::join_cols(3 * one, arma::join_cols(4 * one, 5 * one)), 3.0, arma::ivec{4, 4},
       arma::vec{1, 3, 5}},
      // The units' walks stand. Below tau = 6, steps of 5/3 from 1: the
      // intervals ending at 8/3 and 13/3 hold 40 units each (the 1s and 2s,
      // the 3s and 4s), the closing one [13/3, 6] the 20 units at 5, so 6 is
      // added. Above it, steps of 1 from 6: each interval holds two values'
      // units, knots at 7, 8 and 9, and the closing [9, 10] adds 10.
      {"five values on each side", arma::repmat(arma::regspace<arma::vec>(1, 5), 20, 1),
       arma::repmat(arma::regspace<arma::vec>(6, 10), 20, 1), 6.0, arma::ivec{4, 4},
       arma::vec{1, 8.0 / 3, 13.0 / 3, 6, 7, 8, 9, 10}},
      // One value above tau = 4: the units' walks place 1, 2, 3, 4 and 9,
      // five knot values on four values. Over the distinct values below
      // tau, 1, 2 and 4 (the closing interval [3, 4] holds one value, its
      // knot moved onto tau); above it the side's one value is walked over
      // as its units, whose closing interval [7.75, 9] holds more than one,
      // so the side ends at 9, where its units are.
      {"one value above", arma::join_cols(one, arma::join_cols(2 * one, 3 * one)), 9 * one, 4.0,
       arma::ivec{4, 4}, arma::vec{1, 2, 4, 9}},
      // One value below tau = 6, four above: the units' walks place 1, 6,
      // 6.75, 7.5, 8.25 and 9, six knot values on five values. The one value
      // below keeps its knot at 1; over the distinct values above, the
      // interval [6, 6.75] holds one value and the walk moves on to 8, then
      // to 9.
      {"one value below", one,
       arma::join_cols(arma::join_cols(6 * one, 7 * one), arma::join_cols(8 * one, 9 * one)), 6.0,
       arma::ivec{4, 4}, arma::vec{1, 6, 8, 9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const arma::vec knots = kvcheck::knotsacross(c.zl, c.zr, c.tau, c.nk, 3);
    expectnear(knots, c.knots, 1e-12, "knots");
    arma::mat Z, J;
    kvsplines::splineacross(c.zl, c.zr, c.tau, knots, Z, J);
    EXPECT_TRUE(kvsplines::wellconditioned(arma::join_rows(arma::ones(Z.n_rows), Z)));
    const arma::vec zt = arma::join_cols(c.zl, c.zr);
    const arma::ivec unused{0};
    const qorreg D = makebasisdatgpriorrddna_(arma::ones(zt.n_elem, 1), c.zl, c.zr, c.tau, zt,
                                              c.nk, unused, unused, arma::zeros(3));
    checkblocks(D, D.Bx);
  }
  // Units at one value on each side identify no spline with three knots.
  EXPECT_THROW_MSG(kvcheck::knotsacross(one, 4 * one, 3.0, arma::ivec{2, 1}, 3),
                   "cannot identify the 3 knot values that its grids place");
}

// Values that cluster within a small fraction of their spacing, placed on as
// the values they nearly are (the finest merging rung of their ladder), give
// the knots of the tied values: the five-value sample above with each value
// spread over [v, v + j] gives the tied knots below tau and, above it, the
// tied grid stretched to the largest value of the last cluster.
TEST(ThresholdDesigns, RunningVariableWhoseValuesCluster) {
  // Twenty units a value, the r-th at v + r 2^-15 (exact in binary): the
  // clusters span j = 19 2^-15, about 6e-4, gaps of 1 - j between them.
  const arma::vec spread = arma::regspace<arma::vec>(0, 19) / 32768.0;
  const double j = 19.0 / 32768.0;
  arma::vec zl(100), zr(100);
  for (arma::uword r = 0; r < 20; ++r)
    for (arma::uword v = 0; v < 5; ++v) {
      zl(5 * r + v) = 1.0 + v + spread(r);
      zr(5 * r + v) = 6.0 + v + spread(r);
    }
  // Below tau the clusters take their smallest values 1, 2, 3, 4 and the
  // last its largest, 5 + j; the walk is that of the tied values: 1, 8/3,
  // 13/3 and 6. Above it the first cluster takes tau, 7, 8 and 9 their
  // smallest values and the last 10 + j: steps of (4 + j) / 4 from 6, each
  // interval holding the units of one value (those of the value at its
  // start lie just below it, in the interval before), and the closing one
  // adds 10 + j.
  const kvsplines::valuescale scale = kvcheck::mergingrung(arma::join_cols(zl, zr));
  const arma::vec knots = kvcheck::knotsacross(zl, zr, 6.0, arma::ivec{4, 4}, 3, scale);
  expectnear(knots,
             arma::vec{1, 8.0 / 3, 13.0 / 3, 6, 7 + j / 4, 8 + j / 2, 9 + 3 * j / 4, 10 + j},
             1e-12, "knots");
  // Every unit lies within the knots, and the basis at the units is that of
  // the tied values to the order of j.
  arma::mat Z, J, Zt, Jt;
  kvsplines::splineacross(zl, zr, 6.0, knots, Z, J);
  kvsplines::splineacross(arma::floor(zl), arma::floor(zr), 6.0, knots, Zt, Jt);
  EXPECT_LT(arma::abs(Z - Zt).max(), 10 * j);
  EXPECT_TRUE(kvsplines::wellconditioned(arma::join_rows(arma::ones(Z.n_rows), Z)));

  // Two clusters a side, at 1 and 4 and at 6 and 7: the units' walks place
  // 1, 8/3, 6 (the closing interval is empty, its knot moved onto tau) and
  // 6.25, 7 + j, five knot values on four clusters; over the clusters' values
  // the walks place 1, 6, 7 + j, fewer than the four that the
  // Ornstein-Uhlenbeck form takes. The message counts the clusters.
  const arma::vec twol = zl.elem(arma::find(zl < 2 || (zl > 4 && zl < 5)));
  const arma::vec twor = zr.elem(arma::find(zr < 8));
  EXPECT_THROW_MSG(kvcheck::knotsacross(twol, twor, 6.0, arma::ivec{4, 4}, 4,
                                           kvcheck::mergingrung(arma::join_cols(twol, twor))),
                   "its units, at 2 clusters of nearly equal values of z below tau and 2 "
                   "clusters of nearly equal values at or above it, cannot identify the 5 knot "
                   "values");
}

// A side with a single unit above the threshold gives no knot above tau; its
// unit would get an all-zero spline row. The design refuses it.
TEST(ThresholdDesigns, SingleUnitAboveThresholdIsRefused) {
  kvcheck::makecells();
  const arma::vec zl = rvec("z00");
  const arma::ivec nk{5, 5}, unused{0};
  const arma::vec mu{0.0, 0.0, 0.0};
  for (const double above : {0.005, 0.4, 0.995}) {
    SCOPED_TRACE(above);
    const arma::vec zr{above};
    const arma::vec zt = arma::join_cols(zl, zr);
    const arma::mat X0 = arma::ones(zt.n_elem, 1);
    EXPECT_THROW_MSG(makebasisdatgpriorrddna_(X0, zl, zr, 0.0, zt, nk, unused, unused, mu),
                     "no knot above tau");
    EXPECT_THROW_MSG(makebasisdatOUrddna_(X0, zl, zr, 0.0, zt, nk, unused, unused, mu),
                     "no knot above tau");
  }
  // The same below the threshold: a single unit there has no knot below tau.
  {
    const arma::vec zr = rvec("z10");
    const arma::vec zone{-0.4};
    const arma::vec zt = arma::join_cols(zone, zr);
    EXPECT_THROW_MSG(makebasisdatgpriorrddna_(arma::ones(zt.n_elem, 1), zone, zr, 0.0, zt, nk,
                                              unused, unused, mu),
                     "no knot below tau");
  }
  // A single unit exactly at tau is covered by the knot tau itself.
  const arma::vec zr{0.0};
  const arma::vec zt = arma::join_cols(zl, zr);
  const qorreg D = makebasisdatgpriorrddna_(arma::ones(zt.n_elem, 1), zl, zr, 0.0, zt, nk, unused,
                                            unused, mu);
  EXPECT_EQ(D.Kf(0)(D.Kf(0).n_elem - 1), 0.0);
  // Its spline row is the unit row of the knot tau (knot-value form).
  const arma::rowvec last = D.Bx.row(D.Bx.n_rows - 1).cols(1, D.Bx.n_cols - 1);
  EXPECT_NEAR(last(last.n_elem - 1), 1.0, 1e-12);
  EXPECT_NEAR(arma::accu(arma::abs(last)), 1.0, 1e-12);
}

TEST(ThresholdDesigns, Failures) {
  kvcheck::makecells();
  const arma::vec zl = rvec("z00"), zr = rvec("z10");
  const arma::vec zt = arma::join_cols(zl, zr);
  const arma::mat X0 = arma::ones(100, 1);
  const arma::ivec nk{5, 5}, unused{0};
  const arma::vec mu{0.0, 0.0, 0.0};
  const arma::vec none;
  EXPECT_THROW_MSG(makebasisdatOUrddna_(X0, none, zr, 0.0, zr, nk, unused, unused, mu),
                   "min(): object has no elements");
  EXPECT_THROW_MSG(makebasisdatgpriorrddna_(X0, zl, none, 0.0, zl, nk, unused, unused, mu),
                   "max(): object has no elements");
  EXPECT_THROW_MSG(makebasisdatOUrddna_(X0, zl, zr, 0.0, arma::mat(100, 0), nk, unused, unused, mu),
                   "field::operator(): index out of bounds");
  EXPECT_THROW_MSG(makebasisdatOUrddna_(arma::ones(99, 1), zl, zr, 0.0, zt, nk, unused, unused, mu),
                   "join_rows() / join_horiz(): number of rows must be the same");
  EXPECT_THROW_MSG(makebasisdatgpriorrddna_(X0, zl, zr, 0.0, zt, nk, unused, unused, arma::vec{0, 0}),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(makebasisdatOUrddna_(X0, zl, zr, 0.0, zt, arma::ivec{5}, unused, unused, mu),
                   "Mat::operator(): index out of bounds");
  // A linear covariate column without its prior mean.
  EXPECT_THROW_MSG(makebasisdatOUrddna_(X0, zl, zr, 0.0, arma::join_rows(zt, zt), nk, arma::ivec{3},
                                        unused, mu),
                   "Mat::operator(): index out of bounds");
}

// The pooled variant: one spline in z over all four cells and two linear
// designs built from per-cell matrices.
TEST(ThresholdDesigns, PooledFourCellDesign) {
  kvcheck::makecells();
  const char* names[4] = {"z00", "z10", "z01", "z11"};
  arma::field<arma::vec> zf(2, 2);
  arma::field<arma::mat> Xf1(2, 2), Xf2(2, 2);
  for (arma::uword c = 0; c < 4; ++c) {
    const arma::vec z = rvec(names[c]);
    zf(c) = z;
    Xf1(c) = arma::join_rows(arma::ones(z.n_elem), z, arma::cos(2 * z), z % z);
    Xf2(c) = arma::join_rows(arma::ones(z.n_elem), arma::sin(z), z % z % z, arma::exp(z));
  }
  const arma::vec mu{1, 2, 3, 4, 0.5, -0.5, 42};
  const qorreg D = makebasisdatOUrddcna_(Xf1, Xf2, zf, 0.0, arma::ivec{5, 5}, mu);

  EXPECT_TRUE(D.Bx.is_empty());
  ASSERT_EQ(D.kf.n_elem, 2u);
  EXPECT_EQ(D.kf(0), 4);
  const arma::vec& t = D.Kf(0);
  EXPECT_EQ(arma::accu(t == 0.0), 1u);
  EXPECT_TRUE(arma::all(arma::diff(t) > 0));
  EXPECT_EQ(D.kf(1), static_cast<int>(t.n_elem) - 1);

  // Rows in the cell order (0,0), (1,0), (0,1), (1,1).
  const arma::vec zcells = arma::join_cols(arma::join_cols(zf(0), zf(1)), arma::join_cols(zf(2), zf(3)));
  const qorsplinemakedat S = makesplinedat_(zcells, t, 1, 0, 1);
  expectnear(D.Bs, S.Z, 1e-12, "common basis");
  const arma::mat X1 = arma::join_cols(arma::join_cols(Xf1(0, 0), Xf2(1, 0)),
                                       arma::join_cols(Xf2(0, 1), Xf1(1, 1)));
  const arma::mat X2 = arma::join_cols(arma::join_cols(Xf2(0, 0), Xf2(1, 0)),
                                       arma::join_cols(Xf2(0, 1), Xf2(1, 1)));
  expectnear(D.Bx1, arma::join_rows(X1, S.Z), 1e-12, "Bx1");
  expectnear(D.Bx2, arma::join_rows(X2, S.Z), 1e-12, "Bx2");
  expectnear(arma::join_cols(arma::join_cols(D.Bx1f(0, 0), D.Bx1f(1, 0)),
                             arma::join_cols(D.Bx1f(0, 1), D.Bx1f(1, 1))),
             D.Bx1, 0, "Bx1 cells");
  expectnear(arma::join_cols(arma::join_cols(D.Bx2f(0, 0), D.Bx2f(1, 0)),
                             arma::join_cols(D.Bx2f(0, 1), D.Bx2f(1, 1))),
             D.Bx2, 0, "Bx2 cells");
  EXPECT_EQ(D.Bx1f(1, 0).n_rows, 10u);
  checkblocks(D, D.Bx1);
  expectnear(D.A0invp(0), X1.t() * X1 / 200.0, 1e-12, "linear precision");
  kvcheck::checksplineprior(S.Z, S.J, D.b0p(1), D.A0p(1), D.A0invp(1), 200.0, 0.5, -0.5, false);

  arma::field<arma::vec> zempty = zf;
  arma::field<arma::mat> X1empty = Xf1, X2empty = Xf2;
  zempty(0, 1) = arma::vec();
  X1empty(0, 1) = arma::mat(0, 4);
  X2empty(0, 1) = arma::mat(0, 4);
  EXPECT_THROW_MSG(makebasisdatOUrddcna_(X1empty, X2empty, zempty, 0.0, arma::ivec{5, 5}, mu),
                   "Mat::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(makebasisdatOUrddcna_(Xf1, Xf2, zf, 0.0, arma::ivec{5, 5}, mu.rows(0, 4)),
                   "Col::rows(): indices out of bounds or incorrectly used");
}
