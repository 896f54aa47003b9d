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

