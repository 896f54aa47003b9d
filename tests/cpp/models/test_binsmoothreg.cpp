/*
 * Runs the two binary-outcome samplers with smoothness blocks, probit and Student-t link with
 * fixed nu, and holds them against an R twin, quadrature, simulated coefficients and their printed
 * text. bindata leaves the data in R's global environment and returns the module's copy, fitbin
 * picks the link by the sign of nu, and expect_pieces checks how the log marginal likelihood adds
 * up. R's globals and its generator are shared state: a new bindata call replaces the data the R
 * twin reads, and a draw-for-draw comparison needs the same seed set right before both runs.
 */
#include "rtest.h"
#include "blockdata.h"
#include "modeltest.h"
#include "models/binsmoothreg.h"

#include <cmath>
#include <string>

#include "tmodels_ref.h"

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// An R implementation of both binary block samplers (nu = NULL: probit link),
// on the block data in R's global environment with the binary outcome yb,
// drawing from R's generator in the module's order.
const char* kBinRef = R"(
kvm_binsmooth <- function(y, X, nu, n0, m) {
  k <- ncol(X); lam <- lamstmean / escale; s <- rep(1, length(y))
  beta <- drop(solve(crossprod(X) + bscale(A0inv, lam)) %*% crossprod(X, y))
  sweep <- function(pr, bstar = NULL) {
    z <- kvm_z(y, drop(X %*% beta), s)
    if (is.null(nu)) return(kvm_beta(z, X, 1, pr, bstar))
    w <- kvm_mix(z, X, beta, 1, nu); s <<- w$r
    kvm_beta(w$ys, w$Xs, 1, pr, bstar)
  }
  prior <- function(l) { B <- bscale(A0inv, l); list(B0inv = B, c = drop(B %*% b0)) }
  bm <- matrix(0, k, m); lm <- lsm <- matrix(0, 2, m)
  for (g in 1:(n0 + m)) {
    beta <- sweep(prior(lam))$beta
    lst <- numeric(2); for (j in 1:2) lst[j] <- lamstdraw(beta, j, 1, escale); lam <- lst / escale
    if (g > n0) { bm[, g - n0] <- beta; lm[, g - n0] <- lam; lsm[, g - n0] <- lst }
  }
  bstar <- rowMeans(bm); lstar <- rowMeans(lm); lsstar <- rowMeans(lsm)
  h <- 0
  for (j in 1:2) { i <- blkidx(j); zz <- Fl[[j]] %*% (bm[i, , drop = FALSE] - b0[i])
    h <- h + lgd(lsstar[j], (glam$nu[j] + kfr[j]) / 2, (glam$delta[j] + colSums(zz^2) / escale[j]) / 2) }
  al <- lavg(h)
  pr <- prior(lstar); ob <- numeric(m)
  for (i in 1:m) { b <- sweep(pr, bstar); beta <- b$beta; ob[i] <- b$ord }
  ab <- lavg(ob)
  cdf <- if (is.null(nu)) pnorm else function(q) pt(q, nu)
  r <- list(betam = bm, lamm = lm, lammean = lstar, B0inv = pr$B0inv,
            loglik = kvm_binlik(y, X, bstar, cdf), priorbeta = lmvnp(bstar, b0, pr$B0inv),
            priorlamst = sum(lgd(lsstar, glam$nu / 2, glam$delta / 2)),
            pdflamst = al$v, pdfbeta = ab$v, W = rbind(al$w, ab$w), after = runif(2))
  r$logmarg <- r$loglik + r$priorbeta + r$priorlamst - r$pdflamst - r$pdfbeta
  r
}
)";

// Block data of n units with the binary outcome yb = [X truth + N(0, 1) > 0].
kvblock::BlockData bindata(int n, int seed) {
  // Must come first, because the outcome statement below reads X, truth and n from R's globals.
  kvblock::BlockData d = kvblock::blockdata(n, seed);
  kvtmodels::define_reference();
  reval(kBinRef);
  // The outcome noise gets a seed of its own, 1031 for seed 31, so it does not replay a stream
  // started from the data seed.
  reval("set.seed(" + std::to_string(seed + 1000) +
        "); yb <- as.numeric(drop(X %*% truth) + rnorm(n) > 0)");
  // The module must see the same 0/1 outcome that the R twin receives by the name yb.
  d.y = rvec("yb");
  return d;
}

// nu <= 0 selects the probit link.
qorreg fitbin(const kvblock::BlockData& d, double nu, int n0, int m) {
  const arma::field<arma::mat> none;
  if (nu <= 0)
    return binprobnufixedlamk_(d.y, d.X, d.b0, d.b0p, d.A0inv, none, arma::mat(), none, d.Fp,
                               d.kf, d.lamstmean, d.lamstsd, d.escale, n0, m);
  return tbinprobnufixedlamk_(d.y, d.X, d.b0, d.b0p, d.A0inv, none, arma::mat(), none, d.Fp, d.kf,
                              d.lamstmean, d.lamstsd, d.escale, nu, n0, m);
}

// The parentheses matter: floating-point sums depend on their order, and EXPECT_DOUBLE_EQ allows
// only 4 units in the last place, so regrouping the terms here or in the sampler can fail the
// check. The three draw matrices stay empty because the error scale is fixed at 1 and nu is given,
// not sampled.
void expect_pieces(const qorreg& r) {
  EXPECT_DOUBLE_EQ(r.logmarg,
                   ((r.loglik + r.priorbeta) + r.priorlamst) - (r.pdflamst + r.pdfbeta));
  EXPECT_TRUE(r.s2m.is_empty() && r.tau2m.is_empty() && r.nuvalm.is_empty());
}

}  // namespace

TEST(BinarySmoothBlocks, DrawsAndPiecesFollowRsGeneratorDrawForDraw) {
  const kvblock::BlockData d = bindata(40, 31);
  for (double nu : {0.0, 4.0}) {
    const std::string what = nu > 0 ? "t link" : "probit";
    SCOPED_TRACE(what);
    // The R twin runs 3 + 20 sweeps and then 20 more at the fixed lambda means for the ordinate of
    // beta, so agreement covers the second pass too.
    reval(std::string("set.seed(41); ref <- kvm_binsmooth(yb, X, ") +
          (nu > 0 ? "4" : "NULL") + ", 3, 20)");
    reval("set.seed(41)");
    qorreg r;
    kvmt::captured([&] { r = fitbin(d, nu, 3, 20); });
    // Has to be the first use of R's generator after the fit. Zero tolerance works because one
    // variate more or fewer in the module would shift both uniforms.
    kvmt::expect_close(rvec("runif(2)"), rvec("ref$after"), 0.0, "R's stream after the call");
    kvmt::expect_close(r.betam, rmat("ref$betam"), 1e-8, "betam");
    kvmt::expect_close(r.lamm, rmat("ref$lamm"), 1e-8, "lamm");
    kvmt::expect_close(r.lammean, rvec("ref$lammean"), 1e-8, "lammean");
    kvmt::expect_close(r.B0inv, rmat("ref$B0inv"), 1e-8, "B0inv");
    kvmt::expect_close(r.nu0lam, rvec("glam$nu"), 1e-14, "nu0lam");
    kvmt::expect_close(r.delta0lam, rvec("glam$delta"), 1e-14, "delta0lam");
    kvtmodels::expect_close(r.loglik, rnum("ref$loglik"), 1e-8, "loglik");
    kvtmodels::expect_close(r.priorbeta, rnum("ref$priorbeta"), 1e-8, "priorbeta");
    kvtmodels::expect_close(r.priorlamst, rnum("ref$priorlamst"), 1e-8, "priorlamst");
    kvtmodels::expect_close(r.pdflamst, rnum("ref$pdflamst"), 1e-8, "pdflamst");
    kvtmodels::expect_close(r.pdfbeta, rnum("ref$pdfbeta"), 1e-8, "pdfbeta");
    kvtmodels::expect_close(r.logmarg, rnum("ref$logmarg"), 1e-8, "logmarg");
    // W holds R's weights rows, lamst above beta. The module's own margnse_ is applied to them, so
    // this line tests the weights and not the formula of the standard error.
    kvtmodels::expect_close(r.nse, margnse_(rmat("ref$W"), 20), 1e-8, "nse");
    expect_pieces(r);

    // The same seed gives the same call.
    reval("set.seed(41)");
    qorreg again;
    kvmt::captured([&] { again = fitbin(d, nu, 3, 20); });
    // Exact equality, with no tolerance, also shows that nothing carried over from the first call
    // affects the second.
    EXPECT_EQ(again.logmarg, r.logmarg);
    EXPECT_TRUE(arma::approx_equal(again.betam, r.betam, "absdiff", 0.0));
  }
}

TEST(BinarySmoothBlocks, EstimatesNearTheTruth) {
  const kvblock::BlockData d = bindata(1500, 32);
  // The outcomes have normal errors, so the t link needs a large nu to estimate coefficients on
  // the same scale as truth; at 60 the two links nearly coincide.
  for (double nu : {0.0, 60.0}) {
    SCOPED_TRACE(nu > 0 ? "t link" : "probit");
    reval("set.seed(42)");
    qorreg r;
    kvmt::captured([&] { r = fitbin(d, nu, 50, 250); });
    ASSERT_EQ(r.betam.n_cols, 250u);
    const arma::vec bstar = arma::mean(r.betam, 1);
    for (arma::uword i = 0; i < bstar.n_elem; ++i) EXPECT_NEAR(bstar(i), d.truth(i), 0.3) << i;
    kvmt::expect_close(r.lammean, arma::mean(r.lamm, 1), 1e-12, "lammean");
    EXPECT_TRUE(std::isfinite(r.logmarg));
    EXPECT_GT(r.nse, 0.0);
    expect_pieces(r);
  }
}

TEST(BinarySmoothBlocks, ProgressEvery500IterationsWithLambdaOnly) {
  const kvblock::BlockData d = bindata(20, 33);
  for (double nu : {0.0, 5.0}) {
    SCOPED_TRACE(nu > 0 ? "t link" : "probit");
    reval("set.seed(43)");
    qorreg r;
    // Iteration 500 lies in the burn-in.
    const std::string out = kvmt::captured([&] { r = fitbin(d, nu, 490, 20); });
    // The run has 490 + 20 = 510 iterations and so one multiple of 500: iteration 500, the tenth
    // after n0.
    EXPECT_EQ(kvmt::countof(out, "this is g"), 1);
    EXPECT_EQ(out.find("this is g500\nthis is lam1\n"), 0u);
    EXPECT_EQ(kvmt::countof(out, "lamst1"), 0);
    EXPECT_EQ(kvmt::countof(out, "s2"), 0);
    // The first line of stars closes the progress block, so this text also fixes that the means
    // follow it directly. Multiplying by escale undoes lam = lamst / escale.
    const size_t q = out.find("****************\nPOSTERIOR MEAN\nlambast\n" +
                              kvmt::shown(arma::rowvec((r.lammean % d.escale).t())));
    EXPECT_NE(q, std::string::npos);
    EXPECT_NE(out.find("\nlambda\n" + kvmt::shown(arma::rowvec(r.lammean.t())) +
                       "\n****************\n"),
              std::string::npos);
    // countof moves on by one character after a match, so a longer run of stars would count more
    // than once; the 2 fixes the length of both lines as well as their number.
    EXPECT_EQ(kvmt::countof(out, "****************"), 2);

    reval("set.seed(43)");
    // Only 30 iterations, so no progress block is due and the output must start with the posterior
    // means.
    const std::string quiet = kvmt::captured([&] { r = fitbin(d, nu, 10, 20); });
    EXPECT_EQ(kvmt::countof(quiet, "this is g"), 0);
    EXPECT_EQ(quiet.find("POSTERIOR MEAN\nlambast\n"), 0u);
  }
}

TEST(BinarySmoothBlocks, WithoutBlocksThePriorPrecisionIsFixed) {
  kvblock::BlockData d = bindata(60, 34);
  kvblock::dropblocks(d);
  reval("set.seed(44)");
  qorreg r;
  kvmt::captured([&] { r = fitbin(d, 0.0, 5, 20); });
  EXPECT_EQ(r.lamm.n_rows, 0u);
  EXPECT_EQ(r.pdflamst, 0.0);
  EXPECT_EQ(r.priorlamst, 0.0);
  // With no lambda to scale it, the prior precision must come back unchanged, hence the zero
  // tolerance.
  kvmt::expect_close(r.B0inv, d.A0inv, 0.0, "B0inv");
  // Both densities are evaluated at the mean of the kept draws. setr stores a one-column matrix,
  // which drop() turns into a plain vector for the R functions.
  kvmt::setr("bs", arma::vec(arma::mean(r.betam, 1)));
  kvtmodels::expect_close(r.priorbeta, rnum("lmvnp(drop(bs), b0, A0inv)"), 1e-9, "priorbeta");
  kvtmodels::expect_close(r.loglik, rnum("kvm_binlik(yb, X, drop(bs), pnorm)"), 1e-9, "loglik");
  expect_pieces(r);
}

TEST(BinarySmoothBlocks, TLinkWithFixedNuLeavesTheExactPosteriorInvariant) {
  // With nu fixed, latent data at the previous iteration's weights, then the
  // weights, then beta is a Gibbs cycle on (z, weights, beta): the chain must
  // reproduce the exact posterior. Intercept only, no blocks, three successes
  // in four trials, nu = 4, prior beta ~ N(0, 4); exact moments by quadrature.
  reval(R"(
    ex_f <- function(b) pt(b, 4)^3 * pt(-b, 4) * dnorm(b, 0, 2)
    ex_z <- integrate(ex_f, -Inf, Inf, rel.tol = 1e-10)$value
    ex_mean <- integrate(function(b) b * ex_f(b), -Inf, Inf, rel.tol = 1e-10)$value / ex_z
  )");
  kvblock::BlockData d;
  kvblock::dropblocks(d);
  d.y = {1, 1, 1, 0};
  d.X = arma::ones(4, 1);
  d.b0 = {0.0};
  // A precision, not a variance: 0.25 = 1 / 4 matches the standard deviation 2 in ex_f.
  d.A0inv = arma::mat(1, 1, arma::fill::value(0.25));
  const int m = 5000;
  reval("set.seed(61)");
  qorreg r;
  kvmt::captured([&] { r = fitbin(d, 4.0, 100, m); });
  const arma::rowvec b = r.betam.row(0);
  // Batch means, here 25 batches of 200 draws, allow for the correlation between successive draws.
  // The bound on se keeps the 4 se band below 0.2, so a badly mixing chain cannot pass by being
  // imprecise.
  const double se = kvmt::batchse(b);
  EXPECT_LT(se, 0.05);
  EXPECT_NEAR(arma::mean(b), rnum("ex_mean"), 4.0 * se);
  // ex_f multiplies the likelihood of this particular outcome order, without a binomial
  // coefficient, by a normalised prior, so its integral is the marginal likelihood itself.
  EXPECT_NEAR(r.logmarg, rnum("log(ex_z)"), 4.0 * r.nse);
}

TEST(BinarySmoothBlocks, FailuresNameTheirCause) {
  const kvblock::BlockData d = bindata(30, 35);
  struct Case {
    const char* name;
    std::function<void(kvblock::BlockData&, int&)> change;
    const char* message;
  };
  // 19 is the largest m that is still too small. Blocks of 3 and 6 coefficients would need 9
  // columns, more than the design has.
  const Case cases[] = {
      {"negative draws", [](kvblock::BlockData&, int& m) { m = -1; }, kvmt::kShortChain},
      {"too few for the lags", [](kvblock::BlockData&, int& m) { m = 19; }, kvmt::kShortChain},
      {"A0inv of the wrong size", [](kvblock::BlockData& b, int&) { b.A0inv = arma::eye(7, 7); },
       "addition"},
      {"blocks past k", [](kvblock::BlockData& b, int&) { b.kf = {3, 6}; },
       "Mat::submat(): indices out of bounds or incorrectly used"},
  };
  for (double nu : {0.0, 5.0})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // A fresh copy for each case, so that one alteration does not leak into the next; with m =
      // 20 the chain length is otherwise just acceptable.
      kvblock::BlockData b = d;
      int m = 20;
      c.change(b, m);
      kvmt::captured([&] { EXPECT_THROW_MSG(fitbin(b, nu, 2, m), c.message); });
    }
}
