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
  list(y = y, x = as.integer(t == "a" | (t == "c" & r)), z = w + runif(n, 0, jit), tau = tau,
       type = t)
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
                               z = z + runif(1000, 0, jit), tau = V$tau, type = t),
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
             tau = unitsof[[un]](cs$tau), type = t),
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

