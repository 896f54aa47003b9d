#include "rtest.h"

#include "splines/blockprior.h"
#include "splines/heldvalues.h"
#include "splines/oublocks.h"
#include "splines/splinebasis.h"
#include "splines/threshold.h"
#include "splines/zdesign.h"
#include "designchecks.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using kvcheck::expectnear;
using kvtest::reval;
using kvtest::rvec;

namespace {

// Each value of `values` repeated `times` times.
arma::vec repeated(const arma::vec& values, arma::uword times) {
  return arma::repmat(values, times, 1);
}

// The cells (side, treatment) of the sample kv_z, kv_x, kv_tau in R.
arma::field<arma::vec> rcells() {
  arma::field<arma::vec> cells(2, 2);
  for (int side = 0; side < 2; ++side)
    for (int x = 0; x < 2; ++x)
      cells(side, x) = rvec("kv_z[(kv_z >= kv_tau) == " + std::to_string(side) +
                            " & kv_x == " + std::to_string(x) + "]");
  return cells;
}

// The cells (side, treatment) of the type model's sample made in R from a
// running variable `zexpr` with threshold tau: the three types of the
// example, 50/25/25%, drawn after z with the same seed.
arma::field<arma::vec> typecells(const std::string& zexpr, double tau, int seed) {
  reval("set.seed(" + std::to_string(seed) + "); kv_z <- " + zexpr + "; kv_tau <- " +
        std::to_string(tau) +
        "; kv_t <- sample(c('c', 'n', 'a'), length(kv_z), TRUE, prob = c(.5, .25, .25));"
        "kv_x <- as.integer(kv_t == 'a' | (kv_t == 'c' & kv_z >= kv_tau))");
  return rcells();
}

// The sample's description with the example's knot settings (p = (0.8, 0.2),
// mz = 4, mzdel = 3, mzna = 4) under the g-prior form.
kvsplines::zdesign describecells(const arma::field<arma::vec>& cells, double tau) {
  return kvsplines::describesample(cells, tau, arma::vec{0.8, 0.2}, arma::ivec{4, 4},
                                   arma::ivec{3, 3}, arma::imat(2, 2, arma::fill::value(4)), true,
                                   3);
}

// What the scale a description chose does: "as is", "merges", "absorbs" or
// "merges+absorbs".
std::string kind(const kvsplines::valuescale& s) {
  if (s.asis()) return "as is";
  if (s.merges() && s.absorbs()) return "merges+absorbs";
  return s.merges() ? "merges" : "absorbs";
}

// Every placed spline of a description reaches all of its units.
void expectreach(const kvsplines::zdesign& d) {
  for (std::size_t i = 0; i < d.knots.size(); ++i) {
    const kvsplines::zknots& k = d.knots[i];
    if (!k.placed()) continue;
    const kvsplines::zspline& sp = d.splines[i];
    const arma::vec units = sp.across ? arma::vec(arma::join_cols(sp.z, sp.zr)) : sp.z;
    EXPECT_LE(k.knots.min(), units.min()) << "spline " << i;
    EXPECT_GE(k.knots.max(), units.max()) << "spline " << i;
  }
}

}  // namespace

// Merging rungs stand where the sorted gaps between distinct values step up
// by kBand; their groups take their smallest value, the last group its
// largest, and the group next to tau takes tau where it spans at most
// kNearTie of the gap to its nearer neighbour with tau among its values.
TEST(HeldValues, MergingRungs) {
  // Three groups, 1..1.002, 2..2.02 and 3..3.004, in mixed order: gaps of at
  // most 0.01 inside them, 0.98 and 0.998 between; tau reaches a group within
  // 0.125 * 0.98 = 0.1225.
  const arma::vec z{2.01, 1.0, 3.004, 1.002, 2.0, 3.0, 1.001, 2.02, 3.003};
  const kvsplines::valuescale s = kvcheck::mergingrung(z);
  EXPECT_NEAR(s.gap(), 0.01, 1e-12);
  EXPECT_EQ(s.between(), 3.0 - 2.02);
  struct Case {
    const char* what;
    double tau;
    bool right;
    arma::vec want;
  };
  const Case cases[] = {
      {"tau far below", 0.5, true, {2, 1, 3.004, 1, 2, 3.004, 1, 2, 3.004}},
      {"tau 0.012 below the first group's largest value", 0.99, true,
       {2, 0.99, 3.004, 0.99, 2, 3.004, 0.99, 2, 3.004}},
      {"tau 0.01 above the last group's smallest value", 3.01, false,
       {2, 1, 3.01, 1, 2, 3.01, 1, 2, 3.01}},
      {"tau 0.13 above it", 3.13, false, {2, 1, 3.004, 1, 2, 3.004, 1, 2, 3.004}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectnear(s.values(z, c.tau, c.right), c.want, 0, "values");
  }
  // Tenths far from the group read nothing of its reach: beside pairs of
  // records at 10, 10.1 and 10.2 (roundings too, 0.098 between them) the
  // first group still reaches a tau 0.052 below its largest value, within
  // 0.125 of its own gap of 0.998.
  const arma::vec tenths = arma::join_cols(z, arma::vec{10, 10.002, 10.1, 10.102, 10.2, 10.202});
  const kvsplines::valuescale st = kvcheck::mergingrung(tenths);
  ASSERT_NEAR(st.between(), 0.098, 1e-12);
  expectnear(st.values(arma::vec{1.0, 1.002, 2.0}, 0.95, true), arma::vec{0.95, 0.95, 2}, 0,
             "tenths far from tau");

  // Units of the pool on their own take the values of their own groups.
  expectnear(s.values(arma::vec{2.02, 2.0, 3.003}, 0.5, true), arma::vec{2, 2, 3.003}, 0,
             "a subset");
  // The group next to tau takes tau where the side's units hold several of
  // its values; one value of it that they hold stays as it is (a value a
  // rounding below a whole-number tau stays below it).
  expectnear(s.values(arma::vec{2.0, 2.01, 3.0, 3.003}, 3.01, false),
             arma::vec{2, 2, 3.01, 3.01}, 0, "several values next to tau");
  expectnear(s.values(arma::vec{2.0, 2.01, 3.0}, 3.01, false), arma::vec{2, 2, 3.0}, 0,
             "one value next to tau");
  // A side whose units hold one group takes its extreme away from tau, so
  // that knots over the side reach every unit, though the group is next to
  // tau and a near tie with it.
  expectnear(s.values(arma::vec{3.003, 3.0, 3.004}, 3.01, false), arma::vec{3.0, 3.0, 3.0}, 0,
             "one group below tau");
  expectnear(s.values(arma::vec{1.002, 1.0}, 0.99, true), arma::vec{1.002, 1.002}, 0,
             "one group at or above tau");

  // Groups of width w a gap of 1 apart, tau 0.001 below the first: with tau
  // among its values the first spans 0.124 of that gap (it takes tau), or
  // 0.128 (it keeps its smallest value).
  for (const double w : {0.123, 0.127}) {
    SCOPED_TRACE(testing::Message() << "width " << w);
    const arma::vec g{0.0, w / 2, w, 1 + w, 1 + 1.5 * w, 1 + 2 * w, 2 + 2 * w};
    const arma::vec v = kvcheck::mergingrung(g).values(g, -0.001, true);
    EXPECT_EQ(v(0), w < 0.125 ? -0.001 : 0.0);
    EXPECT_EQ(v(2), v(0));
    EXPECT_EQ(v(3), 1 + w);
  }

  // Gaps that step up by less than kBand make no merging rung: pairs 0.2
  // apart, 0.99 between them (4.95 times), or values 1 apart throughout; by
  // 5.05 times (0.198 and 1) they do.
  struct Steps {
    const char* what;
    arma::vec z;
    bool rung;
  };
  const Steps steps[] = {{"a step of 4.95", {0, 0.2, 1.19, 1.39, 2.38, 2.58}, false},
                         {"a step of 5.05", {0, 0.198, 1.198, 1.396, 2.396, 2.594}, true},
                         {"whole numbers", repeated(arma::regspace<arma::vec>(1, 5), 3), false}};
  for (const Steps& c : steps) {
    SCOPED_TRACE(c.what);
    bool merging = false;
    for (const kvsplines::valuescale& r : kvcheck::ladderof(c.z)) merging = merging || r.merges();
    EXPECT_EQ(merging, c.rung);
  }

  // Whole numbers with a jitter beside a distant missing-value code: the
  // finest merging rung groups the whole numbers and the code apart, each
  // group within a rounding of the narrowest gap between them (0.025 x
  // 0.9998): the values up to rounding, with which the ladder starts. The
  // next merges the whole numbers into one group (which takes a tau 124.5
  // below its largest value, 0.125 of its gap of 995.9998 to the code); that
  // group is a body of values beside a code, not a rounding, though as
  // narrow beside the gap.
  const arma::vec coded{1, 1.0001, 1.0002, 2, 2.0001, 2.0002, 3, 3.0001, 3.0002, 999, 999, 999};
  std::vector<kvsplines::valuescale> rungs = kvcheck::ladderof(coded);
  ASSERT_FALSE(rungs[0].asis());
  EXPECT_DOUBLE_EQ(rungs[0].rounding(), 0.025 * (2 - 1.0002));
  rungs.erase(std::remove_if(rungs.begin(), rungs.end(),
                             [](const kvsplines::valuescale& r) { return !r.merges(); }),
              rungs.end());
  ASSERT_EQ(rungs.size(), 2u);
  EXPECT_EQ(rungs[1].rounding(), rungs[0].rounding());
  expectnear(rungs[0].values(coded, -200.0, true),
             arma::vec{1, 1, 1, 2, 2, 2, 3, 3, 3, 999, 999, 999}, 0, "jitter and code");
  EXPECT_TRUE(rungs[0].neartie(coded));
  expectnear(rungs[1].values(coded, -200.0, true),
             arma::vec{1, 1, 1, 1, 1, 1, 1, 1, 1, 999, 999, 999}, 0, "one group and code");
  expectnear(rungs[1].values(coded, -121.0, true),
             arma::vec{-121, -121, -121, -121, -121, -121, -121, -121, -121, 999, 999, 999}, 0,
             "one group taking tau");
  // A code 99999 on three records beside 180 jittered whole numbers, 50,000
  // times their extent away, is a far record: no rung stands at its gap, nor
  // does an absorbing rung take it. The ladder reads the body alone (its last
  // group takes its largest value); far records, a spline of them alone (the
  // others are placed without them), hold their own values.
  const arma::vec whole = arma::repelem(arma::vec{1, 2, 3}, 60, 1) +
                          arma::repmat(arma::regspace<arma::vec>(0, 59) * 3e-6, 3, 1);
  const arma::vec far = arma::join_cols(whole, arma::vec(3, arma::fill::value(99999)));
  const std::vector<kvsplines::valuescale> farrungs = kvsplines::ladder(far, 1.5);
  kvcheck::expectmirrored(far, 1.5);
  ASSERT_EQ(farrungs.size(), 1u);
  EXPECT_DOUBLE_EQ(farrungs[0].rounding(), 0.025 * (2 - whole(59)));
  expectnear(farrungs[0].values(whole, -200.0, true),
             arma::repelem(arma::vec{1, 2, whole(179)}, 60, 1), 0, "jitter beside a far code");
  const arma::vec codes{99999, 99999, 199999};
  expectnear(farrungs[0].values(codes, -200.0, true), codes, 0, "far codes");
}

// A rounding is one value, read from the values next to it and on the
// sample's own scale: a run of values within kRounding of the gaps that
// bound it, held by kShared units, beside groups mostly blurred alike; the
// first scale of the ladder holds the values up to rounding, and its
// rounding is kRounding of the narrowest gap next to a group it merges. A
// window of distinct records beside values held exactly, a body of values
// beside far codes, and a far bulk beside wider bulks are values.
TEST(HeldValues, Roundings) {
  // The rounding a reading of the values that z nearly are (v(z)) gives:
  // kRounding of the narrowest gap next to a group of several values.
  reval(
      "kv_rounding <- function(z, v) { u <- sort(unique(z)); g <- v(u);"
      "  lo <- tapply(u, g, min); hi <- tapply(u, g, max); k <- length(lo);"
      "  gaps <- lo[-1] - hi[-k]; near <- pmin(c(Inf, gaps), c(gaps, Inf));"
      "  if (any(hi > lo)) 0.025 * min(near[hi > lo]) else 0 }");
  struct Case {
    const char* what;
    std::string z;
    const char* nearly;  // the values z nearly is, as a function of z; "" where none merge
    double tau = std::numeric_limits<double>::quiet_NaN();  // the median where not given
  };
  const char* years =
      "years <- as.numeric(seq(as.Date('2010-01-01'), as.Date('2019-01-01'), by = 'year') - "
      "as.Date('2020-01-01')); ";
  const std::string window = std::string("set.seed(3); ") + years +
                             "ifelse(runif(1000) < .6, sample(years, 1000, TRUE), "
                             "sample(0:6, 1000, TRUE) + 365 * (runif(1000) < .5))";
  const std::string likert = "zc <- sample(1:7, 2000, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1)); ";
  const std::string half = "h <- runif(length(zc)) < .5; ";
  const std::string fc = "FC2 <- function(z) round((z - 32) * 5 / 9, 2) * 9 / 5 + 32; ";
  const std::string feet = "set.seed(5); zc <- sample(1:10, 1000, TRUE); " + half +
                           "z <- ifelse(h, zc / 0.3048 * 0.3048, zc); ";
  const Case cases[] = {
      {"a jitter of 1e-3 recorded to 4 decimals",
       "set.seed(1); rep(1:8, 50) + round(runif(400, 0, 1e-3), 4)", "round"},
      {"half of the records through feet and back",
       "set.seed(1); z <- rep(1:6, 70); i <- runif(420) < .5; z[i] <- z[i] / 0.3048 * 0.3048; z",
       "round"},
      {"a jitter of 5% of the spacing", "set.seed(1); rep(1:8, 50) + runif(400, 0, 0.05)", ""},
      {"two values of a continuous sample each a rounding from another",
       "set.seed(1); z <- runif(1000); c(z, z[1:2] + 1e-13)", ""},
      // Arithmetic's noise is a few ulps: three records 45 and 90 ulps
      // apart are three values.
      {"three records of a continuous sample 45 ulps apart",
       "set.seed(1); z <- runif(1000, 0.5, 1); c(z, z[1] + 1e-14, z[1] + 2e-14)", ""},
      // Two records of a continuous sample within noise are one value, but
      // no reading of values up to rounding: two records are not shared.
      {"two records of a continuous sample a few ulps apart",
       "set.seed(1); z <- runif(1000, 0.5, 1); c(z, z[1] * (1 + 4 * .Machine$double.eps))", ""},
      // Records a conversion left 3.5 ulps of the largest magnitude apart,
      // 14 from end to end, beside values held exactly: noise alone makes
      // them one value.
      {"whole numbers, the records of 50 a few ulps apart",
       "z <- rep(1:100, 20); z[z == 50] <- 50 + 5e-14 * (0:4); z", "round"},
      // A far record sets no noise: beside a typo of 1e15, whole numbers
      // remain values, and so do tenths beside a fill value.
      {"whole numbers beside a typo at 1e15", "c(rep(1:10, 100), 1e15)", ""},
      {"tenths beside five single-precision fill values",
       "set.seed(2); c(round(rnorm(1000, 37, .5), 1), rep(9.96921e36, 5))", ""},
      {"whole numbers that units share", "rep(1:10, 100)", ""},
      // Close pairs and triples of a continuous sample among values held by
      // one unit each are no rounding.
      {"a continuous sample of 20,000 units", "set.seed(8); rnorm(20000)", ""},
      {"Likert answers and a code 999 for a quarter, through feet and back",
       "set.seed(2); z <- rep(1:7, 100); z[runif(700) < .25] <- 999; i <- runif(700) < .5; "
       "z[i] <- z[i] / 0.3048 * 0.3048; z",
       "round"},
      {"the same with a jitter of 1e-3 recorded to 4 decimals",
       "set.seed(2); z <- rep(1:7, 100); z[runif(700) < .25] <- 999; "
       "z + round(runif(700, 0, 1e-3), 4)",
       "round"},
      {"a jitter beside an exact far code",
       "set.seed(2); c(rep(1:7, 100) + round(runif(700, 0, 1e-2), 3), rep(999, 200))", "round"},
      {"only the records of 8 through centimetres and back",
       "set.seed(2); z <- rep(7:10, 100); i <- runif(400) < .5; z[i] <- z[i] / 2.54 * 2.54; z",
       "round"},
      {"values few units hold among jittered ones",
       "set.seed(3); ifelse(runif(1000) < .6, 30, sample(1:60, 1000, TRUE)) + "
       "runif(1000, 0, 1e-3)",
       "round"},
      {"days after a reform beside years, and a follow-up week a year later", window, ""},
      // A rounding on one side: Fahrenheit through Celsius at 2 decimals on
      // half of the records of 6 to 10, those of 1 to 5 exact: the pairs of
      // values that each rounding leaves are roundings of one value, as the
      // groups on their one side tell.
      {"whole numbers, half of the records above 5 through Celsius at 2 decimals",
       "set.seed(29); " + fc + "zc <- rep(1:10, 100); h <- zc > 5 & runif(1000) < .5; "
       "ifelse(h, FC2(zc), zc)",
       "round"},
      // Roundings that leave some values exact, on half of the records.
      {"Likert answers through Fahrenheit to Celsius at 2 decimals (5 stays exact)",
       "set.seed(4); " + fc + likert + half + "ifelse(h, FC2(zc), zc)", "round"},
      {"brackets through pounds at 1 decimal (0 stays exact)",
       "set.seed(4); zc <- sample(c(0, 1, 2, 5, 10, 20, 50), 2000, TRUE); " + half +
           "ifelse(h, round(zc / 0.45359237, 1) * 0.45359237, zc)",
       "round"},
      {"tenths in single precision (halves stay exact)",
       "set.seed(4); zc <- round(rnorm(1000, 37, .5), 1); " + half +
           "ifelse(h, readBin(writeBin(zc, raw(), size = 4), 'double', size = 4, n = 1000), zc)",
       "function(u) round(u, 1)"},
      // The same records centred, moved and in other units.
      {"whole numbers through feet on half of the records", feet + "z", "round"},
      {"the same centred at 6", feet + "z - 6", "round"},
      {"the same plus 1000", feet + "z + 1000", "round"},
      {"the same centred and in centimetres", feet + "2.54 * (z - 6)",
       "function(u) round(u / 2.54)"},
      // A far continuous tail, far codes.
      {"jittered whole numbers beside a far continuous tail",
       "set.seed(6); c(sample(1:10, 1000, TRUE) + runif(1000, 0, 0.01), runif(300, 11, 100))",
       "function(u) ifelse(u < 10.5, round(u), u)"},
      // A tail whose gaps grow to 1e15 sets no noise on the values.
      {"whole numbers beside a tail at 10 x 30^j", "c(rep(1:10, 99), 10 * 30^(1:10))", ""},
      // One group beside a run tells nothing of a blur: a margin beside a
      // small cluster of records 200 times its width away (the cluster in
      // the body), ages beside a block of whole numbers far above them.
      {"a uniform margin beside five records 200 times its width away",
       "set.seed(31); c(runif(2000, -1, 1), 401 + runif(5, 0, 0.04))", ""},
      {"ages beside a block of whole numbers 100,000 above them",
       "c(rep(18:40, 80), rep(100000:100010, 9))", ""},
      // Values few units hold among jittered ones that many hold: a jitter
      // of a thousandth on counts kept one by one up to 60 and by tens
      // beyond (a few units at each ten). On Likert answers and codes 97 to
      // 99 recorded to 3 decimals, the answers are roundings; the codes,
      // 90 spacings away, are read from each other, two values each that
      // three codes cannot tell from a set of values.
      {"jittered counts then tens",
       "set.seed(11); v <- pmin(ceiling(exp(rnorm(1000, log(30), 0.9))), 400); "
       "ifelse(v > 60, 10 * round(v / 10), v) + runif(1000, 0, 1e-3)",
       "round"},
      {"jittered Likert answers with codes 97 to 99 for 15%",
       "set.seed(12); " + likert + "i <- runif(2000) < .15; zc[i] <- sample(97:99, sum(i), TRUE); "
       "zc + round(runif(2000, 0, 1e-3), 3)",
       "function(u) ifelse(u < 50, round(u), u)"},
      {"Likert answers with codes 998 and 999 for a quarter",
       "set.seed(7); " + likert + "zc[runif(2000) < .25] <- sample(998:999, 2000, TRUE)[1]; "
       "i <- runif(2000) < .25; zc[i] <- sample(998:999, sum(i), TRUE); zc",
       ""},
      {"a continuous margin with codes on both sides",
       "set.seed(7); z <- runif(1000, -1, 1); i <- runif(1000) < .25; "
       "z[i] <- sample(c(-999:-997, 997:999), sum(i), TRUE); z",
       ""},
      {"a bulk of 20 units beside wider bulks",
       "set.seed(24); c(runif(450, -1, 1), runif(150, 40, 41), runif(20, 80, 80.5))", ""},
      // Pairs of values that many units hold: a hundredth of the spacing
      // apart at every whole amount, a second grid (prices a cent below
      // them), they are values; a jitter recorded to one decimal more than
      // that leaves pairs a thousandth apart, roundings; and roundings whose
      // widths differ a hundredfold from value to value (a conversion that
      // leaves some values a hundredth of the spacing off, others a
      // ten-thousandth) are roundings each.
      {"prices a cent below whole amounts on 30% of the records",
       "set.seed(25); p <- sample(1:20, 1500, TRUE); ifelse(runif(1500) < .3, p - 0.01, p)", ""},
      {"a jitter of a thousandth recorded to 3 decimals",
       "set.seed(26); rep(1:8, 100) + round(runif(800, 0, 1e-3), 3)", "round"},
      // A jitter of 2% of the spacing recorded to two decimals leaves three
      // values at each whole number: no pair of a second grid, a rounding.
      {"a jitter of 2% of the spacing recorded to two decimals",
       "set.seed(28); rep(1:8, 100) + round(runif(800, 0, 0.02), 2)", "round"},
      // Pairs a hundredth apart whose spacing drifts from value to value
      // (a calibration that leaves half of the records of k at
      // k - 0.01 (1 + k / 100)) are not spaced alike: roundings each.
      {"half of the records a drifting hundredth below each whole number",
       "set.seed(27); k <- rep(1:8, 100); k - (runif(800) < .5) * 0.01 * (1 + k / 100)", "round"},
      // A heap of incomes at a thousand with a record beside it is two
      // values, the record no blur of the heap.
      {"incomes heaped at thousands beside continuous records",
       "set.seed(51342); z <- rlnorm(1000, 10, 0.5); h <- runif(1000) < .7; "
       "z[h] <- 1000 * round(z[h] / 1000); z",
       ""},
      {"roundings a hundredfold apart in width",
       "set.seed(27); z <- rep(1:8, 100); h <- runif(800) < .5; "
       "z + h * c(0.011, 1e-4, 0.013, 1.2e-4, 0.009, 0.9e-4, 0.012, 1.1e-4)[z]",
       "round"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reval("kv_rz <- {" + c.z + "}");
    const arma::vec z = rvec("kv_rz");
    const double want = *c.nearly ? rvec(std::string("kv_rounding(kv_rz, ") + c.nearly + ")")(0)
                                   : 0.0;
    const double tau = std::isnan(c.tau) ? arma::median(z) : c.tau;
    const std::vector<kvsplines::valuescale> rungs = kvsplines::ladder(z, tau);
    kvcheck::expectmirrored(z, tau);
    EXPECT_NEAR(rungs[0].rounding(), want, 1e-12 * want);
    EXPECT_EQ(rungs[0].asis(), want == 0);
    // The values up to rounding are the values z nearly is.
    if (*c.nearly) {
      const arma::vec nearly = rvec(std::string("(") + c.nearly + ")(kv_rz)");
      const arma::uvec g = rungs[0].groups(z);
      for (arma::uword i = 1; i < z.n_elem; ++i)
        if ((g(i) == g(0)) != (nearly(i) == nearly(0))) {
          ADD_FAILURE() << "values " << z(0) << " and " << z(i) << " read apart from what they are";
          break;
        }
      EXPECT_EQ(arma::uvec(arma::unique(g)).n_elem, arma::vec(arma::unique(nearly)).n_elem);
    }
  }

  // Ages with a jitter of 2.6% of the spacing recorded to 3 decimals: the
  // records of an age next to a part of its own records are no strays of
  // that part, which is no rounding of its own; what reads as a rounding is
  // the records of an age.
  {
    const arma::vec z = rvec("set.seed(23665); w <- sample(18:40, 400, TRUE); set.seed(32330); "
                             "w + round(runif(400, -0.013, 0.013), 3)");
    EXPECT_GT(kvsplines::ladder(z, 38)[0].rounding(), 0.02);
    kvcheck::expectmirrored(z, 38);
  }

  // A close pair of a continuous stretch touching jittered whole numbers,
  // a ten-thousandth apart: the roundings about it hold most of the units
  // there, but it lies off their grid, and its records are two values.
  {
    reval("set.seed(18547); whole <- runif(600) < .7; "
          "w <- ifelse(whole, sample(1:10, 600, TRUE), runif(600, 10, 20)); "
          "set.seed(39644); kv_rz <- w + whole * runif(600, 0, 0.01)");
    const arma::vec z = rvec("kv_rz");
    const arma::vec pair = z.elem(arma::find(z > 11.299 && z < 11.2992));
    ASSERT_EQ(pair.n_elem, 2u);
    const arma::uvec g = kvsplines::ladder(z, 10)[0].groups(pair);
    EXPECT_NE(g(0), g(1));
    kvcheck::expectmirrored(z, 10);
  }

  // Jittered whole numbers whose lowest value touches 1,000 units spread
  // below it: the values beside the spread may read as they are, but those
  // two spacings and more from it are one value each.
  {
    reval("set.seed(6); kv_rz <- c(sample(1:10, 1000, TRUE) + runif(1000, 0, 0.01), "
          "runif(1000, -90, 0))");
    const arma::vec z = rvec("kv_rz");
    const arma::uvec g = kvcheck::ladderof(z)[0].groups(z);
    for (double v = 3; v <= 10; ++v) {
      const arma::uvec at = arma::find(z >= v && z < v + 0.5);
      EXPECT_EQ(arma::uvec(arma::unique(arma::uvec(g.elem(at)))).n_elem, 1u) << "records of " << v;
    }
  }

  // Near ties at the rung that merges the days after a reform, or the times
  // of day after it, beside months before it held exactly; and at the rung
  // that merges whole numbers with a jitter of 5% of their spacing.
  const std::string months =
      "months <- as.numeric(seq(as.Date('2018-01-01'), as.Date('2019-12-01'), by = 'month') - "
      "as.Date('2020-01-01')); b <- runif(1000) < .6; ";
  struct Ties {
    const char* what;
    std::string z;
    arma::uword groups;  // of the rung that merges the values from 0 on into one
    bool ties;           // whether these are near ties there
  };
  const Ties ties[] = {
      {"days with a time of day", "set.seed(2); " + months +
                                      "ifelse(b, sample(months, 1000, TRUE), "
                                      "sample(0:2, 1000, TRUE) + runif(1000))",
       25, false},
      {"whole numbers with a jitter of 5%", "set.seed(2); rep(c(-3, -2, -1, 0), 250) + "
                                            "runif(1000, 0, 0.05)",
       4, true}};
  for (const Ties& c : ties) {
    SCOPED_TRACE(c.what);
    const arma::vec z = rvec(c.z);
    const arma::vec after = z.elem(arma::find(z >= 0));
    bool found = false;
    for (const kvsplines::valuescale& r : kvcheck::ladderof(z)) {
      if (!r.merges() || r.absorbs() || arma::uvec(arma::unique(r.groups(z))).n_elem != c.groups)
        continue;
      found = true;
      EXPECT_EQ(r.neartie(after), c.ties);
      // the values before 0: months held exactly, or whole numbers blurred
      EXPECT_TRUE(r.neartie(z.elem(arma::find(z < -1))));
    }
    EXPECT_TRUE(found);
  }

  // Household sizes with codes 97 to 99 for a quarter: at the rung that
  // merges the sizes into one group and the codes into another, the sizes
  // are no tie, however alike the widths: a jitter blurs a run of values,
  // not one group beside another. So it does at the values up to rounding:
  // two jittered values tell nothing of each other's blur, three do.
  const arma::vec coded = rvec(
      "set.seed(4); z <- sample(1:9, 1000, TRUE, prob = c(.28, .33, .15, .13, .06, .03, .01, "
      ".005, .005)); i <- runif(1000) < .25; z[i] <- sample(97:99, sum(i), TRUE); z");
  bool merged = false;
  for (const kvsplines::valuescale& r : kvcheck::ladderof(coded)) {
    if (!r.merges() || r.absorbs() || arma::uvec(arma::unique(r.groups(coded))).n_elem != 2)
      continue;
    merged = true;
    EXPECT_FALSE(r.neartie(coded.elem(arma::find(coded < 50))));
  }
  EXPECT_TRUE(merged);
  const arma::vec two = rvec("set.seed(5); c(rep(5, 30), rep(6, 30)) + runif(60, 0, 1e-3)");
  EXPECT_EQ(kvcheck::ladderof(two)[0].rounding(), 0.0);
  const arma::vec three = rvec("set.seed(5); rep(5:7, 30) + runif(90, 0, 1e-3)");
  EXPECT_GT(kvcheck::ladderof(three)[0].rounding(), 0.0);
  // A stray record a tenth above each jittered value: no value that units
  // share lies within kBand of the stray's gap, and the jittered values
  // further on tell that each is a rounding.
  const arma::vec strays =
      rvec("set.seed(6); c(rep(1:8, 50) + runif(400, 0, 1e-3), 1:8 + 0.1)");
  EXPECT_GT(kvcheck::ladderof(strays)[0].rounding(), 0.0);
  // Nor do half points that five records hold exactly: too few units at one
  // value tell of no blur, and the jittered values beyond them do.
  const arma::vec halves =
      rvec("set.seed(6); c(rep(1:8, 50) + runif(400, 0, 1e-3), rep(c(2.5, 6.5), 5))");
  EXPECT_GT(kvcheck::ladderof(halves)[0].rounding(), 0.0);
}

// The rungs of a ladder: the values as they are (or up to rounding), an
// absorbing rung where some values are few-held beside at least two shared
// ones, then each merging rung with its absorbing rung where it has
// few-held groups. A pool
// whose every value (or group) units share gets no absorbing rung, whatever
// order the compiler evaluates the arguments of a call in.
TEST(HeldValues, LadderRungs) {
  struct Case {
    const char* what;
    const char* z;
    std::vector<std::string> rungs;
  };
  const Case cases[] = {
      {"whole numbers that units share", "rep(1:10, 100)", {"as is"}},
      // Values within a rounding of each other: the ladder starts with them
      // merged, the values up to rounding.
      {"jittered whole numbers", "set.seed(1); rep(1:10, 100) + runif(1000, 0, 1e-3)",
       {"merges"}},
      {"whole numbers beside three half points", "c(rep(1:10, 100), 2.5, 4.5, 7.5)",
       {"as is", "absorbs"}},
      {"jittered whole numbers beside two strays",
       "set.seed(2); c(rep(1:10, 100) + runif(1000, 0, 1e-3), 3.4, 6.6)",
       {"merges", "merges+absorbs"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> rungs;
    for (const kvsplines::valuescale& r : kvcheck::ladderof(rvec(c.z))) rungs.push_back(kind(r));
    EXPECT_EQ(rungs, c.rungs);
  }
}

// Absorbing rungs take values that few units hold (kBand times fewer than
// some value on either side of them) to the nearest value that many hold;
// the shared value farthest from tau, with the few-held values beyond it,
// takes the units' extreme, so that knots over the held values reach them.
TEST(HeldValues, AbsorbingRungs) {
  const arma::vec whole = repeated(arma::regspace<arma::vec>(1, 5), 20);  // 100 units
  auto absorbing = [](const arma::vec& pool) {
    for (const kvsplines::valuescale& r : kvcheck::ladderof(pool))
      if (r.absorbs() && !r.merges()) return r;
    ADD_FAILURE() << "the ladder has no absorbing rung";
    return kvsplines::valuescale();
  };
  struct Case {
    const char* what;
    arma::vec strays;
    bool right;
    double tau;
    arma::vec want;
    double from, to;  // shared units at `from` take `to`
  };
  const Case cases[] = {
      {"between shared values, below tau", {2.3, 3.7, 4.5}, false, 6.0, {2, 4, 4}, 0, 0},
      {"between the shared values nearest tau, above tau", {2.5, 3.2}, true, 0.0, {2, 3}, 5, 5},
      {"around the smallest shared value, below tau", {1.2, 1.6}, false, 6.0, {1, 2}, 0, 0},
      {"around the largest shared value, above tau", {4.8, 4.6}, true, 0.0, {5, 5}, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const arma::vec z = arma::join_cols(whole, c.strays);
    const kvsplines::valuescale s = absorbing(z);
    const arma::vec v = s.values(z, c.tau, c.right);
    arma::vec shared = whole;
    shared.replace(c.from, c.to);
    expectnear(v.head(whole.n_elem), shared, 0, "shared values");
    expectnear(v.tail(c.strays.n_elem), c.want, 0, "few-held values");
  }
  // The units' extreme: below tau, a few-held value at 0.5 beyond the
  // smallest shared value (the pool holds more units still at 0.2) takes
  // that value, which takes the units' extreme 0.5 with its own units.
  const arma::vec low = arma::join_cols(whole, arma::vec{0.5, 1.7});
  const arma::vec pool = arma::join_cols(low, arma::vec{0.2, 0.2, 0.2, 0.2, 0.2});
  const arma::vec v = absorbing(pool).values(low, 6.0, false);
  arma::vec shared = whole;
  shared.replace(1.0, 0.5);
  expectnear(v.head(whole.n_elem), shared, 0, "shared values");
  expectnear(v.tail(2), arma::vec{0.5, 2}, 0, "few-held values");

  // A value held by 4 units beside values that 20 hold is few-held (4 x 5 =
  // 20); one held by 5 is not.
  for (const arma::uword k : {4u, 5u}) {
    SCOPED_TRACE(testing::Message() << k << " units at 2.5");
    const arma::vec z = arma::join_cols(whole, repeated(arma::vec{2.5}, k));
    bool few = false;
    for (const kvsplines::valuescale& r : kvcheck::ladderof(z)) few = few || r.absorbs();
    EXPECT_EQ(few, k == 4);
  }
  // Values that all hold as many units make no absorbing rung.
  for (const kvsplines::valuescale& r : kvcheck::ladderof(whole)) EXPECT_FALSE(r.absorbs());
}

// The records that identify nothing: a run of values whose units, five
// times over, are at most those of the value on either side of it (of the
// one inside the range, for a run at an end of it). The measure leaves them
// out; the absorbing rung takes them, and values that five times fewer units
// hold than some value on each side, to the nearest value that many hold.
// Those on the grid of the others are values a spline may rest on; the
// others are strays.
TEST(HeldValues, IdleRecords) {
  // Whole numbers 1..5, `times` units each, beside the given records.
  auto whole = [](arma::uword times) {
    return repeated(arma::regspace<arma::vec>(1, 5), times);
  };
  struct Case {
    const char* what;
    arma::vec pool, records;
    bool idle, stray, few;  // stray: idle off the grid of the others
  };
  const Case cases[] = {
      {"two records between whole numbers held by 100", whole(100), {2.3, 2.31}, true, true, true},
      {"20 units at a value between values held by 100 (100 = 5 x 20)", whole(100),
       repeated(arma::vec{2.5}, 20), true, true, true},
      {"21 units there", whole(100), repeated(arma::vec{2.5}, 21), false, false, false},
      {"records past the smallest whole number", whole(100), {0.51, 0.61}, true, true, true},
      {"records past the largest", whole(100), {5.3, 5.4, 5.45}, true, true, true},
      {"20 decimals between values held by 80", whole(80),
       arma::regspace<arma::vec>(2.02, 0.045, 2.9), false, false, true},
      {"six decimals beside a value of 450 and one of 27",
       arma::join_cols(repeated(arma::vec{40}, 450),
                       repeated(arma::vec{35, 36, 37, 38, 39, 41, 42, 43, 44, 45}, 27)),
       {40.02, 40.19, 40.32, 40.63, 40.68, 40.86}, false, false, true},
      {"a continuous density bunched at one value", repeated(arma::vec{5}, 100),
       arma::regspace<arma::vec>(0.01, 0.01, 9.99), false, false, false},
      // Each continuous value is held by 20 times fewer units than some code
      // on each side: the absorbing rung is there, though the measure keeps
      // every unit (and the walk's knots stand).
      {"continuous values between two far codes",
       arma::join_cols(repeated(arma::vec{-999}, 20), repeated(arma::vec{999}, 20)),
       arma::regspace<arma::vec>(-0.999, 0.001, 0.999), false, false, true},
      // An idle value on the grid of the others (a step of 1 from 5, as 4
      // from 5) is a value however few units hold it: a spline may rest on
      // it (the lowest income bracket beside the next ones), though the
      // measure leaves it out and the absorbing rung takes it.
      {"20 units at the grid's next value past the largest", whole(100), repeated(arma::vec{6}, 20),
       true, false, true},
      {"one unit there", whole(100), arma::vec{6}, true, false, true},
      {"20 units at a value below the largest, which units share",
       arma::join_cols(whole(100), repeated(arma::vec{7}, 100)), repeated(arma::vec{6}, 20), true,
       false, true},
      {"20 units a step and a rounding past it", whole(100), repeated(arma::vec{6.03}, 20), true,
       true, true},
      {"20 units a step and less than a rounding past it", whole(100),
       repeated(arma::vec{6.02}, 20), true, false, true},
      {"20 units two steps past it", whole(100), repeated(arma::vec{7}, 20), true, true, true},
      {"20 units between values, on a grid of halves of their own", whole(100),
       arma::vec(repeated(arma::vec{1.5, 2.5, 3.5, 4.5}, 5)), true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const arma::vec pool = arma::join_cols(c.pool, c.records);
    const std::vector<kvsplines::valuescale> scales = kvcheck::ladderof(pool);
    ASSERT_TRUE(scales[0].asis());
    // The values as they are leave the records out of the measure where they
    // are idle.
    const arma::vec identifying = scales[0].identifying(pool);
    EXPECT_EQ(identifying.n_elem, c.idle ? c.pool.n_elem : pool.n_elem);
    expectnear(identifying.head(c.pool.n_elem), c.pool, 0, "the others");
    // The values that can carry a spline leave out the strays only.
    EXPECT_EQ(scales[0].carrying(pool).n_elem, c.stray ? c.pool.n_elem : pool.n_elem);
    // The absorbing rung takes few-held records to values that the others
    // hold (past the smallest value that many hold, the records and that
    // value's units take the units' extreme).
    bool absorbed = false;
    for (const kvsplines::valuescale& r : scales)
      if (r.absorbs() && !r.merges()) {
        const arma::vec held = r.values(pool, 100.0, false);
        const arma::vec others = held.head(c.pool.n_elem);
        absorbed = true;
        for (const double v : held.tail(c.records.n_elem)) absorbed = absorbed && arma::any(others == v);
      }
    EXPECT_EQ(absorbed, c.few);
  }
}

// The variance of a least-squares fitted value r'b: r' inv(B'B) r, in any
// units of the columns, infinite where B'B is singular to working precision.
TEST(HeldValues, InverseQuadratic) {
  const arma::mat B = arma::reshape(rvec("set.seed(5); rnorm(60)"), 20, 3) + 0.5;
  const arma::mat V = arma::inv_sympd(B.t() * B);
  const arma::vec r{0.3, -1.0, 2.0};
  for (arma::uword c = 0; c < 3; ++c) {
    arma::vec e(3, arma::fill::zeros);
    e(c) = 1.0;
    EXPECT_NEAR(kvsplines::inversequadratic(B.t() * B, e), V(c, c), 1e-12 * V(c, c));
    arma::mat S = B;
    S.col(c) *= 1e6;
    EXPECT_NEAR(kvsplines::inversequadratic(S.t() * S, e), V(c, c) / 1e12,
                1e-12 * V(c, c) / 1e12);
  }
  const double want = arma::as_scalar(r.t() * V * r);
  EXPECT_NEAR(kvsplines::inversequadratic(B.t() * B, r), want, 1e-12 * want);
  arma::mat dependent = B;
  dependent.col(2) = dependent.col(0) - 2 * dependent.col(1);
  EXPECT_TRUE(std::isinf(kvsplines::inversequadratic(dependent.t() * dependent, r)));
  arma::mat zero = B;
  zero.col(1).zeros();
  EXPECT_TRUE(std::isinf(kvsplines::inversequadratic(zero.t() * zero, r)));
  EXPECT_TRUE(std::isinf(kvsplines::inversequadratic(B.t() * B, arma::vec{1, 2})));
}

// The scale each sample's splines take: the walk's knots over the values as
// they are stand unless they leave a spline's value at tau loose, measured on
// the units that identify it, and a rung of the ladder places it four times
// more tightly, or unless the walk places the knots of near ties (or fails
// where they fail); a rung leaves unplaceable the splines its values cannot
// carry. Every placed spline is identified by the units that identify it.
TEST(HeldValues, SampleScales) {
  struct Case {
    const char* what;
    const char* z;
    double tau;
    int seed;
    const char* scale;
  };
  const Case cases[] = {
      // Walks that cut jittered whole numbers next to tau.
      {"jittered whole numbers, a heavy value above tau",
       "c(sample(1:5, 500, TRUE), ifelse(rbinom(500, 1, .75) == 1, 6, sample(6:10, 500, TRUE))) + "
       "runif(1000, 0, 1e-3)",
       5.5, 7001, "merges"},
      {"a jitter of 0.055 of the spacing", "sample(1:10, 1000, TRUE) + runif(1000, 0, 0.055)",
       5.5, 9, "merges"},
      {"R's jitter", "jitter(sample(1:10, 1000, TRUE))", 5.5, 8, "merges"},
      {"half of the units 1e-6 higher", "sample(1:10, 1000, TRUE) + 1e-6 * rbinom(1000, 1, .5)",
       5.5, 5, "merges"},
      {"whole years with a few ulps of noise",
       "sample(1:10, 1000, TRUE) + 1990 + runif(1000, 0, 2 * 2^-42)", 1995.5, 6, "merges"},
      // Its jitter is a rounding: the walk over the values up to rounding
      // leaves no spline loose, and they stand.
      {"a heavy value among jittered values that few units hold",
       "ifelse(runif(1000) < .6, 30, sample(1:60, 1000, TRUE)) + runif(1000, 0, 1e-3)", 30.5, 3,
       "merges"},
      {"1% strays and a jitter",
       "{z <- sample(1:10, 1000, TRUE); i <- sample(1000, 10); z[i] <- runif(10, 1, 10); "
       "z + runif(1000, 0, 1e-6)}",
       5.5, 4, "merges+absorbs"},
      // Walks that place knots at a few values that few units hold.
      {"ten decimals", "{z <- sample(1:10, 2000, TRUE); z[1:10] <- runif(10, 1, 10); z}", 5.5, 1,
       "absorbs"},
      {"12% strays",
       "{z <- sample(1:10, 1000, TRUE); i <- sample(1000, 120); z[i] <- runif(120, 1, 10); z}",
       5.5, 11, "absorbs"},
      {"4 units moved to tau", "{z <- sample(1:10, 1000, TRUE); z[which(z == 6)[1:4]] <- 5.5; z}",
       5.5, 2, "absorbs"},
      {"20 units moved to tau",
       "{z <- sample(1:10, 1000, TRUE); z[which(z == 6)[1:20]] <- 5.5; z}", 5.5, 2, "as is"},
      // Walks whose knots rest on a few records beside values that many
      // units hold, there or away from tau, which the units that identify
      // the spline (the others left out) do not identify: records past the
      // smallest whole number, decimals, half points, one at tau.
      {"a Likert scale with 3% two-decimal records",
       "{z <- sample(1:10, 1000, TRUE); set.seed(15577); u <- runif(1000) < .03; "
       "z[u] <- z[u] + round(runif(sum(u), -.5, .5), 2); set.seed(78); z}",
       5.5, 13316, "absorbs"},
      {"class sizes with 5% of records carrying decimals",
       "{z <- sample(10:45, 1000, TRUE, prob = dnorm(10:45, 28, 8)); "
       "set.seed(13818); u <- runif(1000) < .05; z[u] <- z[u] + runif(sum(u)); set.seed(78); z}",
       25.0, 12648, "merges+absorbs"},
      {"2% half points, one at tau",
       "{z <- sample(1:10, 1000, TRUE); set.seed(124364); u <- runif(1000) < "
       ".02; z[u] <- z[u] + .5; set.seed(89); z}",
       5.5, 123393, "absorbs"},
      {"ages with 3% two-decimal records",
       "{z <- floor(runif(1000, 18, 31)); set.seed(15577); u <- runif(1000) < "
       ".03; z[u] <- z[u] + round(runif(sum(u), -.5, .5), 2); set.seed(78); z}",
       21.0, 11969, "absorbs"},
      {"one record at tau",
       "{z <- sample(1:10, 1000, TRUE); j <- sample(which(abs(z - 5.5) == .5), "
       "1); z[j] <- 5.5; set.seed(85); z}",
       5.5, 1008, "absorbs"},
      // Units beside values that many hold that are no few records: a
      // continuous density bunched at tau, decimals beside a heaped value
      // that outnumber its other neighbour's units, and 300 heaped scores.
      {"bunching at tau", "{z <- runif(1000, 0, 10); z[runif(1000) < .1] <- 5; z}", 5.0, 3,
       "as is"},
      {"hours heaped at 40 with 1% decimals",
       "{z <- pmax(1, round(rnorm(1000, 38, 10))); z[runif(1000) < .45] <- 40; u <- runif(1000) < "
       ".01; z[u] <- z[u] + runif(sum(u)); z}",
       40.5, 2002, "absorbs"},
      {"300 scores heaped at fives and tens",
       "{z <- pmin(100, pmax(0, round(rnorm(300, 60, 15)))); h <- runif(300) < .4; z[h] <- 5 * "
       "round(z[h] / 5); z}",
       50.0, 3, "as is"},
      // Walks that place the clusters' knots: the values are near ties.
      {"ages with a jitter of 0.01", "sample(18:90, 1000, TRUE) + runif(1000, 0, 0.01)", 65.5,
       10, "merges"},
      {"ages with a jitter of 0.08", "sample(18:90, 1000, TRUE) + runif(1000, 0, 0.08)", 65.5,
       10, "merges"},
      {"ages with a jitter of 0.15", "sample(18:90, 1000, TRUE) + runif(1000, 0, 0.15)", 65.5,
       10, "as is"},
      // A unit 0.03 above 7 moves the walk's knots above tau by 17 times
      // that distance from those over 7 and 7.03 taken as one value: the walk
      // resolves more than the clusters, and its knots stand.
      {"a unit 0.03 above a whole value, another between two",
       "{z <- sample(1:10, 1000, TRUE); z[c(3, 7)] <- c(7.03, 2.6); z}", 5.5, 1, "as is"},
      // Walks that resolve continuous bulks, or that no rung repairs.
      {"a uniform bulk beside a far bulk", "c(runif(800, -1, 1), runif(700, 40, 41))", 0.0, 7009,
       "as is"},
      {"three far bulks", "c(runif(500, -1, 1), runif(500, 40, 41), runif(500, 80, 81))", 0.0,
       7010, "as is"},
      {"a bulk at tau beside two far bulks",
       "c(runif(300, -81, -80), runif(300, -41, -40), runif(300, -1, 0), runif(5000, 0, 1))", 0.0,
       1, "as is"},
      {"codes at -999 and 999",
       "{z <- runif(2000, -1, 1); for (s in c(-1, 1)) { i <- sample(which(sign(z) == s), "
       "round(.02 * sum(sign(z) == s))); z[i] <- 999 * s }; z}",
       0.0, 2, "as is"},
      {"40 continuous units above tau beside a heavy code",
       "c(runif(800, -1, 0), runif(40, 0, 1), rep(99, 1000))", 0.0, 1, "as is"},
      {"whole numbers", "sample(1:10, 1000, TRUE)", 5.5, 2, "as is"},
      {"scores", "pmin(100, pmax(0, round(rnorm(1500, 55, 15))))", 50.0, 12, "as is"},
      {"heaped incomes",
       "{z <- rlnorm(2000, 10, 0.5); h <- runif(2000) < 0.7; z[h] <- round(z[h], -3); z}", 25000,
       2, "as is"},
      {"a continuous sample", "runif(1000, -1, 1)", 0.0, 3, "as is"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kvsplines::zdesign d = describecells(typecells(c.z, c.tau, c.seed), c.tau);
    EXPECT_EQ(kind(d.scale), c.scale);
    for (const kvsplines::zknots& k : d.knots)
      if (k.placed()) EXPECT_TRUE(std::isfinite(k.variance)) << k.knots.t();
    expectreach(d);
  }

  // Two jittered whole numbers at and above tau: the walk places the
  // clusters' knots below tau, and above it, where the units hold two
  // values, no spline piece can be placed, as on the tied values; with a
  // jitter of a thousandth and of 0.08 of the spacing (groups that span
  // 0.087 of the gaps between them, near ties), and with a jitter of a
  // thousandth on half of the units (each cluster one value that units
  // share, among values that they do not: still one value blurred).
  for (const char* z : {"sample(1:8, 400, TRUE) + runif(400, 0, 1e-3)",
                        "sample(1:8, 400, TRUE) + runif(400, 0, 0.08)",
                        "sample(1:8, 400, TRUE) + runif(400, 0, 1e-3) * (runif(400) < .5)"}) {
    SCOPED_TRACE(z);
    const kvsplines::zdesign two = describecells(typecells(z, 7.0, 1), 7.0);
    EXPECT_EQ(kind(two.scale), "merges");
    EXPECT_FALSE(two.knots[1].placed());
    EXPECT_EQ(kvsplines::valuecount(two.splines[1].z, two.knots[1].v, two.scale, "distinct"),
              "2 clusters of nearly equal values");
  }

  // A cell on one cluster is counted in the singular.
  const kvsplines::zdesign one = describecells(
      typecells("c(rep(5, 30), rep(6, 30)) + runif(60, 0, 1e-3)", 5.5, 1), 5.5);
  EXPECT_FALSE(one.knots[0].placed());
  EXPECT_EQ(kvsplines::valuecount(one.splines[0].z, one.knots[0].v, one.scale, "distinct"),
            "1 cluster of nearly equal values");
}

// Records that stand for tau: a value a few ulps below tau (whole numbers
// through feet and back), and the records of a near tie that holds values
// on both sides of tau at the scale taken or at the finest rung of ties that
// could take the sample. A continuous bulk at tau beside a far bulk is no
// tie there (a rung that merges it cannot place the splines its values
// carry), and a cluster wholly below tau stays there. Moved to tau, the
// records leave nothing more to move.
TEST(HeldValues, RecordsAtTau) {
  const char* household =
      "sample(1:9, 1500, TRUE, prob = c(.28, .33, .15, .13, .06, .03, .01, .005, .005))";
  struct Case {
    const char* what;
    std::string z;
    double tau;
    bool moves;
    bool wide;  // a tie wider than a rounding moves them
  };
  const std::string feet = "(sample(1:10, 1000, TRUE) / 0.3048 * 0.3048 - 7)";
  const Case cases[] = {
      {"household sizes through feet and back", std::string(household) + " / 0.3048 * 0.3048",
       4, true, false},
      {"household sizes with a jitter to 4 decimals",
       std::string(household) + " + round(runif(1500, -5e-4, 5e-4), 4)", 4, true, false},
      {"the same with tau between values",
       std::string(household) + " + round(runif(1500, -5e-4, 5e-4), 4)", 4.5, false, false},
      {"ages with a symmetric jitter of 2.6%", "sample(18:40, 400, TRUE) + runif(400, -0.013, 0.013)",
       38, true, true},
      {"whole numbers with a jitter wholly below tau",
       "sample(1:10, 1000, TRUE) + runif(1000, 0, 1e-3)", 5.01, false, false},
      {"a uniform bulk beside a far bulk", "c(runif(800, -1, 1), runif(700, 40, 41))", 0, false,
       false},
      {"a continuous sample", "runif(1000, -1, 1)", 0, false, false},
      // A rounding of tau at an origin of 0 is noise on the sample's scale.
      {"whole numbers through feet and back, centred at tau", feet, 0, true, false},
      {"the same in centimetres", "2.54 * " + feet, 0, true, false},
      // Two values that many units share at each whole number, a tenth or a
      // twentieth of the spacing apart: values, whose records keep their side.
      {"half of the units a tenth below each whole number",
       "sample(1:10, 1000, TRUE) - 0.1 * (runif(1000) < .5)", 6, false, false},
      {"half of the units a twentieth below", "sample(1:10, 1000, TRUE) - 0.05 * (runif(1000) < .5)",
       6, false, false},
      // A jitter blurs a run of values: the household sizes, one group
      // beside the codes at a coarse rung, are no tie that tau stands in.
      {"household sizes with 15% coded 97 to 99, a jitter to 5 decimals",
       "local({set.seed(18900); z <- sample(1:9, 1000, TRUE, prob = c(.28, .33, .15, .13, .06, "
       ".03, .01, .005, .005)); coded <- runif(1000) < 0.15; set.seed(26684); "
       "z[coded] <- sample(97:99, sum(coded), TRUE); set.seed(36264); "
       "z + round(runif(1000, 0, 0.001), 5)})",
       3.5, false, false},
      // Values that a few units hold exactly beside the blurs tell nothing
      // of them: 38.192, tau through Celsius at 2 decimals, is tau.
      // Noise is judged on the values next to tau: every record a few ulps
      // below its value is tau's at tau centred (ages 18 to 30, tau 21),
      // while a tail whose gaps grow to 1e15, or typos a trillion times the
      // body's width, move nothing.
      {"ages a few ulps below their values, centred at 21",
       "sample(18:30, 1000, TRUE) * (1 - 4 * .Machine$double.eps) - 21", 0, true, false},
      // A heap of 5 two ulps either side of it, centred, beside a continuous
      // rest one of whose records lies 0.00026 from tau: the heap carries the
      // noise of the values about it, which reach 5 beyond that record.
      {"a heap of 5 centred beside a continuous rest with a record next to tau",
       "c(5 * (1 + sample(-2:2, 300, TRUE) * .Machine$double.eps) - 5, runif(699, -5, 5), "
       "0.0002647634)",
       0, true, false},
      {"whole numbers beside a tail at 10 x 30^j", "c(sample(1:10, 990, TRUE), 10 * 30^(1:10))",
       5, false, false},
      {"a uniform margin beside fifteen typos",
       "c(runif(1985, -1, 1), runif(15, 1e12, 1e13))", 0, false, false},
      // Noise is kNoise ulps of the values' magnitude: half of the records of
      // tau a million 12 of its ulps below it are tau's, 24 ulps are not.
      {"values about a million, records of tau 12 ulps below it",
       "local({z <- 1e6 + sample(1:10, 1000, TRUE); i <- z == 1e6 + 5 & runif(1000) < .5; "
       "z[i] <- z[i] * (1 - 12 * .Machine$double.eps); z})",
       1e6 + 5, true, false},
      {"the same 24 ulps below it",
       "local({z <- 1e6 + sample(1:10, 1000, TRUE); i <- z == 1e6 + 5 & runif(1000) < .5; "
       "z[i] <- z[i] * (1 - 24 * .Machine$double.eps); z})",
       1e6 + 5, false, false},
      {"temperatures in tenths, half through Celsius at 2 decimals and back",
       "local({set.seed(24485); z <- round(rnorm(1000, 37, .5), 1); set.seed(30533); "
       "i <- runif(1000) < .5; z[i] <- round((z[i] - 32) * 5 / 9, 2) * 9 / 5 + 32; z})",
       38.2, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arma::field<arma::vec> cells = typecells(c.z, c.tau, 1);
    const kvsplines::zdesign d = describecells(cells, c.tau);
    EXPECT_EQ(d.attau < c.tau, c.moves) << d.attau;
    EXPECT_EQ(d.widetie, c.wide);
    if (!c.moves) continue;
    // At most a rounding below tau, or a tie's width.
    EXPECT_GT(d.attau, c.tau - 0.03);
    // The records moved to tau, on its side.
    for (int x = 0; x < 2; ++x) {
      const arma::vec& below = cells(0, x);
      const arma::uvec moved = arma::find(below >= d.attau);
      cells(1, x) = arma::join_cols(cells(1, x), arma::vec(moved.n_elem, arma::fill::value(c.tau)));
      cells(0, x) = below.elem(arma::find(below < d.attau));
    }
    EXPECT_EQ(describecells(cells, c.tau).attau, c.tau);
  }
}

// Strays among jittered values: every record plus a jitter of a hundredth or
// half a hundredth of the spacing, and one record in 100 drawn anywhere over
// the range. A stray or two beside a value's records, closer to it than to
// the values beyond, a continuous stretch of records one by one, or a stray
// record right beside the next value read from it, do not bound it: the
// records of each value are one value at the values up to rounding.
TEST(HeldValues, StraysAmongJitteredValues) {
  struct Case {
    const char* what;
    std::string z;
    double tau;
  };
  const Case cases[] = {
      {"whole numbers, strays beside 3 and between 1 and 2",
       "set.seed(14835); w <- sample(1:10, 1000, TRUE); set.seed(28317); z <- w; "
       "i <- sample(1000, 10); z[i] <- runif(10, min(w), max(w)); set.seed(36175); "
       "z + runif(1000, 0, 0.01)",
       5.5},
      {"ages, strays on both sides of 22",
       "set.seed(26333); w <- sample(18:30, 1000, TRUE); set.seed(43455); z <- w; "
       "i <- sample(1000, 10); z[i] <- runif(10, min(w), max(w)); set.seed(55216); "
       "z + runif(1000, 0, 0.005)",
       21.5},
      {"whole numbers, a stray beside 4",
       "set.seed(14856); w <- sample(1:10, 1000, TRUE); set.seed(28338); z <- w; "
       "i <- sample(1000, 10); z[i] <- runif(10, min(w), max(w)); set.seed(38069); "
       "z + runif(1000, 0, 0.005)",
       5.5},
      {"the same records with a jitter of a hundredth",
       "set.seed(14856); w <- sample(1:10, 1000, TRUE); set.seed(28338); z <- w; "
       "i <- sample(1000, 10); z[i] <- runif(10, min(w), max(w)); set.seed(36196); "
       "z + runif(1000, 0, 0.01)",
       5.5},
      {"whole numbers, strays on both sides of 7",
       "set.seed(12842); w <- sample(1:10, 1000, TRUE); set.seed(25284); z <- w; "
       "i <- sample(1000, 10); z[i] <- runif(10, min(w), max(w)); set.seed(32666); "
       "z + runif(1000, 0, 0.01)",
       6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const arma::vec z = rvec(c.z);
    const kvsplines::valuescale first = kvsplines::ladder(z, c.tau)[0];
    kvcheck::expectmirrored(z, c.tau);
    const arma::uvec g = first.groups(z);
    for (double v = std::floor(z.min()); v <= z.max(); ++v) {
      const arma::uvec at = arma::find(z >= v && z <= v + 0.01);
      EXPECT_EQ(arma::uvec(arma::unique(arma::uvec(g.elem(at)))).n_elem, 1u) << "records of " << v;
    }
  }
}

// Close ties: a group of a merging rung blurred alike with its neighbours
// within kNearTie of its gap is a close tie where it holds one value, or two
// that many units share (codes 998 and 999 beside whole numbers), never
// three or more (the whole numbers themselves, a body of values).
TEST(HeldValues, CloseTies) {
  const arma::vec z = rvec("set.seed(30); c(rep(1:10, 80), sample(998:999, 200, TRUE))");
  const arma::vec body = z.elem(arma::find(z < 500)), codes = z.elem(arma::find(z > 500));
  bool found = false;
  kvcheck::expectmirrored(z, 5.5);
  for (const kvsplines::valuescale& r : kvsplines::ladder(z, 5.5)) {
    if (!r.merges() || r.absorbs() || arma::uvec(arma::unique(r.groups(z))).n_elem != 2) continue;
    found = true;
    EXPECT_TRUE(r.closeties(codes));
    EXPECT_FALSE(r.closeties(body));
    EXPECT_FALSE(r.neartie(codes));
  }
  EXPECT_TRUE(found);
}

// The body of a sample's values about tau and the records far from it: a
// typo or a fill value beyond a gap kFar times as wide as the values on
// either side of it, at any share of the records, however many and however
// spread, never codes beside a body, a far bulk, a one-sided jitter or a
// mass point, exact or jittered, beside the values next to tau, nor the
// values beside a record of tau a few ulps off it. A spline takes its
// farthest far unit as its end knot, its other knots those of the sample
// without the far records.
TEST(HeldValues, FarRecords) {
  struct Case {
    const char* what;
    std::string body, added;  // the values about tau, the records added to them
    double tau;
    bool far;                 // whether the added records are far from the body
  };
  const Case cases[] = {
      {"five fill values 1e20", "rep(1:10, 100)", "rep(1e20, 5)", 6, true},
      {"fill values on both sides", "rep(1:10, 100)", "c(-1e30, 9.96921e36, 3.4028235e38)", 6,
       true},
      {"a code 99999 on 4% of the records", "rep(1:10, 96)", "rep(99999, 40)", 6, true},
      {"a code 9999 on 4% of the records, a gap 1100 times the body",
       "rep(1:10, 96)", "rep(9999, 40)", 6, true},
      {"a typo of 5e7 among tenths", "round(rnorm(1000, 37, .5), 1)", "5e7", 37.5, true},
      {"a fill value on 6.5% of the records", "rep(1:10, 75)", "rep(9.96921e36, 52)", 5, true},
      {"-1e30 on a fifth of the records", "rep(1:10, 80)", "rep(-1e30, 200)", 5.5, true},
      {"a code 99999999999 on 7% of vote margins", "round(runif(930, -1, 1), 5)",
       "rep(99999999999, 70)", 0, true},
      {"two typos of like size", "rep(0:200, 5)", "c(3.6e14, 1.15e15)", 100, true},
      // However many records lie beyond a wide gap, and however they spread.
      {"fifteen typos spread over (1e12, 1e13) beside a continuous margin",
       "runif(1985, -1, 1)", "runif(15, 1e12, 1e13)", 0, true},
      {"sixteen records near -18000, spread over a thousandth of the gap",
       "rep(1:10, 100)", "-18000 - runif(16, 0, 20)", 5, true},
      {"fifteen records at two values a million above whole numbers", "rep(1:10, 200)",
       "rep(1e6 + c(10, 1010), c(8, 7))", 5.5, true},
      {"sixty records spread over a fifth of a gap a million times the body",
       "rep(1:10, 30)", "-9e6 - runif(60, 0, 2e6)", 5.5, true},
      {"codes 999 beside Likert answers", "rep(1:7, 100)", "rep(999, 200)", 4.5, false},
      {"codes on both sides of a continuous margin", "runif(1000, -1, 1)", "c(-999, 999)", 0,
       false},
      {"a far bulk", "runif(500, -1, 1)", "runif(500, 40, 41)", 0, false},
      {"a jitter on the values above 5.5 only", "rep(1:5, 80)",
       "rep(6:10, 80) + runif(400, 0, 1e-3)", 5.5, false},
      {"a mass point", "rep(40, 700)", "1:80", 40, false},
      {"whole numbers beside a mass point at 0 holding 94% of the units", "rep(1:10, 50)",
       "rep(0, 7500)", 6, false},
      {"the same mass point jittered by a millionth", "rep(1:10, 50)", "runif(7500, 0, 1e-6)", 6,
       false},
      // A record of tau two ulps below it: the values beside tau are the
      // body, centred at tau too.
      {"two records at each whole number and one 2 ulps below 6", "rep(1:10, 2)",
       "6 - 4 * .Machine$double.eps", 6, false},
      {"a record of 6 a round trip below it beside a mass point at 0",
       "rep(c(0, 6), c(500, 489))", "rep(6 - 4 * .Machine$double.eps, 11)", 6, false},
      {"the same centred at 6", "rep(c(-6, 0), c(500, 489))",
       "rep(-4 * .Machine$double.eps, 11)", 0, false},
      // A tail whose gaps grow, each under kFar times what lies inside it.
      {"a tail at 10 x 30^j beside whole numbers", "rep(1:10, 99)", "10 * 30^(1:10)", 5,
       false},
      // A gap of exactly kFar times the body is no wider than the rule allows.
      {"a record a thousand times the body's width away", "rep(0:1, 50)", "1001", 0.5, false},
      {"a record just beyond it", "rep(0:1, 50)", "1001 + 1e-9", 0.5, true},
      // Far codes beside a side of one value, or beside two values only.
      {"a code 99999 beside whole numbers, tau between 9 and 10", "rep(1:10, 100)",
       "rep(99999, 5)", 9.5, true},
      {"a code 99999 beside 1, 2 and 3", "rep(1:3, 300)", "rep(99999, 5)", 2.5, true},
      {"typos at -1e12 and 1e12 beside 0 and 1", "rep(0:1, 500)", "rep(c(-1e12, 1e12), 5)",
       0.5, true},
      {"codes -99999 and 99999 beside a continuous margin", "runif(1000, -1, 1)",
       "rep(c(-99999, 99999), 5)", 0, true},
      {"typos a million times counts, a like step apart", "rep(0:9, 100)", "c(2e6, 4e6, 8e6)", 3,
       true},
      {"three records of whole numbers mistyped a trillion times, a like step apart",
       "rep(1:10, 100)", "c(3.526138e13, 7.133899e13, 9.968179e13)", 5.5, true},
      {"a fill value of sixteen nines beside whole numbers and a code -99", "c(rep(1:10, 100), "
       "rep(-99, 5))", "rep(9999999999999999, 5)", 5.5, true},
      {"typos beyond tau's block, the rest of the sample far below it", "1e6 + runif(100, 0, 100)",
       "c(rep(1:10, 100), 1e12, 3e12, 7e12)", 1e6 + 50, true},
      // The larger part of a sample beyond a gap ten thousand times or more
      // tau's part: far, as a block of whole numbers or as codes.
      {"1,200 whole numbers 1 to 10 beside tau's block of 800 at 1e8", "1e8 + rep(0:10, 72)",
       "rep(1:10, 120)", 1e8 + 5, true},
      {"codes 99999997 to 99999999 on 55% of whole numbers", "rep(1:10, 68)",
       "rep(99999997:99999999, 275)", 5, true},
      // A heap of records of tau through arithmetic, holding most of the
      // units: one value, exact or a few ulps off, centred at tau or not;
      // the values beside it are the body.
      {"a heap of 5 a few ulps off on 60% of the records", "rep(c(1:4, 6:10), 44)",
       "5 * (1 + sample(-2:2, 600, TRUE) * .Machine$double.eps)", 5, false},
      {"the same centred at 5", "rep(c(1:4, 6:10), 44) - 5",
       "5 * (1 + sample(-2:2, 600, TRUE) * .Machine$double.eps) - 5", 0, false},
      {"a heap of 5 up to 4 ulps off, centred", "rep(c(1:4, 6:10), 44) - 5",
       "5 * (1 + sample(-4:4, 600, TRUE) * .Machine$double.eps) - 5", 0, false},
      {"the same heap on 70% of the records beside a continuous rest, centred",
       "runif(300, 0, 10) - 5", "5 * (1 + sample(-4:4, 700, TRUE) * .Machine$double.eps) - 5", 0,
       false},
      {"a heap of 0.7 through round trips beside a continuous rest", "runif(400, 0, 2)",
       "c(((rep(.7, 150) * 9 / 5 + 32) - 32) * 5 / 9, rep(.7, 150) / 2.54 * 2.54, "
       "rep(.7, 150) * 1.1 / 1.1, rep(.7, 150) + .1 - .1)",
       0.7, false},
      // Tau among the records of a value jittered by a thousandth or a
      // millionth of the spacing: the values beside it are steps of the same
      // grid, or beyond a close pair of records lie more units than it holds.
      {"jittered whole numbers 7 to 10 beside a jittered mass at 6 from tau on",
       "6 + runif(320, 0, 1e-3)", "sample(7:10, 80, TRUE) + runif(80, 0, 1e-3)", 5.5, false},
      {"three jittered values, tau among the records of the middle one",
       "6 + runif(30, 0, 1e-3)", "rep(c(5, 7), 30) + runif(60, 0, 1e-3)", 6.0005, false},
      {"a close pair of records about tau in a continuous sample", "c(-1e-10, 1e-10)",
       "runif(1000, -1, 1)", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const arma::vec body = rvec("set.seed(7); " + c.body), added = rvec("set.seed(8); " + c.added);
    const arma::vec z = arma::join_cols(body, added);
    const std::vector<kvsplines::valuescale> rungs = kvsplines::ladder(z, c.tau);
    kvcheck::expectmirrored(z, c.tau);
    const arma::vec& inside = c.far ? body : z;
    EXPECT_EQ(rungs[0].bodylo(), inside.min());
    EXPECT_EQ(rungs[0].bodyhi(), inside.max());
  }
  // Tau in a block of whole numbers far from the rest (5% to 95% of the
  // units, the block ten thousand times its width away): the rest is far at
  // every share, the block the body. Tau among the records of 6, whole
  // numbers jittered by a millionth: the body is every value.
  for (const double share : {0.05, 0.2, 0.49, 0.51, 0.8, 0.95}) {
    const std::string n = std::to_string(static_cast<int>(2000 * share));
    const std::string m = std::to_string(2000 - static_cast<int>(2000 * share));
    const arma::vec z = rvec("set.seed(9); c(sample(1:10, " + m + ", TRUE), 1e6 + sample(0:99, " +
                             n + ", TRUE))");
    const std::vector<kvsplines::valuescale> rungs = kvsplines::ladder(z, 1e6 + 50);
    kvcheck::expectmirrored(z, 1e6 + 50);
    EXPECT_EQ(rungs[0].bodylo(), 1e6) << share;
    EXPECT_EQ(rungs[0].bodyhi(), z.max()) << share;
    EXPECT_EQ(rungs[0].far(), 2000 - static_cast<int>(2000 * share)) << share;
  }
  {
    const arma::vec z = rvec("set.seed(9); sample(1:10, 1000, TRUE) + runif(1000, 0, 1e-6)");
    const std::vector<kvsplines::valuescale> rungs = kvsplines::ladder(z, 6 + 5e-7);
    EXPECT_EQ(rungs[0].bodylo(), z.min());
    EXPECT_EQ(rungs[0].bodyhi(), z.max());
    kvcheck::expectmirrored(z, 6 + 5e-7);
  }
  // Values near both ends of the doubles, whose range overflows: nothing to
  // read, the values as they are (the estimator refuses them first).
  {
    const arma::vec z = rvec("set.seed(9); c(rep(-1e308, 10), 1e308 - runif(100) * 1e300)");
    const std::vector<kvsplines::valuescale> rungs = kvsplines::ladder(z, 0);
    ASSERT_EQ(rungs.size(), 1u);
    EXPECT_TRUE(rungs[0].asis());
    EXPECT_LT(rungs[0].bodylo(), z.min());
    EXPECT_GT(rungs[0].bodyhi(), z.max());
  }
  // A cluster beyond a gap a million times the body is far at every count
  // and spread of its records (5 to 60 units, a ten-thousandth to a fifth
  // of the gap), above the values or below them; one a hundred times the
  // body away is part of it.
  for (const double units : {5.0, 14.0, 15.0, 16.0, 60.0})
    for (const double spread : {1e-4, 2e-3, 0.2})
      for (const double side : {-1.0, 1.0})
        for (const double gap : {1e2, 1e6}) {
          const std::string n = std::to_string(static_cast<int>(units));
          const arma::vec body = rvec("set.seed(10); runif(2000, -1, 1)");
          const arma::vec cluster =
              side * (1 + 2 * gap + rvec("set.seed(11); runif(" + n + ", 0, " +
                                         std::to_string(spread * 2 * gap) + ")"));
          const std::vector<kvsplines::valuescale> rungs =
              kvsplines::ladder(arma::join_cols(body, cluster), 0);
          kvcheck::expectmirrored(arma::join_cols(body, cluster), 0);
          const bool far = gap > kvsplines::kFar;
          SCOPED_TRACE(n + " units spread over " + std::to_string(spread) + " of a gap " +
                       std::to_string(gap) + " times the body");
          EXPECT_EQ(rungs[0].bodylo(), far || side > 0 ? body.min() : cluster.min());
          EXPECT_EQ(rungs[0].bodyhi(), far || side < 0 ? body.max() : cluster.max());
        }

  // Whole numbers 1 to 10 (tau 6) with five records at a fill value: the
  // placements of the sample without them, the fill value the end knot of
  // the splines whose units reach it.
  for (const double fill : {1e20, 9.96921e36, 3.4028235e38, -1e30, -9.99e33}) {
    SCOPED_TRACE(fill);
    arma::field<arma::vec> cells = typecells("sample(1:10, 1000, TRUE)", 6, 3);
    const kvsplines::zdesign partner = describecells(cells, 6);
    const arma::uword side = fill > 0 ? 1 : 0;
    cells(side, 0) = arma::join_cols(cells(side, 0), arma::vec(5, arma::fill::value(fill)));
    const kvsplines::zdesign d = describecells(cells, 6);
    ASSERT_TRUE(d.knots[kvsplines::kNeverTakers].placed());
    for (std::size_t i = 0; i < d.knots.size(); ++i) {
      arma::vec k = d.knotsof(i);
      const bool reaches = (i == kvsplines::kNeverTakers) || (i == 0 && fill < 0);
      if (reaches) {
        EXPECT_EQ(fill > 0 ? k.max() : k.min(), fill) << "spline " << i;
        k.shed_row(fill > 0 ? k.n_elem - 1 : 0);
      }
      EXPECT_TRUE(arma::approx_equal(k, partner.knotsof(i), "absdiff", 0.0)) << "spline " << i;
    }
    expectreach(d);
  }
}

// Where more units lie far than about tau, the estimator says that the jump
// rests on the units about tau, naming them and the far ones; where fewer
// do (typos, fill values, a larger part about tau), it says nothing.
TEST(HeldValues, FarWarning) {
  const arma::vec ages = rvec("c(rep(18:40, 82), 18, rep(100000:100010, 9), 100000:100003)");
  EXPECT_EQ(kvsplines::farwarning(kvsplines::ladder(ages, 100005)[0], ages),
            "tau lies among 103 units of z from 100000 to 100010, and the other 1887 (from 18 "
            "to 40) lie beyond a gap more than a thousand times as wide as those values: they "
            "are taken as far from tau, each spline that reaches them takes the farthest of them "
            "as its end knot, and the jump rests on the 103 units about tau alone. If the far "
            "values are codes or errors, recode them; otherwise the threshold lies in a small "
            "part of the sample that the rest cannot inform.");
  // Far units on both sides of the block; a block holding as many units as
  // the rest, or more; a typo.
  const arma::vec both = rvec("c(rep(1:10, 30), 1e8 + rep(0:10, 20), rep(3e16, 5))");
  EXPECT_NE(kvsplines::farwarning(kvsplines::ladder(both, 1e8 + 5)[0], both)
                .find("220 units of z from 100000000 to 100000010, and the other 305 (from 1 to "
                      "3e+16)"),
            std::string::npos);
  for (const std::string z : {"c(rep(1:10, 50), 1e8 + rep(0:9, 50))", "c(rep(1:10, 100), 1e15)",
                              "c(rep(1:10, 40), 1e8 + rep(0:9, 60))"}) {
    const arma::vec pool = rvec(z);
    EXPECT_EQ(kvsplines::farwarning(kvsplines::ladder(pool, pool(pool.n_elem - 1) - 4.5)[0], pool),
              "")
        << z;
  }
}

// Values that carry every spline: no rung takes the sample where it leaves
// without a placement a spline whose value at tau the walk places on units
// that identify it, and whose units the rung does not take as near ties:
// values kept one by one up to a bound and coarsely beyond it, which a rung
// merges into one wide group; values finer on one side of tau than on the
// other, merged alike (the walk on the coarse side agrees with that rung,
// which merges none of its values). A body beside a few far values is one
// value at the scale that merges it, which is no rung.
TEST(HeldValues, CarriedSplines) {
  struct Case {
    const char* what;
    const char* z;
    double tau;
    int seed;
    const char* scale;
  };
  // Dates by month over two years before a reform on day 0 and by day from
  // it on (days relative to the reform), 40% of n on the first `days` days,
  // with a jitter.
  auto dates = [](int n, int days, const char* jitter) {
    const std::string N = std::to_string(n);
    return "{set.seed(530001); months <- as.numeric(seq(as.Date('2018-01-01'), "
           "as.Date('2019-12-01'), by = 'month') - as.Date('2020-01-01')); ifelse(runif(" + N +
           ") < .6, sample(months, " + N + ", TRUE), sample(0:" + std::to_string(days - 1) +
           ", " + N + ", TRUE)) + runif(" + N + ", 0, " + jitter + ")}";
  };
  const std::string days5 = dates(1000, 5, "0"), days5j = dates(1000, 5, "1e-6"),
                    days4 = dates(3000, 4, "0"), days6 = dates(1000, 6, "0");
  const Case cases[] = {
      {"counts one by one to 60, then in tens",
       "{v <- pmin(ceiling(exp(rnorm(1000, log(30), .9))), 400); ifelse(v > 60, 10 * round(v / "
       "10), v)}",
       49.5, 500909, "as is"},
      {"ages in months to 23, then in years",
       "{m <- floor(runif(1000, 0, 72)); ifelse(m < 24, m, 12 * floor(m / 12))}", 11.5, 532626, "as is"},
      {"a normal body with two far entry errors",
       "{z <- rnorm(200, 50, 10); i <- sample(200, 2); z[i] <- 50 + 10 * runif(2, 50, 150); z}",
       50.4051, 900020, "as is"},
      {"fives below tau, continuous above",
       "{z <- runif(5000, 0, 100); ifelse(z < 50, 5 * round(z / 5), z)}", 50, 1000510, "as is"},
      {"years below tau, months above",
       "{a <- runif(500, 14, 22); ifelse(a < 18, floor(a), floor(a * 12) / 12)}", 17, 1800060, "as is"},
      {"days below tau, months of 30 days above",
       "{z <- sample(0:729, 2000, TRUE); k <- z >= 365; z[k] <- 365 + 30 * floor((z[k] - 365) / "
       "30); z}",
       365, 1800120, "as is"},
      // Days after a reform, as narrow beside the months as whole numbers
      // with a jitter of a ninth, but each held by dozens of units: a rung
      // that merges them into one group would leave the complier cell above
      // tau on one value. With a jitter of a millionth of a day the clusters
      // of the days are taken, as the days themselves.
      {"dates by month, then five days, tau at the third", days5.c_str(), 2, 530002, "as is"},
      {"the same with a jitter of a millionth of a day", days5j.c_str(), 2, 530002, "merges"},
      {"dates by month, then four days, tau at the second", days4.c_str(), 1, 530012, "as is"},
      {"dates by month, then six days, tau at the fourth", days6.c_str(), 3, 530022, "as is"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kvsplines::zdesign d = describecells(typecells(c.z, c.tau, c.seed), c.tau);
    EXPECT_EQ(kind(d.scale), c.scale);
    for (std::size_t i = 0; i < d.knots.size(); ++i) EXPECT_TRUE(d.knots[i].placed()) << i;
    expectreach(d);
  }
}

// A type whose units on one side of tau all sit at one value, the side's
// extreme away from tau or its value next to tau: its spline across the
// threshold reaches them, the walk over the distinct values ending that side
// at its one value (household sizes 1 to 9, tau 4 and 6; whole numbers 1 to
// 10, with and without a jitter, tau 5.5).
TEST(HeldValues, OneValueCells) {
  struct Case {
    const char* what;
    const char* z;
    double tau;
    bool never;       // the never-takers at or above tau at one value, else the always-takers below it
    const char* at;   // the side's value they sit at: "max" or "min" of the side
  };
  const char* household =
      "sample(1:9, 1000, TRUE, prob = c(.28, .33, .15, .13, .06, .03, .01, .005, .005))";
  const char* jittered = "sample(1:10, 1000, TRUE) + runif(1000, 0, 0.05)";
  const Case cases[] = {
      {"never-takers above tau at the largest value", household, 4, true, "max"},
      {"always-takers below tau at the smallest value", household, 6, false, "min"},
      {"never-takers above tau at the largest jittered value", jittered, 5.5, true, "max"},
      {"never-takers above tau at the jittered value next to it", jittered, 5.5, true, "min"},
      {"always-takers below tau at the smallest value", "sample(1:10, 1000, TRUE)", 5.5, false,
       "min"},
      {"always-takers below tau at the value next to it", "sample(1:10, 1000, TRUE)", 5.5, false,
       "max"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string side = std::string(c.never ? "kv_z >= " : "kv_z < ") + std::to_string(c.tau);
    reval("set.seed(530031); kv_z <- " + std::string(c.z) + "; kv_tau <- " +
          std::to_string(c.tau) +
          "; kv_t <- sample(c('c', 'n', 'a'), length(kv_z), TRUE, prob = c(.5, .25, .25));"
          "kv_z[kv_t == " + (c.never ? "'n'" : "'a'") + " & " + side + "] <- " + c.at +
          "(kv_z[" + side + "]);"
          "kv_x <- as.integer(kv_t == 'a' | (kv_t == 'c' & kv_z >= kv_tau))");
    const kvsplines::zdesign d = describecells(rcells(), c.tau);
    const std::size_t i = c.never ? kvsplines::kNeverTakers : kvsplines::kAlwaysTakers;
    EXPECT_TRUE(d.knots[i].placed());
    expectreach(d);
  }
}

// The looseness at tau of the placements a sample keeps: the least-squares
// variance of the spline's value at tau on the units that identify it, per
// unit of error variance, times those units within two knot intervals of
// tau. Where it passes kWarnLoose the estimator warns, naming the spline, its
// knots there and the looseness.
TEST(HeldValues, LooseWalksWarn) {
  struct Case {
    const char* what;
    const char* z;
    double tau;
    int seed;
    int loose;
    const char* reason;  // why no scale of the values takes the sample
  };
  const Case cases[] = {
      {"200 continuous units above tau beside a heavy code",
       "c(runif(800, -1, 0), runif(200, 0, 1), rep(99, 1000))", 0.0, 2, 1, "No scale of the values that its units hold"},
      // The record at tau taken to 6 leaves values 6 to 10 above tau, on
      // which the walk places five knot values: their value at tau is an
      // extrapolation that the five values hardly fix.
      {"one record at tau on whole numbers",
       "{z <- sample(1:10, 1000, TRUE); j <- sample(which(abs(z - 5.5) == .5), "
       "1); z[j] <- 5.5; set.seed(85); z}",
       5.5, 1008, 1, "It is so on the values that its units hold"},
      // Months to 23, one unit each, then years held by 20: the rung that
      // merges the months places the piece above tau 75 times more tightly,
      // but leaves the piece below tau, which the months as they are carry,
      // on one group.
      {"months one by one, then years",
       "c(0:23, rep(c(24, 36, 48, 60), each = 20))", 17.5, 4, 1,
       "places it with a variance there 74.7 times smaller, but cannot place the complier "
       "spline below tau, which the values as they are carry; its knots stand."},
      {"40 continuous units above tau beside a heavy code",
       "c(runif(800, -1, 0), runif(40, 0, 1), rep(99, 1000))", 0.0, 1, -1, ""},
      {"scores", "pmin(100, pmax(0, round(rnorm(1500, 55, 15))))", 50.0, 12, -1, ""}};
  const std::vector<std::string> names{"the complier spline below tau",
                                       "the complier spline above tau", "the never-takers' spline",
                                       "the always-takers' spline"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kvsplines::zdesign d = describecells(typecells(c.z, c.tau, c.seed), c.tau);
    EXPECT_EQ(d.loose, c.loose);
    const std::string warning = kvsplines::loosewarning(d, names);
    EXPECT_EQ(warning.empty(), c.loose < 0);
    if (c.loose < 0) continue;
    // The right complier piece: its value at tau is its first knot value.
    const kvsplines::zknots& k = d.knots[1];
    const arma::vec z = d.scale.identifying(d.splines[1].z);
    const arma::mat B = makesplinedat_(z, k.knots, 0, 0, 0).Z;
    const double variance = arma::mat(arma::inv_sympd(B.t() * B))(0, 0);
    const double near = static_cast<double>(arma::accu(z >= c.tau && z <= k.knots(2)));
    EXPECT_NEAR(k.variance, variance, 1e-8 * variance);
    EXPECT_EQ(k.near, near);
    std::ostringstream reported;
    reported << std::setprecision(3) << variance * near << " times that of the mean of the "
             << near << " units";
    EXPECT_NE(warning.find(names[1]), std::string::npos) << warning;
    EXPECT_NE(warning.find(reported.str()), std::string::npos) << warning;
    EXPECT_NE(warning.find("round z"), std::string::npos) << warning;
    EXPECT_NE(warning.find(c.reason), std::string::npos) << warning;
  }
}

// A loose spline whose value at tau the values as they are leave
// undetermined, where a scale that places it cannot place another spline:
// the warning says so without an infinite ratio.
TEST(HeldValues, LooseWarningUndetermined) {
  kvsplines::zdesign d;
  d.tau = 0.0;
  d.splines = {kvsplines::complierpiece(arma::vec{0.5, 1.5}, true, 0.2, 4, 3),
               kvsplines::complierpiece(arma::vec{-1.5, -0.5}, false, 0.8, 4, 3)};
  kvsplines::zknots k;
  k.status = kvsplines::placement::placed;
  k.knots = {0.0, 1.0, 2.0};
  k.near = 2;
  d.knots = {k, k};
  d.loose = 0;
  d.blocked = 1;
  d.tighter = std::numeric_limits<double>::infinity();
  const std::string warning =
      kvsplines::loosewarning(d, {"the complier spline above tau", "the complier spline below tau"});
  EXPECT_FALSE(std::regex_search(warning, std::regex("\\binf\\b"))) << warning;
  EXPECT_NE(warning.find("the units do not determine it. A scale of the values that its units "
                         "hold (tight groups taken as one value, values that few units hold taken "
                         "to their neighbours) places it, but cannot place the complier spline "
                         "below tau"),
            std::string::npos)
      << warning;
}

// On their own, the exported blocks decide as the estimator decides a sample
// made of their units: a side of jittered whole numbers whose walk cuts the
// clusters next to tau is placed on the clusters; a continuous bulk beside
// far values, and a side of three bulks, on the walk over their values.
TEST(HeldValues, BlocksOnTheirOwn) {
  const arma::vec mu{0.5, 0.5};
  struct Case {
    const char* what;
    const char* z;
    double tau;
    bool right;
    const char* scale;
  };
  const Case cases[] = {
      {"jittered whole numbers above tau",
       "set.seed(11); ifelse(rbinom(400, 1, .75) == 1, 6, sample(6:10, 400, TRUE)) + "
       "runif(400, 0, 1e-3)",
       5.5, true, "merges"},
      {"jittered whole numbers below tau",
       "set.seed(12); sample(1:5, 400, TRUE) + runif(400, 0, 1e-3)", 5.5, false, "merges"},
      {"a bulk beside a distant code", "set.seed(13); c(runif(400, 0.5, 0.51), rep(1.5, 20))", 0.5,
       true, "as is"},
      // The first cluster starts at tau; the jitter is a rounding, and the
      // walk goes over the values up to rounding.
      {"jittered whole numbers from tau on",
       "set.seed(5); sample(6:10, 400, TRUE) + runif(400, 0, 1e-3)", 6.0, true, "merges"},
      {"three bulks above tau, the walk resolving the first",
       "set.seed(7010); c(runif(250, 0, 1), runif(380, 40, 41), runif(380, 80, 81))", 0.0, true,
       "as is"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const arma::vec z = rvec(c.z);
    const double p = c.right ? 0.2 : 0.8;
    const kvsplines::zdesign d =
        kvsplines::describe({kvsplines::complierpiece(z, c.right, p, 4, 3)}, c.tau, z);
    EXPECT_EQ(kind(d.scale), c.scale);
    const arma::vec x = c.right ? arma::join_cols(arma::vec{c.tau}, z)
                                : arma::join_cols(z, arma::vec{c.tau});
    const qormakebasisdatOU_ B = c.right ? makebasisdatrightOU_(z, x, c.tau, p, 4, 3, 1, 1, 0, mu)
                                         : makebasisdatleftOU_(z, x, c.tau, p, 4, 3, 1, 1, 0, mu);
    expectnear(B.knots, d.knotsof(0), 0, "block knots");
  }
  // The side of three bulks of a balanced sample whose walk passes over the
  // first bulk: the estimator keeps its walk, and so does the block on the
  // same units.
  const arma::field<arma::vec> cells = typecells(
      "c(runif(500, -1, 1), runif(500, 40, 41), runif(500, 80, 81))", 0.0, 7010);
  const kvsplines::zdesign sample = describecells(cells, 0.0);
  ASSERT_TRUE(sample.scale.asis());
  const arma::vec z = cells(1, 1);
  const arma::vec x = arma::join_cols(arma::vec{0.0}, z);
  expectnear(makebasisdatrightOU_(z, x, 0.0, 0.2, 4, 3, 1, 1, 0, mu).knots, sample.knotsof(1), 0,
             "the three-bulk side");
}

// A spline across the threshold on its own decides as a sample made of its
// units: jittered whole numbers whose walks on fine grids cut the clusters
// next to tau are placed on the clusters, continuous bulks far apart on the
// walks over their values.
TEST(HeldValues, SplineAcrossOnItsOwn) {
  struct Case {
    const char* what;
    const char* zl;
    const char* zr;
    double tau;
    const char* scale;
  };
  const Case cases[] = {
      {"jittered whole numbers", "set.seed(21); sample(1:5, 300, TRUE) + runif(300, 0, 1e-3)",
       "set.seed(22); sample(6:10, 300, TRUE) + runif(300, 0, 1e-3)", 5.5, "merges"},
      {"a bulk beside far bulks", "set.seed(23); runif(300, -1, 0)",
       "set.seed(24); c(runif(150, 0, 1), runif(150, 40, 41), runif(20, 80, 80.5))", 0.0,
       "as is"}};
  const arma::ivec nk{10, 10};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const arma::vec zl = rvec(c.zl), zr = rvec(c.zr);
    const kvsplines::zdesign d = kvsplines::describe({kvsplines::acrossspline(zl, zr, nk, 3)},
                                                     c.tau, arma::join_cols(zl, zr));
    EXPECT_EQ(kind(d.scale), c.scale);
    const arma::vec zt = arma::join_cols(zl, zr);
    const arma::ivec unused{0};
    const qorreg D = makebasisdatgpriorrddna_(arma::ones(zt.n_elem, 1), zl, zr, c.tau, zt, nk,
                                              unused, unused, arma::zeros(3));
    expectnear(D.Kf(0), d.knotsof(0), 0, "design knots");
  }
}

// The variance at tau that the placements set against each other: of a
// complier piece's knot value at tau, and of a spline across the threshold's
// value there with its type's intercept, not its coefficient (the mean of
// its knot values, which knots far from every unit leave loose, enters that).
TEST(HeldValues, VarianceAtTau) {
  const arma::vec z = rvec("set.seed(31); runif(400, 0, 1)");
  const arma::vec knots{0, 0.2, 0.5, 1};
  const arma::mat B = makesplinedat_(z, knots, 0, 0, 0).Z;
  const arma::mat V = arma::inv_sympd(B.t() * B);
  EXPECT_NEAR(kvsplines::piecevariance(z, knots, true), V(0, 0), 1e-10 * V(0, 0));
  EXPECT_NEAR(kvsplines::piecevariance(z, knots, false), V(3, 3), 1e-10 * V(3, 3));
  // Units within 1 of tau beside codes at -999 and 999: knots at -666 and
  // 250 hold no unit near them, yet the value at tau rests on the units
  // around it.
  const arma::vec zl = rvec("set.seed(32); c(runif(300, -1, 0), rep(-999, 5))");
  const arma::vec zr = rvec("set.seed(33); c(runif(300, 0, 1), rep(999, 5))");
  const arma::vec across{-999, -666, 0, 250, 999};
  arma::mat Z, J, Zt, Jt;
  kvsplines::splineacross(zl, zr, 0.0, across, Z, J);
  kvsplines::splineacross(arma::vec(), arma::vec{0.0}, 0.0, across, Zt, Jt);
  const arma::mat X = arma::join_rows(arma::ones(Z.n_rows), Z);
  const arma::rowvec r = arma::join_rows(arma::ones<arma::rowvec>(1), Zt.row(0));
  const double want = arma::as_scalar(r * arma::inv_sympd(X.t() * X) * r.t());
  EXPECT_NEAR(kvsplines::acrossvariance(zl, zr, 0.0, across), want, 1e-5 * want);
  EXPECT_LT(kvsplines::acrossvariance(zl, zr, 0.0, across) * 610, 10.0);
}
