# Ctrl-C during a call: the call ends with R's interrupt, everything it
# allocated is released and R carries on. Each call runs in a child R process
# that sends itself SIGINT while the call runs.

kv_child <- function(code, seconds = 60) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  lib <- deparse(.libPaths())
  writeLines(c(sprintf(".libPaths(%s)", paste(lib, collapse = "")),
               "suppressPackageStartupMessages(library(kolvantex))",
               # SIGINT to this process after `after` seconds, from a shell in
               # the background.
               "interrupt_in <- function(after) system(sprintf('(sleep %s; kill -INT %d) >/dev/null 2>&1 &', after, Sys.getpid()))",
               "rss <- function() { gc(); as.numeric(gsub('[^0-9]', '', grep('^VmRSS', readLines('/proc/self/status'), value = TRUE))) / 1024 }",
               code), script)
  # Large blocks come straight from the system and go straight back to it, so
  # that the process's resident memory shows what is still allocated.
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                                  stdout = TRUE, stderr = TRUE,
                                  env = "MALLOC_MMAP_THRESHOLD_=131072", timeout = seconds))
  # The child's "RESULT ok seconds [megabytes]" lines, one row each.
  fields <- strsplit(sub("^RESULT ", "", grep("^RESULT ", out, value = TRUE)), " ")
  data.frame(ok = vapply(fields, function(f) f[1] == "TRUE", TRUE),
             took = vapply(fields, function(f) as.numeric(f[2]), 0),
             mb = vapply(fields, function(f) as.numeric(f[3]), 0))
}

kv_can_interrupt <- function() {
  .Platform$OS.type == "unix" && file.exists("/proc/self/status") &&
    nzchar(Sys.which("kill")) && nzchar(Sys.which("sleep"))
}

test_that("interrupted calls of gaussreg release their draws", {
  skip_if_not(kv_can_interrupt(), "needs /proc, sleep and kill")
  res <- kv_child(c(
    sprintf("sym <- getNativeSymbolInfo('%s', 'kolvantex')", kv_regsymbol("gaussreg")),
    "set.seed(1); X <- cbind(1, rnorm(50)); y <- drop(X %*% c(1, 2)) + rnorm(50)",
    # m = 2e6 kept draws: about 80 MB of draw matrices per call, which a call
    # takes far longer than a second to fill.
    "for (i in 1:5) {",
    "  interrupt_in(0.2)",
    "  t0 <- proc.time()[[3]]",
    "  r <- tryCatch(.Call(sym, y, X, c(0, 0), diag(10, 2), 1, 1, 0L, 2e6L), interrupt = function(e) 'interrupted')",
    "  cat('RESULT', identical(r, 'interrupted'), proc.time()[[3]] - t0, rss(), '\\n')",
    "}",
    "set.seed(2); r <- .Call(sym, y, X, c(0, 0), diag(10, 2), 1, 1, 0L, 20L)",
    "cat('RESULT', inherits(r, 'quillregsn'), 0, 0, '\\n')"))
  expect_equal(nrow(res), 6)
  expect_true(all(res$ok))
  # Each call ended at the interrupt, not at the end of its chain.
  expect_true(all(res$took[1:5] < 5))
  # Four more interrupted calls leave the memory where the first left it; each
  # lost call would keep its 80 MB.
  expect_lt(res$mb[5] - res$mb[1], 120)
})

test_that("an interrupted estimation ends with R's interrupt and R carries on", {
  skip_if_not(kv_can_interrupt(), "needs /proc, sleep and kill")
  helper <- normalizePath(test_path("helper-sim.R"))
  res <- kv_child(c(
    sprintf("source('%s')", helper),
    "set.seed(11); args <- kv_args(kv_sim(n = 300), n0 = 10L, m = 1e6L)",
    # Interrupted while sampling, then while its data are set up.
    "interrupt_in(0.2); t0 <- proc.time()[[3]]",
    "r <- tryCatch(kv_call(args), interrupt = function(e) 'interrupted')",
    "cat('RESULT', identical(r, 'interrupted'), proc.time()[[3]] - t0, '\\n')",
    "set.seed(12); big <- kv_args(kv_sim(n = 3e4), n0 = 10L, m = 20L)",
    "interrupt_in(0.1); t0 <- proc.time()[[3]]",
    "r <- tryCatch(kv_call(big), interrupt = function(e) 'interrupted')",
    "cat('RESULT', identical(r, 'interrupted'), proc.time()[[3]] - t0, '\\n')",
    "args$m <- 20L; r <- kv_call(args)",
    "cat('RESULT', inherits(r, 'kolvantex'), 0, '\\n')"))
  expect_equal(nrow(res), 3)
  expect_true(all(res$ok))
  expect_true(all(res$took < 5))
})

test_that("a run too large for the machine ends at once, and an interrupt at any time is R's interrupt", {
  skip_if_not(kv_can_interrupt(), "needs /proc, sleep and kill")
  helper <- normalizePath(test_path("helper-sim.R"))
  res <- kv_child(c(
    sprintf("source('%s')", helper),
    # m = 7e8: n0 + 3 m fits the counters, the draws (about 1 TB, in matrices
    # of more elements than a matrix can index) fit no machine. Refused before
    # anything is allocated or drawn.
    "set.seed(11); args <- kv_args(kv_sim(n = 300), n0 = 10L, m = 7e8L)",
    "r0 <- rss(); t0 <- proc.time()[[3]]",
    "r <- tryCatch(kv_call(args), error = function(e) conditionMessage(e), interrupt = function(e) 'interrupted')",
    "cat('RESULT', grepl('^m = 700000000 retained draws (need [0-9.]+ GB of memory|cannot be stored)', r), proc.time()[[3]] - t0, rss() - r0, '\\n')",
    "r0 <- rss(); t0 <- proc.time()[[3]]",
    "r <- tryCatch(.Call(regentry('gaussreg'), rnorm(30), cbind(1, rnorm(30)), c(0, 0), diag(2), 1, 1, 0L, 2147483647L), error = function(e) conditionMessage(e))",
    "cat('RESULT', grepl('^m = 2147483647 retained draws', r), proc.time()[[3]] - t0, rss() - r0, '\\n')",
    # Interrupts early and late in calls whose draws take 0.5 GB: in the set-up,
    # the allocation of the draws or the chain.
    "args$m <- 1e6L",
    "for (after in c(0.03, 0.08, 0.3)) {",
    "  r0 <- rss(); interrupt_in(after); t0 <- proc.time()[[3]]",
    "  r <- tryCatch(kv_call(args), interrupt = function(e) 'interrupted')",
    "  cat('RESULT', identical(r, 'interrupted'), proc.time()[[3]] - t0, rss() - r0, '\\n')",
    "}",
    "args$m <- 20L; r <- kv_call(args)",
    "cat('RESULT', inherits(r, 'kolvantex'), 0, 0, '\\n')"))
  expect_equal(nrow(res), 6)
  expect_true(all(res$ok))
  expect_true(all(res$took < 5))
  # Nothing of the refused or interrupted calls stays allocated.
  expect_true(all(res$mb[1:5] < 50))
})
