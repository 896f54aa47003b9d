#include "rtest.h"

#include "splines/oublocks.h"
#include "splines/blockprior.h"
#include "splines/knots.h"
#include "splines/splinebasis.h"
#include "designchecks.h"

using kvtest::reval;
using kvtest::rnum;
using kvtest::rvec;
using kvcheck::expectnear;

namespace {

// The prior of a one-sided block, checked against its definition: with T the
// block's difference transform (forward J on the left, backward K on the
// right), u = T beta has the two free knot values with mean mu and
// covariance V2 (their block of inv(B'B / n), B the basis at the data) and independent standard
// normal innovations.
void checkprior(const qormakebasisdatOU_& P, const arma::mat& T, double n, const arma::vec& mu,
                bool right) {
  const arma::uword k = P.k;
  ASSERT_EQ(P.A0.n_rows, k);
  const arma::mat& B = P.Zdat.is_empty() ? P.Z : P.Zdat;
  const arma::mat Qinv = arma::inv(B.t() * B / n);
  arma::mat D2 = arma::eye(k, k);
  arma::vec e(k, arma::fill::zeros);
  if (right) {
    D2.submat(k - 2, k - 2, k - 1, k - 1) = Qinv.submat(k - 2, k - 2, k - 1, k - 1);
    e.rows(k - 2, k - 1) = mu.rows(0, 1);
  } else {
    D2.submat(0, 0, 1, 1) = Qinv.submat(0, 0, 1, 1);
    e.rows(0, 1) = mu.rows(0, 1);
  }
  expectnear(T * P.A0 * T.t(), D2, 1e-8, "transformed covariance");
  expectnear(T * P.beta0, e, 1e-10, "transformed mean");
  expectnear(P.A0 * P.A0inv, arma::eye(k, k), 1e-8, "A0 A0inv");
  expectnear(P.R.t() * P.R, P.A0inv, 1e-8, "R'R");
  EXPECT_TRUE(P.R.is_trimatu());
}

}  // namespace

TEST(OneSidedBlocks, DefaultRecordIsEmptyWithZeroScalars) {
  qormakebasisdatOU_ r;
  EXPECT_TRUE(r.Z.is_empty() && r.Zdat.is_empty() && r.A0.is_empty() && r.A0inv.is_empty() &&
              r.R.is_empty() && r.mat6.is_empty() && r.beta0.is_empty() && r.knots.is_empty());
  EXPECT_EQ(r.del, 0.0);
  EXPECT_EQ(r.k, 0);
}

// Both pieces of the complier function on the realistic cells, grid knots.
TEST(OneSidedBlocks, PiecesOnRealisticCells) {
  kvcheck::makecells();
  const arma::vec mu{0.5, -0.25, 7.0};  // the third entry is ignored
  struct Case {
    bool right;
    const char* cell;
    double p;
  };
  for (const Case c : {Case{false, "z00", 0.8}, Case{true, "z11", 0.2}}) {
    SCOPED_TRACE(c.cell);
    const arma::vec z = rvec(c.cell);
    ASSERT_EQ(z.n_elem, 90u);
    const qormakebasisdatOU_ P =
        c.right ? makebasisdatrightOU_(z, arma::join_cols(arma::vec{0.0}, z), 0.0, c.p, 4, 3, 1, 1,
                                       0, mu)
                : makebasisdatleftOU_(z, arma::join_cols(z, arma::vec{0.0}), 0.0, c.p, 4, 3, 1, 1,
                                      0, mu);
    // The near segment ends at the side's p-quantile (R's own).
    const double q = rnum(std::string("quantile(") + c.cell + ", " + std::to_string(c.p) + ")[[1]]");
    EXPECT_NEAR(P.del, c.right ? q - 0.0 : 0.0 - q, 1e-12);

    // Knots ascend from the data extreme away from the threshold to tau.
    const arma::vec& t = P.knots;
    ASSERT_GE(t.n_elem, 4u);
    EXPECT_TRUE(arma::all(arma::diff(t) > 0));
    EXPECT_EQ(c.right ? t(0) : t(t.n_elem - 1), 0.0);
    EXPECT_EQ(c.right ? t(t.n_elem - 1) : t(0), c.right ? z.max() : z.min());

    // One basis row per unit (the threshold's row dropped), one column per knot.
    EXPECT_EQ(P.k, static_cast<int>(t.n_elem));
    ASSERT_EQ(P.Zdat.n_rows, 90u);
    ASSERT_EQ(P.Zdat.n_cols, t.n_elem);
    const qorsplinemakedat S = makesplinedat_(z, t, 0, 0, 0);
    expectnear(P.Zdat, S.Z, 1e-12, "basis at the units");
    // Knot-value form reproduces constants: every row sums to one.
    expectnear(arma::sum(P.Zdat, 1), arma::ones(90), 1e-10, "row sums");
    EXPECT_TRUE(P.Z.is_empty());
    EXPECT_TRUE(P.mat6.is_empty());

    checkprior(P, c.right ? S.K : S.J, 90.0, mu, c.right);
  }
}

// The divisor of the cross-product is the number of values of z, not of the
// evaluation points, and the row dropped is the last (left) or first (right)
// whatever point stands there.
TEST(OneSidedBlocks, DivisorIsSideCountAndEndRowIsDropped) {
  kvcheck::makecells();
  const arma::vec z = rvec("z00");
  const arma::uvec every3 = arma::regspace<arma::uvec>(0, 3, 89);
  const arma::vec pts = z.elem(every3);  // 30 evaluation points
  const arma::vec mu{1.0, 2.0};

  const qormakebasisdatOU_ L =
      makebasisdatleftOU_(z, arma::join_cols(pts, arma::vec{-0.7}), 0.0, 0.8, 4, 3, 1, 1, 0, mu);
  ASSERT_EQ(L.Zdat.n_rows, 30u);
  expectnear(L.Zdat, makesplinedat_(pts, L.knots, 0, 0, 0).Z, 1e-12, "left rows");
  checkprior(L, makesplinedat_(pts, L.knots, 0, 0, 0).J, 90.0, mu, false);

  const arma::vec zr = rvec("z11");
  const arma::vec ptsr = zr.elem(every3);
  const qormakebasisdatOU_ R =
      makebasisdatrightOU_(zr, arma::join_cols(arma::vec{0.6}, ptsr), 0.0, 0.2, 4, 3, 1, 1, 0, mu);
  ASSERT_EQ(R.Zdat.n_rows, 30u);
  expectnear(R.Zdat, makesplinedat_(ptsr, R.knots, 0, 0, 0).Z, 1e-12, "right rows");
  checkprior(R, makesplinedat_(ptsr, R.knots, 0, 0, 0).K, 90.0, mu, true);
}

// Any nonzero knot rule asks for quantile knots, tau added at the threshold's
// end; the near width is still computed.
TEST(OneSidedBlocks, QuantileKnots) {
  kvcheck::makecells();
  const arma::vec mu{0.0, 0.0};
  const arma::vec zl = rvec("z00"), zr = rvec("z11");
  const qormakebasisdatOU_ L =
      makebasisdatleftOU_(zl, arma::join_cols(zl, arma::vec{0.0}), 0.0, 0.8, 6, 3, 1, 1, 1, mu);
  expectnear(L.knots, rvec("c(quantile(z00, seq(0, 1, length.out = 5)), 0)"), 1e-12, "left");
  EXPECT_NEAR(L.del, -rnum("quantile(z00, 0.8)[[1]]"), 1e-12);
  const qormakebasisdatOU_ R =
      makebasisdatrightOU_(zr, arma::join_cols(arma::vec{0.0}, zr), 0.0, 0.2, 6, 3, 1, 1, -3, mu);
  expectnear(R.knots, rvec("c(0, quantile(z11, seq(0, 1, length.out = 5)))"), 1e-12, "right");
  EXPECT_EQ(R.k, 6);
}

TEST(OneSidedBlocks, Failures) {
  kvcheck::makecells();
  const arma::vec zl = rvec("z00"), zr = rvec("z11");
  const arma::vec xl = arma::join_cols(zl, arma::vec{0.0});
  const arma::vec xr = arma::join_cols(arma::vec{0.0}, zr);
  const arma::vec mu{0.0, 0.0};
  const arma::vec none;
  EXPECT_THROW_MSG(makebasisdatleftOU_(none, xl, 0.0, 0.8, 4, 3, 1, 1, 0, mu),
                   "max(): object has no elements");
  EXPECT_THROW_MSG(makebasisdatrightOU_(none, xr, 0.0, 0.2, 4, 3, 1, 1, 0, mu),
                   "min(): object has no elements");
  // One prior mean only.
  EXPECT_THROW_MSG(makebasisdatleftOU_(zl, xl, 0.0, 0.8, 4, 3, 1, 1, 0, arma::vec{1.0}),
                   "Col::rows(): indices out of bounds or incorrectly used");
  // Only the threshold as evaluation point: no data row is left.
  EXPECT_THROW_MSG(makebasisdatleftOU_(zl, arma::vec{0.0}, 0.0, 0.8, 4, 3, 1, 1, 0, mu),
                   "Mat::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(makebasisdatrightOU_(zr, arma::vec(), 0.0, 0.2, 4, 3, 1, 1, 0, mu),
                   "Mat::row(): index out of bounds");
  // Two knots (tau and the largest value): no O-U innovation block.
  EXPECT_THROW_MSG(makebasisdatrightOU_(zr, xr, 0.0, 0.2, 2, 3, 1, 1, 1, mu),
                   "Mat::submat(): indices out of bounds or incorrectly used");
  // p = 1 on the left: the largest value is the quantile, the near segment
  // has no grid points.
  EXPECT_THROW_MSG(makebasisdatleftOU_(zl, xl, 0.0, 1.0, 4, 3, 1, 1, 0, mu),
                   "Mat::operator(): index out of bounds");
}

// A running variable that repeats its values (ages, years). Where the walk's
// knots are identified by the side's data they stand; where the walk puts more
// knots between the values than these identify, or fails, the knots are the
// threshold and quantiles of the distinct values but the one next to it.
TEST(OneSidedBlocks, RunningVariableWithRepeatedValues) {
  const arma::vec mu{0.5, -0.25};
  // The sides' values, each repeated 40 times: 1..5 below tau = 6 (or 5.5),
  // 6..10 at or above it.
  const arma::vec below = arma::repmat(arma::regspace<arma::vec>(1, 5), 40, 1);
  const arma::vec above = arma::repmat(arma::regspace<arma::vec>(6, 10), 40, 1);

  // Below tau = 6 the walk (grid steps of 1.4 and 0.73 between whole
  // numbers) places 1, 1.73, 2.47, 3.2, 4.6 and 6: six knot values on five
  // distinct values. The fallback: quantiles of 1..4 at four probabilities,
  // as many knots as the grids' six allow on five values; 5 lies inside the
  // last interval.
  double del = 0.0;
  arma::vec walked;
  ASSERT_TRUE(kvsplines::trytwosegmentknots(below, 6.0, 1.8, 4, 3, 0, 1, 1, walked));
  EXPECT_EQ(walked.n_elem, 6u);
  EXPECT_FALSE(kvsplines::wellconditioned(makesplinedat_(below, walked, 0, 0, 0).Z));
  arma::vec knots;
  EXPECT_EQ(kvsplines::placeonvalues(below, 6.0, 0.8, 4, 3, 1, 1, false, del, knots),
            kvsplines::placement::placed);
  expectnear(knots, arma::vec{1, 2, 3, 4, 6}, 1e-12, "left knots");
  EXPECT_NEAR(del, 1.8, 1e-12);  // the near width stays that of the p-quantile

  struct Case {
    const char* what;
    arma::vec z;
    double tau, p;
    bool right;
  };
  const Case cases[] = {{"below tau = 6", below, 6.0, 0.8, false},
                        {"below tau = 5.5", below, 5.5, 0.8, false},
                        {"at and above tau = 6", above, 6.0, 0.2, true},
                        {"above tau = 5.5", above, 5.5, 0.2, true},
                        {"three values below", arma::vec(below.elem(arma::find(below <= 3))), 3.5,
                         0.8, false},
                        {"three values above", arma::vec(above.elem(arma::find(above >= 8))), 7.5,
                         0.2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arma::vec k;
    ASSERT_EQ(kvsplines::placeonvalues(c.z, c.tau, c.p, 4, 3, 1, 1, c.right, del, k),
              kvsplines::placement::placed);
    EXPECT_TRUE(arma::all(arma::diff(k) > 0.0));
    EXPECT_EQ(c.right ? k(0) : k(k.n_elem - 1), c.tau);
    EXPECT_EQ(c.right ? k(k.n_elem - 1) : k(0), c.right ? c.z.max() : c.z.min());
    EXPECT_TRUE(kvsplines::wellconditioned(makesplinedat_(c.z, k, 0, 0, 0).Z));
    // The block builds under both prior forms.
    const arma::vec x = c.right ? arma::join_cols(arma::vec{c.tau}, c.z)
                                : arma::join_cols(c.z, arma::vec{c.tau});
    const qormakebasisdatOU_ B = kvsplines::onesidedblock(
        x, k, static_cast<double>(c.z.n_elem), mu, del, c.right, true);
    expectnear(B.knots, k, 0, "block knots");
    EXPECT_TRUE(B.A0inv.is_sympd());
  }

  // Two distinct values carry no spline piece (it needs three knots); the
  // builder says so in its own words, nothing is printed by the placement.
  const arma::vec two = below.elem(arma::find(below <= 2));
  testing::internal::CaptureStdout();
  const kvsplines::placement none =
      kvsplines::placeonvalues(two, 3.0, 0.8, 4, 3, 1, 1, false, del, knots);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(none, kvsplines::placement::placed);

  // Data without repeated values keep the walk's knots.
  kvcheck::makecells();
  const arma::vec zl = rvec("z00");
  ASSERT_EQ(kvsplines::placeonvalues(zl, 0.0, 0.8, 4, 3, 1, 1, false, del, knots),
            kvsplines::placement::placed);
  expectnear(knots, seqa1mixed_(zl, 0.0, del, 4, 3, 0, 1, 1), 0, "walk's knots");
}

// The repeated values 1..5 and 6..10 of the test above, each spread over
// [v, v + j] and placed on as the values they nearly are (the finest merging
// rung of their ladder): the knots are those of the tied values, the last
// stretched to the largest value of the last cluster.
TEST(OneSidedBlocks, RunningVariableWhoseValuesCluster) {
  // The r-th repetition at v + r 2^-15 (exact in binary), j = 39 2^-15.
  const double j = 39.0 / 32768.0;
  arma::vec below(200), above(200), belowtied(200), abovetied(200);
  for (arma::uword r = 0; r < 40; ++r)
    for (arma::uword v = 0; v < 5; ++v) {
      belowtied(5 * r + v) = 1.0 + v;
      abovetied(5 * r + v) = 6.0 + v;
      below(5 * r + v) = 1.0 + v + r / 32768.0;
      above(5 * r + v) = 6.0 + v + r / 32768.0;
    }
  struct Case {
    const char* what;
    arma::vec z;
    bool right;
    double p, del;
    arma::vec knots;
  };
  const Case cases[] = {
      // Below tau = 6 the tied values give the walk of the test above and,
      // as that walk is not identified, the fallback's 1, 2, 3, 4 and tau.
      // The clusters take 1, 2, 3, 4 and 5 + j: the 0.8-quantile moves from
      // 4.2 to 4 + 0.2 (1 + j), and the fallback's knots are those of the
      // tied values.
      {"tied below", belowtied, false, 0.8, 1.8, {1, 2, 3, 4, 6}},
      {"clustered below", below, false, 0.8, 6 - (4 + 0.2 * (1 + j)), {1, 2, 3, 4, 6}},
      // At and above tau = 6 the 0.2-quantile is 6.8: a near segment of
      // width 0.8 in steps of 0.4, whose interval [6, 6.4] holds the 40 units
      // at 6 (knot 6.4) and [6.4, 6.8] none; then steps of 1.2 from 6.4 to
      // 10 with a knot after the 7s and after the 8s, and the closing
      // interval [8.8, 10] holds the 9s and 10s: five knots, which the five
      // values identify. The clusters take tau, 7, 8, 9 and 10 + j: the
      // same near segment, then steps of (3.6 + j) / 3.
      {"tied above", abovetied, true, 0.2, 0.8, {6, 6.4, 7.6, 8.8, 10}},
      {"clustered above", above, true, 0.2, 0.8,
       {6, 6.4, 7.6 + j / 3, 8.8 + 2 * j / 3, 10 + j}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double del = 0.0;
    arma::vec knots;
    const bool whole = arma::all(c.z == arma::floor(c.z));
    const kvsplines::valuescale scale = whole ? kvsplines::valuescale() : kvcheck::mergingrung(c.z);
    ASSERT_EQ(kvsplines::placeonvalues(scale.values(c.z, 6.0, c.right), 6.0, c.p, 4, 3, 1, 1, c.right, del, knots),
              kvsplines::placement::placed);
    expectnear(knots, c.knots, 1e-12, "knots");
    EXPECT_NEAR(del, c.del, 1e-12);
    // The data builders' block places the same knots, and its basis at the
    // units is that of the tied values to the order of j.
    const arma::vec x = c.right ? arma::join_cols(arma::vec{6.0}, c.z)
                                : arma::join_cols(c.z, arma::vec{6.0});
    const qormakebasisdatOU_ B = kvsplines::onesidedblock(
        x, knots, static_cast<double>(c.z.n_elem), arma::vec{0.5, -0.25}, del, c.right, true);
    expectnear(B.knots, c.knots, 1e-12, "block knots");
    EXPECT_TRUE(B.A0inv.is_sympd());
    const arma::mat tied = makesplinedat_(arma::floor(c.z), c.knots, 0, 0, 0).Z;
    EXPECT_LT(arma::abs(B.Zdat - tied).max(), 10 * j);
  }

  // Two clusters below tau carry no spline piece, as two tied values do not
  // (the units' own walk puts four knots into the cluster at 1, which the
  // spread of its values identifies to a ratio of about 2e-4).
  double del = 0.0;
  arma::vec knots;
  const arma::vec two = below.elem(arma::find(below < 3));
  const arma::vec twotied = belowtied.elem(arma::find(belowtied < 3));
  const kvsplines::valuescale twoscale = kvcheck::mergingrung(two);
  EXPECT_EQ(kvsplines::placeonvalues(twoscale.values(two, 3.0, false), 3.0, 0.8, 4, 3, 1, 1, false, del, knots),
            kvsplines::placeonvalues(twotied, 3.0, 0.8, 4, 3, 1, 1, false, del, knots));
  EXPECT_NE(kvsplines::placeonvalues(twoscale.values(two, 3.0, false), 3.0, 0.8, 4, 3, 1, 1, false, del, knots),
            kvsplines::placement::placed);
}

// The single-covariate block: linear for a knot count of 4 or less, a spline
// with the first knot dropped from 5 on.
TEST(OneSidedBlocks, SingleCovariateBlock) {
  kvcheck::makecells();
  reval("w <- sin(3 * zz) + zz");
  const arma::vec w = rvec("w");
  const arma::vec mu{0.4, -0.6, 9.0};

  const qormakebasisdatOU_ lin = makebasisdatOU_(w, 4, 1, 1, mu);
  const double wtw = rnum("sum(w^2)");
  EXPECT_EQ(lin.k, 1);
  expectnear(lin.Z, w, 0, "linear Z");
  EXPECT_NEAR(lin.A0inv(0, 0), wtw, 1e-9);  // not divided by the count
  EXPECT_NEAR(lin.A0(0, 0), 1.0 / wtw, 1e-12);
  EXPECT_NEAR(lin.R(0, 0), std::sqrt(wtw), 1e-9);
  EXPECT_EQ(lin.beta0.n_elem, 1u);
  EXPECT_EQ(lin.beta0(0), 0.4);
  EXPECT_TRUE(lin.knots.is_empty() && lin.Zdat.is_empty());
  EXPECT_TRUE(std::isnan(lin.del));

  struct Case {
    int useq;
    int drop;
  };
  for (const Case c : {Case{1, 1}, Case{2, 1}, Case{1, 0}}) {
    SCOPED_TRACE(testing::Message() << "useq " << c.useq << " drop " << c.drop);
    const qormakebasisdatOU_ sp = makebasisdatOU_(w, 5, c.useq, c.drop, mu);
    if (c.useq == 1)
      expectnear(sp.knots, rvec("quantile(w, c(0, .25, .5, .75, 1))"), 1e-12, "quantile knots");
    EXPECT_EQ(sp.knots(0), w.min());
    EXPECT_EQ(sp.knots(sp.knots.n_elem - 1), w.max());
    const qorsplinemakedat S = makesplinedat_(w, sp.knots, c.drop, 0, 1);
    EXPECT_EQ(sp.k, static_cast<int>(sp.knots.n_elem) - (c.drop == 1 ? 1 : 0));
    expectnear(sp.Z, S.Z, 1e-12, "basis");
    EXPECT_TRUE(sp.Zdat.is_empty());
    checkprior(sp, S.J, 200.0, mu, false);
  }

  EXPECT_THROW_MSG(makebasisdatOU_(w, 4, 0, 1, arma::vec()), "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(makebasisdatOU_(arma::zeros(10), 3, 0, 1, mu), "inv(): matrix");
}

// The prior mean follows the increments of the knot values: equal free means
// give a flat mean exactly, in any units; unequal ones grow by 1 - gap from
// knot to knot. With gaps of 10^5 units the O-U precision is singular in
// floating point, and the block says so instead of the factorisation's
// generic failure; the piece without the O-U factor (the g-prior form of the
// data builders) is still built.
TEST(OneSidedBlocks, UnitsOfTheRunningVariable) {
  reval("set.seed(8); kv_zl <- sort(runif(300, -1, 0))");
  const arma::vec z = rvec("kv_zl");
  const arma::vec x = arma::join_cols(z, arma::vec{0.0});
  for (double a : {1e-6, 1.0, 1e3, 1e6}) {
    const std::string what = "scale " + std::to_string(a);
    double del = 0.0;
    arma::vec knots;
    ASSERT_EQ(kvsplines::placeonvalues(a * z, 0.0, 0.8, 4, 3, 1, 1, false, del, knots),
              kvsplines::placement::placed);
    const double n = static_cast<double>(z.n_elem);
    const qormakebasisdatOU_ P =
        kvsplines::onesidedblock(a * x, knots, n, arma::vec{2.5, 2.5}, del, false, false);
    EXPECT_TRUE(arma::all(P.beta0 == 2.5)) << what << "\n" << P.beta0.t();
    EXPECT_TRUE(P.A0.is_empty() && P.A0inv.is_empty() && P.R.is_empty()) << what;
    const qormakebasisdatOU_ Q =
        kvsplines::onesidedblock(a * x, knots, n, arma::vec{1.0, 2.0}, del, false, false);
    const arma::vec h = arma::diff(Q.knots);
    for (arma::uword i = 2; i < Q.beta0.n_elem; ++i) {
      const double d = Q.beta0(i) - Q.beta0(i - 1), dprev = Q.beta0(i - 1) - Q.beta0(i - 2);
      EXPECT_NEAR(d, (1.0 - h(i - 1)) * dprev, 1e-9 * std::fabs(d) + 1e-12) << what << " " << i;
    }
  }
  EXPECT_THROW_MSG(makebasisdatleftOU_(1e6 * z, 1e6 * x, 0.0, 0.8, 4, 3, 1, 1, 0,
                                       arma::vec{2.5, 2.5}),
                   "the Ornstein-Uhlenbeck prior of the spline's knot values cannot be factorised: "
                   "its knot gaps (the largest is ");
}
