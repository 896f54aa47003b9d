/*
 * Tests the block regression sampler reached through fitk, in which each block of coefficients has
 * its own smoothing parameter lambda. Its results are recomputed in R from the same data: first
 * the single terms of the marginal likelihood, then the whole chain, draw by draw. Printed text is
 * captured and parsed to compare it with the returned draws. The R expressions work on shared
 * workspace names, so they depend on the data and helper calls made before them in each test. Two
 * limits complete the picture: a model without blocks, which has a closed form, and inputs of the
 * wrong shape.
 */
#include "rtest.h"
#include "blockdata.h"
#include "modeltest.h"
#include "models/smoothreg.h"

#include <cmath>
#include <sstream>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

using kvblock::fitk;

// The values printed on the line after `label`.
arma::rowvec after(const std::string& out, const std::string& label) {
  // The line break is part of the search, so a label that merely begins a longer one does not
  // match. An absent label gives an empty row.
  const size_t p = out.find(label + "\n");
  if (p == std::string::npos) return arma::rowvec();
  // For label "lambda" found at position 0 the values start at 0 + 6 + 1 = 7 and run to the next
  // line break. If there is none, npos minus the start is still larger than the rest, and substr
  // stops at the end of the text.
  std::istringstream line(out.substr(p + label.size() + 1, out.find('\n', p + label.size() + 1) -
                                                              (p + label.size() + 1)));
  std::vector<double> v;
  double x;
  while (line >> x) v.push_back(x);
  return arma::rowvec(v);
}

}  // namespace

TEST(SmoothBlockRegression, EstimatesNearTheTruthAndEveryPieceAsRComputesIt) {
  const kvblock::BlockData d = kvblock::blockdata(300, 11);
  reval("set.seed(21)");
  qorreg r;
  const std::string out = kvmt::captured([&] { r = fitk(d, 200, 1000); });
  // Runs before the R expressions, which use names such as bs, ls and s2s that this test does not
  // assign itself.
  kvblock::expect_recovery(r, d, 1000);
  // Given lambda*, (beta, s2) has a conjugate posterior.
  reval("B1inv <- crossprod(X) + B0; b1 <- solve(B1inv, B0 %*% b0 + crossprod(X, y));"
        "d1 <- drop(sum(y^2) + delta0 + t(b0) %*% B0 %*% b0 - t(b1) %*% B1inv %*% b1)");
  // At the posterior means bs and s2s, the precision of beta is divided by s2s in both prior and
  // posterior, since this model scales the prior of beta with the error variance. The order of the
  // seven entries has to match got below.
  const arma::vec want = rvec(
      "c(sum(dnorm(y, X %*% bs, sqrt(s2s), log = TRUE)), lmvnp(bs, b0, B0 / s2s),"
      "  ligd(s2s, nu0 / 2, delta0 / 2), sum(dgamma(ls, glam$nu / 2, rate = glam$delta / 2, log = TRUE)),"
      "  ligd(s2s, (n + nu0) / 2, d1 / 2), lmvnp(bs, b1, B1inv / s2s),"
      "  lamstord(ls, betam, drop(s2m), escale))");
  const arma::vec got{r.loglik, r.priorbeta, r.priors2, r.priorlamst, r.pdfs2, r.pdfbeta, r.pdflamst};
  kvmt::expect_close(got, want, 1e-9, "loglik, priors and ordinates");
  // The tolerance is relative, as the size of a log marginal likelihood grows with the number of
  // rows.
  EXPECT_NEAR(r.logmarg,
              r.priorbeta + r.priors2 + r.priorlamst + r.loglik - (r.pdfs2 + r.pdfbeta + r.pdflamst),
              1e-12 * std::fabs(r.logmarg));
  EXPECT_TRUE(std::isfinite(r.nse));
  EXPECT_GT(r.nse, 0.0);
  // Fewer than 15000 iterations: only the block of posterior means is printed.
  EXPECT_EQ(kvmt::countof(out, "this is g"), 0);
  EXPECT_EQ(kvmt::countof(out, "POSTERIOR MEAN\ns2\n"), 1);
}

TEST(SmoothBlockRegression, DrawsFollowRsGeneratorDrawForDraw) {
  const kvblock::BlockData d = kvblock::blockdata(40, 12);
  // The chain rebuilt in R: per iteration one gamma and k normals for
  // (beta, s2) given lambda, then one gamma per block; after the chain the
  // gamma and normals of the exact ordinates.
  reval("recon <- function(seed, n0, m) { set.seed(seed); k <- ncol(X); XtX <- crossprod(X);"
        "  Xty <- crossprod(X, y); lam <- lamstmean / escale; N <- n0 + m;"
        "  B <- matrix(0, k, N); S <- numeric(N); L <- matrix(0, 2, N);"
        "  for (g in 1:N) { B0 <- bscale(A0inv, lam); B1inv <- XtX + B0; B1 <- solve(B1inv);"
        "    b1 <- B1 %*% (B0 %*% b0 + Xty);"
        "    d1 <- drop(sum(y^2) + delta0 + t(b0) %*% B0 %*% b0 - t(b1) %*% B1inv %*% b1);"
        "    s2 <- (d1 / 2) / rgamma(1, (n + nu0) / 2);"
        "    beta <- drop(b1 + sqrt(s2) * t(chol(B1)) %*% rnorm(k));"
        "    for (j in 1:2) lam[j] <- lamstdraw(beta, j, s2, escale) / escale[j];"
        "    B[, g] <- beta; S[g] <- s2; L[, g] <- lam }\n"
        "  keep <- n0 + seq_len(m); rgamma(1, (n + nu0) / 2); rnorm(k);"
        "  list(betam = B[, keep], s2m = S[keep], lamm = L[, keep], after = runif(3)) }");
  reval("set.seed(5)");
  qorreg r;
  // 3 discarded and 20 kept draws; the discarded ones must match too, or the kept ones would drift
  // apart.
  kvmt::captured([&] { r = fitk(d, 3, 20); });
  // Has to be read before recon runs, because recon reseeds the same generator.
  const arma::vec next = rvec("runif(3)");
  reval("rc <- recon(5, 3, 20)");
  kvmt::expect_close(r.betam, rmat("rc$betam"), 1e-9, "beta draws");
  // t() turns R's plain vector into a one-row matrix, the shape of r.s2m.
  kvmt::expect_close(r.s2m, rmat("t(rc$s2m)"), 1e-9, "s2 draws");
  kvmt::expect_close(r.lamm, rmat("rc$lamm"), 1e-9, "lambda draws");
  // Tolerance 0: one random number too many or too few in the call would shift these three
  // uniforms.
  kvmt::expect_close(next, rvec("rc$after"), 0.0, "R's stream after the call");
}

TEST(SmoothBlockRegression, ProgressBlockEvery15000IterationsAndPosteriorMeans) {
  const kvblock::BlockData d = kvblock::blockdata(20, 13);
  reval("set.seed(6)");
  qorreg r;
  // 14990 + 20 = 15010 iterations, so 15000 is passed once. It is the tenth kept iteration, column
  // 15000 - 14990 - 1 = 9.
  const std::string out = kvmt::captured([&] { r = fitk(d, 14990, 20); });
  // One block, at iteration 15000 (kept draw 9), with that iteration's values.
  EXPECT_EQ(kvmt::countof(out, "this is g"), 1);
  // lambda is compared as printed; lamst (not returned) through lambda * escale.
  const size_t p = out.find("this is g15000\nthis is s2\n" + kvmt::shown(r.s2m(0, 9)) + "\n");
  // The search position is compared again below, so the test stops here if the block is absent.
  ASSERT_NE(p, std::string::npos);
  EXPECT_NE(out.find("\nthis is lam1\n" + kvmt::shown(arma::rowvec(r.lamm.col(9).t())) +
                     "\n****************\n"),
            std::string::npos);
  // The text carries only the printed digits, hence a far wider tolerance than for returned
  // values.
  kvmt::expect_close(after(out, "this is lamst1"), arma::rowvec((r.lamm.col(9) % d.escale).t()),
                     1e-4, "printed lamst");
  // The block of posterior means follows the chain: s2, lamst and lambda.
  const double s2star = arma::mean(r.s2m.row(0));
  const size_t q = out.find("POSTERIOR MEAN\ns2\n" + kvmt::shown(s2star) + "\nlambast\n");
  ASSERT_NE(q, std::string::npos);
  EXPECT_GT(q, p);
  // Cutting the text here makes the label searches find the lines of the posterior means, not
  // those of the progress block.
  const std::string tail = out.substr(q);
  const arma::rowvec lambast = after(tail, "lambast"), lambda = after(tail, "lambda");
  kvmt::expect_close(lambda, arma::rowvec(r.lammean.t()), 1e-4, "printed lambda");
  kvmt::expect_close(lambda, lambast / d.escale.t(), 1e-4, "lambda = lambast / escale");
  // A line break, 16 asterisks and a line break are 18 characters.
  EXPECT_EQ(tail.substr(tail.size() - 18), "\n****************\n");
  // One closing line for the progress block and one for the posterior means.
  EXPECT_EQ(kvmt::countof(out, "****************"), 2);
}

TEST(SmoothBlockRegression, WithoutBlocksItIsTheConjugateRegressionInClosedForm) {
  kvblock::BlockData d = kvblock::blockdata(60, 14);
  kvblock::dropblocks(d);
  reval("set.seed(7)");
  qorreg r;
  kvmt::captured([&] { r = fitk(d, 5, 20); });
  // No rows but still one column per kept draw, so code that counts draws by columns keeps
  // working.
  EXPECT_EQ(r.lamm.n_rows, 0u);
  EXPECT_EQ(r.lamm.n_cols, 20u);
  EXPECT_EQ(r.pdflamst, 0.0);
  EXPECT_EQ(r.priorlamst, 0.0);
  // Without lambda no ordinate is averaged over draws, so there is no simulation error left.
  EXPECT_EQ(r.nse, 0.0);
  kvmt::expect_close(r.B0inv, d.A0inv, 0.0, "B0inv");
  // With every ordinate exact the identity gives the marginal likelihood itself.
  const double want = rnum(
      "B1inv <- crossprod(X) + A0inv; b1 <- solve(B1inv, A0inv %*% b0 + crossprod(X, y));"
      "d1 <- drop(sum(y^2) + delta0 + t(b0) %*% A0inv %*% b0 - t(b1) %*% B1inv %*% b1);"
      "-n / 2 * log(2 * pi) + 0.5 * (determinant(A0inv)$modulus - determinant(B1inv)$modulus) +"
      "lgamma((n + nu0) / 2) - lgamma(nu0 / 2) + nu0 / 2 * log(delta0 / 2) - (n + nu0) / 2 * log(d1 / 2)");
  // The formula integrates beta and s2 out of the normal and inverse-gamma model. R's
  // determinant()$modulus is already a logarithm, so it is only halved. The short chain of 20
  // draws suffices because the identity holds at whatever point the means fall.
  EXPECT_NEAR(r.logmarg, want, 1e-8 * std::fabs(want));
}

TEST(SmoothBlockRegression, FailuresNameTheirCause) {
  using kvblock::BlockData;
  // Each entry spoils one input of otherwise valid data and names the message expected from the
  // matrix library. For example, sizes 3, 2, 2 ask for a third lambda where two exist, and 3 + 6 =
  // 9 runs past the eight coefficients. The two int arguments stay unused here.
  kvblock::expect_failures(
      kvblock::blockdata(30, 15),
      {
          {"scales of another length", [](BlockData& b, int&, int&) { b.escale = {1.0, 1.0, 1.0}; }, "element-wise division"},
          {"prior sd of another length", [](BlockData& b, int&, int&) { b.lamstsd = {1.0}; }, "element-wise division"},
          {"precision base not k x k", [](BlockData& b, int&, int&) { b.A0inv = arma::eye(7, 7); }, "addition"},
          {"more blocks than lambdas", [](BlockData& b, int&, int&) { b.kf = {3, 2, 2}; }, "Mat::operator(): index out of bounds"},
          {"a factor missing", [](BlockData& b, int&, int&) { b.Fp = arma::field<arma::mat>(1); b.Fp(0) = arma::eye(3, 3); }, "field::operator(): index out of bounds"},
          {"block mean of another length", [](BlockData& b, int&, int&) { b.b0p(1) = arma::zeros(3); }, "subtraction"},
          {"blocks past the coefficients", [](BlockData& b, int&, int&) { b.kf = {3, 6}; }, "indices out of bounds"},
      },
      fitk);
}
