#include "rtest.h"

#include "splines/blockprior.h"
#include "splines/heldvalues.h"
#include "splines/oublocks.h"
#include "splines/splinebasis.h"
#include "splines/threshold.h"
#include "designchecks.h"

#include <cmath>
#include <string>

using kvcheck::expectnear;
using kvtest::reval;
using kvtest::rvec;

namespace {

// Each value of `values` repeated `times` times.
arma::vec repeated(const arma::vec& values, arma::uword times) {
  return arma::repmat(values, times, 1);
}

// The sample of the type model made in R from a running variable `zexpr`
// with threshold tau (the three types of the example, 50/25/25%, functions of
// (z - tau) over half the range of z), split into its cells, with the
// example's knot settings: p = (0.8, 0.2), mz = 4, mzdel = 3, mzna = 4 and the
// g-prior form.
kvsplines::zsample typesample(const std::string& zexpr, double tau, int seed) {
  reval("set.seed(" + std::to_string(seed) + "); kv_z <- " + zexpr + "; kv_tau <- " +
        std::to_string(tau) +
        "; kv_t <- sample(c('c', 'n', 'a'), length(kv_z), TRUE, prob = c(.5, .25, .25));"
        "kv_x <- as.integer(kv_t == 'a' | (kv_t == 'c' & kv_z >= kv_tau))");
  arma::field<arma::vec> cells(2, 2);
  for (int side = 0; side < 2; ++side)
    for (int x = 0; x < 2; ++x)
      cells(side, x) = rvec("kv_z[(kv_z >= kv_tau) == " + std::to_string(side) +
                            " & kv_x == " + std::to_string(x) + "]");
  return {cells, tau, arma::vec{0.8, 0.2}, arma::ivec{4, 4}, arma::ivec{3, 3},
          arma::imat(2, 2, arma::fill::value(4)), true, 3};
}

}  // namespace

// Stray values among values that three or more units share take the nearest
// shared value; the shared value farthest from tau, with the strays nearest
// to it or beyond it, takes the side's extreme; values that cluster are
// tiedvalues'; anything else is kept.
TEST(HeldValues, StrayValuesTakeTheNearestSharedValue) {
  const arma::vec whole = repeated(arma::regspace<arma::vec>(1, 5), 20);  // 100 units
  struct Case {
    const char* what;
    arma::vec strays;
    bool right;
    arma::vec want;
    double from, to;  // shared units at `from` take `to`
  };
  const Case cases[] = {
      {"between shared values, below tau", {2.3, 3.7, 4.5}, false, {2, 4, 4}, 0, 0},
      {"between the nearest shared value and tau", {5.4}, false, {5}, 0, 0},
      {"around and beyond the smallest shared value, below tau", {0.5, 0.9, 1.2, 1.6}, false,
       {0.5, 0.5, 0.5, 2}, 1, 0.5},
      {"around and beyond the largest shared value, above tau", {5.6, 7.5, 4.8, 0.5}, true,
       {7.5, 7.5, 7.5, 1}, 5, 7.5},
      {"between tau and the smallest shared value, above tau", {0.5, 2.9}, true, {1, 3}, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const arma::vec z = arma::join_cols(whole, c.strays);
    const arma::vec v = kvsplines::heldvalues(z, c.right ? 0.0 : 6.0, c.right);
    arma::vec shared = whole;
    shared.replace(c.from, c.to);
    expectnear(v.head(whole.n_elem), shared, 0, "shared values");
    expectnear(v.tail(c.strays.n_elem), c.want, 0, "stray values");
    EXPECT_FALSE(kvsplines::clustered(z, c.right ? 0.0 : 6.0));
  }
  struct Kept {
    const char* what;
    arma::vec z;
  };
  const Kept kept[] = {
      // 12 strays among 112 units: more than a tenth.
      {"too many strays",
       arma::join_cols(whole, arma::vec{1.1, 1.3, 1.6, 1.9, 2.2, 2.6, 3.1, 3.4, 3.8, 4.2, 4.7, 4.9})},
      {"one shared value", arma::join_cols(repeated(arma::vec{3.0}, 10), arma::vec{1.5, 4.5})},
      {"no strays", whole},
      {"a continuous sample", rvec("set.seed(3); runif(200)")}};
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.what);
    expectnear(kvsplines::heldvalues(k.z, 6.0, false), k.z, 0, "values");
  }
  // Values that cluster are those of tiedvalues.
  const arma::vec jittered = whole + rvec("set.seed(4); runif(100, 0, 1e-3)");
  EXPECT_TRUE(kvsplines::clustered(jittered, 6.0));
  expectnear(kvsplines::heldvalues(jittered, 6.0, false), kvsplines::tiedvalues(jittered, 6.0),
             0, "clusters");
}

// The variance of a least-squares coefficient: the diagonal of inv(B'B), in
// any units of the columns, infinite where the design is singular.
TEST(HeldValues, CoefficientVariance) {
  const arma::mat B = arma::reshape(rvec("set.seed(5); rnorm(60)"), 20, 3) + 0.5;
  const arma::mat V = arma::inv_sympd(B.t() * B);
  for (arma::uword c = 0; c < 3; ++c) {
    EXPECT_NEAR(kvsplines::coefvariance(B, c), V(c, c), 1e-12 * V(c, c));
    arma::mat S = B;
    S.col(c) *= 1e6;
    EXPECT_NEAR(kvsplines::coefvariance(S, c), V(c, c) / 1e12, 1e-12 * V(c, c) / 1e12);
  }
  arma::mat dependent = B;
  dependent.col(2) = dependent.col(0) - 2 * dependent.col(1);
  EXPECT_TRUE(std::isinf(kvsplines::coefvariance(dependent, 0)));
  arma::mat zero = B;
  zero.col(1).zeros();
  EXPECT_TRUE(std::isinf(kvsplines::coefvariance(zero, 1)));
  EXPECT_TRUE(std::isinf(kvsplines::coefvariance(B, 3)));
}

// The placements take the values the units hold only where the knots over
// the values as they are show that the units do not identify them: jittered
// whole numbers whose walk puts knots inside the clusters next to tau,
// whole numbers with a few stray values that the walk needs, and jittered
// whole numbers whose walk places the clusters' knots (the same to the
// jitter); never continuous samples, bulks far apart or samples without
// values to hold.
TEST(HeldValues, SamplesWhoseKnotsTheUnitsDoNotIdentify) {
  // holds: some cell's units hold values other than their own (the choice
  // is not trivial); held: the placements take them.
  struct Case {
    const char* what;
    const char* z;
    double tau;
    int seed;
    bool holds, held;
  };
  const Case cases[] = {
      {"jittered whole numbers, a heavy value above tau",
       "c(sample(1:5, 500, TRUE), ifelse(rbinom(500, 1, .75) == 1, 6, sample(6:10, 500, TRUE))) + "
       "runif(1000, 0, 1e-3)",
       5.5, 7001, true, true},
      {"the same whole numbers without the jitter",
       "c(sample(1:5, 500, TRUE), ifelse(rbinom(500, 1, .75) == 1, 6, sample(6:10, 500, TRUE)))",
       5.5, 7001, false, false},
      {"whole numbers with ten decimals",
       "{z <- sample(1:10, 2000, TRUE); z[1:10] <- runif(10, 1, 10); z}", 5.5, 1, true, true},
      {"jittered whole numbers, two of them at and above tau",
       "sample(1:8, 400, TRUE) + runif(400, 0, 1e-3)", 7.0, 1, true, true},
      {"a uniform bulk beside a far bulk", "c(runif(800, -1, 1), runif(700, 40, 41))", 0.0, 7009,
       true, false},
      {"three far bulks", "c(runif(500, -1, 1), runif(500, 40, 41), runif(500, 80, 81))", 0.0,
       7010, true, false},
      {"a uniform bulk beside a code 99", "c(runif(800, 0, 1), rep(99, 40))", 0.5, 9, true, false},
      {"heaped incomes", "{z <- rlnorm(2000, 10, 0.5); h <- runif(2000) < 0.7; "
                         "z[h] <- round(z[h], -3); z}",
       25000, 2, false, false},
      {"a continuous sample", "runif(1000, -1, 1)", 0.0, 3, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kvsplines::zsample s = typesample(c.z, c.tau, c.seed);
    bool holds = false;
    for (arma::uword side = 0; side < 2; ++side)
      for (arma::uword x = 0; x < 2; ++x)
        holds = holds || arma::any(kvsplines::heldvalues(s.cells(side, x), c.tau, side == 1) !=
                                   s.cells(side, x));
    EXPECT_EQ(holds, c.holds);
    EXPECT_EQ(kvsplines::placeheld(s), c.held);
  }
}

// On their own, the exported blocks decide with their own units: a side of
// jittered whole numbers whose walk cuts the clusters next to tau is placed
// on the clusters, a continuous bulk beside far values on the walk over its
// values.
TEST(HeldValues, BlocksOnTheirOwn) {
  const arma::vec mu{0.5, 0.5};
  struct Case {
    const char* what;
    const char* z;
    double tau;
    bool right, held;
  };
  const Case cases[] = {
      {"jittered whole numbers above tau",
       "set.seed(11); ifelse(rbinom(400, 1, .75) == 1, 6, sample(6:10, 400, TRUE)) + "
       "runif(400, 0, 1e-3)",
       5.5, true, true},
      {"jittered whole numbers below tau", "set.seed(12); sample(1:5, 400, TRUE) + runif(400, 0, 1e-3)",
       5.5, false, true},
      {"a bulk beside a distant code", "set.seed(13); c(runif(400, 0.5, 0.51), rep(1.5, 20))", 0.5, true,
       false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const arma::vec z = rvec(c.z);
    EXPECT_TRUE(kvsplines::clustered(z, c.tau));
    EXPECT_EQ(kvsplines::placeheldonesided(z, c.tau, c.right ? 0.2 : 0.8, 4, 3, 1, 1, c.right),
              c.held);
    double del = 0.0;
    arma::vec knots;
    ASSERT_EQ(kvsplines::placeonesided(z, c.tau, c.right ? 0.2 : 0.8, 4, 3, 1, 1, 0, c.right,
                                       c.held, del, knots),
              kvsplines::placement::placed);
    const arma::vec x = c.right ? arma::join_cols(arma::vec{c.tau}, z)
                                : arma::join_cols(z, arma::vec{c.tau});
    const qormakebasisdatOU_ B =
        c.right ? makebasisdatrightOU_(z, x, c.tau, 0.2, 4, 3, 1, 1, 0, mu)
                : makebasisdatleftOU_(z, x, c.tau, 0.8, 4, 3, 1, 1, 0, mu);
    expectnear(B.knots, knots, 0, "block knots");
  }
}

// A spline across the threshold on its own: jittered whole numbers whose
// walks on fine grids cut the clusters next to tau are placed on the
// clusters, continuous bulks far apart on the walks over their values.
TEST(HeldValues, SplineAcrossOnItsOwn) {
  struct Case {
    const char* what;
    const char* zl;
    const char* zr;
    double tau;
    bool held;
  };
  const Case cases[] = {
      {"jittered whole numbers", "set.seed(21); sample(1:5, 300, TRUE) + runif(300, 0, 1e-3)",
       "set.seed(22); sample(6:10, 300, TRUE) + runif(300, 0, 1e-3)", 5.5, true},
      {"a bulk beside far bulks", "set.seed(23); runif(300, -1, 0)",
       "set.seed(24); c(runif(150, 0, 1), runif(150, 40, 41), runif(20, 80, 80.5))", 0.0, false}};
  const arma::ivec nk{10, 10};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const arma::vec zl = rvec(c.zl), zr = rvec(c.zr);
    EXPECT_TRUE(kvsplines::clustered(zl, c.tau) || kvsplines::clustered(zr, c.tau));
    EXPECT_EQ(kvsplines::placeheldacross(zl, zr, c.tau, nk, 3), c.held);
    const arma::vec knots = kvsplines::knotsacross(zl, zr, c.tau, nk, 3, c.held);
    const arma::vec zt = arma::join_cols(zl, zr);
    const arma::ivec unused{0};
    const qorreg D = makebasisdatgpriorrddna_(arma::ones(zt.n_elem, 1), zl, zr, c.tau, zt, nk,
                                              unused, unused, arma::zeros(3));
    expectnear(D.Kf(0), knots, 0, "design knots");
  }
}
