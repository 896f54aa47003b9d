/*
 * Tests gaussregnclamk_, the block sampler whose prior for beta does not scale with the error
 * variance. That breaks the joint conjugate draw: beta and s2 are drawn in turn, and the s2
 * ordinate is estimated by a second run with lambda held at its mean. The tests recompute the
 * exact terms in R, rebuild both runs random number by random number, and compare the marginal
 * likelihood with numerical integration. Progress text and failures are checked as well. Data and
 * generator live in R and are shared, so seeding and reading follow a fixed order.
 */
#include "rtest.h"
#include "blockdata.h"
#include "modeltest.h"
#include "models/smoothregind.h"

#include <cmath>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// The empty fields and the empty matrix fill arguments that these tests do not use; the block
// means, factors and sizes come from d.
qorreg fitind(const kvblock::BlockData& d, int n0, int m) {
  return gaussregnclamk_(d.y, d.X, d.b0, d.b0p, d.A0inv, arma::field<arma::mat>(), arma::mat(),
                         arma::field<arma::mat>(), d.Fp, d.kf, d.s2mean, d.s2sd, d.lamstmean,
                         d.lamstsd, d.escale, n0, m);
}

}  // namespace

TEST(SmoothBlockIndependentPrior, EstimatesNearTheTruthAndEveryPieceAsRComputesIt) {
  const kvblock::BlockData d = kvblock::blockdata(300, 31);
  reval("set.seed(32)");
  qorreg r;
  const std::string out = kvmt::captured([&] { r = fitind(d, 200, 1000); });
  kvblock::expect_recovery(r, d, 1000);
  // The prior precision of beta is B0inv itself, not scaled by s2.
  reval("P <- B0 + crossprod(X) / s2s; b1 <- solve(P, B0 %*% b0 + crossprod(X, y) / s2s)");
  // The prior precision enters as B0, without division by s2s, and lamstord gets 1 in the place
  // where a scaled prior would need the s2 draws. The s2 ordinate is left out because it is a
  // simulation average with no closed form to compare.
  const arma::vec want = rvec(
      "c(sum(dnorm(y, X %*% bs, sqrt(s2s), log = TRUE)), lmvnp(bs, b0, B0),"
      "  ligd(s2s, nu0 / 2, delta0 / 2), sum(dgamma(ls, glam$nu / 2, rate = glam$delta / 2, log = TRUE)),"
      "  lmvnp(bs, b1, P), lamstord(ls, betam, 1, escale))");
  const arma::vec got{r.loglik, r.priorbeta, r.priors2, r.priorlamst, r.pdfbeta, r.pdflamst};
  kvmt::expect_close(got, want, 1e-9, "loglik, priors and ordinates");
  // The identity is checked with the reported pdfs2, so it holds whatever the simulation error in
  // that term.
  EXPECT_NEAR(r.logmarg,
              r.loglik + r.priorbeta + r.priorlamst + r.priors2 - (r.pdflamst + r.pdfs2 + r.pdfbeta),
              1e-12 * std::fabs(r.logmarg));
  // At this point only a finite value is asked for; the test of the reduced run compares the
  // number itself.
  EXPECT_TRUE(std::isfinite(r.pdfs2));
  EXPECT_GT(r.nse, 0.0);
  EXPECT_EQ(kvmt::countof(out, "this is g"), 0);
  EXPECT_EQ(kvmt::countof(out, "POSTERIOR MEAN\ns2\n"), 1);
}

TEST(SmoothBlockIndependentPrior, ChainAndReducedRunFollowRsGenerator) {
  const kvblock::BlockData d = kvblock::blockdata(40, 33);
  // Rebuilt in R: the conjugate start draw (its s2 only), then per iteration
  // k normals (beta | s2), one gamma (s2 | beta) and one gamma per block; the
  // reduced run with lambda at its mean averaging the s2 ordinate; last the k
  // normals of the exact beta ordinate.
  reval(
      "recon <- function(seed, n0, m) { set.seed(seed); k <- ncol(X); XtX <- crossprod(X);"
      "  Xty <- crossprod(X, y); lam <- lamstmean / escale; N <- n0 + m;"
      "  B0 <- bscale(A0inv, lam); B1inv <- XtX + B0; b1 <- solve(B1inv, B0 %*% b0 + Xty);"
      "  d1 <- drop(sum(y^2) + delta0 + t(b0) %*% B0 %*% b0 - t(b1) %*% B1inv %*% b1);"
      "  s2 <- (d1 / 2) / rgamma(1, (n + nu0) / 2); rnorm(k);"
      "  beta <- NULL; draw <- function(B0) { V <- solve(B0 + XtX / s2); b1 <- V %*% (B0 %*% b0 + Xty / s2);"
      "    beta <<- drop(b1 + t(chol(V)) %*% rnorm(k)); e <- y - X %*% beta; d1 <<- delta0 + sum(e^2);"
      "    s2 <<- (d1 / 2) / rgamma(1, (nu0 + n) / 2) };"
      "  B <- matrix(0, k, N); S <- numeric(N); L <- matrix(0, 2, N);"
      "  for (g in 1:N) { draw(bscale(A0inv, lam));"
      "    for (j in 1:2) lam[j] <- lamstdraw(beta, j, 1, escale) / escale[j];"
      "    B[, g] <- beta; S[g] <- s2; L[, g] <- lam }\n"
      "  keep <- n0 + seq_len(m); s2s <- mean(S[keep]); B0 <- bscale(A0inv, rowMeans(L[, keep]));"
      "  h <- numeric(m); for (i in 1:m) { draw(B0); h[i] <- ligd(s2s, (nu0 + n) / 2, d1 / 2) }\n"
      "  rnorm(k); list(betam = B[, keep], s2m = S[keep], lamm = L[, keep], pdfs2 = lavg(h)$v,"
      "  after = runif(3)) }");
  // recon seeds for itself, so defining it uses no random numbers. Inside it, draw writes beta, d1
  // and s2 with <<-, so the reduced run carries on from the last s2 of the main chain instead of a
  // new start.
  reval("set.seed(34)");
  qorreg r;
  // 4 discarded and 20 kept draws, followed by 20 more iterations of the reduced run.
  kvmt::captured([&] { r = fitind(d, 4, 20); });
  // Read before recon is called, since recon sets the seed again.
  const arma::vec next = rvec("runif(3)");
  reval("rc <- recon(34, 4, 20)");
  kvmt::expect_close(r.betam, rmat("rc$betam"), 1e-9, "beta draws");
  kvmt::expect_close(r.s2m, rmat("t(rc$s2m)"), 1e-9, "s2 draws");
  kvmt::expect_close(r.lamm, rmat("rc$lamm"), 1e-9, "lambda draws");
  // This fails if the reduced run takes another starting s2, another fixed lambda or another order
  // of draws, even when the main chain agrees.
  EXPECT_NEAR(r.pdfs2, rnum("rc$pdfs2"), 1e-9 * std::fabs(r.pdfs2));
  // Exact equality also covers the k normals drawn at the very end, which affect no returned
  // value.
  kvmt::expect_close(next, rvec("rc$after"), 0.0, "R's stream after the call");
}

TEST(SmoothBlockIndependentPrior, WithoutBlocksItEstimatesTheIndependentPriorMarginal) {
  kvblock::BlockData d = kvblock::blockdata(60, 35);
  kvblock::dropblocks(d);
  reval("set.seed(36)");
  qorreg r;
  // A longer chain than in the draw-by-draw test, because the result is compared with a numerical
  // value and not with the same random numbers.
  kvmt::captured([&] { r = fitind(d, 50, 600); });
  EXPECT_EQ(r.pdflamst, 0.0);
  EXPECT_EQ(r.priorlamst, 0.0);
  kvmt::expect_close(r.B0inv, d.A0inv, 0.0, "B0inv");
  // The s2 ordinate alone carries the numerical standard error.
  EXPECT_GT(r.nse, 0.0);
  // The upper bound keeps the simulation error small enough for the comparison below to mean
  // something.
  EXPECT_LT(r.nse, 0.05);
  // beta integrated out exactly, s2 numerically: y | s2 ~ N(X b0, s2 I + X A0 X').
  const double want = rnum(
      "A0 <- solve(A0inv); C <- X %*% A0 %*% t(X); r0 <- y - X %*% b0;"
      "lf <- function(v) { S <- v * diag(n) + C; U <- chol(S);"
      "  -n / 2 * log(2 * pi) - sum(log(diag(U))) - sum(backsolve(U, r0, transpose = TRUE)^2) / 2 +"
      "  ligd(v, nu0 / 2, delta0 / 2) };"
      "top <- optimize(lf, c(1e-3, 5), maximum = TRUE)$objective;"
      "top + log(integrate(function(v) sapply(v, function(x) exp(lf(x) - top)), 0, Inf)$value)");
  // R finds the highest log density top, integrates exp(lf - top) and adds top back. Without this
  // shift exp of a large negative log density could underflow to 0. The tolerance leaves room for
  // simulation error in the s2 ordinate.
  EXPECT_NEAR(r.logmarg, want, 0.05);
}

TEST(SmoothBlockIndependentPrior, ProgressBlockEvery10000Iterations) {
  const kvblock::BlockData d = kvblock::blockdata(20, 37);
  reval("set.seed(38)");
  qorreg r;
  // 9990 + 20 = 10010 iterations pass 10000 once, at kept column 10000 - 9990 - 1 = 9.
  const std::string out = kvmt::captured([&] { r = fitind(d, 9990, 20); });
  EXPECT_EQ(kvmt::countof(out, "this is g"), 1);
  // Iteration 10000 is kept draw 9: beta, s2 and lambda of that iteration.
  const std::string head = "this is g10000\nthis is beta1\n" +
                           kvmt::shown(arma::rowvec(r.betam.col(9).t())) + "\nthis is s2\n" +
                           kvmt::shown(r.s2m(0, 9)) + "\nthis is lamst1\n";
  // The text is matched up to the lamst label only; lamst itself is not among the returned values.
  const size_t p = out.find(head);
  ASSERT_NE(p, std::string::npos);
  // Picks up after the lamst values. The single search string also proves that the posterior means
  // follow the progress block directly, with nothing printed in between for the remaining ten
  // iterations.
  const size_t q = out.find("\nthis is lam1\n" + kvmt::shown(arma::rowvec(r.lamm.col(9).t())) +
                            "\n****************\nPOSTERIOR MEAN\ns2\n" +
                            kvmt::shown(arma::mean(r.s2m.row(0))) + "\nlambast\n");
  EXPECT_NE(q, std::string::npos);
  EXPECT_GT(q, p);
}

TEST(SmoothBlockIndependentPrior, FailuresNameTheirCause) {
  using kvblock::BlockData;
  // One input is spoiled per entry: three block sizes for two prior means, one block mean for two
  // blocks, a 9 x 9 base for eight coefficients, and 29 outcomes for 30 rows of X.
  kvblock::expect_failures(
      kvblock::blockdata(30, 39),
      {
          {"more blocks than prior means", [](BlockData& b, int&, int&) { b.kf = {3, 2, 2}; }, "Mat::operator(): index out of bounds"},
          {"a block mean missing", [](BlockData& b, int&, int&) { b.b0p = arma::field<arma::vec>(1); b.b0p(0) = arma::zeros(3); }, "field::operator(): index out of bounds"},
          {"precision base not k x k", [](BlockData& b, int&, int&) { b.A0inv = arma::eye(9, 9); }, "addition"},
          {"outcome of another length", [](BlockData& b, int&, int&) { b.y = b.y.head(29); }, "matrix multiplication"},
      },
      fitind);
}
