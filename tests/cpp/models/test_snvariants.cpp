/*
 * Runs two skew-normal regression samplers through a seed-matched comparison with R. gaussregsn0_
 * draws the coefficients and om together under a prior that does not involve the error variance;
 * gaussregsn_ ties om's prior variance to s2t and draws beta and om in separate steps, which calls
 * for a third posterior ordinate. expect_reference needs define_references to have run, and leaves
 * y, X, b0, B0 and ref in the R session for its caller. Later tests change prior inputs to show
 * which step reads them.
 */
#include "rtest.h"

#include "models/snvariants.h"
#include "modeltest.h"
#include "toolkit/nse.h"

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// The two samplers written out in R, drawing in the module's order.
void define_references() {
  kvmt::define_r_sn_helpers();
  // In sn0ref theta is drawn first, given the current s2t, so s2t then uses residuals e with om *
  // z removed. In snvref betastep integrates om out: the errors have covariance v (I + B0kk z z'),
  // and u and w give its inverse without an n x n matrix. With n = 1 and X = z = B0kk = 1 the term
  // is 1 - 1 / 2 = 0.5, the inverse of 1 + 1. Two reduced runs follow at s2t = ss: one averages
  // beta's density at bs, the next holds beta at bs and averages om's density at oms.
  reval(
      "sn0ref <- function(y, X, b0, B0, s2mean, s2sd, n0, m) {\n"
      "  n <- length(y); k <- ncol(X); p <- igprior(s2mean, s2sd); P0 <- solve(B0)\n"
      "  st <- snstartr(y, X); th <- st$theta; s2t <- st$s2; w2 <- s2t + th[k + 1]^2\n"
      "  thetam <- matrix(0, k + 1, m); s2tm <- a1m <- d1m <- numeric(m)\n"
      "  for (g in seq_len(n0 + m) - 1) {\n"
      "    z <- snlat(y, X, th[1:k], th[k + 1], w2); th <- sncoefr(y, X, z, s2t, P0, b0)$theta\n"
      "    e <- y - cbind(X, z) %*% th; a1 <- p[['nu0']] + n; d1 <- p[['delta0']] + sum(e^2)\n"
      "    s2t <- (d1 / 2) / rgamma(1, a1 / 2); w2 <- s2t + th[k + 1]^2\n"
      "    if (g >= n0) { j <- g - n0 + 1; thetam[, j] <- th; s2tm[j] <- s2t\n"
      "      a1m[j] <- a1; d1m[j] <- d1 } }\n"
      "  ts <- rowMeans(thetam); ss <- mean(s2tm); o1 <- lavg(ligd(ss, a1m / 2, d1m / 2))\n"
      "  ord <- numeric(m)\n"
      "  for (i in 1:m) { om <- th[k + 1]; z <- snlat(y, X, th[1:k], om, ss + om^2)\n"
      "    q <- sncoefr(y, X, z, ss, P0, b0, ts); th <- q$theta; ord[i] <- q$ord }\n"
      "  o2 <- lavg(ord)\n"
      "  r <- list(betam = thetam, s2tm = s2tm, W = rbind(o1$w, o2$w), pdfs2t = o1$v,\n"
      "    pdfbeta = o2$v, loglik = snloglik(y, X, ts, ss), priorbeta = lmvnp(ts, b0, P0),\n"
      "    priors2t = ligd(ss, p[['nu0']] / 2, p[['delta0']] / 2))\n"
      "  r$logmarg <- r$priorbeta + r$priors2t + r$loglik - r$pdfs2t - r$pdfbeta; r }\n"
      "snvref <- function(y, X, b0, B0, s2mean, s2sd, n0, m) {\n"
      "  n <- length(y); k <- ncol(X); p <- igprior(s2mean, s2sd)\n"
      "  b0b <- b0[1:k]; Pb <- solve(B0[1:k, 1:k, drop = FALSE]); cb <- Pb %*% b0b\n"
      "  b0k <- b0[k + 1]; B0kk <- B0[k + 1, k + 1]; XtX <- crossprod(X)\n"
      "  betastep <- function(z, v, bstar = NULL) { u <- crossprod(X, z); w <- B0kk * sum(z^2) + 1\n"
      "    P <- Pb + (XtX - B0kk * u %*% t(u) / w) / v; V <- solve(P); r <- y - b0k * z\n"
      "    b <- V %*% (cb + (crossprod(X, r) - B0kk * u * sum(z * r) / w) / v)\n"
      "    list(beta = drop(b + t(chol(V)) %*% rnorm(k)), ord = if (is.null(bstar)) 0 else lmvnp(bstar, b, P)) }\n"
      "  omstep <- function(e, z, v, bstar = NULL) { V <- 1 / (sum(z^2) / v + 1 / (B0kk * v))\n"
      "    b <- (b0k / (B0kk * v) + sum(z * e) / v) * V\n"
      "    list(om = b + sqrt(V) * rnorm(1), ord = if (is.null(bstar)) 0 else dnorm(bstar, b, sqrt(V), log = TRUE)) }\n"
      "  st <- snstartr(y, X); beta <- st$theta[1:k]; om <- st$theta[k + 1]; w2 <- st$s2 + om^2\n"
      "  betam <- matrix(0, k, m); omm <- s2tm <- a1m <- d1m <- numeric(m)\n"
      "  for (g in seq_len(n0 + m) - 1) {\n"
      "    z <- snlat(y, X, beta, om, w2); r <- drop(y - X %*% beta - b0k * z); a1 <- n + p[['nu0']]\n"
      "    d1 <- sum(r^2) + p[['delta0']] - B0kk * sum(r * z)^2 / (B0kk * sum(z^2) + 1)\n"
      "    s2t <- (d1 / 2) / rgamma(1, a1 / 2); beta <- betastep(z, s2t)$beta\n"
      "    om <- omstep(drop(y - X %*% beta), z, s2t)$om; w2 <- s2t + om^2\n"
      "    if (g >= n0) { j <- g - n0 + 1; betam[, j] <- beta; omm[j] <- om; s2tm[j] <- s2t\n"
      "      a1m[j] <- a1; d1m[j] <- d1 } }\n"
      "  bs <- rowMeans(betam); oms <- mean(omm); ss <- mean(s2tm); o1 <- lavg(ligd(ss, a1m / 2, d1m / 2))\n"
      "  ord1 <- ord2 <- numeric(m)\n"
      "  for (i in 1:m) { z <- snlat(y, X, beta, om, ss + om^2); q <- betastep(z, ss, bs)\n"
      "    beta <- q$beta; ord1[i] <- q$ord; om <- omstep(drop(y - X %*% beta), z, ss)$om }\n"
      "  es <- drop(y - X %*% bs)\n"
      "  for (i in 1:m) { z <- snlat(y, X, bs, om, ss + om^2); q <- omstep(es, z, ss, oms)\n"
      "    om <- q$om; ord2[i] <- q$ord }\n"
      "  o2 <- lavg(ord1); o3 <- lavg(ord2); pb <- lmvnp(bs, b0b, Pb)\n"
      "  po <- dnorm(oms, b0k, sqrt(B0kk * ss), log = TRUE)\n"
      "  r <- list(betam = rbind(betam, omm), s2tm = s2tm, W = rbind(o1$w, o2$w, o3$w),\n"
      "    pdfs2t = o1$v, pdfbeta = o2$v, pdfom = o3$v, loglik = snloglik(y, X, c(bs, oms), ss),\n"
      "    priorbeta = pb + po, priors2t = ligd(ss, p[['nu0']] / 2, p[['delta0']] / 2))\n"
      "  r$logmarg <- r$priorbeta + r$priors2t + r$loglik - r$pdfs2t - r$pdfbeta - r$pdfom; r }\n");
}

using Model = qorreg (*)(arma::vec, arma::mat, arma::vec, arma::mat, double, double, int, int);

// ref names the R function that mirrors model; its result stays in the R variable ref until the
// next call replaces it.
void expect_reference(Model model, const std::string& ref, int n0, int m) {
  const kvmt::RegData d = kvmt::simulate_sn(30, 71);
  reval("set.seed(37)");
  const qorreg r = model(d.y, d.X, d.b0, d.B0, 0.3, 0.2, n0, m);
  const double after = rnum("runif(1)");
  reval("set.seed(37); ref <- " + ref + "(y, X, b0, B0, 0.3, 0.2, " + std::to_string(n0) + ", " +
        std::to_string(m) + ")");
  EXPECT_EQ(after, rnum("runif(1)")) << ref;
  // Both R functions return om as the last row of betam, as the C++ models do, so one comparison
  // covers all the coefficients.
  kvmt::expect_close(r.betam, rmat("ref$betam"), 1e-8, ref + " betam");
  kvmt::expect_close(r.s2tm, rvec("ref$s2tm").t(), 1e-8, ref + " s2tm");
  EXPECT_NEAR(r.pdfs2t, rnum("ref$pdfs2t"), 1e-7) << ref;
  EXPECT_NEAR(r.pdfbeta, rnum("ref$pdfbeta"), 1e-7) << ref;
  EXPECT_NEAR(r.loglik, rnum("ref$loglik"), 1e-7) << ref;
  // For snvref this is the prior of beta plus that of om given ss; for sn0ref it is one joint
  // normal density.
  EXPECT_NEAR(r.priorbeta, rnum("ref$priorbeta"), 1e-8) << ref;
  EXPECT_NEAR(r.priors2t, rnum("ref$priors2t"), 1e-8) << ref;
  EXPECT_NEAR(r.logmarg, rnum("ref$logmarg"), 1e-6) << ref;
  // W has two rows for sn0ref and three for snvref, so the om ordinate of the second model counts
  // towards the error too.
  EXPECT_NEAR(r.nse, margnse_(rmat("ref$W"), 20), 1e-8) << ref;
}

}  // namespace

TEST(SkewNormalVariants, DrawsAndMarginalLikelihoodsFollowTheSamplersWrittenInR) {
  define_references();
  expect_reference(gaussregsn0_, "sn0ref", 0, 20);
  expect_reference(gaussregsn0_, "sn0ref", 3, 21);
  expect_reference(gaussregsn_, "snvref", 0, 20);
  expect_reference(gaussregsn_, "snvref", 2, 22);
  // The om ordinate enters the marginal likelihood and no member.
  reval("set.seed(37)");
  // Seed, n0 and m repeat the last expect_reference call, so this run gives the draws that ref
  // describes.
  const qorreg r = gaussregsn_(rvec("y"), rmat("X"), rvec("b0"), rmat("B0"), 0.3, 0.2, 2, 22);
  // Parts minus logmarg leaves what was subtracted beyond the reported members: if the parts sum
  // to -40 and logmarg is -39.5, the log ordinate of om is -0.5.
  EXPECT_NEAR(r.priorbeta + r.priors2t + r.loglik - r.pdfs2t - r.pdfbeta - r.logmarg,
              rnum("ref$pdfom"), 1e-6);
}

TEST(SkewNormalVariants, BothRecoverTheTruth) {
  const kvmt::RegData d = kvmt::simulate_sn(300, 45);
  for (Model model : {gaussregsn0_, gaussregsn_}) {
    reval("set.seed(6)");
    qorreg r;
    const std::string out =
        kvmt::captured([&] { r = model(d.y, d.X, d.b0, d.B0, 0.3, 0.3, 200, 800); });
    EXPECT_EQ(out, "");
    ASSERT_EQ(r.betam.n_rows, 3u);
    const arma::vec ts = arma::mean(r.betam, 1);
    EXPECT_NEAR(ts(0), 1.0, 0.3);
    EXPECT_NEAR(ts(1), 2.0, 0.1);
    EXPECT_NEAR(ts(2), 1.5, 0.35);  // om is the last row
    EXPECT_NEAR(arma::mean(r.s2tm.row(0)), 0.25, 0.12);
    EXPECT_GT(r.nse, 0.0);
  }
}

TEST(SkewNormalVariants, FirstThetaDrawOfTheFixedPriorModelUsesTheStartVariance) {
  const kvmt::RegData d = kvmt::simulate_sn(30, 72);
  reval("set.seed(40)");
  const qorreg a = gaussregsn0_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 0, 20);
  reval("set.seed(40)");
  const qorreg b = gaussregsn0_(d.y, d.X, d.b0, d.B0, 0.9, 0.5, 0, 20);
  // The first theta depends on the data, its own prior, the start values and the random numbers,
  // all shared by the two runs, so the columns agree exactly. The changed prior of the variance
  // shows up in the s2t draw that follows.
  EXPECT_TRUE(arma::approx_equal(a.betam.col(0), b.betam.col(0), "absdiff", 0.0));
  EXPECT_NE(a.s2tm(0, 0), b.s2tm(0, 0));
}

TEST(SkewNormalVariants, SeparateOmStepIgnoresTheOmCovariancesOfB0) {
  const kvmt::RegData d = kvmt::simulate_sn(30, 73);
  arma::mat B0b = d.B0;
  // gaussregsn_ reads the leading 2 x 2 block of B0 and element (2, 2). The covariances set here
  // lie outside both, so the results compared below agree even at zero tolerance.
  B0b(0, 2) = B0b(2, 0) = -1.0;
  B0b(1, 2) = B0b(2, 1) = 0.7;
  reval("set.seed(41)");
  const qorreg a = gaussregsn_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 1, 20);
  reval("set.seed(41)");
  const qorreg b = gaussregsn_(d.y, d.X, d.b0, B0b, 0.3, 0.2, 1, 20);
  EXPECT_TRUE(arma::approx_equal(a.betam, b.betam, "absdiff", 0.0));
  EXPECT_EQ(a.logmarg, b.logmarg);
  EXPECT_EQ(a.nse, b.nse);
}

TEST(SkewNormalVariants, ProgressBlockOfTheSeparateOmModelShowsBetaOnly) {
  const kvmt::RegData d = kvmt::simulate_sn(10, 74);
  reval("set.seed(42)");
  qorreg r;
  const std::string out =
      kvmt::captured([&] { r = gaussregsn_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 9990, 20); });
  // Column 9 is iteration 10000 after 9990 burn-in steps. Rows 0 and 1 are beta; om, in row 2, is
  // printed once, under its own heading.
  EXPECT_EQ(out, "this is g10000\nthis is beta\n" +
                     kvmt::shown(arma::rowvec(r.betam(arma::span(0, 1), 9).t())) +
                     "\nthis is s2t\n" + kvmt::shown(r.s2tm(0, 9)) + "\nthis is om\n" +
                     kvmt::shown(r.betam(2, 9)) + "\n****************\n");
}

TEST(SkewNormalVariants, PriorArgumentsOfTheWrongOrder) {
  const kvmt::RegData d = kvmt::simulate_sn(25, 75);
  // With two regressors beta's prior is elements 0 and 1 of b0 and the matching block of B0, so an
  // argument of size one fails at that slice. Size two passes the slice and fails at element 2,
  // which belongs to om.
  EXPECT_THROW_MSG(gaussregsn_(d.y, d.X, d.b0.head(1), d.B0, 0.3, 0.2, 0, 20), "Col::rows()");
  EXPECT_THROW_MSG(gaussregsn_(d.y, d.X, d.b0, arma::eye(1, 1), 0.3, 0.2, 0, 20), "Mat::submat()");
  EXPECT_THROW_MSG(gaussregsn_(d.y, d.X, d.b0.head(2), d.B0, 0.3, 0.2, 0, 20),
                   "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(gaussregsn_(d.y, d.X, d.b0, d.B0.submat(0, 0, 1, 1), 0.3, 0.2, 0, 20),
                   "Mat::operator(): index out of bounds");
  // This model uses b0 whole, in a product with the inverse of B0, so a wrong length shows up
  // there.
  EXPECT_THROW_MSG(gaussregsn0_(d.y, d.X, d.b0.head(2), d.B0, 0.3, 0.2, 0, 20),
                   "incompatible matrix dimensions");
  EXPECT_THROW_MSG(gaussregsn0_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, 0, 19), kvmt::kShortChain);
  EXPECT_THROW_MSG(gaussregsn_(d.y, d.X, d.b0, d.B0, 0.3, 0.2, -1, 20), "n0");
}
