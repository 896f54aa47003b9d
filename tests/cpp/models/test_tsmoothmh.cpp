/*
 * Checks the block regression with Student-t errors whose log scale psi is updated by a
 * Metropolis-Hastings step. Its strictest test replays the whole sampler in R from the same seed
 * and compares draws, marginal likelihood pieces and the next random number. Others compare the
 * marginal likelihood with numerical integration, start the chain far from the data's scale, and
 * remove the likelihood's curvature so that the posterior of psi is known exactly. Both fitmh
 * overloads lead to the same sampler, one from block data and one from a built spline basis. Since
 * R's generator is shared, a test's seed must directly precede the fit it governs.
 */
#include "rtest.h"
#include "models/tsmoothmh.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "blockdata.h"
#include "modeltest.h"
#include "tblockml.h"
#include "tmodels_ref.h"
#include "toolkit/nse.h"

using kvblock::BlockData;
using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// Takes the prior mean twice, whole as b0 and cut into blocks as b0p. The two must describe the
// same values, so a test that changes one for a valid fit has to change the other.
qorreg fitmh(const BlockData& d, double nu, int n0, int m) {
  return tregnufixedlamkMH_(d.y, d.X, d.b0, d.b0p, d.A0inv, arma::field<arma::mat>(), arma::mat(),
                            arma::field<arma::mat>(), d.Fp, d.kf, d.s2mean, d.s2sd, d.lamstmean,
                            d.lamstsd, d.escale, nu, n0, m);
}

// The model on the design and priors the basis builder made for d.
qorreg fitmh(const kvtblockml::SplineData& d, double nu, int n0, int m) {
  // Reads the design and prior pieces from d.basis but the outcome and the scale priors from d, so
  // those priors can be changed after the basis was built.
  const qorreg& b = d.basis;
  return tregnufixedlamkMH_(d.y, b.Bx, b.beta0, b.b0p, b.A0inv, arma::field<arma::mat>(),
                            arma::mat(), arma::field<arma::mat>(), b.Fp, b.kf, d.s2mean, d.s2sd,
                            d.lamstmean, d.lamstsd, d.escale, nu, n0, m);
}

// The share of kept draws that differ from the one before: the acceptance
// rate of the log-scale step.
double moved(const arma::mat& psim) {
  // A rejected proposal repeats the old value bit for bit, so exact comparison counts acceptances.
  // The first draw has no predecessor, hence the divisor n - 1: the draws 1, 1, 2, 2, 3 change in
  // 2 of 4 places and give 0.5. At least two draws are needed, or the divisor is zero.
  const arma::rowvec p = psim.row(0);
  return static_cast<double>(arma::accu(p.tail(p.n_elem - 1) != p.head(p.n_elem - 1))) /
         static_cast<double>(p.n_elem - 1);
}

// The sampler rebuilt in R on the block data (R's X, y, ...), in the module's
// order of random numbers: the normal prior of psi from 10,000 gamma
// variates; per iteration the proposal (normal, chi-square), a uniform, the
// weights, beta and one gamma per block. The proposal sits at the root of the
// likelihood's gradient in psi, found by uniroot, with squared scale -1/H.
void define_reference() {
  // Comes first because the sampler below is written on top of shared R helpers such as kvm_mix
  // and kvm_beta. They are looked up when kvm_tmh runs, together with the globals X, y and the
  // block priors, so the reference follows whichever data set R holds at that moment.
  kvtmodels::define_reference();
  // Three runs follow one another, each continuing from the last state. The main run gives the
  // point of evaluation: the means of beta, psi and lambda. The second fixes lambda and averages
  // acceptance probability times proposal density at psistar (num). The third also fixes psi and
  // averages the probability of moving away from psistar (den), along with the ordinate of beta.
  // The posterior ordinate of psi is log(mean(num) / mean(den)). The uniform in mh is drawn even
  // when acceptance is certain, and the third run draws none; changing either shifts the later
  // variates.
  reval(R"(
kvm_tmh <- function(seed, n0, m, nu, s2mean, s2sd) {
  set.seed(seed); k <- ncol(X); lam <- lamstmean / escale
  al <- s2mean^2 / s2sd^2 + 2; lg <- log(s2mean * (al - 1) / rgamma(10000, al))
  mpsi <- mean(lg); vpsi <- var(lg)
  prec <- function(l) { P <- bscale(A0inv, l); list(b0 = b0, B0inv = P, c = drop(P %*% b0)) }
  ll <- function(p, e) sum(dt(e / exp(p / 2), nu, log = TRUE)) - length(e) * p / 2
  lp <- function(p, e) ll(p, e) + dnorm(p, mpsi, sqrt(vpsi), log = TRUE)
  lq <- function(x, q) dt((x - q[1]) / sqrt(q[2]), 10, log = TRUE) - log(q[2]) / 2
  prop <- function(e) {
    gr <- function(p) sum((nu + 1) / 2 * e^2 / (e^2 + nu * exp(p)) - 0.5)
    md <- uniroot(gr, c(-30, 30), tol = 1e-14)$root; h <- nu * exp(md)
    c(md, 1 / sum((nu + 1) / 2 * e^2 * h / (h + e^2)^2))
  }
  tdraw <- function(q) { z <- rnorm(1); sqrt(q[2]) * z / sqrt(rchisq(1, 10) / 10) + q[1] }
  mh <- function(beta, psi, psistar = NA) {
    e <- drop(y - X %*% beta); q <- prop(e); new <- tdraw(q); u <- runif(1)
    kept <- if (lp(new, e) - lp(psi, e) + lq(psi, q) - lq(new, q) >= log(u)) new else psi
    num <- if (is.na(psistar)) 0 else
      min(1, exp(lq(kept, q) + lp(psistar, e) - lp(kept, e) - lq(psistar, q))) * exp(lq(psistar, q))
    list(psi = kept, num = num)
  }
  betadraw <- function(beta, s2, pr, bstar = NULL) {
    w <- kvm_mix(y, X, beta, s2, nu); kvm_beta(w$ys, w$Xs, s2, pr, bstar)
  }
  beta <- qr.solve(X, y); psi <- 0
  N <- n0 + m; B <- matrix(0, k, N); P <- numeric(N); L <- LS <- matrix(0, 2, N)
  for (g in 1:N) {
    psi <- mh(beta, psi)$psi
    beta <- betadraw(beta, exp(psi), prec(lam))$beta
    ls <- numeric(2); for (j in 1:2) ls[j] <- lamstdraw(beta, j, 1, escale)
    lam <- ls / escale; B[, g] <- beta; P[g] <- psi; L[, g] <- lam; LS[, g] <- ls
  }
  keep <- n0 + seq_len(m); B <- B[, keep]; P <- P[keep]
  bstar <- rowMeans(B); psistar <- mean(P); lm <- rowMeans(L[, keep]); lss <- rowMeans(LS[, keep])
  h <- 0
  for (j in 1:2) { i <- blkidx(j); z <- Fl[[j]] %*% (B[i, , drop = FALSE] - b0[i])
    h <- h + lgd(lss[j], (glam$nu[j] + kfr[j]) / 2, (glam$delta[j] + colSums(z^2) / escale[j]) / 2) }
  al <- lavg(h); pr <- prec(lm); num <- den <- ob <- numeric(m)
  for (i in 1:m) {
    r <- mh(beta, psi, psistar); psi <- r$psi; num[i] <- r$num
    beta <- betadraw(beta, exp(psi), pr)$beta
  }
  for (i in 1:m) {
    e <- drop(y - X %*% beta); q <- prop(e); new <- tdraw(q)
    den[i] <- min(1, exp(lp(new, e) + lq(psistar, q) - lp(psistar, e) - lq(new, q)))
    b <- betadraw(beta, exp(psistar), pr, bstar); beta <- b$beta; ob[i] <- b$ord
  }
  ab <- lavg(ob)
  r <- list(betam = B, psim = P, lamm = L[, keep], lammean = lm, B0inv = pr$B0inv,
            loglik = kvm_likt(y, X, bstar, exp(psistar), nu), priorbeta = lmvnp(bstar, b0, pr$B0inv),
            priorpsi = dnorm(psistar, mpsi, sqrt(vpsi), log = TRUE),
            priorlamst = sum(lgd(lss, glam$nu[1:2] / 2, glam$delta[1:2] / 2)),
            pdflamst = al$v, pdfpsi = log(mean(num) / mean(den)), pdfbeta = ab$v,
            W = rbind(al$w, ab$w, num, den), after = runif(1))
  r$logmarg <- r$loglik + r$priorbeta + r$priorlamst + r$priorpsi - r$pdflamst - r$pdfpsi - r$pdfbeta
  r
}
)");
}

}  // namespace

TEST(TSmoothMHRegression, FollowsRsGeneratorDrawForDrawWithEveryPiece) {
  const BlockData d = kvblock::blockdata(40, 12);
  define_reference();
  // A run without burn-in is included because the kept draws then begin with the very first
  // iteration, where an offset in the storing of draws would show.
  for (int n0 : {3, 0}) {
    const std::string what = "n0 " + std::to_string(n0);
    reval("set.seed(15)");
    qorreg r;
    kvmt::captured([&] { r = fitmh(d, 6.0, n0, 20); });
    // Must be read before the reference is called, because kvm_tmh resets the seed of the same
    // generator.
    const double next = rnum("runif(1)");
    // The seed, n0, m and nu repeat those of the fit above and have to change with them. The last
    // two numbers are the prior mean and sd of s2: the shape is 0.5^2 / 1^2 + 2 = 2.25, so s2 is
    // 0.625 over a gamma variate and has mean 0.625 / 1.25 = 0.5.
    reval("ref <- kvm_tmh(15, " + std::to_string(n0) + ", 20, 6, 0.5, 1)");
    EXPECT_EQ(next, rnum("ref$after")) << what << ": random numbers consumed";
    kvmt::expect_close(r.betam, rmat("ref$betam"), 1e-8, what + " beta draws");
    // R holds the psi draws as a plain vector; t() turns it into the one-row matrix that psim is.
    kvmt::expect_close(r.psim, rmat("t(ref$psim)"), 1e-8, what + " psi draws");
    kvmt::expect_close(r.tau2m, arma::exp(r.psim), 1e-15, what + " s2 draws");
    // The variance of a t error is its squared scale times nu / (nu - 2), here 6 / 4 = 1.5.
    kvmt::expect_close(r.s2m, r.tau2m * 1.5, 1e-15, what + " error variances");
    kvmt::expect_close(r.lamm, rmat("ref$lamm"), 1e-8, what + " lambda draws");
    kvmt::expect_close(r.lammean, rvec("ref$lammean"), 1e-8, what + " lammean");
    kvmt::expect_close(r.B0inv, rmat("ref$B0inv"), 1e-8, what + " B0inv");
    const arma::vec got{r.loglik, r.priorbeta, r.priorpsi, r.priorlamst,
                        r.pdflamst, r.pdfpsi,  r.pdfbeta,  r.logmarg};
    kvmt::expect_close(got, rvec("with(ref, c(loglik, priorbeta, priorpsi, priorlamst, pdflamst,"
                                 " pdfpsi, pdfbeta, logmarg))"),
                       1e-7, what + " pieces");
    // The rows of W are the lambda ordinates, the beta ordinates, num and den. The sign of den is
    // -1 because its log mean is subtracted in pdfpsi while the others are added.
    EXPECT_NEAR(r.nse, margmhnse_(rmat("ref$W"), arma::ivec{1, 1, 1, -1}, 20), 1e-7) << what;
    // Checks that the reported pieces themselves add up, independently of R. Here the prior and
    // posterior ordinates of the scale are those of psi, not of s2, so no Jacobian enters.
    EXPECT_NEAR(r.logmarg,
                (((r.loglik + r.priorbeta) + r.priorlamst) + r.priorpsi) -
                    ((r.pdflamst + r.pdfpsi) + r.pdfbeta),
                1e-12 * std::fabs(r.logmarg))
        << what;
    EXPECT_EQ(r.nu0, rnum("nu0")) << what;
    EXPECT_NEAR(r.delta0, rnum("delta0"), 1e-14) << what;
  }
}

TEST(TSmoothMHRegression, LogMarginalLikelihoodAgreesWithNumericalIntegration) {
  const kvtblockml::SplineData d = kvtblockml::splinedata(15, 7, 0.3);
  kvtblockml::define_reference();
  // This seed is set again further down to rebuild the prior of psi, which works because the fit
  // spends its first variates on that prior. A random number drawn between this line and the fit
  // would give the integration a different prior.
  reval("set.seed(73)");
  qorreg r;
  kvmt::captured([&] { r = fitmh(d, 5.0, 500, 4000); });
  // The normal prior of psi the model formed from the first 10,000 gamma
  // variates after the seed.
  reval("set.seed(73); a <- 0.2^2 / 0.3^2 + 2; lg <- log(0.2 * (a - 1) / rgamma(10000, a));"
        "ml <- kvm_tblockml(5, function(p) dnorm(p, mean(lg), sd(lg), log = TRUE))");
  const double want = rnum("ml$v"), se = rnum("ml$se");
  // Judged first, because the last comparison allows for the sampler's error alone and would be
  // unfair if the integration were just as noisy.
  EXPECT_LT(se, r.nse / 3.0) << "the integration is precise enough to judge the estimate";
  EXPECT_GT(r.nse, 0.0);
  EXPECT_NEAR(r.logmarg, want, 3.0 * r.nse);
}

// Data of scale s2 = 1000 while the chain starts at psi = 0 (s2 = 1): the
// proposal still finds the likelihood's mode from there, the chain moves at
// once and keeps a high acceptance rate, and s2 is recovered.
TEST(TSmoothMHRegression, RecoversAScaleFarFromTheStart) {
  kvtblockml::SplineData d = kvtblockml::splinedata(300, 13, std::sqrt(1000.0));
  // Moves the prior of s2 to the scale of the data, so that it does not hold the chain back. Its
  // shape becomes 1 + 2 = 3, which centres psi near log(1600) - 0.92 = 6.5 with an sd of about
  // 0.63, so the start at 0 lies some ten sds away.
  d.s2mean = 800.0;
  d.s2sd = 800.0;
  reval("set.seed(131)");
  qorreg r;
  // Without burn-in the first stored draw is the outcome of the first iteration, which the next
  // two expectations rely on.
  kvmt::captured([&] { r = fitmh(d, 5.0, 0, 1500); });
  // The chain starts at exactly 0 and a rejection would keep that value.
  EXPECT_NE(r.psim(0, 0), 0.0) << "the first proposal is accepted";
  // log(300) is about 5.7 and the target log(1000) about 6.9, so one step must cover most of the
  // distance. A proposal centred on the current value with a modest spread would fail here.
  EXPECT_GT(r.psim(0, 0), std::log(300.0));
  EXPECT_GT(moved(r.psim), 0.6);
  EXPECT_NEAR(arma::mean(r.tau2m.row(0)), 1000.0, 3.0 * arma::stddev(r.tau2m.row(0)));
  EXPECT_TRUE(std::isfinite(r.logmarg) && std::isfinite(r.pdfpsi));
  EXPECT_GT(r.nse, 0.0);
}

// Residuals that are all zero leave the likelihood without a mode in psi
// (ell = const - n psi / 2, curvature 0). The proposal then sits at the mode
// of the whole target, mpsi - n vpsi / 2, with its variance vpsi, and the
// chain samples the exact conditional posterior psi ~ N(mpsi - n vpsi / 2,
// vpsi).
TEST(TSmoothMHRegression, FallsBackOnTheWholeTargetWhereTheLikelihoodHasNoCurvature) {
  BlockData d = kvblock::blockdata(20, 21);
  d.y.zeros();
  // With y and X both zero the residuals are zero whatever beta is drawn, so the draws of beta
  // cannot disturb psi.
  d.X.zeros();
  reval("set.seed(211)");
  qorreg r;
  kvmt::captured([&] { r = fitmh(d, 5.0, 50, 2000); });
  reval("set.seed(211); a <- 0.5^2 / 1 + 2; lg <- log(0.5 * (a - 1) / rgamma(10000, a))");
  // Multiplying the normal prior by exp(-n psi / 2) shifts its mean by -n vpsi / 2 and leaves its
  // variance alone. With 20 units the shift is ten times vpsi.
  const double vpsi = rnum("var(lg)"), mean = rnum("mean(lg)") - 20 * vpsi / 2;
  EXPECT_TRUE(r.tau2m.is_finite() && r.tau2m.min() > 0.0);
  EXPECT_GT(moved(r.psim), 0.5);
  // The mean is judged by a batch standard error, which allows for the repeated values that
  // rejections leave in the chain; the variance gets a plain margin of 15 percent.
  EXPECT_NEAR(arma::mean(r.psim.row(0)), mean, 4.0 * kvmt::batchse(r.psim.row(0)));
  EXPECT_NEAR(arma::var(r.psim.row(0)), vpsi, 0.15 * vpsi);
}

// The chain needs no residual degrees of freedom: with as many units as
// coefficients the least-squares start is exact and the draws are proper.
TEST(TSmoothMHRegression, RunsWithAsManyUnitsAsCoefficients) {
  const BlockData d = kvblock::blockdata(8, 23);
  // Guards the premise: if the generated design stopped being square, the test would pass without
  // covering the case it is meant for.
  ASSERT_EQ(d.X.n_rows, d.X.n_cols);
  reval("set.seed(231)");
  qorreg r;
  // The residuals at the start are zero up to rounding, and dividing their sum of squares by n - k
  // would be 0 / 0. The chain begins at psi = 0 instead and needs no such estimate.
  kvmt::captured([&] { r = fitmh(d, 5.0, 50, 200); });
  EXPECT_TRUE(r.betam.is_finite());
  EXPECT_TRUE(r.tau2m.is_finite() && r.tau2m.min() > 0.0);
  EXPECT_TRUE(std::isfinite(r.logmarg));
}

TEST(TSmoothMHRegression, ProgressBlockEvery15000IterationsAndThePosteriorMeans) {
  const BlockData d = kvblock::blockdata(20, 17);
  reval("set.seed(171)");
  qorreg r;
  // The burn-in ends ten iterations short of 15000, so the progress block falls due among the 20
  // kept draws and the output holds both it and the closing means.
  const std::string out = kvmt::captured([&] { r = fitmh(d, 5.0, 14990, 20); });
  kvmt::expect_tblock_output(out, r, d.escale);
}

TEST(TSmoothMHRegression, RefusesArgumentsThatCannotRunBeforeTheFirstDraw) {
  const BlockData d = kvblock::blockdata(20, 19);
  // The changes are made to one argument at a time, so the expected message points to the check
  // that fired. The design has 8 columns, which is why block sizes 3 and 6, together 9, do not
  // fit, and why a prior mean of 7 elements or a 7 x 7 precision base is refused.
  kvmt::expect_refusals<BlockData>(d, {
      {"negative burn-in", [](BlockData&, int& n0, int&) { n0 = -1; },
       "n0, the number of burn-in iterations, must not be negative"},
      {"negative draws", [](BlockData&, int&, int& m) { m = -3; }, "m, the number of"},
      {"no kept draw", [](BlockData&, int&, int& m) { m = 0; },
       "m, the number of retained draws, must be at least 20 (the numerical standard error uses 20 lags)"},
      {"too few for the lags", [](BlockData&, int&, int& m) { m = 19; },
       "m, the number of retained draws, must be at least 20 (the numerical standard error uses 20 lags)"},
      {"no outcome", [](BlockData& b, int&, int&) { b.y.reset(); }, "y must not be empty"},
      {"design of another length", [](BlockData& b, int&, int&) { b.X = b.X.head_rows(19); },
       "X must have one row per element of y"},
      {"prior mean of another length", [](BlockData& b, int&, int&) { b.b0 = arma::zeros(7); },
       "b0 must have one element per column of X"},
      {"precision base not k x k", [](BlockData& b, int&, int&) { b.A0inv = arma::eye(7, 7); },
       "A0inv must have one row and one column per column of X"},
      {"no block", [](BlockData& b, int&, int&) { kvblock::dropblocks(b); },
       "kf must hold at least one block size"},
      {"blocks past the coefficients", [](BlockData& b, int&, int&) { b.kf = {3, 6}; },
       "kf must hold positive block sizes that together fit in the columns of X"},
      {"an empty block", [](BlockData& b, int&, int&) { b.kf = {3, 0}; },
       "kf must hold positive block sizes"},
      {"a block mean missing", [](BlockData& b, int&, int&) { b.b0p = arma::field<arma::vec>(1); b.b0p(0) = arma::zeros(3); },
       "b0p must have one cell per block, cell j of kf(j) elements"},
      {"a block mean of another size", [](BlockData& b, int&, int&) { b.b0p(1) = arma::zeros(3); },
       "b0p must have one cell per block"},
      {"a factor of another size", [](BlockData& b, int&, int&) { b.Fp(0) = arma::eye(4, 4); },
       "Fp must have one cell per block, cell j with kf(j) columns"},
      {"prior means of the blocks", [](BlockData& b, int&, int&) { b.lamstmean = {1.0}; },
       "lamstmean must have one element per block"},
      {"prior sds of the blocks", [](BlockData& b, int&, int&) { b.lamstsd = {1.0, 1.0, 1.0}; },
       "lamstsd must have one element per block"},
      {"block scales", [](BlockData& b, int&, int&) { b.escale = {2.0}; },
       "escale must have one element per block"},
  }, [](const BlockData& b, int n0, int m) { fitmh(b, 5.0, n0, m); });
}
