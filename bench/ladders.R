# Ladders of perturbations of running variables with few distinct values:
# each sample set beside its clean sample, the perturbation grown past the
# values that the knot placement's rules turn on.
#
#   Rscript bench/ladders.R [seeds] [cores] [lib] [detail.rds]
#
# Defaults: data seeds 1 to 3, 2 R processes, the package in ./.rlib. Every
# estimation has 500 burn-in and 1000 retained draws (chain seed 1) and the
# example's types (50/25/25%, their functions of (z - tau) over half the
# range of the clean values); the perturbed sample keeps the clean sample's
# types and errors.
#
# Value sets (1,000 units): whole numbers 1..10 (tau 5.5), ages 18..90 (tau
# 65.5), years 1990..2020 (tau 2005.5), scores 0..100 rounded from a normal
# law (tau 49.5), halves 0, 0.5, ..., 10 (tau 5.25), a grid of 5 from 0 to
# 100 (tau 52.5), a grid of 1000 from 0 to 50,000 (tau 25,500), 1..60 with
# 60% of the units at 30 (tau 30.5), and 1..10 with a heavy value at 6 above
# tau = 5.5 (half the units below tau on 1..5, three quarters of the rest at
# 6). Perturbations, each step a fraction of the values' spacing or of the
# units:
#   jitter     every unit moved up by U(0, w)
#   Rjitter    R's jitter() with factor w (up to a fifth of the spacing
#              either way at w = 1)
#   repeated   half of the units moved up by w
#   ulps       every unit moved up by U(0, w ulps) of the largest value
#   strays     a share w of the units moved to values drawn over the range
#   halves     a share w moved half the spacing up (down from the largest)
#   attau      w units moved from the value next above tau to tau
#   jitstrays  a share w of strays, then a jitter of 0.001
# The table gives, per perturbation and step, the runs, those that keep the
# clean sample's answer (the jump within 2 of its posterior sds, the sd
# within a factor of 2) or share its refusal, those that do not and warn
# about the knots next to the threshold, those that do neither, and the
# largest distance of the jump from the clean one (in clean sds) and the
# largest ratio of the sds. Steps up to a tenth of the spacing of jitter
# (0.25 of R's factor, 0.1 of a repeated shift), any number of ulps and up to
# 10% of stray or moved units are marked "*".
args <- commandArgs(trailingOnly = TRUE)
arg <- function(i, default) if (length(args) >= i) args[i] else default
seeds <- eval(parse(text = arg(1, "1:3")))
cores <- as.integer(arg(2, 2))
lib <- normalizePath(arg(3, ".rlib"), mustWork = TRUE)
detail <- arg(4, "")
stopifnot(length(seeds) >= 1, cores >= 1)
suppressPackageStartupMessages({
  library(parallel)
  library(kolvantex, lib.loc = lib)
})
source("tests/testthat/helper-sim.R")

valuesets <- list(
  "1-10" = list(tau = 5.5, sp = 1, gen = function(n) sample(1:10, n, TRUE)),
  ages = list(tau = 65.5, sp = 1, gen = function(n) sample(18:90, n, TRUE)),
  years = list(tau = 2005.5, sp = 1, gen = function(n) sample(1990:2020, n, TRUE)),
  scores = list(tau = 49.5, sp = 1, gen = function(n) pmin(100, pmax(0, round(rnorm(n, 60, 15))))),
  halves = list(tau = 5.25, sp = 0.5, gen = function(n) sample(seq(0, 10, 0.5), n, TRUE)),
  "grid 5" = list(tau = 52.5, sp = 5, gen = function(n) sample(seq(0, 100, 5), n, TRUE)),
  "grid 1000" = list(tau = 25500, sp = 1000, gen = function(n) sample(seq(0, 50000, 1000), n, TRUE)),
  "heavy 30" = list(tau = 30.5, sp = 1, gen = function(n) {
    ifelse(runif(n) < .6, 30, sample(1:60, n, TRUE))
  }),
  "heavy 6" = list(tau = 5.5, sp = 1, gen = function(n) {
    c(sample(1:5, n / 2, TRUE), ifelse(rbinom(n / 2, 1, .75) == 1, 6, sample(6:10, n / 2, TRUE)))
  }))

strays <- function(z, w) {
  i <- sample(length(z), round(w * length(z)))
  z[i] <- runif(length(i), min(z), max(z))
  z
}
perturbations <- list(
  jitter = list(steps = c(1e-6, 1e-4, 1e-3, 0.01, 0.03, 0.05, 0.055, 0.07, 0.1, 0.15, 0.2, 0.3),
                inside = function(w) w <= 0.1,
                f = function(z, sp, tau, w) z + runif(length(z), 0, w * sp)),
  Rjitter = list(steps = c(0.1, 0.25, 0.5, 1), inside = function(w) w <= 0.25,
                 f = function(z, sp, tau, w) jitter(z, factor = w)),
  repeated = list(steps = c(1e-9, 1e-6, 1e-3, 0.01, 0.05, 0.1, 0.2), inside = function(w) w <= 0.1,
                  f = function(z, sp, tau, w) z + w * sp * rbinom(length(z), 1, .5)),
  ulps = list(steps = c(1, 2, 4, 16, 256, 65536), inside = function(w) TRUE,
              f = function(z, sp, tau, w) {
                z + runif(length(z), 0, w * 2^(floor(log2(max(abs(z)))) - 52))
              }),
  strays = list(steps = c(0.002, 0.005, 0.01, 0.02, 0.05, 0.08, 0.1, 0.12, 0.15, 0.2, 0.3),
                inside = function(w) w <= 0.1, f = function(z, sp, tau, w) strays(z, w)),
  halves = list(steps = c(0.005, 0.01, 0.02, 0.05, 0.1, 0.2), inside = function(w) w <= 0.1,
                f = function(z, sp, tau, w) {
                  i <- sample(length(z), round(w * length(z)))
                  z[i] <- z[i] + ifelse(z[i] + sp / 2 > max(z), -sp / 2, sp / 2)
                  z
                }),
  attau = list(steps = c(1, 2, 3, 4, 5, 8, 12, 20), inside = function(w) TRUE,
               f = function(z, sp, tau, w) {
                 i <- which(z == min(z[z > tau]))[seq_len(w)]
                 z[i] <- tau
                 z
               }),
  jitstrays = list(steps = c(0.005, 0.01, 0.05), inside = function(w) w <= 0.1,
                   f = function(z, sp, tau, w) strays(z, w) + runif(length(z), 0, 1e-3 * sp)))

# The samples: per value set and data seed the clean one, then one per
# perturbation and step, with the clean sample's types and errors.
samples <- list()
for (vs in names(valuesets)) for (seed in seeds) {
  V <- valuesets[[vs]]
  set.seed(1000 * seed + match(vs, names(valuesets)))
  clean <- V$gen(1000)
  scale <- max(1, diff(range(clean)) / 2)
  types <- function(z) {
    set.seed(seed + 77)
    kv_sim_types(z, V$tau, scale = scale)
  }
  key <- sprintf("%s/%d", vs, seed)
  samples[[length(samples) + 1]] <- list(key = key, clean = key, pert = "clean", step = 0,
                                         inside = TRUE, sim = types(clean))
  for (p in names(perturbations)) for (w in perturbations[[p]]$steps) {
    set.seed(999 * seed + round(1e3 * w) %% 1000 + match(p, names(perturbations)))
    z <- perturbations[[p]]$f(clean, V$sp, V$tau, w)
    samples[[length(samples) + 1]] <- list(key = sprintf("%s/%s/%g", key, p, w), clean = key,
                                           pert = p, step = w,
                                           inside = perturbations[[p]]$inside(w),
                                           sim = types(z))
  }
}

fit <- function(s) {
  set.seed(1)
  out <- NULL
  capture.output(out <- tryCatch(kv_call(kv_args(s$sim, n0 = 500L, m = 1000L)),
                                 error = function(e) conditionMessage(e)))
  if (is.character(out)) return(list(error = out))
  list(mean = out$atesummary[1, "postmean"], sd = out$atesummary[1, "postsd"],
       warned = !is.null(attr(out$datls, "knotwarning")))
}
results <- mclapply(samples, fit, mc.cores = cores, mc.preschedule = FALSE)
names(results) <- vapply(samples, `[[`, "", "key")

rows <- lapply(samples[vapply(samples, function(s) s$pert != "clean", TRUE)], function(s) {
  r <- results[[s$key]]
  c0 <- results[[s$clean]]
  refused <- !is.null(r$error)
  if (!is.null(c0$error) || refused) {
    same <- !is.null(c0$error) && refused
    dev <- ratio <- NA
  } else {
    dev <- (r$mean - c0$mean) / c0$sd
    ratio <- r$sd / c0$sd
    same <- abs(dev) < 2 && ratio < 2 && ratio > 0.5
  }
  data.frame(pert = s$pert, step = s$step, inside = s$inside, same = same,
             warned = !refused && isTRUE(r$warned), dev = abs(dev), ratio = ratio)
})
tab <- do.call(rbind, rows)
if (nzchar(detail)) saveRDS(list(samples = lapply(samples, `[`, c("key", "clean", "pert", "step")),
                                 results = results, table = tab), detail)

cat(sprintf("Ladders over %d value sets, data seeds %s: %d runs beside their clean samples\n",
            length(valuesets), paste(range(seeds), collapse = "-"), nrow(tab)))
cat(sprintf("%-10s %8s %5s %8s %7s %7s %9s %9s\n", "ladder", "step", "runs", "clean's",
            "warned", "other", "max |dev|", "max ratio"))
for (p in names(perturbations)) for (w in perturbations[[p]]$steps) {
  x <- tab[tab$pert == p & tab$step == w, ]
  worst <- function(v) if (all(is.na(v))) "-" else sprintf("%.2f", max(v, na.rm = TRUE))
  cat(sprintf("%-10s %7g%1s %5d %8d %7d %7d %9s %9s\n", p, w, if (x$inside[1]) "*" else " ",
              nrow(x), sum(x$same), sum(!x$same & x$warned), sum(!x$same & !x$warned),
              worst(x$dev), worst(x$ratio)))
}
inside <- tab[tab$inside, ]
cat(sprintf("Within a tenth of the spacing and 10%% of units (*): %d of %d runs keep the clean answer or its refusal, %d more warn\n",
            sum(inside$same), nrow(inside), sum(!inside$same & inside$warned)))
