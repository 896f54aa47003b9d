# What the entry's checks accept runs to the end with finite results, and what
# they refuse is refused before the first draw, in the user's terms and only
# when it cannot run: the margin of the Ornstein-Uhlenbeck prior, a covariate
# that repeats z to rounding, knot grids finer than their cell's units and the
# fewest knots of the spline in z.

# The example's settings for a sample with optional linear covariates.
acc_args <- function(s, Wl = NULL, distribution = "gaussian", n0 = 100L, m = 200L) {
  s$Wl <- Wl
  a <- kv_args(s, distribution = distribution, n0 = n0, m = m)
  a$p <- c(0.8, 0.2)
  a
}

# Every number of the result is finite (nuval, the degrees of freedom, is NA
# with Gaussian errors).
acc_finite <- function(fit) {
  parts <- fit[c("atesummary", "atem", "thetasummaryls", "thetamls", "datgls", "priormsdls")]
  parts$logmargls <- fit$logmargls[names(fit$logmargls) != "nuval"]
  nums <- function(x) if (is.list(x)) unlist(lapply(x, nums)) else if (is.numeric(x)) as.numeric(x)
  v <- nums(parts)
  length(v) > 100 && all(is.finite(v))
}

# The call runs to the end with finite results.
acc_runs <- function(a, label) {
  set.seed(1)
  fit <- kv_call(a)
  expect_s3_class(fit, "kolvantex")
  expect_true(acc_finite(fit), label = label)
  invisible(fit)
}

# The call is refused with `msg` (fixed text) before anything is drawn.
acc_refused <- function(a, msg, label) {
  set.seed(1)
  seed <- .Random.seed
  expect_error(kv_call(a), msg, fixed = TRUE, label = label)
  expect_true(identical(.Random.seed, seed), label = paste(label, "drew nothing:"))
}

acc_gaps <- paste("the Ornstein-Uhlenbeck prior of the spline's knot values cannot be factorised:",
                  "its knot gaps (the largest is")

test_that("an Ornstein-Uhlenbeck prior without a margin is refused before the run, whatever the rounding of the scale", {
  # The spline case (one matrix, Ws, so Ornstein-Uhlenbeck priors) with z and
  # tau multiplied by a factor: near 300 whether the precision factorises
  # depends on the rounding of the scale (it does at 300, and the run would
  # fail only at its end, in the prior ordinate of the never-takers'
  # coefficients; it does not at 290 and 310). The check goes by the knot
  # gaps instead: every factor from 200 to 400, in steps of 3%, is refused at
  # once; a factor well below the bound runs at every seed.
  set.seed(42)
  base <- kv_case_args("spline", n = 600, n0 = 2000L, m = 3000L)
  scaled <- function(f) kv_modify(base, list(z = base$z * f, tau = base$tau * f))
  for (f in c(300, 290, 310, 200, 250, 350, 200 * 1.03^(1:23)))
    acc_refused(scaled(f), acc_gaps, sprintf("factor %g", f))
  for (seed in 1:3) {
    a <- kv_modify(scaled(40), list(n0 = 100L, m = 200L))
    set.seed(seed)
    fit <- kv_call(a)
    expect_true(acc_finite(fit), label = sprintf("factor 40, seed %d", seed))
  }
})

test_that("an Ornstein-Uhlenbeck prior made near singular by many knots is refused and says so", {
  set.seed(3)
  a <- kv_case_args("linear", n = 1000, n0 = 0L, m = 20L)
  a <- kv_modify(a, list(mz = c(300L, 300L)))
  acc_refused(a, paste("the complier piece left of the threshold: the Ornstein-Uhlenbeck prior of",
                       "the spline's knot values cannot be factorised with the margin the",
                       "samplers need: its 130 knot values make its precision nearly singular",
                       "in floating point"), "mz = 300 on 1000 units")
  expect_error(kv_call(a), "less than 1e-12); give the spline fewer knots", fixed = TRUE)
})

test_that("a covariate that repeats z to rounding runs to the end or is refused by the projection test", {
  # Wl = z + N(0, sd) on 400 units of the example's design: at sd = 1e-8 the
  # cross-product of the complier design is singular to working precision,
  # and the least-squares start, which does not invert it, runs; below the
  # projection test's tolerance the column is refused in the user's terms.
  repeats <- paste("Wl column 1 repeats the complier spline pieces below and above tau among the",
                   "units that can be compliers")
  rows <- list(
    list(sd = 1e-8, seed = 2, dist = "gaussian", msg = NULL),
    list(sd = 1e-8, seed = 3, dist = "gaussian", msg = NULL),
    list(sd = 1e-8, seed = 2, dist = "student", msg = NULL),
    list(sd = 1e-7, seed = 3, dist = "gaussian", msg = NULL),
    list(sd = 1e-9, seed = 2, dist = "gaussian", msg = repeats),
    list(sd = 1e-10, seed = 3, dist = "gaussian", msg = repeats))
  for (r in rows) {
    set.seed(r$seed)
    s <- kv_sim_types(runif(400, -1, 1), 0, r$dist)
    Wl <- cbind(s$z + rnorm(400, 0, r$sd))
    a <- acc_args(s, Wl, distribution = r$dist)
    lab <- sprintf("sd %g, seed %d, %s", r$sd, r$seed, r$dist)
    if (is.null(r$msg)) acc_runs(a, lab) else acc_refused(a, r$msg, lab)
  }
})

test_that("knot grids with more points than their cell has units run", {
  # The walk merges the gaps without units: a grid finer than its cell's units
  # places its knots and the chain runs. The first row: the example's design,
  # 400 units after set.seed(5), all but the first three units with
  # z >= tau and x = 0 removed, mzna = 5.
  keep <- function(s, side, treated, k) {
    cell <- which((s$z >= s$tau) == side & s$x == treated)
    drop <- cell[-seq_len(k)]
    s[c("y", "x", "z")] <- lapply(s[c("y", "x", "z")], function(v) v[-drop])
    s
  }
  rows <- list(
    list(side = TRUE, treated = 0, k = 3, wl = FALSE, change = list(mzna = matrix(5L, 2, 2))),
    list(side = TRUE, treated = 0, k = 2, wl = FALSE, change = list(mzna = matrix(c(4L, 12L, 4L, 4L), 2, 2))),
    list(side = FALSE, treated = 1, k = 3, wl = TRUE, change = list(mzna = matrix(c(4L, 4L, 8L, 4L), 2, 2))),
    list(side = FALSE, treated = 1, k = 5, wl = FALSE, change = list(mzna = matrix(c(4L, 4L, 12L, 4L), 2, 2))),
    list(side = TRUE, treated = 1, k = 12, wl = TRUE, change = list(mz = c(4L, 20L), mzdel = c(3L, 16L))))
  for (r in rows) {
    set.seed(5)
    s <- keep(kv_sim_types(runif(400, -1, 1), 0), r$side, r$treated, r$k)
    Wl <- if (r$wl) cbind(rnorm(length(s$y))) else NULL
    a <- kv_modify(acc_args(s, Wl), r$change)
    acc_runs(a, sprintf("%d units in cell (%d, %d), %s", r$k, r$side, r$treated,
                        paste(names(r$change), collapse = ", ")))
  }
})

test_that("the fewest knots of the spline in z are named with the prior that needs them", {
  # Never-takers above tau all at tau: mzna[1, 1] = 3 gives their spline in z
  # 3 knots, which the Ornstein-Uhlenbeck form (one covariate matrix) does not
  # take.
  set.seed(5)
  s <- kv_sim_types(runif(400, -1, 1), 0)
  s$z[s$z >= 0 & s$x == 0] <- 0
  set.seed(9)
  a <- kv_modify(acc_args(s, cbind(rnorm(400))), list(mzna = matrix(c(3L, 4L, 4L, 4L), 2, 2)))
  acc_refused(a, paste("the never-takers' spline in z has only 3 knots (mzna[1, 1] = 3, mzna[2, 1] = 4",
                       "on 163 distinct values of z below tau and 1 distinct value at or above it),",
                       "fewer than the 4 that its Ornstein-Uhlenbeck prior takes (exactly one",
                       "covariate matrix given): the first knot, which the spline's basis drops,",
                       "two whose values take the spline's two prior means in b0n, and one that the",
                       "prior's autoregression carries on to; give more knots or more data"),
              "never-takers above tau at tau")
  # Without covariates the g-prior form takes the same 3 knots and runs.
  acc_runs(kv_modify(acc_args(s), list(mzna = matrix(c(3L, 4L, 4L, 4L), 2, 2))), "g-prior form")
})

test_that("a linear covariate block without the margin of its prior is refused before the first draw", {
  # Two columns of Wl that agree to 1e-8 of their length, or a column of Wl
  # that varies by 1e-8 of its size beside the intercept, would end in the
  # data builders or in the chain with the matrix library's failure: the
  # check of the prior's margin refuses them; columns that agree to 1e-5, or
  # vary by 1e-4, run.
  pair <- "Wl columns 1 and 2 are nearly collinear (allowing for the intercept of the never-takers) among the units with x = 0: the prior precision of their coefficients, their cross-product, lacks the margin that the samplers need to factorise it at any smoothness value (its smallest eigenvalue, on a unit diagonal, is 0 to rounding); leave a column out or combine them"
  offset <- "Wl column 1 varies among the units with x = 0 by only 1.04e-08 of its size (its standard deviation over its root mean square), so that it and the intercept of the never-takers are nearly collinear"
  rows <- list(
    list(seed = 1, wl = function(w) cbind(w, w + rnorm(400, 0, 1.5e-8)), msg = pair),
    list(seed = 3, wl = function(w) cbind(w, w + rnorm(400, 0, 3e-8)), msg = pair),
    list(seed = 1, wl = function(w) cbind(1e8 + w), msg = offset),
    list(seed = 1, wl = function(w) cbind(w, w + rnorm(400, 0, 1e-5)), msg = NULL),
    list(seed = 1, wl = function(w) cbind(1e4 + w), msg = NULL))
  for (i in seq_along(rows)) {
    r <- rows[[i]]
    set.seed(r$seed)
    s <- kv_sim_types(runif(400, -1, 1), 0)
    a <- acc_args(s, r$wl(rnorm(400)))
    lab <- sprintf("row %d", i)
    if (is.null(r$msg)) acc_runs(a, lab) else acc_refused(a, r$msg, lab)
  }
})
