// The Gaussian type sampler against the exact posterior of a sample small
// enough to be summed over: four units in each mixed cell give 2^8 type
// splits; per split the coefficients and q integrate in closed form and each
// type's (s2, lambda) on a grid. A tenth of the posterior lies on splits
// without a complier, where both complier pieces are left to their prior and
// the smoothness step draws (beta_j, lamst_j) from their joint prior: the
// chain must visit those states as often as the posterior does, no more.
#include "rtest.h"
#include "rdd/samplers/typesampler.h"
#include "distributions/random.h"

#include <cmath>
#include <string>

using kvtest::reval;
using kvtest::rvec;

namespace {

// Every type's prior: s2 ~ IG(3, 0.4) (mean 0.2, sd 0.2), one coefficient
// block per function piece N(1, 1 / lamst), lamst ~ Gamma(1, 1) (mean 1, sd 1);
// q ~ Dirichlet(1, 1, 1). The compliers have a level left and one right of the
// threshold, the never-takers and always-takers one level.
const char* const kExact = R"(local({
  y00 <- c(0.1, 0.5, 0.9, 1.3); y10 <- c(0.2, 0.4, 0.3); y01 <- c(1.5, 1.6, 1.4)
  y11 <- c(1.0, 1.5, 2.1, 2.4); N <- 14; m0 <- 1
  u <- seq(log(1e-4), log(50), length.out = 250); s2 <- exp(u)
  w <- seq(log(1e-7), log(80), length.out = 250); lam <- exp(w)
  trap <- function(x) c(0.5, rep(1, length(x) - 2), 0.5) * (x[2] - x[1])
  ig <- exp(3 * log(0.4) - lgamma(3) - 4 * log(s2) - 0.4 / s2 + u) * trap(u)
  S2 <- outer(s2, rep(1, length(lam))); V <- outer(rep(1, length(s2)), 1 / lam)
  # Over the s2 grid, for the units y of one level: the integrals over lamst of
  # prior x likelihood (I), x E(level | s2, lamst, y) (J) and x lamst (K),
  # scaled by exp(-k).
  level <- function(y) {
    n <- length(y); e <- y - m0
    ll <- -n / 2 * log(2 * pi) - 0.5 * ((n - 1) * log(S2) + log(S2 + n * V)) -
      0.5 * (sum(e^2) / S2 - V * sum(e)^2 / (S2 * (S2 + n * V)))
    ll <- sweep(ll, 2, -lam + w, "+"); k <- max(ll); L <- exp(ll - k)
    eb <- (m0 / V + sum(y) / S2) / (1 / V + n / S2); tw <- trap(w)
    list(k = k, I = drop(L %*% tw), J = drop((L * eb) %*% tw), K = drop((L / V) %*% tw))
  }
  memo <- new.env()
  level1 <- function(y) {
    key <- paste(y, collapse = " ")
    if (is.null(memo[[key]])) memo[[key]] <- level(y)
    memo[[key]]
  }
  none <- list(k = 0, I = 1, J = m0, K = 1)
  out <- NULL
  for (i00 in 0:15) for (i11 in 0:15) {
    c00 <- bitwAnd(i00, c(1, 2, 4, 8)) > 0; c11 <- bitwAnd(i11, c(1, 2, 4, 8)) > 0
    nc <- sum(c00) + sum(c11)
    l <- if (any(c00)) level1(y00[c00]) else none; r <- if (any(c11)) level1(y11[c11]) else none
    n <- level1(c(y00[!c00], y10)); a <- level1(c(y01, y11[!c11]))
    Mc <- sum(ig * l$I * r$I); Mn <- sum(ig * n$I); Ma <- sum(ig * a$I)
    mean <- function(f, M) sum(ig * f) / M
    out <- rbind(out, c(
      lw = lgamma(1 + nc) + lgamma(4 + sum(!c00)) + lgamma(4 + sum(!c11)) + log(Mc) + l$k + r$k +
        log(Mn) + n$k + log(Ma) + a$k,
      nc = nc,
      ate = (if (any(c11)) mean(l$I * r$J, Mc) else m0) - (if (any(c00)) mean(l$J * r$I, Mc) else m0),
      s2c = mean(s2 * l$I * r$I, Mc), s2n = mean(s2 * n$I, Mn), s2a = mean(s2 * a$I, Ma),
      lamc0 = if (any(c00)) mean(l$K * r$I, Mc) else 1, lamc1 = if (any(c11)) mean(l$I * r$K, Mc) else 1))
  }
  p <- exp(out[, "lw"] - max(out[, "lw"])); p <- p / sum(p)
  nc <- out[, "nc"]
  c(qc = sum(p * (1 + nc) / (3 + N)),
    sapply(c(0.05, 0.1, 0.2, 0.3), function(x) sum(p * pbeta(x, 1 + nc, 2 + N - nc))),
    colSums(p * out[, c("ate", "s2c", "s2n", "s2a", "lamc0", "lamc1")]), nc0 = sum(p[nc == 0]))
}))";

}  // namespace

TEST(TypePosterior, GaussianSamplerMatchesTheExactPosteriorWithAndWithoutCompliers) {
  arma::field<arma::vec> ysf(2, 2);
  ysf(0, 0) = {0.1, 0.5, 0.9, 1.3};
  ysf(1, 0) = {0.2, 0.4, 0.3};
  ysf(0, 1) = {1.5, 1.6, 1.4};
  ysf(1, 1) = {1.0, 1.5, 2.1, 2.4};
  arma::field<int> Nf(2, 2);
  arma::field<arma::mat> Bcf(2, 2), Bnf(2, 2), Baf(2, 2);
  for (arma::uword s = 0; s < 2; ++s)
    for (arma::uword t = 0; t < 2; ++t) {
      const arma::uword n = ysf(s, t).n_elem;
      Nf(s, t) = static_cast<int>(n);
      Bcf(s, t) = arma::zeros<arma::mat>(n, 2);
      Bcf(s, t).col(s).ones();
      Bnf(s, t) = arma::ones<arma::mat>(n, 1);
      Baf(s, t) = Bnf(s, t);
    }
  const arma::mat Bz = arma::join_cols(Bcf(0, 0), Bcf(1, 1));
  const arma::vec b0c{1.0, 1.0}, b0{1.0}, one1{1.0}, one2{1.0, 1.0}, alpha{1.0, 1.0, 1.0};
  arma::field<arma::vec> b0cp(2, 1), b0p(1, 1);
  b0cp(0) = b0;
  b0cp(1) = b0;
  b0p(0) = b0;
  arma::field<arma::mat> Fcp(2, 1), Fp(1, 1);
  Fcp(0) = arma::eye(1, 1);
  Fcp(1) = arma::eye(1, 1);
  Fp(0) = arma::eye(1, 1);
  const arma::ivec kcf{1, 1}, k1{1};
  const int m = 100000;
  reval("set.seed(11)");
  qortyperddreg r;
  {
    kvrandom::RngScope scope;
    r = gausstyperdd_(ysf, Bz, Bcf, 0, b0c, b0cp, arma::eye(2, 2), Fcp, kcf, Bnf, b0, b0p,
                      arma::eye(1, 1), Fp, k1, Nf, Baf, b0, b0p, arma::eye(1, 1), Fp, k1, one2,
                      one2, one1, one1, one1, one1, one2, one1, one1, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2,
                      alpha, 1000, m);
  }
  const arma::vec exact = rvec(kExact);
  ASSERT_EQ(exact.n_elem, 12u);
  // A tenth of the posterior has no complier at all.
  EXPECT_GT(exact(11), 0.08);

  // The sampler's estimates of the same quantities, draw by draw.
  const arma::rowvec qc = r.qm.row(0);
  arma::mat est(11, m);
  est.row(0) = qc;
  const double cut[4] = {0.05, 0.1, 0.2, 0.3};
  for (int i = 0; i < 4; ++i) est.row(1 + i) = arma::conv_to<arma::rowvec>::from(qc < cut[i]);
  est.row(5) = r.atem.row(0);
  est.row(6) = r.s2m(0, 0).row(0);
  est.row(7) = r.s2m(1, 0).row(0);
  est.row(8) = r.s2m(0, 1).row(0);
  est.row(9) = r.lamstm(0, 0).row(0);
  est.row(10) = r.lamstm(0, 0).row(1);
  // Standard errors by batch means over 100 batches.
  const int nb = 100, len = m / nb;
  const char* const names[11] = {"q_c", "P(q_c < 0.05)", "P(q_c < 0.1)", "P(q_c < 0.2)",
                                 "P(q_c < 0.3)", "jump", "s2 compliers", "s2 never-takers",
                                 "s2 always-takers", "lamst left piece", "lamst right piece"};
  for (arma::uword k = 0; k < 11; ++k) {
    arma::vec b(nb);
    for (int j = 0; j < nb; ++j) b(j) = arma::mean(est.row(k).cols(j * len, (j + 1) * len - 1));
    const double mean = arma::mean(b), se = arma::stddev(b) / std::sqrt(static_cast<double>(nb));
    EXPECT_LT(std::abs(mean - exact(k)), 4.5 * se)
        << names[k] << ": sampler " << mean << " (se " << se << "), exact " << exact(k);
  }
}
