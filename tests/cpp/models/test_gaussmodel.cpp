/*
 * Checks the Gaussian regression sampler against the same algorithm written in R, and also its
 * statistical accuracy, repeatability, progress output and errors. The main comparison seeds R,
 * runs the C++ model, reads one more uniform, then does the same for the reference; equal uniforms
 * show that both used up the same amount of random numbers. The simulated data are returned to C++
 * but also remain in R, because the reference reads them there by name. Defining the reference and
 * simulating must therefore come before the first comparison.
 */
#include "rtest.h"

#include "models/gaussmodel.h"
#include "modeltest.h"
#include "toolkit/nse.h"

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// The sampler written out in R: same blocks, same order of random numbers.
void define_reference() {
  // The helpers come first because gaussref calls igprior, ligd, lavg and lmvnp when it runs.
  kvmt::define_r_helpers();
  // Each iteration draws beta given s2, then s2 given the new beta, starting from the
  // least-squares variance. The ordinates are taken at the posterior means bs and ss. The rnorm(k)
  // after post(ss) discards its result: it only advances the generator as far as the model does,
  // and without it the uniform read after the run would differ.
  reval(
      "gaussref <- function(y, X, b0, B0, s2mean, s2sd, n0, m) {"
      "  n <- length(y); k <- ncol(X); Xty <- crossprod(X, y); XtX <- crossprod(X);"
      "  B0inv <- solve(B0); cc <- B0inv %*% b0; p <- igprior(s2mean, s2sd);"
      "  e <- y - X %*% qr.solve(X, y); s2 <- sum(e^2) / (n - k);"
      "  betam <- matrix(0, k, m); s2m <- a1m <- d1m <- numeric(m);"
      "  post <- function(s2) { P <- B0inv + XtX / s2; V <- solve(P);"
      "    list(P = P, V = V, b = V %*% (cc + Xty / s2)) };"
      "  for (g in seq_len(n0 + m) - 1) {"
      "    q <- post(s2); beta <- q$b + t(chol(q$V)) %*% rnorm(k);"
      "    e <- y - X %*% beta; a1 <- p[['nu0']] + n; d1 <- p[['delta0']] + sum(e^2);"
      "    s2 <- (d1 / 2) / rgamma(1, a1 / 2);"
      "    if (g >= n0) { j <- g - n0 + 1; betam[, j] <- beta; s2m[j] <- s2;"
      "      a1m[j] <- a1; d1m[j] <- d1 } }\n"
      "  bs <- rowMeans(betam); ss <- mean(s2m);"
      "  o <- lavg(ligd(ss, a1m / 2, d1m / 2)); q <- post(ss); rnorm(k);"
      "  r <- list(betam = betam, s2m = s2m, w = o$w, pdfs2 = o$v,"
      "    pdfbeta = lmvnp(bs, q$b, q$P),"
      "    loglik = sum(dnorm(y, X %*% bs, sqrt(ss), log = TRUE)),"
      "    priorbeta = lmvnp(bs, b0, B0inv), priors2 = ligd(ss, p[['nu0']] / 2, p[['delta0']] / 2));"
      "  r$logmarg <- r$priorbeta + r$priors2 + r$loglik - r$pdfbeta - r$pdfs2; r }");
}

// simulate fills this by position, so the order of the members matters: y, b0, X, B0.
struct Data {
  arma::vec y, b0;
  arma::mat X, B0;
};

// n observations of y = 1 - 2 x1 + 0.5 x2 + e with sd(e) = 0.5.
Data simulate(int n, int seed) {
  // The variables also stay in R, where gaussref and the lm check use them. The covariance of 1
  // against variances of 10 keeps B0 positive definite but not diagonal, so its off-diagonal terms
  // are exercised too.
  reval("set.seed(" + std::to_string(seed) + "); n <- " + std::to_string(n) +
        "; X <- cbind(1, rnorm(n), runif(n)); y <- drop(X %*% c(1, -2, 0.5)) + rnorm(n, 0, 0.5);"
        "b0 <- c(0, 0, 0); B0 <- diag(c(10, 10, 10)); B0[1, 2] <- B0[2, 1] <- 1");
  return {rvec("y"), rvec("b0"), rmat("X"), rmat("B0")};
}

}  // namespace

TEST(GaussReg, DrawsAndMarginalLikelihoodFollowTheSamplerWrittenInR) {
  define_reference();
  const Data d = simulate(40, 5);
  struct Case { int n0, m; };
  // The first case has no burn-in and the shortest accepted chain; the second makes sure that the
  // seven burn-in draws are left out of the stored columns.
  for (const Case c : {Case{0, 20}, Case{7, 25}}) {
    const std::string args = "(y, X, b0, B0, 0.4, 0.3, " + std::to_string(c.n0) + ", " +
                             std::to_string(c.m) + ")";
    reval("set.seed(77)");
    const qorreg r = gaussreg_(d.y, d.X, d.b0, d.B0, 0.4, 0.3, c.n0, c.m);
    // Must be read before R is seeded again for the reference, otherwise the position the model
    // left the generator in is lost.
    const double after = rnum("runif(1)");
    reval("set.seed(77); ref <- gaussref" + args);
    // The module used exactly the random numbers of the reference.
    EXPECT_EQ(after, rnum("runif(1)"));
    kvmt::expect_close(r.betam, rmat("ref$betam"), 1e-9, "betam");
    kvmt::expect_close(r.s2m, rvec("ref$s2m").t(), 1e-9, "s2m");
    EXPECT_NEAR(r.pdfs2, rnum("ref$pdfs2"), 1e-8);
    EXPECT_NEAR(r.pdfbeta, rnum("ref$pdfbeta"), 1e-8);
    EXPECT_NEAR(r.loglik, rnum("ref$loglik"), 1e-8);
    EXPECT_NEAR(r.priorbeta, rnum("ref$priorbeta"), 1e-9);
    EXPECT_NEAR(r.priors2, rnum("ref$priors2"), 1e-9);
    EXPECT_NEAR(r.logmarg, rnum("ref$logmarg"), 1e-7);
    // The standard error comes from the per-draw values w of the variance ordinate with 20 lags; w
    // is a column in R and is turned into a row here.
    EXPECT_NEAR(r.nse, margnse_(rvec("ref$w").t(), 20), 1e-9);
    EXPECT_GT(r.nse, 0.0);
    // Members the model does not write keep their defaults.
    EXPECT_TRUE(r.s2tm.is_empty());
    EXPECT_TRUE(r.tau2m.is_empty());
    EXPECT_EQ(r.pdftau2, 0.0);
  }
}

TEST(GaussReg, RecoversTheTruthAndItsPiecesAddUp) {
  const Data d = simulate(300, 21);
  reval("set.seed(4)");
  std::string out;
  qorreg r;
  // The run has 100 + 900 = 1000 iterations, too few for a progress block.
  out = kvmt::captured([&] { r = gaussreg_(d.y, d.X, d.b0, d.B0, 0.5, 1.0, 100, 900); });
  EXPECT_EQ(out, "");  // fewer than 10000 iterations print nothing
  ASSERT_EQ(r.betam.n_rows, 3u);
  ASSERT_EQ(r.betam.n_cols, 900u);
  const arma::vec bs = arma::mean(r.betam, 1);
  EXPECT_NEAR(bs(0), 1.0, 0.2);
  EXPECT_NEAR(bs(1), -2.0, 0.1);
  EXPECT_NEAR(bs(2), 0.5, 0.3);
  // The errors were simulated with standard deviation 0.5, so the variance should be near 0.25,
  // although its prior mean is 0.5.
  EXPECT_NEAR(arma::mean(r.s2m.row(0)), 0.25, 0.05);
  // Posterior means close to least squares with this vague prior.
  kvmt::expect_close(bs, rvec("coef(lm(y ~ X - 1))"), 0.02, "beta* vs ols");
  EXPECT_NEAR(r.logmarg, r.priorbeta + r.priors2 + r.loglik - r.pdfbeta - r.pdfs2, 1e-9);
  EXPECT_GT(r.nse, 0.0);
  EXPECT_LT(r.nse, 0.1);
}

TEST(GaussReg, SameSeedSameRecord) {
  const Data d = simulate(30, 8);
  reval("set.seed(19)");
  const qorreg a = gaussreg_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 5, 20);
  reval("set.seed(19)");
  const qorreg b = gaussreg_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 5, 20);
  // Zero tolerance: the same seed has to reproduce the chain bit for bit, so the sampler may not
  // depend on anything left over from the previous run.
  EXPECT_TRUE(arma::approx_equal(a.betam, b.betam, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(a.s2m, b.s2m, "absdiff", 0.0));
  EXPECT_EQ(a.logmarg, b.logmarg);
  EXPECT_EQ(a.nse, b.nse);
}

TEST(GaussReg, ProgressBlocksCountBurnInAndShowTheCurrentValues) {
  reval("set.seed(2); X <- cbind(1, rnorm(12)); y <- drop(X %*% c(1, 1)) + rnorm(12)");
  const arma::vec y = rvec("y");
  const arma::mat X = rmat("X");
  qorreg r;
  // 5000 + 15000 = 20000 iterations reach the printing interval of 10000 twice, which gives the
  // two blocks counted below.
  const std::string out = kvmt::captured(
      [&] { r = gaussreg_(y, X, arma::zeros(2), arma::eye(2, 2) * 5, 1.0, 1.0, 5000, 15000); });
  EXPECT_EQ(kvmt::countof(out, "this is g"), 2);
  EXPECT_EQ(kvmt::countof(out, "****************"), 2);
  // Iteration 10000 is kept draw 4999, iteration 20000 the last one.
  auto block = [&](int g, arma::uword j) {
    // Rebuilds the expected text from the stored draws, so what was printed must be the value that
    // was kept in the same iteration. r is captured by reference and already holds the finished
    // run when block is called.
    return "this is g" + std::to_string(g) + "\nthis is beta1\n" +
           kvmt::shown(arma::rowvec(r.betam.col(j).t())) + "\nthis is s2\n" +
           kvmt::shown(r.s2m(0, j)) + "\n****************\n";
  };
  EXPECT_EQ(out, block(10000, 4999) + block(20000, 14999));
}

TEST(GaussReg, FailuresOfTheMatrixLibraryAndOfTheChainLengths) {
  const Data d = simulate(25, 3);
  // The first two rows are equal, so the matrix has no inverse although it is square and
  // symmetric.
  const arma::mat singular = {{1.0, 1.0, 0.0}, {1.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  EXPECT_THROW_MSG(gaussreg_(d.y, d.X, d.b0, singular, 0.3, 0.2, 0, 20), "inv(): matrix");
  EXPECT_THROW_MSG(gaussreg_(d.y, d.X, d.b0, arma::mat(3, 2, arma::fill::ones), 0.3, 0.2, 0, 20),
                   "inv(): given matrix must be square sized");
  // Each of these two calls shortens one vector: 20 outcomes against 25 rows of X, then two prior
  // means against a 3 x 3 prior covariance.
  EXPECT_THROW_MSG(gaussreg_(d.y.head(20), d.X, d.b0, d.B0, 0.3, 0.2, 0, 20),
                   "incompatible matrix dimensions");
  EXPECT_THROW_MSG(gaussreg_(d.y, d.X, d.b0.head(2), d.B0, 0.3, 0.2, 0, 20),
                   "incompatible matrix dimensions");
  // Too few kept draws for the 20 lags of the standard error; none at all.
  EXPECT_THROW_MSG(gaussreg_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 0, 19), kvmt::kShortChain);
  EXPECT_THROW_MSG(gaussreg_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 3, 0), kvmt::kShortChain);
  // Negative lengths are refused before any random number is drawn.
  reval("set.seed(1)");
  EXPECT_THROW_MSG(gaussreg_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, -1, 20), "n0");
  EXPECT_THROW_MSG(gaussreg_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 0, -20), "m, the number");
  // One uniform is read after both refused calls and before the seed is set again, so a draw made
  // by either of them would show.
  const double next = rnum("runif(1)");
  EXPECT_EQ(next, rnum("set.seed(1); runif(1)"));
}
