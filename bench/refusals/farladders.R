# Ladders across the far rule's constant: how many records a group beyond a
# wide gap holds, how it spreads and how wide the gap is never flip the
# reading of the values next to tau. Each sample beside its partner (the
# same records without the group; compare 3: both complier pieces over the
# partner's body), and every one fitted in full (ladder), so that the table
# of answers shows whether the jump stays at the partner's or moves
# smoothly from it.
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
