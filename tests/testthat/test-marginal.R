# The log marginal likelihood of the type model: each reduced run is checked
# against the main run's type splits and run again from the posterior means
# when it has left their region, a call whose posterior means lie between
# regions of the posterior or whose numbers are not all finite ends with a
# warning, and the nse counts what the identity at other points of the
# posterior shows.

# The example's three types and functions with a running variable in whole
# years, skewed, and the threshold between two values (3,000 units); the
# functions of (z - tau) over half the range of z.
marg_skewed <- function() {
  set.seed(317)
  z <- sample(18:57, 3000, TRUE, prob = exp(-(1:40) / 40))
  kv_sim_types(z, 37.5, scale = diff(range(z)) / 2)
}

# Ages 18..65 drawn uniformly and the threshold 30 between two ages (3,000
# units); the functions of (z - tau) over half the range of z.
marg_ages <- function() {
  set.seed(30004)
  z <- sample(18:65, 3000, TRUE)
  kv_sim_types(z, 30, scale = diff(range(z)) / 2)
}

# One estimation with the settings of tools/example.R after set.seed(seed):
# its log marginal likelihood, the checks' attribute and the warnings.
marg_fit <- function(args, seed) {
  warnings <- character()
  set.seed(seed)
  fit <- withCallingHandlers(
    do.call(kolvantextqvlam0, args),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(logmarg = fit$logmargls$logmarg, nse = fit$logmargls$nse,
       check = attr(fit$logmargls, "check"), warnings = warnings)
}

test_that("every chain seed of a skewed sample gives one log marginal likelihood, or warns", {
  args <- kv_args(marg_skewed(), n0 = 1000L, m = 4000L)
  # The second reduced runs of chain seeds 2, 8, 12, 15 and 19 stay where the
  # ordinate of beta* is far lower than over the main run; taken as they are,
  # their log marginal likelihoods would come out 35 to 190 above the others'
  # (-2436, -2518, -2530, -2430, -2568 against -2613 to -2619), and the check
  # runs them again from the posterior means. Seed 22's posterior means lie
  # between two regions that its main run visited.
  seeds <- c(1, 2, 3, 8, 12, 15, 19, 22)
  fits <- lapply(seeds, function(s) marg_fit(args, s))
  names(fits) <- seeds
  redone <- vapply(fits, function(f) f$check$redone, TRUE)
  trusted <- vapply(fits, function(f) f$check$trusted, TRUE)
  expect_identical(names(which(redone)), c("2", "8", "12", "15", "19", "22"))
  expect_identical(names(which(!trusted)), "22")
  lm <- vapply(fits[trusted], function(f) f$logmarg, 0)
  expect_lt(max(abs(lm - median(lm))), 15)
  # The run kept is in the main run's region again: its ordinate of beta*
  # is within the check's margin of that over the main run's splits.
  for (s in names(which(redone & trusted))) expect_gt(fits[[s]]$check$gap, -10, label = s)
  # A warning exactly where the checks say the value cannot be trusted.
  for (s in names(fits)) {
    w <- grep("cannot be trusted", fits[[s]]$warnings, value = TRUE)
    expect_length(w, if (trusted[[s]]) 0 else 1)
  }
  w <- grep("cannot be trusted", fits[["22"]]$warnings, value = TRUE)
  expect_match(w, "between regions of the posterior", fixed = TRUE)
  expect_match(w, "logmargls$logmarg", fixed = TRUE)
  expect_match(w, "longer main run", fixed = TRUE)
  expect_match(w, "other seeds", fixed = TRUE)
})

test_that("the Student-t sampler's second reduced run is checked the same way", {
  args <- kv_args(marg_skewed(), distribution = "student", nu = 5, n0 = 1000L, m = 4000L)
  # Chain seed 1's second reduced run averages its ordinate of beta* 308
  # below the main run's; seed 2's posterior means lie between regions (its
  # value is 33 above).
  one <- marg_fit(args, 1)
  two <- marg_fit(args, 2)
  expect_true(one$check$redone)
  expect_true(one$check$trusted)
  expect_length(one$warnings, 0)
  expect_false(two$check$trusted)
  expect_true(two$check$between)
  expect_length(grep("cannot be trusted", two$warnings), 1)
  expect_lt(abs(one$logmarg - (-2667.2)), 15)
})

test_that("a first reduced run that has left the main run's region is done again", {
  args <- kv_args(marg_skewed(), distribution = "student", nu = 5, n0 = 1000L, m = 4000L)
  # Chain seed 12's first reduced run averages its ordinate of (s2*, q*) 1.9
  # below the main run's type splits; kept, it would put the log marginal
  # likelihood at -2663.0, 4.5 above the median of the seeds (-2667.5). Done
  # again from the posterior means, the run is within the check's margin and
  # the value with the others.
  f <- marg_fit(args, 12)
  expect_true(f$check$firstredone)
  expect_gt(f$check$firstgap, -1)
  expect_false(f$check$firstapart)
  expect_true(f$check$trusted)
  expect_length(f$warnings, 0)
  expect_lt(abs(f$logmarg - (-2667.5)), 1.5)
})

test_that("a run the checks pass keeps its log marginal likelihood", {
  # The example's design: the checks pass chain seeds 1 and 2, so their log
  # marginal likelihoods are those of the main and reduced runs alone, the
  # reference values below.
  set.seed(12345)
  args <- kv_args(kv_sim(2000), n0 = 1000L, m = 4000L)
  ref <- c(-1646.9344455026542, -1647.370192993696)
  for (s in 1:2) {
    f <- marg_fit(args, s)
    expect_false(f$check$redone, label = s)
    expect_false(f$check$firstredone, label = s)
    expect_true(f$check$trusted, label = s)
    expect_lt(f$check$above, 0.05, label = s)
    expect_equal(f$logmarg, ref[s], tolerance = 1e-12, label = s)
    expect_length(f$warnings, 0)
    expect_true(is.finite(f$nse) && f$nse > 0, label = s)
  }
})

test_that("the identity at the halves' means widens the nse where it lands lower", {
  args <- kv_args(marg_ages(), n0 = 1000L, m = 4000L)
  # On this sample the log ordinate of beta* has a standard deviation of 26
  # to 61 over the draws of the second reduced run, and its mean rests on
  # one to five of them; the log marginal likelihoods of chain seeds 1 to 24
  # spread with sd 4.3 about their median, -2510.2, where the delta-method
  # errors are about 1 to 2. Seed 2 lies 5.8 above that median with a
  # delta-method error of 0.89 and gaps above 0: the identity at the
  # posterior means of its main run's two halves comes out 4.4 and 6.1
  # lower, and the lower enters the nse, 6.1 in all. Seed 3's come out
  # higher; its nse is the delta-method error alone (its second reduced
  # run, done again from the posterior means, lies 2.2 above the main run's
  # splits). The halves change neither's log marginal likelihood nor any
  # other result.
  cases <- list(
    list(seed = 2, redone = FALSE, logmarg = -2504.4406528181366, halfgaps = c(-4.429, -6.075),
         nse = sqrt(0.89114218330137662^2 + 6.0745544658911470^2)),
    list(seed = 3, redone = TRUE, logmarg = -2514.8143868112711, halfgaps = c(5.382, 0.774),
         nse = 1.6353561689440403))
  for (cs in cases) {
    f <- marg_fit(args, cs$seed)
    lab <- paste("seed", cs$seed)
    expect_true(f$check$trusted, label = lab)
    expect_true(f$check$finite, label = lab)
    expect_identical(f$check$redone, cs$redone, label = lab)
    expect_gt(f$check$gap, 0, label = lab)
    expect_length(f$warnings, 0)
    expect_equal(f$logmarg, cs$logmarg, tolerance = 1e-12, label = lab)
    expect_equal(f$check$halfgaps, cs$halfgaps, tolerance = 1e-3, label = lab)
    expect_equal(f$nse, cs$nse, tolerance = 1e-10, label = lab)
  }
})

test_that("ordinary designs do not warn about the log marginal likelihood", {
  # The four covariate cases at 300 units and a separated design, both laws.
  for (case in c("neither", "linear", "spline", "both")) for (dist in c("gaussian", "student")) {
    set.seed(31)
    args <- kv_case_args(case, distribution = dist, n = 300, n0 = 500L, m = 1000L)
    f <- marg_fit(args, 1)
    lab <- paste(case, dist)
    expect_true(f$check$trusted, label = lab)
    expect_lt(f$check$above, 0.1, label = lab)
    expect_length(grep("cannot be trusted", f$warnings), 0)
  }
  set.seed(32)
  f <- marg_fit(kv_args(kv_sim_apart(1000), n0 = 500L, m = 1000L), 1)
  expect_true(f$check$trusted)
  expect_false(f$check$redone)
})

test_that("a number that is not finite makes the value untrusted, and the warning says so", {
  fake <- function(check, ...) {
    list(logmargls = structure(list(logmarg = -100.5, nse = NaN, pdflamst = -7.9, ...), check = check))
  }
  base <- list(redone = FALSE, gap = 0.4, above = 0, between = FALSE, apart = FALSE,
               firstredone = FALSE, firstgap = -0.1, firstapart = FALSE,
               halfgaps = c(0.3, -0.2), finite = FALSE, trusted = FALSE)
  # Which number is not finite, as the warning names it.
  cases <- list(
    list(check = list(gap = NaN), pdfbs2q = 71.9, says = "gap = NaN"),
    list(check = list(firstgap = -Inf), pdfbs2q = 71.9, says = "firstgap = -Inf"),
    list(check = list(halfgaps = c(NaN, 0.2)), pdfbs2q = 71.9, says = "halfgaps = NaN, 0.2"),
    list(check = list(), pdfbs2q = Inf, says = "pdfbs2q = Inf"))
  for (cs in cases) {
    msg <- kolvantex:::marginalwarning(fake(modifyList(base, cs$check), pdfbs2q = cs$pdfbs2q))
    expect_match(msg, "cannot be trusted: some of the numbers it is computed from are not finite",
                 fixed = TRUE, label = cs$says)
    expect_match(msg, cs$says, fixed = TRUE, label = cs$says)
    expect_match(msg, "nse = NaN", fixed = TRUE, label = cs$says)
    expect_no_match(msg, "between regions")
    expect_no_match(msg, "little mass")
  }
  # With another reason as well, both are given.
  both <- modifyList(base, list(gap = NaN, between = TRUE, above = 0.4))
  msg <- kolvantex:::marginalwarning(fake(both, pdfbs2q = 71.9))
  expect_match(msg, "not finite (NaN or infinite)", fixed = TRUE)
  expect_match(msg, "40% of the main run's draws", fixed = TRUE)
  # Finite and trusted: no warning.
  expect_null(kolvantex:::marginalwarning(
    fake(modifyList(base, list(finite = TRUE, trusted = TRUE)), pdfbs2q = 71.9)))
})

test_that("the warning names what the checks found", {
  fake <- function(check) list(logmargls = structure(list(logmarg = -100.5), check = check))
  base <- list(redone = FALSE, gap = 0.4, above = 0, between = FALSE, apart = FALSE, trusted = TRUE,
               firstredone = FALSE, firstgap = -0.1, firstapart = FALSE, halfgaps = c(0.3, 1.2),
               finite = TRUE)
  expect_null(kolvantex:::marginalwarning(fake(base)))
  expect_null(kolvantex:::marginalwarning(list(logmargls = list(logmarg = 1))))
  between <- modifyList(base, list(above = 0.47, between = TRUE, trusted = FALSE))
  msg <- kolvantex:::marginalwarning(fake(between))
  expect_match(msg, "logmargls$logmarg = -100.50", fixed = TRUE)
  expect_match(msg, "47% of the main run's draws", fixed = TRUE)
  expect_no_match(msg, "done again")
  apart <- modifyList(base, list(redone = TRUE, gap = -23.25, apart = TRUE, trusted = FALSE))
  msg <- kolvantex:::marginalwarning(fake(apart))
  expect_match(msg, "done again from the posterior means, still averages", fixed = TRUE)
  expect_match(msg, "23.2 below", fixed = TRUE)
  expect_match(msg, "second reduced run", fixed = TRUE)
  expect_no_match(msg, "between regions")
  first <- modifyList(base, list(firstredone = TRUE, firstgap = -1.75, firstapart = TRUE,
                                 trusted = FALSE))
  msg <- kolvantex:::marginalwarning(fake(first))
  expect_match(msg, "the first reduced run, done again from the posterior means", fixed = TRUE)
  expect_match(msg, "variances and type probabilities 1.8 below", fixed = TRUE)
  expect_no_match(msg, "second reduced run")
})
