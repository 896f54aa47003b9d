/*
 * Checks Gaussian regression updates, draws, likelihoods and least squares against closed forms
 * that R evaluates. The fixture builds one data set and prior in R's global environment and keeps
 * C++ copies for its tests, while the other tests define their own inputs. Random functions are
 * compared by seeding R, calling the C++ function, then taking one more number from the stream: it
 * matches the reference only if the function used the expected count of draws. Reseeding right
 * before each compared call is therefore essential, and reference scripts run first because they
 * move the stream too. Failure tests also check which outputs were written before the error.
 */
#include "rtest.h"
#include "regression/gaussreg.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// Regression data, prior and the reference log densities live in R's global
// environment, so that every expected value is computed by R itself.
class GaussReg : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the gr_ names exist in R for every fixture
  // test. gr_c is the prior precision times the prior mean; the coefficient updates take this
  // product, so it must be kept in step with gr_B0inv and gr_b0.
  static void SetUpTestSuite() {
    reval(R"(
      set.seed(11)
      gr_X <- cbind(1, rnorm(20), runif(20))
      gr_y <- drop(gr_X %*% c(1, -2, 0.5) + rnorm(20, sd = 0.7))
      gr_B0inv <- matrix(c(0.5, 0.1, 0, 0.1, 1, 0.2, 0, 0.2, 2), 3, 3)
      gr_b0 <- c(0.2, -0.1, 0.3)
      gr_c <- drop(gr_B0inv %*% gr_b0)
      gr_bstar <- c(0.9, -1.8, 0.4)
      # log N(x; mu, P^-1), P a precision matrix
      gr_ldmvn <- function(x, mu, P) {
        d <- x - mu
        -length(x) / 2 * log(2 * pi) +
          0.5 * as.numeric(determinant(P)$modulus) - 0.5 * drop(t(d) %*% P %*% d)
      }
      # log IG(x; shape a, scale b)
      gr_ldig <- function(x, a, b) a * log(b) - lgamma(a) - (a + 1) * log(x) - b / x
    )");
    X_ = new arma::mat(rmat("gr_X"));
    y_ = new arma::vec(rvec("gr_y"));
    B0inv_ = new arma::mat(rmat("gr_B0inv"));
    b0_ = new arma::vec(rvec("gr_b0"));
    c_ = new arma::vec(rvec("gr_c"));
    bstar_ = new arma::vec(rvec("gr_bstar"));
  }
  static void TearDownTestSuite() {
    delete X_;
    delete y_;
    delete B0inv_;
    delete b0_;
    delete c_;
    delete bstar_;
  }
  // The suite hooks are static and have no fixture object, so the shared data must be static too.
  // The tests only read it; a change made in one test would reach the later ones.
  static arma::mat* X_;
  static arma::vec* y_;
  static arma::mat* B0inv_;
  static arma::vec* b0_;
  static arma::vec* c_;
  static arma::vec* bstar_;
};
arma::mat* GaussReg::X_ = nullptr;
arma::vec* GaussReg::y_ = nullptr;
arma::mat* GaussReg::B0inv_ = nullptr;
arma::vec* GaussReg::b0_ = nullptr;
arma::vec* GaussReg::c_ = nullptr;
arma::vec* GaussReg::bstar_ = nullptr;

// The size checks come first because subtracting matrices of different sizes throws. A failed
// ASSERT leaves only this helper, so the calling test goes on. The tolerance is absolute and
// applies to the largest single difference.
void expect_near_all(const arma::mat& got, const arma::mat& want, double tol,
                     const std::string& what) {
  ASSERT_EQ(got.n_rows, want.n_rows) << what;
  ASSERT_EQ(got.n_cols, want.n_cols) << what;
  EXPECT_LE(arma::abs(got - want).max(), tol) << what;
}

// Seventeen significant digits are enough for a double to survive the trip through text unchanged,
// so R works with the same value as the C++ call.
std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// An R literal c(...) holding the elements of v exactly.
std::string rlit(const arma::vec& v) {
  std::string s = "c(";
  for (arma::uword i = 0; i < v.n_elem; ++i) s += (i ? "," : "") + num(v(i));
  return s + ")";
}

}  // namespace

// ---------------------------------------------------------------------------
// Variance and precision

TEST(GaussRegVariance, UpdateAddsCountAndSumOfSquares) {
  struct Case {
    arma::vec e;
    int n;
    double a0, d0, a1, d1;
  };
  // Expected values are a1 = a0 + n and d1 = d0 + e'e. In the first case 4 + 3 = 7 and 2 + (1 + 4
  // + 9) = 16; with n = 10 only a1 changes, to 14. The last case shows that a negative n is simply
  // added: 3 - 2 = 1.
  const std::vector<Case> cases = {
      {{1.0, 2.0, 3.0}, 3, 4.0, 2.0, 7.0, 16.0},
      {{1.0, 2.0, 3.0}, 10, 4.0, 2.0, 14.0, 16.0},  // n need not be length(e)
      {{-0.5, 0.25}, 2, 0.0, 0.0, 2.0, 0.3125},
      {arma::vec(), 0, 3.0, 1.5, 3.0, 1.5},          // no residuals
      {{2.0}, -2, 3.0, 1.0, 1.0, 5.0},
  };
  for (const Case& cs : cases) {
    // The odd starting value shows that a1 is overwritten and not added to.
    double a1 = -99.0;
    const double d1 = s2regupdate_(cs.e, cs.n, cs.a0, cs.d0, a1);
    EXPECT_DOUBLE_EQ(a1, cs.a1);
    EXPECT_DOUBLE_EQ(d1, cs.d1);
  }
}

TEST(GaussRegVariance, DrawsFollowRsGammaStream) {
  struct Case {
    arma::vec e;
    int n;
    double a0, d0;
  };
  const std::vector<Case> cases = {
      {{0.3, -1.2, 0.8, 0.1, -0.4}, 5, 3.0, 1.0},
      {{0.3, -1.2, 0.8, 0.1, -0.4}, 50, 3.0, 1.0},  // only the shape changes
      {{2.0, -3.0}, 2, 0.5, 0.2},                    // small shape
  };
  for (const Case& cs : cases) {
    // Both sums are built as R text, so R does the arithmetic. The first case gives a1 = 3 + 5 = 8
    // and d1 = 1 + 2.34 = 3.34, hence a gamma shape of 4 and a variance of 1.67 / g.
    const std::string a1r = num(cs.a0) + " + " + std::to_string(cs.n);
    const std::string d1r = num(cs.d0) + " + sum(" + rlit(cs.e) + "^2)";

    double a1 = 0, d1 = 0;
    reval("set.seed(21)");
    const double s2 = s2reggen_(cs.e, cs.n, cs.a0, cs.d0, a1, d1);
    const double after_s2 = rnum("runif(1)");
    EXPECT_DOUBLE_EQ(a1, rnum(a1r));
    EXPECT_DOUBLE_EQ(d1, rnum(d1r));

    double a1t = 0, d1t = 0;
    reval("set.seed(21)");
    const double tau2 = tau2reggen_(cs.e, cs.n, cs.a0, cs.d0, a1t, d1t);
    const double after_tau2 = rnum("runif(1)");
    EXPECT_DOUBLE_EQ(a1t, a1);
    EXPECT_DOUBLE_EQ(d1t, d1);

    // Reference: exactly one Gamma(a1/2, 1) draw, then the stream goes on.
    reval("set.seed(21); gr_g <- rgamma(1, 0.5 * (" + a1r + ")); gr_u <- runif(1)");
    const double g = rnum("gr_g");
    EXPECT_NEAR(s2, 0.5 * rnum(d1r) / g, 1e-12 * s2);
    EXPECT_NEAR(tau2, g / (0.5 * rnum(d1r)), 1e-12 * tau2);
    // With the same seed both functions use the same gamma draw g, one as (d1/2) / g and the other
    // as g / (d1/2), so the precision is the reciprocal of the variance.
    EXPECT_NEAR(s2 * tau2, 1.0, 1e-14);
    EXPECT_EQ(after_s2, rnum("gr_u"));
    EXPECT_EQ(after_tau2, rnum("gr_u"));
  }
}

TEST(GaussRegVariance, NegativeShapeGivesNaNWithoutDrawing) {
  double a1 = 0, d1 = 0;
  reval("set.seed(3)");
  // Here a1 = -4 + 1 = -3, so the gamma shape is -1.5. R's generator answers NaN for a negative
  // shape and leaves the stream where it was.
  const double s2 = s2reggen_(arma::vec{1.0}, 1, -4.0, 1.0, a1, d1);
  const double tau2 = tau2reggen_(arma::vec{1.0}, 1, -4.0, 1.0, a1, d1);
  const double u = rnum("runif(1)");
  EXPECT_TRUE(std::isnan(s2));
  EXPECT_TRUE(std::isnan(tau2));
  EXPECT_EQ(a1, -3.0);
  EXPECT_EQ(u, rnum("set.seed(3); runif(1)"));
}

// ---------------------------------------------------------------------------
// Coefficient updates

TEST_F(GaussReg, UpdateMatchesClosedForm) {
  // The small variance 1e-3 multiplies X'X by 1000, which is why the precision matrix is compared
  // relative to its largest element.
  for (double s2 : {0.49, 2.5, 1e-3}) {
    reval("gr_s2 <- " + num(s2) + R"(
      gr_P1 <- gr_B0inv + crossprod(gr_X) / gr_s2
      gr_V1 <- solve(gr_P1)
      gr_m1 <- drop(gr_V1 %*% (gr_c + crossprod(gr_X, gr_y) / gr_s2)))");
    arma::vec b1;
    arma::mat B1;
    const arma::mat B1inv =
        betaregupdate_(*y_, 20, *X_, 3, s2, *c_, *B0inv_, b1, B1);
    expect_near_all(B1inv, rmat("gr_P1"), 1e-9 * B1inv.max(), "B1inv");
    expect_near_all(B1, rmat("gr_V1"), 1e-12, "B1");
    expect_near_all(b1, rvec("gr_m1"), 1e-10, "b1");

    // The sufficient-statistic form gives the same posterior.
    arma::vec b1s;
    arma::mat B1s;
    // The counts -7 and 0 replace the 20 and 3 passed above, yet the results must agree, so
    // neither argument may affect the update.
    const arma::mat B1invs = betaregupdate1_(
        X_->t() * *y_, -7, X_->t() * *X_, 0, s2, *c_, *B0inv_, b1s, B1s);
    expect_near_all(B1invs, B1inv, 1e-9 * B1inv.max(), "B1inv, sufficient");
    expect_near_all(B1s, B1, 1e-12, "B1, sufficient");
    expect_near_all(b1s, b1, 1e-10, "b1, sufficient");
  }
}

TEST_F(GaussReg, UpdateWithoutObservationsReturnsThePrior) {
  arma::vec b1;
  arma::mat B1;
  // With no rows X'X is a 3x3 zero matrix and X'y a zero vector, so the posterior precision must
  // equal the prior one exactly, with tolerance 0.
  const arma::mat B1inv = betaregupdate_(arma::vec(), 0, arma::mat(0, 3), 3,
                                         1.0, *c_, *B0inv_, b1, B1);
  EXPECT_TRUE(arma::approx_equal(B1inv, *B0inv_, "absdiff", 0.0));
  expect_near_all(B1, arma::inv(*B0inv_), 1e-12, "B1");
  expect_near_all(b1, *b0_, 1e-12, "b1 = B1 c = b0");
}

TEST(GaussRegOneRegressor, UpdateMatchesClosedForm) {
  reval(R"(set.seed(4); gr1_x <- rnorm(15); gr1_y <- 0.7 * gr1_x + rnorm(15))");
  const arma::vec x = rvec("gr1_x"), y = rvec("gr1_y");
  for (double s2 : {0.3, 4.0}) {
    double b1 = 0, B1 = 0;
    // The scalar overload gets 0 for both counts although x has 15 elements. The prior enters as
    // precision 2.0 and precision times mean 0.6.
    const double B1inv = betaregupdate_(y, 0, x, 0, s2, 0.6, 2.0, b1, B1);
    const std::string s = num(s2);
    EXPECT_NEAR(B1inv, rnum("sum(gr1_x^2) / " + s + " + 2"), 1e-12);
    EXPECT_NEAR(B1, 1.0 / B1inv, 1e-15);
    EXPECT_NEAR(b1, rnum("(0.6 + sum(gr1_x * gr1_y) / " + s + ") / (sum(gr1_x^2) / " +
                         s + " + 2)"),
                1e-12);
  }
}

// ---------------------------------------------------------------------------
// Coefficient draws

TEST_F(GaussReg, DrawIsMeanPlusCholeskyTimesRNormals) {
  const double s2 = 0.6;
  // R's chol returns the upper factor, so it is transposed to give L with L L' = V1. The draw is
  // the mean plus L times three normals, and gr_next is the fourth normal of the stream.
  reval("gr_s2 <- " + num(s2) + R"(
    gr_P1 <- gr_B0inv + crossprod(gr_X) / gr_s2
    gr_V1 <- solve(gr_P1)
    gr_m1 <- drop(gr_V1 %*% (gr_c + crossprod(gr_X, gr_y) / gr_s2))
    set.seed(7)
    gr_draw <- drop(gr_m1 + t(chol(gr_V1)) %*% rnorm(3))
    gr_next <- rnorm(1)
    gr_ord <- gr_ldmvn(gr_bstar, gr_m1, gr_P1))");
  const arma::vec want = rvec("gr_draw");
  const double next = rnum("gr_next");

  // Form 0 passes the raw data and form 1 the cross products; both must give the same draw from
  // the same seed.
  for (int form = 0; form < 2; ++form) {
    arma::vec b1;
    arma::mat B1, B1inv;
    // The value 123 can survive only if the function fails to write logpdf, so the check for
    // exactly 0 below also proves that it is reset.
    double logpdf = 123.0;
    reval("set.seed(7)");
    const arma::vec draw =
        form == 0 ? betareggen_(*y_, 20, *X_, 3, s2, *c_, *B0inv_, *bstar_, 1,
                                b1, B1, B1inv, logpdf)
                  : betareggen1_(X_->t() * *y_, 20, X_->t() * *X_, 3, s2, *c_,
                                 *B0inv_, *bstar_, 1, b1, B1, B1inv, logpdf);
    // Exactly k normals were taken.
    EXPECT_EQ(rnum("rnorm(1)"), next) << "form " << form;
    expect_near_all(draw, want, 1e-10, "draw");
    expect_near_all(b1, rvec("gr_m1"), 1e-10, "b1");
    expect_near_all(B1, rmat("gr_V1"), 1e-12, "B1");
    expect_near_all(B1inv, rmat("gr_P1"), 1e-9, "B1inv");
    EXPECT_NEAR(logpdf, rnum("gr_ord"), 1e-9);

    // Any flag other than 1 gives an ordinate of exactly 0.
    for (int flag : {0, 2, -1}) {
      logpdf = 123.0;
      reval("set.seed(7)");
      const arma::vec d2 =
          form == 0 ? betareggen_(*y_, 20, *X_, 3, s2, *c_, *B0inv_, *bstar_,
                                  flag, b1, B1, B1inv, logpdf)
                    : betareggen1_(X_->t() * *y_, 20, X_->t() * *X_, 3, s2, *c_,
                                   *B0inv_, *bstar_, flag, b1, B1, B1inv, logpdf);
      EXPECT_EQ(logpdf, 0.0);
      expect_near_all(d2, want, 1e-10, "draw without ordinate");
    }
  }
}

TEST(GaussRegOneRegressor, DrawAndOrdinate) {
  reval(R"(set.seed(4); gr1_x <- rnorm(15); gr1_y <- 0.7 * gr1_x + rnorm(15)
    gr1_P <- sum(gr1_x^2) / 0.8 + 1.5
    gr1_m <- (0.3 + sum(gr1_x * gr1_y) / 0.8) / gr1_P
    set.seed(8); gr1_draw <- gr1_m + rnorm(1) * sqrt(1 / gr1_P); gr1_next <- runif(1)
    gr1_ord <- dnorm(0.5, gr1_m, sqrt(1 / gr1_P), log = TRUE))");
  const arma::vec x = rvec("gr1_x"), y = rvec("gr1_y");
  double b1 = 0, B1 = 0, B1inv = 0, logpdf = 0;
  reval("set.seed(8)");
  // The 99 stands where the matrix form takes the number of coefficients, yet one normal is used:
  // the uniform that follows equals the reference taken after a single rnorm.
  const double draw =
      betareggen_(y, 15, x, 99, 0.8, 0.3, 1.5, 0.5, 1, b1, B1, B1inv, logpdf);
  EXPECT_EQ(rnum("runif(1)"), rnum("gr1_next"));
  EXPECT_NEAR(draw, rnum("gr1_draw"), 1e-12);
  EXPECT_NEAR(b1, rnum("gr1_m"), 1e-12);
  EXPECT_NEAR(B1inv, rnum("gr1_P"), 1e-12);
  EXPECT_NEAR(logpdf, rnum("gr1_ord"), 1e-12);

  logpdf = 5.0;
  betareggen_(y, 15, x, 99, 0.8, 0.3, 1.5, 0.5, 0, b1, B1, B1inv, logpdf);
  EXPECT_EQ(logpdf, 0.0);
}

// ---------------------------------------------------------------------------
// Joint conjugate draw

TEST_F(GaussReg, JointDrawFollowsGammaThenNormals) {
  // Here the prior precision is relative to the error variance, so P1 = B0inv + X'X holds no s2,
  // and the variance enters later as sqrt(s2) on the normals. The order of draws matters: one
  // gamma with shape 0.5 * (20 + 4) = 12, then three normals. The ordinate for beta is taken given
  // gr_s2star, not the drawn variance.
  reval(R"(
    gr_n <- 20; gr_a0 <- 4; gr_d0 <- 2; gr_s2star <- 0.45
    gr_XtX <- crossprod(gr_X); gr_Xty <- drop(crossprod(gr_X, gr_y)); gr_yty <- sum(gr_y^2)
    gr_P1 <- gr_B0inv + gr_XtX
    gr_V1 <- solve(gr_P1)
    gr_m1 <- drop(gr_V1 %*% (gr_c + gr_Xty))
    gr_h <- 0.5 * (gr_n + gr_a0)
    gr_half <- 0.5 * (gr_yty + gr_d0 + drop(t(gr_b0) %*% gr_B0inv %*% gr_b0) -
                      drop(t(gr_m1) %*% gr_P1 %*% gr_m1))
    set.seed(9)
    gr_g <- rgamma(1, gr_h)
    gr_z <- rnorm(3)
    gr_u <- runif(1)
    gr_s2d <- gr_half / gr_g
    gr_bd <- drop(gr_m1 + sqrt(gr_s2d) * t(chol(gr_V1)) %*% gr_z)
    gr_ords2 <- gr_ldig(gr_s2star, gr_h, gr_half)
    gr_ordbeta <- gr_ldmvn(gr_bstar, gr_m1, gr_P1 / gr_s2star))");
  const arma::mat XtX = rmat("gr_XtX");
  const arma::vec Xty = rvec("gr_Xty");
  const double yty = rnum("gr_yty");

  reval("set.seed(9)");
  // Both b0 and c are passed: in the reference c enters the posterior mean and b0 the quadratic
  // form of the prior, so the two must describe the same prior.
  const qorreg r = betas2reggen1_(yty, Xty, 20, XtX, 3, *b0_, *c_, *B0inv_, 4.0,
                                  2.0, *bstar_, 0.45, 1);
  EXPECT_EQ(rnum("runif(1)"), rnum("gr_u"));
  EXPECT_NEAR(r.s2, rnum("gr_s2d"), 1e-11 * r.s2);
  expect_near_all(r.beta, rvec("gr_bd"), 1e-10, "beta");
  EXPECT_NEAR(r.ords2, rnum("gr_ords2"), 1e-9);
  EXPECT_NEAR(r.ordbeta, rnum("gr_ordbeta"), 1e-9);

  // Without the flag only s2 and beta are written; the rest stays as built.
  reval("set.seed(9)");
  const qorreg r0 = betas2reggen1_(yty, Xty, 20, XtX, 3, *b0_, *c_, *B0inv_,
                                   4.0, 2.0, *bstar_, 0.45, 0);
  EXPECT_NEAR(r0.s2, rnum("gr_s2d"), 1e-11 * r0.s2);
  expect_near_all(r0.beta, rvec("gr_bd"), 1e-10, "beta, no ordinates");
  EXPECT_EQ(r0.ordbeta, 0.0);
  EXPECT_EQ(r0.ords2, 0.0);
  EXPECT_EQ(r0.B1.n_elem, 0u);
  EXPECT_EQ(r0.B1inv.n_elem, 0u);
  EXPECT_EQ(r0.b1.n_elem, 0u);
  EXPECT_EQ(r0.betam.n_elem, 0u);
}

// ---------------------------------------------------------------------------
// Likelihoods

TEST_F(GaussReg, LikelihoodsMatchRsNormalDensity) {
  // These numbers are repeated as text in the R expression below, and both places must change
  // together.
  const arma::vec beta = {0.8, -1.9, 0.6};
  for (double v : {0.5, 1.0, 3.7}) {
    const double want = rnum("sum(dnorm(gr_y, drop(gr_X %*% c(0.8, -1.9, 0.6)), sqrt(" +
                             num(v) + "), log = TRUE))");
    EXPECT_NEAR(likreg_(*y_, *X_, beta, v), want, 1e-10) << v;
    // This form takes the precision where the other takes the variance, hence 1 / v.
    EXPECT_NEAR(likreg1_(*y_, *X_, beta, 1.0 / v), want, 1e-10) << v;
  }
  // With no observations the log likelihood is an empty sum, also without the normalising
  // constant.
  EXPECT_EQ(likreg_(arma::vec(), arma::mat(0, 3), beta, 2.0), 0.0);
}

// ---------------------------------------------------------------------------
// Least squares

TEST_F(GaussReg, OlsMatchesLm) {
  // The same text is used in the lm formula and to fetch the design, so both sides see the same
  // columns. The drop = FALSE keeps a single column a matrix.
  for (const std::string Xr : {"gr_X", "gr_X[, 1, drop = FALSE]",
                               "gr_X[, 2:3]"}) {
    // The "- 1" stops lm from adding an intercept of its own; the first column of gr_X already
    // holds ones.
    reval("gr_fit <- summary(lm(gr_y ~ " + Xr + " - 1))");
    double s2 = 0;
    arma::vec se;
    const arma::vec b = ols_(*y_, rmat(Xr), s2, se);
    expect_near_all(b, rvec("coef(gr_fit)[, 1]"), 1e-10, "coefficients " + Xr);
    expect_near_all(se, rvec("coef(gr_fit)[, 2]"), 1e-10, "standard errors " + Xr);
    EXPECT_NEAR(s2, rnum("gr_fit$sigma^2"), 1e-10) << Xr;
  }
}

TEST(GaussRegOls, SquareAndWideDesignsDivideByNonPositiveCounts) {
  // Square, exact fit: 0 / 0.
  {
    double s2 = 0;
    arma::vec se;
    // The diagonal system gives 1/2, 2/4 and 3/8, which a double holds exactly, so the residuals
    // are 0 and the divisor is 3 - 3 = 0. The NaN variance then carries into the standard errors.
    const arma::vec b = ols_(arma::vec{1.0, 2.0, 3.0},
                             arma::diagmat(arma::vec{2.0, 4.0, 8.0}), s2, se);
    EXPECT_TRUE(arma::approx_equal(b, arma::vec{0.5, 0.5, 0.375}, "absdiff", 1e-15));
    EXPECT_TRUE(std::isnan(s2));
    EXPECT_TRUE(se.has_nan());
  }
  // Square and singular: least-squares fallback, residuals left, e'e / 0,
  // then X'X is not positive definite (s2 already written).
  {
    double s2 = 0;
    arma::vec se;
    // Both rows are (1, 0), so the best fit for 1 and 3 is 2 with residuals -1 and 1. That gives 2
    // / 0, plus infinity.
    const arma::mat X = {{1.0, 0.0}, {1.0, 0.0}};
    EXPECT_THROW_MSG(ols_(arma::vec{1.0, 3.0}, X, s2, se),
                     "inv_sympd(): matrix is singular or not positive definite");
    EXPECT_TRUE(std::isinf(s2));
    EXPECT_GT(s2, 0.0);
  }
  // Fewer rows than columns: minimum-norm exact fit, divisor -1.
  {
    double s2 = 7.0;
    arma::vec se;
    // X'X is 3x3 with rank 2 at best, so its inverse fails after s2 has been written. Residuals
    // near 0 divided by 2 - 3 = -1 give a tiny value that is not positive.
    const arma::mat X = {{1.0, 0.0, 1.0}, {0.0, 1.0, 1.0}};
    EXPECT_THROW_MSG(ols_(arma::vec{1.0, 2.0}, X, s2, se), "inv_sympd()");
    EXPECT_LE(s2, 0.0);
    EXPECT_LT(std::fabs(s2), 1e-20);
  }
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(GaussReg, SizeAndFactorisationErrors) {
  arma::vec b1;
  arma::mat B1, B1inv;
  double logpdf = 0;
  // Each call breaks one input, and the sizes in the message show the operand order: the prior
  // term comes first in both sums.
  EXPECT_THROW_MSG(betaregupdate_(*y_, 20, *X_, 3, 1.0, *c_, arma::eye(2, 2), b1, B1),
                   "addition: incompatible matrix dimensions: 2x2 and 3x3");
  EXPECT_THROW_MSG(betaregupdate_(*y_, 20, *X_, 3, 1.0, arma::vec{1.0, 2.0}, *B0inv_,
                                  b1, B1),
                   "addition: incompatible matrix dimensions: 2x1 and 3x1");
  EXPECT_THROW_MSG(betaregupdate_(y_->head(19), 19, *X_, 3, 1.0, *c_, *B0inv_, b1, B1),
                   "matrix multiplication");
  EXPECT_THROW_MSG(betaregupdate1_(arma::vec(2, arma::fill::ones), 20, X_->t() * *X_,
                                   3, 1.0, *c_, *B0inv_, b1, B1),
                   "addition: incompatible matrix dimensions: 3x1 and 2x1");
  // A zero design leaves the prior alone, so the posterior precision is minus the identity, which
  // has no Cholesky factor.
  EXPECT_THROW_MSG(betaregupdate_(*y_, 20, arma::mat(20, 3, arma::fill::zeros), 3,
                                  1.0, *c_, arma::mat(-arma::eye(3, 3)), b1, B1),
                   "inv_sympd(): matrix is singular or not positive definite");
  double sb1 = 0, sB1 = 0;
  // The precision needs x only: (1 + 4 + 9) / 1 + 1 = 15, so the variance 1/15 is available before
  // the lengths of x and y clash.
  EXPECT_THROW_MSG(betaregupdate_(arma::vec{1.0, 2.0}, 2, arma::vec{1.0, 2.0, 3.0}, 1,
                                  1.0, 0.0, 1.0, sb1, sB1),
                   "as_scalar(): incompatible dimensions");
  // B1 is written before x'y is formed.
  EXPECT_DOUBLE_EQ(sB1, 1.0 / 15.0);

  // k smaller than the number of coefficients: the k normals are taken, the
  // posterior moments are already written, then the product fails.
  b1.reset();
  // The outputs are emptied so that their sizes after the error prove this call filled them. With
  // k = 2 two normals are used, so the next one must be the third after the seed.
  B1.reset();
  B1inv.reset();
  reval("set.seed(2)");
  EXPECT_THROW_MSG(betareggen_(*y_, 20, *X_, 2, 1.0, *c_, *B0inv_, *bstar_, 1, b1,
                               B1, B1inv, logpdf),
                   "matrix multiplication");
  const double next = rnum("rnorm(1)");
  EXPECT_EQ(next, rnum("set.seed(2); rnorm(3)[3]"));
  EXPECT_EQ(b1.n_elem, 3u);
  EXPECT_EQ(B1.n_rows, 3u);
  EXPECT_EQ(B1inv.n_rows, 3u);

  // A negative k is refused by the normal generator before anything is drawn.
  reval("set.seed(2)");
  EXPECT_THROW_MSG(betareggen_(*y_, 20, *X_, -1, 1.0, *c_, *B0inv_, *bstar_, 1, b1,
                               B1, B1inv, logpdf),
                   "size must not be negative");
  const double first = rnum("rnorm(1)");
  EXPECT_EQ(first, rnum("set.seed(2); rnorm(1)"));
}

TEST(GaussRegOls, NoLeastSquaresSolution) {
  double s2 = 7.0;
  arma::vec se;
  arma::mat X(4, 2, arma::fill::ones);
  // A single NaN in the design makes the solver give up, and s2 keeps its 7 because it is written
  // only after the coefficients are found.
  X(2, 1) = arma::datum::nan;
  EXPECT_THROW_MSG(ols_(arma::vec{1.0, 2.0, 3.0, 4.0}, X, s2, se),
                   "solve(): solution not found");
  EXPECT_EQ(s2, 7.0);
}

// All data terms are zero, so the posterior precision is the prior matrix passed in. The first has
// determinant 0; the second has determinant 1 - 4 = -3 and eigenvalues 3 and -1, so it can be
// inverted but has no Cholesky factor.
TEST(GaussRegJoint, SingularOrIndefinitePosteriorPrecision) {
  const arma::vec zero2(2, arma::fill::zeros);
  const arma::mat zero22(2, 2, arma::fill::zeros);
  // Singular: the matrix library's general inverse refuses it.
  EXPECT_THROW_MSG(betas2reggen1_(1.0, zero2, 2, zero22, 2, zero2, zero2,
                                  arma::mat{{1.0, 1.0}, {1.0, 1.0}}, 1.0, 1.0,
                                  zero2, 1.0, 1),
                   "inv(): matrix");
  // Invertible but indefinite: the Cholesky factor fails before any draw.
  reval("set.seed(5)");
  EXPECT_THROW_MSG(betas2reggen1_(1.0, zero2, 2, zero22, 2, zero2, zero2,
                                  arma::mat{{1.0, 2.0}, {2.0, 1.0}}, 1.0, 1.0,
                                  zero2, 1.0, 1),
                   "chol(): decomposition failed");
  const double next = rnum("runif(1)");
  EXPECT_EQ(next, rnum("set.seed(5); runif(1)"));
}
