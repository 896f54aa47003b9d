/*
 * Checks the conjugate Gaussian regression and its prior predictive simulation against closed
 * forms and reference code evaluated in R. The data are created by R code and stay in the R
 * session, where rvec and rmat read them for the C++ calls and where later R expressions use them
 * again by name. Closed-form results are compared with formulas, while simulated bands are
 * compared with an R loop, which needs the same seed and the same order of random numbers on both
 * sides. Refused calls are matched on part of their message.
 */
#include "rtest.h"

#include "models/conjugate.h"
#include "modeltest.h"

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// Leaves n, y, X, b0 and P0 in R, so it must run before the tests read them or evaluate formulas
// that name them. P0 is a precision matrix: the formulas add it to X'X and invert it to get a
// covariance.
void simulate() {
  reval("set.seed(14); n <- 25; X <- cbind(1, rnorm(n), rnorm(n));"
        "y <- drop(X %*% c(0.5, -1, 2)) + rnorm(n, 0, 0.7); b0 <- c(0, -0.5, 1);"
        "P0 <- matrix(c(0.5, 0.1, 0, 0.1, 0.4, 0.05, 0, 0.05, 0.3), 3, 3)");
}

}  // namespace

TEST(ConjugateReg, MarginalLikelihoodIsTheMultivariateStudentDensityOfTheData) {
  simulate();
  const arma::vec y = rvec("y"), b0 = rvec("b0");
  const arma::mat X = rmat("X"), P0 = rmat("P0");
  // The prior mean 0.6 and standard deviation 0.4 of the variance give a = 0.36 / 0.16 + 2 = 4.25,
  // hence nu0 = 8.5 and delta0 = 2 * 0.6 * 3.25 = 3.9.
  const qorreg r = gaussregc_(y, X, b0, arma::mat(), P0, 0.6, 0.4);
  // y ~ t_nu0(X b0, (delta0/nu0) (I + X P0^-1 X')).
  const double exact = rnum(
      "a <- 0.6^2 / 0.4^2 + 2; nu <- 2 * a; d <- 2 * 0.6 * (a - 1);"
      "S <- (d / nu) * (diag(n) + X %*% solve(P0) %*% t(X)); r <- y - X %*% b0;"
      "q <- drop(t(r) %*% solve(S, r));"
      "lgamma((nu + n) / 2) - lgamma(nu / 2) - n / 2 * log(nu * pi) -"
      "  as.numeric(determinant(S)$modulus) / 2 - (nu + n) / 2 * log(1 + q / nu)");
  EXPECT_NEAR(r.logmarg, exact, 1e-9);
  // Log prior plus log likelihood minus log posterior is the same at whatever parameter point it
  // is taken, so the pieces must add up without the test knowing that point.
  EXPECT_NEAR(r.logmarg, r.priorbeta + r.priors2 + r.loglik - r.pdfs2 - r.pdfbeta, 1e-10);
  EXPECT_EQ(r.nse, 0.0);
  EXPECT_TRUE(r.betam.is_empty());
}

TEST(ConjugateReg, PosteriorPiecesFollowTheirClosedForms) {
  simulate();
  const arma::vec y = rvec("y"), b0 = rvec("b0");
  const arma::mat X = rmat("X"), P0 = rmat("P0");
  const qorreg r = gaussregc_(y, X, b0, arma::eye(3, 3), P0, 0.6, 0.4);
  // Completing the square in beta moves the leftover y'y + b0'P0 b0 - b1'P1 b1 into d1. With n =
  // 25 the degrees of freedom are nu1 = 25 + 8.5 = 33.5.
  reval("P1 <- P0 + crossprod(X); b1 <- solve(P1, P0 %*% b0 + crossprod(X, y));"
        "a <- 0.6^2 / 0.4^2 + 2; nu1 <- n + 2 * a;"
        "d1 <- sum(y^2) + 2 * 0.6 * (a - 1) + sum(b0 * (P0 %*% b0)) - sum(b1 * (P1 %*% b1))");
  kvmt::expect_close(r.B1inv, rmat("P1"), 1e-12, "B1inv");
  kvmt::expect_close(r.B1, rmat("solve(P1)"), 1e-10, "B1");
  kvmt::expect_close(r.b1, rvec("b1"), 1e-10, "b1");
  EXPECT_NEAR(r.nu1, rnum("nu1"), 1e-12);
  EXPECT_NEAR(r.delta1, rnum("d1"), 1e-9);
  EXPECT_NEAR(r.nu0, rnum("2 * a"), 1e-12);
  EXPECT_NEAR(r.delta0, rnum("2 * 0.6 * (a - 1)"), 1e-12);
  // Marginally beta is Student t with scale matrix B1 * d1 / nu1; its covariance carries the
  // factor nu1 / (nu1 - 2), which leaves B1 * d1 / 31.5.
  kvmt::expect_close(r.betavar, rmat("solve(P1) * d1 / (nu1 - 2)"), 1e-10, "betavar");
  EXPECT_NEAR(r.s2mean, rnum("(d1 / 2) / (nu1 / 2 - 1)"), 1e-10);
  EXPECT_NEAR(r.s2sd, rnum("sqrt(((d1 / 2) / (nu1 / 2 - 1))^2 / (nu1 / 2 - 2))"), 1e-10);
  // The fourth argument plays no part.
  const qorreg other = gaussregc_(y, X, b0, arma::mat(7, 2, arma::fill::ones), P0, 0.6, 0.4);
  EXPECT_EQ(other.logmarg, r.logmarg);
  EXPECT_TRUE(arma::approx_equal(other.betavar, r.betavar, "absdiff", 0.0));
}

TEST(ConjugateReg, Failures) {
  simulate();
  const arma::vec y = rvec("y"), b0 = rvec("b0");
  const arma::mat X = rmat("X");
  // b0 and the prior precision agree with each other at size 2, but X has three columns, so the 3
  // x 3 matrix X'X cannot be added to the prior precision.
  EXPECT_THROW_MSG(gaussregc_(y, X, b0.head(2), arma::mat(), arma::eye(2, 2), 0.6, 0.4), "addition");
  EXPECT_THROW_MSG(gaussregc_(y, X, b0, arma::mat(), -2.0 * arma::eye(3, 3), 0.6, 0.4),
                   "chol(): decomposition failed");
}

TEST(PriorPredictive, BandsFollowTheSimulationWrittenInR) {
  reval("X <- cbind(1, c(-1, 0, 0.5, 2)); b0 <- c(1, 0.5); B0 <- matrix(c(0.5, 0.1, 0.1, 0.2), 2, 2)");
  reval("set.seed(8)");
  const qorpriorysim s = gaussregcpriorysim_(rmat("X"), rvec("b0"), rmat("B0"), 0.4, 0.2, 30);
  // Read straight after the C++ run, before R is seeded again: this number shows how far the run
  // advanced the generator.
  const double after = rnum("runif(1)");
  // Each pass draws one gamma, then two normals for beta, then four for the outcomes; another
  // order would change the bands. Here a = 0.16 / 0.04 + 2 = 6, so the variance is 2 / rgamma(1,
  // 6), with mean 2 / 5 = 0.4. The standard deviation divides by 30, not 29.
  reval("set.seed(8); a <- 0.4^2 / 0.2^2 + 2; L <- t(chol(B0)); S <- Q <- 0;"
        "for (i in 1:30) { t <- sqrt(0.4 * (a - 1) / rgamma(1, a));"
        "  beta <- b0 + t * L %*% rnorm(2); ys <- drop(X %*% beta) + t * rnorm(4);"
        "  S <- S + ys; Q <- Q + ys^2 };"
        "m <- S / 30; sdv <- sqrt(Q / 30 - m^2)");
  EXPECT_EQ(after, rnum("runif(1)"));
  kvmt::expect_close(s.ymean, rvec("m"), 1e-12, "ymean");
  kvmt::expect_close(s.ylower, rvec("m - 2 * sdv"), 1e-10, "ylower");
  kvmt::expect_close(s.yupper, rvec("m + 2 * sdv"), 1e-10, "yupper");
}

TEST(PriorPredictive, LongRunMomentsAndDegenerateCounts) {
  reval("X <- cbind(1, c(-1, 0, 2)); b0 <- c(1, 0.5); B0 <- diag(c(0.5, 0.2))");
  const arma::mat X = rmat("X"), B0 = rmat("B0");
  const arma::vec b0 = rvec("b0");
  reval("set.seed(21)");
  // The tolerance of 0.03 leaves room for simulation error: at x = 2 the standard deviation is
  // sqrt(0.4 * 2.3) = 0.96, so the mean of 20000 draws has a standard error of about 0.007.
  const qorpriorysim s = gaussregcpriorysim_(X, b0, B0, 0.4, 0.2, 20000);
  // E y = X b0; var y_i = E s2 (1 + x_i' B0 x_i) = 0.4 (1 + x_i' B0 x_i).
  kvmt::expect_close(s.ymean, X * b0, 0.03, "mean");
  const arma::vec sd = arma::sqrt(0.4 * (1.0 + arma::sum((X * B0) % X, 1)));
  // The band runs from two standard deviations below the mean to two above, so a quarter of its
  // width is one standard deviation.
  kvmt::expect_close((s.yupper - s.ylower) / 4.0, sd, 0.03, "sd");
  // One simulation: the band collapses; none, or a negative count, is refused
  // before anything is drawn (the bands would be NaN).
  const qorpriorysim one = gaussregcpriorysim_(X, b0, B0, 0.4, 0.2, 1);
  EXPECT_TRUE(arma::approx_equal(one.ylower, one.yupper, "absdiff", 0.0));
  const double next = rnum("set.seed(5); runif(1)");
  for (int nsim : {0, -1}) {
    reval("set.seed(5)");
    EXPECT_THROW_MSG(gaussregcpriorysim_(X, b0, B0, 0.4, 0.2, nsim),
                     "nsim, the number of simulations, must be positive");
    EXPECT_EQ(rnum("runif(1)"), next) << "nothing drawn, nsim " << nsim;
  }
  EXPECT_THROW_MSG(gaussregcpriorysim_(X, b0, -B0, 0.4, 0.2, 5), "chol(): decomposition failed");
  EXPECT_THROW_MSG(gaussregcpriorysim_(X, arma::vec({1.0, 2.0, 3.0}), B0, 0.4, 0.2, 5), "addition");
}

TEST(PriorPredictive, EqualOutcomesGiveAZeroWidthBand) {
  // With s2mean = 0 every simulated outcome is x_i'b0: the variance
  // Q / nsim - ymean^2 is zero, but for x_i'b0 = 0.1 and nsim = 3 it rounds to
  // -1.7e-18, whose square root would be NaN.
  ASSERT_LT(rnum("S <- Q <- 0; for (i in 1:3) { S <- S + 0.1; Q <- Q + 0.1^2 }; Q / 3 - (S / 3)^2"),
            0.0);
  // With mean 0 and standard deviation 1 the shape is 0 / 1 + 2 = 2 and the scale 0 * (2 - 1) = 0,
  // so the simulated variance is exactly zero and the noise vanishes.
  const arma::mat X(3, 1, arma::fill::ones);
  const qorpriorysim s = gaussregcpriorysim_(X, {0.1}, arma::eye(1, 1), 0.0, 1.0, 3);
  ASSERT_TRUE(s.ylower.is_finite() && s.yupper.is_finite());
  kvmt::expect_close(s.ymean, rvec("rep(0.3, 3) / 3"), 1e-15, "ymean");
  EXPECT_TRUE(arma::approx_equal(s.ylower, s.ymean, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(s.yupper, s.ymean, "absdiff", 0.0));
}
