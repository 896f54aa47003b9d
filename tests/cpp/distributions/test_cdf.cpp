/*
 * Compares normal, Student t and log-gamma functions with R's own results, often with zero
 * tolerance. A test first assigns inputs such as kx inside the R session, then reads both the
 * inputs and the expected values back, so the C++ calls and R work on the same doubles. Those R
 * variables outlive the call that sets them, so the assignment must come before the code that
 * reads it. Closed-form values, empty shapes and error cases are checked without R.
 */
#include "rtest.h"
#include "density_compare.h"
#include "distributions/cdf.h"

#include <cmath>
#include <stdexcept>

using namespace kvdens;
using namespace kvtest;

namespace {

// Natural logarithm of pi; half of it is the log-gamma value at 0.5.
const double LOGPI = 1.1447298858494002;

// The values come from R's own functions, so they must agree exactly.
void expect_forms_match_r(const std::string& rfun_of_kx, double (*scalar)(double),
                          arma::vec (*vector)(arma::vec), arma::mat (*matrix)(arma::mat)) {
  // The caller must have assigned kx in R beforehand, with at least 12 elements because the matrix
  // check takes the first 12.
  const arma::vec x = rvec("kx");
  const arma::vec want = rvec("suppressWarnings(" + rfun_of_kx + ")");
  for (arma::uword i = 0; i < x.n_elem; ++i)
    EXPECT_TRUE(same_value(scalar(x(i)), want(i), 0.0)) << rfun_of_kx << " at " << x(i);
  EXPECT_TRUE(same_values(vector(x), want, 0.0)) << rfun_of_kx;
  // Column-major layout is kept by the matrix form.
  const arma::mat X = arma::reshape(x.head(12), 3, 4);
  // Only 12 elements fit the 3 x 4 matrix. In the three lists used here the 13th is the NaN, so
  // the scalar and vector checks cover it but this one does not.
  EXPECT_TRUE(same_values(matrix(X), arma::reshape(want.head(12), 3, 4), 0.0)) << rfun_of_kx;
}

// Each wrapper fixes one overload by its argument type, which gives a plain function pointer of
// the type expect_forms_match_r takes.
double cdfn_d(double x) { return cdfn_(x); }
arma::mat cdfn_m(arma::mat X) { return cdfn_(X); }
double cdfninv_d(double p) { return cdfninv_(p); }
arma::vec cdfninv_v(arma::vec p) { return cdfninv_(p); }
arma::mat cdfninv_m(arma::mat P) { return cdfninv_(P); }
double lngamma_d(double x) { return lngamma_(x); }
arma::mat lngamma_m(arma::mat X) { return lngamma_(X); }

}  // namespace

TEST(CdfNormal, DistributionAndQuantileAgreeWithR) {
  reval("kx <- c(-Inf, -40, -8.3, -1.96, -0.5, 0, 1e-300, 0.5, 1.96, 8.3, 40, Inf, NaN)");
  expect_forms_match_r("pnorm(kx)", cdfn_d, cdfnv_, cdfn_m);
  // The probabilities -0.1 and 1.1 lie outside [0, 1], where qnorm returns NaN with a warning;
  // that is why the helper suppresses warnings.
  reval("kx <- c(0, 1e-300, 1e-10, 0.001, 0.025, 0.3, 0.5, 0.975, 1 - 1e-12, 1, -0.1, 1.1, NaN)");
  expect_forms_match_r("qnorm(kx)", cdfninv_d, cdfninv_v, cdfninv_m);

  EXPECT_EQ(cdfn_(0.0), 0.5);
  EXPECT_EQ(cdfninv_(0.5), 0.0);
  EXPECT_EQ(cdfninv_(0.0), -INFINITY);
  EXPECT_EQ(cdfninv_(1.0), INFINITY);
  // The round trip needs a tolerance because the probability is rounded. The points stay moderate:
  // far in the upper tail the probability rounds to 1 and its quantile is infinite.
  for (double x : {-6.0, -1.3, 0.2, 2.7}) EXPECT_NEAR(cdfninv_(cdfn_(x)), x, 1e-9);
}

TEST(CdfStudent, DistributionAndQuantileAgreeWithR) {
  const arma::vec x = rvec("kx <- c(-Inf, -50, -3, -1, 0, 0.4, 2.2, 12, Inf, NaN)");
  const arma::vec p = rvec("kp <- c(0, 1e-8, 0.025, 0.3, 0.5, 0.9, 0.975, 1, 1.5, NaN)");
  // The first eight entries fill the matrices, leaving Inf and NaN of x, and 1.5 and NaN of p, to
  // the scalar and vector forms.
  const arma::mat X = arma::reshape(x.head(8), 2, 4), P = arma::reshape(p.head(8), 4, 2);
  for (double nu : {0.5, 1.0, 3.0, 30.0, 1e10, -1.0}) {
    // std::to_string keeps six decimals, enough to hand each of these nu values to R exactly. A
    // value needing more digits would break the zero-tolerance comparisons.
    const std::string snu = "nu <- " + std::to_string(nu);
    reval(snu);
    const arma::vec pt_want = rvec("suppressWarnings(pt(kx, nu))");
    const arma::vec qt_want = rvec("suppressWarnings(qt(kp, nu))");
    // One index serves both vectors because x and p have ten elements each.
    for (arma::uword i = 0; i < x.n_elem; ++i) {
      EXPECT_TRUE(same_value(cdft_(x(i), nu), pt_want(i), 0.0)) << snu << ", x " << x(i);
      EXPECT_TRUE(same_value(cdftinv_(p(i), nu), qt_want(i), 0.0)) << snu << ", p " << p(i);
    }
    EXPECT_TRUE(same_values(cdftv_(x, nu), pt_want, 0.0)) << snu;
    EXPECT_TRUE(same_values(cdftinv_(p, nu), qt_want, 0.0)) << snu;
    EXPECT_TRUE(same_values(cdft_(X, nu), arma::reshape(pt_want.head(8), 2, 4), 0.0)) << snu;
    EXPECT_TRUE(same_values(cdftinv_(P, nu), arma::reshape(qt_want.head(8), 4, 2), 0.0)) << snu;
    // Symmetry puts half the mass below 0, but only for a valid nu; at nu = -1 the result is NaN.
    if (nu > 0) EXPECT_EQ(cdft_(0.0, nu), 0.5);
  }
  // With this many degrees of freedom the t quantile is practically the normal one.
  EXPECT_NEAR(cdftinv_(0.975, 1e10), cdfninv_(0.975), 1e-8);
}

TEST(LogGamma, AgreesWithRAndSums) {
  // Covers the poles at 0 and -1, negative non-integers, and 1e306, whose log-gamma of about 7e308
  // exceeds the double range and becomes Inf.
  reval("kx <- c(1, 2, 0.5, 0, -1, -0.5, 1e-300, 3.7, 171.5, 1e306, Inf, -2.5, NaN)");
  expect_forms_match_r("lgamma(kx)", lngamma_d, lngammav_, lngamma_m);
  EXPECT_EQ(lngamma_(1.0), 0.0);
  EXPECT_EQ(lngamma_(2.0), 0.0);
  EXPECT_NEAR(lngamma_(0.5), 0.5 * LOGPI, 1e-15);
  EXPECT_EQ(lngamma_(0.0), INFINITY);

  const arma::vec v = rvec("c(0.3, 1.5, 4, 10.25)");
  EXPECT_TRUE(same_value(lngammap_(v), rnum("sum(lgamma(c(0.3, 1.5, 4, 10.25)))"), 1e-15));
  // An empty sum is 0.
  EXPECT_EQ(lngammap_(arma::vec()), 0.0);
}

TEST(LogGamma, ElementwiseFormsKeepShape) {
  struct Shape { arma::uword r, c; };
  for (Shape s : {Shape{2, 3}, Shape{0, 3}, Shape{3, 0}, Shape{0, 0}}) {
    const arma::mat X = arma::reshape(arma::linspace<arma::vec>(0.5, 4.0, s.r * s.c), s.r, s.c);
    // Dividing by 5 maps 0.5 to 4 onto 0.1 to 0.8, valid probabilities for the quantile functions.
    const arma::mat P = X / 5.0;
    for (const arma::mat& Y : {cdfn_(X), cdfninv_(P), cdft_(X, 3.0), cdftinv_(P, 3.0), lngamma_(X)}) {
      EXPECT_EQ(Y.n_rows, s.r);
      EXPECT_EQ(Y.n_cols, s.c);
    }
  }
  EXPECT_EQ(cdfnv_(arma::vec()).n_elem, 0u);
  EXPECT_EQ(lngammav_(arma::vec()).n_elem, 0u);
}

TEST(LogMultivariateGamma, AgreesWithTheProductOfGammas) {
  // Reference formula in R. For p = 2 and a = 3 it gives log(pi) / 2 + lgamma(3) + lgamma(2.5).
  reval("lmg <- function(p, a) p * (p - 1) / 4 * log(pi) + sum(lgamma(a - (seq_len(p) - 1) / 2))");
  struct Case { int p; double a; };
  for (Case c : {Case{1, 0.8}, Case{2, 3.0}, Case{3, 2.4}, Case{6, 7.5}, Case{4, 1.6}}) {
    const std::string call = "lmg(" + std::to_string(c.p) + ", " + std::to_string(c.a) + ")";
    EXPECT_TRUE(same_value(lnmgamma_(c.p, c.a), rnum(call), 1e-13)) << call;
  }
  // With p = 1 the pi term vanishes and one gamma factor remains, so equality is exact.
  EXPECT_EQ(lnmgamma_(1, 3.3), lngamma_(3.3));
  EXPECT_NEAR(lnmgamma_(2, 2.2), 0.5 * LOGPI + lngamma_(2.2) + lngamma_(1.7), 1e-13);
  // p = 0: the single point a + 0.5 and no constant term.
  EXPECT_EQ(lnmgamma_(0, 1.25), lngamma_(1.75));
  // A pole of one of the gamma factors.
  EXPECT_EQ(lnmgamma_(3, 1.0), INFINITY);
}

TEST(LogMultivariateGamma, NegativeDimensionIsRejected) {
  // The first check fixes the exception type, the second its message.
  EXPECT_THROW(lnmgamma_(-1, 2.0), std::logic_error);
  EXPECT_THROW_MSG(lnmgamma_(-3, 2.0), "must not be negative");
}

TEST(StudentQuantiles, LocationScaleQuantilesFromStatsQt) {
  const arma::vec p = {0.5, 0.025, 0.975, 0.3};
  const arma::vec m = {1.0, -2.0, 0.25}, s = {2.0, 0.5, 3.0};
  reval("p <- c(0.5, 0.025, 0.975, 0.3)");
  const arma::vec q = rvec("qt(p, 4.5)");
  // One row per location and scale pair, one column per probability.
  const arma::mat Q = qtgv_(m, s, 4.5, p);
  ASSERT_EQ(Q.n_rows, 3u);
  ASSERT_EQ(Q.n_cols, 4u);
  for (arma::uword i = 0; i < m.n_elem; ++i) {
    const arma::vec row = qtg_(m(i), s(i), 4.5, p);
    // s multiplies the quantile directly, so it is a scale and not a variance.
    EXPECT_TRUE(same_values(row, m(i) + s(i) * q, 1e-15)) << i;
    EXPECT_TRUE(same_values(Q.row(i), row.t(), 0.0)) << i;
    for (arma::uword j = 0; j < p.n_elem; ++j)
      EXPECT_NEAR(row(j), m(i) + s(i) * cdftinv_(p(j), 4.5), 1e-14);
  }
  const arma::mat none = qtgv_(arma::vec(), arma::vec(), 4.5, p);
  EXPECT_EQ(none.n_rows, 0u);
  EXPECT_EQ(none.n_cols, 4u);
  // Three locations against two scales must fail with the matrix library's index error.
  EXPECT_THROW(qtgv_(m, arma::vec{1.0, 2.0}, 4.5, p), std::logic_error);
  EXPECT_THROW_MSG(qtgv_(m, arma::vec{1.0, 2.0}, 4.5, p), "Mat::operator(): index out of bounds");
}
