// Independent R implementations of the Student-t and binary-response samplers,
// drawing from R's generator in the order the module does, so that a run under
// one seed can be compared with the module draw for draw.
#ifndef KV_TEST_TMODELS_REF_H
#define KV_TEST_TMODELS_REF_H

#include "rtest.h"

#include <cmath>
#include <initializer_list>
#include <string>

#include "modeltest.h"
#include "regression/qorreg.h"
#include "toolkit/nse.h"

namespace kvtmodels {

inline const char* kRefCode = R"(
kvm_prior <- function(b0, B0, s2mean, s2sd) {
  B0inv <- solve(B0); h <- igprior(s2mean, s2sd)
  list(b0 = b0, B0inv = B0inv, c = drop(B0inv %*% b0), nu0 = h[["nu0"]], delta0 = h[["delta0"]])
}
kvm_beta <- function(ys, Xs, v, pr, bstar = NULL) {
  B1inv <- pr$B0inv + crossprod(Xs) / v
  B1 <- chol2inv(chol(B1inv))
  b1 <- drop(B1 %*% (pr$c + crossprod(Xs, ys) / v))
  list(beta = b1 + drop(crossprod(chol(B1), rnorm(length(b1)))), b1 = b1,
       ord = if (is.null(bstar)) 0 else lmvnp(bstar, b1, B1inv))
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
  for (i in 1:m) { st <- kvm_sweep(st, y, X, nu, pr); o2[i] <- ligd(s2star, st$a1 / 2, st$d1 / 2) }
  beta <- st$beta
  for (i in 1:m) {
    w <- kvm_mix(y, X, beta, s2star, nu); b <- kvm_beta(w$ys, w$Xs, s2star, pr, bstar)
    beta <- b$beta; ob[i] <- b$ord
  }
  a2 <- lavg(o2); ab <- lavg(ob)
  r <- list(loglik = kvm_likt(y, X, bstar, s2star, nu), priorbeta = lmvnp(bstar, pr$b0, pr$B0inv),
            priortau2 = ligd(s2star, pr$nu0 / 2, pr$delta0 / 2), pdftau2 = a2$v, pdfbeta = ab$v,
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
# Log marginal likelihood of the intercept-only Student-t model (prior
# N(b0, B0) on the location, IG on s2) by a Riemann sum over the location and
# log s2, both grids centred where the posterior lies.
kvm_tlogml <- function(y, b0, B0, s2mean, s2sd, nu) {
  pr <- kvm_prior(b0, matrix(B0), s2mean, s2sd); n <- length(y)
  bs <- mean(y) + seq(-10, 10, length = 401) * sd(y) / sqrt(n)
  ps <- log(var(y)) + seq(-5, 5, length = 401)
  f <- sapply(ps, function(p)
    colSums(dt(outer(y, bs, "-") / exp(p / 2), nu, log = TRUE)) - n * p / 2 +
    dnorm(bs, b0, sqrt(B0), log = TRUE) + ligd(exp(p), pr$nu0 / 2, pr$delta0 / 2) + p)
  mx <- max(f); mx + log(sum(exp(f - mx)) * (bs[2] - bs[1]) * (ps[2] - ps[1]))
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
  a <- lavg(sapply(1:m, function(j) lmvnp(bstar, b1m[, n0 + j], P1)))
  r <- list(betam = betam, loglik = kvm_binlik(y, X, bstar, pnorm),
            priorbeta = lmvnp(bstar, b0, pr$B0inv), pdfbeta = a$v, W = rbind(a$w))
  r$logmarg <- r$loglik + r$priorbeta - r$pdfbeta
  r
}
# The Student-t link with nu just drawn given beta: the latent data given
# (beta, nu) with the weights integrated out (truncated Student-t by inversion,
# one uniform each), the weights given (z, beta, nu), then beta.
kvm_tlinksweep <- function(st, y, X, nu, pr, bstar = NULL) {
  mu <- drop(X %*% st$beta); u <- runif(length(y)); cc <- pt(-mu, nu)
  z <- mu + qt(u * cc * (1 - 2 * y) + (u + cc) * y, nu)
  w <- kvm_mix(z, X, st$beta, 1, nu)
  b <- kvm_beta(w$ys, w$Xs, 1, pr, bstar)
  list(beta = b$beta, ord = b$ord)
}
kvm_tprobit <- function(y, X, b0, B0, nugrid, nuprior, n0, m) {
  pr <- kvm_prior(b0, B0, 1, 1); st <- list(beta = qr.solve(X, y))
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
  a <- lavg(ob)
  r <- list(betam = bm, nuvalm = vm, nupm = pm, loglik = kvm_binlik(y, X, bstar, function(q) pt(q, nustar)),
            priorbeta = lmvnp(bstar, b0, pr$B0inv), pdfbeta = a$v, W = rbind(a$w))
  r$logmarg <- log(nuprior[idx]) + r$loglik + r$priorbeta - log(pmean[idx]) - r$pdfbeta
  r
}
)";

// Defines the reference functions (kvm_*) and the shared R helpers in R's
// global environment.
inline void define_reference() {
  // The reference functions call igprior, lmvnp, ligd and lavg, which the text above does not
  // define. R looks such names up when a function is called, so they have to exist before the
  // first call, not before the definitions.
  kvmt::define_r_helpers();
  // Evaluating the text only binds names and draws nothing. None of these functions sets a seed,
  // so a caller must set the same one before the module's run and again before the reference run.
  // In kvm_z one uniform gives one truncated normal: with cc = 0.4 and u = 0.5, y = 0 maps to 0.5
  // * 0.4 = 0.2, and y = 1 maps to 0.4 + 0.5 * 0.6 = 0.7, either side of the cut at cc.
  kvtest::reval(kRefCode);
}

// Lets two plain numbers go through the matrix comparison, so scalars and matrices share one
// tolerance rule. The using declaration after it brings the matrix form into this namespace as an
// overload, and callers can write kvtmodels::expect_close for both.
inline void expect_close(double got, double want, double tol, const std::string& what) {
  // fill::value is needed to set the single element; the sizes 1, 1 alone would not carry the
  // number.
  kvmt::expect_close(arma::mat(1, 1, arma::fill::value(got)),
                     arma::mat(1, 1, arma::fill::value(want)), tol, what);
}
using kvmt::expect_close;

// The scalar members named, each against the element of the same name of the
// R list ref, and nse against margnse_ of the weights rows ref$W.
inline void expect_ref_scalars(const qorreg& r, std::initializer_list<const char*> names,
                               const std::string& what) {
  // The list is fetched by its name in R, so the caller must have assigned the reference result to
  // ref before calling this. An earlier ref would be compared without any complaint.
  const Rcpp::List ref(kvtest::reval("ref"));
  for (const char* name : names) {
    const std::string nm(name);
    // Members can't be looked up by name in C++, so the names are mapped by hand. A name missing
    // from this chain yields NAN, which no finite reference value can match. To check a further
    // scalar, add it here and make the R functions return an element of the same name.
    const double got = nm == "loglik"      ? r.loglik
                       : nm == "priorbeta" ? r.priorbeta
                       : nm == "priortau2" ? r.priortau2
                       : nm == "pdfbeta"   ? r.pdfbeta
                       : nm == "pdftau2"   ? r.pdftau2
                       : nm == "logmarg"   ? r.logmarg
                                           : NAN;
    // The name is part of the label, because one loop covers several members and the message must
    // tell them apart.
    expect_close(got, Rcpp::as<double>(ref[nm]), 1e-9, what + " " + nm);
  }
  // ref$W has one row per ordinate: two for the Student-t samplers, s2 before beta, and one for
  // the binary-response ones. The 20 is the number of lags handed to margnse_. The tolerance is
  // wider than for the scalars above. Since W is read unconditionally, the R list needs it even
  // when names is short.
  expect_close(r.nse, margnse_(Rcpp::as<arma::mat>(ref["W"]), 20), 1e-7, what + " nse");
}

// log p0 - log p1 of a grid model, found from its returned grid probabilities:
// the prior and the mean posterior probability of the modal grid value.
inline double gridterm(const qorreg& r, const arma::vec& nuprior) {
  // nupm has one row per grid value and one column per kept draw, so the row means average the
  // posterior probabilities over the run.
  const arma::vec pmean = arma::mean(r.nupm, 1);
  // On a tie index_max gives the first position, as which.max does in the R reference, so both
  // pick the same grid value.
  const arma::uword idx = pmean.index_max();
  // Prior minus posterior, the same signs with which the R code adds log(nuprior[idx]) and
  // subtracts log(pmean[idx]) in logmarg. With prior 0.25 and mean posterior 0.5 the term is
  // log(0.5), about -0.69.
  return std::log(nuprior(idx)) - std::log(pmean(idx));
}

}  // namespace kvtmodels

#endif
