# Refusals and knot placements of one or more builds on one battery of
# running variables as applied data hold them:
#   offgrid      the value sets and perturbations of bench/offgrid.R
#   probe        twelve more value sets (scores heaped at fives, Likert 1-7,
#                months of age, grade points in tenths, income brackets,
#                children, days, weeks, firm sizes, distances, years of
#                schooling, percent) with the same perturbations
#   ordinary     the running variables of bench/ordinary.R, without
#                covariates and with one linear covariate (z in the units
#                of bench/valuesets.R's ouunit)
#   two grids    values kept one by one up to a bound and coarsely beyond it
#                (counts then tens, months then years, thousands then fives,
#                tenths then halves, days then weeks), clean, with 2% of
#                records carrying decimals and with a jitter of a thousandth
#   far values   a continuous or whole-number body with a few far values
#                (entry errors, codes 999 and -99) in 200 to 500 units
#   precision    values rounded on one side of tau and finer on the other
#   one value    jittered whole numbers whose always-takers below tau, or
#                never-takers above it, sit at one value
#   dates        dates by month, week or year before a reform and by day
#                or month after it, 3 to 30 fine values, tau at the reform
#                and inside them; clean, jittered and with decimals
#   one cell     one type's units on one side of tau at one value, for
#                every type and side (household sizes, whole numbers,
#                ages; clean and jittered)
#   units        the samples of the issues' cases in other units
#
#   Rscript bench/refusals.R [seeds] [cores] lib [lib ...]
#
# Defaults: data seeds 1 to 3, 2 R processes, the package in ./.rlib. Each
# build runs in its own R process. Every sample is first fitted with 20
# draws, which gives its knots or its refusal; the samples whose knots differ
# between the first build and another that runs them are then fitted with
# 500 burn-in and 1000 retained draws (chain seed 1) by every build that runs
# them. The output gives per family, and per value set, each build's
# refusals, per family the fits that leave a unit outside its spline's
# knots, every sample that a later build runs and the first refuses, the
# jump and posterior sd of the units family's cases in each unit (first
# build), the samples whose knots are the same as the first build's, and the
# answers (jump and posterior sd) where the knots differ.
args <- commandArgs(trailingOnly = TRUE)

# A child process: one build fits the samples of a file.
if (length(args) && args[1] == "--fit") {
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
    list(knots = knots, outside = outside,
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

arg <- function(i, default) if (length(args) >= i) args[i] else default
seeds <- eval(parse(text = arg(1, "1:3")))
cores <- as.integer(arg(2, 2))
libs <- normalizePath(if (length(args) >= 3) args[-(1:2)] else ".rlib", mustWork = TRUE)
source("tests/testthat/helper-sim.R")
source("bench/valuesets.R")

samples <- list()
family <- character()
add <- function(fam, name, sim) {
  samples[[name]] <<- sim[intersect(c("y", "x", "z", "tau", "Wl"), names(sim))]
  family[name] <<- fam
}
# Data seed of a sample: from its name, so that the battery does not depend
# on the order in which it is built.
seedof <- function(name) sum(utf8ToInt(name) * seq_along(utf8ToInt(name))) %% 100000L + 1L

# Value sets with their perturbations, the threshold at a value and between
# two, 1,000 units.
perturbed <- function(fam, sets) {
  for (vs in names(sets)) for (seed in seeds) for (where in c("at", "between")) {
    V <- sets[[vs]]
    tau <- V[[where]]
    clean <- sprintf("%s %s/%s/%d", fam, vs, where, seed)
    set.seed(seedof(clean))
    zc <- V$gen(1000)
    add(fam, clean, simtypes(zc, tau, seedof(clean) + 1L))
    for (p in names(perts)) for (w in perts[[p]]$w) {
      if (isTRUE(perts[[p]]$between) && where != "between") next
      name <- sprintf("%s/%s/%g", clean, p, w)
      set.seed(seedof(name))
      z <- perts[[p]]$f(zc, V$sp, tau, w)
      add(fam, name, simtypes(z, tau, seedof(clean) + 1L))
    }
  }
}
perturbed("offgrid", offgridsets)

probesets <- list(
  "scores at fives" = list(sp = 1, at = 60, between = 57.5, gen = function(n)
    heaped(pmin(100, pmax(0, round(rnorm(n, 62, 14)))), 5, .4)),
  "Likert 1-7" = list(sp = 1, at = 4, between = 4.5, gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
  "months of age" = list(sp = 1, at = 24, between = 29.5, gen = function(n) floor(runif(n, 0, 60))),
  "grade points" = list(sp = 0.1, at = 2.5, between = 2.95, gen = function(n)
    pmin(4, pmax(0, round(rnorm(n, 2.8, 0.6), 1)))),
  "income brackets" = list(sp = 10, at = 45, between = 50, gen = function(n)
    pmin(95, 10 * floor(rlnorm(n, log(35), 0.6) / 10) + 5)),
  "children" = list(sp = 1, at = 2, between = 1.5, gen = function(n) pmin(rpois(n, 1.8), 8)),
  "days" = list(sp = 1, at = 30, between = 45.5, gen = function(n) sample(1:90, n, TRUE)),
  "weeks" = list(sp = 1, at = 26, between = 20.5, gen = function(n) sample(0:52, n, TRUE)),
  "firm sizes" = list(sp = 1, at = 50, between = 19.5, gen = function(n)
    pmin(ceiling(exp(rnorm(n, log(20), 0.8))), 300)),
  "distances" = list(sp = 1, at = 10, between = 15.5, gen = function(n) pmin(round(rexp(n, 1 / 12)), 80)),
  "schooling" = list(sp = 1, at = 12, between = 12.5, gen = function(n)
    sample(6:20, n, TRUE, prob = c(1, 1, 2, 3, 3, 4, 12, 4, 3, 3, 8, 3, 3, 2, 1))),
  "percent" = list(sp = 1, at = 50, between = 50.5, gen = function(n) sample(0:100, n, TRUE)))
perturbed("probe", probesets)

# Ordinary running variables at 300 to 10,000 units, without covariates and
# with one linear covariate (the two prior forms of the spline blocks).
for (shape in names(ordinaryshapes)) for (n in c(300, 1000, 3000, 10000))
  for (form in c("base", "wl")) for (seed in seeds) {
    name <- sprintf("ordinary %s/%d/%s/%d", shape, n, form, seed)
    set.seed(seedof(name))
    z <- ordinaryshapes[[shape]]$gen(n)
    unit <- if (form == "wl") ouunit(z) else 1
    add("ordinary", name, simtypes(z / unit, ordinaryshapes[[shape]]$tau / unit, seedof(name) + 1L, form))
  }

# Two grids: one by one up to a bound, coarsely beyond it.
twogrids <- list(
  "counts then tens" = list(sp = 1, taus = c(20.5, 49.5, 60.5, 95), gen = function(n) {
    v <- pmin(ceiling(exp(rnorm(n, log(30), 0.9))), 400)
    ifelse(v > 60, 10 * round(v / 10), v)
  }),
  "months then years" = list(sp = 1, taus = c(6.5, 11.5, 24, 42), gen = function(n) {
    m <- floor(runif(n, 0, 72))
    ifelse(m < 24, m, 12 * floor(m / 12))
  }),
  "thousands then fives" = list(sp = 1, taus = c(25.5, 40, 52.5, 70), gen = function(n) {
    v <- rlnorm(n, log(35), 0.6)
    ifelse(v < 50, round(v), 5 * round(v / 5))
  }),
  "tenths then halves" = list(sp = 0.1, taus = c(1.95, 3, 5.25, 7.5), gen = function(n) {
    d <- rgamma(n, 2, 0.5)
    ifelse(d < 5, round(d, 1), round(2 * d) / 2)
  }),
  "days then weeks" = list(sp = 1, taus = c(14.5, 30, 63, 91), gen = function(n) {
    d <- rexp(n, 1 / 45)
    ifelse(d < 60, floor(d), 7 * round(d / 7))
  }))
for (vs in names(twogrids)) for (n in c(300, 1000, 3000)) for (seed in seeds) {
  V <- twogrids[[vs]]
  base <- sprintf("two grids %s/%d/%d", vs, n, seed)
  set.seed(seedof(base))
  zc <- V$gen(n)
  for (tau in V$taus) {
    clean <- sprintf("%s/tau %g", base, tau)
    add("two grids", clean, simtypes(zc, tau, seedof(clean)))
    set.seed(seedof(clean) + 1L)
    dec <- perts$dec$f(zc, V$sp, tau, 0.02)
    jittered <- zc + runif(n, 0, 1e-3 * V$sp)
    add("two grids", paste0(clean, "/dec"), simtypes(dec, tau, seedof(clean)))
    add("two grids", paste0(clean, "/jitter"), simtypes(jittered, tau, seedof(clean)))
  }
}

# A few far values: entry errors ten times the body's values, codes 999
# and -99.
farbodies <- list(
  normal = function(n) rnorm(n, 50, 10),
  counts = function(n) rbinom(n, 100, 0.6),
  ages = function(n) floor(runif(n, 18, 66)))
farkinds <- list(
  entry = function(z, k) 50 + 10 * runif(k, 50, 150),
  "999" = function(z, k) rep(999, k),
  "-99" = function(z, k) rep(-99, k))
for (body in names(farbodies)) for (n in c(200, 300, 500)) for (k in 1:3)
  for (kind in names(farkinds)) for (seed in seeds) {
    name <- sprintf("far values %s/%d/%d %s/%d", body, n, k, kind, seed)
    set.seed(seedof(name))
    z <- farbodies[[body]](n)
    z[sample(n, k)] <- farkinds[[kind]](z, k)
    tau <- quantile(z, 0.5, type = 1, names = FALSE)
    if (body != "normal") tau <- tau + 0.5
    add("far values", name, simtypes(z, tau, seedof(name) + 1L))
  }

# Precision that changes at tau.
precision <- list(
  "fives then continuous" = list(tau = 50, gen = function(n) {
    z <- runif(n, 0, 100)
    ifelse(z < 50, 5 * round(z / 5), z)
  }),
  "continuous then fives" = list(tau = 50, gen = function(n) {
    z <- runif(n, 0, 100)
    ifelse(z >= 50, 5 * round(z / 5), z)
  }),
  "years then months" = list(tau = 17, gen = function(n) {
    a <- runif(n, 14, 22)
    ifelse(a < 18, floor(a), floor(a * 12) / 12)
  }),
  "years then months at 18" = list(tau = 18, gen = function(n) {
    a <- runif(n, 14, 22)
    ifelse(a < 18, floor(a), floor(a * 12) / 12)
  }),
  "days then months" = list(tau = 365, gen = function(n) {
    z <- sample(0:729, n, TRUE)
    ifelse(z >= 365, 365 + 30 * floor((z - 365) / 30), z)
  }),
  "months then days" = list(tau = 365, gen = function(n) {
    z <- sample(0:729, n, TRUE)
    ifelse(z < 365, 365 - 30 * ceiling((365 - z) / 30), z)
  }),
  "whole then tenths" = list(tau = 10, gen = function(n) {
    z <- runif(n, 0, 20)
    ifelse(z < 10, round(z), round(z, 1))
  }))
for (vs in names(precision)) for (n in c(500, 2000, 5000)) for (seed in seeds) {
  name <- sprintf("precision %s/%d/%d", vs, n, seed)
  set.seed(seedof(name))
  z <- precision[[vs]]$gen(n)
  add("precision", name, simtypes(z, precision[[vs]]$tau, seedof(name) + 1L))
}

# One type's cell on a side at one value: always-takers below tau only at
# the value next to it or at the smallest value, never-takers above it only
# at the value next to it or at the largest; whole numbers with a jitter.
onevalue <- function(w, tau, type, at, k, jit, seed) {
  set.seed(seed)
  n <- length(w)
  t <- sample(c("c", "n", "a"), n, TRUE, prob = c(.5, .25, .25))
  if (type == "a") {
    t[w < tau & t == "a"] <- "n"
    t[which(w == at)[seq_len(k)]] <- "a"
  } else {
    t[w >= tau & t == "n"] <- "a"
    t[which(w == at)[seq_len(k)]] <- "n"
  }
  r <- w >= tau
  u <- (w - tau) / max(1, diff(range(w)) / 2)
  y <- ifelse(t == "c", kv_truth$gc(u) + r, ifelse(t == "n", kv_truth$gn(u), kv_truth$ga(u))) +
    .3 * rnorm(n)
  list(y = y, x = as.integer(t == "a" | (t == "c" & r)), z = w + runif(n, 0, jit), tau = tau)
}
onesets <- list("1-10" = list(lo = 1, hi = 10, tau = 5.5), "1-20" = list(lo = 1, hi = 20, tau = 10.5),
                "ages 18-30" = list(lo = 18, hi = 30, tau = 24.5))
for (vs in names(onesets)) for (type in c("a", "n")) for (where in c("next", "far"))
  for (k in c(5, 20)) for (jit in c(0, 1e-6, 1e-3, 0.01, 0.05)) for (seed in seeds) {
    V <- onesets[[vs]]
    name <- sprintf("one value %s/%s %s/%d/%g/%d", vs, type, where, k, jit, seed)
    set.seed(seedof(sprintf("%s/%s/%d", vs, type, seed)))
    w <- sample(V$lo:V$hi, 1000, TRUE)
    at <- if (type == "a") (if (where == "next") floor(V$tau) else V$lo) else
      (if (where == "next") ceiling(V$tau) else V$hi)
    # The same types and errors at every jitter.
    add("one value", name, onevalue(w, V$tau, type, at, k, jit,
                                            seedof(sprintf("%s/%s %s/%d/%d", vs, type, where, k, seed))))
  }

# Dates recorded coarsely before a reform and finely after it: months then
# days, weeks then days, years then months (in days, days and months from
# the reform), the fine values a window of 3 to 30 from the reform on, tau
# at the reform and inside the window; clean, with a jitter of a millionth
# of the fine unit and with 2% of the records carrying decimals.
reforms <- list(
  "months then days" = list(coarse = function() as.numeric(seq(as.Date("2018-01-01"),
    as.Date("2019-12-01"), by = "month") - as.Date("2020-01-01"))),
  "weeks then days" = list(coarse = function() -7 * (52:1)),
  "years then months" = list(coarse = function() -12 * (10:1)))
for (vs in names(reforms)) for (D in c(3, 5, 8, 14, 30)) for (n in c(1000, 5000))
  for (seed in seeds) {
    base <- sprintf("dates %s/%d/%d/%d", vs, D, n, seed)
    set.seed(seedof(base))
    coarse <- reforms[[vs]]$coarse()
    zc <- ifelse(runif(n) < .6, sample(coarse, n, TRUE), sample(0:(D - 1), n, TRUE))
    for (tau in unique(c(0, floor(D / 2)))) {
      clean <- sprintf("%s/tau %g", base, tau)
      add("dates", clean, simtypes(zc, tau, seedof(clean)))
      set.seed(seedof(clean) + 1L)
      add("dates", paste0(clean, "/jitter"), simtypes(zc + runif(n, 0, 1e-6), tau, seedof(clean)))
      add("dates", paste0(clean, "/dec"), simtypes(perts$dec$f(zc, 1, tau, 0.02), tau, seedof(clean)))
    }
  }

# One type's units on one side of tau all at one value (the side's value
# next to tau or its extreme away from it), for every type and side:
# household sizes, whole numbers 1 to 10 and ages; clean and jittered.
onecells <- list(
  "household" = list(tau = 4, gen = function(n)
    sample(1:9, n, TRUE, prob = c(.28, .33, .15, .13, .06, .03, .01, .005, .005))),
  "1-10" = list(tau = 5.5, gen = function(n) sample(1:10, n, TRUE)),
  "ages" = list(tau = 24, gen = function(n) floor(runif(n, 18, 31))))
for (vs in names(onecells)) for (type in c("c", "n", "a")) for (side in c("below", "above"))
  for (where in c("next", "far")) for (jit in c(0, 1e-6, 0.05)) for (seed in seeds) {
    V <- onecells[[vs]]
    name <- sprintf("one cell %s/%s %s %s/%g/%d", vs, type, side, where, jit, seed)
    set.seed(seedof(sprintf("%s/%s/%d", vs, type, seed)))
    z <- V$gen(1000)
    t <- sample(c("c", "n", "a"), 1000, TRUE, prob = c(.5, .25, .25))
    here <- t == type & (if (side == "below") z < V$tau else z >= V$tau)
    zs <- z[if (side == "below") z < V$tau else z >= V$tau]
    z[here] <- if ((side == "below") == (where == "far")) min(zs) else max(zs)
    r <- z >= V$tau
    u <- (z - V$tau) / max(1, diff(range(z)) / 2)
    y <- ifelse(t == "c", kv_truth$gc(u) + r, ifelse(t == "n", kv_truth$gn(u), kv_truth$ga(u))) +
      .3 * rnorm(1000)
    add("one cell", name, list(y = y, x = as.integer(t == "a" | (t == "c" & r)),
                               z = z + runif(1000, 0, jit), tau = V$tau))
  }

# The issues' cases in other units.
issuecases <- list(
  F1 = function() {
    set.seed(500909)
    v <- pmin(ceiling(exp(rnorm(1000, log(30), .9))), 400)
    b <- v > 60
    v[b] <- 10 * round(v[b] / 10)
    list(z = v, tau = 49.5, seed = 500986)
  },
  F2 = function() {
    set.seed(532626)
    m <- floor(runif(1000, 0, 72))
    list(z = ifelse(m < 24, m, 12 * floor(m / 12)), tau = 11.5, seed = 532703)
  },
  A1 = function() {
    set.seed(900020)
    z <- rnorm(200, 50, 10)
    i <- sample(200, 2)
    z[i] <- 50 + 10 * runif(2, 50, 150)
    list(z = z, tau = quantile(z, .5, type = 1, names = FALSE), seed = 900021)
  },
  A5 = function() {
    set.seed(1205980)
    z <- rbinom(300, 100, .6)
    z[sample(300, 1)] <- 999
    list(z = z, tau = 61.5, seed = 1205981)
  },
  B1 = function() {
    set.seed(1000510)
    z <- runif(5000, 0, 100)
    list(z = ifelse(z < 50, 5 * round(z / 5), z), tau = 50, seed = 1000511)
  },
  B4 = function() {
    set.seed(1800060)
    a <- runif(500, 14, 22)
    list(z = ifelse(a < 18, floor(a), floor(a * 12) / 12), tau = 17, seed = 1800061)
  },
  B5 = function() {
    set.seed(1800120)
    z <- sample(0:729, 2000, TRUE)
    k <- z >= 365
    z[k] <- 365 + 30 * floor((z[k] - 365) / 30)
    list(z = z, tau = 365, seed = 1800121)
  },
  P1 = function() {
    set.seed(530001)
    months <- as.numeric(seq(as.Date("2018-01-01"), as.Date("2019-12-01"), by = "month") -
                           as.Date("2020-01-01"))
    z <- ifelse(runif(1000) < .6, sample(months, 1000, TRUE), sample(0:4, 1000, TRUE))
    list(z = z, tau = 2, seed = 530002)
  })
unitsof <- list("x 1" = function(z) z, "x 2.54" = function(z) z * 2.54,
                "/ 12" = function(z) z / 12, "x 10" = function(z) z * 10,
                "+ 1000" = function(z) z + 1000)
for (cs in names(issuecases)) {
  s <- issuecases[[cs]]()
  sim <- simtypes(s$z, s$tau, s$seed)
  for (u in names(unitsof)) {
    moved <- sim
    moved$z <- unitsof[[u]](sim$z)
    moved$tau <- unitsof[[u]](sim$tau)
    add("units", sprintf("units %s %s", cs, u), moved)
  }
}
# Household sizes whose never-takers at or above tau sit at the largest
# value, or whose always-takers below it sit at the smallest.
for (cs in list(list(name = "H1", seed = 530031, tau = 4, who = "n"),
                list(name = "H2", seed = 530041, tau = 6, who = "a"))) {
  set.seed(cs$seed)
  z <- sample(1:9, 1000, TRUE, prob = c(.28, .33, .15, .13, .06, .03, .01, .005, .005))
  t <- sample(c("c", "n", "a"), 1000, TRUE, prob = c(.5, .25, .25))
  if (cs$who == "n") z[t == "n" & z >= cs$tau] <- max(z[z >= cs$tau])
  if (cs$who == "a") z[t == "a" & z < cs$tau] <- min(z[z < cs$tau])
  r <- z >= cs$tau
  u <- (z - cs$tau) / 4
  y <- ifelse(t == "c", kv_truth$gc(u) + r, ifelse(t == "n", kv_truth$gn(u), kv_truth$ga(u))) +
    .3 * rnorm(1000)
  for (un in names(unitsof))
    add("units", sprintf("units %s %s", cs$name, un),
        list(y = y, x = as.integer(t == "a" | (t == "c" & r)), z = unitsof[[un]](z),
             tau = unitsof[[un]](cs$tau)))
}
for (jit in c(1e-6, 0.05)) for (u in names(unitsof)) {
  set.seed(70)
  w <- sample(1:10, 1000, TRUE)
  sim <- onevalue(w, 5.5, "a", 5, 20, 0, 71)
  set.seed(72)
  sim$z <- unitsof[[u]](sim$z + runif(1000, 0, jit))
  sim$tau <- unitsof[[u]](5.5)
  add("units", sprintf("units J %g %s", jit, u), sim)
}

# Each build fits the samples in a child R process.
run <- function(lib, which, full) {
  sf <- tempfile(fileext = ".rds")
  rf <- tempfile(fileext = ".rds")
  saveRDS(samples[which], sf)
  system2(file.path(R.home("bin"), "Rscript"),
          c("bench/refusals.R", "--fit", lib, sf, rf, if (full) "full" else "knots", cores),
          stdout = FALSE)
  out <- readRDS(rf)
  unlink(c(sf, rf))
  out
}
cat(sprintf("%d samples, data seeds %s\n", length(samples), paste(range(seeds), collapse = "-")))
quick <- lapply(libs, run, which = names(samples), full = FALSE)
refused <- function(r) !is.null(r$refused)

cat(sprintf("\n%-11s %7s %s\n", "family", "samples",
            paste(sprintf("%12s", paste("refused", seq_along(libs))), collapse = "")))
for (f in unique(family)) {
  k <- names(samples)[family == f]
  cat(sprintf("%-11s %7d %s\n", f, length(k), paste(vapply(quick, function(q)
    sprintf("%12d", sum(vapply(q[k], refused, TRUE))), ""), collapse = "")))
}
cat(sprintf("%-11s %7d %s\n", "all", length(samples), paste(vapply(quick, function(q)
  sprintf("%12d", sum(vapply(q, refused, TRUE))), ""), collapse = "")))

# Fits that leave a unit outside its spline's knots.
outside <- function(r) !refused(r) && isTRUE(r$outside > 0)
cat(sprintf("\n%-11s %7s %s\n", "family", "samples",
            paste(sprintf("%12s", paste("outside", seq_along(libs))), collapse = "")))
for (f in c(unique(family), "all")) {
  k <- if (f == "all") names(samples) else names(samples)[family == f]
  cat(sprintf("%-11s %7d %s\n", f, length(k), paste(vapply(quick, function(q)
    sprintf("%12d", sum(vapply(q[k], outside, TRUE))), ""), collapse = "")))
}
cat("builds:", paste(sprintf("%d %s", seq_along(libs), libs), collapse = "; "), "\n")

# The same per value set: a family's name and the sample's first field (the
# case, for the units family).
valueset <- ifelse(family == "units", sub("^(units [^ ]+).*$", "\\1", names(samples)),
                   sub("/.*$", "", names(samples)))
cat(sprintf("\n%-36s %7s %s\n", "value set", "samples",
            paste(sprintf("%4d", seq_along(libs)), collapse = "")))
for (v in unique(valueset)) {
  k <- names(samples)[valueset == v]
  cat(sprintf("%-36s %7d %s\n", v, length(k), paste(vapply(quick, function(q)
    sprintf("%4d", sum(vapply(q[k], refused, TRUE))), ""), collapse = "")))
}

# The units family with the first build: each case's jump and posterior sd
# over its units.
unitcases <- names(samples)[family == "units" & !vapply(quick[[1]], refused, TRUE)]
if (length(unitcases)) {
  fits <- run(libs[1], unitcases, full = TRUE)
  case <- sub(" (x 1|x 2.54|/ 12|x 10|\\+ 1000)$", "", unitcases)
  cat("\nThe same samples in units x 1, x 2.54, / 12, x 10 and + 1000 (build 1): jump and posterior sd\n")
  for (k in unique(case)) {
    r <- fits[unitcases[case == k]]
    m <- vapply(r, function(x) x$mean, 0)
    sd <- vapply(r, function(x) x$sd, 0)
    cat(sprintf("  %-8s %d units: jump %.6f to %.6f, sd %.6f to %.6f\n", sub("^units ", "", k),
                length(r), min(m), max(m), min(sd), max(sd)))
  }
}

if (length(libs) > 1) {
  first <- quick[[1]]
  lost <- names(samples)[vapply(names(samples), function(k)
    refused(first[[k]]) && any(vapply(quick[-1], function(q) !refused(q[[k]]), TRUE)), TRUE)]
  cat(sprintf("\nRun by a later build and refused by build 1: %d\n", length(lost)))
  for (k in lost) cat(sprintf("  %s: %s\n", k, substr(first[[k]]$refused, 1, 110)))
  differ <- list()
  for (b in seq_along(libs)[-1]) {
    both <- names(samples)[vapply(names(samples), function(k)
      !refused(first[[k]]) && !refused(quick[[b]][[k]]), TRUE)]
    same <- vapply(both, function(k) identical(first[[k]]$knots, quick[[b]][[k]]$knots), TRUE)
    cat(sprintf("Run by builds 1 and %d: %d, with the same knots: %d\n", b, length(both), sum(same)))
    differ[[b]] <- both[!same]
  }
  fitted <- unique(unlist(differ))
  if (length(fitted)) {
    fits <- lapply(seq_along(libs), function(b)
      run(libs[b], fitted[!vapply(quick[[b]][fitted], refused, TRUE)], full = TRUE))
    answer <- function(r) sprintf("%.3f (%.3f)%s", r$mean, r$sd, if (r$warned) "w" else "")
    for (b in seq_along(libs)[-1]) {
      k <- differ[[b]]
      if (!length(k)) next
      # The same answer: the jump within 2 of build b's posterior sds, the sd
      # within a factor of 2.
      keeps <- vapply(k, function(s) {
        a <- fits[[1]][[s]]
        o <- fits[[b]][[s]]
        abs(a$mean - o$mean) < 2 * o$sd && a$sd < 2 * o$sd && a$sd > o$sd / 2
      }, TRUE)
      cat(sprintf("\nKnots that differ between builds 1 and %d: %d samples, %d with build %d's answer",
                  b, length(k), sum(keeps), b))
      cat(sprintf("%s\n", if (all(keeps)) "" else "; the others, jump (posterior sd) per build:"))
      for (s in k[!keeps]) {
        cells <- vapply(seq_along(libs), function(j)
          if (is.null(fits[[j]][[s]])) "refused" else answer(fits[[j]][[s]]), "")
        cat(sprintf("  %-50s %s\n", s, paste(sprintf("%18s", cells), collapse = "")))
      }
    }
  }
}
