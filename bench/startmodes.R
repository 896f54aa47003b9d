# Monte Carlo of the type sampler's start: does the chain reach the main mode?
#
#   Rscript bench/startmodes.R [reps] [n] [n0] [m] [lib] [cores] [detail.rds]
#
# Defaults: 20 replications of 1,000 units, 1000 burn-in and 4000 retained
# draws, the package in ./.rlib, 2 R processes. `lib` may point at another
# installation (for instance one of an earlier version) to compare its table
# with this one. Replication r of a design uses the seed 1000 * design + r, so
# a row is reproduced exactly by the same arguments.
#
# Designs (z uniform on (-1, 1), tau = 0, true jump `ate`):
#   apart          60/20/20% compliers / never- / always-takers, compliers 1 +
#                  0.5 z - 0.25 z^2, never-takers -1.5 + 0.3 z, always-takers
#                  4 + 0.3 z, jump 1, normal noise sd 0.3 (kv_sim_apart);
#                  Gaussian estimation without covariates.
#   apart-lin-t    50/25/25%, compliers 2 + sin(1.5 z), never-takers -1 +
#                  0.8 z^2, always-takers 5 - 0.5 z, jump -0.8, two linear
#                  covariates (effects 0.4, -0.3), Student-t noise (5 df,
#                  scale 0.3); Student-t estimation (5 df).
#   apart-spline   the same shapes with one spline covariate (0.4 sin(2 w))
#                  and normal noise sd 0.3; Gaussian estimation.
#   apart-both-t   the same shapes with one linear covariate (effect 0.4), one
#                  spline covariate and Student-t noise; Student-t estimation.
#   overlap        the example's design (kv_sim: 50/25/25%, functions that
#                  cross), Gaussian, no covariates.
#   overlap-both-t kv_sim with two linear and two spline covariates and
#                  Student-t noise; Student-t estimation.
# Per design the table gives the replications whose posterior complier share
# lies within 0.05 of the design's share, the RMSE of the posterior mean of
# the jump, the coverage and mean width of its 95% interval, and the mean log
# marginal likelihood.
args <- commandArgs(trailingOnly = TRUE)
arg <- function(i, default) if (length(args) >= i) args[i] else default
reps <- as.integer(arg(1, 20))
n <- as.integer(arg(2, 1000))
n0 <- as.integer(arg(3, 1000))
m <- as.integer(arg(4, 4000))
lib <- normalizePath(arg(5, ".rlib"), mustWork = TRUE)
cores <- as.integer(arg(6, 2))
detail <- arg(7, "")  # a file for the per-replication results (RDS), if given
stopifnot(reps >= 1, n >= 200, n0 >= 0, m >= 20, cores >= 1)

suppressPackageStartupMessages({
  library(parallel)
})
source("tests/testthat/helper-sim.R")

source("bench/designs.R")

# One estimation in a child R process, whose standard output (the sampler's
# progress lines) is discarded; the child saves its result line to a file.
child <- tempfile(fileext = ".R")
writeLines(c(
  'a <- commandArgs(TRUE)',
  '.libPaths(c(a[1], .libPaths()))',
  'suppressPackageStartupMessages({library(kolvantex); library(coda)})',
  'job <- readRDS(a[2])',
  'source("tests/testthat/helper-sim.R")',
  'source("bench/designs.R")',
  'set.seed(job$seed)',
  'sim <- job$sim(job$n)',
  'args <- kv_args(sim, distribution = job$dist, n0 = job$n0, m = job$m)',
  '# One number per field, NA where a version of the package has none.',
  'num <- function(v) if (length(v)) as.numeric(v)[1] else NA_real_',
  'out <- tryCatch({',
  '  res <- kv_call(args)',
  '  s <- res$atesummary',
  '  c(share = num(res$thetasummaryls$q[1, "postmean"]), ate = num(s[1, "postmean"]),',
  '    lower = num(s[1, "lower"]), upper = num(s[1, "upper"]),',
  '    logmarg = num(res$logmargls$logmarg), truth = sim$ate, failed = 0)',
  '}, error = function(e) c(share = NA, ate = NA, lower = NA, upper = NA, logmarg = NA,',
  '                         truth = sim$ate, failed = 1))',
  'saveRDS(out, a[3])'), child)

one <- function(job) {
  d <- designs[[job$design]]
  jf <- tempfile(fileext = ".rds")
  rf <- tempfile(fileext = ".rds")
  saveRDS(list(seed = 1000L * job$id + job$rep, sim = d$sim, n = n,
               dist = d$dist, n0 = n0, m = m), jf)
  system2(file.path(R.home("bin"), "Rscript"), c(child, lib, jf, rf), stdout = FALSE)
  # A child that ended without its result counts as a failed replication.
  out <- if (file.exists(rf)) readRDS(rf) else
    c(share = NA, ate = NA, lower = NA, upper = NA, logmarg = NA, truth = NA, failed = 1)
  unlink(c(jf, rf))
  c(list(design = job$design, rep = job$rep), as.list(out))
}

jobs <- list()
for (i in seq_along(designs))
  for (r in seq_len(reps)) jobs[[length(jobs) + 1]] <- list(design = names(designs)[i], id = i, rep = r)
t0 <- proc.time()[["elapsed"]]
res <- do.call(rbind.data.frame, mclapply(jobs, one, mc.cores = cores, mc.preschedule = FALSE))
elapsed <- proc.time()[["elapsed"]] - t0

if (nzchar(detail)) saveRDS(res, detail)
cat(sprintf("Start-value Monte Carlo: %d replications of %d units, n0 = %d, m = %d (%s, %.0f s)\n",
            reps, n, n0, m, lib, elapsed))
cat(sprintf("%-15s %10s %8s %9s %7s %11s %6s\n", "design", "share ok", "RMSE", "coverage",
            "width", "logmarg", "fail"))
for (nm in names(designs)) {
  r <- res[res$design == nm, ]
  ok <- r$failed == 0
  hit <- sum(abs(r$share[ok] - designs[[nm]]$share) <= 0.05)
  rmse <- sqrt(mean((r$ate[ok] - r$truth[ok])^2))
  cover <- mean(r$lower[ok] <= r$truth[ok] & r$truth[ok] <= r$upper[ok])
  width <- mean(r$upper[ok] - r$lower[ok])
  cat(sprintf("%-15s %7d/%-2d %8.3f %9.2f %7.3f %11.1f %6d\n", nm, hit, nrow(r), rmse, cover,
              width, mean(r$logmarg[ok]), sum(!ok)))
}
