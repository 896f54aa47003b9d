# Calibration of the type model's log marginal likelihood over chain seeds.
#
#   Rscript bench/marginal.R [seeds] [cores] [lib] [detail.rds]
#
# Defaults: chain seeds 1 to 24, 2 R processes, the package in ./.rlib. Every
# estimation uses the settings of tools/example.R (1000 burn-in and 4000
# retained draws, the priors of kv_args) and runs in a child R process whose
# standard output (the sampler's progress lines) is discarded.
#
# Eleven samples, each estimated once per chain seed (set.seed(seed)
# before the call, the data fixed):
#   skewed-normal  the example's types on whole years 18..57 drawn with
#                  decaying shares, threshold 37.5 between two years, 3,000
#                  units (the sample of tests/testthat/test-marginal.R);
#   skewed-t5      the same sample estimated with Student-t errors (5 df);
#   uniform3000    the example's design (kv_sim) at 3,000 units;
#   lognormal      a log-normal running variable with the threshold in its
#                  tail (kv_sim_skew) at 2,000 units;
#   normal         the example's types on a standard normal z, 2,000 units;
#   example        the sample of tools/example.R (2,000 units);
#   normal1500     the example's types, shares 0.4/0.3/0.3, jump 0.5, on a
#                  standard normal z with threshold 0.2, 1,500 units;
# and four more on whole numbers, the example's types with their functions
# of (z - tau) over half the range of z:
#   ages           ages 18..65 drawn uniformly, threshold 30 between two
#                  ages, 3,000 units;
#   ages2000       the same ages, threshold 40 on an age, 2,000 units;
#   scores         scores 0..100, threshold 50 on a score, 3,000 units;
#   grades         grades 1..20, threshold 10.5, 2,000 units.
# Per sample: the runs whose first and second reduced runs were done again,
# the runs that warn, and over the runs that do not warn the standard
# deviation of logmarg across seeds, its range about the median, the root
# mean square and the median of nse, rms(nse) / sd, and how many runs lie
# more than 4 nse from the median.
#
# Ordinary designs, 20 samples each, one chain seed: the six designs
# of bench/startmodes.R at 1,000 units and, at 300 units, the separated
# design and the example's design without covariates (normal and Student-t
# errors), with two linear, with two spline, and with both kinds and
# Student-t errors. It counts the reduced runs done again and the warnings
# and gives the largest fraction of main-run draws above the likelihood at
# the posterior means, the lowest gaps of the two reduced runs, and how many
# runs have a halfgap below 0 (the identity at a half's posterior means
# lower than logmarg, which enters the nse) and the lowest.
args <- commandArgs(trailingOnly = TRUE)
arg <- function(i, default) if (length(args) >= i) args[i] else default
seeds <- eval(parse(text = arg(1, "1:24")))
cores <- as.integer(arg(2, 2))
lib <- normalizePath(arg(3, ".rlib"), mustWork = TRUE)
detail <- arg(4, "")
stopifnot(length(seeds) >= 2, cores >= 1)
suppressPackageStartupMessages(library(parallel))
source("tests/testthat/helper-sim.R")
source("bench/designs.R")

# The example's types on z with threshold tau have functions of (z - tau) over
# half the range of z. Each sample function runs in the child process and
# uses only the helpers loaded there.
samples <- list(
  "skewed-normal" = function() {
    set.seed(317)
    z <- sample(18:57, 3000, TRUE, prob = exp(-(1:40) / 40))
    kv_sim_types(z, 37.5, scale = diff(range(z)) / 2)
  },
  "uniform3000" = function() { set.seed(3000); kv_sim(3000) },
  "lognormal" = function() { set.seed(2001); kv_sim_skew(2000) },
  "normal" = function() {
    set.seed(2002)
    z <- rnorm(2000)
    kv_sim_types(z, 0, scale = diff(range(z)) / 2)
  },
  "example" = function() { set.seed(12345); kv_sim(2000) },
  "normal1500" = function() {
    set.seed(22)
    z <- rnorm(1500)
    kv_sim_types(z, 0.2, scale = diff(range(z)) / 2, ate = 0.5, q = c(0.4, 0.3, 0.3))
  },
  "ages" = function() whole(30004, 18:65, 3000, 30),
  "ages2000" = function() whole(30005, 18:65, 2000, 40),
  "scores" = function() whole(30006, 0:100, 3000, 50),
  "grades" = function() whole(30007, 1:20, 2000, 10.5))
samples[["skewed-t5"]] <- samples[["skewed-normal"]]
laws <- c("skewed-t5" = "student")

ordinary <- c(
  lapply(designs, function(d) list(n = 1000, dist = d$dist, sim = d$sim)),
  list("apart-300" = list(n = 300, dist = "gaussian", sim = function(n) kv_sim_apart(n)),
       "overlap-300" = list(n = 300, dist = "gaussian", sim = function(n) kv_sim(n)),
       "overlap-300-t" = list(n = 300, dist = "student",
                              sim = function(n) kv_sim(n, errors = "student")),
       "linear-300" = list(n = 300, dist = "gaussian", sim = function(n) kv_sim(n, nwl = 2)),
       "spline-300" = list(n = 300, dist = "gaussian", sim = function(n) kv_sim(n, nws = 2)),
       "both-300-t" = list(n = 300, dist = "student",
                           sim = function(n) kv_sim(n, errors = "student", nwl = 2, nws = 2))))

# One estimation in a child R process; it saves the log marginal likelihood,
# its nse and the checks' attribute.
child <- tempfile(fileext = ".R")
writeLines(c(
  'a <- commandArgs(TRUE)',
  '.libPaths(c(a[1], .libPaths()))',
  'suppressPackageStartupMessages(library(kolvantex))',
  'job <- readRDS(a[2])',
  'source("tests/testthat/helper-sim.R")',
  'source("bench/designs.R")',
  'set.seed(job$dataseed)',
  'sim <- if (job$n > 0) job$sim(job$n) else job$sim()',
  'args <- kv_args(sim, distribution = job$dist, n0 = 1000L, m = 4000L)',
  'set.seed(job$seed)',
  'fit <- suppressWarnings(do.call(kolvantextqvlam0, args))',
  'saveRDS(list(logmarg = fit$logmargls$logmarg, nse = fit$logmargls$nse,',
  '             check = attr(fit$logmargls, "check")), a[3])'), child)

one <- function(job) {
  jf <- tempfile(fileext = ".rds")
  rf <- tempfile(fileext = ".rds")
  saveRDS(job, jf)
  system2(file.path(R.home("bin"), "Rscript"), c(child, lib, jf, rf), stdout = FALSE)
  out <- if (file.exists(rf)) readRDS(rf) else NULL
  unlink(c(jf, rf))
  if (is.null(out)) stop("the estimation of ", job$name, ", seed ", job$seed, " failed")
  ck <- out$check
  # halfgaps: NA where the package's checks do not give them.
  half <- if (length(ck$halfgaps) == 2) ck$halfgaps else c(NA, NA)
  data.frame(name = job$name, seed = job$seed, logmarg = out$logmarg, nse = out$nse,
             firstredone = ck$firstredone, firstgap = ck$firstgap, redone = ck$redone,
             gap = ck$gap, half1 = half[1], half2 = half[2], above = ck$above,
             trusted = ck$trusted)
}

# The samples: the data come from the sample's own seed inside sim().
jobs1 <- list()
for (nm in names(samples)) for (s in seeds)
  jobs1[[length(jobs1) + 1]] <- list(name = nm, seed = s, dataseed = 1, n = 0,
                                     dist = if (nm %in% names(laws)) laws[[nm]] else "gaussian",
                                     sim = samples[[nm]])
# The ordinary designs: sample r of design i from the seed 1000 i + r, chain seed 1.
jobs2 <- list()
for (i in seq_along(ordinary)) for (r in 1:20)
  jobs2[[length(jobs2) + 1]] <- list(name = names(ordinary)[i], seed = 1, dataseed = 1000L * i + r,
                                     n = ordinary[[i]]$n, dist = ordinary[[i]]$dist,
                                     sim = ordinary[[i]]$sim)
t0 <- proc.time()[["elapsed"]]
all <- mclapply(c(jobs1, jobs2), one, mc.cores = cores, mc.preschedule = FALSE)
failed <- vapply(all, inherits, TRUE, "try-error")
if (any(failed)) stop(paste(vapply(all[failed], as.character, ""), collapse = "\n"))
res <- do.call(rbind, all)
res$battery <- rep(c("samples", "designs"), c(length(jobs1), length(jobs2)))
elapsed <- proc.time()[["elapsed"]] - t0
if (nzchar(detail)) saveRDS(res, detail)

rms <- function(x) sqrt(mean(x^2))
cat(sprintf("Log marginal likelihood over chain seeds %d..%d: n0 = 1000, m = 4000 (%s, %.0f s)\n",
            min(seeds), max(seeds), lib, elapsed))
cat(sprintf("%-14s %7s %7s %5s %8s %16s %9s %9s %7s %6s\n", "sample", "redone1", "redone2", "warn",
            "sd", "range", "nse rms", "nse med", "rms/sd", ">4nse"))
for (nm in names(samples)) {
  r <- res[res$battery == "samples" & res$name == nm, ]
  t <- r[r$trusted, ]
  s <- sd(t$logmarg)
  dev <- t$logmarg - median(t$logmarg)
  cat(sprintf("%-14s %7d %7d %5d %8.3f %16s %9.3f %9.3f %7.2f %6d\n", nm, sum(r$firstredone),
              sum(r$redone), sum(!r$trusted), s, sprintf("%+.1f .. %+.1f", min(dev), max(dev)),
              rms(t$nse), median(t$nse), rms(t$nse) / s, sum(abs(dev) > 4 * t$nse)))
}
o <- res[res$battery == "designs", ]
cat(sprintf(paste0("Ordinary designs: %d runs, %d first and %d second reduced runs done again, ",
                   "%d warned; largest fraction above %.2f; lowest gaps %.2f (first), %.2f ",
                   "(second); %d with a halfgap below 0, the lowest %.2f\n"),
            nrow(o), sum(o$firstredone), sum(o$redone), sum(!o$trusted), max(o$above),
            min(o$firstgap), min(o$gap), sum(pmin(o$half1, o$half2) < 0),
            min(o$half1, o$half2)))
