# A chain can settle in a mode of the posterior where almost no unit is a
# complier. The call then ends normally, with a warning that sets the
# posterior mean complier share against the share the cells imply.

# A result list with the cell counts (side by treatment received) and the
# posterior table of the type probabilities, as the rule reads them.
fakefit <- function(N00, N10, N01, N11, share, sd) {
  q <- matrix(c(share, 0.3, 0.2, sd, 0.02, 0.02), 3, 2,
              dimnames = list(NULL, c("postmean", "postsd")))
  list(datls = list(Nf = matrix(as.integer(c(N00, N10, N01, N11)), 2, 2)),
       thetasummaryls = list(q = q))
}

test_that("the rule sets the posterior share against the cells' share and its uncertainty", {
  # 870 units below tau (218 treated), 130 at or above it (108 treated): the
  # cells imply 108/130 - 218/870 = 0.580 with standard error 0.036.
  cases <- list(
    list("collapsed chain", fakefit(652, 22, 218, 108, 0.025, 0.006), TRUE),
    list("chain in the main mode", fakefit(652, 22, 218, 108, 0.55, 0.04), FALSE),
    list("a share off by a third", fakefit(652, 22, 218, 108, 0.39, 0.04), FALSE),
    # Below half the cells' share, but a chain that moves between the modes.
    list("uncertain share", fakefit(652, 22, 218, 108, 0.25, 0.12), FALSE),
    # 100 units: the cells imply 37/50 - 12/50 = 0.50 with standard error 0.09.
    list("small sample, collapsed", fakefit(38, 13, 12, 37, 0.02, 0.02), TRUE),
    list("small sample, share a third of the cells'", fakefit(38, 13, 12, 37, 0.16, 0.1), FALSE),
    # Few compliers in the design: the cells imply 0.06 (standard error 0.02).
    list("few compliers", fakefit(600, 400, 100, 100, 0.02, 0.01), FALSE),
    list("cells implying no compliers", fakefit(300, 300, 200, 200, 0.01, 0.01), FALSE))
  for (cs in cases) {
    msg <- kolvantex:::complierwarning(cs[[2]])
    expect_identical(!is.null(msg), cs[[3]], label = cs[[1]])
  }
  msg <- kolvantex:::complierwarning(cases[[1]][[2]])
  expect_match(msg, "posterior mean share is 0.025, while the cells imply 0.580", fixed = TRUE)
  expect_match(msg, "other seeds", fixed = TRUE)
  expect_match(msg, "logmargls$logmarg", fixed = TRUE)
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

test_that("where a start q from the prior lost the compliers, no chain of eight loses them", {
  # With 4 covariates and 300 units, chain seed 1 started from a q drawn from
  # its prior (q_c = 0.04) and ended with a complier share of 0.01 (cells:
  # 0.54). The start q now follows the start's classification of the cells.
  set.seed(1)
  sim <- kv_sim(300, errors = "student", nwl = 2, nws = 2)
  args <- kv_args(sim, distribution = "student", n0 = 200L, m = 300L)
  share <- vapply(1:8, function(ch) {
    set.seed(ch)
    kv_call(args)$thetasummaryls$q[1, "postmean"]
  }, numeric(1))
  expect_true(all(share > 0.35), label = paste(round(share, 3), collapse = " "))
})
