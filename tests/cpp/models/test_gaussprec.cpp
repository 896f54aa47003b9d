/*
 * Checks the regression sampler that works with the precision tau2 = 1 / s2 instead of the
 * variance. It is compared with an R version of the same algorithm, and with the variance-form
 * sampler under the equivalent prior, where one seed must give the same chains. The two forms
 * differ in the point at which the marginal likelihood is evaluated, so their estimates agree
 * closely but not exactly. The data live in R and are read from there by each test, which must
 * therefore simulate first.
 */
#include "rtest.h"

#include "models/gaussmodel.h"
#include "models/gaussprec.h"
#include "modeltest.h"
#include "toolkit/nse.h"

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// The precision-form sampler written out in R.
void define_reference() {
  kvmt::define_r_helpers();
  // tau2 is a gamma variate divided by d1 / 2, where the variance form divides d1 / 2 by it. The
  // evaluation point is the mean of the precision draws, while the chain is returned as variances,
  // 1 / taum. The unused rnorm(k) keeps the generator in step with the model.
  reval(
      "precref <- function(y, X, b0, B0, nu0, delta0, n0, m) {\n"
      "  n <- length(y); k <- ncol(X); Xty <- crossprod(X, y); XtX <- crossprod(X)\n"
      "  B0inv <- solve(B0); cc <- B0inv %*% b0\n"
      "  e <- y - X %*% qr.solve(X, y); tau2 <- 1 / (sum(e^2) / (n - k))\n"
      "  betam <- matrix(0, k, m); taum <- a1m <- d1m <- numeric(m)\n"
      "  post <- function(t) { P <- B0inv + XtX * t; V <- solve(P); list(P = P, V = V, b = V %*% (cc + Xty * t)) }\n"
      "  for (g in seq_len(n0 + m) - 1) {\n"
      "    q <- post(tau2); beta <- q$b + t(chol(q$V)) %*% rnorm(k)\n"
      "    e <- y - X %*% beta; a1 <- nu0 + n; d1 <- delta0 + sum(e^2)\n"
      "    tau2 <- rgamma(1, a1 / 2) / (d1 / 2)\n"
      "    if (g >= n0) { j <- g - n0 + 1; betam[, j] <- beta; taum[j] <- tau2; a1m[j] <- a1; d1m[j] <- d1 } }\n"
      "  bs <- rowMeans(betam); ts <- mean(taum); o <- lavg(lgd(ts, a1m / 2, d1m / 2)); q <- post(ts); rnorm(k)\n"
      "  r <- list(betam = betam, s2m = 1 / taum, w = o$w, pdftau2 = o$v, pdfbeta = lmvnp(bs, q$b, q$P),\n"
      "    loglik = sum(dnorm(y, X %*% bs, sqrt(1 / ts), log = TRUE)),\n"
      "    priorbeta = lmvnp(bs, b0, B0inv), priortau2 = lgd(ts, nu0 / 2, delta0 / 2))\n"
      "  r$logmarg <- r$priorbeta + r$priortau2 + r$loglik - r$pdfbeta - r$pdftau2; r }\n");
}

void simulate(int n, int seed) {
  // Returns nothing: y, X, b0 and B0 are left in R and replaced by the next call, so values read
  // earlier in C++ belong to the previous data.
  reval("set.seed(" + std::to_string(seed) + "); n <- " + std::to_string(n) +
        "; X <- cbind(1, rnorm(n)); y <- drop(X %*% c(-1, 0.7)) + rnorm(n, 0, 0.6);"
        "b0 <- c(0, 1); B0 <- matrix(c(3, 0.5, 0.5, 2), 2, 2)");
}

}  // namespace

TEST(GaussRegPrecision, DrawsAndMarginalLikelihoodFollowTheSamplerWrittenInR) {
  define_reference();
  simulate(35, 4);
  reval("set.seed(12)");
  // 6 and 2 are nu0 and delta0 themselves, not a prior mean and standard deviation: the precision
  // has a gamma prior with shape 3 and rate 1.
  const qorreg r = gaussreg1_(rvec("y"), rmat("X"), rvec("b0"), rmat("B0"), 6.0, 2.0, 3, 21);
  const double after = rnum("runif(1)");
  reval("set.seed(12); ref <- precref(y, X, b0, B0, 6, 2, 3, 21)");
  EXPECT_EQ(after, rnum("runif(1)"));
  kvmt::expect_close(r.betam, rmat("ref$betam"), 1e-9, "betam");
  kvmt::expect_close(r.s2m, rvec("ref$s2m").t(), 1e-9, "s2m");
  EXPECT_NEAR(r.pdftau2, rnum("ref$pdftau2"), 1e-8);
  EXPECT_NEAR(r.pdfbeta, rnum("ref$pdfbeta"), 1e-8);
  EXPECT_NEAR(r.loglik, rnum("ref$loglik"), 1e-8);
  EXPECT_NEAR(r.priorbeta, rnum("ref$priorbeta"), 1e-9);
  EXPECT_NEAR(r.priortau2, rnum("ref$priortau2"), 1e-9);
  EXPECT_NEAR(r.logmarg, rnum("ref$logmarg"), 1e-7);
  EXPECT_NEAR(r.nse, margnse_(rvec("ref$w").t(), 20), 1e-9);
  // The precision pieces are stored in priortau2 and pdftau2, so the fields for the variance form
  // keep their default of zero.
  EXPECT_EQ(r.priors2, 0.0);
  EXPECT_EQ(r.pdfs2, 0.0);
}

TEST(GaussRegPrecision, MatchesTheVarianceFormUnderTheEquivalentPrior) {
  simulate(120, 9);
  const arma::vec y = rvec("y"), b0 = rvec("b0");
  const arma::mat X = rmat("X"), B0 = rmat("B0");
  // s2mean = 0.5, s2sd = 0.25: alpha = 6, nu0 = 12, delta0 = 5.
  reval("set.seed(50)");
  const qorreg v = gaussreg_(y, X, b0, B0, 0.5, 0.25, 100, 2000);
  reval("set.seed(50)");
  const qorreg p = gaussreg1_(y, X, b0, B0, 12.0, 5.0, 100, 2000);
  // One gamma variate per iteration gives s2 = (d1/2)/G in one form and
  // tau2 = G/(d1/2) in the other: the chains coincide.
  kvmt::expect_close(p.betam, v.betam, 1e-9, "betam");
  kvmt::expect_close(p.s2m, v.s2m, 1e-9, "s2m");
  // Both estimate the same marginal likelihood, at different points.
  EXPECT_NEAR(p.logmarg, v.logmarg, 0.05);
  // The likelihoods are taken at different points, so they must differ even though the chains
  // coincide; equal values would mean that both forms used the same point.
  EXPECT_NE(p.loglik, v.loglik);
  // The point is the mean of the precision draws, not the reciprocal of the
  // mean variance.
  kvmt::setr("pb", p.betam);
  kvmt::setr("ps", p.s2m);
  EXPECT_NEAR(p.loglik, rnum("sum(dnorm(y, X %*% rowMeans(pb), sqrt(1 / mean(1 / ps)), log = TRUE))"), 1e-8);
  // Makes sure the check above can tell the two points apart. The reciprocal of a mean precision
  // is a harmonic mean, which lies below the ordinary one unless all draws are equal: variances 1
  // and 3 give 1.5 against 2.
  EXPECT_GT(std::fabs(rnum("1 / mean(1 / ps) - mean(ps)")), 1e-6);
}

TEST(GaussRegPrecision, ProgressBlockShowsThePrecision) {
  simulate(12, 2);
  reval("set.seed(6)");
  qorreg r;
  // 9990 + 20 = 10010 iterations pass the printing interval once. Iteration 10000 has index 9999
  // and is therefore kept draw 9999 - 9990 = 9, the column used below.
  const std::string out = kvmt::captured(
      [&] { r = gaussreg1_(rvec("y"), rmat("X"), rvec("b0"), rmat("B0"), 4.0, 2.0, 9990, 20); });
  // The chain holds variances, so the printed precision is compared with the reciprocal of the
  // stored value.
  EXPECT_EQ(out, "this is g10000\nthis is beta2\n" + kvmt::shown(arma::rowvec(r.betam.col(9).t())) +
                     "\nthis is om22inv\n" + kvmt::shown(1.0 / r.s2m(0, 9)) + "\n****************\n");
}

TEST(GaussRegPrecision, Failures) {
  simulate(20, 3);
  const arma::vec y = rvec("y"), b0 = rvec("b0");
  const arma::mat X = rmat("X");
  // A matrix of ones has rank one and cannot be inverted. The calls after it use a valid prior, so
  // their errors come from the chain lengths: 10 and 0 kept draws are below the minimum of 20, and
  // the burn-in of -2 is negative.
  EXPECT_THROW_MSG(gaussreg1_(y, X, b0, arma::ones(2, 2), 4.0, 2.0, 0, 20), "inv(): matrix");
  EXPECT_THROW_MSG(gaussreg1_(y, X, b0, arma::eye(2, 2), 4.0, 2.0, 0, 10), kvmt::kShortChain);
  EXPECT_THROW_MSG(gaussreg1_(y, X, b0, arma::eye(2, 2), 4.0, 2.0, 0, 0), kvmt::kShortChain);
  EXPECT_THROW_MSG(gaussreg1_(y, X, b0, arma::eye(2, 2), 4.0, 2.0, -2, 20), "n0");
}
