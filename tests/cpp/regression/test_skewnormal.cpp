/*
 * Tests the regression pieces for an outcome with a half-normal latent term: the coefficient draw,
 * the variance draw and the log-likelihood. The same data set is built in R and copied to C++ by
 * sn_data(), so expected values can be computed in R from the explicit n x n covariance I + g z
 * z'. Draws are compared by seeding R's generator identically before each side runs, and by
 * checking that the next number in the stream agrees. Setting g or delta to zero ties the results
 * to the plain Gaussian functions as a second, independent check.
 */
#include "rtest.h"
#include "regression/skewnormal.h"

#include <cmath>
#include <string>
#include <vector>

#include "regression/gaussreg.h"
#include "regtest.h"

using kvreg::expect_close;
using kvreg::num;
using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// Data with a half-normal latent variable, the prior, and R's reference
// posterior of beta under V = I + g z z' formed as an explicit n x n matrix.
struct SnData {
  arma::mat X;
  // c is the prior precision times the prior mean, not the mean itself; bstar is the point at
  // which the posterior ordinate is evaluated.
  arma::vec y, z, c, bstar;
  arma::mat B0inv;
};

SnData sn_data() {
  // sn_ldmvn takes a precision matrix, so the log determinant enters with a plus sign. sn_post
  // inverts the full 25 x 25 matrix, which keeps the reference independent of any rank-one
  // shortcut.
  reval(R"(
    set.seed(42)
    sn_n <- 25
    sn_X <- cbind(1, rnorm(sn_n), rnorm(sn_n))
    sn_z <- abs(rnorm(sn_n))
    sn_y <- drop(sn_X %*% c(0.5, 1, -1) + 0.8 * sn_z + rnorm(sn_n, sd = 0.6))
    sn_B0inv <- diag(c(0.2, 0.5, 1)); sn_B0inv[1, 2] <- sn_B0inv[2, 1] <- 0.05
    sn_c <- drop(sn_B0inv %*% c(0.1, 0.2, -0.3))
    sn_bstar <- c(0.4, 0.9, -1.1)
    sn_ldmvn <- function(x, mu, P) {
      d <- x - mu
      -length(x) / 2 * log(2 * pi) + 0.5 * as.numeric(determinant(P)$modulus) -
        0.5 * drop(t(d) %*% P %*% d)
    }
    sn_post <- function(delta, g, s2) {
      Vi <- solve(diag(sn_n) + g * tcrossprod(sn_z))
      r <- sn_y - delta * sn_z
      P1 <- sn_B0inv + t(sn_X) %*% Vi %*% sn_X / s2
      V1 <- solve(P1)
      list(P1 = P1, V1 = V1, m1 = drop(V1 %*% (sn_c + t(sn_X) %*% Vi %*% r / s2)))
    }
  )");
  // The values are matched to SnData by position, and four of them are vectors of the same type,
  // so reordering the fields without reordering this list would compile and silently swap data.
  return {rmat("sn_X"), rvec("sn_y"), rvec("sn_z"), rvec("sn_c"), rvec("sn_bstar"),
          rmat("sn_B0inv")};
}

}  // namespace

TEST(SkewNormal, CoefficientDrawMatchesExplicitCovarianceInR) {
  const SnData d = sn_data();
  struct Case { double delta, g, s2; };
  for (const Case& cs : std::vector<Case>{{0.8, 2.0, 0.4}, {-0.3, 0.5, 1.7}, {1.2, 30.0, 0.1}}) {
    // R's chol returns the upper factor, so it is transposed to form m1 + L z with L L' = V1. nxt
    // is the fourth normal after the seed and shows below that exactly three were consumed.
    reval("p <- sn_post(" + num(cs.delta) + ", " + num(cs.g) + ", " + num(cs.s2) + ")\n" +
          "set.seed(3); dr <- p$m1 + drop(t(chol(p$V1)) %*% rnorm(3)); nxt <- rnorm(1)\n" +
          "ord <- sn_ldmvn(sn_bstar, p$m1, p$P1)");
    arma::vec b1;
    arma::mat B1, B1inv;
    double logpdf = 99.0;
    reval("set.seed(3)");
    // The count passed is -1 here and 0 in the second call, yet the reference uses all 25 rows:
    // this argument does not limit the data.
    const arma::vec draw = betareggensn_(d.y, -1, d.X, 3, d.X.t() * d.X, d.z, cs.delta, cs.g,
                                         cs.s2, d.c, d.B0inv, d.bstar, 1, b1, B1, B1inv, logpdf);
    const double nxt = rnum("rnorm(1)");
    EXPECT_EQ(nxt, rnum("nxt")) << "exactly k normals";
    const std::string what = "delta " + num(cs.delta) + " g " + num(cs.g);
    expect_close(B1inv, rmat("p$P1"), 1e-10, what + " B1inv");
    expect_close(B1, rmat("p$V1"), 1e-10, what + " B1");
    expect_close(b1, rvec("p$m1"), 1e-10, what + " b1");
    expect_close(draw, rvec("dr"), 1e-10, what + " draw");
    expect_close(logpdf, rnum("ord"), 1e-9, what + " ordinate");

    // Without the ordinate the draw is the same and logpdf is exactly 0.
    reval("set.seed(3)");
    const arma::vec draw0 = betareggensn_(d.y, 0, d.X, 3, d.X.t() * d.X, d.z, cs.delta, cs.g,
                                          cs.s2, d.c, d.B0inv, d.bstar, 2, b1, B1, B1inv, logpdf);
    // The flag after bstar is 1 in the first call and 2 in this one. With 2 the ordinate is
    // skipped and logpdf is overwritten, not left at the value the first call stored.
    EXPECT_EQ(logpdf, 0.0);
    EXPECT_TRUE(arma::approx_equal(draw0, draw, "absdiff", 0.0));
  }
}

TEST(SkewNormal, ZeroGAgreesWithGaussianBlocksOnShiftedOutcome) {
  const SnData d = sn_data();
  const double delta = 0.7, s2 = 0.5;
  arma::vec b1, b1g;
  arma::mat B1, B1inv, B1g, B1invg;
  double lp = 0, lpg = 0;
  reval("set.seed(9)");
  // With g = 0 the covariance I + g z z' is the identity, so subtracting delta * z from y leaves
  // an ordinary Gaussian regression. Both calls start from seed 9 and therefore see the same
  // normals.
  const arma::vec sn = betareggensn_(d.y, 0, d.X, 3, d.X.t() * d.X, d.z, delta, 0.0, s2, d.c,
                                     d.B0inv, d.bstar, 1, b1, B1, B1inv, lp);
  reval("set.seed(9)");
  const arma::vec gs = betareggen_(d.y - delta * d.z, 25, d.X, 3, s2, d.c, d.B0inv, d.bstar, 1,
                                   b1g, B1g, B1invg, lpg);
  expect_close(B1inv, B1invg, 1e-12, "B1inv");
  expect_close(b1, b1g, 1e-12, "b1");
  expect_close(sn, gs, 1e-12, "draw");
  expect_close(lp, lpg, 1e-12, "ordinate");

  // The variance draws agree as well, on the residuals of the shifted outcome.
  const arma::vec beta = {0.3, 1.1, -0.8};
  double a1 = 0, d1 = 0, a1g = 0, d1g = 0;
  reval("set.seed(10)");
  const double s2sn = s2treggensn_(d.y, 25, d.X, beta, d.z, delta, 0.0, 3.0, 1.5, a1, d1);
  reval("set.seed(10)");
  // s2reggen_ takes finished residuals, whereas the call above receives y, X and beta and forms
  // them itself; the small tolerances allow for that different route.
  const double s2g = s2reggen_(d.y - d.X * beta - delta * d.z, 25, 3.0, 1.5, a1g, d1g);
  EXPECT_EQ(a1, a1g);
  expect_close(d1, d1g, 1e-13, "d1");
  expect_close(s2sn, s2g, 1e-13, "s2");
}

TEST(SkewNormal, VarianceDrawMatchesExplicitQuadraticFormInR) {
  const SnData d = sn_data();
  const arma::vec beta = {0.3, 1.1, -0.8};
  struct Case { int n; double delta, g, a0, d0; };
  // The second case passes n = 40 for 25 observations: a1 becomes 40 + 0.5 = 40.5, while d1 still
  // sums over the 25 residuals.
  for (const Case& cs : std::vector<Case>{{25, 0.8, 2.0, 3.0, 1.0}, {40, -0.2, 0.3, 0.5, 4.0}}) {
    // Dividing 0.5 * d1 by a gamma draw of shape 0.5 * a1 gives an inverse gamma draw. A negative
    // delta puts two minus signs in a row into the text, which R parses correctly.
    reval("r <- drop(sn_y - sn_X %*% c(0.3, 1.1, -0.8) - " + num(cs.delta) + " * sn_z)\n" +
          "d1 <- " + num(cs.d0) + " + drop(t(r) %*% solve(diag(sn_n) + " + num(cs.g) +
          " * tcrossprod(sn_z)) %*% r)\na1 <- " + std::to_string(cs.n) + " + " + num(cs.a0) +
          "\nset.seed(2); s2 <- 0.5 * d1 / rgamma(1, 0.5 * a1); nxt <- runif(1)");
    double a1 = 0, d1 = 0;
    reval("set.seed(2)");
    const double s2 = s2treggensn_(d.y, cs.n, d.X, beta, d.z, cs.delta, cs.g, cs.a0, cs.d0, a1, d1);
    const double nxt = rnum("runif(1)");
    EXPECT_EQ(nxt, rnum("nxt")) << "one gamma draw";
    EXPECT_EQ(a1, rnum("a1"));
    expect_close(d1, rnum("d1"), 1e-12, "d1");
    expect_close(s2, rnum("s2"), 1e-12, "s2");
  }
}

TEST(SkewNormal, LogLikelihoodEqualsSkewNormalDensityInR) {
  const SnData d = sn_data();
  struct Case { arma::vec theta; double s2; };
  const std::vector<Case> cases = {
      {{0.5, 1.0, -1.0, 0.8}, 0.36},
      {{0.1, 0.9, -0.7, -1.5}, 2.0},
      {{0.5, 1.0, -1.0, 0.8, 123.0}, 0.36},  // entries after delta are ignored
  };
  for (const Case& cs : cases) {
    const std::string b = "c(" + num(cs.theta(0)) + "," + num(cs.theta(1)) + "," +
                          num(cs.theta(2)) + ")";
    // Three regressors take theta(0) to theta(2), so delta sits at index 3. In the first case s2 =
    // 0.36 and delta = 0.8 give omega^2 = 0.36 + 0.64 = 1 and alpha = 0.8 / 0.6 = 1.33. The R text
    // puts delta in parentheses before squaring, because -1.5^2 is -2.25 in R.
    const double delta = cs.theta(3);
    // 2/omega phi(r/omega) Phi(alpha r/omega), omega^2 = s2 + delta^2, alpha = delta/sqrt(s2).
    const double want = rnum("r <- drop(sn_y - sn_X %*% " + b + "); om <- sqrt(" + num(cs.s2) +
                             " + (" + num(delta) + ")^2); al <- " + num(delta) + " / sqrt(" +
                             num(cs.s2) + ")\nsum(log(2) + dnorm(r / om, log = TRUE) - log(om) + "
                             "pnorm(al * r / om, log.p = TRUE))");
    expect_close(likregsn_(d.y, d.X, cs.theta, cs.s2), want, 1e-12, "theta " + num(delta));
  }
  // The same density by integrating the half-normal variable out, for one
  // observation.
  const double one = rnum(R"(
    f <- function(z) dnorm(1.3, 0.4 + 0.9 * z, sqrt(0.5)) * 2 * dnorm(z)
    log(integrate(f, 0, Inf, rel.tol = 1e-12)$value))");
  // Here r = 1.3 - 0.4 = 0.9 and omega^2 = 0.5 + 0.81 = 1.31. The tolerance is wider than above
  // because the reference comes from numerical integration.
  expect_close(likregsn_(arma::vec{1.3}, arma::mat(1, 1, arma::fill::ones), arma::vec{0.4, 0.9}, 0.5), one, 1e-9, "integrated");

  // delta = 0: the Gaussian log-likelihood.
  const arma::vec th = {0.2, 0.8, -1.2, 0.0};
  // With alpha = 0 the Phi factor is 1/2 and cancels the leading 2, and omega^2 falls back to s2.
  expect_close(likregsn_(d.y, d.X, th, 0.7), likreg_(d.y, d.X, th.head(3), 0.7), 1e-12,
               "delta 0");
}

TEST(SkewNormal, SizeErrors) {
  const SnData d = sn_data();
  arma::vec b1;
  arma::mat B1, B1inv;
  double lp = 0;
  const arma::mat XtX = d.X.t() * d.X;
  // The expected texts name the matrix operation that rejects the sizes, so reordering the
  // computation can change which one is reported.
  EXPECT_THROW_MSG(betareggensn_(d.y, 0, d.X, 3, XtX(arma::span(0, 1), arma::span(0, 1)), d.z, 1,
                                 1, 1, d.c, d.B0inv, d.bstar, 1, b1, B1, B1inv, lp),
                   "subtraction");
  EXPECT_THROW_MSG(betareggensn_(d.y, 0, d.X, 3, XtX, d.z, 1, 1, 1, d.c, arma::eye(2, 2),
                                 d.bstar, 1, b1, B1, B1inv, lp),
                   "addition");
  EXPECT_THROW_MSG(betareggensn_(d.y.head(20), 0, d.X, 3, XtX, d.z, 1, 1, 1, d.c, d.B0inv,
                                 d.bstar, 1, b1, B1, B1inv, lp),
                   "subtraction");
  // With s2 = 1 the data add at most X'X, so a prior precision of -B0inv - 20 X'X leaves the sum
  // negative definite and its inversion has to fail.
  EXPECT_THROW_MSG(betareggensn_(d.y, 0, d.X, 3, XtX, d.z, 1, 1, 1, d.c, -d.B0inv - 20 * XtX,
                                 d.bstar, 1, b1, B1, B1inv, lp),
                   "not positive definite");
  double a1 = 0, d1 = 0;
  EXPECT_THROW_MSG(s2treggensn_(d.y, 3, d.X, arma::vec{1, 2, 3}, d.z.head(5), 1, 1, 2, 1, a1, d1),
                   "subtraction");
  // a1 = 3 + 2 is stored before the mismatched sizes are met, so it survives the exception.
  EXPECT_EQ(a1, 5.0);
  // The coefficients use up the three entries and leave none for delta. In the next check a design
  // without columns makes entry 0 the delta and leaves an empty coefficient range, which is
  // refused too.
  EXPECT_THROW_MSG(likregsn_(d.y, d.X, arma::vec{1, 2, 3}, 1.0), "index out of bounds");
  EXPECT_THROW_MSG(likregsn_(d.y, arma::mat(25, 0), arma::vec{1.0}, 1.0), "Col::rows()");
  EXPECT_THROW_MSG(likregsn_(d.y.head(4), d.X, arma::vec{1, 2, 3, 4}, 1.0), "subtraction");
}
