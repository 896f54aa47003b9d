# Running variables with few distinct values (ages, years, school grades) and
# covariates close to the running variable: every sample either runs or is
# refused before the first draw with a message in the user's terms; none
# passes the checks and then fails in a factorisation.

# The example's types on a given running variable.
ds_sim <- function(z, tau, errors = "gaussian") {
  n <- length(z)
  type <- sample(c("c", "n", "a"), n, replace = TRUE, prob = c(0.5, 0.25, 0.25))
  right <- z >= tau
  x <- as.integer(type == "a" | (type == "c" & right))
  zc <- z - tau
  mu <- ifelse(type == "c", kv_truth$gc(zc) + right,
               ifelse(type == "n", kv_truth$gn(zc), kv_truth$ga(zc)))
  eps <- if (errors == "gaussian") rnorm(n) else rt(n, 5)
  list(y = mu + 0.3 * eps, x = x, z = z, Wl = NULL, Ws = NULL, tau = tau, ate = 1, type = type)
}

ds_refusal <- paste0("^the complier cell \\(z (<|>=) tau, x = [01]\\) holds [0-9]+ units at 2 ",
                     "distinct values of z, too few for the complier spline (below|above) tau ",
                     "with mz\\[[12]\\] = 4 knots far from tau and mzdel\\[[12]\\] = 3 close to it")

test_that("running variables with few distinct values run or are refused in the user's terms", {
  # Whole-number z on 1..k; tau on a value or between two; Gaussian and
  # Student-t errors. A side with 3 or more distinct values carries a spline
  # piece, one with 2 does not.
  grid <- expand.grid(k = c(8, 10, 12), at = c("on", "between", "low", "high"),
                      dist = c("gaussian", "student"), seed = 1:2, stringsAsFactors = FALSE)
  for (i in seq_len(nrow(grid))) {
    g <- grid[i, ]
    tau <- switch(g$at, on = g$k / 2 + 1, between = g$k / 2 + 0.5, low = 3, high = g$k - 1)
    set.seed(g$seed)
    sim <- ds_sim(sample(1:g$k, 400, TRUE), tau, g$dist)
    args <- kv_args(sim, distribution = g$dist, n0 = 10L, m = 20L)
    lab <- sprintf("z on 1..%d, tau = %g, %s errors, seed %d", g$k, tau, g$dist, g$seed)
    left <- unique(sim$z[sim$z < tau & sim$x == 0])
    right <- unique(sim$z[sim$z >= tau & sim$x == 1])
    if (min(length(left), length(right)) < 3) {
      expect_error(kv_call(args), ds_refusal, label = lab)
      next
    }
    res <- kv_call(args)
    expect_true(is.finite(res$atesummary[1, "postmean"]), label = lab)
    expect_true(is.finite(res$logmargls$logmarg), label = lab)
    # Each piece's knots are distinct and no more than the distinct values of
    # its cell.
    for (side in 1:2) {
      knots <- res$datls$Kcf[[side]][, 1]
      expect_true(all(diff(knots) > 0), label = lab)
      expect_lte(length(knots), length(if (side == 1) left else right), label = lab)
    }
  }
})

test_that("three values a side carry the g-prior spline in z, not the Ornstein-Uhlenbeck one", {
  # z on 1..6, tau = 3.5: the never-takers' spline in z over the distinct
  # values has 3 knots, which the g-prior form (no covariates) takes and the
  # Ornstein-Uhlenbeck form (exactly one covariate matrix) does not.
  set.seed(1)
  sim <- ds_sim(sample(1:6, 1000, TRUE), 3.5)
  res <- kv_call(kv_args(sim, n0 = 10L, m = 20L))
  expect_equal(length(res$datls$Kfls$Knf[[1]]), 3)
  sim$Ws <- cbind(runif(1000))
  expect_error(kv_call(kv_args(sim, n0 = 10L, m = 20L)),
               paste("the never-takers' cells (x = 0) hold 370 units at 3 distinct values of z",
                     "below tau and 147 units at 3 distinct values at or above it, too few for",
                     "the never-takers' spline in z with mzna[1, 1] = 4 knots below tau and",
                     "mzna[2, 1] = 4 above it (its knot values need distinct values of z between",
                     "the knots to identify them, and its Ornstein-Uhlenbeck prior, with exactly",
                     "one covariate matrix given, at least 4 knots)"),
               fixed = TRUE)
})

test_that("the whole-number sample of ten values runs at every seed", {
  # z on 1..10 with tau = 6: most seeds were refused or failed in a
  # factorisation after the checks.
  for (seed in 1:8) {
    set.seed(seed)
    sim <- ds_sim(sample(1:10, 1000, TRUE), 6)
    res <- kv_call(kv_args(sim, n0 = 10L, m = 20L))
    expect_s3_class(res, "kolvantex")
    expect_true(all(is.finite(res$atem)), label = sprintf("seed %d", seed))
  }
})

test_that("covariates that the model can tell from the running variable run", {
  set.seed(7)
  sim <- kv_sim(n = 400)
  for (w in list(sim$z + rnorm(400, sd = 1e-3), sim$z^2, sim$z * rnorm(400))) {
    sim$Wl <- cbind(w)
    res <- kv_call(kv_args(sim, n0 = 10L, m = 20L))
    expect_true(is.finite(res$atesummary[1, "postmean"]))
  }
})
