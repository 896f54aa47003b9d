# A chain can settle in a mode of the posterior where almost no unit is a
# complier. The call then ends normally, with a warning that sets the
# posterior mean complier share against the share the cells imply.

# A result list with the cell counts (side by treatment received), the
# retained draws of the type probabilities and their posterior table, as the
# rule reads them. draws: the complier shares of the retained draws.
fakefit <- function(N00, N10, N01, N11, draws) {
  qm <- cbind(draws, (1 - draws) * 0.6, (1 - draws) * 0.4)
  dimnames(qm) <- NULL
  q <- cbind(postmean = colMeans(qm), postsd = apply(qm, 2, sd))
  list(datls = list(Nf = matrix(as.integer(c(N00, N10, N01, N11)), 2, 2)),
       thetasummaryls = list(q = q), thetamls = list(qm = coda::mcmc(qm)))
}
# m draws spread as a normal law of the given mean and sd (its quantiles at
# equally spaced probabilities), kept inside (0, 1).
spread <- function(m, mean, sd) pmin(pmax(qnorm(ppoints(m), mean, sd), 1e-4), 1 - 1e-4)

test_that("the rule counts the draws far below the cells' share", {
  # 870 units below tau (218 treated), 130 at or above it (108 treated): the
  # cells imply 108/130 - 218/870 = 0.580 with standard error 0.036; a draw is
  # far below it under min(0.580 - 2 * 0.036, 0.580 / 3) = 0.193.
  big <- function(draws) fakefit(652, 22, 218, 108, draws)
  lost <- spread(3200, 0.02, 0.01)
  kept <- spread(800, 0.55, 0.04)
  # 120 units, the cells of the Student-t sample below: 48/66 - 14/54 = 0.468
  # (standard error 0.081), far below 0.156.
  small <- function(draws) fakefit(40, 18, 14, 48, draws)
  # 1,000 units, 10% compliers: 276/507 - 220/493 = 0.098 (standard error
  # 0.031, about 3 from zero), far below 0.033.
  few <- function(draws) fakefit(273, 231, 220, 276, draws)
  cases <- list(
    list("collapsed chain", big(spread(4000, 0.025, 0.006)), TRUE),
    list("chain in the main mode", big(spread(4000, 0.55, 0.04)), FALSE),
    list("a share off by a third", big(spread(4000, 0.39, 0.04)), FALSE),
    # Lost partway: 80% of the draws at 0.02, the rest at 0.55. Mean 0.126,
    # sd 0.21: the mean is within 4 sqrt(se^2 + sd^2) of the cells' share.
    list("lost after a fifth of the run", big(c(kept, lost)), TRUE),
    list("lost for the last 30%", big(c(spread(2800, 0.55, 0.04), spread(1200, 0.02, 0.01))), TRUE),
    # A chain that visits the mode without compliers for a tenth of its run.
    list("a short visit", big(c(spread(3600, 0.55, 0.04), spread(400, 0.02, 0.01))), FALSE),
    # Below half the cells' share but not near zero: a chain that moves widely.
    list("uncertain share", big(spread(4000, 0.35, 0.08)), FALSE),
    list("small sample, collapsed", small(spread(4000, 0.02, 0.02)), TRUE),
    list("small sample, lost after half the run", small(c(spread(2000, 0.45, 0.1), spread(2000, 0.01, 0.01))), TRUE),
    list("small sample, share a third below the cells'", small(spread(4000, 0.32, 0.1)), FALSE),
    list("few compliers, lost", few(spread(4000, 0.002, 0.002)), TRUE),
    list("few compliers, kept", few(spread(4000, 0.085, 0.025)), FALSE),
    # Cells 1.9 standard errors from zero cannot tell a chain without
    # compliers from one with them (300 units: 44/150 - 30/150 = 0.093).
    list("cells near zero", fakefit(120, 106, 30, 44, spread(4000, 0.005, 0.005)), FALSE),
    list("cells implying no compliers", fakefit(300, 300, 200, 200, spread(4000, 0.01, 0.01)), FALSE),
    # 20,000 units (cells 0.5, standard error 0.006): a posterior 10 standard
    # errors off the cells' share is not a lost chain.
    list("large sample, share off the cells'",
         fakefit(7500, 2500, 2500, 7500, spread(4000, 0.44, 0.01)), FALSE))
  for (cs in cases) {
    msg <- kolvantex:::complierwarning(cs[[2]])
    expect_identical(!is.null(msg), cs[[3]], label = cs[[1]])
  }
  msg <- kolvantex:::complierwarning(cases[[1]][[2]])
  expect_match(msg, "posterior mean share is 0.025, while the cells imply 0.580", fixed = TRUE)
  expect_match(msg, "standard error 0.036), and 100% of the retained draws of the share lie below 0.193",
               fixed = TRUE)
  expect_match(msg, "other seeds", fixed = TRUE)
  expect_match(msg, "logmargls$logmarg", fixed = TRUE)
  msg <- kolvantex:::complierwarning(cases[[4]][[2]])
  expect_match(msg, "posterior mean share is 0.126, while the cells imply 0.580", fixed = TRUE)
  expect_match(msg, "and 80% of the retained draws", fixed = TRUE)
  # A result without the draws or the cells gives no message.
  fit <- cases[[1]][[2]]
  expect_null(kolvantex:::complierwarning(within(fit, thetamls <- list())))
  expect_null(kolvantex:::complierwarning(within(fit, datls <- list())))
})

test_that("chains that lose the compliers partway or have few to lose warn", {
  # (sample, error law, chain seed, chain lengths, whether the chain warns)
  # 120 units, Student-t: chain seed 2 ends with 91% of its draws below 0.156
  # (cells: 0.468), share 0.055, posterior sd 0.119; with 500 burn-in and 1000
  # draws it loses them halfway (share 0.201, sd 0.207). 10% compliers, 1,000
  # units: the chain holds shares near 0.002 (cells: 0.098, 3 standard errors
  # from zero); 2,000 units of the same design whose chain keeps them (share
  # 0.084, cells 0.113) do not warn.
  cases <- list(
    list(name = "partway, 120 units", seed = 72, dist = "student", chain = 2, n0 = 1000, m = 4000,
         sim = function() kv_sim_types(runif(120, -1, 1), 0, "student"), warns = TRUE),
    list(name = "partway, shorter chain", seed = 72, dist = "student", chain = 2, n0 = 500, m = 1000,
         sim = function() kv_sim_types(runif(120, -1, 1), 0, "student"), warns = TRUE),
    list(name = "10% compliers, 1000 units", seed = 9, dist = "gaussian", chain = 1, n0 = 1000,
         m = 4000, sim = function() kv_sim_types(runif(1000, -1, 1), 0, q = c(.1, .45, .45)), warns = TRUE),
    list(name = "10% compliers kept, 2000 units", seed = 1, dist = "gaussian", chain = 1, n0 = 500,
         m = 1000, sim = function() kv_sim_types(runif(2000, -1, 1), 0, q = c(.1, .45, .45)), warns = FALSE))
  for (cs in cases) {
    set.seed(cs$seed)
    sim <- cs$sim()
    args <- kv_args(sim, distribution = cs$dist, n0 = cs$n0, m = cs$m)
    set.seed(cs$chain)
    if (cs$warns) {
      expect_warning(fit <- do.call(kolvantextqvlam0, args), "lost the compliers", label = cs$name)
    } else {
      expect_no_warning(fit <- do.call(kolvantextqvlam0, args), message = "lost the compliers")
      expect_gt(fit$thetasummaryls$q[1, "postmean"], 0.05, label = cs$name)
    }
  }
})

test_that("a chain that has lost the compliers warns; the other chains of its sample do not", {
  # (sample, chain seeds, whether the chain is held with almost no compliers)
  # The skewed sample: of chain seeds 1 to 8, seeds 1, 5 and 6 settle with a
  # complier share near 0.017 while the cells imply 0.50, the others near
  # 0.45. The example's design at 100 units: chain seed 1 settles at 0.018
  # (cells: 0.52).
  cases <- list(
    list(name = "skewed, 1000 units", seed = 914, sim = function() kv_sim_skew(1000),
         chains = c("1" = TRUE, "2" = FALSE)),
    list(name = "example design, 100 units", seed = 6, sim = function() kv_sim(100),
         chains = c("1" = TRUE)))
  for (cs in cases) {
    set.seed(cs$seed)
    sim <- cs$sim()
    args <- kv_args(sim, n0 = 500L, m = 1000L)
    for (ch in names(cs$chains)) {
      lab <- sprintf("%s, chain seed %s", cs$name, ch)
      set.seed(as.integer(ch))
      if (cs$chains[[ch]]) {
        expect_warning(fit <- do.call(kolvantextqvlam0, args), "lost the compliers", label = lab)
        expect_lt(fit$thetasummaryls$q[1, "postmean"], 0.05, label = lab)
      } else {
        expect_no_warning(fit <- do.call(kolvantextqvlam0, args), message = "lost the compliers")
        expect_gt(fit$thetasummaryls$q[1, "postmean"], 0.3, label = lab)
      }
      # The warning changes nothing of the result.
      set.seed(as.integer(ch))
      expect_identical(suppressWarnings(do.call(kolvantextqvlam0, args)), fit, label = lab)
    }
  }
})

test_that("ordinary designs end without the warning", {
  cases <- list(
    list(name = "example design", sim = function() kv_sim(300), dist = "gaussian"),
    list(name = "example design, Student-t", sim = function() kv_sim(300, errors = "student"),
         dist = "student"),
    list(name = "types apart", sim = function() kv_sim_apart(300), dist = "gaussian"),
    list(name = "types apart, linear covariates",
         sim = function() kv_sim_apart(300, errors = "student", nwl = 2), dist = "student"))
  for (cs in cases) for (seed in 1:2) {
    set.seed(300 + seed)
    args <- kv_args(cs$sim(), distribution = cs$dist, n0 = 200L, m = 300L)
    set.seed(seed)
    expect_no_warning(fit <- do.call(kolvantextqvlam0, args))
    expect_gt(fit$thetasummaryls$q[1, "postmean"], 0.3,
              label = sprintf("%s, seed %d", cs$name, seed))
  }
})

test_that("where a start q from the prior loses the compliers, no chain of eight loses them", {
  # With 4 covariates and 300 units, chain seed 1 started from a q drawn from
  # its prior (q_c = 0.04) ends with a complier share of 0.01 (cells: 0.54).
  # The start q drawn given the start's classification of the cells keeps
  # them in every chain.
  set.seed(1)
  sim <- kv_sim(300, errors = "student", nwl = 2, nws = 2)
  args <- kv_args(sim, distribution = "student", n0 = 200L, m = 300L)
  share <- vapply(1:8, function(ch) {
    set.seed(ch)
    kv_call(args)$thetasummaryls$q[1, "postmean"]
  }, numeric(1))
  expect_true(all(share > 0.35), label = paste(round(share, 3), collapse = " "))
})
