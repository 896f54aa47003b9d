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

