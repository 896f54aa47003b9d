# Records off the grid of few-valued running variables: whole numbers, class
# sizes, ages, birth years, hours heaped at 40, scores heaped at fives and
# tens, a grid of 5 and halves, each perturbed as merges, data entry and
# conversions leave them, beside the same sample without the perturbation.
#
#   Rscript bench/offgrid.R [seeds] [cores] [variant] [lib]
#
# Defaults: data seeds 1 to 3, 2 R processes, variant "base" (1,000 units,
# normal errors, no covariates; "student" for Student-t errors, "wl" or "ws"
# for one linear or spline covariate, "n300" or "n10000" for 300 or 10,000
# units), the package in ./.rlib. The threshold lies at a value and between
# two; every estimation has 500 burn-in and 1000 retained draws (chain seed
# 1) and the example's types. Perturbations, as a share w of the records:
#   dec       w of the records plus U(0, spacing)
#   half      w moved half the spacing up (down from the largest value)
#   twodec    w plus a two-decimal number in (-spacing / 2, spacing / 2)
#   attau     one record moved from a value next to tau onto it (tau between
#             two values)
#   jitter    every record plus U(0, w spacing)
#   ulps      w converted to feet and back, a few ulps off
#   twelfths  w plus a whole number of twelfths of the spacing
# Per perturbation the table counts the runs that keep the clean sample's
# answer (the jump within 2 of its posterior sds, 3 where more than one
# record crossed tau, the sd within a factor of 2, or the clean sample's
# refusal), those that do not but warn about their knots, those that do
# neither with an sd below half the clean one and with a wider sd or a
# moved jump, and the largest ratio of the sds either way.
args <- commandArgs(trailingOnly = TRUE)
arg <- function(i, default) if (length(args) >= i) args[i] else default
seeds <- eval(parse(text = arg(1, "1:3")))
cores <- as.integer(arg(2, 2))
variant <- arg(3, "base")
lib <- normalizePath(arg(4, ".rlib"), mustWork = TRUE)
stopifnot(variant %in% c("base", "student", "wl", "ws", "n300", "n10000"))
suppressPackageStartupMessages({
  library(parallel)
  library(kolvantex, lib.loc = lib)
})
source("tests/testthat/helper-sim.R")

source("bench/valuesets.R")
S <- function(z, tau, seed) simtypes(z, tau, seed, variant)
sets <- offgridsets

n <- switch(variant, n300 = 300, n10000 = 10000, 1000)
samples <- list()
for (vs in names(sets)) for (seed in seeds) for (where in c("at", "between")) {
  V <- sets[[vs]]
  tau <- V[[where]]
  set.seed(1000 * seed + match(vs, names(sets)))
  zc <- V$gen(n)
  clean <- sprintf("%s/%s/%d", vs, where, seed)
  cs <- 7 * seed + 11 * match(vs, names(sets)) + (where == "at")
  samples[[clean]] <- list(pert = "clean", sim = S(zc, tau, cs))
  for (p in names(perts)) for (w in perts[[p]]$w) {
    if (isTRUE(perts[[p]]$between) && where != "between") next
    set.seed(999 * seed + round(1e4 * w) %% 997 + 13 * match(p, names(perts)))
    z <- perts[[p]]$f(zc, V$sp, tau, w)
    samples[[sprintf("%s/%s/%g", clean, p, w)]] <-
      list(pert = p, w = w, clean = clean, crossed = sum((z >= tau) != (zc >= tau)), sim = S(z, tau, cs))
  }
}

fit <- function(s) {
  set.seed(1)
  out <- NULL
  capture.output(out <- tryCatch(
    suppressWarnings(kv_call(kv_args(s$sim, distribution = if (variant == "student") "student" else "gaussian",
                                     n0 = 500L, m = 1000L))),
    error = function(e) conditionMessage(e)))
  if (is.character(out)) return(list(error = out))
  list(mean = out$atesummary[1, "postmean"], sd = out$atesummary[1, "postsd"],
       warned = !is.null(attr(out$datls, "knotwarning")))
}
results <- mclapply(samples, fit, mc.cores = cores, mc.preschedule = FALSE)
names(results) <- names(samples)

rows <- lapply(names(samples)[vapply(samples, function(s) s$pert != "clean", TRUE)], function(k) {
  s <- samples[[k]]
  r <- results[[k]]
  c0 <- results[[s$clean]]
  ratio <- NA
  if (!is.null(c0$error) || !is.null(r$error)) {
    same <- !is.null(c0$error) && !is.null(r$error)
  } else {
    ratio <- r$sd / c0$sd
    same <- abs(r$mean - c0$mean) < (if (s$crossed > 1) 3 else 2) * c0$sd && ratio < 2 && ratio > 0.5
  }
  data.frame(pert = s$pert, w = s$w, same = same, warned = is.null(r$error) && isTRUE(r$warned),
             tighter = !is.na(ratio) && ratio <= 0.5, ratio = ratio)
})
tab <- do.call(rbind, rows)
cat(sprintf("Records off the grid (%s), data seeds %s: %d runs beside their clean samples\n", variant,
            paste(range(seeds), collapse = "-"), nrow(tab)))
cat(sprintf("%-9s %6s %5s %8s %7s %8s %7s %10s\n", "pert", "w", "runs", "clean's", "warned",
            "tighter", "wider", "max ratio"))
for (p in names(perts)) for (w in perts[[p]]$w) {
  x <- tab[tab$pert == p & tab$w == w, ]
  other <- !x$same & !x$warned
  worst <- suppressWarnings(max(pmax(x$ratio, 1 / x$ratio), na.rm = TRUE))
  cat(sprintf("%-9s %6g %5d %8d %7d %8d %7d %10.2f\n", p, w, nrow(x), sum(x$same),
              sum(!x$same & x$warned), sum(other & x$tighter), sum(other & !x$tighter), worst))
}
other <- !tab$same & !tab$warned
cat(sprintf("All: %d runs, %d keep the clean answer, %d warn, %d tighter, %d wider\n", nrow(tab),
            sum(tab$same), sum(!tab$same & tab$warned), sum(other & tab$tighter), sum(other & !tab$tighter)))
