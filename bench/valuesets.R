# Running variables with few distinct values as applied data hold them, the
# perturbations that merges, data entry and conversions leave on them, and
# the example's three types simulated on a running variable; sourced by
# bench/offgrid.R and bench/refusals/.
#
# simtypes(z, tau, seed, variant): the example's types (kv_sim_types of
# tests/testthat/helper-sim.R) drawn from the seed, their functions of
# (z - tau) over half the range of z (at least 1); "student": Student-t
# errors with 5 degrees of freedom; "wl", "ws": one linear or spline
# covariate shifting the outcome. The simulators of tests/testthat/helper-sim.R
# must be loaded first.
# offgridsets: value sets with their spacing `sp`, a threshold at a value
# (`at`) and one between two (`between`), and a generator of n values.
# perts: perturbations with their shares or widths `w` (see bench/offgrid.R).
# ordinaryshapes (below): running variables without perturbation.
simtypes <- function(z, tau, seed, variant = "base") {
  set.seed(seed)
  sim <- kv_sim_types(z, tau, errors = if (variant == "student") "student" else "gaussian",
                      scale = max(1, diff(range(z)) / 2))
  n <- length(z)
  if (variant == "wl") { sim$Wl <- cbind(rnorm(n)); sim$y <- sim$y + 0.5 * sim$Wl[, 1] }
  if (variant == "ws") { sim$Ws <- cbind(runif(n, -1, 1)); sim$y <- sim$y + 0.4 * sin(2 * sim$Ws[, 1]) }
  sim
}
offgridsets <- list(
  "1-10" = list(sp = 1, at = 6, between = 5.5, gen = function(n) sample(1:10, n, TRUE)),
  "1-12" = list(sp = 1, at = 7, between = 6.5, gen = function(n) sample(1:12, n, TRUE)),
  "1-20" = list(sp = 1, at = 11, between = 10.5, gen = function(n) sample(1:20, n, TRUE)),
  "classes" = list(sp = 1, at = 25, between = 30.5,
                   gen = function(n) sample(10:45, n, TRUE, prob = dnorm(10:45, 28, 8))),
  "ages 18-30" = list(sp = 1, at = 21, between = 22.5, gen = function(n) floor(runif(n, 18, 31))),
  "ages 50-80" = list(sp = 1, at = 65, between = 62.5, gen = function(n) sample(50:80, n, TRUE)),
  "birth years" = list(sp = 1, at = 1960, between = 1965.5,
                       gen = function(n) sample(1940:1990, n, TRUE)),
  "hours" = list(sp = 1, at = 35, between = 40.5, gen = function(n) {
    z <- pmax(1, round(rnorm(n, 38, 10)))
    z[runif(n) < .45] <- 40
    z
  }),
  "scores" = list(sp = 1, at = 50, between = 49.5, gen = function(n) {
    z <- pmin(100, pmax(0, round(rnorm(n, 60, 15))))
    h <- runif(n) < .3
    z[h] <- 10 * round(z[h] / 10)
    h <- runif(n) < .2
    z[h] <- 5 * round(z[h] / 5)
    z
  }),
  "grid of 5" = list(sp = 5, at = 50, between = 52.5, gen = function(n) sample(seq(0, 100, 5), n, TRUE)),
  "halves" = list(sp = 0.5, at = 5, between = 5.25, gen = function(n) sample(seq(0, 10, 0.5), n, TRUE)))
pick <- function(n, w) { k <- round(w * n); if (k == 0) integer() else sample(n, k) }
perts <- list(
  dec = list(w = c(0.01, 0.05, 0.1, 0.2),
             f = function(z, sp, tau, w) { i <- pick(length(z), w); z[i] <- z[i] + runif(length(i), 0, sp); z }),
  half = list(w = c(0.01, 0.02, 0.05, 0.1), f = function(z, sp, tau, w) {
    i <- pick(length(z), w)
    z[i] <- z[i] + ifelse(z[i] + sp / 2 > max(z), -sp / 2, sp / 2)
    z
  }),
  twodec = list(w = 0.03, f = function(z, sp, tau, w) {
    i <- pick(length(z), w)
    z[i] <- z[i] + round(runif(length(i), -.5, .5) * sp, 2)
    z
  }),
  attau = list(w = 1, between = TRUE, f = function(z, sp, tau, w) {
    c <- which(abs(z - tau) == sp / 2)
    if (length(c)) z[c[sample.int(length(c), 1)]] <- tau
    z
  }),
  jitter = list(w = c(1e-6, 1e-3, 0.01, 0.05, 0.1), f = function(z, sp, tau, w) z + runif(length(z), 0, w * sp)),
  ulps = list(w = 0.5, f = function(z, sp, tau, w) {
    i <- pick(length(z), w)
    z[i] <- (z[i] / 0.3048) * 0.3048
    z
  }),
  twelfths = list(w = 0.05, f = function(z, sp, tau, w) {
    i <- pick(length(z), w)
    z[i] <- z[i] + sp * sample(0:11, length(i), TRUE) / 12
    z
  }))

# A share of the values z heaped at multiples of `every`.
heaped <- function(z, every, share) {
  h <- runif(length(z)) < share
  z[h] <- every * round(z[h] / every)
  z
}

# Ordinary running variables, as applied work brings them: continuous,
# rounded, heaped, dates, incomes (plain, heaped, top-coded), percentages,
# bunching at the threshold, codes on one side or both, outliers, far bulks,
# whole numbers, ages, years, Likert scales, class sizes, scores, hours,
# grids, halves and counts; each with its threshold and a generator of n
# values.
ordinaryshapes <- list(
  "uniform" = list(tau = 0, gen = function(n) runif(n, -1, 1)),
  "normal" = list(tau = 50, gen = function(n) rnorm(n, 50, 10)),
  "exponential" = list(tau = 1, gen = function(n) rexp(n)),
  "beta" = list(tau = 0.3, gen = function(n) rbeta(n, 2, 5)),
  "tenths" = list(tau = 5.05, gen = function(n) round(runif(n, 0, 10), 1)),
  "dates" = list(tau = 365, gen = function(n) sample(0:729, n, TRUE)),
  "incomes" = list(tau = 25000, gen = function(n) rlnorm(n, 10, 0.5)),
  "heaped incomes" = list(tau = 25000, gen = function(n) heaped(rlnorm(n, 10, 0.5), 1000, .7)),
  "top-coded incomes" = list(tau = 25000, gen = function(n) pmin(rlnorm(n, 10, 0.5), 40000)),
  "percentages" = list(tau = 50, gen = function(n) pmin(100, pmax(0, round(rnorm(n, 55, 20), 1)))),
  "bunching" = list(tau = 5, gen = function(n) {
    z <- runif(n, 0, 10)
    z[runif(n) < .1] <- 5
    z
  }),
  "code 999" = list(tau = 50, gen = function(n) {
    z <- rnorm(n, 50, 10)
    z[runif(n) < .02] <- 999
    z
  }),
  "codes both sides" = list(tau = 0, gen = function(n) {
    z <- runif(n, -1, 1)
    u <- runif(n)
    z[u < .02] <- -999
    z[u > .98] <- 999
    z
  }),
  "outliers" = list(tau = 50, gen = function(n) {
    z <- rnorm(n, 50, 10)
    i <- runif(n) < .01
    z[i] <- 10 * z[i]
    z
  }),
  "far bulks" = list(tau = 0, gen = function(n) c(runif(n / 2, -1, 1), runif(n / 2, 40, 41))),
  "whole 1-10" = list(tau = 5.5, gen = function(n) sample(1:10, n, TRUE)),
  "whole 1-20" = list(tau = 10.5, gen = function(n) sample(1:20, n, TRUE)),
  "ages" = list(tau = 65, gen = function(n) sample(18:90, n, TRUE)),
  "years" = list(tau = 2005.5, gen = function(n) sample(1990:2020, n, TRUE)),
  "Likert 1-7" = list(tau = 4.5, gen = function(n) sample(1:7, n, TRUE)),
  "class sizes" = list(tau = 30.5, gen = function(n)
    sample(10:45, n, TRUE, prob = dnorm(10:45, 28, 8))),
  "scores" = list(tau = 50, gen = function(n) pmin(100, pmax(0, round(rnorm(n, 55, 15))))),
  "hours" = list(tau = 40.5, gen = function(n) {
    z <- pmax(1, round(rnorm(n, 38, 10)))
    z[runif(n) < .45] <- 40
    z
  }),
  "grid of 5" = list(tau = 52.5, gen = function(n) sample(seq(0, 100, 5), n, TRUE)),
  "halves" = list(tau = 5.25, gen = function(n) sample(seq(0, 10, 0.5), n, TRUE)),
  "counts" = list(tau = 7.5, gen = function(n) rpois(n, 8)),
  "zero-inflated counts" = list(tau = 2.5, gen = function(n) ifelse(runif(n) < .3, 0, rpois(n, 5))))

# The unit of z in which an ordinary running variable meets the
# Ornstein-Uhlenbeck form of the spline priors (exactly one covariate
# matrix): a power of 10 that brings its range to 10 or less, so that its
# knot gaps are of order 1.
ouunit <- function(z) 10^max(0, ceiling(log10(diff(range(z)) / 10)))
