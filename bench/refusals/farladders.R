# Ladders across the body's rules: how many records a group beyond a wide
# gap holds, how it spreads, how wide the gap is and which side of it holds
# more units never flip the reading of the values next to tau, nor does a
# heap of tau's records through arithmetic. Each sample beside its partner
# (the same records without the group; compare 3: both complier pieces over
# the partner's body) or its twin (the exact heap), and every one fitted in
# full (ladder), so that the table of answers shows whether the jump stays
# at the partner's or moves smoothly from it.
ladderof <- character()

# Far clusters: k records of a body (5, 15 or 60) moved beyond a gap of 100,
# 900, 1,100, 10,000 or 1,000,000 times the body's extent, spread over a
# ten-thousandth or a fifth of the gap, above the body or below it, as typos
# or a small cluster of other records leave them; the records keep their
# outcomes and treatment. Bodies: continuous values at 300, 2,000 and
# 20,000 units, whole numbers, scores, ages, incomes and vote margins.
clusterbodies <- list(
  "continuous 300" = list(n = 300, tau = 0, gen = function(n) runif(n, -1, 1)),
  "continuous 2000" = list(n = 2000, tau = 0, gen = function(n) runif(n, -1, 1)),
  "continuous 20000" = list(n = 20000, tau = 0, gen = function(n) runif(n, -1, 1)),
  "1-10" = list(n = 1000, tau = 5.5, gen = function(n) sample(1:10, n, TRUE)),
  "scores" = list(n = 1000, tau = 50, gen = function(n) pmin(100, pmax(0, round(rnorm(n, 60, 15))))),
  "ages 18-65" = list(n = 1000, tau = 40, gen = function(n) sample(18:65, n, TRUE)),
  "incomes" = list(n = 1000, tau = 35000, gen = function(n) round(rlnorm(n, log(35000), 0.5))),
  "vote margins" = list(n = 1000, tau = 0, gen = function(n) round(runif(n, -1, 1), 5)))
for (vs in names(clusterbodies)) for (seed in seeds) {
  V <- clusterbodies[[vs]]
  base <- sprintf("far clusters %s/%d", vs, seed)
  set.seed(seedof(base))
  w <- V$gen(V$n)
  sim <- simtypes(w, V$tau, seedof(base) + 1L)
  extent <- diff(range(w))
  for (k in c(5, 15, 60)) {
    set.seed(seedof(sprintf("%s/%d", base, k)))
    i <- sample(V$n, k)
    body <- sprintf("%s/%d/body", base, k)
    add("far clusters", body, units(sim, -i), sp = NA)
    for (gap in c(100, 900, 1100, 1e4, 1e6)) for (spread in c(1e-4, 0.2))
      for (side in c("above", "below")) {
        name <- sprintf("%s/%d/%g x %g %s", base, k, gap, spread, side)
        set.seed(seedof(name))
        s <- sim
        away <- gap * extent * (1 + spread * runif(k))
        s$z[i] <- if (side == "above") max(w) + away else min(w) - away
        add("far clusters", name, s, beside = body)
        compare[name] <- 3L
        ladderof[name] <- sprintf("%s, %d units", vs, k)
      }
  }
}

# Growing tails: ten records of whole numbers 1 to 10 (1,000 units, tau 5 or
# 5.5), ages 18 to 65 or incomes moved to a tail 10 r^j times the body's
# largest value (j = 1 to 10, r = 3, 10, 30 or 100) above it, or as far
# below its smallest value: every gap under kFar times what lies inside it
# for r up to 100. Partner: the same records without the tail.
tailbodies <- list(
  "1-10" = list(n = 1000, taus = c(5, 5.5), gen = function(n) sample(1:10, n, TRUE)),
  "ages 18-65" = list(n = 1000, taus = 40, gen = function(n) sample(18:65, n, TRUE)),
  "incomes" = list(n = 1000, taus = 35000, gen = function(n) round(rlnorm(n, log(35000), 0.5))))
for (vs in names(tailbodies)) for (tau in tailbodies[[vs]]$taus) for (seed in seeds) {
  V <- tailbodies[[vs]]
  base <- sprintf("growing tails %s/tau %g/%d", vs, tau, seed)
  set.seed(seedof(base))
  w <- V$gen(V$n)
  sim <- simtypes(w, tau, seedof(base) + 1L)
  i <- sample(V$n, 10)
  body <- sprintf("%s/body", base)
  add("growing tails", body, units(sim, -i), sp = 1)
  for (r in c(3, 10, 30, 100)) for (side in c("above", "below")) {
    name <- sprintf("%s/%g %s", base, r, side)
    s <- sim
    s$z[i] <- if (side == "above") max(w) * 10 * r^(1:10) else min(w) - max(w) * 10 * r^(1:10)
    add("growing tails", name, s, sp = 1, beside = body)
    compare[name] <- 3L
    ladderof[name] <- sprintf("%s, r = %g", vs, r)
  }
}

# Tau in a block: 2,000 units, a block of whole numbers holding 5% to 50% of
# them (100,000 to 100,010, or 1e6 plus a uniform draw to 100) beside ages
# 18 to 40 or whole numbers 1 to 10, tau inside the block. Partner: the
# block alone (compare 0: both run); the answer should be sound or warned.
blocksets <- list(
  "ages beside 1e5 + 0:10" = list(tau = 100005, rest = function(n) sample(18:40, n, TRUE),
                                  block = function(n) sample(100000:100010, n, TRUE)),
  "1-10 beside 1e6 + U(0, 100)" = list(tau = 1e6 + 50, rest = function(n) sample(1:10, n, TRUE),
                                       block = function(n) 1e6 + runif(n, 0, 100)))
for (vs in names(blocksets)) for (share in c(0.05, 0.1, 0.2, 0.5)) for (seed in seeds) {
  V <- blocksets[[vs]]
  base <- sprintf("tau in a block %s/%g/%d", vs, share, seed)
  set.seed(seedof(base))
  nb <- round(2000 * share)
  w <- c(V$rest(2000 - nb), V$block(nb))
  sim <- simtypes(w, V$tau, seedof(base) + 1L)
  alone <- paste0(base, "/block alone")
  add("tau in a block", alone, units(sim, w >= 1e5))
  add("tau in a block", base, sim, beside = alone)
  compare[base] <- 0L
  ladderof[base] <- sprintf("%s, %g of the units", vs, share)
}

# Larger parts: tau's part, whole numbers 1 to 10 (tau 5.5), beside a part
# holding 30% to 85% of 2,000 units beyond a gap 10^4 to 10^10 times tau's
# part's width, above it or below: a block of whole numbers (11 values), or
# 2, 3 or 10 neighbouring codes that records of tau's part carry. The
# types, treatment and outcomes are drawn once per side, as if the block
# stood beside tau's part on that side (the codes' records follow the values
# they stand for), so that every distance holds the same sample. Partner:
# tau's part alone (compare 0: both run); the answer should be the
# partner's at every distance.
for (kind in c("block of values", "2 codes", "3 codes", "10 codes"))
  for (share in c(0.3, 0.5, 0.7, 0.85)) for (seed in seeds) {
    base <- sprintf("larger parts %s/%g/%d", kind, share, seed)
    set.seed(seedof(base))
    other <- seq_len(round(2000 * share))
    w <- sample(1:10, 2000, TRUE)
    block <- kind == "block of values"
    offset <- if (block) sample(0:10, length(other), TRUE) else
      sample(seq_len(as.integer(sub(" codes", "", kind))) - 1, length(other), TRUE)
    sims <- lapply(c(above = 11, below = -10), function(at) {
      if (block) w[other] <- at + offset
      simtypes(w, 5.5, seedof(base) + 1L)
    })
    alone <- paste0(base, "/alone")
    add("larger parts", alone, units(sims$above, -other))
    for (d in 10^c(4, 6, 8, 10)) for (side in c("above", "below")) {
      name <- sprintf("%s/%g %s", base, d, side)
      s <- sims[[side]]
      s$z[other] <- if (side == "above") 10 + 9 * d + offset else 1 - 9 * d - offset
      add("larger parts", name, s, beside = alone)
      compare[name] <- 0L
      ladderof[name] <- sprintf("%s, %g of the units", kind, share)
    }
  }

# Heaps at tau: 30% to 90% of 1,000 units at tau, recorded a few ulps off (k
# ulps of tau's magnitude, k in -2 to 2) or through a unit round trip
# (Celsius, inches, pounds, times 1.1 or plus 0.1, a fifth each), beside
# whole numbers 1 to 10 (tau 5), tenths 0.1 to 1 (tau 0.7), a continuous
# rest on (0, 10) (tau 5) or ages 18 to 40 (tau 30); as recorded and centred
# at tau. Twin: the exact heap.
heaprests <- list(
  "1-10" = list(tau = 5, gen = function(n) sample(c(1:4, 6:10), n, TRUE)),
  "tenths" = list(tau = 0.7, gen = function(n) sample(c(1:6, 8:10), n, TRUE) / 10),
  "continuous" = list(tau = 5, gen = function(n) runif(n, 0, 10)),
  "ages 18-40" = list(tau = 30, gen = function(n) sample(c(18:29, 31:40), n, TRUE)))
trips <- list(function(z) ((z * 9 / 5 + 32) - 32) * 5 / 9, function(z) z / 2.54 * 2.54,
              function(z) z / 0.45359237 * 0.45359237, function(z) z * 1.1 / 1.1,
              function(z) z + 0.1 - 0.1)
for (vs in names(heaprests)) for (share in c(0.3, 0.5, 0.7, 0.9)) for (seed in seeds) {
  V <- heaprests[[vs]]
  base <- sprintf("heaps at tau %s/%g/%d", vs, share, seed)
  set.seed(seedof(base))
  n <- round(1000 * share)
  w <- c(rep(V$tau, n), V$gen(1000 - n))
  sim <- simtypes(w, V$tau, seedof(base) + 1L)
  k <- sample(-2:2, n, TRUE)
  heaps <- list(ulps = V$tau * (1 + k * .Machine$double.eps),
                trips = vapply(seq_len(n), function(i) trips[[1 + i %% 5]](V$tau), 0))
  for (origin in c("as is", "centred")) {
    shift <- if (origin == "centred") V$tau else 0
    exact <- sprintf("%s/exact %s", base, origin)
    clean <- sim
    clean$z <- w - shift
    clean$tau <- V$tau - shift
    add("heaps at tau", exact, clean)
    for (h in names(heaps)) {
      s <- clean
      s$z[seq_len(n)] <- heaps[[h]] - shift
      add("heaps at tau", sprintf("%s/%s %s", base, h, origin), s, exact)
    }
  }
}
