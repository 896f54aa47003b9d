#include "rtest.h"

#include "splines/knots.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rvec;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

void expect_knots(const arma::vec& got, const arma::vec& want, const std::string& what,
                  double tol = 1e-12) {
  ASSERT_EQ(got.n_elem, want.n_elem) << what << "\ngot:\n" << got.t();
  EXPECT_LE(arma::abs(got - want).max(), tol) << what << "\ngot:\n" << got.t();
}

// Runs f and returns its result, or the exception message prefixed with "!".
template <typename F>
std::string outcome(F f, arma::vec& out) {
  try {
    out = f();
    return "";
  } catch (const std::exception& e) {
    return std::string("!") + e.what();
  }
}

}  // namespace

TEST(QuantileKnots, QuantilesOfRWithTheThresholdFirstOrLast) {
  reval("kv_z <- c(3.1, 0.4, 2.2, 5.9, 1.7, 4.4, 0.9, 2.8, NaN)");
  arma::vec z = rvec("kv_z");
  arma::vec q = rvec("quantile(kv_z, seq(0, 1, length.out = 4), na.rm = TRUE)");
  expect_knots(seqa1q_(z, 6.5, 5, 0), arma::join_cols(q, arma::vec{6.5}), "tau last");
  expect_knots(seqa1q_(z, -1.0, 5, 1), arma::join_cols(arma::vec{-1.0}, q), "tau first");
  // Two knots: the single probability 1, i.e. the largest value.
  expect_knots(seqa1q_(z, 7.0, 2, 0), arma::vec{5.9, 7.0}, "n = 2, tau last");
  expect_knots(seqa1q_(z, 0.0, 2, 3), arma::vec{0.0, 5.9}, "n = 2, tau first");
  expect_knots(seqa1q_(z, 0.0, 1, 1), arma::vec{0.0}, "n = 1");
  for (int n : {0, -1, -100000})
    EXPECT_THROW_MSG(seqa1q_(z, 0.0, n, 1), "seqa1q_: n must be at least 1");
}

// Walks on the grid from lo to hi, hand-traced (steps and data are binary
// fractions, so the arithmetic is exact).
TEST(GridKnots, MinimumCountWalk) {
  struct Case {
    const char* what;
    arma::vec x;
    double lo, hi;
    int n, dmin;
    arma::vec want;
  };
  const std::vector<Case> cases{
      // [0,.25] holds 3 -> knot; [.25,.5] holds one value -> moved to the
      // second value beyond it (0.625); [.625,.875] holds 2 -> knot; the last
      // interval holds one value and is merged into the one before.
      {"dense, sparse and short last interval", {0.0625, 0.125, 0.1875, 0.3125, 0.5625, 0.625, 0.6875, 0.9375},
       0, 1, 5, 1, {0, 0.25, 0.625, 1}},
      // 0.25 lies on a position and counts in both intervals; an empty
      // interval adds no knot; the last interval holds enough for hi.
      {"closed intervals and an empty interval", {0.125, 0.25, 0.375, 0.4375, 0.8125, 0.9375},
       0, 1, 5, 1, {0, 0.25, 0.5, 1}},
      {"minimum count 2", {0.0625, 0.125, 0.1875, 0.3125, 0.5625, 0.625, 0.6875, 0.9375},
       0, 1, 5, 2, {0, 0.25, 0.6875, 1}},
      {"unsorted data", {0.9375, 0.3125, 0.0625, 0.6875, 0.125, 0.625, 0.5625, 0.1875},
       0, 1, 5, 1, {0, 0.25, 0.625, 1}},
      {"no data", arma::vec(), 0, 1, 5, 1, {1}},
      {"two points, enough data", {0.25, 0.5}, 0, 1, 2, 1, {0, 1}},
      {"two points, too few data", {0.5}, 0, 1, 2, 1, {1}},
      {"hi below lo", {0.5, 0.6, 0.7}, 1, 0, 5, 1, {1}},
      {"hi equal to lo", {0.5, 0.6, 0.7}, 1, 1, 5, 1, {1}},
  };
  for (const Case& c : cases)
    expect_knots(seqa1mixed0_(c.x, c.lo, c.hi, c.n, c.dmin), c.want, c.what, 0);
}

// With hi beyond the data (as for knots that end at a threshold above all data)
// a clamped move lands on the largest value and would come back to it for
// ever. The walk stops there; the knot at the largest value stands once and
// the closing step merges the short last interval up to hi.
TEST(GridKnots, ClampedMoveOntoTheLargestValueEnds) {
  struct Case {
    const char* what;
    arma::vec x;
    arma::vec want;
  };
  const std::vector<Case> cases{
      // [.25,.5] holds one value; its move is clamped to 0.625, which then
      // holds only itself.
      {"clamped from below", {0.0625, 0.125, 0.3125, 0.625}, {0, 0.25, 2}},
      // [.5,.75] holds only the largest value, which is already the position.
      {"clamped onto the position", {0.0625, 0.125, 0.3125, 0.5}, {0, 0.25, 2}},
      {"a single value", {0.3125}, {0, 2}},
      // Two values at the largest: the interval after it holds enough for a
      // knot, and the empty tail is merged into it.
      {"ties at the largest value", {0.0625, 0.125, 0.3125, 0.625, 0.625}, {0, 0.25, 0.625, 2}},
  };
  for (const Case& c : cases) expect_knots(seqa1mixed0_(c.x, 0, 2, 9, 1), c.want, c.what, 0);
  // The same far below hi and with a wide minimum count.
  expect_knots(seqa1mixed0_(arma::vec{0.5, 0.75, 1.0}, 0.0, 1e6, 4000001, 5), arma::vec{0, 1e6},
               "sparse data, long grid", 0);
}

// A step below the spacing of doubles at the walk's position cannot move it;
// the walk ends instead of standing still for ever.
TEST(GridKnots, StepLostToRoundingEndsTheWalk) {
  const double big = 1e16;  // neighbouring doubles are 2 apart here
  expect_knots(seqa1mixed0_(arma::vec{big + 2}, big, big + 4, 9, 1), arma::vec{big + 4},
               "grid walk", 0);
  // Near segment of side knots with such a step, then an ordinary far segment.
  expect_knots(seqa1mixed_(arma::vec{big + 2, big + 4, big + 6, big + 8}, big, 2.0, 3, 9, 1, 1, 1),
               arma::vec{big, big + 4, big + 8}, "side knots", 0);
}

// Random data, bounds inside and beyond the data, various counts: every call
// returns, with knots that start at lo, end at hi and increase strictly.
TEST(GridKnots, EveryWalkEndsWithIncreasingKnots) {
  for (int seed = 1; seed <= 40; ++seed) {
    const double lo = (seed % 3 == 0) ? -0.5 : 0.0;
    const double hi = (seed % 2 == 0) ? 1.0 : 1.0 + seed;
    arma::vec x = rvec("set.seed(" + std::to_string(seed) +
                       "); n <- sample(0:25, 1); x <- c(runif(n), rexp(n %/% 3)); x[x < " +
                       std::to_string(hi) + "]");
    const int n = 2 + seed % 11, dmin = seed % 4;
    arma::vec k = seqa1mixed0_(x, lo, hi, n, dmin);
    std::string tag = "seed " + std::to_string(seed);
    ASSERT_GE(k.n_elem, 1u) << tag;
    EXPECT_EQ(k(k.n_elem - 1), hi) << tag;
    if (k.n_elem > 1) {
      EXPECT_EQ(k(0), lo) << tag;
      EXPECT_TRUE(arma::all(arma::diff(k) > 0)) << tag << "\n" << k.t();
    }
  }
}

TEST(GridKnots, Failures) {
  arma::vec x{0.1, 0.2, 0.3};
  for (int n : {0, 1})
    EXPECT_THROW_MSG(seqa1mixed0_(x, 0, 1, n, 1), "Mat::operator(): index out of bounds");
  for (int n : {-1, -2, -2147483647})
    EXPECT_THROW_MSG(seqa1mixed0_(x, 0, 1, n, 1), "seqa1mixed0_: n must be at least 0");
  EXPECT_THROW_MSG(seqa1mixed0_(arma::vec{0.1, kNaN}, 0, 1, 5, 1), "sort(): detected NaN");
}

// Two-segment knots, hand-traced; data and steps are binary fractions.
TEST(SideKnots, NearAndFarSegments) {
  // Right of tau = 0: near segment to zmin + del = 4 in steps of 0.5; the
  // first intervals are empty and add nothing. Far segment to 7 in steps of
  // 1.75: [3.5, 5.25] holds one value, so the knot moves to 6.25; the rest
  // [6.25, 7] holds two values and 7 is appended.
  arma::vec z{2.625, 2.75, 3.25, 3.375, 3.4375, 5.125, 5.625, 6.25, 7.0};
  arma::vec right{0, 3.0, 3.5, 6.25, 7.0};
  expect_knots(seqa1mixed_(z, 0.0, 1.375, 3, 9, 1, 1, 1), right, "right", 0);
  // Left of tau = 0 on the mirrored data: the mirror image, tau last.
  expect_knots(seqa1mixed_(arma::vec(-z), 0.0, 1.375, 3, 9, 0, 1, 1),
               arma::vec(-arma::flipud(right)), "left", 0);

  // Near closing step: the last near interval [3, 3.5] holds 3 values, so
  // its end is appended; the far segment starts there.
  arma::vec z3{2.625, 2.75, 3.25, 3.375, 3.4375, 5.125, 5.5, 6.25, 7.0};
  expect_knots(seqa1mixed_(z3, 2.0, 0.875, 3, 4, 1, 1, 1), arma::vec{2.0, 3.0, 3.5, 6.25, 7.0},
               "near closing appends", 0);
  arma::vec z2{2.5, 2.625, 3.25, 3.375, 3.5, 5.125, 5.5, 6.25, 7.0};
  // Anchored at the data extreme next to the threshold (no tau argument).
  expect_knots(seqa1mixed_(z2, 1.0, 3, 3, 1, 1, 1), arma::vec{2.5, 3.0, 3.5, 5.25, 7.0},
               "right, anchored at zmin", 0);
  expect_knots(seqa1mixed_(arma::vec(-z2), 1.0, 3, 3, 0, 1, 1),
               arma::vec{-7.0, -5.25, -3.5, -3.0, -2.5}, "left, anchored at zmax", 0);

  // del = 0 with zmin = tau: the near step is 0 and the closing step finds
  // two values at tau, so tau is repeated.
  expect_knots(seqa1mixed_(arma::vec{1, 1, 1.5, 2, 2.5, 3}, 1.0, 0.0, 3, 3, 1, 1, 1),
               arma::vec{1, 1, 2, 3}, "repeated tau", 0);
}

// The left side is the mirror image of the right side: for distinct data on a
// binary grid the knots of -z left of -tau are minus the reversed knots of z
// right of tau, and both sides fail alike.
TEST(SideKnots, LeftSideMirrorsRightSide) {
  int compared = 0;
  for (int seed = 1; seed <= 30; ++seed) {
    arma::vec z = rvec("set.seed(" + std::to_string(100 + seed) +
                       "); unique(round(runif(sample(6:30, 1), 0.25, 8) * 64) / 64)");
    const double tau = 0.0, del = 0.5 * (1 + seed % 5);
    const int mz = 1 + (1 << (1 + seed % 3)), mztau = 1 + (1 << (seed % 3));
    const int dfar = 1 + seed % 2, dnear = 1 + (seed / 2) % 2;
    arma::vec r, l;
    std::string er = outcome([&] { return seqa1mixed_(z, tau, del, mz, mztau, 1, dfar, dnear); }, r);
    std::string el = outcome([&] { return seqa1mixed_(arma::vec(-z), -tau, del, mz, mztau, 0, dfar, dnear); }, l);
    std::string tag = "seed " + std::to_string(seed);
    EXPECT_EQ(er.empty(), el.empty()) << tag << ": " << er << " / " << el;
    if (er.empty() && el.empty()) {
      ++compared;
      expect_knots(l, arma::vec(-arma::flipud(r)), tag, 0);
      EXPECT_EQ(r(0), tau) << tag;
      EXPECT_EQ(r(r.n_elem - 1), arma::max(z)) << tag;
    }
  }
  EXPECT_GE(compared, 15);
}

TEST(SideKnots, Failures) {
  arma::vec z{0.5, 1.0, 1.5, 2.0, 2.5, 3.0};
  // Grids without a step.
  EXPECT_THROW_MSG(seqa1mixed_(z, 0.0, 1.0, 3, 0, 1, 1, 1), "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(seqa1mixed_(z, 3.5, 1.0, 1, 3, 0, 1, 1), "Mat::operator(): index out of bounds");
  // Negative grid sizes are refused before anything is allocated.
  EXPECT_THROW_MSG(seqa1mixed_(z, 0.0, 1.0, -3, 3, 1, 1, 1), "seqa1mixed_: mz must be at least 0");
  EXPECT_THROW_MSG(seqa1mixed_(z, 1.0, 3, -1, 0, 1, 1), "seqa1mixed_: mztau must be at least 0");
  // A strict near move past the data: [0, 1] holds one value, and the second
  // value beyond it does not exist.
  EXPECT_THROW_MSG(seqa1mixed_(arma::vec{0.5, 3.0}, 0.0, 1.5, 3, 3, 1, 1, 1),
                   "Mat::operator(): index out of bounds");
  // A far segment without a knot of its own.
  EXPECT_THROW_MSG(seqa1mixed_(arma::vec{0.125, 0.25, 0.3125, 0.375, 0.875}, 0.0, 0.25, 2, 3, 1, 1, 1),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(seqa1mixed_(arma::vec(), 0.0, 1.0, 3, 3, 1, 1, 1),
                   "max(): object has no elements");
}

// The tried walk: seqa1mixed_'s knots where it places them; where it fails,
// false, no knots and no console line (the matrix library writes one before
// it throws).
TEST(SideKnots, TriedWalkFailsWithoutAConsoleLine) {
  struct Case {
    const char* what;
    arma::vec z;
    double tau, del;
    int mz, mztau, side;
  };
  const arma::vec z{0.5, 1.0, 1.5, 2.0, 2.5, 3.0};
  const Case cases[] = {
      {"right", z, 0.0, 1.0, 3, 3, 1},
      {"left", arma::vec(-z), 0.0, 1.0, 3, 3, 0},
      {"near grid without a step", z, 0.0, 1.0, 3, 0, 1},
      {"far grid without a step", z, 3.5, 1.0, 1, 3, 0},
      {"negative grid size", z, 0.0, 1.0, -3, 3, 1},
      {"strict near move past the data", arma::vec{0.5, 3.0}, 0.0, 1.5, 3, 3, 1},
      {"far segment without a knot", arma::vec{0.125, 0.25, 0.3125, 0.375, 0.875}, 0.0, 0.25, 2,
       3, 1},
      {"near segment beyond the data", arma::vec{10.0, 10.25, 10.5, 11.0}, 0.0, 10.5, 3, 3, 1},
      {"no data", arma::vec(), 0.0, 1.0, 3, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arma::vec want;
    const std::string failure =
        outcome([&] { return seqa1mixed_(c.z, c.tau, c.del, c.mz, c.mztau, c.side, 1, 1); }, want);
    arma::vec knots{99.0};
    testing::internal::CaptureStdout();
    const bool placed =
        kvsplines::trytwosegmentknots(c.z, c.tau, c.del, c.mz, c.mztau, c.side, 1, 1, knots);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(placed, failure.empty()) << failure;
    EXPECT_EQ(printed, "");
    if (placed)
      expect_knots(knots, want, c.what, 0);
    else
      EXPECT_TRUE(knots.is_empty());
  }
}

// The near segment can end beyond the far data extreme (data far from the
// threshold and a wide near segment); the far grid would then run backwards.
TEST(SideKnots, NearSegmentBeyondTheDataIsRefused) {
  arma::vec z{10.0, 10.25, 10.5, 11.0};
  for (int mz : {2, 3, 9}) {
    EXPECT_THROW_MSG(seqa1mixed_(z, 0.0, 10.5, mz, 3, 1, 1, 1),
                     "near segment of the knots ends above the largest data value");
    EXPECT_THROW_MSG(seqa1mixed_(arma::vec(-z), 0.0, 10.5, mz, 3, 0, 1, 1),
                     "near segment of the knots ends below the smallest data value");
    EXPECT_THROW_MSG(seqa1mixed_(z, 10.5, mz, 2, 1, 1, 1), "ends above the largest data value");
  }
}

TEST(PlainGridKnots, AllLayouts) {
  struct Case {
    int withtau, side;
    double del, tau;
    arma::vec want;
  };
  const std::vector<Case> cases{
      {1, 1, 2, 0.5, {0.5, 2, 3, 5, 7, 9}}, {1, 4, 0, 0.5, {0.5, 5, 9}},
      {1, 0, 2, 9.5, {1, 3, 5, 7, 8, 9.5}}, {1, 0, 0, 9.5, {1, 5, 9.5}},
      {0, 1, 2, 0.5, {1, 2, 3, 5, 7, 9}},   {2, 1, 0, 0.5, {1, 5, 9}},
      {0, 0, 2, 9.5, {1, 3, 5, 7, 8, 9}},   {-1, 0, 0, 9.5, {1, 5, 9}},
  };
  for (const Case& c : cases) {
    std::string tag = "withtau " + std::to_string(c.withtau) + ", side " +
                      std::to_string(c.side) + ", del " + std::to_string(c.del);
    expect_knots(seqa1_(1, 9, c.tau, c.del, 3, 3, c.side, c.withtau), c.want, tag, 0);
  }
  // A NaN width counts as nonzero: two segments.
  EXPECT_EQ(seqa1_(1, 9, 0.5, kNaN, 3, 3, 1, 0).n_elem, 6u);

  const char* rows = "Col::rows(): indices out of bounds or incorrectly used";
  EXPECT_THROW_MSG(seqa1_(1, 9, 0.5, 2, 0, 3, 1, 0), rows);   // far grid of one point
  EXPECT_THROW_MSG(seqa1_(1, 9, 0.5, 2, 3, 1, 1, 1), rows);   // near grid of one point
  EXPECT_THROW_MSG(seqa1_(1, 9, 9.5, 0, 1, 3, 0, 1), rows);   // single grid, tau added
  EXPECT_THROW_MSG(seqa1_(1, 9, 0.5, 2, -2, 3, 1, 0), "seqa1_: mz must be at least 0");
  EXPECT_THROW_MSG(seqa1_(1, 9, 0.5, 0, -1, 3, 0, 0), "seqa1_: mz must be at least 0");
  EXPECT_THROW_MSG(seqa1_(1, 9, 0.5, 2, 3, -5, 0, 1), "seqa1_: mztau must be at least 0");
  // An unused near count is not looked at.
  expect_knots(seqa1_(1, 9, 0.5, 0, 3, -5, 1, 0), arma::vec{1, 5, 9}, "unused mztau", 0);
}

// The knots follow the data when the running variable changes units or
// origin: the same knots in the new units, as many of them. On the left side
// of this sample the near segment's last position landed a rounding error
// beyond its end after a shift of the origin by 1,000, and the walk took one
// step too many.
TEST(SideKnots, FollowUnitsAndOrigin) {
  reval("set.seed(12345); kv_zu <- runif(2000, -1, 1)");
  const arma::vec z = rvec("kv_zu");
  const arma::vec left = z.elem(arma::find(z < 0)), right = z.elem(arma::find(z >= 0));
  struct Transform {
    const char* what;
    double a, b;
  };
  const Transform table[] = {{"none", 1, 0},          {"scale 1e-6", 1e-6, 0},
                             {"scale 1,000", 1e3, 0}, {"scale 5,000", 5e3, 0},
                             {"scale 1e6", 1e6, 0},   {"income", 1e4, 2e4},
                             {"shift 1,000", 1, 1e3}, {"shift -1,000", 1, -1e3},
                             {"shift 1e7", 1, 1e7}};
  // Near width from the 0.8 (left) and 0.2 (right) quantile in the
  // transformed units, as the one-sided blocks take it.
  for (int side = 0; side < 2; ++side) {
    const arma::vec& zs = side ? right : left;
    const double p = side ? 0.2 : 0.8;
    arma::vec ref;
    for (const Transform& tr : table) {
      const arma::vec t = tr.a * zs + tr.b;
      const double tau = tr.b;
      Rcpp::Environment::global_env().assign("kv_zt", Rcpp::NumericVector(t.begin(), t.end()));
      const double q = kvtest::rnum("unname(quantile(kv_zt, " + std::to_string(p) + "))");
      const double del = side ? q - tau : tau - q;
      const arma::vec k = (seqa1mixed_(t, tau, del, 4, 3, side, 1, 1) - tr.b) / tr.a;
      const std::string what = std::string(tr.what) + (side ? ", right" : ", left");
      if (ref.is_empty()) ref = k;
      expect_knots(k, ref, what, 1e-8);
      EXPECT_TRUE(arma::all(arma::diff(k) > 0)) << what;
      // The grid knots of the never-taker spline from the data extreme to tau.
      const arma::vec g = side ? seqa1mixed0_(t, tau, arma::max(t), 5, 1)
                               : seqa1mixed0_(t, arma::min(t), tau, 5, 1);
      const arma::vec g1 = side ? seqa1mixed0_(zs, 0.0, arma::max(zs), 5, 1)
                                : seqa1mixed0_(zs, arma::min(zs), 0.0, 5, 1);
      expect_knots((g - tr.b) / tr.a, g1, what + ", grid", 1e-8);
    }
  }
}

// Whole-number data (ages, days): grid positions meet data values in exact
// arithmetic, and a value a rounding error from a position is counted as on
// it, so that the knots do not depend on the origin of the data.
TEST(SideKnots, WholeNumbersFollowTheOrigin) {
  reval("set.seed(21); kv_zw <- as.numeric(sample(-60:59, 400, replace = TRUE))");
  const arma::vec z = rvec("kv_zw");
  int compared = 0;
  for (int side = 0; side < 2; ++side) {
    const arma::vec zs = side ? arma::vec(z.elem(arma::find(z >= 0))) : arma::vec(z.elem(arma::find(z < 0)));
    for (double p : {0.1, 0.2, 0.5, 0.8, 0.9}) {
      for (int mz = 3; mz <= 9; ++mz) {
        for (int mztau = 3; mztau <= 9; ++mztau) {
          arma::vec ref;
          for (double origin : {0.0, 2e4, -7e5, 1e7}) {
            const arma::vec t = zs + origin;
            Rcpp::Environment::global_env().assign("kv_zt", Rcpp::NumericVector(t.begin(), t.end()));
            const double q = kvtest::rnum("unname(quantile(kv_zt, " + std::to_string(p) + "))");
            const double del = side ? q - origin : origin - q;
            arma::vec k;
            const std::string err =
                outcome([&] { return seqa1mixed_(t, origin, del, mz, mztau, side, 1, 1); }, k);
            const std::string what = "side " + std::to_string(side) + " p " + std::to_string(p) +
                                     " mz " + std::to_string(mz) + " mztau " +
                                     std::to_string(mztau) + " origin " + std::to_string(origin);
            ASSERT_EQ(err, "") << what;
            k -= origin;
            if (origin == 0.0) {
              ref = k;
              continue;
            }
            expect_knots(k, ref, what, 1e-8);
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_EQ(compared, 2 * 5 * 7 * 7 * 3);
}
