# Running variables with few distinct values (ages, years, school grades) and
# covariates close to the running variable: every sample either runs or is
# refused before the first draw with a message in the user's terms; none
# passes the checks and then fails in a factorisation.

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
    sim <- kv_sim_types(sample(1:g$k, 400, TRUE), tau, g$dist)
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
  sim <- kv_sim_types(sample(1:6, 1000, TRUE), 3.5)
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
  # z on 1..10 with tau = 6, five distinct values a side: every seed's sample
  # passes the checks and runs to the end with finite results, none failing
  # in a factorisation after the checks.
  for (seed in 1:8) {
    set.seed(seed)
    sim <- kv_sim_types(sample(1:10, 1000, TRUE), 6)
    res <- kv_call(kv_args(sim, n0 = 10L, m = 20L))
    expect_s3_class(res, "kolvantex")
    expect_true(all(is.finite(res$atem)), label = sprintf("seed %d", seed))
  }
})

test_that("running variables whose values cluster give the answer of the tied values", {
  # Whole numbers 1..k, each unit moved up by up to `jit` (a small fraction of
  # their spacing of 1), the same types and errors for every jit of a k: the
  # knots of every spline are those of the tied values within 2 jit, and the
  # jump is the tied answer to Monte Carlo error (tiny changes of these data
  # move these short chains by up to 2 posterior sds). Knots that the walk
  # places inside the clusters give posterior sds of 3 to 3000.
  knots <- function(res) {
    list(res$datls$Kcf[[1]][, 1], res$datls$Kcf[[2]][, 1], res$datls$Kfls$Knf[[1]],
         res$datls$Kfls$Kaf[[1]])
  }
  for (k in c(8, 10)) {
    tau <- if (k == 8) 5 else 6
    set.seed(k)
    whole <- sample(1:k, 1000, TRUE)
    u <- runif(1000)
    fit <- function(jit) {
      set.seed(1)
      sim <- kv_sim_types(whole + jit * u, tau, scale = (k - 1) / 2)
      kv_call(kv_args(sim, n0 = 300L, m = 1000L))
    }
    tied <- fit(0)
    sd <- tied$atesummary[1, "postsd"]
    for (jit in c(1e-4, 1e-3, 1e-2)) {
      lab <- sprintf("z on 1..%d plus U(0, %g), tau = %g", k, jit, tau)
      res <- fit(jit)
      a <- knots(res)
      b <- knots(tied)
      expect_identical(lengths(a), lengths(b), label = lab)
      if (identical(lengths(a), lengths(b)))
        expect_lte(max(abs(unlist(a) - unlist(b))), 2 * jit, label = lab)
      expect_lt(abs(res$atesummary[1, "postmean"] - tied$atesummary[1, "postmean"]), 2.5 * sd,
                label = lab)
      expect_lt(res$atesummary[1, "postsd"], 2.5 * sd, label = lab)
    }
  }
})

test_that("values that cluster run or are refused as the tied values they nearly are", {
  # The samples of the first test with each unit moved up by up to 0.001: the
  # same knots within 0.002 (a knot is a data value, or a grid position from
  # two of them), or the same refusal with the clusters counted where the
  # tied sample counts distinct values.
  grid <- expand.grid(k = c(8, 10, 12), at = c("on", "between", "low", "high"),
                      dist = c("gaussian", "student"), seed = 1:2, stringsAsFactors = FALSE)
  call <- function(sim, dist) {
    tryCatch(kv_call(kv_args(sim, distribution = dist, n0 = 10L, m = 20L)),
             error = function(e) conditionMessage(e))
  }
  refused <- 0
  for (i in seq_len(nrow(grid))) {
    g <- grid[i, ]
    tau <- switch(g$at, on = g$k / 2 + 1, between = g$k / 2 + 0.5, low = 3, high = g$k - 1)
    set.seed(g$seed)
    sim <- kv_sim_types(sample(1:g$k, 400, TRUE), tau, g$dist)
    lab <- sprintf("z on 1..%d plus U(0, 0.001), tau = %g, %s errors, seed %d", g$k, tau,
                   g$dist, g$seed)
    tied <- call(sim, g$dist)
    sim$z <- sim$z + runif(400, 0, 0.001)
    res <- call(sim, g$dist)
    if (is.character(tied)) {
      refused <- refused + 1
      expect_identical(res, gsub("([0-9]+) distinct values", "\\1 clusters of nearly equal values",
                                 tied), label = lab)
      next
    }
    expect_true(is.list(res), label = lab)
    if (!is.list(res)) next
    expect_true(is.finite(res$atesummary[1, "postmean"]), label = lab)
    for (side in 1:2) {
      a <- res$datls$Kcf[[side]][, 1]
      b <- tied$datls$Kcf[[side]][, 1]
      expect_identical(length(a), length(b), label = lab)
      if (length(a) == length(b)) expect_lte(max(abs(a - b)), 0.002, label = lab)
    }
  }
  expect_gt(refused, 0)
})

test_that("a continuous running variable beside a few distant values is not clustered", {
  # A bulk of continuous values and a few values far from it (outliers, a
  # missing-value code, a far top-code) are no clusters: the complier knots
  # above tau, the jump's posterior mean and the log marginal likelihood are
  # those of the walk over the values as they are (n0 = 200, m = 400, chain
  # seed 1). Placed on as clusters, the first, third and fourth samples
  # would hold two values above tau, too few for a spline piece, and the
  # second would put its whole bulk on [0, 1] on one knot.
  cases <- list(
    list(what = "a uniform bulk beside 30 values 40 away", seed = 5, tau = 0,
         z = function() c(runif(600, -1, 1), runif(30, 40, 40.5)),
         knots = c(0, 0.11978365774266422, 0.23956731548532845, 13.652824249654076,
                   40.479338117991574),
         ate = 0.8714254299608537, logmarg = -582.71781746104864),
    list(what = "a uniform bulk beside groups 40 and 80 away", seed = 6, tau = 0,
         z = function() c(runif(1500, -1, 1), runif(20, 40, 40.5), runif(20, 80, 80.5)),
         knots = c(0, 0.1140134126879275, 0.228026825375855, 26.984091210699024,
                   53.740155596022191, 80.496219981345348),
         ate = 1.044748059020399, logmarg = -1384.008424739314),
    list(what = "ages with two decimals, 1% coded 999", seed = 7, tau = 65,
         z = function() {
           z <- round(runif(2000, 18, 90), 2)
           z[sample(2000, 20)] <- 999
           z
         },
         knots = c(65, 67.804, 70.608, 380.072, 999), ate = 0.92534986925899376,
         logmarg = -1746.5171921421154),
    list(what = "a uniform bulk beside a code 99 for 5%", seed = 9, tau = 0.5,
         z = function() c(runif(800, 0, 1), rep(99, 40)),
         knots = c(0.5, 0.55746041175443684, 0.61492082350887367, 33.409947215672588, 99),
         ate = 1.1462087318323348, logmarg = -775.07162946624612))
  for (cs in cases) {
    set.seed(cs$seed)
    z <- cs$z()
    sim <- kv_sim_types(z, cs$tau, scale = diff(range(z)) / 2)
    set.seed(1)
    res <- tryCatch(kv_call(kv_args(sim, n0 = 200L, m = 400L)),
                    error = function(e) conditionMessage(e))
    expect_true(is.list(res), label = cs$what)
    if (!is.list(res)) next
    expect_equal(res$datls$Kcf[[2]][, 1], cs$knots, tolerance = 1e-12, label = cs$what)
    expect_equal(mean(res$atem), cs$ate, tolerance = 1e-10, label = cs$what)
    expect_equal(res$logmargls$logmarg, cs$logmarg, tolerance = 1e-10, label = cs$what)
  }
})

test_that("knots that the units identify: jitter, a few decimals and far bulks", {
  # Each sample against its reference (n0 = 200, m = 400, chain seed 1):
  # jittered whole numbers against the same whole numbers without the jitter,
  # whole numbers with ten records carrying decimals against the rounded
  # sample (the jump within 2 of the reference's posterior sds, the sd within
  # a factor of 2, or the reference's refusal with its values counted as
  # clusters), and continuous bulks far apart against the knots above tau and
  # the jump of the walk over their values, bit for bit. The walk over the
  # jittered or few-decimals values puts knots that only the jitter or the
  # decimals tell apart next to tau: jumps of -34 (sd 91) and -1 to 94 (sd
  # 60 to 400) at n0 = 500, m = 1000.
  simulate <- function(z, tau) kv_sim_types(z, tau, scale = max(1, diff(range(z)) / 2))
  fit <- function(sim) {
    set.seed(1)
    tryCatch(kv_call(kv_args(sim, n0 = 200L, m = 400L)), error = function(e) conditionMessage(e))
  }
  heavy <- function(n, vals, hv, share) ifelse(rbinom(n, 1, share) == 1, hv, sample(vals, n, TRUE))
  nearly <- list(
    list(what = "jittered whole numbers, a heavy value above tau", seed = 7001, tau = 5.5,
         z = function() c(sample(1:5, 500, TRUE), heavy(500, 6:10, 6, .75)) +
           runif(1000, 0, 1e-3), reference = floor),
    list(what = "jittered whole numbers, two values above tau", seed = 7005, tau = 5.5,
         z = function() c(sample(1:5, 500, TRUE), heavy(500, 7, 6, .72)) + runif(1000, 0, 1e-3),
         reference = floor),
    list(what = "whole numbers with ten decimals, seed 1", seed = 1, tau = 5.5,
         z = function() { z <- sample(1:10, 2000, TRUE); z[1:10] <- runif(10, 1, 10); z },
         reference = round),
    list(what = "whole numbers with ten decimals, seed 4", seed = 4, tau = 5.5,
         z = function() { z <- sample(1:10, 2000, TRUE); z[1:10] <- runif(10, 1, 10); z },
         reference = round))
  for (cs in nearly) {
    set.seed(cs$seed)
    sim <- simulate(cs$z(), cs$tau)
    res <- fit(sim)
    sim$z <- cs$reference(sim$z)
    tied <- fit(sim)
    if (is.character(tied)) {
      expect_identical(res, gsub("([0-9]+) distinct values", "\\1 clusters of nearly equal values",
                                 tied), label = cs$what)
      next
    }
    expect_true(is.list(res), label = cs$what)
    if (!is.list(res)) next
    sd <- tied$atesummary[1, "postsd"]
    expect_lt(abs(res$atesummary[1, "postmean"] - tied$atesummary[1, "postmean"]), 2 * sd,
              label = cs$what)
    expect_lt(res$atesummary[1, "postsd"], 2 * sd, label = cs$what)
    expect_gt(res$atesummary[1, "postsd"], sd / 2, label = cs$what)
  }
  bulks <- list(
    list(what = "a uniform bulk beside a far bulk", seed = 7009,
         z = function() c(runif(800, -1, 1), runif(700, 40, 41)),
         knots = c(0, 0.26780976820737135, 0.53561953641474269, 14.023302574797222,
                   40.998668651562184),
         ate = 0.87967892883214982),
    list(what = "three far bulks", seed = 7010,
         z = function() c(runif(500, -1, 1), runif(500, 40, 41), runif(500, 80, 81)),
         knots = c(0, 20.019271813612431, 40.038543627224861, 53.691869532751539,
                   80.998521343804896),
         ate = 0.92452098167448171))
  for (cs in bulks) {
    set.seed(cs$seed)
    sim <- simulate(cs$z(), 0)
    res <- fit(sim)
    expect_true(is.list(res), label = cs$what)
    if (!is.list(res)) next
    expect_equal(res$datls$Kcf[[2]][, 1], cs$knots, tolerance = 1e-14, label = cs$what)
    expect_equal(mean(res$atem), cs$ate, tolerance = 1e-14, label = cs$what)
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
