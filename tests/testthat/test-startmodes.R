# Where the three types lie apart, the type sampler must reach the main mode:
# a chain started from whole-cell fits settles, in nearly every run, with the
# never-taker function left of the threshold and the always-taker function
# right of it on the compliers, a complier variance about ten times the noise
# variance and a complier share about 0.5 where it is 0.6.

test_that("samples whose types lie apart end in the main mode under both error models", {
  cases <- list(
    list(name = "gaussian, no covariates", errors = "gaussian", nwl = 0, seed = 24),
    list(name = "student, linear covariates", errors = "student", nwl = 2, seed = 25))
  for (cs in cases) {
    for (r in 1:2) {
      set.seed(100 * cs$seed + r)
      sim <- kv_sim_apart(n = 600, errors = cs$errors, nwl = cs$nwl)
      args <- kv_args(sim, distribution = cs$errors, n0 = 200L, m = 300L)
      res <- kv_call(args)
      lab <- sprintf("%s, sample %d", cs$name, r)
      share <- mean(sim$type == "c")
      expect_lt(abs(res$thetasummaryls$q[1, "postmean"] - share), 0.05, label = lab)
      # The complier variance near that of the noise (0.09, for Student-t
      # errors the squared scale), not about 1.
      expect_lt(res$thetasummaryls$s2c[1, "postmean"], 0.2, label = lab)
      expect_lt(res$atesummary[1, "lower"], sim$ate, label = lab)
      expect_gt(res$atesummary[1, "upper"], sim$ate, label = lab)
    }
  }
})

test_that("one seed, one result, and R's generator left in one state", {
  set.seed(2401)
  sim <- kv_sim_apart(n = 400)
  args <- kv_args(sim, n0 = 50L, m = 50L)
  set.seed(3)
  a <- kv_call(args)
  after <- runif(1)
  set.seed(3)
  b <- kv_call(args)
  expect_identical(a$atem, b$atem)
  expect_identical(a$logmargls$logmarg, b$logmargls$logmarg)
  expect_identical(runif(1), after)
})
