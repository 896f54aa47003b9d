# Runs that cannot fit end at once, before anything is drawn, in an R error
# that names the argument; values that are not what they seem are shown as
# they are. The estimator and the two regression entries, called as R calls
# them.

lim_entries <- c("estimator", "gaussreg", "gaussregsn")
lim_args <- function(entry) {
  if (entry != "estimator") return(reg_args(entry))
  set.seed(11)
  kv_args(kv_sim(n = 300), n0 = 10L, m = 20L)
}
lim_call <- function(entry, a) if (entry == "estimator") kv_call(a) else reg_call(entry, a)

# Units of a cell of the estimator's sample (side of tau, treatment).
lim_units <- function(a, above, treated) sum((a$z >= a$tau) == above & a$x == treated)

lim_memory <- "of this machine: give a smaller m"
lim_iterations <- "a chain can count: give a smaller n0 or m"

# Each row: the case, the entries, a change of the valid arguments (values or
# a function of them) and the message (or a function of the arguments giving
# it), matched as it stands.
lim_bad <- list(
  list("n0 at the int limit", "estimator", list(n0 = 2^31 - 1),
       "n0 + 3 m, the number of iterations, is 2147483707 (n0 = 2147483647 burn-in iterations, then m = 20 retained draws and m in each of the two reduced runs of the marginal likelihood), more than the 2147483647 a chain can count: give a smaller n0 or m"),
  list("n0 at the int limit", "gaussreg", list(n0 = 2^31 - 1),
       "n0 + m, the number of iterations, is 2147483667 (n0 = 2147483647 burn-in iterations, then m = 20 retained draws), more than the 2147483647 a chain can count"),
  list("n0 at the int limit", "gaussregsn", list(n0 = 2^31 - 1),
       "n0 + 2 m, the number of iterations, is 2147483687 (n0 = 2147483647 burn-in iterations, then m = 20 retained draws and m in the reduced run of the marginal likelihood)"),
  list("n0 + 3 m one past the limit", "estimator", list(n0 = 2^31 - 1 - 60 + 1), "is 2147483648 ("),
  list("m at the int limit", c("estimator", "gaussregsn"), list(m = 2^31 - 1), lim_iterations),
  list("m at the int limit without burn-in", "gaussreg", list(n0 = 0, m = 2^31 - 1),
       "m = 2147483647 retained draws need 309.2 GB of memory (6 stored numbers per draw, held 3 times over while the result is built), more than the"),
  list("m = 2e8", "estimator", list(m = 2e8), "m = 200000000 retained draws need "),
  list("m = 2e8", "estimator", list(m = 2e8), lim_memory),
  list("m = 1e9", "gaussregsn", list(m = 1e9), "m = 1000000000 retained draws need 216.0 GB of memory"),
  list("n0 NaN", lim_entries, list(n0 = NaN),
       "n0, the number of burn-in iterations, is NaN (not a number): give a whole number of at least 0"),
  list("m NA", lim_entries, list(m = NA),
       "m, the number of retained draws, is NA (missing): give a whole number of at least 20"),
  list("m NaN", lim_entries, list(m = NaN), "m, the number of retained draws, is NaN (not a number)"),
  list("distribution NA without nu", "estimator", list(distribution = NA_character_, nu = NULL),
       "distribution = NA asks for Student-t errors with nu degrees of freedom (the errors are Gaussian only for distribution = \"gaussian\"): nu must be a number, not NULL"),
  list("distribution 'Gaussian' without nu", "estimator", list(distribution = "Gaussian", nu = NULL),
       "distribution = \"Gaussian\" asks for Student-t errors with nu degrees of freedom (the errors are Gaussian only for distribution = \"gaussian\")"),
  list("distribution 'normal' with nu a string", "estimator", list(distribution = "normal", nu = "5"),
       "distribution = \"normal\" asks for Student-t errors with nu degrees of freedom"),
  list("x just above 1", "estimator", function(a) list(x = replace(as.double(a$x), 2, 1 + 1e-12)),
       "x must hold only 0 (not treated) or 1 (treated); x[2] is 1.000000000001"),
  list("x just below 0", "estimator", function(a) list(x = replace(as.double(a$x), 5, -1e-300)),
       "x[5] is -1e-300"),
  list("a knot count just above 4", "estimator", list(mz = c(4 + 1e-9, 4)), "mz[1] is 4.000000001"),
  list("p just above 1", "estimator", list(p = c(0.8, 1 + 1e-12)), "p[2] is 1.000000000001"),
  list("a million knots far from tau below it", "estimator", list(mz = c(1e6, 4)), function(a) {
    n <- lim_units(a, FALSE, 0)
    sprintf("mz[1] = 1000000 knots far from tau of the complier spline below tau: the knots are walked along a grid of that many points, which the walk steps through one by one; grids of more than 100000 points are refused (a grid may have more points than its cell has units, %d with z < tau and x = 0: the walk merges the gaps without units): give mz[1] of at most 100000",
            n)
  }),
  list("mzdel one past the grid bound above tau", "estimator", list(mzdel = c(3, 100001)),
       "mzdel[2] = 100001 knots close to tau of the complier spline above tau: the knots are walked along a grid of that many points"),
  list("a million never-taker knots above tau", "estimator", list(mzna = matrix(c(4, 1e6, 4, 4), 2, 2)),
       function(a) sprintf("mzna[2, 1] = 1000000 knots of the never-takers' spline above tau: the knots are walked along a grid of that many points, which the walk steps through one by one; grids of more than 100000 points are refused (a grid may have more points than its cell has units, %d with z >= tau and x = 0",
                           lim_units(a, TRUE, 0))),
  list("always-taker knots below tau at the int limit", "estimator",
       list(mzna = matrix(c(4, 4, 2^31 - 1, 4), 2, 2)),
       "mzna[1, 2] = 2147483647 knots of the always-takers' spline below tau: the knots are walked along a grid of that many points")
)

test_that("runs that cannot fit and misleading values end at once in the user's terms", {
  # The memory rows need more than any machine these tests run on has.
  mem <- suppressWarnings(as.numeric(gsub("[^0-9]", "", grep("^MemTotal", readLines("/proc/meminfo"), value = TRUE))))
  big <- length(mem) == 1 && !is.na(mem) && mem * 1024 > 200e9
  for (entry in lim_entries) {
    set.seed(3)
    seed <- .Random.seed
    for (row in lim_bad) {
      if (!entry %in% row[[2]]) next
      msg <- if (is.function(row[[4]])) row[[4]](lim_args(entry)) else row[[4]]
      if (big && grepl("retained draws need|this machine", msg)) next
      a <- kv_modify(lim_args(entry), row[[3]])
      set.seed(3)
      t0 <- proc.time()[[3]]
      expect_error(lim_call(entry, a), msg, fixed = TRUE, info = paste(entry, row[[1]]))
      # Refused before the first draw: nothing drawn, nothing run.
      expect_identical(.Random.seed, seed, info = paste(entry, row[[1]]))
      expect_lt(proc.time()[[3]] - t0, 5)
    }
  }
})

test_that("a knot count at the bound the data allow is accepted", {
  a <- lim_args("estimator")
  ok <- list(mzna = matrix(c(4L, lim_units(a, TRUE, 0) + 1L, 4L, 4L), 2, 2),
             mz = c(4L, lim_units(a, TRUE, 1) + 1L))
  set.seed(5)
  r <- suppressWarnings(capture.output(res <- kv_call(kv_modify(a, ok))))
  expect_s3_class(res, "kolvantex")
})
