/*
 * Checks gaussregh_, a regression sampler with one error variance per group of rows, against a
 * second version written in R and run from the same seed. simulate leaves y, X, b0 and B0 in R's
 * workspace, where the tests fetch them by name, so it has to run before those reads. R's random
 * generator is shared as well: reseeding just before each compared run makes the draws themselves
 * comparable, not only their averages. Further tests reduce the model to one group, recover known
 * variances, and pin down the printed progress and the error messages.
 */
#include "rtest.h"

#include "models/gaussmodel.h"
#include "models/groupvarreg.h"
#include "modeltest.h"
#include "toolkit/nse.h"

#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// The sampler written out in R: beta on the rows divided by their group's
// standard deviation (k normals), then one gamma per group in group order.
void define_reference() {
  // ghref calls igprior, ligd, lavg and lmvnp without defining them, so the helpers are loaded
  // first.
  kvmt::define_r_helpers();
  // The variances start at the least-squares residual variance. R's chol returns the upper factor,
  // hence the transpose before it multiplies the normals. The lone rnorm(k) near the end feeds no
  // result; it moves the generator on by k normals, so that its final position can be compared
  // with that of the C++ run.
  reval(R"(
    ghref <- function(y, X, sizes, b0, B0, s2mean, s2sd, n0, m) {
      n <- length(y); k <- ncol(X); G <- length(sizes); grp <- rep(seq_len(G), sizes)
      B0inv <- solve(B0); cc <- B0inv %*% b0; pr <- igprior(s2mean, s2sd)
      e <- y - X %*% qr.solve(X, y); s2 <- rep(sum(e^2) / (n - k), G)
      post <- function(s2) { sd <- sqrt(s2[grp]); yw <- y / sd; Xw <- X / sd
        P <- B0inv + crossprod(Xw); V <- solve(P)
        list(P = P, V = V, b = V %*% (cc + crossprod(Xw, yw)), yw = yw, Xw = Xw) }
      betam <- matrix(0, k, m); s2m <- a1m <- d1m <- matrix(0, G, m)
      for (g in seq_len(n0 + m) - 1) {
        q <- post(s2); beta <- q$b + t(chol(q$V)) %*% rnorm(k)
        e <- y - X %*% beta; a1 <- d1 <- numeric(G)
        for (j in 1:G) { ej <- e[grp == j]; a1[j] <- pr[['nu0']] + length(ej)
          d1[j] <- pr[['delta0']] + sum(ej^2); s2[j] <- (d1[j] / 2) / rgamma(1, a1[j] / 2) }
        if (g >= n0) { j <- g - n0 + 1; betam[, j] <- beta; s2m[, j] <- s2
          a1m[, j] <- a1; d1m[, j] <- d1 } }
      bs <- rowMeans(betam); ss <- rowMeans(s2m)
      o <- lavg(colSums(ligd(ss, a1m / 2, d1m / 2))); q <- post(ss); rnorm(k)
      r <- list(betam = betam, s2m = s2m, w = o$w, pdfs2 = o$v, pdfbeta = lmvnp(bs, q$b, q$P),
        loglik = sum(dnorm(y, X %*% bs, sqrt(ss[grp]), log = TRUE)),
        priorbeta = lmvnp(bs, b0, B0inv),
        priors2 = sum(ligd(ss, pr[['nu0']] / 2, pr[['delta0']] / 2)))
      r$logmarg <- r$priors2 + r$priorbeta + r$loglik - r$pdfbeta - r$pdfs2; r }
  )");
}

// Groups of the given sizes with error variances 0.25, 1, 4, ... in turn:
// y = 1 - x1 + 2 x2 + e.
void simulate(const std::vector<int>& sizes, int seed) {
  // Sizes 12, 9, 15 give the text "c(12, 9, 15"; the bracket is closed in the next statement.
  std::string sz = "c(";
  for (size_t i = 0; i < sizes.size(); ++i) sz += (i ? ", " : "") + std::to_string(sizes[i]);
  // Seeding comes first, so the seed fixes X and y. With three groups the exponents 0, 1, 2 give
  // variances 0.25, 1 and 4, repeated over each group's rows. The off-diagonal 1 makes the full
  // prior matrix matter, and 10 * 10 - 1 = 99 > 0 keeps it positive definite.
  reval("set.seed(" + std::to_string(seed) + "); sizes <- " + sz + "); n <- sum(sizes);" +
        R"(
    s2_true <- (0.25 * 4^(seq_along(sizes) - 1))[rep(seq_along(sizes), sizes)]
    X <- cbind(1, rnorm(n), runif(n)); y <- drop(X %*% c(1, -1, 2)) + rnorm(n, 0, sqrt(s2_true))
    b0 <- c(0, 0, 0); B0 <- diag(c(10, 10, 10)); B0[1, 2] <- B0[2, 1] <- 1)");
}

// One cell per group with the given sizes; the cell values are offset so that
// they are no row indices at all.
arma::field<arma::uvec> cells(const std::vector<int>& sizes, arma::uword offset) {
  arma::field<arma::uvec> f(sizes.size(), 1);
  for (size_t g = 0; g < sizes.size(); ++g) {
    // A size of 0 leaves an empty cell, which the failure test relies on.
    f(g, 0).set_size(sizes[g]);
    // With sizes 12, 9, 15 and offset 100 the cells hold 100 to 111, 107 to 115 and 114 to 128:
    // they overlap and lie beyond the 36 rows. Only the cell lengths, taken in order, can describe
    // the groups.
    for (int i = 0; i < sizes[g]; ++i) f(g, 0)(i) = offset + 7 * g + i;
  }
  return f;
}

}  // namespace

TEST(GroupVarReg, FollowsTheSamplerWrittenInR) {
  define_reference();
  const std::vector<int> sizes = {12, 9, 15};
  simulate(sizes, 6);
  // With n0 = 0 the first iteration is already kept; with 3 the discarded draws must still use up
  // random numbers.
  for (const int n0 : {0, 3}) {
    const std::string tail = std::to_string(n0) + ", 22)";
    // ref_next is the first uniform after the reference run, a marker of how many random numbers
    // it consumed.
    reval("set.seed(41); ref <- ghref(y, X, sizes, b0, B0, 0.8, 0.6, " + tail +
          "; ref_next <- runif(1)");
    reval("set.seed(41)");
    const qorreg r = gaussregh_(rvec("y"), rmat("X"), cells(sizes, 0), rvec("b0"), rmat("B0"),
                                0.8, 0.6, n0, 22);
    EXPECT_EQ(rnum("runif(1)"), rnum("ref_next"));  // same random numbers used
    kvmt::expect_close(r.betam, rmat("ref$betam"), 1e-9, "betam");
    kvmt::expect_close(r.s2m, rmat("ref$s2m"), 1e-9, "s2m");
    EXPECT_NEAR(r.pdfs2, rnum("ref$pdfs2"), 1e-8);
    EXPECT_NEAR(r.pdfbeta, rnum("ref$pdfbeta"), 1e-8);
    EXPECT_NEAR(r.loglik, rnum("ref$loglik"), 1e-8);
    EXPECT_NEAR(r.priorbeta, rnum("ref$priorbeta"), 1e-9);
    EXPECT_NEAR(r.priors2, rnum("ref$priors2"), 1e-9);
    EXPECT_NEAR(r.logmarg, rnum("ref$logmarg"), 1e-7);
    // The reference's weights come back as a column and are turned into a row for margnse_, with
    // 20 lags.
    EXPECT_NEAR(r.nse, margnse_(rvec("ref$w").t(), 20), 1e-9);
    EXPECT_TRUE(r.tau2m.is_empty());
    // The cell values play no part: other values of the same sizes, same result.
    reval("set.seed(41)");
    const qorreg o = gaussregh_(rvec("y"), rmat("X"), cells(sizes, 100), rvec("b0"), rmat("B0"),
                                0.8, 0.6, n0, 22);
    // A tolerance of 0 asks for identical draws, as both runs start from seed 41.
    EXPECT_TRUE(arma::approx_equal(o.betam, r.betam, "absdiff", 0.0));
    EXPECT_EQ(o.logmarg, r.logmarg);
  }
}

TEST(GroupVarReg, OneGroupIsTheGaussianRegression) {
  // One variance for all rows: the same blocks, the same random numbers and the
  // same marginal likelihood as the single-variance regression.
  simulate({30}, 8);
  const arma::vec y = rvec("y"), b0 = rvec("b0");
  const arma::mat X = rmat("X"), B0 = rmat("B0");
  reval("set.seed(13)");
  // Both calls take the same priors and chain lengths from the same seed, so the grouping argument
  // is the only difference in input.
  const qorreg h = gaussregh_(y, X, cells({30}, 0), b0, B0, 0.5, 0.4, 2, 25);
  reval("set.seed(13)");
  const qorreg g = gaussreg_(y, X, b0, B0, 0.5, 0.4, 2, 25);
  kvmt::expect_close(h.betam, g.betam, 1e-9, "betam");
  kvmt::expect_close(h.s2m, g.s2m, 1e-9, "s2m");
  for (const auto& p : {std::make_pair(h.loglik, g.loglik), std::make_pair(h.pdfs2, g.pdfs2),
                        std::make_pair(h.pdfbeta, g.pdfbeta), std::make_pair(h.priors2, g.priors2),
                        std::make_pair(h.logmarg, g.logmarg), std::make_pair(h.nse, g.nse)})
    EXPECT_NEAR(p.first, p.second, 1e-7);
}

TEST(GroupVarReg, RecoversTheGroupVariances) {
  const std::vector<int> sizes = {80, 80, 80};
  simulate(sizes, 9);
  reval("set.seed(2)");
  qorreg r;
  const std::string out = kvmt::captured([&] {
    r = gaussregh_(rvec("y"), rmat("X"), cells(sizes, 0), rvec("b0"), rmat("B0"), 1.0, 2.0, 100,
                   400);
  });
  EXPECT_EQ(out, "");  // 500 iterations: no progress block
  // One row per group and one column per kept draw, so the averages below run along the columns
  // (dimension 1).
  ASSERT_EQ(r.s2m.n_rows, 3u);
  ASSERT_EQ(r.s2m.n_cols, 400u);
  const arma::vec s2 = arma::mean(r.s2m, 1), b = arma::mean(r.betam, 1);
  // The margins grow with the variance, roughly 30 percent of each true value: 0.08 of 0.25, 0.3
  // of 1 and 1.2 of 4.
  EXPECT_NEAR(s2(0), 0.25, 0.08);
  EXPECT_NEAR(s2(1), 1.0, 0.3);
  EXPECT_NEAR(s2(2), 4.0, 1.2);
  EXPECT_NEAR(b(0), 1.0, 0.2);
  EXPECT_NEAR(b(1), -1.0, 0.1);
  EXPECT_NEAR(b(2), 2.0, 0.3);
  // The marginal likelihood is the log prior plus log likelihood minus the log posterior
  // ordinates, here put together again from the returned parts.
  EXPECT_NEAR(r.logmarg, r.priors2 + r.priorbeta + r.loglik - r.pdfbeta - r.pdfs2, 1e-9);
  EXPECT_GT(r.nse, 0.0);
  EXPECT_LT(r.nse, 0.2);
  // The group variances fit better than a single one.
  reval("set.seed(2)");
  // The same 240 rows as one group, which forces a common variance on data simulated with 0.25, 1
  // and 4.
  const qorreg one = gaussregh_(rvec("y"), rmat("X"), cells({240}, 0), rvec("b0"), rmat("B0"),
                                1.0, 2.0, 100, 400);
  EXPECT_GT(r.logmarg, one.logmarg + 20.0);
}

TEST(GroupVarReg, ProgressBlocksAndFailures) {
  const std::vector<int> sizes = {5, 7};
  simulate(sizes, 3);
  const arma::vec y = rvec("y"), b0 = rvec("b0");
  const arma::mat X = rmat("X"), B0 = rmat("B0");
  qorreg r;
  // 1980 discarded and 20 kept draws make 2000 iterations, so blocks appear at 1000 and 2000. The
  // second one belongs to the last kept draw, column 19.
  const std::string out =
      kvmt::captured([&] { r = gaussregh_(y, X, cells(sizes, 0), b0, B0, 1, 1, 1980, 20); });
  EXPECT_EQ(kvmt::countof(out, "this is g"), 2);
  const std::string last = "this is g2000\nthis is beta1\n" +
                           kvmt::shown(arma::rowvec(r.betam.col(19).t())) + "\nthis is s2\n" +
                           kvmt::shown(arma::rowvec(r.s2m.col(19).t())) + "\n****************\n";
  ASSERT_GE(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  EXPECT_EQ(out.rfind("this is g1000\nthis is beta1\n", 0), 0u);

  EXPECT_THROW_MSG(gaussregh_(y, X, arma::field<arma::uvec>(0, 1), b0, B0, 1, 1, 0, 20),
                   "Mat::operator(): index out of bounds");
  // The sizes still add up to the 12 rows; the empty group alone causes the failure.
  EXPECT_THROW_MSG(gaussregh_(y, X, cells({5, 0, 7}, 0), b0, B0, 1, 1, 0, 20), "Col::rows()");
  // 5 + 6 = 11 group rows against 12 rows of data.
  EXPECT_THROW_MSG(gaussregh_(y, X, cells({5, 6}, 0), b0, B0, 1, 1, 0, 20),
                   "element-wise division");
  EXPECT_THROW_MSG(gaussregh_(y.head(10), X, cells(sizes, 0), b0, B0, 1, 1, 0, 20), "solve()");
  EXPECT_THROW_MSG(gaussregh_(y, X, cells(sizes, 0), b0, -B0, 1, 1, 0, 20), "inv_sympd()");
  // Both 0 and 19 kept draws fall below the 20 lags of the standard error.
  EXPECT_THROW_MSG(gaussregh_(y, X, cells(sizes, 0), b0, B0, 1, 1, 0, 0), kvmt::kShortChain);
  EXPECT_THROW_MSG(gaussregh_(y, X, cells(sizes, 0), b0, B0, 1, 1, 0, 19), kvmt::kShortChain);
  reval("set.seed(1)");
  EXPECT_THROW_MSG(gaussregh_(y, X, cells(sizes, 0), b0, B0, 1, 1, -2, 20), "n0");
  // Read before the next line reseeds. Equality with the first uniform of seed 1 shows that the
  // refused call drew nothing.
  const double next = rnum("runif(1)");
  EXPECT_EQ(next, rnum("set.seed(1); runif(1)"));
}
