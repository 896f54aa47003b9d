/*
 * Checks gaussregsn00_, a Gibbs sampler for regression with skew-normal errors, mainly against the
 * same algorithm written in R. Both sides draw from R's generator, so a test sets the seed, runs
 * the C++ model, sets the seed again and runs snref. kvmt::simulate_sn has to come before snref,
 * because it leaves y, X, b0 and B0 in the R session as well as returning them. Other tests cover
 * recovery of known parameters, the latent draw, the prior covariances, progress output and
 * refused arguments.
 */
#include "rtest.h"

#include "models/snmodel.h"
#include "modeltest.h"
#include "toolkit/nse.h"

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// The skew-normal sampler written out in R, drawing in the module's order.
void define_reference() {
  kvmt::define_r_sn_helpers();
  // The prior variance of om is B0kk * s2t, which prec(v) builds by scaling that one diagonal
  // element. This lets d1 integrate om out of the s2t draw: with one residual r = 2, z = 1, B0kk =
  // 1 and delta0 = 1 it is 4 + 1 - 4 / 2 = 3. The second loop is the reduced run: s2t stays at its
  // posterior mean ss, theta continues from the last main draw, and each step records the ordinate
  // at ts.
  reval(
      "snref <- function(y, X, b0, B0, s2mean, s2sd, n0, m) {\n"
      "  n <- length(y); k <- ncol(X); p <- igprior(s2mean, s2sd)\n"
      "  b0k <- b0[k + 1]; B0kk <- B0[k + 1, k + 1]\n"
      "  prec <- function(v) { B <- B0; B[k + 1, k + 1] <- B0kk * v; solve(B) }\n"
      "  st <- snstartr(y, X); th <- st$theta; w2 <- st$s2 + th[k + 1]^2\n"
      "  thetam <- matrix(0, k + 1, m); s2tm <- a1m <- d1m <- numeric(m)\n"
      "  for (g in seq_len(n0 + m) - 1) {\n"
      "    beta <- th[1:k]; z <- snlat(y, X, beta, th[k + 1], w2)\n"
      "    r <- drop(y - X %*% beta - b0k * z); a1 <- n + p[['nu0']]\n"
      "    d1 <- sum(r^2) + p[['delta0']] - B0kk * sum(r * z)^2 / (B0kk * sum(z^2) + 1)\n"
      "    s2t <- (d1 / 2) / rgamma(1, a1 / 2)\n"
      "    th <- sncoefr(y, X, z, s2t, prec(s2t), b0)$theta; w2 <- s2t + th[k + 1]^2\n"
      "    if (g >= n0) { j <- g - n0 + 1; thetam[, j] <- th; s2tm[j] <- s2t\n"
      "      a1m[j] <- a1; d1m[j] <- d1 } }\n"
      "  ts <- rowMeans(thetam); ss <- mean(s2tm); o1 <- lavg(ligd(ss, a1m / 2, d1m / 2))\n"
      "  P0 <- prec(ss); ord <- numeric(m)\n"
      "  for (i in 1:m) { om <- th[k + 1]; z <- snlat(y, X, th[1:k], om, ss + om^2)\n"
      "    q <- sncoefr(y, X, z, ss, P0, b0, ts); th <- q$theta; ord[i] <- q$ord }\n"
      "  o2 <- lavg(ord)\n"
      "  r <- list(thetam = thetam, s2tm = s2tm, W = rbind(o1$w, o2$w), pdfs2t = o1$v,\n"
      "    pdfbeta = o2$v, loglik = snloglik(y, X, ts, ss),\n"
      "    priorbeta = lmvnp(ts, b0, P0), priors2t = ligd(ss, p[['nu0']] / 2, p[['delta0']] / 2))\n"
      "  r$logmarg <- r$priorbeta + r$priors2t + r$loglik - r$pdfs2t - r$pdfbeta; r }\n");
}

}  // namespace

TEST(SkewNormalReg, DrawsAndMarginalLikelihoodFollowTheSamplerWrittenInR) {
  define_reference();
  const kvmt::RegData d = kvmt::simulate_sn(30, 12);
  struct Case { int n0, m; };
  for (const Case c : {Case{0, 20}, Case{4, 22}}) {
    reval("set.seed(31)");
    const qorreg r = gaussregsn00_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, c.n0, c.m);
    // The next uniform shows where the generator stands after the C++ run; it matches R's below
    // only if both used up the same random numbers.
    const double after = rnum("runif(1)");
    reval("set.seed(31); ref <- snref(y, X, b0, B0, 0.3, 0.2, " + std::to_string(c.n0) + ", " +
          std::to_string(c.m) + ")");
    EXPECT_EQ(after, rnum("runif(1)"));
    kvmt::expect_close(r.betam, rmat("ref$thetam"), 1e-8, "betam");
    kvmt::expect_close(r.s2tm, rvec("ref$s2tm").t(), 1e-8, "s2tm");
    EXPECT_NEAR(r.pdfs2t, rnum("ref$pdfs2t"), 1e-7);
    EXPECT_NEAR(r.pdfbeta, rnum("ref$pdfbeta"), 1e-7);
    EXPECT_NEAR(r.loglik, rnum("ref$loglik"), 1e-7);
    EXPECT_NEAR(r.priorbeta, rnum("ref$priorbeta"), 1e-8);
    EXPECT_NEAR(r.priors2t, rnum("ref$priors2t"), 1e-8);
    EXPECT_NEAR(r.logmarg, rnum("ref$logmarg"), 1e-6);
    EXPECT_NEAR(r.nse, margnse_(rmat("ref$W"), 20), 1e-8);
    EXPECT_TRUE(r.s2m.is_empty());
    EXPECT_EQ(r.pdfs2, 0.0);
  }
}

TEST(SkewNormalReg, RecoversTheTruthAndItsPiecesAddUp) {
  const kvmt::RegData d = kvmt::simulate_sn(400, 44);
  reval("set.seed(5)");
  qorreg r;
  const std::string out =
      kvmt::captured([&] { r = gaussregsn00_(d.y, d.X, d.b0, d.B0, 0.3, 0.3, 300, 1200); });
  EXPECT_EQ(out, "");
  ASSERT_EQ(r.betam.n_rows, 3u);
  const arma::vec ts = arma::mean(r.betam, 1);
  EXPECT_NEAR(ts(0), 1.0, 0.25);
  EXPECT_NEAR(ts(1), 2.0, 0.1);
  EXPECT_NEAR(ts(2), 1.5, 0.3);  // om, the last row
  EXPECT_NEAR(arma::mean(r.s2tm.row(0)), 0.25, 0.1);
  // om is part of theta here, so its ordinate is already inside pdfbeta and no further term is
  // subtracted.
  EXPECT_NEAR(r.logmarg, r.priorbeta + r.priors2t + r.loglik - r.pdfs2t - r.pdfbeta, 1e-9);
  EXPECT_GT(r.nse, 0.0);
  EXPECT_LT(r.nse, 0.5);
}

TEST(SkewNormalReg, LatentStepWithoutSkewnessIsStandardHalfNormal) {
  reval("X <- cbind(1, 1:6 / 3); y <- c(0.3, -1, 2, 0.1, 5, -4)");
  reval("set.seed(9)");
  // With om = 0 the data say nothing about z, so y, beta and the variance 0.7 drop out and each z
  // is one uniform u turned into qnorm(0.5 + u / 2); u = 0.5 gives about 0.674.
  const arma::vec z = kvmodels::snlatent(rvec("y"), rmat("X"), arma::vec({0.2, 1.0}), 0.0, 0.7);
  kvmt::expect_close(z, rvec("set.seed(9); qnorm(0.5 + runif(6) * 0.5)"), 1e-12, "z");
}

TEST(SkewNormalReg, OffDiagonalPriorCovariancesOfOmLeaveTheVarianceStepAlone) {
  const kvmt::RegData d = kvmt::simulate_sn(30, 13);
  arma::mat B0b = d.B0;
  B0b(1, 2) = B0b(2, 1) = -0.8;
  reval("set.seed(2)");
  const qorreg a = gaussregsn00_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 0, 20);
  reval("set.seed(2)");
  const qorreg b = gaussregsn00_(d.y, d.X, d.b0, B0b, 0.3, 0.2, 0, 20);
  // The first s2t draw comes before any coefficient step uses the prior.
  EXPECT_EQ(a.s2tm(0, 0), b.s2tm(0, 0));
  // Start values, latent draw and s2t agree in both runs, so the first theta can differ only
  // through the prior precision, where the covariances do enter.
  EXPECT_GT(arma::abs(a.betam.col(0) - b.betam.col(0)).max(), 1e-6);
  EXPECT_NE(a.priorbeta, b.priorbeta);
}

TEST(SkewNormalReg, ProgressBlockAtTheTenThousandthIteration) {
  const kvmt::RegData d = kvmt::simulate_sn(10, 3);
  reval("set.seed(8)");
  qorreg r;
  // The loop runs 9990 + 20 = 10010 times, and iteration 10000 has zero-based index 9999, hence
  // column 9999 - 9990 = 9.
  const std::string out =
      kvmt::captured([&] { r = gaussregsn00_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 9990, 20); });
  // Iteration 10000 is kept draw 9; the reduced run prints nothing.
  const arma::vec th = r.betam.col(9);
  EXPECT_EQ(out, "this is g10000\nthis is beta\n" + kvmt::shown(arma::rowvec(th.t())) +
                     "\nthis is s2t\n" + kvmt::shown(r.s2tm(0, 9)) + "\nthis is om\n" +
                     kvmt::shown(th(2)) + "\n****************\n");
}

TEST(SkewNormalReg, FailuresOfTheMatrixLibraryAndOfTheChainLengths) {
  const kvmt::RegData d = kvmt::simulate_sn(25, 6);
  // X has two columns, so om sits at index 2: the short b0 and the 2 x 2 B0 fail on reading that
  // element, while the 3 x 4 matrix has it and fails only at the inversion.
  EXPECT_THROW_MSG(gaussregsn00_(d.y, d.X, d.b0.head(2), d.B0, 0.3, 0.2, 0, 20),
                   "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(gaussregsn00_(d.y, d.X, d.b0, d.B0.submat(0, 0, 1, 1), 0.3, 0.2, 0, 20),
                   "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(gaussregsn00_(d.y, d.X, d.b0, arma::mat(3, 4, arma::fill::eye), 0.3, 0.2, 0, 20),
                   "inv(): given matrix must be square sized");
  EXPECT_THROW_MSG(gaussregsn00_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 0, 19), kvmt::kShortChain);
  EXPECT_THROW_MSG(gaussregsn00_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 2, 0), kvmt::kShortChain);
  EXPECT_THROW_MSG(gaussregsn00_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, -3, 20), "n0");
}
