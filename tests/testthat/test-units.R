# Data in their own units: the estimate does not depend on the units or the
# origin of the running variable (knots, designs and the jump follow z), the
# outcome's units carry through when its priors are rescaled with it, and a
# spline covariate with a far value still gets a spline.

kv_units_fit <- function(args, seed = 7) {
  set.seed(seed)
  utils::capture.output(res <- kv_call(args))
  res
}

# The example's design, whose left near segment ended a rounding error beyond
# its end after a shift of the origin by 1,000 and took one knot too many.
kv_units_sim <- local({
  sim <- NULL
  function() {
    if (is.null(sim)) {
      set.seed(12345)
      sim <<- kv_sim(n = 2000)
    }
    sim
  }
})

kv_transform_z <- function(args, a, b) {
  args$z <- a * args$z + b
  args$tau <- a * args$tau + b
  args
}

test_that("the fit is the same whatever the units and origin of z", {
  sim <- kv_units_sim()
  transforms <- list(
    "scale 1e-6" = c(1e-6, 0), "scale 1,000" = c(1e3, 0), "scale 5,000" = c(5e3, 0),
    "scale 1e6" = c(1e6, 0), "income" = c(1e4, 2e4), "shift 1,000" = c(1, 1e3),
    "shift -1,000" = c(1, -1e3), "shift 1e7" = c(1, 1e7))
  for (case in c("neither", "both")) {
    set.seed(31)
    s <- sim
    if (case == "both") {
      s$Wl <- matrix(rnorm(length(s$y)), ncol = 1)
      s$Ws <- matrix(runif(length(s$y), -1, 1), ncol = 1)
    }
    args <- kv_args(s, n0 = 100L, m = 200L,
                    mzw = if (case == "both") matrix(c(5L, 4L, 6L), 1, 3))
    ref <- kv_units_fit(args)
    for (nm in names(transforms)) {
      ab <- transforms[[nm]]
      what <- paste(case, nm)
      res <- kv_units_fit(kv_transform_z(args, ab[1], ab[2]))
      expect_identical(res$datintls$kcf, ref$datintls$kcf, info = what)
      expect_identical(res$datintls$knf, ref$datintls$knf, info = what)
      for (side in 1:2) {
        expect_equal((res$datls$Kcf[[side]] - ab[2]) / ab[1], ref$datls$Kcf[[side]],
                     tolerance = 1e-7, info = what)
      }
      expect_equal(res$atesummary[, "postmean"], ref$atesummary[, "postmean"],
                   tolerance = 1e-5, info = what)
      expect_equal(res$logmargls$logmarg, ref$logmargls$logmarg, tolerance = 1e-5,
                   info = what)
      expect_equal(res$datgls$ghat, ref$datgls$ghat, tolerance = 1e-5, info = what)
      for (tab in res$thetasummaryls) {
        expect_true(all(is.finite(tab[, "ineff"])), info = what)
      }
    }
  }
})

test_that("the O-U prior's gaps are in units of z: an origin moves nothing, units too large are named", {
  set.seed(41)
  args <- kv_case_args("linear", n = 600, n0 = 50L, m = 100L)
  ref <- kv_units_fit(args)
  res <- kv_units_fit(kv_transform_z(args, 1, 1e4))
  expect_identical(res$datintls$kcf, ref$datintls$kcf)
  expect_equal(res$atesummary[, "postmean"], ref$atesummary[, "postmean"], tolerance = 1e-5)
  expect_equal(res$logmargls$logmarg, ref$logmargls$logmarg, tolerance = 1e-5)
  expect_error(kv_units_fit(kv_transform_z(args, 1e6, 0)),
               "complier piece (left|right) of the threshold: the Ornstein-Uhlenbeck prior .* knot gaps \\(the largest is [0-9.e+]+ in the units")
})

test_that("the outcome's units carry through when its priors are rescaled with it", {
  set.seed(51)
  args <- kv_case_args("both", n = 600, n0 = 50L, m = 100L)
  ref <- kv_units_fit(args)
  n <- length(args$y)
  for (cy in c(1e-8, 1e8)) {
    a <- args
    a$y <- cy * a$y
    a$b0c <- cy * a$b0c
    a$b0n <- cy * a$b0n
    a$b0a <- cy * a$b0a
    for (nm in c("s2meanc", "s2sdc", "s2meann", "s2sdn", "s2meana", "s2sda",
                 "lamscalec", "lamscalen", "lamscalea"))
      a[[nm]] <- cy^2 * a[[nm]]
    res <- kv_units_fit(a)
    what <- paste("y times", cy)
    expect_equal(res$atesummary[, 1:5], cy * ref$atesummary[, 1:5], tolerance = 1e-8, info = what)
    expect_equal(res$atesummary[, "ineff"], ref$atesummary[, "ineff"], tolerance = 1e-6, info = what)
    expect_equal(res$logmargls$logmarg, ref$logmargls$logmarg - n * log(cy), tolerance = 1e-8,
                 info = what)
    for (nm in names(res$thetasummaryls)) {
      expect_equal(res$thetasummaryls[[nm]][, "ineff"], ref$thetasummaryls[[nm]][, "ineff"],
                   tolerance = 1e-6, info = paste(what, nm))
    }
    expect_false(anyNA(unlist(res$datgls)), info = what)
  }
})

test_that("a spline covariate with a far value gets its spline; one that cannot carry it is named", {
  set.seed(61)
  args <- kv_case_args("spline", n = 800, n0 = 50L, m = 100L,
                       mzw = matrix(c(6L, 6L, 6L, 5L, 5L, 5L), 2, 3, byrow = TRUE))
  for (far in c(3.5, 8, -20)) {
    a <- args
    a$Ws[7, 1] <- far
    res <- kv_units_fit(a)
    expect_true(is.finite(res$atesummary[1, "postmean"]), info = far)
    # The complier spline of column 1: at least four increasing knots over
    # the whole column of the complier cells.
    k <- res$datls$Kfls$Kcf[[3]]
    cells <- a$x == 0 & a$z < a$tau | a$x == 1 & a$z >= a$tau
    expect_gte(length(k), 4)
    expect_true(all(diff(k) > 0), info = far)
    expect_equal(range(k), range(a$Ws[cells, 1]), info = far)
  }
  # Two clumps, a few other values and one far value: neither the grid nor
  # the quantiles give four distinct knots.
  a <- args
  a$Ws[, 1] <- c(50, seq(2, 5, length.out = 40), rep(0:1, length.out = length(a$y) - 41))
  expect_error(kv_units_fit(a), "spline covariate column 1 of Ws: its values \\(from 0 to [0-9]+\\)")
})

test_that("a regression function whose posterior is nearly a point has sd 0 or more, never NaN", {
  # An outcome of 1000 that varies by a millionth: the function's posterior sd
  # is some 1e-11 of its mean, below the rounding of the mean of squares.
  set.seed(5)
  sim <- kv_sim(n = 400)
  sim$y <- 1000 + 1e-6 * (sim$y - mean(sim$y))
  a <- kv_args(sim, n0 = 50L, m = 200L)
  for (nm in c("s2meanc", "s2sdc", "s2meann", "s2sdn", "s2meana", "s2sda",
               "lamscalec", "lamscalen", "lamscalea"))
    a[[nm]] <- 1e-12 * a[[nm]]
  res <- kv_units_fit(a, seed = 1)
  for (nm in c("gsd", "gnsd", "gasd")) {
    expect_false(anyNA(res$datgls[[nm]]), info = nm)
    expect_true(all(res$datgls[[nm]] >= 0), info = nm)
  }
  expect_true(any(res$datgls$gsd == 0))  # the case the floor is for
})
