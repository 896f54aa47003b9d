// Independent R implementations of the Student-t and binary-response samplers,
// drawing from R's generator in the order the module does, so that a run under
// one seed can be compared with the module draw for draw; and helpers to pass
// module values to R and to capture standard output.
#ifndef KV_TEST_TMODELS_REF_H
#define KV_TEST_TMODELS_REF_H

#include "rtest.h"

#include <iostream>
#include <sstream>
#include <string>

#include "regression/qorreg.h"

namespace kvtmodels {

inline const char* kRefCode = R"(
kvm_ig <- function(x, a, b) a * log(b) - lgamma(a) - (a + 1) * log(x) - b / x
kvm_mvn <- function(x, mu, P) {
  U <- chol(P); d <- drop(U %*% (x - mu))
  -length(x) / 2 * log(2 * pi) + sum(log(diag(U))) - sum(d^2) / 2
}
kvm_avg <- function(x) { mx <- max(x); w <- exp(x - mx); list(v = mx + log(mean(w)), w = w) }
kvm_prior <- function(b0, B0, s2mean, s2sd) {
  B0inv <- solve(B0); alpha <- s2mean^2 / s2sd^2 + 2
  list(b0 = b0, B0inv = B0inv, c = drop(B0inv %*% b0), nu0 = 2 * alpha,
       delta0 = 2 * s2mean * (alpha - 1))
}
kvm_beta <- function(ys, Xs, v, pr, bstar = NULL) {
  B1inv <- pr$B0inv + crossprod(Xs) / v
  B1 <- chol2inv(chol(B1inv))
  b1 <- drop(B1 %*% (pr$c + crossprod(Xs, ys) / v))
  list(beta = b1 + drop(crossprod(chol(B1), rnorm(length(b1)))), b1 = b1,
       ord = if (is.null(bstar)) 0 else kvm_mvn(bstar, b1, B1inv))
}
kvm_mix <- function(y, X, beta, v, nu) {
  e <- y - drop(X %*% beta)
  r <- sqrt(rchisq(length(y), nu + 1) / (nu + e^2 / v))
  list(r = r, ys = y * r, Xs = X * r)
}
kvm_sweep <- function(st, y, X, nu, pr) {
  w <- kvm_mix(y, X, st$beta, st$s2, nu)
  beta <- kvm_beta(w$ys, w$Xs, st$s2, pr)$beta
  e <- w$ys - drop(w$Xs %*% beta); a1 <- pr$nu0 + length(y); d1 <- pr$delta0 + sum(e^2)
  list(beta = beta, s2 = (d1 / 2) / rgamma(1, a1 / 2), a1 = a1, d1 = d1)
}
kvm_likt <- function(y, X, beta, s2, nu)
  sum(dt((y - drop(X %*% beta)) / sqrt(s2), nu, log = TRUE)) - length(y) * log(s2) / 2
kvm_start <- function(y, X) {
  b <- qr.solve(X, y); e <- y - drop(X %*% b)
  list(beta = b, s2 = sum(e^2) / (length(y) - ncol(X)))
}
kvm_draw <- function(vals, p) vals[which(cumsum(p) > runif(1))[1]]
kvm_gridpost <- function(ll, prior) { p <- prior * exp(ll - max(ll)); p / sum(p) }
# The ordinate run of s2*, then the reduced run of beta* at s2*.
kvm_tmarg <- function(st, y, X, nu, pr, bstar, s2star, m) {
  o2 <- ob <- numeric(m)
  for (i in 1:m) { st <- kvm_sweep(st, y, X, nu, pr); o2[i] <- kvm_ig(s2star, st$a1 / 2, st$d1 / 2) }
  beta <- st$beta
  for (i in 1:m) {
    w <- kvm_mix(y, X, beta, s2star, nu); b <- kvm_beta(w$ys, w$Xs, s2star, pr, bstar)
    beta <- b$beta; ob[i] <- b$ord
  }
  a2 <- kvm_avg(o2); ab <- kvm_avg(ob)
  r <- list(loglik = kvm_likt(y, X, bstar, s2star, nu), priorbeta = kvm_mvn(bstar, pr$b0, pr$B0inv),
            priortau2 = kvm_ig(s2star, pr$nu0 / 2, pr$delta0 / 2), pdftau2 = a2$v, pdfbeta = ab$v,
            W = rbind(a2$w, ab$w))
  r$logmarg <- r$loglik + r$priorbeta + r$priortau2 - r$pdftau2 - r$pdfbeta
  r
}
kvm_tfixed <- function(y, X, b0, B0, s2mean, s2sd, nu, n0, m) {
  pr <- kvm_prior(b0, B0, s2mean, s2sd); st <- kvm_start(y, X)
  bm <- matrix(0, ncol(X), m); tm <- numeric(m)
  for (g in 1:(n0 + m)) {
    st <- kvm_sweep(st, y, X, nu, pr)
    if (g > n0) { bm[, g - n0] <- st$beta; tm[g - n0] <- st$s2 }
  }
  r <- kvm_tmarg(st, y, X, nu, pr, rowMeans(bm), mean(tm), m)
  c(r, list(betam = bm, tau2m = tm, s2m = tm * nu / (nu - 2)))
}
kvm_treg <- function(y, X, b0, B0, s2mean, s2sd, nugrid, nuprior, n0, m) {
  pr <- kvm_prior(b0, B0, s2mean, s2sd); st <- kvm_start(y, X)
  bm <- matrix(0, ncol(X), m); tm <- vm <- numeric(m); pm <- matrix(0, length(nugrid), m)
  for (g in 1:(n0 + m)) {
    post <- kvm_gridpost(sapply(nugrid, function(v) kvm_likt(y, X, st$beta, st$s2, v)), nuprior)
    nu <- kvm_draw(nugrid, post)
    st <- kvm_sweep(st, y, X, nu, pr)
    if (g > n0) {
      j <- g - n0; bm[, j] <- st$beta; tm[j] <- st$s2; vm[j] <- nu; pm[, j] <- post
    }
  }
  pmean <- rowMeans(pm); idx <- which.max(pmean)
  r <- kvm_tmarg(st, y, X, nugrid[idx], pr, rowMeans(bm), mean(tm), m)
  r$logmarg <- log(nuprior[idx]) + r$loglik + r$priorbeta + r$priortau2 -
               log(pmean[idx]) - r$pdftau2 - r$pdfbeta
  c(r, list(betam = bm, tau2m = tm, s2m = tm * vm / (vm - 2), nuvalm = vm, nupm = pm))
}
kvm_z <- function(y, mu, s) {
  u <- runif(length(y)); cc <- pnorm(-mu * s)
  mu + qnorm(u * cc * (1 - 2 * y) + (u + cc) * y) / s
}
kvm_binlik <- function(y, X, beta, cdf) { P <- cdf(drop(X %*% beta)); sum(log(y * P + (1 - y) * (1 - P))) }
kvm_probit <- function(y, X, b0, B0, n0, m) {
  pr <- kvm_prior(b0, B0, 1, 1); beta <- qr.solve(X, y); k <- ncol(X)
  bm <- b1m <- matrix(0, k, n0 + m)
  for (g in 1:(n0 + m)) {
    z <- kvm_z(y, drop(X %*% beta), rep(1, length(y)))
    b <- kvm_beta(z, X, 1, pr); beta <- b$beta; bm[, g] <- beta; b1m[, g] <- b$b1
  }
  betam <- bm[, (n0 + 1):(n0 + m), drop = FALSE]; bstar <- rowMeans(betam)
  P1 <- pr$B0inv + crossprod(X)
  a <- kvm_avg(sapply(1:m, function(j) kvm_mvn(bstar, b1m[, n0 + j], P1)))
  r <- list(betam = betam, loglik = kvm_binlik(y, X, bstar, pnorm),
            priorbeta = kvm_mvn(bstar, b0, pr$B0inv), pdfbeta = a$v, W = rbind(a$w))
  r$logmarg <- r$loglik + r$priorbeta - r$pdfbeta
  r
}
kvm_tlinksweep <- function(st, y, X, nu, pr, bstar = NULL) {
  z <- kvm_z(y, drop(X %*% st$beta), st$s)
  w <- kvm_mix(z, X, st$beta, 1, nu)
  b <- kvm_beta(w$ys, w$Xs, 1, pr, bstar)
  list(beta = b$beta, s = w$r, ord = b$ord)
}
kvm_tprobit <- function(y, X, b0, B0, nugrid, nuprior, n0, m) {
  pr <- kvm_prior(b0, B0, 1, 1); st <- list(beta = qr.solve(X, y), s = rep(1, length(y)))
  bm <- matrix(0, ncol(X), m); vm <- numeric(m); pm <- matrix(0, length(nugrid), m)
  for (g in 1:(n0 + m)) {
    post <- kvm_gridpost(sapply(nugrid, function(v) kvm_binlik(y, X, st$beta, function(q) pt(q, v))), nuprior)
    nu <- kvm_draw(nugrid, post)
    st <- kvm_tlinksweep(st, y, X, nu, pr)
    if (g > n0) { j <- g - n0; bm[, j] <- st$beta; vm[j] <- nu; pm[, j] <- post }
  }
  pmean <- rowMeans(pm); idx <- which.max(pmean); nustar <- nugrid[idx]; bstar <- rowMeans(bm)
  ob <- numeric(m)
  for (i in 1:m) { st <- kvm_tlinksweep(st, y, X, nustar, pr, bstar); ob[i] <- st$ord }
  a <- kvm_avg(ob)
  r <- list(betam = bm, nuvalm = vm, nupm = pm, loglik = kvm_binlik(y, X, bstar, function(q) pt(q, nustar)),
            priorbeta = kvm_mvn(bstar, b0, pr$B0inv), pdfbeta = a$v, W = rbind(a$w))
  r$logmarg <- log(nuprior[idx]) + r$loglik + r$priorbeta - log(pmean[idx]) - r$pdfbeta
  r
}
)";

// Defines the reference functions (kvm_*) in R's global environment.
inline void define_reference() { kvtest::reval(kRefCode); }

inline void assign_r(const std::string& name, const arma::mat& M) {
  Rcpp::Environment::global_env().assign(name, Rcpp::wrap(M));
}

// Standard output written while f runs.
template <class F>
std::string capture_stdout(F f) {
  std::ostringstream buf;
  std::streambuf* old = std::cout.rdbuf(buf.rdbuf());
  try {
    f();
  } catch (...) {
    std::cout.rdbuf(old);
    throw;
  }
  std::cout.rdbuf(old);
  return buf.str();
}

// Every element of got within tol * (1 + |want|) of want, same shape.
inline void expect_close(const arma::mat& got, const arma::mat& want, double tol,
                         const std::string& what) {
  ASSERT_EQ(got.n_rows, want.n_rows) << what;
  ASSERT_EQ(got.n_cols, want.n_cols) << what;
  for (arma::uword i = 0; i < got.n_elem; ++i)
    EXPECT_NEAR(got(i), want(i), tol * (1.0 + std::abs(want(i)))) << what << " element " << i;
}

inline void expect_close(double got, double want, double tol, const std::string& what) {
  EXPECT_NEAR(got, want, tol * (1.0 + std::abs(want))) << what;
}

}  // namespace kvtmodels

#endif
