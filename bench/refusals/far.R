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

