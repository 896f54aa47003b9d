# Runs the testthat suite against the package installed in the given library and
# prints "testthat: P passed, F failed" (counted by test blocks), for
# tests/run-all.sh (`make test`), from the repository root. R CMD check runs
# the same suite through tests/testthat.R.
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[1], .libPaths()))
suppressPackageStartupMessages({
  library(testthat)
  library(kolvantex)
})
res <- testthat::test_dir("tests/testthat", reporter = "summary",
                          stop_on_failure = FALSE, load_package = "none")
df <- as.data.frame(res)
bad <- df$failed > 0 | df$error
cat(sprintf("testthat: %d passed, %d failed\n", sum(!bad & !df$skipped), sum(bad)))
