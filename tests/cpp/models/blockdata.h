// Simulated data of the smoothness-block model tests, built in R's global
// environment (X, y, truth, A0inv, Fl and the prior settings) and handed to the
// module; R functions rebuild the block-scaled precisions and the lamst draws
// independently of the module.
#ifndef KV_TEST_BLOCKDATA_H
#define KV_TEST_BLOCKDATA_H

#include "rtest.h"
#include "modeltest.h"
#include "models/smoothreg.h"

#include <functional>
#include <string>
#include <vector>

namespace kvblock {

// Two smoothness blocks of sizes 3 and 4 (first-difference roughness plus a
// small ridge) and one trailing coefficient outside the blocks (an intercept).
struct BlockData {
  arma::vec y, b0;
  arma::mat X, A0inv;
  arma::field<arma::vec> b0p;
  arma::field<arma::mat> Fp, A0invp;
  arma::ivec kf{3, 4};
  double s2mean = 0.5, s2sd = 1.0;
  arma::vec lamstmean{1.0, 1.5}, lamstsd{2.0, 2.0}, escale{2.0, 0.5};
  arma::vec truth;
  double s2true = 0.25;
};

inline void define_r_block_helpers() {
  kvmt::define_r_helpers();
  kvtest::reval(
      "rough <- function(q) { D <- diff(diag(q)); crossprod(D) + 0.1 * diag(q) };"
      "kfr <- c(3, 4); offs <- c(0, 3);"
      "blkidx <- function(j) offs[j] + seq_len(kfr[j]);"
      "bscale <- function(A, lam) { for (j in seq_along(lam)) { i <- blkidx(j);"
      "  A[i, i] <- lam[j] * A[i, i] }; A };"
      "gprior <- function(mu, sd) list(nu = 2 * mu^2 / sd^2, delta = 2 * mu / sd^2);"
      // The lamst draw of block j given beta and the factor v, from R's generator.
      "lamstdraw <- function(beta, j, v, es) { i <- blkidx(j);"
      "  z <- Fl[[j]] %*% (beta[i] - b0[i]) / sqrt(es[j] * v);"
      "  rgamma(1, (glam$nu[j] + kfr[j]) / 2) / ((glam$delta[j] + sum(z^2)) / 2) };"
      // The averaged lamst ordinate from kept beta (and v) draws.
      "lamstord <- function(lamststar, betam, v, es) { h <- 0; for (j in 1:2) { i <- blkidx(j);"
      "  z <- Fl[[j]] %*% (betam[i, , drop = FALSE] - b0[i]);"
      "  d1 <- glam$delta[j] + colSums(z^2) / (es[j] * v);"
      "  h <- h + lgd(lamststar[j], (glam$nu[j] + kfr[j]) / 2, d1 / 2) }; lavg(h)$v }");
}

// n units simulated from seed: y = X truth + N(0, 0.25) errors.
inline BlockData blockdata(int n, int seed) {
  define_r_block_helpers();
  kvtest::reval("set.seed(" + std::to_string(seed) + "); n <- " + std::to_string(n) +
                "; truth <- c(1, 1.2, 1.4, -0.5, -0.4, -0.3, -0.2, 2);"
                "X <- cbind(matrix(rnorm(n * 7), n, 7), 1); y <- drop(X %*% truth) + rnorm(n, 0, 0.5);"
                "A0inv <- matrix(0, 8, 8); A0inv[1:3, 1:3] <- rough(3); A0inv[4:7, 4:7] <- rough(4);"
                "A0inv[8, 8] <- 0.01; Fl <- list(chol(rough(3)), chol(rough(4))); b0 <- rep(0, 8);"
                "lamstmean <- c(1, 1.5); escale <- c(2, 0.5); glam <- gprior(lamstmean, c(2, 2));"
                "ig <- igprior(0.5, 1); nu0 <- ig[['nu0']]; delta0 <- ig[['delta0']]");
  BlockData d;
  d.y = kvtest::rvec("y");
  d.X = kvtest::rmat("X");
  d.A0inv = kvtest::rmat("A0inv");
  d.truth = kvtest::rvec("truth");
  d.b0 = arma::zeros(8);
  d.b0p = arma::field<arma::vec>(2);
  d.b0p(0) = arma::zeros(3);
  d.b0p(1) = arma::zeros(4);
  d.Fp = arma::field<arma::mat>(2);
  d.Fp(0) = kvtest::rmat("Fl[[1]]");
  d.Fp(1) = kvtest::rmat("Fl[[2]]");
  d.A0invp = arma::field<arma::mat>(2);
  d.A0invp(0) = d.A0inv.submat(0, 0, 2, 2);
  d.A0invp(1) = d.A0inv.submat(3, 3, 6, 6);
  return d;
}

// d without smoothness blocks: every block argument emptied.
inline void dropblocks(BlockData& d) {
  d.kf.reset();
  d.b0p.reset();
  d.Fp.reset();
  d.lamstmean.reset();
  d.lamstsd.reset();
  d.escale.reset();
}

// A long run of a block model on d: the posterior means lie near the truth,
// lammean is the mean of the lambda draws, and R receives the draws and the
// point of evaluation (betam, s2m, bs, s2s, lm = lambda*, ls = lamst*,
// B0 = the precision base scaled at lambda*).
inline void expect_recovery(const qorreg& r, const BlockData& d, arma::uword m) {
  ASSERT_EQ(r.betam.n_rows, d.truth.n_elem);
  ASSERT_EQ(r.betam.n_cols, m);
  ASSERT_EQ(r.lamm.n_rows, 2u);
  const arma::vec bstar = arma::mean(r.betam, 1);
  for (arma::uword i = 0; i < bstar.n_elem; ++i) EXPECT_NEAR(bstar(i), d.truth(i), 0.15) << i;
  EXPECT_NEAR(arma::mean(r.s2m.row(0)), d.s2true, 0.06);
  kvmt::expect_close(r.lammean, arma::mean(r.lamm, 1), 1e-12, "lammean");
  kvmt::setr("bs", bstar);
  kvmt::setr("betam", r.betam);
  kvmt::setr("s2m", r.s2m);
  kvmt::setr("lm", r.lammean);
  kvtest::reval("bs <- drop(bs); lm <- drop(lm); s2s <- mean(s2m); B0 <- bscale(A0inv, lm);"
                "ls <- lm * escale");
  kvmt::expect_close(r.B0inv, kvtest::rmat("B0"), 1e-12, "B0inv");
  EXPECT_EQ(r.nu0, kvtest::rnum("nu0"));
  EXPECT_NEAR(r.delta0, kvtest::rnum("delta0"), 1e-14);
  kvmt::expect_close(r.nu0lam, kvtest::rvec("glam$nu"), 1e-14, "nu0lam");
  kvmt::expect_close(r.delta0lam, kvtest::rvec("glam$delta"), 1e-14, "delta0lam");
}

// The block model with any number of blocks, on d.
inline qorreg fitk(const BlockData& d, int n0, int m) {
  return gaussregclamk_(d.y, d.X, d.b0, d.b0p, d.A0inv, arma::field<arma::mat>(), arma::mat(),
                        arma::field<arma::mat>(), d.Fp, d.kf, d.s2mean, d.s2sd, d.lamstmean,
                        d.lamstsd, d.escale, n0, m);
}

// A failing call: the data and chain lengths n0 = 2, m = 20, as `change`
// alters them, and the expected message.
struct FailCase {
  const char* name;
  std::function<void(BlockData&, int&, int&)> change;
  const char* message;
};

using Fit = std::function<qorreg(const BlockData&, int, int)>;

// Each case run on its changed copy of d must fail with its message. Chain
// lengths that every block model refuses or cannot finish come first.
inline void expect_failures(const BlockData& d, const std::vector<FailCase>& own, const Fit& fit) {
  std::vector<FailCase> cases = {
      {"negative burn-in", [](BlockData&, int& n0, int&) { n0 = -1; },
       "n0, the number of burn-in iterations, must not be negative"},
      {"negative draws", [](BlockData&, int&, int& m) { m = -20; }, kvmt::kShortChain},
      {"no kept draw", [](BlockData&, int&, int& m) { m = 0; }, kvmt::kShortChain},
      {"too few for the lags", [](BlockData&, int&, int& m) { m = 19; }, kvmt::kShortChain},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  for (const FailCase& c : cases) {
    BlockData b = d;
    int n0 = 2, m = 20;
    c.change(b, n0, m);
    SCOPED_TRACE(c.name);
    kvmt::captured([&] { EXPECT_THROW_MSG(fit(b, n0, m), c.message); });
  }
  // Chain lengths are refused before any random number is drawn.
  const double next = kvtest::rnum("set.seed(8); runif(1)");
  for (int m : {-1, 19}) {
    kvtest::reval("set.seed(8)");
    EXPECT_THROW(fit(d, 0, m), std::invalid_argument);
    EXPECT_EQ(kvtest::rnum("runif(1)"), next);
  }
}

}  // namespace kvblock

#endif
