# How often the jump's posterior interval covers the true jump where a
# complier piece rests on few distinct values of a whole-number running
# variable: ages 18 to 30 in whole years, the threshold placed so that the
# side below it holds k values, n units, the example's types (true jump 1).
#
#   Rscript bench/coverage.R [seeds] [cores] [lib]
#
# Defaults: data seeds 1 to 40, 2 R processes, the package in ./.rlib. Every
# estimation has 500 burn-in and 1000 retained draws (chain seed 1). Per k
# and n the table gives the runs, the mean posterior mean and sd of the jump,
# the share of 95% intervals that hold 1, and the runs whose mean lies more
# than 2 and more than 3 posterior sds from 1.
args <- commandArgs(trailingOnly = TRUE)
arg <- function(i, default) if (length(args) >= i) args[i] else default
seeds <- eval(parse(text = arg(1, "1:40")))
cores <- as.integer(arg(2, 2))
lib <- normalizePath(arg(3, ".rlib"), mustWork = TRUE)
suppressPackageStartupMessages({
  library(parallel)
  library(kolvantex, lib.loc = lib)
})
source("tests/testthat/helper-sim.R")

designs <- expand.grid(k = c(3, 4, 5, 6, 8), n = c(1000, 3000, 10000), seed = seeds)
fit <- function(i) {
  d <- designs[i, ]
  set.seed(71000 + d$seed)
  z <- floor(runif(d$n, 18, 31))
  sim <- kv_sim_types(z, 18 + d$k, scale = 6)
  set.seed(1)
  out <- NULL
  capture.output(out <- tryCatch(kv_call(kv_args(sim, n0 = 500L, m = 1000L)),
                                 error = function(e) NULL))
  if (is.null(out)) return(c(NA, NA, NA, NA))
  unname(out$atesummary[1, c("postmean", "postsd", "lower", "upper")])
}
res <- do.call(rbind, mclapply(seq_len(nrow(designs)), fit, mc.cores = cores,
                               mc.preschedule = FALSE))
cat(sprintf("Ages 18 to 30 in whole years, data seeds %s\n", paste(range(seeds), collapse = "-")))
cat(sprintf("%-15s %6s %5s %9s %8s %9s %6s %6s\n", "values below", "units", "runs", "mean", "mean sd",
            "coverage", ">2 sd", ">3 sd"))
for (k in unique(designs$k)) for (n in unique(designs$n)) {
  r <- res[designs$k == k & designs$n == n, , drop = FALSE]
  r <- r[!is.na(r[, 1]), , drop = FALSE]
  dev <- abs(r[, 1] - 1) / r[, 2]
  cat(sprintf("%-15s %6d %5d %9.3f %8.3f %9.2f %6d %6d\n", sprintf("%d (tau %d)", k, 18 + k), n,
              nrow(r), mean(r[, 1]), mean(r[, 2]), mean(r[, 3] <= 1 & r[, 4] >= 1),
              sum(dev > 2), sum(dev > 3)))
}
