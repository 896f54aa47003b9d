# The smoothness step and the coefficient step of the type sampler belong to
# one prior, and a coefficient block that loses all its units keeps its
# smoothness value and its coefficients on their prior instead of drifting.

test_that("a chain that loses every complier runs to the end with finite results", {
  # 13 compliers in 300 units and alpha_c tiny: the type draws soon leave both
  # complier pieces without a unit, and q_c stays below 0.001 in every
  # retained draw. Drawn given their blocks' coefficients, as those of blocks
  # with units are, the complier smoothness values would fall by orders of
  # magnitude per iteration until the posterior precision is singular; drawn
  # with the coefficients from their joint prior, they stay finite and away
  # from zero.
  set.seed(1015)
  sim <- kv_sim(n = 300, q = c(0.02, 0.49, 0.49))
  args <- kv_args(sim, n0 = 300L, m = 300L)
  args$alpha <- c(1e-3, 1, 1)
  set.seed(1)
  res <- kv_call(args)
  expect_lt(max(res$thetamls$qm[, 1]), 1e-3)
  expect_true(all(is.finite(res$thetamls$lamc)))
  expect_true(all(is.finite(res$atem)))
  expect_true(is.finite(res$logmargls$logmarg))
  # The complier smoothness values stay where their prior puts them (mean 1, sd 1).
  expect_gt(min(res$thetamls$lamc), 1e-6)
})

test_that("twenty short runs on small well-separated samples end without error", {
  ok <- vapply(1:20, function(seed) {
    set.seed(1000 + seed)
    sim <- kv_sim_apart(n = 300)
    args <- kv_args(sim, n0 = 100L, m = 200L)
    res <- tryCatch(kv_call(args), error = function(e) conditionMessage(e))
    is.list(res) && all(is.finite(res$atem)) && is.finite(res$logmargls$logmarg)
  }, logical(1))
  expect_true(all(ok))
})

test_that("runs where no block loses its units keep their reference values", {
  # Reference values of the sampler for the two covariate cases whose complier
  # pieces keep their Ornstein-Uhlenbeck prior, both samplers starting from a
  # classification of the mixed cells and a start q drawn given it. No block
  # of these runs loses its units (q_c stays above 0.25), so the step for
  # uninformed blocks takes no part in them.
  # (sum of the ate draws, log marginal likelihood, sum of the complier coefficient draws)
  ref <- list("linear gaussian" = c(253.48568537005949, -318.34680652540840, 2183.58448087770103),
              "linear student" = c(212.51360458890008, -390.19826515871540, 2342.69585700521111),
              "spline gaussian" = c(221.91821954825389, -354.15750904336835, 2185.26676658067345),
              "spline student" = c(111.15597891064631, -398.22969535587623, 2288.84179424492004))
  for (case in c("linear", "spline")) for (dist in c("gaussian", "student")) {
    set.seed(2024)
    a <- kv_case_args(case, distribution = dist, n = 300, n0 = 100L, m = 200L)
    f <- kv_call(a)
    got <- c(sum(f$atem), f$logmargls$logmarg, sum(f$thetamls$betac))
    expect_equal(got, ref[[paste(case, dist)]], tolerance = 1e-8, label = paste(case, dist))
  }
})
