# The fits of one build. A child R process (fitchild, from main.R --fit)
# fits the samples of a file with the build's library; run() starts one per
# build and kind of fit.
fitchild <- function(args) {
  suppressPackageStartupMessages({
    library(parallel)
    library(kolvantex, lib.loc = args[2])
  })
  source("tests/testthat/helper-sim.R")
  samples <- readRDS(args[3])
  full <- args[5] == "full"
  fit <- function(s) {
    set.seed(1)
    out <- NULL
    capture.output(out <- tryCatch(
      suppressWarnings(kv_call(kv_args(s, n0 = if (full) 500L else 0L,
                                       m = if (full) 1000L else 20L))),
      error = function(e) conditionMessage(e)))
    if (is.character(out)) return(list(refused = out))
    d <- out$datls
    knots <- list(d$Kcf[[1]][, 1], d$Kcf[[2]][, 1], d$Kfls$Knf[[1]][, 1], d$Kfls$Kaf[[1]][, 1])
    # The units of each spline: the complier cells below and above tau, the
    # untreated and the treated units.
    right <- s$z >= s$tau
    units <- list(s$z[!right & s$x == 0], s$z[right & s$x == 1], s$z[s$x == 0], s$z[s$x == 1])
    outside <- sum(mapply(function(u, k) any(u < min(k) | u > max(k)), units, knots))
    # The values the fit read, from its cells (sorted values and their
    # positions): the records whose value it moved.
    z <- s$z
    for (c in seq_along(d$zsf)) z[d$indzxf[[c]] + 1] <- d$zsf[[c]]
    list(knots = knots, outside = outside, moved = sum(z != s$z),
         mean = out$atesummary[1, "postmean"], sd = out$atesummary[1, "postsd"],
         warned = !is.null(attr(d, "knotwarning")))
  }
  # One fit before the processes fork: each would otherwise compile the R
  # functions that the summaries call anew.
  invisible(fit(samples[[1]]))
  res <- mclapply(samples, fit, mc.cores = as.integer(args[6]))
  names(res) <- names(samples)
  saveRDS(res, args[4])
  quit(save = "no")
}

# Each build fits the samples in a child R process. With KEEP=<folder>, each
# build's fits are kept there, one file per build (its library path) and
# kind of fit, and read back by later runs: only the samples not yet fitted
# are fitted, so that a build that does not change is fitted once over
# several runs of the script, whatever families they hold. (A sample's name
# fixes its data: every family draws from seeds made of its names.)
run <- function(lib, which, full) {
  keep <- Sys.getenv("KEEP")
  kept <- if (nzchar(keep)) file.path(keep, sprintf("%s-%s.rds", gsub("[^A-Za-z0-9]", "_", lib),
                                                    if (full) "full" else "knots"))
  have <- if (length(kept) && file.exists(kept)) readRDS(kept) else list()
  todo <- setdiff(which, names(have))
  if (length(todo)) {
    sf <- tempfile(fileext = ".rds")
    rf <- tempfile(fileext = ".rds")
    saveRDS(samples[todo], sf)
    system2(file.path(R.home("bin"), "Rscript"),
            c(file.path(battery, "main.R"), "--fit", lib, sf, rf, if (full) "full" else "knots", cores),
            stdout = FALSE)
    have[todo] <- readRDS(rf)
    unlink(c(sf, rf))
    if (length(kept)) saveRDS(have, kept)
  }
  have[which]
}
