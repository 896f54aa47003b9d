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
#   rounding     whole numbers, Likert answers, ages, halves, a grid of 5
#                and scores by ten through feet or centimetres and back, or
#                with a jitter of 0.1% or 1% of the spacing recorded to 3 or
#                5 decimals (upwards, symmetric, or on half of the records),
#                each beside its clean twin; some again in inches, twelfths
#                and plus 1000 beside the twin in those units
#   income       income at the midpoints of brackets, the lowest ones thin,
#                the threshold at a bracket's edge or at a midpoint
#   times        dates by month before a reform and by day after it, the
#                days whole or with a time of day
#   codes        Likert answers, ages, whole numbers and household sizes with
#                5% to 35% of the records recorded as a far code (999, or
#                codes 97 to 99), under every rounding of the rounding
#                family (twin: the coded sample unrounded), each beside the
#                same records without the coded ones (its partner)
#   windows      dates by month or year before a reform and by day after it,
#                3 to 14 days, with a follow-up window of the same days half
#                a year to two years later, whole or with a time of day
#                (twin: the window folded onto the first; partner: the same
#                records without the follow-up)
#   at tau       household sizes, Likert answers, ages and whole numbers
#                with tau at a value, through feet or centimetres and back,
#                a few ulps below, or with a symmetric jitter recorded to 3
#                or 4 decimals or at full precision, in the first units,
#                plus 1000 and times 2.54 (twin: the clean sample in the
#                same units)
#   cents        the income samples with cents added (twin: the income)
#   ladder       whole numbers, Likert answers and ages with a symmetric
#                jitter of 0.5% to 10% of the spacing, at full precision and
#                recorded to 3 and 4 decimals, on thresholds with one to
#                three values on a side or at a value (twin: the whole
#                numbers)
#   origins      whole numbers, Likert answers, ages and household sizes
#                under every perturbation of the rounding and at tau
#                families, as recorded, centred at tau, plus 1000 and
#                centred times 2.54, the perturbation made before the move
#                (and for four of them after it; twin: the clean values in
#                the same origin)
#   partial      Likert answers, household sizes, brackets, tenths and whole
#                numbers with half of the records through Fahrenheit and
#                Celsius at 2 decimals, pounds at 1 to 3 decimals or single
#                precision and back, tau at an end and inside, and at a
#                moved value as recorded (twin: the clean values)
#   tails        whole numbers, clean, jittered or through feet, beside 300
#                to 2,000 units spread far above or below them (partner:
#                the same records without the tail)
#   several codes
#                Likert answers, ages, whole numbers, household sizes and
#                continuous values with 5% to 35% of the records recorded
#                as two or three neighbouring codes or codes on both sides
#                (partner: the same records without the coded ones)
#   shared       whole numbers with 30% or 50% of the units 5% to 20% of the
#                spacing below or above their whole number, tau at a whole
#                number, at the value beside it and between two
#   fill values  continuous values, whole numbers, tenths, incomes, day
#                counts and Likert answers through feet centred at tau, with
#                one, five or 2% of the records a fill value or far record
#                (1e12 and 1e20 times the body's scale, 1e49, -1e30,
#                9.96921e36, 3.4028235e38, -9.99e33); with BIG=1 also
#                100,000 and 1,000,000 units (partner: the same records
#                without them)
#   mistyped     whole numbers, tenths, ages, and whole numbers beside codes
#                99999 and 9999, with one to three records typed 1e6 to
#                1e12 times the body's scale above, below or on both sides
#                (partner: the same records without them)
#   jittered codes
#                continuous values, Likert answers and whole numbers with 5%
#                to 20% of the records coded far (998 and 999, -99 and 99,
#                999, 777 to 999, 97 to 99), every record plus U(0, 0.001)
#                (twin: unjittered; partner: without the coded records)
#   far blocks   300 whole numbers, 15 a hundredth below tau, beside 700
#                units at 101 to 110 or -110 to -101, jittered or through
#                feet (partner: the 300 units alone)
#   one-sided    whole numbers, Likert answers and ages with a jitter of
#                0.05% to 1% of the spacing on one side of tau only; whole
#                numbers with ten strays carrying decimals, the others exact
#                or jittered (twin: the clean values)
#   stretches    jittered whole numbers beside a continuous stretch that
#                touches them or lies two spacings away, tau next to it
#                (twin: the same sample unjittered)
#   wider        Likert answers and brackets with half of the records
#                through kilometres or Celsius at one decimal and back,
#                whole numbers and Likert answers with a jitter of 2.5% or
#                3% of the spacing, two clean values on a side of tau (twin:
#                the clean values, which are refused)
#   mass points  85% to 97% of 2,000 to 8,000 units at 0 below whole numbers
#                1 to 10 or at 10, their largest value, the rest exact, with
#                a symmetric jitter of a hundredth, half through Fahrenheit
#                or all through feet and back, the mass point with the rest
#                or alone exact (twin: the exact values)
#   filled shares
#                whole numbers, scores 0 to 100, Likert answers, vote
#                margins and incomes with a sixteenth to a fifth of the
#                records a fill value or code (9.96921e36, -1e30, 1e20, 1e15,
#                99999999999; partner: the same records without them)
#   strays       whole numbers, Likert answers, scores 0 to 20 and ages with
#                a jitter of 0.1% to 1% of the spacing and none, one in 200
#                or one in 100 records a draw over the values' range (twin:
#                the same records rounded to the grid)
#   prices       whole amounts 1 to 20 with 30% to 70% of the records a cent
#                or five cents below, tau at an amount; no twin: the error
#                of the jump and its posterior sd per setting and build,
#                over ten data seeds per three of the battery's
#
#   Rscript bench/refusals.R [seeds] [cores] lib [lib ...]
#   FAMILIES="origins,shared" Rscript bench/refusals.R ...   (those families
#                only, with the twins and partners of their samples)
#   BIG=1 Rscript bench/refusals.R ...   (also the fill values at 100,000 and
#                1,000,000 units, which are slow)
#   KEEP=folder Rscript bench/refusals.R ...   (each build's fits kept in the
#                folder and read back by later runs with the same samples)
#
# Defaults: data seeds 1 to 3, 2 R processes, the package in ./.rlib. Each
# build runs in its own R process. Every sample is first fitted with 20
# draws, which gives its knots or its refusal; then, with 500 burn-in and
# 1000 retained draws (chain seed 1), by every build that runs them: the
# samples whose knots differ between the first build and another, those
# whose outcome differs from their clean twin's or their partner's in some
# build (with their twins and partners), those that the first build
# refuses and another runs, and the prices samples. A sample with a twin (a
# perturbed sample beside its clean one, one in other units beside the
# first units) shares its outcome where both are refused, both run on the same
# knots, or both run with the jump within 2 of the twin's posterior sds (3
# where more than one unit crossed tau) and the sd within a factor of 2;
# samples where a unit crossed tau are counted apart, since their cells differ
# from the twin's. A sample with a partner (the same records without its far
# codes, fill values, mistyped records, tail, far block or follow-up window)
# shares its outcome where both are refused, or both run with the same knots
# of the complier piece whose units are the same (below tau where the added
# values lie at or above it, above tau where they lie below it; where they lie
# on both sides, both run; beside fill values and mistyped records, both
# complier pieces, their knots within the partner's range of z): the near
# values are read alike. The output gives per family each build's refusals,
# twin outcomes that differ, partner outcomes that differ, fits that leave a
# unit outside its spline's knots and fits with two knots a rounding apart
# (within a 40th of the clean values' spacing); for the prices family the
# root mean square error of the jump and the mean posterior sd per setting
# and build; per build the samples and records whose value the fit moved
# (in all families and in the shared family); per family with partners the
# samples that moved more records than their partner, or fewer; per value
# set the refusals; the rounding samples whose outcome is the same in all
# four units; the jump and posterior sd of the units family's cases in each
# unit (first build); every sample that a later build runs and the first
# refuses, with the answers (sound: the jump within 3 posterior sds of the
# true jump of 1, an sd below 1); the first build's twin and partner
# outcomes that differ, with every build's answers (and the knots compared
# with the partner's); and the answers where the knots of the first build
# and another differ.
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

arg <- function(i, default) if (length(args) >= i) args[i] else default
seeds <- eval(parse(text = arg(1, "1:3")))
cores <- as.integer(arg(2, 2))
libs <- normalizePath(if (length(args) >= 3) args[-(1:2)] else ".rlib", mustWork = TRUE)
source("tests/testthat/helper-sim.R")
source("bench/valuesets.R")

samples <- list()
family <- character()
twin <- character()
spacing <- numeric()
partner <- character()
compare <- integer()
# A sample with its family, where it has one its clean twin (the same units,
# types and errors with the values as they were meant, or in the first
# units), whose outcome it should share, and where it has one the spacing of
# its clean values, of which knots a rounding apart lie within a 40th. Beside
# a partner, the spline whose knots the two share (compare): the complier
# piece below tau (1) unless a family sets the piece above it (2) or
# refusal alone (0).
add <- function(fam, name, sim, of = NA_character_, sp = NA_real_, beside = NA_character_) {
  samples[[name]] <<- sim[intersect(c("y", "x", "z", "tau", "Wl"), names(sim))]
  family[name] <<- fam
  twin[name] <<- of
  spacing[name] <<- sp
  partner[name] <<- beside
  compare[name] <<- 1L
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
    add(fam, clean, simtypes(zc, tau, seedof(clean) + 1L), sp = V$sp)
    for (p in names(perts)) for (w in perts[[p]]$w) {
      if (isTRUE(perts[[p]]$between) && where != "between") next
      name <- sprintf("%s/%s/%g", clean, p, w)
      set.seed(seedof(name))
      z <- perts[[p]]$f(zc, V$sp, tau, w)
      add(fam, name, simtypes(z, tau, seedof(clean) + 1L), clean, V$sp)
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
    add("two grids", clean, simtypes(zc, tau, seedof(clean)), sp = V$sp)
    set.seed(seedof(clean) + 1L)
    dec <- perts$dec$f(zc, V$sp, tau, 0.02)
    jittered <- zc + runif(n, 0, 1e-3 * V$sp)
    add("two grids", paste0(clean, "/dec"), simtypes(dec, tau, seedof(clean)), clean, V$sp)
    add("two grids", paste0(clean, "/jitter"), simtypes(jittered, tau, seedof(clean)), clean, V$sp)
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
                                            seedof(sprintf("%s/%s %s/%d/%d", vs, type, where, k, seed))),
        if (jit > 0) sprintf("one value %s/%s %s/%d/%g/%d", vs, type, where, k, 0, seed) else NA)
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
      add("dates", clean, simtypes(zc, tau, seedof(clean)), sp = 1)
      # The perturbed values are drawn before simtypes sets its seed, so that
      # the types and errors are the clean sample's.
      set.seed(seedof(clean) + 1L)
      jittered <- zc + runif(n, 0, 1e-6)
      dec <- perts$dec$f(zc, 1, tau, 0.02)
      add("dates", paste0(clean, "/jitter"), simtypes(jittered, tau, seedof(clean)), clean, 1)
      add("dates", paste0(clean, "/dec"), simtypes(dec, tau, seedof(clean)), clean, 1)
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
                               z = z + runif(1000, 0, jit), tau = V$tau),
        if (jit > 0) sprintf("one cell %s/%s %s %s/%g/%d", vs, type, side, where, 0, seed) else NA)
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
    add("units", sprintf("units %s %s", cs, u), moved,
        if (u != "x 1") sprintf("units %s x 1", cs) else NA)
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
             tau = unitsof[[un]](cs$tau)),
        if (un != "x 1") sprintf("units %s x 1", cs$name) else NA)
}
for (jit in c(1e-6, 0.05)) for (u in names(unitsof)) {
  set.seed(70)
  w <- sample(1:10, 1000, TRUE)
  sim <- onevalue(w, 5.5, "a", 5, 20, 0, 71)
  set.seed(72)
  sim$z <- unitsof[[u]](sim$z + runif(1000, 0, jit))
  sim$tau <- unitsof[[u]](5.5)
  add("units", sprintf("units J %g %s", jit, u), sim,
      if (u != "x 1") sprintf("units J %g x 1", jit) else NA)
}

# Roundings: values through a unit conversion and back (feet, centimetres)
# and jitters of 0.1% and 1% of the spacing recorded to 3 or 5 decimals
# (upwards, symmetric, or upwards on half of the records), each beside its
# clean twin: the same units, types and errors at the values as they were
# meant. The thresholds leave each side several values, or two on one side
# (a twin that is refused). Some again in inches, twelfths and plus 1000,
# each beside its twin in the same units.
roundsets <- list(
  "1-6" = list(sp = 1, n = 400, taus = c(3.5, 4.5), gen = function(n) sample(1:6, n, TRUE)),
  "1-8" = list(sp = 1, n = 400, taus = c(4.5, 6.5, 7), gen = function(n) sample(1:8, n, TRUE)),
  "1-10" = list(sp = 1, n = 1000, taus = c(5.5, 8.5), gen = function(n) sample(1:10, n, TRUE)),
  "ages 18-30" = list(sp = 1, n = 1000, taus = c(21, 28.5), gen = function(n) floor(runif(n, 18, 31))),
  "Likert 1-7" = list(sp = 1, n = 1000, taus = c(4, 5.5), gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
  "halves" = list(sp = 0.5, n = 1000, taus = c(5, 9.25), gen = function(n) sample(seq(0, 10, 0.5), n, TRUE)),
  "grid of 5" = list(sp = 5, n = 1000, taus = c(50, 92.5), gen = function(n) sample(seq(0, 100, 5), n, TRUE)),
  "scores by ten" = list(sp = 10, n = 1000, taus = c(50, 85), gen = function(n)
    10 * round(pmin(100, pmax(0, rnorm(n, 60, 20))) / 10)))
roundtrip <- function(z, i, by) { z[i] <- z[i] / by * by; z }
roundings <- list(
  "feet half" = function(z, sp) roundtrip(z, runif(length(z)) < .5, 0.3048),
  "feet all" = function(z, sp) roundtrip(z, TRUE, 0.3048),
  "cm half" = function(z, sp) roundtrip(z, runif(length(z)) < .5, 2.54))
for (w in c(0.001, 0.01)) for (d in c(3, 5)) {
  roundings[[sprintf("up %g/%d", w, d)]] <- local({ w <- w; d <- d; function(z, sp)
    z + round(runif(length(z), 0, w * sp), d) })
  roundings[[sprintf("sym %g/%d", w, d)]] <- local({ w <- w; d <- d; function(z, sp)
    z + round(runif(length(z), -w * sp / 2, w * sp / 2), d) })
  roundings[[sprintf("half %g/%d", w, d)]] <- local({ w <- w; d <- d; function(z, sp)
    z + (runif(length(z)) < .5) * round(runif(length(z), 0, w * sp), d) })
}
for (vs in names(roundsets)) for (tau in roundsets[[vs]]$taus) for (seed in seeds) {
  V <- roundsets[[vs]]
  clean <- sprintf("rounding %s/tau %g/%d", vs, tau, seed)
  set.seed(seedof(clean))
  zc <- V$gen(V$n)
  sim <- simtypes(zc, tau, seedof(clean) + 1L)
  add("rounding", clean, sim, sp = V$sp)
  for (p in names(roundings)) {
    set.seed(seedof(paste(clean, p)))
    moved <- sim
    moved$z <- roundings[[p]](zc, V$sp)
    add("rounding", paste0(clean, "/", p), moved, clean, V$sp)
    if (!p %in% c("feet half", "up 0.01/3")) next
    for (u in names(unitsof)[c(2, 3, 5)]) {
      inunits <- function(s) { s$z <- unitsof[[u]](s$z); s$tau <- unitsof[[u]](s$tau); s }
      spu <- unitsof[[u]](V$sp) - unitsof[[u]](0)
      if (p == "feet half") add("rounding", sprintf("%s %s", clean, u), inunits(sim), sp = spu)
      add("rounding", sprintf("%s/%s %s", clean, p, u), inunits(moved), sprintf("%s %s", clean, u),
          spu)
    }
  }
}

# Income recorded at the midpoints of brackets 10,000 wide up to 100,000
# (then 125,000, 175,000 and 250,000), the threshold at a bracket's edge or
# at a midpoint; the lowest brackets hold few units.
income <- function(n, med, sdl) {
  y <- rlnorm(n, log(med), sdl)
  br <- c(seq(0, 1e5, 1e4), 1.5e5, 2e5, Inf)
  mid <- c(seq(5000, 95000, 1e4), 125000, 175000, 250000)
  mid[findInterval(y, br)]
}
for (med in c(30000, 42000, 55000)) for (n in c(500, 1000, 2000)) for (seed in seeds) {
  base <- sprintf("income %gk/%d/%d", med / 1000, n, seed)
  set.seed(seedof(base))
  z <- income(n, med, 0.6)
  for (tau in c(30000, 40000, 45000, 50000, 60000)) {
    name <- sprintf("%s/tau %gk", base, tau / 1000)
    set.seed(seedof(name))
    add("income", name, kv_sim_types(z, tau, scale = 50000), sp = 10000)
  }
}

# Dates by month before a reform and by day after it, the days whole or
# with a time of day (3 to 14 days; tau 0 to 2 days after the reform).
monthsback <- as.numeric(seq(as.Date("2018-01-01"), as.Date("2019-12-01"), by = "month") -
                           as.Date("2020-01-01"))
for (D in c(3, 5, 8, 14)) for (n in c(1000, 2000)) for (seed in seeds) {
  base <- sprintf("times %d/%d/%d", D, n, seed)
  set.seed(seedof(base))
  coarse <- runif(n) < .6
  days <- ifelse(coarse, sample(monthsback, n, TRUE), sample(0:(D - 1), n, TRUE))
  time <- ifelse(coarse, 0, runif(n))
  for (kind in c("whole", "time")) for (tau in 0:2) {
    name <- sprintf("%s/%s/tau %d", base, kind, tau)
    set.seed(seedof(name))
    add("times", name, kv_sim_types(days + (kind == "time") * time, tau, scale = 365))
  }
}

# The example's types on the values w as they were meant, recorded as z: the
# types, treatment and outcomes follow w (a perturbed sample's twin holds w).
recorded <- function(w, z, tau, seed) {
  s <- simtypes(w, tau, seed)
  s$z <- z
  s
}
# The units i of a sample (a sample without some of its records).
units <- function(s, i) {
  s$y <- s$y[i]
  s$x <- s$x[i]
  s$z <- s$z[i]
  s
}

# Far codes: a share of the records of a value set recorded as a code far
# beyond its values (999, or several codes 97 to 99), their treatment and
# outcomes following the values they stand for; each coded sample under
# every rounding (twin: the same coded sample unrounded), and each beside
# the same records without the coded ones (its partner, whose near values
# must be read alike).
codesets <- list(
  "Likert 1-7" = list(sp = 1, tau = 4.5, gen = function(n) sample(1:7, n, TRUE)),
  "ages 18-40" = list(sp = 1, tau = 29.5, gen = function(n) sample(18:40, n, TRUE)),
  "1-10" = list(sp = 1, tau = 5.5, gen = function(n) sample(1:10, n, TRUE)),
  "household" = list(sp = 1, tau = 3.5, gen = function(n)
    sample(1:9, n, TRUE, prob = c(.28, .33, .15, .13, .06, .03, .01, .005, .005))))
codekinds <- list("999" = function(k) rep(999, k), "97-99" = function(k) sample(97:99, k, TRUE))
for (vs in names(codesets)) for (share in c(0.05, 0.15, 0.25, 0.35)) for (seed in seeds) {
  V <- codesets[[vs]]
  base <- sprintf("codes %s/%g/%d", vs, share, seed)
  set.seed(seedof(base))
  w <- V$gen(1000)
  coded <- runif(1000) < share
  body <- which(!coded)
  for (kind in names(codekinds)) {
    z <- w
    set.seed(seedof(paste(base, kind)))
    z[coded] <- codekinds[[kind]](sum(coded))
    # The coded records are treated as their recorded side says.
    sim <- simtypes(w, V$tau, seedof(base) + 1L)
    sim$z <- z
    sim$x <- as.integer(sim$type == "a" | (sim$type == "c" & z >= V$tau))
    clean <- sprintf("%s/%s", base, kind)
    add("codes", clean, sim, sp = V$sp)
    if (kind == names(codekinds)[1]) add("codes", paste0(base, "/body"), units(sim, body), sp = V$sp)
    for (p in names(roundings)) {
      set.seed(seedof(paste(base, p)))
      moved <- sim
      moved$z <- roundings[[p]](z, V$sp)
      add("codes", sprintf("%s/%s", clean, p), moved, clean, V$sp,
          sprintf("%s/body/%s", base, p))
      if (kind == names(codekinds)[1])
        add("codes", sprintf("%s/body/%s", base, p), units(moved, body), paste0(base, "/body"),
            V$sp)
    }
  }
}

# Dates by month (two years) or by year (ten years) before a reform and by
# day after it, with a follow-up window of the same days half a year to two
# years later; whole days or with a time of day. Twin: the follow-up folded
# onto the first window; partner: the same records without the follow-up.
before <- list(
  months = as.numeric(seq(as.Date("2018-01-01"), as.Date("2019-12-01"), by = "month") -
                        as.Date("2020-01-01")),
  years = as.numeric(seq(as.Date("2010-01-01"), as.Date("2019-01-01"), by = "year") -
                       as.Date("2020-01-01")))
for (vs in names(before)) for (D in c(3, 7, 14)) for (lag in c(182, 365, 730))
  for (kind in c("whole", "time")) for (seed in seeds) {
    base <- sprintf("windows %s/%d/%d/%s/%d", vs, D, lag, kind, seed)
    set.seed(seedof(base))
    u <- runif(1000)
    days <- sample(0:(D - 1), 1000, TRUE) + (kind == "time") * runif(1000)
    z <- ifelse(u < .6, sample(before[[vs]], 1000, TRUE), days + (u > .85) * lag)
    first <- which(u <= .85)
    for (tau in unique(c(0, floor(D / 2)))) {
      name <- sprintf("%s/tau %g", base, tau)
      sim <- simtypes(z, tau, seedof(name))
      folded <- recorded(ifelse(z >= lag, z - lag, z), ifelse(z >= lag, z - lag, z), tau,
                         seedof(name))
      add("windows", paste0(name, "/folded"), folded, sp = 1)
      add("windows", paste0(name, "/first"), units(sim, first), sp = 1)
      add("windows", name, sim, paste0(name, "/folded"), 1, paste0(name, "/first"))
    }
  }

# Records a rounding from tau, where tau is a value: its records (or all)
# through feet or centimetres and back, a jitter recorded to a few decimals,
# values a few ulps below; in the first units, plus 1000 and times 2.54.
# Twin: the clean sample in the same units.
atsets <- list(
  "household" = list(n = 1500, taus = c(4, 6), gen = function(n)
    sample(1:9, n, TRUE, prob = c(.28, .33, .15, .13, .06, .03, .01, .005, .005))),
  "Likert 1-7" = list(n = 1000, taus = 4, gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
  "ages 18-40" = list(n = 1000, taus = c(21, 38), gen = function(n) sample(18:40, n, TRUE)),
  "1-10" = list(n = 1000, taus = c(3, 6), gen = function(n) sample(1:10, n, TRUE)))
atperts <- list(
  "feet all" = function(z) z / 0.3048 * 0.3048,
  "feet half" = function(z) { i <- runif(length(z)) < .5; z[i] <- z[i] / 0.3048 * 0.3048; z },
  "cm all" = function(z) z / 2.54 * 2.54,
  "ulps below" = function(z) z * (1 - 4 * .Machine$double.eps),
  "sym 0.001/4" = function(z) z + round(runif(length(z), -5e-4, 5e-4), 4),
  "sym 0.01/3" = function(z) z + round(runif(length(z), -5e-3, 5e-3), 3),
  "sym 0.02/4" = function(z) z + round(runif(length(z), -1e-2, 1e-2), 4),
  "sym 0.02" = function(z) z + runif(length(z), -1e-2, 1e-2))
atunits <- unitsof[c("x 1", "+ 1000", "x 2.54")]
for (vs in names(atsets)) for (tau in atsets[[vs]]$taus) for (seed in seeds) {
  V <- atsets[[vs]]
  base <- sprintf("at tau %s/tau %g/%d", vs, tau, seed)
  set.seed(seedof(base))
  w <- V$gen(V$n)
  sim <- simtypes(w, tau, seedof(base) + 1L)
  for (u in names(atunits)) {
    f <- atunits[[u]]
    clean <- sprintf("%s %s", base, u)
    inunits <- sim
    inunits$z <- f(w)
    inunits$tau <- f(tau)
    add("at tau", clean, inunits, sp = f(1) - f(0))
    for (p in names(atperts)) {
      set.seed(seedof(paste(base, p)))
      moved <- inunits
      moved$z <- atperts[[p]](f(w))
      add("at tau", sprintf("%s/%s %s", base, p, u), moved, clean, f(1) - f(0))
    }
  }
}

# Income at bracket midpoints with cents added (twin: the same incomes).
for (k in names(samples)[family == "income"]) {
  set.seed(seedof(paste(k, "cents")))
  moved <- samples[[k]]
  moved$z <- moved$z + round(runif(length(moved$z), 0, 0.99), 2)
  add("cents", paste(k, "cents"), moved, k, 10000)
}

# The jitter ladder: whole numbers with a symmetric jitter of 0.5% to 10%
# of the spacing, at full precision and recorded to 3 and 4 decimals, on
# thresholds that leave one to three values on a side, at a value or
# between two. Twin: the whole numbers.
laddersets <- list(
  "1-10" = list(n = 400, taus = c(9.5, 8.5, 7.5, 3), gen = function(n) sample(1:10, n, TRUE)),
  "Likert 1-7" = list(n = 1000, taus = c(6.5, 1.5), gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
  "ages 18-40" = list(n = 400, taus = c(38, 39.5), gen = function(n) sample(18:40, n, TRUE)))
for (vs in names(laddersets)) for (tau in laddersets[[vs]]$taus) for (seed in seeds) {
  V <- laddersets[[vs]]
  clean <- sprintf("ladder %s/tau %g/%d", vs, tau, seed)
  set.seed(seedof(clean))
  w <- V$gen(V$n)
  sim <- simtypes(w, tau, seedof(clean) + 1L)
  add("ladder", clean, sim, sp = 1)
  for (jit in c(0.005, 0.01, 0.02, 0.024, 0.026, 0.03, 0.05, 0.07, 0.1)) {
    set.seed(seedof(sprintf("%s/%g", clean, jit)))
    u <- runif(V$n, -jit / 2, jit / 2)
    for (d in c(NA, 3, 4)) {
      moved <- sim
      moved$z <- w + if (is.na(d)) u else round(u, d)
      add("ladder", sprintf("%s/%g%s", clean, jit, if (is.na(d)) "" else sprintf("/%d", d)),
          moved, clean, 1)
    }
  }
}

# Origins: the value sets of a rounding in four origins, as recorded,
# centred at tau (tau 0), plus 1000, and centred in inches (2.54 (z - tau));
# every perturbation of the rounding and at-tau families applied in the
# recorded units and then moved to the origin, and a few applied after the
# move, as users do either. Twin: the clean values in the same origin.
originsets <- list(
  "1-10" = list(taus = c(6, 5.5), gen = function(n) sample(1:10, n, TRUE)),
  "Likert 1-7" = list(taus = c(4, 4.5), gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
  "ages 18-30" = list(taus = c(21, 22.5), gen = function(n) floor(runif(n, 18, 31))),
  "household" = list(taus = c(4, 3.5), gen = function(n)
    sample(1:9, n, TRUE, prob = c(.28, .33, .15, .13, .06, .03, .01, .005, .005))))
originperts <- c(roundings, lapply(atperts[setdiff(names(atperts), names(roundings))],
                                   function(f) { force(f); function(z, sp) f(z) }))
afterperts <- c("feet all", "feet half", "cm half", "ulps below")
for (vs in names(originsets)) for (tau in originsets[[vs]]$taus) for (seed in seeds) {
  base <- sprintf("origins %s/tau %g/%d", vs, tau, seed)
  set.seed(seedof(base))
  w <- originsets[[vs]]$gen(1000)
  sim <- simtypes(w, tau, seedof(base) + 1L)
  origins <- list(recorded = function(z) z, centred = function(z) z - tau,
                  "+ 1000" = function(z) z + 1000, "centred x 2.54" = function(z) 2.54 * (z - tau))
  inorigin <- function(s, f, z) { s$z <- z; s$tau <- f(tau); s }
  for (o in names(origins)) {
    f <- origins[[o]]
    add("origins", sprintf("%s %s", base, o), inorigin(sim, f, f(w)), sp = f(1) - f(0))
  }
  for (p in names(originperts)) {
    set.seed(seedof(paste(base, p)))
    zp <- originperts[[p]](w, 1)
    for (o in names(origins)) {
      f <- origins[[o]]
      add("origins", sprintf("%s/%s %s", base, p, o), inorigin(sim, f, f(zp)),
          sprintf("%s %s", base, o), f(1) - f(0))
    }
  }
  for (o in names(origins)[-1]) for (p in afterperts) {
    f <- origins[[o]]
    set.seed(seedof(sprintf("%s/%s, then %s", base, o, p)))
    add("origins", sprintf("%s/%s, then %s", base, o, p),
        inorigin(sim, f, originperts[[p]](f(w), f(1) - f(0))), sprintf("%s %s", base, o),
        f(1) - f(0))
  }
}

# Partial roundings: half of the records through a conversion that leaves
# some values exact, Fahrenheit to Celsius at 2 decimals and back, kilograms
# through pounds at 1 to 3 decimals and back, single precision; thresholds
# at an end of the values and inside them. Where tau is a value that the
# rounding moves, the sample also comes with tau at that value as recorded
# (the smallest record of the clean value tau). Twin: the clean values, tau
# as meant.
partialsets <- list(
  "Likert 1-7" = list(sp = 1, n = 2000, taus = c(7, 6.5, 4), gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
  "household" = list(sp = 1, n = 2000, taus = c(7, 6, 4, 1.5), gen = function(n)
    sample(1:8, n, TRUE, prob = c(25, 32, 17, 14, 7, 3, 1.5, 0.5))),
  "brackets" = list(sp = 1, n = 2000, taus = c(1.5, 10), gen = function(n)
    sample(c(0, 1, 2, 5, 10, 20, 50), n, TRUE, prob = c(20, 20, 20, 15, 12, 8, 5))),
  "tenths" = list(sp = 0.1, n = 1000, taus = c(38.2, 37, 36.85), gen = function(n)
    round(rnorm(n, 37, .5), 1)),
  "1-10" = list(sp = 1, n = 1000, taus = c(10, 9.5, 6, 5.5), gen = function(n) sample(1:10, n, TRUE)))
pounds <- function(d) { force(d); function(z) round(z / 0.45359237, d) * 0.45359237 }
partials <- list(
  "FC2" = function(z) round((z - 32) * 5 / 9, 2) * 9 / 5 + 32,
  "lb 1" = pounds(1), "lb 2" = pounds(2), "lb 3" = pounds(3),
  "single" = function(z) readBin(writeBin(as.double(z), raw(), size = 4), "double", size = 4,
                                  n = length(z)))
for (vs in names(partialsets)) for (tau in partialsets[[vs]]$taus) for (seed in seeds) {
  V <- partialsets[[vs]]
  clean <- sprintf("partial %s/tau %g/%d", vs, tau, seed)
  set.seed(seedof(clean))
  zc <- V$gen(V$n)
  sim <- simtypes(zc, tau, seedof(clean) + 1L)
  add("partial", clean, sim, sp = V$sp)
  for (p in names(partials)) {
    set.seed(seedof(paste(clean, p)))
    i <- runif(V$n) < .5
    moved <- sim
    moved$z[i] <- partials[[p]](zc[i])
    add("partial", paste0(clean, "/", p), moved, clean, V$sp)
    if (any(zc == tau) && min(moved$z[zc == tau]) != tau) {
      moved$tau <- min(moved$z[zc == tau])
      add("partial", sprintf("%s/%s/recorded tau", clean, p), moved, clean, V$sp)
    }
  }
}

# Far tails: whole numbers 1 to 10, clean, with a jitter of 1% of the
# spacing or through feet on half of the records, beside 300 to 2,000 units
# spread far above (10 to 100) or below (-90 to 0) them. Partner: the same
# records without the tail, whose units keep their outcomes and treatment;
# a tail below tau joins the cell below it, so those compare the complier
# piece above tau.
for (tau in c(5.5, 6)) for (seed in seeds) {
  base <- sprintf("tails 1-10/tau %g/%d", tau, seed)
  set.seed(seedof(base))
  w <- sample(1:10, 1000, TRUE)
  sim <- simtypes(w, tau, seedof(base) + 1L)
  bodies <- list(clean = function(z) z, jitter = function(z) z + runif(length(z), 0, 0.01),
                 "feet half" = function(z) roundtrip(z, runif(length(z)) < .5, 0.3048))
  for (b in names(bodies)) {
    name <- sprintf("%s/%s", base, b)
    set.seed(seedof(name))
    body <- sim
    body$z <- bodies[[b]](w)
    add("tails", name, body, sp = 1)
    for (side in c("above", "below")) for (k in c(300, 1000, 2000)) {
      set.seed(seedof(sprintf("%s/%s %d", base, side, k)))
      tail <- if (side == "above") runif(k, 10, 100) else runif(k, -90, 0)
      tailed <- sprintf("%s/%s %d", name, side, k)
      s <- simtypes(c(body$z, tail), tau, seedof(tailed))
      s$y[1:1000] <- body$y
      s$x[1:1000] <- body$x
      add("tails", tailed, s, sp = 1, beside = name)
      if (side == "below") compare[tailed] <- 2L
    }
  }
}

# Several codes: 5% to 35% of the records recorded as one of two or three
# neighbouring codes (998 and 999, or 97 to 99) or as codes on both sides
# (-999 to -997 and 997 to 999); the coded units keep their outcomes and
# treatment, only their values are lost. Partner: the same records without
# the coded ones; codes at or above tau leave the complier piece below it
# alike, codes on both sides join both cells, so those compare refusal
# alone.
sevsets <- list(
  "Likert 1-7" = list(sp = 1, taus = c(4.5, 4), gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
  "ages 18-30" = list(sp = 1, taus = 21.5, gen = function(n) floor(runif(n, 18, 31))),
  "1-10" = list(sp = 1, taus = 5.5, gen = function(n) sample(1:10, n, TRUE)),
  "household" = list(sp = 1, taus = 4, gen = function(n)
    sample(1:9, n, TRUE, prob = c(.28, .33, .15, .13, .06, .03, .01, .005, .005))),
  "uniform" = list(sp = NA, taus = 0, gen = function(n) runif(n, -1, 1)),
  "normal" = list(sp = NA, taus = 50, gen = function(n) rnorm(n, 50, 10)))
sevkinds <- list("998-999" = function(k) sample(998:999, k, TRUE),
                 "97-99" = function(k) sample(97:99, k, TRUE),
                 "both sides" = function(k) sample(c(-999:-997, 997:999), k, TRUE))
for (vs in names(sevsets)) for (tau in sevsets[[vs]]$taus)
  for (share in c(0.05, 0.15, 0.25, 0.35)) for (seed in seeds) {
    V <- sevsets[[vs]]
    base <- sprintf("several codes %s/tau %g/%g/%d", vs, tau, share, seed)
    set.seed(seedof(base))
    w <- V$gen(1000)
    coded <- runif(1000) < share
    sim <- simtypes(w, tau, seedof(base) + 1L)
    add("several codes", paste0(base, "/body"), units(sim, !coded), sp = V$sp)
    for (kind in names(sevkinds)) {
      name <- sprintf("%s/%s", base, kind)
      set.seed(seedof(name))
      s <- sim
      s$z[coded] <- sevkinds[[kind]](sum(coded))
      add("several codes", name, s, sp = V$sp, beside = paste0(base, "/body"))
      if (kind == "both sides") compare[name] <- 0L
    }
  }

# Shared values: whole numbers 1 to 10 with 30% or 50% of the units
# recorded 5% to 20% of the spacing below (or above) their whole number, so
# that each whole number has two values; treatment follows the recorded
# value, tau at a whole number, at the value beside it and between two
# whole numbers. Every record must keep its side of tau.
for (share in c(0.3, 0.5)) for (off in c(0.05, 0.1, 0.2)) for (dir in c(-1, 1))
  for (seed in seeds) {
    base <- sprintf("shared 1-10/%g/%g %s/%d", share, off, if (dir < 0) "below" else "above", seed)
    set.seed(seedof(base))
    w <- sample(1:10, 1000, TRUE)
    z <- w + (runif(1000) < share) * dir * off
    for (tau in c(6, 6 + dir * off, 5.5)) {
      name <- sprintf("%s/tau %g", base, tau)
      add("shared", name, simtypes(z, tau, seedof(name)), sp = 1)
    }
  }

# Fill values: a body of 1,000 records (continuous values, whole numbers,
# tenths, incomes, day counts, Likert answers through feet and back centred
# at tau) with one, five or 2% of its records replaced by a fill value or a
# far record: 1e12 and 1e20 times the body's scale (its largest magnitude),
# 1e49, -1e30, single precision's fill 9.96921e36, its largest value
# 3.4028235e38 and -9.99e33. The records keep their outcomes and treatment,
# only their values are lost; five records carry three of the fill values.
# Partner: the same records without the filled ones; both complier pieces
# must keep their knots within the partner's range of z (the far end knot
# dropped). With BIG=1, also 100,000 and 1,000,000 units (data seed 1):
# continuous values and whole numbers, one record at 1e10 or five at the
# single-precision fill.
fillbodies <- list(
  "uniform" = list(sp = NA, taus = 0, gen = function(n) runif(n, -1, 1)),
  "normal" = list(sp = NA, taus = 50, gen = function(n) rnorm(n, 50, 10)),
  "1-10" = list(sp = 1, taus = c(6, 5.5), gen = function(n) sample(1:10, n, TRUE)),
  "tenths" = list(sp = 0.1, taus = 37.5, gen = function(n) round(rnorm(n, 37, .5), 1)),
  "incomes" = list(sp = 1, taus = 25000, gen = function(n) round(rlnorm(n, 10, .5))),
  "days" = list(sp = 1, taus = 18365, gen = function(n) sample(18000:18729, n, TRUE)),
  "centred feet" = list(sp = 1, taus = 0, gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1)) - 4,
    rec = function(z) (z + 4) / 0.3048 * 0.3048 - 4))
fills <- list("1e12 x scale" = function(s) 1e12 * s, "1e20 x scale" = function(s) 1e20 * s,
              "1e49" = function(s) 1e49, "-1e30" = function(s) -1e30,
              "9.96921e36" = function(s) 9.96921e36, "3.4028235e38" = function(s) 3.4028235e38,
              "-9.99e33" = function(s) -9.99e33)
fillcounts <- list("1 record" = list(k = function(n) 1, fills = names(fills)),
                   "5 records" = list(k = function(n) 5,
                                      fills = c("1e20 x scale", "-1e30", "9.96921e36")),
                   "2%" = list(k = function(n) round(0.02 * n), fills = names(fills)))
# A body with some of its records filled: each count's records beside the
# same records without them.
filled <- function(base, sim, sp, counts, values) {
  n <- length(sim$z)
  scale <- max(abs(sim$z))
  for (cn in names(counts)) {
    set.seed(seedof(paste(base, cn)))
    i <- sample(n, counts[[cn]]$k(n))
    body <- sprintf("%s/%s/body", base, cn)
    add("fill values", body, units(sim, -i), sp = sp)
    for (fv in counts[[cn]]$fills) {
      name <- sprintf("%s/%s/%s", base, cn, fv)
      s <- sim
      s$z[i] <- values[[fv]](scale)
      add("fill values", name, s, sp = sp, beside = body)
      compare[name] <<- 3L
    }
  }
}
for (vs in names(fillbodies)) for (tau in fillbodies[[vs]]$taus) for (seed in seeds) {
  V <- fillbodies[[vs]]
  base <- sprintf("fill values %s/tau %g/%d", vs, tau, seed)
  set.seed(seedof(base))
  zc <- V$gen(1000)
  filled(base, recorded(zc, if (is.null(V$rec)) zc else V$rec(zc), tau, seedof(base) + 1L),
         V$sp, fillcounts, fills)
}
if (Sys.getenv("BIG") == "1") {
  bigcounts <- list("1 record" = list(k = function(n) 1, fills = "1e10"),
                    "5 records" = list(k = function(n) 5, fills = "9.96921e36"))
  bigfills <- list("1e10" = function(s) 1e10, "9.96921e36" = function(s) 9.96921e36)
  for (vs in c("uniform", "1-10")) for (n in c(1e5, 1e6)) {
    tau <- if (vs == "1-10") 5.5 else 0
    base <- sprintf("fill values %s %d/tau %g/%d", vs, n, tau, seeds[1])
    set.seed(seedof(base))
    zc <- fillbodies[[vs]]$gen(n)
    filled(base, simtypes(zc, tau, seedof(base) + 1L), fillbodies[[vs]]$sp, bigcounts, bigfills)
  }
}

# Mistyped records: one to three records of a body typed 1e6, 1e9 or 1e12
# times the body's scale (times 1 to 10, so that no two are alike), all
# above, all below, or on both sides of it; whole numbers 0 to 200, tenths,
# whole numbers 1 to 10, ages 18 to 65, and whole numbers 1 to 10 with 4% of
# the records coded 99999 and 2% coded 9999 (the scale that of the whole
# numbers). The records keep their outcomes and treatment. Partner: the
# same records without the mistyped ones; both complier pieces compared
# within the partner's range of z.
mistypesets <- list(
  "0-200" = list(sp = 1, n = 1500, tau = 100, gen = function(n) sample(0:200, n, TRUE)),
  "tenths" = list(sp = 0.1, n = 1000, tau = 37.5, gen = function(n) round(rnorm(n, 37, .5), 1)),
  "1-10" = list(sp = 1, n = 1000, tau = 5.5, gen = function(n) sample(1:10, n, TRUE)),
  "ages 18-65" = list(sp = 1, n = 1000, tau = 40.5, gen = function(n) sample(18:65, n, TRUE)),
  "1-10 coded" = list(sp = 1, n = 1000, tau = 5.5, gen = function(n) sample(1:10, n, TRUE),
                      codes = c("99999" = 0.04, "9999" = 0.02)))
mistypesides <- list(above = function(k) rep(1, k), below = function(k) rep(-1, k),
                     both = function(k) rep_len(c(1, -1), k))
for (vs in names(mistypesets)) for (seed in seeds) {
  V <- mistypesets[[vs]]
  base <- sprintf("mistyped %s/tau %g/%d", vs, V$tau, seed)
  set.seed(seedof(base))
  w <- V$gen(V$n)
  u <- runif(V$n)
  sim <- simtypes(w, V$tau, seedof(base) + 1L)
  scale <- max(abs(w))
  free <- seq_len(V$n)
  if (length(V$codes)) {
    at <- cumsum(V$codes)
    for (j in seq_along(at)) sim$z[u >= c(0, at)[j] & u < at[j]] <- as.numeric(names(at)[j])
    free <- which(u >= max(at))
  }
  for (k in 1:3) {
    set.seed(seedof(sprintf("%s/%d", base, k)))
    i <- free[sample(length(free), k)]
    body <- sprintf("%s/%d/body", base, k)
    add("mistyped", body, units(sim, -i), sp = V$sp)
    for (side in names(mistypesides)) for (m in c(1e6, 1e9, 1e12)) {
      if (side == "both" && k == 1) next
      name <- sprintf("%s/%d %s/%g", base, k, side, m)
      set.seed(seedof(name))
      s <- sim
      s$z[i] <- mistypesides[[side]](k) * m * scale * runif(k, 1, 10)
      add("mistyped", name, s, sp = V$sp, beside = body)
      compare[name] <- 3L
    }
  }
}

# Far codes that carry the body's jitter: every record, coded or not, plus
# U(0, 0.001) at full precision or recorded to 4 decimals; continuous values
# with codes 998 and 999, -99 and 99, or 999 alone, Likert answers with
# codes 777, 888 and 999, whole numbers with codes 97 to 99. The coded units'
# treatment follows their recorded side. Partner: the same records, jittered
# alike, without the coded ones; codes at or above tau compare the complier
# piece below it, codes below it the piece above, codes on both sides
# refusal alone. Twin (whole numbers and Likert answers): the coded sample
# without the jitter.
jitcodesets <- list(
  "uniform" = list(sp = NA, tau = 0, gen = function(n) runif(n, -1, 1),
                   kinds = list("998-999" = list(share = 0.05, codes = 998:999),
                                "-99 99" = list(share = 0.1, codes = c(-99, 99)),
                                "999" = list(share = 0.05, codes = 999))),
  "Likert 1-7" = list(sp = 1, tau = 4.5, gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1)),
    kinds = list("777-999" = list(share = 0.2, codes = c(777, 888, 999)))),
  "1-10" = list(sp = 1, tau = 5.5, gen = function(n) sample(1:10, n, TRUE),
                kinds = list("97-99" = list(share = 0.1, codes = 97:99))))
jitters <- list("jitter" = function(z) z + runif(length(z), 0, 1e-3),
                "jitter 4 decimals" = function(z) z + round(runif(length(z), 0, 1e-3), 4))
# The piece of the complier cells that codes leave alike: below tau where
# they lie at or above it, above tau where they lie below it, none where
# they lie on both sides.
codedpiece <- function(codes, tau) if (all(codes >= tau)) 1L else if (all(codes < tau)) 2L else 0L
for (vs in names(jitcodesets)) for (kind in names(jitcodesets[[vs]]$kinds)) for (seed in seeds) {
  V <- jitcodesets[[vs]]
  K <- V$kinds[[kind]]
  base <- sprintf("jittered codes %s/%s/%d", vs, kind, seed)
  set.seed(seedof(base))
  w <- V$gen(1000)
  coded <- runif(1000) < K$share
  codes <- K$codes[sample.int(length(K$codes), sum(coded), TRUE)]
  sim <- simtypes(w, V$tau, seedof(base) + 1L)
  sim$z[coded] <- codes
  sim$x <- as.integer(sim$type == "a" | (sim$type == "c" & sim$z >= V$tau))
  piece <- codedpiece(K$codes, V$tau)
  if (!is.na(V$sp)) {
    add("jittered codes", paste0(base, "/body"), units(sim, !coded), sp = V$sp)
    add("jittered codes", base, sim, sp = V$sp, beside = paste0(base, "/body"))
    compare[base] <- piece
  }
  for (j in names(jitters)) {
    set.seed(seedof(paste(base, j)))
    s <- sim
    s$z <- jitters[[j]](sim$z)
    name <- sprintf("%s/%s", base, j)
    add("jittered codes", paste0(name, "/body"), units(s, !coded), sp = V$sp)
    add("jittered codes", name, s, if (is.na(V$sp)) NA_character_ else base, V$sp,
        paste0(name, "/body"))
    compare[name] <- piece
  }
}

# Far blocks: 300 whole numbers 1 to 10, 15 of them a hundredth below tau
# and 15 at tau, treatment following the recorded value, beside a block of
# 700 units at 101 to 110 or at -110 to -101 that carries a jitter (U(-0.01,
# 0.01) or U(0, 0.001)) or went through feet and back. The 300 units keep
# their outcomes and treatment. Partner: the 300 units alone; a block above
# tau compares the complier piece below it, a block below it the piece
# above. The records a hundredth below tau must be read as their partner
# reads them, whatever the block's jitter.
blockjitters <- list("sym 0.01" = function(z) z + runif(length(z), -0.01, 0.01),
                     "up 0.001" = function(z) z + runif(length(z), 0, 1e-3),
                     "feet" = function(z) z / 0.3048 * 0.3048)
for (tau in c(6, 4)) for (seed in seeds) {
  base <- sprintf("far blocks 1-10/tau %g/%d", tau, seed)
  set.seed(seedof(base))
  w <- c(rep(c(tau - 0.01, tau), each = 15), sample(1:10, 270, TRUE))
  body <- simtypes(w, tau, seedof(base) + 1L)
  add("far blocks", paste0(base, "/body"), body, sp = 1)
  for (side in c("above", "below")) for (j in names(blockjitters)) {
    name <- sprintf("%s/%s %s", base, side, j)
    set.seed(seedof(name))
    block <- sample(101:110, 700, TRUE) * (if (side == "above") 1 else -1)
    s <- simtypes(c(w, block), tau, seedof(name) + 1L)
    s$z[301:1000] <- blockjitters[[j]](block)
    s$y[1:300] <- body$y
    s$x[1:300] <- body$x
    add("far blocks", name, s, sp = 1, beside = paste0(base, "/body"))
    if (side == "below") compare[name] <- 2L
  }
}

# A jitter on one side of tau only: whole numbers, Likert answers and ages
# whose records at or above tau carry U(0, w) of the spacing (w 0.05% to 1%)
# and those below are exact, or the other way round; and 2,000 whole
# numbers with ten strays, records at their value plus U(0, 1) as data
# entry leaves decimals, the others exact or jittered by U(0, 0.001). Twin:
# the clean values (for the jittered strays, the strays on the exact
# values).
onesidesets <- list(
  "1-10" = list(taus = c(5.5, 6), gen = function(n) sample(1:10, n, TRUE)),
  "Likert 1-7" = list(taus = 4.5, gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
  "ages 18-30" = list(taus = 24.5, gen = function(n) sample(18:30, n, TRUE)))
for (vs in names(onesidesets)) for (tau in onesidesets[[vs]]$taus) for (seed in seeds) {
  clean <- sprintf("one-sided %s/tau %g/%d", vs, tau, seed)
  set.seed(seedof(clean))
  w <- onesidesets[[vs]]$gen(800)
  sim <- simtypes(w, tau, seedof(clean) + 1L)
  add("one-sided", clean, sim, sp = 1)
  for (side in c("above", "below")) for (jw in c(0.0005, 0.001, 0.005, 0.01)) {
    name <- sprintf("%s/%s %g", clean, side, jw)
    set.seed(seedof(name))
    s <- sim
    s$z <- w + ((w >= tau) == (side == "above")) * runif(800, 0, jw)
    add("one-sided", name, s, clean, 1)
  }
}
for (seed in seeds) {
  clean <- sprintf("one-sided strays 1-10/tau 5.5/%d", seed)
  set.seed(seedof(clean))
  w <- sample(1:10, 2000, TRUE)
  stray <- sample(2000, 10)
  dec <- runif(10)
  jit <- runif(2000, 0, 1e-3)
  sim <- simtypes(w, 5.5, seedof(clean) + 1L)
  add("one-sided", clean, sim, sp = 1)
  s <- sim
  s$z[stray] <- w[stray] + dec
  add("one-sided", paste0(clean, "/strays"), s, clean, 1)
  s$z <- w + jit
  s$z[stray] <- w[stray] + dec
  add("one-sided", paste0(clean, "/jitter strays"), s, paste0(clean, "/strays"), 1)
}

# Whole numbers beside a continuous stretch: 70% of the units at whole
# numbers 1 to 10 with a jitter of 1% or 0.1% of the spacing, 30% uniform on
# a stretch below them (-9 to 1, touching 1, or -9 to -1, two spacings
# from it) or above them (10 to 20, touching 10, or 12 to 22); tau 1.5 or 2
# beside a stretch below, 9.5 or 10 beside one above; 1,000 units, and 600
# for tau 10. Twin: the same sample without the jitter, the stretch
# unchanged.
stretchsets <- list("-9 to 1" = c(-9, 1), "-9 to -1" = c(-9, -1),
                    "12 to 22" = c(12, 22), "10 to 20" = c(10, 20))
for (st in names(stretchsets)) for (seed in seeds) {
  ends <- stretchsets[[st]]
  below <- ends[2] <= 1
  runs <- if (below) list(c(1.5, 1000), c(2, 1000)) else
    list(c(9.5, 1000), c(10, 1000), c(10, 600))
  for (r in runs) {
    tau <- r[1]
    n <- r[2]
    clean <- sprintf("stretches %s/tau %g/%d/%d", st, tau, n, seed)
    set.seed(seedof(sprintf("stretches %s/%d/%d", st, n, seed)))
    whole <- runif(n) < .7
    w <- ifelse(whole, sample(1:10, n, TRUE), runif(n, ends[1], ends[2]))
    sim <- simtypes(w, tau, seedof(clean))
    add("stretches", clean, sim, sp = 1)
    for (jw in c(0.01, 0.001)) {
      set.seed(seedof(sprintf("%s/%g", clean, jw)))
      s <- sim
      s$z <- w + whole * runif(n, 0, jw)
      add("stretches", sprintf("%s/%g", clean, jw), s, clean, 1)
    }
  }
}

# Records a little wider than a rounding where the clean values hold two
# values on a side (and are refused): Likert answers with half of the
# records through miles to kilometres at one decimal and back, brackets
# with half through Celsius at one decimal and back, whole numbers and
# Likert answers with a jitter of 2.5% or 3% of the spacing upwards on all
# records or on half. Twin: the clean values.
widerperts <- list(
  "miles half" = function(z) {
    i <- runif(length(z)) < .5
    z[i] <- round(z[i] * 1.609344, 1) / 1.609344
    z
  },
  "Celsius half" = function(z) {
    i <- runif(length(z)) < .5
    z[i] <- round((z[i] - 32) * 5 / 9, 1) * 9 / 5 + 32
    z
  })
for (jw in c(0.025, 0.03)) {
  widerperts[[sprintf("up %g", jw)]] <- local({ jw <- jw; function(z) z + runif(length(z), 0, jw) })
  widerperts[[sprintf("up %g half", jw)]] <- local({ jw <- jw; function(z)
    z + (runif(length(z)) < .5) * runif(length(z), 0, jw) })
}
ups <- c("up 0.025", "up 0.025 half", "up 0.03", "up 0.03 half")
widersets <- list(
  "Likert 1-7" = list(n = 1000, tau = 6, perts = c("miles half", ups), gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
  "brackets" = list(n = 2000, tau = 1.5, perts = "Celsius half", gen = function(n)
    sample(c(0, 1, 2, 5, 10, 20, 50), n, TRUE, prob = c(20, 20, 20, 15, 12, 8, 5))),
  "1-10" = list(n = 1000, tau = 9, perts = ups, gen = function(n) sample(1:10, n, TRUE)))
for (vs in names(widersets)) for (seed in seeds) {
  V <- widersets[[vs]]
  clean <- sprintf("wider %s/tau %g/%d", vs, V$tau, seed)
  set.seed(seedof(clean))
  w <- V$gen(V$n)
  sim <- simtypes(w, V$tau, seedof(clean) + 1L)
  add("wider", clean, sim, sp = 1)
  for (p in V$perts) {
    set.seed(seedof(paste(clean, p)))
    s <- sim
    s$z <- widerperts[[p]](w)
    add("wider", paste0(clean, "/", p), s, clean, 1)
  }
}

# Mass points: 85%, 90%, 94% or 97% of the units at one end of the range,
# at 0 below whole numbers 1 to 10 (none of a count) or at 10, their
# largest value (a top answer), the rest whole numbers 1 to 10 with tau 6
# or 5.5 inside them; 2,000 units at 85%, 4,000 at 90% and 8,000 at 94% and
# 97% (7,520 at 0 beside 480 whole numbers). The rest exact, with a jitter
# U(-0.01, 0.01), half of them through Fahrenheit and back or all through
# feet and back; and the same with the mass point perturbed like the rest
# (0 comes back from both conversions exact, 10 need not). Twin: the exact
# values, with the same units, types and outcomes.
masssets <- list("0.85" = 2000, "0.9" = 4000, "0.94" = 8000, "0.97" = 8000)
massperts <- list(
  "jitter" = function(z, i) { z[i] <- z[i] + runif(sum(i), -0.01, 0.01); z },
  "Fahrenheit half" = function(z, i) {
    h <- i & runif(length(z)) < .5
    z[h] <- ((z[h] * 9 / 5 + 32) - 32) * 5 / 9
    z
  },
  "feet" = function(z, i) roundtrip(z, i, 0.3048))
for (share in names(masssets)) for (at in c(0, 10)) for (tau in c(6, 5.5)) for (seed in seeds) {
  n <- masssets[[share]]
  clean <- sprintf("mass points 1-10 %s at %g/%d/tau %g/%d", share, at, n, tau, seed)
  set.seed(seedof(clean))
  mass <- seq_len(n) <= round(as.numeric(share) * n)
  w <- ifelse(mass, at, sample(1:10, n, TRUE))
  sim <- simtypes(w, tau, seedof(clean) + 1L)
  add("mass points", clean, sim, sp = 1)
  for (p in names(massperts)) for (withmass in c(FALSE, TRUE)) {
    name <- sprintf("%s/%s%s", clean, p, if (withmass) " with the mass" else "")
    set.seed(seedof(name))
    s <- sim
    s$z <- massperts[[p]](w, if (withmass) rep(TRUE, n) else !mass)
    add("mass points", name, s, clean, 1)
  }
}

# Filled shares: a sixteenth to a fifth of the records of a body (1/16,
# 6.5%, 10%, 20%) replaced by a fill value or code, as a wave of a survey or
# a merged file leaves whole blocks of them: 9.96921e36, -1e30, 1e20, 1e15
# and 99999999999. Bodies of 800 records: whole numbers 1 to 10 (tau 5 and
# 5.5), scores 0 to 100 (tau 50), Likert answers (tau 4.5), vote margins at
# 5 decimals (tau 0) and incomes (tau 25,000); each body takes three of the
# five values in turn, so that every value lies on three bodies. The filled
# records keep their outcomes and treatment, only their values are lost.
# Partner: the same records without the filled ones; both complier pieces
# must keep their knots over the partner's body.
sharebodies <- list(
  "1-10" = list(sp = 1, taus = c(5, 5.5), gen = function(n) sample(1:10, n, TRUE)),
  "scores 0-100" = list(sp = 1, taus = 50, gen = function(n)
    pmin(100, pmax(0, round(rnorm(n, 60, 15))))),
  "Likert 1-7" = list(sp = 1, taus = 4.5, gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
  "vote margins" = list(sp = NA, taus = 0, gen = function(n) round(runif(n, -1, 1), 5)),
  "incomes" = list(sp = 1, taus = 25000, gen = function(n) round(rlnorm(n, 10, .5))))
sharefills <- c(9.96921e36, -1e30, 1e20, 1e15, 99999999999)
for (j in seq_along(sharebodies)) for (tau in sharebodies[[j]]$taus) for (seed in seeds) {
  V <- sharebodies[[j]]
  base <- sprintf("filled shares %s/tau %g/%d", names(sharebodies)[j], tau, seed)
  set.seed(seedof(base))
  w <- V$gen(800)
  sim <- simtypes(w, tau, seedof(base) + 1L)
  for (share in c(1 / 16, 0.065, 0.1, 0.2)) {
    set.seed(seedof(sprintf("%s/%g", base, share)))
    i <- sample(800, round(share * 800))
    body <- sprintf("%s/%g/body", base, share)
    add("filled shares", body, units(sim, -i), sp = V$sp)
    for (fv in sharefills[(j - 1 + 0:2) %% length(sharefills) + 1]) {
      name <- sprintf("%s/%g/%g", base, share, fv)
      s <- sim
      s$z[i] <- fv
      add("filled shares", name, s, sp = V$sp, beside = body)
      compare[name] <- 3L
    }
  }
}

# Strays: every record plus U(0, w) of the spacing (w 0.1%, 0.5% and 1%),
# and none, one record in 200 or one in 100 replaced by a draw uniform over
# the range of the values (a value typed with decimals); whole numbers 1 to
# 10 (tau 5.5 and 6), Likert answers (tau 4.5), scores 0 to 20 (tau 10.5)
# and ages 18 to 30 (tau 21.5), 1,000 units. Twin: the same records rounded
# to the grid, the strays with them; the types, treatment and outcomes
# follow the twin's values (a stray may lie on the other side of tau than
# its rounding).
straysets <- list(
  "1-10" = list(sp = 1, taus = c(5.5, 6), gen = function(n) sample(1:10, n, TRUE)),
  "Likert 1-7" = list(sp = 1, taus = 4.5, gen = function(n)
    sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
  "scores 0-20" = list(sp = 1, taus = 10.5, gen = function(n) sample(0:20, n, TRUE)),
  "ages 18-30" = list(sp = 1, taus = 21.5, gen = function(n) sample(18:30, n, TRUE)))
for (vs in names(straysets)) for (tau in straysets[[vs]]$taus) for (seed in seeds) {
  V <- straysets[[vs]]
  base <- sprintf("strays %s/tau %g/%d", vs, tau, seed)
  set.seed(seedof(base))
  w <- V$gen(1000)
  for (every in c(0, 200, 100)) {
    clean <- sprintf("%s/%s", base, if (every) sprintf("1 in %d", every) else "none")
    set.seed(seedof(clean))
    z <- w
    i <- if (every) sample(1000, 1000 / every) else integer()
    z[i] <- runif(length(i), min(w), max(w))
    grid <- V$sp * round(z / V$sp)
    sim <- recorded(grid, grid, tau, seedof(clean) + 1L)
    add("strays", clean, sim, sp = V$sp)
    for (jw in c(0.001, 0.005, 0.01)) {
      name <- sprintf("%s/%g", clean, jw)
      set.seed(seedof(name))
      s <- sim
      s$z <- z + runif(1000, 0, jw * V$sp)
      add("strays", name, s, clean, V$sp)
    }
  }
}

# Prices: whole amounts 1 to 20, 1,500 units, with 30%, 50% or 70% of the
# records a cent or five cents below their amount (4.99, 4.95), and the
# whole amounts alone; tau 5 and 10. The outcome follows the price as
# recorded: 4.99 lies below tau 5. Each data seed and tau draw one set of
# amounts, types and errors for every setting, and the records moved at 30%
# are among those moved at 50%, these among those at 70%, so that the
# settings differ by their cents alone. No twin: every build fits them fully, and
# the root mean square error of the jump (truth 1) and the mean posterior
# sd are printed per setting, over ten data seeds per three of the
# battery's (1 to 10 for data seeds 1 to 3), since one fit's error says
# little. Spacing 1: knots at an amount and a cent below it count as a
# rounding apart.
priceseeds <- seq(min(seeds), length.out = ceiling(10 * length(seeds) / 3))
pricesetting <- character()
for (tau in c(5, 10)) for (seed in priceseeds) {
  base <- sprintf("prices 1-20/tau %g/%d", tau, seed)
  set.seed(seedof(base))
  w <- sample(1:20, 1500, TRUE)
  u <- runif(1500)
  for (below in c(0, 0.01, 0.05)) for (share in if (below) c(0.3, 0.5, 0.7) else 0) {
    setting <- if (below) sprintf("%g below, %g%%", below, 100 * share) else "whole"
    name <- sprintf("prices 1-20/%s/tau %g/%d", setting, tau, seed)
    add("prices", name, simtypes(w - below * (u < share), tau, seedof(base) + 1L), sp = 1)
    pricesetting[name] <- setting
  }
}

# FAMILIES="origins,shared" keeps the named families only, with the twins
# and partners of their samples.
keep <- trimws(strsplit(Sys.getenv("FAMILIES"), ",")[[1]])
if (length(keep)) {
  k <- names(samples)[family %in% keep]
  k <- names(samples)[names(samples) %in% c(k, twin[k], partner[k])]
  samples <- samples[k]
  family <- family[k]
  twin <- twin[k]
  spacing <- spacing[k]
  partner <- partner[k]
  compare <- compare[k]
}

# Each build fits the samples in a child R process.
# With KEEP=<folder>, each build's fits are kept there (by the build's
# library path, the kind of fit and the samples fitted) and read back when
# the same fits are asked for again: a build that does not change is fitted
# once over several runs of the script.
run <- function(lib, which, full) {
  keep <- Sys.getenv("KEEP")
  kept <- NULL
  if (nzchar(keep)) {
    nf <- tempfile()
    writeLines(which, nf)
    kept <- file.path(keep, sprintf("%s-%s-%s.rds", gsub("[^A-Za-z0-9]", "_", lib),
                                    if (full) "full" else "knots", unname(tools::md5sum(nf))))
    unlink(nf)
    if (file.exists(kept)) return(readRDS(kept))
  }
  sf <- tempfile(fileext = ".rds")
  rf <- tempfile(fileext = ".rds")
  saveRDS(samples[which], sf)
  system2(file.path(R.home("bin"), "Rscript"),
          c("bench/refusals.R", "--fit", lib, sf, rf, if (full) "full" else "knots", cores),
          stdout = FALSE)
  out <- readRDS(rf)
  unlink(c(sf, rf))
  if (length(kept)) saveRDS(out, kept)
  out
}
cat(sprintf("%d samples, data seeds %s\n", length(samples), paste(range(seeds), collapse = "-")))
quick <- lapply(libs, run, which = names(samples), full = FALSE)
refused <- function(r) !is.null(r$refused)
B <- seq_along(libs)
cat("builds:", paste(sprintf("%d %s", B, libs), collapse = "; "), "\n")

# A sample's outcome beside its partner's in build b: both refused, or both
# run with the same knots of the complier piece whose units are the same
# (compare): below tau where the added values lie at or above it (1), above
# tau where they lie below it (2); where they lie on both sides, both run
# (0). Beside far fill values or mistyped records, which leave the units of
# both cells in place (3), the knots of both complier pieces over the body of
# the partner's values are the partner's: only far end knots differ. The body:
# the partner's values within a thousand times the extent of its central
# seven eighths of them (a partner may hold far codes of its own).
bodyknots <- function(k, i, r) {
  kn <- r$knots[[i]]
  q <- quantile(samples[[partner[[k]]]]$z, c(1, 15) / 16, names = FALSE)
  w <- 1000 * max(diff(q), .Machine$double.eps * max(abs(q)))
  kn[kn >= q[1] - w & kn <= q[2] + w]
}
samepartner <- function(b, k) {
  a <- quick[[b]][[k]]
  t <- quick[[b]][[partner[[k]]]]
  if (refused(a) || refused(t)) return(refused(a) == refused(t))
  if (compare[[k]] == 3L)
    return(identical(bodyknots(k, 1, a), bodyknots(k, 1, t)) &&
             identical(bodyknots(k, 2, a), bodyknots(k, 2, t)))
  compare[[k]] == 0L || identical(a$knots[[compare[[k]]]], t$knots[[compare[[k]]]])
}

# Full fits (500 burn-in, 1000 retained draws) in every build that runs
# them: the samples whose knots differ between build 1 and another, those
# whose outcome differs from their twin's or their partner's in some build,
# with their twins and partners, those that build 1 refuses and another
# runs, and the prices samples, whose error is read from their full fits.
differ <- lapply(B, function(b) names(samples)[vapply(names(samples), function(k)
  b > 1 && !refused(quick[[1]][[k]]) && !refused(quick[[b]][[k]]) &&
    !identical(quick[[1]][[k]]$knots, quick[[b]][[k]]$knots), TRUE)])
# Twin pairs whose outcomes differ in some build (refused beside run, or run
# on other knots).
paired <- names(samples)[!is.na(twin)]
paired <- paired[vapply(paired, function(s) any(vapply(B, function(b) {
  a <- quick[[b]][[s]]
  t <- quick[[b]][[twin[[s]]]]
  refused(a) != refused(t) || (!refused(a) && !identical(a$knots, t$knots))
}, TRUE)), TRUE)]
lost <- names(samples)[vapply(names(samples), function(k)
  refused(quick[[1]][[k]]) && any(vapply(quick[-1], function(q) !refused(q[[k]]), TRUE)), TRUE)]
# Partner pairs whose outcomes differ in some build.
besides <- names(samples)[!is.na(partner)]
besides <- besides[vapply(besides, function(s) !all(vapply(B, samepartner, TRUE, k = s)), TRUE)]
need <- unique(c(unlist(differ), paired, twin[paired], besides, partner[besides], lost,
                names(samples)[family == "prices"]))
fits <- lapply(B, function(b) {
  k <- need[!vapply(quick[[b]][need], refused, TRUE)]
  if (length(k)) run(libs[b], k, full = TRUE) else list()
})

# Whether units of a sample lie on the other side of tau than in its twin.
crossed <- function(k) {
  s <- samples[[k]]
  u <- samples[[twin[[k]]]]
  any((s$z >= s$tau) != (u$z >= u$tau))
}
# A sample's outcome beside its twin's in build b: both refused, or both run
# on the same knots, or both run with the jump within 2 of the twin's
# posterior sds (3 where more than one unit crossed tau) and the sd within a
# factor of 2.
sametwin <- function(b, k) {
  a <- quick[[b]][[k]]
  t <- quick[[b]][[twin[[k]]]]
  if (refused(a) || refused(t)) return(refused(a) == refused(t))
  if (identical(a$knots, t$knots)) return(TRUE)
  f <- fits[[b]][[k]]
  g <- fits[[b]][[twin[[k]]]]
  s <- samples[[k]]
  u <- samples[[twin[[k]]]]
  crossed <- sum((s$z >= s$tau) != (u$z >= u$tau))
  abs(f$mean - g$mean) < (if (crossed > 1) 3 else 2) * g$sd && f$sd < 2 * g$sd && f$sd > g$sd / 2
}
# Knots of one spline a rounding apart: two neighbours within a 40th of the
# spacing of the sample's clean values.
apart <- function(r, sp) {
  !refused(r) && !is.na(sp) && any(vapply(r$knots, function(k) any(diff(k) < sp / 40), TRUE))
}
outside <- function(r) !refused(r) && isTRUE(r$outside > 0)

cat("\nPer family and build: refused / outcomes that differ from the twin's, of the samples with",
    "a twin whose units keep their side of tau / the same where units crossed tau / outcomes",
    "that differ from the partner's without far codes or values, a tail, a far block or a",
    "follow-up window / fits with a unit",
    "outside its spline's knots / fits with knots a rounding apart\n")
cat(sprintf("%-14s %7s %6s %s\n", "family", "samples", "twins",
            paste(sprintf("%30s", paste("build", B)), collapse = "")))
for (f in c(unique(family), "all")) {
  k <- if (f == "all") names(samples) else names(samples)[family == f]
  kt <- k[!is.na(twin[k])]
  kp <- k[!is.na(partner[k])]
  across <- vapply(kt, crossed, TRUE)
  cells <- vapply(B, function(b) {
    differs <- !vapply(kt, function(s) sametwin(b, s), TRUE)
    sprintf("%5d %5d %4d %4d %4d %4d", sum(vapply(quick[[b]][k], refused, TRUE)),
            sum(differs & !across), sum(differs & across),
            sum(!vapply(kp, function(s) samepartner(b, s), TRUE)),
            sum(vapply(quick[[b]][k], outside, TRUE)),
            sum(mapply(apart, quick[[b]][k], spacing[k])))
  }, "")
  cat(sprintf("%-14s %7d %6d %s\n", f, length(k), length(kt),
              paste(sprintf("%30s", cells), collapse = "")))
}

# The prices family per setting (cents below, share of the records) and
# build: the root mean square error of the jump (truth 1) and the mean
# posterior sd over the fits run, with the samples run of those fitted.
pk <- names(samples)[family == "prices"]
if (length(pk)) {
  cat("\nPrices, per setting and build: root mean square error of the jump (truth 1) /",
      "mean posterior sd / samples run\n")
  cat(sprintf("%-18s %7s %s\n", "setting", "samples",
              paste(sprintf("%22s", paste("build", B)), collapse = "")))
  for (st in unique(pricesetting[pk])) {
    k <- pk[pricesetting[pk] == st]
    cells <- vapply(B, function(b) {
      r <- fits[[b]][intersect(k, names(fits[[b]]))]
      if (!length(r)) return(sprintf("%6s %6s %4d", "-", "-", 0L))
      m <- vapply(r, function(x) x$mean, 0)
      sd <- vapply(r, function(x) x$sd, 0)
      sprintf("%6.3f %6.3f %4d", sqrt(mean((m - 1)^2)), mean(sd), length(r))
    }, "")
    cat(sprintf("%-18s %7d %s\n", st, length(k), paste(sprintf("%22s", cells), collapse = "")))
  }
}

# Records whose value the fit moved (to tau), per build: in all families
# and in the shared family, whose records must keep their values.
for (b in B) {
  mv <- vapply(quick[[b]], function(r) if (refused(r)) 0 else as.numeric(r$moved), 0)
  sh <- family[names(mv)] == "shared"
  cat(sprintf("build %d, records moved across tau: %d samples, %d records (shared: %d samples, %d records)\n",
              b, sum(mv > 0), sum(mv), sum(mv[sh] > 0), sum(mv[sh])))
}
# Per family with partners and build: the samples that moved more records
# to tau than their partner (records the partner keeps) and those that moved
# fewer; where both run, the near values must be read alike.
pf <- unique(family[!is.na(partner)])
if (length(pf)) {
  cat("\nSamples beside a partner that moved more records than the partner / fewer, per build\n")
  cat(sprintf("%-14s %7s %s\n", "family", "samples",
              paste(sprintf("%12s", paste("build", B)), collapse = "")))
  for (f in pf) {
    kp <- names(samples)[family == f & !is.na(partner)]
    cells <- vapply(B, function(b) {
      d <- vapply(kp, function(s) {
        a <- quick[[b]][[s]]
        t <- quick[[b]][[partner[[s]]]]
        if (refused(a) || refused(t)) 0 else sign(a$moved - t$moved)
      }, 0)
      sprintf("%d / %d", sum(d > 0), sum(d < 0))
    }, "")
    cat(sprintf("%-14s %7d %s\n", f, length(kp), paste(sprintf("%12s", cells), collapse = "")))
  }
}

# The same per value set: a family's name and the sample's first field (the
# case, for the units family).
valueset <- ifelse(family == "units", sub("^(units [^ ]+).*$", "\\1", names(samples)),
                   sub("/.*$", "", names(samples)))
cat(sprintf("\nRefusals per value set\n%-36s %7s %s\n", "value set", "samples",
            paste(sprintf("%5d", B), collapse = "")))
for (v in unique(valueset)) {
  k <- names(samples)[valueset == v]
  cat(sprintf("%-36s %7d %s\n", v, length(k), paste(vapply(quick, function(q)
    sprintf("%5d", sum(vapply(q[k], refused, TRUE))), ""), collapse = "")))
}

# The samples of the rounding family in z, 2.54 z, z / 12 and z + 1000: one
# outcome in every unit (refused in all, or run in all with the jump within 2
# of the sds in the first units).
rk <- names(samples)[family == "rounding" & !grepl(" (x 2.54|/ 12|\\+ 1000)$", names(samples))]
moved <- function(k) paste(k, names(unitsof)[c(2, 3, 5)])
groups <- rk[vapply(rk, function(k) all(moved(k) %in% names(samples)), TRUE)]
if (length(groups)) {
  cat(sprintf("\nRounding samples in four units: %d groups; with one outcome in every unit, per build: %s\n",
              length(groups), paste(vapply(B, function(b) sprintf("%d", sum(vapply(groups, function(g) {
    r <- quick[[b]][c(g, moved(g))]
    st <- vapply(r, refused, TRUE)
    if (all(st)) return(TRUE)
    if (any(st)) return(FALSE)
    # knots in other units are the first units' moved: compare their count
    length(unique(vapply(r, function(x) paste(lengths(x$knots), collapse = " "), ""))) == 1
  }, TRUE))), ""), collapse = " / ")))
}

# The units family with the first build: each case's jump and posterior sd
# over its units.
unitcases <- names(samples)[family == "units" & !vapply(quick[[1]], refused, TRUE)]
if (length(unitcases)) {
  ufits <- run(libs[1], unitcases, full = TRUE)
  case <- sub(" (x 1|x 2.54|/ 12|x 10|\\+ 1000)$", "", unitcases)
  cat("\nThe same samples in units x 1, x 2.54, / 12, x 10 and + 1000 (build 1): jump and posterior sd\n")
  for (k in unique(case)) {
    r <- ufits[unitcases[case == k]]
    m <- vapply(r, function(x) x$mean, 0)
    sd <- vapply(r, function(x) x$sd, 0)
    cat(sprintf("  %-8s %d units: jump %.6f to %.6f, sd %.6f to %.6f\n", sub("^units ", "", k),
                length(r), min(m), max(m), min(sd), max(sd)))
  }
}

answer <- function(r) if (is.null(r)) "refused" else
  sprintf("%.3f (%.3f)%s", r$mean, r$sd, if (isTRUE(r$warned)) "w" else "")
# Sound: the jump within 3 posterior sds of the true jump of 1 and an sd
# below 1.
sound <- function(r) !is.null(r) && abs(r$mean - 1) < 3 * r$sd && r$sd < 1
if (length(libs) > 1) {
  # Refused by build 1 as its twin is refused there, or not.
  astwin <- vapply(lost, function(k) !is.na(twin[[k]]) && refused(quick[[1]][[twin[[k]]]]), TRUE)
  cat(sprintf(paste0("\nRun by a later build and refused by build 1: %d, %d of them refused as ",
                     "their twin; of the other %d, run soundly by a later build: %d\n"),
              length(lost), sum(astwin), sum(!astwin),
              sum(vapply(lost[!astwin], function(k) any(vapply(fits[-1], function(f)
                sound(f[[k]]), TRUE)), TRUE))))
  for (k in lost[!astwin]) {
    cat(sprintf("  %s: %s\n", k, substr(quick[[1]][[k]]$refused, 1, 110)))
    cat(sprintf("  %50s %s\n", "", paste(sprintf("%18s", vapply(B[-1], function(b)
      answer(fits[[b]][[k]]), "")), collapse = "")))
  }
}
# Twin outcomes that differ in build 1, with every build's answers.
kt <- names(samples)[!is.na(twin)]
bad <- kt[!vapply(kt, function(s) sametwin(1, s), TRUE)]
cat(sprintf("\nOutcomes of build 1 that differ from their twin's: %d (x: units crossed tau)\n",
            length(bad)))
for (k in bad) {
  row <- function(s) vapply(B, function(b)
    if (refused(quick[[b]][[s]])) "refused" else answer(fits[[b]][[s]]), "")
  cat(sprintf("  %-50s %s\n  %-50s %s\n", paste(k, if (crossed(k)) "x" else ""),
              paste(sprintf("%18s", row(k)), collapse = ""), "  (twin)",
              paste(sprintf("%18s", row(twin[[k]])), collapse = "")))
}
# Partner outcomes that differ in build 1, with every build's knots of
# the complier piece compared (of both pieces over the body of the
# partner's values, split by a bar) and its answer.
kp <- names(samples)[!is.na(partner)]
bad <- kp[!vapply(kp, function(s) samepartner(1, s), TRUE)]
cat(sprintf("\nOutcomes of build 1 that differ from their partner's: %d\n", length(bad)))
piece <- function(r, k) {
  i <- compare[[k]]
  if (refused(r)) return("refused")
  if (i == 0L) return("run")
  kn <- if (i == 3L) lapply(1:2, function(j) bodyknots(k, j, r)) else r$knots[i]
  paste(vapply(kn, function(x) paste(format(signif(x, 5)), collapse = ","), ""), collapse = " | ")
}
for (k in bad) {
  row <- function(s) paste(vapply(B, function(b)
    sprintf("%48s %18s", piece(quick[[b]][[s]], k),
            if (refused(quick[[b]][[s]])) "" else answer(fits[[b]][[s]])), ""),
    collapse = "")
  cat(sprintf("  %-50s %s\n  %-50s %s\n", k, row(k), "  (partner)", row(partner[[k]])))
}
for (b in B[-1]) {
  both <- names(samples)[vapply(names(samples), function(k)
    !refused(quick[[1]][[k]]) && !refused(quick[[b]][[k]]), TRUE)]
  cat(sprintf("Run by builds 1 and %d: %d, with the same knots: %d\n", b, length(both),
              length(both) - length(differ[[b]])))
}
for (b in B[-1]) {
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
    cells <- vapply(B, function(j)
      if (refused(quick[[j]][[s]])) "refused" else answer(fits[[j]][[s]]), "")
    cat(sprintf("  %-50s %s\n", s, paste(sprintf("%18s", cells), collapse = "")))
  }
}
