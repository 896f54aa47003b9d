/*
 * Checks a sampler for a system of regressions with correlated errors, entered either through
 * gausssure_, which takes a response matrix and the regressors side by side, or through
 * gausssure1_, which takes data stacked by unit. Both are compared with surref, an R version that
 * works on stacked data. The R session carries the state: define_reference supplies stackr,
 * simulate uses it to build the data, and surref leaves ref for expect_matches, so they must run
 * in that order. Further tests cover one equation, recovery of known values, progress output and
 * refused input.
 */
#include "rtest.h"

#include "models/surreg.h"
#include "modeltest.h"
#include "toolkit/nse.h"

#include <string>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// The sampler written out in R on stacked data: the Bartlett Wishart draw
// (normals of row i, then the chi-square of its diagonal), the coefficient
// draw from the per-unit sums, the medians as the point of evaluation.
void define_reference() {
  kvmt::define_r_helpers();
  // The prior scale R0 makes Omega0 the prior mean of the error covariance: nu0 = 6 and p = 2 give
  // the factor 6 - 2 - 1 = 3. vechr stores a symmetric matrix by its upper triangle; xpndr
  // recovers p from the length, (sqrt(8 * 3 + 1) - 1) / 2 = 2 for three elements, and halves the
  // diagonal that A + t(A) doubled. The precision ordinate averages Wishart densities over the
  // kept draws; given Omh, beta's posterior is an exact normal, so pdfbeta needs no reduced run.
  reval(R"(
    vechr <- function(A) A[upper.tri(A, diag = TRUE)]
    xpndr <- function(v) { p <- (sqrt(8 * length(v) + 1) - 1) / 2; A <- matrix(0, p, p)
      A[upper.tri(A, diag = TRUE)] <- v; A <- A + t(A); diag(A) <- diag(A) / 2; A }
    rwish <- function(nu, S) { k <- nrow(S); L <- matrix(0, k, k)
      for (i in 1:k) { if (i > 1) for (j in 1:(i - 1)) L[i, j] <- rnorm(1)
        L[i, i] <- sqrt(rchisq(1, nu - (i - 1))) }
      U <- chol(S); t(U) %*% L %*% t(L) %*% U }
    lwish <- function(W, P, nu) { k <- nrow(W)
      ld <- function(A) as.numeric(determinant(A)$modulus)
      -(k * nu / 2) * log(2) - (k * (k - 1) / 4 * log(pi) + sum(lgamma(nu / 2 + (1 - 1:k) / 2))) +
        nu / 2 * ld(P) + (nu - k - 1) / 2 * ld(W) - sum(diag(W %*% P)) / 2 }
    stackr <- function(X, k, p) { nT <- nrow(X); K <- sum(k); off <- c(0, cumsum(k))
      Xs <- matrix(0, nT * p, K)
      for (j in 1:p) { cols <- (off[j] + 1):off[j + 1]; Xs[seq(j, nT * p, by = p), cols] <- X[, cols] }
      Xs }
    surref <- function(y, nT, Xs, b0, B0, nu0, Omega0, n0, m) {
      p <- length(y) %/% nT; K <- ncol(Xs)
      B0inv <- solve(B0); cc <- B0inv %*% b0
      R0 <- solve((nu0 - p - 1) * Omega0); R0inv <- solve(R0)
      post <- function(Om) { P <- B0inv; r <- cc
        for (i in 1:nT) { rows <- ((i - 1) * p + 1):(i * p); Xi <- Xs[rows, , drop = FALSE]
          P <- P + t(Xi) %*% Om %*% Xi; r <- r + t(Xi) %*% Om %*% y[rows] }
        V <- solve(P); list(P = P, V = V, b = V %*% r) }
      q2 <- p * (p + 1) / 2
      betam <- matrix(0, K, m); omegam <- ominvm <- Sm <- matrix(0, q2, m)
      Om <- rwish(nu0, R0)
      for (g in seq_len(n0 + m) - 1) {
        q <- post(Om); beta <- q$b + t(chol(q$V)) %*% rnorm(K)
        E <- matrix(y - Xs %*% beta, p); S <- E %*% t(E)
        Om <- rwish(nu0 + nT, solve(R0inv + S)); Omega <- solve(Om)
        if (g >= n0) { j <- g - n0 + 1; betam[, j] <- beta; ominvm[, j] <- vechr(Om)
          omegam[, j] <- vechr(Omega); Sm[, j] <- vechr(S) } }
      bh <- apply(betam, 1, median); Omh <- xpndr(apply(ominvm, 1, median)); Omegah <- solve(Omh)
      o <- lavg(sapply(1:m, function(l) lwish(Omh, R0inv + xpndr(Sm[, l]), nT + nu0)))
      q <- post(Omh)
      E <- matrix(y - Xs %*% bh, p)
      r <- list(betam = betam, omegam = omegam, R0 = R0, Sm = Sm, w = o$w, pdfominv = o$v,
        pdfbeta = lmvnp(bh, q$b, q$P),
        loglik = -nT * p / 2 * log(2 * pi) - nT / 2 * as.numeric(determinant(Omegah)$modulus) -
          sum(E * (Omh %*% E)) / 2,
        priorbeta = lmvnp(bh, b0, B0inv), priorominv = lwish(Omh, R0inv, nu0))
      r$logmarg <- r$priorbeta + r$priorominv + r$loglik - r$pdfominv - r$pdfbeta; r }
  )");
}

// nT units of p = 2 equations: y1 = 1 + 2 x1 + e1, y2 = -1 + 0.5 x2 - x3 + e2,
// with corr(e1, e2) = 0.6; stacked data in y_s, Xs.
void simulate(int nT, int seed) {
  // as.vector(t(Y)) lists both responses of unit 1, then those of unit 2, and stackr puts equation
  // j of unit i in row (i - 1) p + j to match. The second equation of unit 3 is row 6, with
  // regressors in columns 3 to 5 and zeros elsewhere.
  reval("set.seed(" + std::to_string(seed) + "); nT <- " + std::to_string(nT) + R"(
    X <- cbind(1, rnorm(nT), 1, rnorm(nT), runif(nT)); k <- c(2L, 3L)
    Om_true <- matrix(c(0.5, 0.3, 0.3, 0.5), 2); E <- matrix(rnorm(2 * nT), nT) %*% chol(Om_true)
    Y <- cbind(X[, 1:2] %*% c(1, 2), X[, 3:5] %*% c(-1, 0.5, -1)) + E
    b0 <- rep(0, 5); B0 <- diag(10, 5); Omega0 <- diag(c(1, 2)); Omega0[1, 2] <- Omega0[2, 1] <- 0.2
    y_s <- as.vector(t(Y)); Xs <- stackr(X, k, 2))");
}

// Reads ref from the most recent surref call, so that call must use the same data, seed and chain
// lengths as r.
void expect_matches(const qorsure& r, bool withR0) {
  kvmt::expect_close(r.betam, rmat("ref$betam"), 1e-8, "betam");
  kvmt::expect_close(r.omegam, rmat("ref$omegam"), 1e-8, "omegam");
  // Only gausssure_ reports R0; gausssure1_ leaves the member empty.
  if (withR0)
    kvmt::expect_close(r.R0, rmat("ref$R0"), 1e-10, "R0");
  else
    EXPECT_TRUE(r.R0.is_empty());
  EXPECT_NEAR(r.pdfominv, rnum("ref$pdfominv"), 1e-7);
  EXPECT_NEAR(r.pdfbeta, rnum("ref$pdfbeta"), 1e-7);
  EXPECT_NEAR(r.loglik, rnum("ref$loglik"), 1e-7);
  EXPECT_NEAR(r.priorbeta, rnum("ref$priorbeta"), 1e-8);
  EXPECT_NEAR(r.priorominv, rnum("ref$priorominv"), 1e-8);
  EXPECT_NEAR(r.logmarg, rnum("ref$logmarg"), 1e-6);
  // Just the precision ordinate is a simulation average, so margnse_ gets a single row.
  EXPECT_NEAR(r.nse, margnse_(rvec("ref$w").t(), 20), 1e-9);
  EXPECT_TRUE(r.mat3.is_empty());
}

}  // namespace

TEST(SureReg, BothEntriesFollowTheSamplerWrittenInR) {
  define_reference();
  simulate(30, 11);
  const arma::mat Y = rmat("Y"), X = rmat("X"), B0 = rmat("B0"), Omega0 = rmat("Omega0");
  const arma::vec b0 = rvec("b0");
  const arma::ivec k = {2, 3};
  // An even and an odd number of kept draws (medians of two middle values or
  // of one), with and without burn-in.
  for (const int n0 : {0, 4}) {
    // Integer division gives 20 kept draws without burn-in and 21 after 4 burn-in steps.
    const int m = 20 + n0 / 4;
    const std::string tail = std::to_string(n0) + ", " + std::to_string(m) + ")";
    reval("set.seed(31); ref <- surref(y_s, nT, Xs, b0, B0, 6, Omega0, " + tail +
          "; ref_next <- runif(1)");
    reval("set.seed(31)");
    const qorsure a = gausssure_(Y, X, k, b0, B0, 6.0, Omega0, n0, m);
    EXPECT_EQ(rnum("runif(1)"), rnum("ref_next"));  // same random numbers used
    expect_matches(a, true);
    reval("set.seed(31)");
    // The stacked entry is held to the same ref: 30 is the number of units and 5 = 2 + 3 the
    // number of columns of Xs.
    const qorsure b = gausssure1_(rvec("y_s"), 30, rmat("Xs"), 5, b0, B0, 6.0, Omega0, n0, m);
    expect_matches(b, false);
  }
}

TEST(SureReg, OneEquationIsARegressionWithAGammaPrecision) {
  define_reference();
  reval("set.seed(3); x1 <- cbind(1, rnorm(25)); y1 <- drop(x1 %*% c(2, -1)) + rnorm(25, 0, 0.7)");
  // With p = 1, R0 is 1 / ((5 - 1 - 1) * 0.6) = 1 / 1.8. The prior shape 5 / 2 = 2.5 and rate 1.8
  // / 2 = 0.9 used below come from this.
  reval("set.seed(9); ref <- surref(y1, 25, x1, c(0, 0), diag(5, 2), 5, matrix(0.6), 2, 21)");
  reval("set.seed(9)");
  const qorsure r = gausssure_(rmat("matrix(y1)"), rmat("x1"), arma::ivec{2}, arma::zeros(2),
                               arma::eye(2, 2) * 5, 5.0, arma::mat{0.6}, 2, 21);
  expect_matches(r, true);
  // With p = 1 the precision ordinate is a Gamma((nu0 + T)/2, rate (1/R0 + e'e)/2)
  // density averaged over the draws; the prior one is Gamma(nu0/2, rate 1/(2 R0)).
  EXPECT_NEAR(r.priorominv, rnum("dgamma(median(1 / ref$omegam), 2.5, rate = 0.9, log = TRUE)"),
              1e-7);
  // The shape is (5 + 25) / 2 = 15, and each draw's sum of squared residuals adds to 1.8 = 0.9 * 2
  // in the rate. Densities are averaged before the log is taken; a mean of logs would come out
  // lower.
  EXPECT_NEAR(r.pdfominv,
              rnum("log(mean(dgamma(median(1 / ref$omegam), 15, rate = (0.9 * 2 + ref$Sm[1, ]) / 2)))"),
              1e-7);
}

TEST(SureReg, RecoversTheCoefficientsAndTheErrorCovariance) {
  define_reference();
  simulate(300, 12);
  reval("set.seed(5)");
  qorsure r;
  const std::string out = kvmt::captured([&] {
    r = gausssure_(rmat("Y"), rmat("X"), arma::ivec{2, 3}, rvec("b0"), rmat("B0"), 6.0,
                   rmat("Omega0"), 100, 400);
  });
  EXPECT_EQ(out, "");  // 500 iterations: no progress block
  ASSERT_EQ(r.betam.n_rows, 5u);
  ASSERT_EQ(r.betam.n_cols, 400u);
  ASSERT_EQ(r.omegam.n_rows, 3u);
  const arma::vec truth = {1, 2, -1, 0.5, -1};
  const arma::vec bm = arma::median(r.betam, 1);
  for (arma::uword i = 0; i < 5; ++i) EXPECT_NEAR(bm(i), truth(i), 0.25) << i;
  // vech order: Omega00, Omega10, Omega11.
  const arma::vec om = arma::mean(r.omegam, 1);
  EXPECT_NEAR(om(0), 0.5, 0.1);
  EXPECT_NEAR(om(1), 0.3, 0.1);
  EXPECT_NEAR(om(2), 0.5, 0.1);
  EXPECT_NEAR(r.logmarg, r.priorbeta + r.priorominv + r.loglik - r.pdfominv - r.pdfbeta, 1e-9);
  // The likelihood at the medians is close to the likelihood of the least-squares
  // fit with its residual covariance (the maximum over both).
  const double llmax = rnum(
      "E <- Y - cbind(X[, 1:2] %*% qr.solve(X[, 1:2], Y[, 1]), X[, 3:5] %*% qr.solve(X[, 3:5], Y[, 2]));"
      "S <- crossprod(E) / nT; -nT * log(2 * pi) - nT / 2 * log(det(S)) - nT");
  // At the residual covariance S the quadratic form sums to nT p, and half of that for p = 2 is
  // the last - nT in llmax. Each equation is fitted alone, without using its correlation with the
  // other, so the upper bound leaves 3 units of room.
  EXPECT_LT(r.loglik, llmax + 3.0);
  EXPECT_GT(r.loglik, llmax - 10.0);
  EXPECT_GT(r.nse, 0.0);
  EXPECT_LT(r.nse, 0.5);
}

TEST(SureReg, ProgressBlocksEvery1000Or2000Iterations) {
  define_reference();
  simulate(8, 2);
  const arma::mat Y = rmat("Y"), X = rmat("X"), B0 = rmat("B0"), Om0 = rmat("Omega0");
  const arma::vec b0 = rvec("b0"), ys = rvec("y_s");
  const arma::mat Xs = rmat("Xs");
  qorsure r;
  std::string out = kvmt::captured(
      [&] { r = gausssure_(Y, X, arma::ivec{2, 3}, b0, B0, 6.0, Om0, 980, 20); });
  // Iteration 1000 is the last kept draw.
  const std::string block = "this is g1000\nthis is beta\n" +
                            kvmt::shown(arma::rowvec(r.betam.col(19).t())) +
                            "\nthis is omega\n" +
                            kvmt::shown(arma::rowvec(r.omegam.col(19).t())) + "\n****************\n";
  EXPECT_EQ(out, block);
  // gausssure1_ stays silent at iteration 1000 and prints its first block at 2000 = 1980 + 20.
  out = kvmt::captured([&] { gausssure1_(ys, 8, Xs, 5, b0, B0, 6.0, Om0, 980, 20); });
  EXPECT_EQ(out, "");
  out = kvmt::captured([&] { gausssure1_(ys, 8, Xs, 5, b0, B0, 6.0, Om0, 1980, 20); });
  EXPECT_EQ(kvmt::countof(out, "this is g"), 1);
  // rfind with start 0 can match only at the beginning, so a result of 0 means that the output
  // starts with this text.
  EXPECT_EQ(out.rfind("this is g2000\nthis is beta\n", 0), 0u);
}

TEST(SureReg, Failures) {
  define_reference();
  // Ten units with two equations give 20 stacked values, the length that the cases below depart
  // from.
  simulate(10, 4);
  const arma::mat Y = rmat("Y"), X = rmat("X"), B0 = rmat("B0"), Om0 = rmat("Omega0");
  const arma::vec b0 = rvec("b0"), ys = rvec("y_s");
  const arma::ivec k = {2, 3};
  EXPECT_THROW_MSG(gausssure_(Y, X, k, b0, B0, 6.0, Om0, 0, 0), kvmt::kShortChain);
  EXPECT_THROW_MSG(gausssure_(Y, X, k, b0, B0, 6.0, Om0, 0, 19), kvmt::kShortChain);
  // nu0 <= p + 1: the prior scale is not positive definite.
  EXPECT_THROW_MSG(gausssure_(Y, X, k, b0, B0, 3.0, Om0, 0, 20), "inv_sympd()");
  EXPECT_THROW_MSG(gausssure_(Y, X, k, b0.head(4), B0, 6.0, Om0, 0, 20), "incompatible matrix dimensions");
  // No units: the number of equations len(y) / T is undefined.
  EXPECT_THROW_MSG(gausssure1_(ys, 0, rmat("Xs"), 5, b0, B0, 6.0, Om0, 0, 20),
                   "T, the number of units, must be positive");
  // Stacked data of another length than T p, or a design with other rows, are
  // refused before the first draw; none is cut to T (len(y) / T) rows.
  const arma::mat Xs = rmat("Xs");
  struct Bad { const char* name; arma::vec y; arma::mat X; const char* message; };
  const char* badlength =
      "y must hold T p values, p >= 1 per unit: its length is not a positive multiple of T";
  // T is 10, so 21 and 19 are not multiples of it; 0 is one but would mean p = 0 equations. In the
  // first three cases y and the design have equal row counts, so only the length of y is wrong; in
  // the last two y is right and X has 21 or 18 rows.
  const Bad bad[] = {
      {"one value more", arma::join_cols(ys, arma::vec{0.5}), arma::join_cols(Xs, Xs.row(0)), badlength},
      {"one value less", ys.head(19), Xs.head_rows(19), badlength},
      {"no data", arma::vec(), arma::mat(0, 5), badlength},
      {"design with a row more", ys, arma::join_cols(Xs, Xs.row(0)),
       "X, the stacked design, must have one row per element of y"},
      {"design with two rows less", ys, Xs.head_rows(18),
       "X, the stacked design, must have one row per element of y"},
  };
  const double first = rnum("set.seed(1); runif(1)");
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    reval("set.seed(1)");
    kvmt::captured([&] { EXPECT_THROW_MSG(gausssure1_(c.y, 10, c.X, 5, b0, B0, 6.0, Om0, 0, 20), c.message); });
    // A call that drew anything would have moved the stream past the first uniform of this seed.
    EXPECT_EQ(rnum("runif(1)"), first) << "nothing drawn";
  }
  // One seed covers both calls below, so the final comparison fails if either of them draws.
  reval("set.seed(1)");
  EXPECT_THROW_MSG(gausssure_(Y, X, k, b0, B0, 6.0, Om0, -1, 20), "n0");
  EXPECT_THROW_MSG(gausssure1_(ys, 10, rmat("Xs"), -5, b0, B0, 6.0, Om0, 0, 20), "K, the number");
  const double next = rnum("runif(1)");
  EXPECT_EQ(next, rnum("set.seed(1); runif(1)"));
}
